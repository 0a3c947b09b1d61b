// Cells and templates built to make a careless reader take minutes or hours. Each test only has
// to finish: CTest's time-out is what fails it, no clock is read here.

#include "core/json.h"
#include "lists/csv_import.h"
#include "message/active_content.h"
#include "message/plain_text.h"
#include "message/render.h"
#include "testsupport/qt_print.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

CsvRow row_with(const QString& column, const QString& value) {
    CsvRow row;
    row.line = 2;
    row.values.set(QStringLiteral("email"), QStringLiteral("ola@example.com"));
    row.values.set(QStringLiteral("subject"), QStringLiteral("Oferta"));
    row.values.set(column, value);
    return row;
}

TEST(HostileInput, MegabyteMessageIdCellsAreRefusedInOnePass) {
    // "<" and "a@" repeated: every "@" is a place where a backtracking pattern could split.
    const QString cell = u'<' + QStringLiteral("a@").repeated(500'000);
    for (const QString& column : {QStringLiteral("In-Reply-To"), QStringLiteral("References")}) {
        const Record record =
            render(QStringLiteral("x"), row_with(column, cell), QStringLiteral("UTC"));
        EXPECT_EQ(
            record.reason,
            column + ": wymagany RFC Message-ID w nawiasach <…>, nie identyfikator Gmail API.");
    }
}

// One row of a million columns, the widest a file under the size limit can be: each column used
// to be looked up among all the ones before it, on import, when rendering and when the stored
// row was read back.
TEST(HostileInput, AMillionColumnsImportRenderAndReloadInOnePass) {
    constexpr int COLUMNS = 1'000'000;
    QByteArray csv = "email,subject";
    QByteArray values = "ola@example.com,Oferta";
    for (int i = 0; i < COLUMNS - 2; ++i) {
        csv += ",k" + QByteArray::number(i);
        values += ",v" + QByteArray::number(i);
    }
    csv += '\n' + values + '\n';
    const CsvImport contacts = read_csv_data(csv, {});
    ASSERT_EQ(contacts.rows.size(), 1u);
    const Fields& row = contacts.rows[0].values;
    EXPECT_EQ(row.size(), COLUMNS + 3u);  // greeting, closing and honorific follow
    EXPECT_EQ(row.value(QStringLiteral("k999997")), "v999997");
    EXPECT_EQ(row.items()[2].first, "k0");

    const Record record =
        render(QStringLiteral("${k999997} $k0 $greeting"), contacts.rows[0], QStringLiteral("UTC"));
    EXPECT_EQ(record.html, "v999997 v0 Dzień dobry,");
    const std::optional<Json> stored = try_parse_json(record.source.text());
    ASSERT_TRUE(stored);
    EXPECT_EQ(dump_utf8(*stored), record.source.text());
    EXPECT_EQ(stored->size(), COLUMNS + 4u);
}

// A 2 MB template of "$a" with a 3 KB value asks for a body of three billion characters; it is
// refused as soon as the size passes the limit, without an allocation of that size.
TEST(HostileInput, AnEnormousBodyIsRefusedBeforeItIsBuilt) {
    const QString tmpl = QStringLiteral("$a").repeated(int(MAX_TEMPLATE_BYTES / 2));
    const Record record =
        render(tmpl, row_with(QStringLiteral("a"), QString(3000, u'x')), QStringLiteral("UTC"));
    EXPECT_EQ(record.status, "invalid");
    EXPECT_EQ(record.reason, BODY_TOO_LARGE_MESSAGE);
    EXPECT_TRUE(record.html.isEmpty());
}

// Every placeholder in an attribute value is judged with the literal text around it; finding
// that text once per value among all the template's pieces took hours for this template.
TEST(HostileInput, ATemplateFullOfFilledAttributesIsJudgedInOnePass) {
    const QString tmpl =
        QStringLiteral("<b title=\"$a\">").repeated(70'000) + QStringLiteral("<a href=\"$b\">");
    const std::pair<QString, QString> cases[] = {
        {"https://example.com/", {}},
        {"javascript:z",
         "Wartość z kolumny 'b' wstawia do wiadomości aktywne elementy (np. skrypt, formularz lub "
         "link javascript:). Popraw ją w pliku z odbiorcami."},
    };
    for (const auto& [value, reason] : cases) {
        CsvRow row = row_with(QStringLiteral("a"), QStringLiteral("z"));
        row.values.set(QStringLiteral("b"), value);
        EXPECT_EQ(render(tmpl, row, QStringLiteral("UTC")).reason, reason);
    }
}

// The plain-text alternative is made inside the worker's send step, from whatever the template
// and the values made of the body.
TEST(HostileInput, DeepNestingAndManyAttributesConvertInOnePass) {
    constexpr int N = 100'000;
    QString attributes;
    for (int i = 0; i < N; ++i)
        attributes += QStringLiteral(" b%1=1").arg(i);
    const struct {
        const char* what;
        QString html;
        QString text;
    } cases[] = {
        {"nested links", QStringLiteral("<a href=x>").repeated(N) + u'y',
         u'y' + QStringLiteral(": x").repeated(N)},
        {"nested links over indented text",
         QStringLiteral("<pre>") + QStringLiteral("<a href=x>").repeated(N) + QString(N, u' ') +
             QStringLiteral("x"),
         QStringLiteral("x")},
        {"one tag of many attributes", "<a" + attributes + " href=x>y</a>", "y: x"},
        {"the same left unclosed", "<p>z</p><a" + attributes + " href=x", "z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_text(c.html), c.text) << c.what;
        EXPECT_FALSE(active_markup(c.html)) << c.what;
    }
}

}  // namespace
}  // namespace tellvane
