#include "storage/store.h"

#include "core/address.h"
#include "core/errors.h"
#include "security/private_files.h"
#include "storage/store_rows.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace tellvane {

using namespace store_rows;

namespace {

// 2 MiB at the default page size: a write transaction of some tens of milliseconds.
constexpr int RECLAIM_SLICE_PAGES = 512;

// In WAL mode the file only shrinks once the log is copied back into it; a passive checkpoint
// does that without waiting for, or holding up, anyone.
void checkpoint(const QString& path) {
    sqlite::Connection c(path);
    c.busy_timeout(15000);
    c.exec("PRAGMA wal_checkpoint(PASSIVE)");
}

}  // namespace

QStringList Store::suppressions() const {
    return connect(false, [](sqlite::Connection& c) {
        QStringList patterns;
        auto statement = c.prepare("SELECT pattern FROM suppressions ORDER BY pattern");
        while (statement.step())
            patterns << statement.text(0);
        return patterns;
    });
}

void Store::suppress(const QString& pattern, const QString& origin) const {
    const QString normalised = suppression_pattern(pattern);
    connect(false, [&](sqlite::Connection& c) {
        c.prepare("INSERT OR IGNORE INTO suppressions(pattern, created, origin) VALUES(?, ?, ?)")
            .bind_all(normalised, now(), origin)
            .run();
    });
}

std::vector<SuppressionEntry> Store::suppression_entries() const {
    return connect(false, [](sqlite::Connection& c) {
        std::vector<SuppressionEntry> entries;
        auto statement =
            c.prepare("SELECT pattern, origin, created, reason FROM suppressions ORDER BY pattern");
        while (statement.step())
            entries.push_back(
                {statement.text(0), statement.text(1), statement.real(2), statement.text(3)});
        return entries;
    });
}

void Store::unsuppress(const QString& pattern) const {
    connect(true, [&](sqlite::Connection& c) {
        auto origin = c.prepare("SELECT origin FROM suppressions WHERE pattern = ?");
        origin.bind(1, pattern);
        // The user's answer to what the reading decided: the report that made this entry must
        // not make it again.
        if (origin.step() && automatic_origin(origin.text(0)))
            c.prepare(
                 "INSERT INTO suppression_removals(pattern, origin, removed) VALUES(?, ?, ?) "
                 "ON CONFLICT(pattern) DO UPDATE SET origin = excluded.origin, "
                 "removed = excluded.removed")
                .bind_all(pattern, origin.text(0), now())
                .run();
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
    namespace fs = std::filesystem;
    const fs::path final_path(QFileInfo(target).absoluteFilePath().toStdU16String());
    fs::path part = final_path;
    part += ".part";
    std::error_code ignored;
    fs::remove(part, ignored);
    // A copy of everything the program keeps, wherever the user puts it; VACUUM INTO fills an
    // empty file, so the file exists with its owner-only mode before a byte is written.
    private_files::make_private_file(part);
    try {
        sqlite::Connection source(path);
        source.busy_timeout(15000);
        // One read transaction on the store, so the copy is one committed state even while the
        // worker writes; and it holds the live pages only, however many a deleted campaign
        // left free in the store itself.
        source.prepare("VACUUM INTO ?").bind_all(QString::fromStdU16String(part.u16string())).run();
    } catch (...) {
        fs::remove(part, ignored);
        throw;
    }
    std::error_code renamed;
    fs::rename(part, final_path, renamed);
    if (renamed) {
        fs::remove(part, ignored);
        throw FileError(QStringLiteral("Nie udało się zapisać kopii w wybranym miejscu."));
    }
}

bool Store::reclaim_space(int slices) const {
    static const std::string slice =
        "PRAGMA incremental_vacuum(" + std::to_string(RECLAIM_SLICE_PAGES) + ")";
    for (int i = 0; i < slices; ++i) {
        const bool more = connect(true, [](sqlite::Connection& c) {
            if (c.scalar_integer("PRAGMA freelist_count") == 0)
                return false;
            c.exec(slice.c_str());
            // A database still in the earlier, non-incremental mode frees nothing this way.
            return c.scalar_integer("PRAGMA auto_vacuum") == INCREMENTAL_VACUUM &&
                   c.scalar_integer("PRAGMA freelist_count") > 0;
        });
        if (!more) {
            checkpoint(path);
            return false;
        }
    }
    checkpoint(path);
    return true;
}

}  // namespace tellvane
