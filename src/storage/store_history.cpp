#include "storage/store.h"

#include "content/address.h"
#include "core/errors.h"
#include "security/private_files.h"
#include "storage/store_rows.h"

#include <sqlite3.h>

#include <string>

namespace tellvane {

using namespace store_rows;

QStringList Store::suppressions() const {
    return connect(false, [](sqlite::Connection& c) {
        QStringList patterns;
        auto statement = c.prepare("SELECT pattern FROM suppressions ORDER BY pattern");
        while (statement.step())
            patterns << statement.text(0);
        return patterns;
    });
}

void Store::suppress(const QString& pattern) const {
    const QString normalised = suppression_pattern(pattern);
    connect(false, [&](sqlite::Connection& c) {
        c.prepare("INSERT OR IGNORE INTO suppressions(pattern, created) VALUES(?, ?)")
            .bind_all(normalised, now())
            .run();
    });
}

void Store::unsuppress(const QString& pattern) const {
    connect(false, [&](sqlite::Connection& c) {
        c.prepare("DELETE FROM suppressions WHERE pattern = ?").bind_all(pattern).run();
    });
}

std::vector<Attempt> Store::history(int limit) const {
    return connect(false, [&](sqlite::Connection& c) {
        std::vector<Attempt> list;
        auto statement = c.prepare(
            (std::string("SELECT ") + ATTEMPT_COLUMNS + " FROM attempts ORDER BY id DESC LIMIT ?")
                .c_str());
        statement.bind(1, limit);
        while (statement.step())
            list.push_back(attempt_from(statement));
        return list;
    });
}

HistoryReset Store::reset_send_history() const {
    return connect(true, [](sqlite::Connection& c) {
        if (c.scalar_integer("SELECT EXISTS(SELECT 1 FROM campaigns WHERE state = 'running')"))
            throw ValidationError(QStringLiteral("Najpierw wstrzymaj trwającą kampanię."));
        if (c.scalar_integer(
                "SELECT EXISTS(SELECT 1 FROM messages WHERE status IN ('inflight', 'uncertain'))"))
            throw ValidationError(QStringLiteral(
                "Najpierw rozstrzygnij rozpoczęte lub niepewne wysyłki w Historii."));
        HistoryReset removed;
        removed.attempts = static_cast<int>(c.scalar_integer("SELECT COUNT(*) FROM attempts"));
        removed.legacy_imports =
            static_cast<int>(c.scalar_integer("SELECT COUNT(*) FROM legacy_imports"));
        c.exec("DELETE FROM attempts; DELETE FROM pace; DELETE FROM legacy_imports;");
        return removed;
    });
}

void Store::backup(const QString& target) const {
    if (same_file(target, path))
        throw ValidationError(QStringLiteral("Kopia nie może zastąpić aktywnej bazy."));
    // Declared in this order so the target closes first, then the store.
    sqlite::Connection source(path);
    source.busy_timeout(15000);
    // A copy of everything the program keeps, wherever the user puts it.
    private_files::make_private_file(std::filesystem::path(target.toStdU16String()));
    sqlite::Connection destination(file_uri(target));
    destination.busy_timeout(15000);
    sqlite3_backup* copy = sqlite3_backup_init(destination.raw(), "main", source.raw(), "main");
    if (!copy)
        throw DatabaseError(sqlite3_extended_errcode(destination.raw()),
                            sqlite3_errmsg(destination.raw()));
    // All pages in one step: one read transaction on the store, so the copy is one committed
    // state even while the worker writes.
    sqlite3_backup_step(copy, -1);
    sqlite::check(destination.raw(), sqlite3_backup_finish(copy));
}

}  // namespace tellvane
