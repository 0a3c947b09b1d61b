#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace tellvane {

// The positions of a list of distinct keys. Built once per CSV file and shared by all its rows,
// so a file of many thousand columns pays for one table of them, not one per row.
class FieldKeys {
  public:
    explicit FieldKeys(const QStringList& keys);

    qsizetype size() const { return keys_.size(); }
    // Fewer than size() when some key is repeated.
    qsizetype distinct() const { return positions_.size(); }
    const QStringList& keys() const { return keys_; }
    const QString& key(qsizetype position) const { return keys_[position]; }
    // -1 when the key is not in the list.
    qsizetype position(const QString& key) const { return positions_.value(key, -1); }

  private:
    QStringList keys_;
    QHash<QString, qsizetype> positions_;
};

// Text → text in insertion order: a CSV row's values keep the file's column order. Lookups are
// by hash, so a row of 50 000 columns is built and read in linear time.
class Fields {
  public:
    using Item = std::pair<QString, QString>;

    Fields() = default;
    // The first values.size() keys of `keys` (values.size() <= keys->size()), each with its
    // value, in that order, with room for `more` keys to be set later without growing.
    Fields(std::shared_ptr<const FieldKeys> keys, std::vector<QString> values,
           std::size_t more = 0);

    bool contains(const QString& key) const { return position(key) >= 0; }
    QString value(const QString& key, const QString& fallback = {}) const {
        const qsizetype at = position(key);
        return at < 0 ? fallback : items_[static_cast<std::size_t>(at)].second;
    }
    // The value in place, or nullptr: for readers on several threads that must not touch the
    // string's reference count.
    const QString* find_value(const QString& key) const {
        const qsizetype at = position(key);
        return at < 0 ? nullptr : &items_[static_cast<std::size_t>(at)].second;
    }
    // Replaces the value in place when the key exists, else appends it.
    void set(const QString& key, const QString& value);
    void remove(const QString& key);

    const std::vector<Item>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool operator==(const Fields& other) const { return items_ == other.items_; }

  private:
    qsizetype position(const QString& key) const;
    void index_all();

    std::vector<Item> items_;
    // Describes the keys of items_[0, indexed_); the rest are searched one by one, and indexed
    // anew once they outnumber a few and the indexed part.
    std::shared_ptr<const FieldKeys> index_;
    qsizetype indexed_ = 0;
};

}  // namespace tellvane
