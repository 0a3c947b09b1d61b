#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace tellvane {

// Text → text in insertion order: a CSV row's values keep the file's column order.
class Fields {
public:
    using Item = std::pair<QString, QString>;

    bool contains(const QString& key) const { return find(key) != items_.end(); }
    QString value(const QString& key, const QString& fallback = {}) const {
        auto it = find(key);
        return it == items_.end() ? fallback : it->second;
    }
    // Replaces the value in place when the key exists, else appends it.
    void set(const QString& key, const QString& value) {
        auto it = find(key);
        if (it == items_.end())
            items_.emplace_back(key, value);
        else
            it->second = value;
    }
    void remove(const QString& key) {
        auto it = find(key);
        if (it != items_.end())
            items_.erase(it);
    }

    const std::vector<Item>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool operator==(const Fields&) const = default;

private:
    std::vector<Item>::const_iterator find(const QString& key) const {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == key)
                return it;
        return items_.end();
    }
    std::vector<Item>::iterator find(const QString& key) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == key)
                return it;
        return items_.end();
    }

    std::vector<Item> items_;
};

}  // namespace tellvane
