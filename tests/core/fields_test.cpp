#include "core/fields.h"

#include <gtest/gtest.h>

#include <random>

namespace tellvane {
namespace {

// The obvious map: a list searched from the front. Fields must answer exactly as it does
// whether its keys came from a shared column list, its own index or neither.
struct Model {
    std::vector<std::pair<QString, QString>> items;

    auto find(const QString& key) {
        return std::find_if(items.begin(), items.end(),
                            [&](const auto& i) { return i.first == key; });
    }
    void set(const QString& key, const QString& value) {
        if (auto it = find(key); it != items.end())
            it->second = value;
        else
            items.emplace_back(key, value);
    }
    void remove(const QString& key) {
        if (auto it = find(key); it != items.end())
            items.erase(it);
    }
};

TEST(Fields, AnswersAsAListSearchedFromTheFrontThroughSetsAndRemovals) {
    std::mt19937 random(7);
    QStringList columns;
    for (int i = 0; i < 60; ++i)
        columns << QStringLiteral("c%1").arg(i);
    const auto keys = std::make_shared<const FieldKeys>(columns);
    for (const int shared : {0, 3, 60}) {
        SCOPED_TRACE(shared);
        std::vector<QString> values;
        Model model;
        for (int i = 0; i < shared; ++i) {
            values.push_back(QStringLiteral("v%1").arg(i));
            model.items.emplace_back(columns[i], values.back());
        }
        Fields fields(keys, values);
        // Keys past the shared ones and keys of no column, so every path of the lookup is met.
        for (int step = 0; step < 4000; ++step) {
            const QString key = QStringLiteral("c%1").arg(random() % 120);
            const QString value = QString::number(step);
            switch (random() % 4) {
                case 0:
                    fields.remove(key);
                    model.remove(key);
                    break;
                default:
                    fields.set(key, value);
                    model.set(key, value);
            }
            const QString probe = QStringLiteral("c%1").arg(random() % 120);
            const auto it = model.find(probe);
            ASSERT_EQ(fields.contains(probe), it != model.items.end()) << step;
            ASSERT_EQ(fields.value(probe, QStringLiteral("-")),
                      it != model.items.end() ? it->second : QStringLiteral("-"));
        }
        EXPECT_EQ(fields.items(), model.items);
    }
}

}  // namespace
}  // namespace tellvane
