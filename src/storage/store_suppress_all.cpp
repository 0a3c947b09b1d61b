#include "storage/store.h"

#include "core/address.h"
#include "storage/store_rows.h"

namespace tellvane {

void Store::suppress_all(const QStringList& patterns, const QString& origin) const {
    QStringList normalised;
    normalised.reserve(patterns.size());
    for (const QString& pattern : patterns)
        normalised << suppression_pattern(pattern);
    // One transaction: an imported list of thousands would otherwise wait for the disk once
    // per entry.
    connect(true, [&](sqlite::Connection& c) {
        auto insert = c.prepare(
            "INSERT OR IGNORE INTO suppressions(pattern, created, origin) VALUES(?, ?, ?)");
        const double created = store_rows::now();
        for (const QString& pattern : normalised)
            insert.bind_all(pattern, created, origin).run();
    });
}

}  // namespace tellvane
