#include "core/fields.h"

#include <algorithm>

namespace tellvane {

namespace {

// Up to this many keys a plain search is as quick as hashing, and small maps (headers, the
// salutation, a row's added keys) stay free of a table.
constexpr qsizetype LINEAR_KEYS = 16;

}  // namespace

FieldKeys::FieldKeys(const QStringList& keys) : keys_(keys) {
    positions_.reserve(keys_.size());
    // Backwards, so that of two equal keys the first one's position is kept.
    for (qsizetype i = keys_.size() - 1; i >= 0; --i)
        positions_.insert(keys_[i], i);
}

Fields::Fields(std::shared_ptr<const FieldKeys> keys, std::vector<QString> values, std::size_t more)
    : index_(std::move(keys)), indexed_(static_cast<qsizetype>(values.size())) {
    items_.reserve(values.size() + more);
    for (std::size_t i = 0; i < values.size(); ++i)
        items_.emplace_back(index_->key(static_cast<qsizetype>(i)), std::move(values[i]));
}

qsizetype Fields::position(const QString& key) const {
    if (index_) {
        const qsizetype at = index_->position(key);
        if (at >= 0 && at < indexed_)
            return at;
    }
    const auto size = static_cast<qsizetype>(items_.size());
    for (qsizetype i = indexed_; i < size; ++i)
        if (items_[static_cast<std::size_t>(i)].first == key)
            return i;
    return -1;
}

void Fields::set(const QString& key, const QString& value) {
    const qsizetype at = position(key);
    if (at >= 0) {
        items_[static_cast<std::size_t>(at)].second = value;
        return;
    }
    items_.emplace_back(key, value);
    // Re-indexing once the unindexed tail outgrows the indexed part keeps a long run of
    // insertions linear overall.
    const auto tail = static_cast<qsizetype>(items_.size()) - indexed_;
    if (tail > std::max(LINEAR_KEYS, indexed_))
        index_all();
}

void Fields::remove(const QString& key) {
    const qsizetype at = position(key);
    if (at < 0)
        return;
    items_.erase(items_.begin() + at);
    if (at < indexed_) {
        index_.reset();
        indexed_ = 0;
        if (static_cast<qsizetype>(items_.size()) > LINEAR_KEYS)
            index_all();
    }
}

void Fields::index_all() {
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(items_.size()));
    for (const Item& item : items_)
        keys.append(item.first);
    index_ = std::make_shared<const FieldKeys>(keys);
    indexed_ = keys.size();
}

}  // namespace tellvane
