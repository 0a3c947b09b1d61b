// Attachment content kept by its SHA-256: a file attached to thousands of messages is stored
// once, and every message links to it in order under the name the recipient sees. The queue
// needs nothing on disk once a campaign is created.
#include "storage/store.h"

#include "core/errors.h"
#include "core/quoted.h"
#include "storage/store_rows.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tellvane {

using namespace store_rows;

namespace {

// Stored in transactions of their own of about this much content each, so that storing a
// gigabyte of per-recipient files never holds the write lock long enough for the worker's
// reservation to give up waiting.
constexpr qint64 STAGE_BYTES = 32'000'000;

// Writes `file` from its path into a new content row, checked piece by piece against its hash;
// nothing when the content is there already.
void store_content(sqlite::Connection& c, const Attachment& file) {
    // The row goes in first with a zero-filled blob of the declared size, because an incremental
    // blob can be overwritten but never resized. Any throw after this must reach `connect`, whose
    // rollback removes the half-filled row.
    auto insert = c.prepare(
        "INSERT OR IGNORE INTO attachment_contents(sha256, size, content) "
        "VALUES(?, ?, zeroblob(?))");
    insert.bind_all(file.sha256, file.size, file.size).run();
    // Read before any other write on this connection: an ignored insert counts as 0 changes and
    // also leaves `last_insert_rowid` at an older row, which the blob below must not open.
    if (c.changes() == 0)
        return;
    // Attachments loaded back from the database carry no path, so they can be linked again only
    // while their content is still stored.
    if (file.path.isEmpty())
        throw ValidationError(
            QStringLiteral("Brak pliku załącznika %1. Dodaj go ponownie.").arg(quoted(file.name)));
    sqlite::Blob blob(c, "attachment_contents", "content", c.last_insert_rowid(), true);
    qint64 offset = 0;
    read_file_content(file, [&](QByteArrayView piece) {
        // Checked before the write, so a file that has grown is reported as changed instead of as
        // a blob write past its end.
        if (offset + piece.size() > file.size)
            throw ValidationError(
                QStringLiteral("Plik załącznika %1 zmienił się od wczytania. Dodaj go ponownie.")
                    .arg(quoted(file.name)));
        blob.write(offset, piece.data(), static_cast<int>(piece.size()));
        offset += piece.size();
    });
}

bool has_content(sqlite::Statement& lookup, const QString& sha256) {
    lookup.bind(1, sha256);
    const bool found = lookup.step();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and the
    // callers use this one in a loop.
    lookup.reset();
    return found;
}

}  // namespace

namespace store_rows {

void load_attachments(sqlite::Connection& c, Record& record) {
    auto statement = c.prepare(
        "SELECT a.name, a.content_type, a.sha256, b.size FROM message_attachments a "
        "JOIN attachment_contents b ON b.sha256 = a.sha256 WHERE a.message_id = ? "
        "ORDER BY a.position");
    // The record must already have its id. Rows are appended, so attachments it already holds
    // would stay in front.
    statement.bind(1, *record.id);
    while (statement.step())
        record.attachments.push_back(
            {statement.text(0), statement.text(1), statement.integer(3), statement.text(2), {}});
}

// Loads a whole campaign with one query instead of one per record. `index` leads from message id
// to place in `records`: ids 7 and 9 give 7 → 0 and 9 → 1.
void load_attachments(sqlite::Connection& c, qint64 cid, std::vector<Record>& records) {
    QHash<qint64, std::size_t> index;
    for (std::size_t i = 0; i < records.size(); ++i)
        index.insert(*records[i].id, i);
    auto statement = c.prepare(
        "SELECT a.message_id, a.name, a.content_type, a.sha256, b.size "
        "FROM messages m JOIN message_attachments a ON a.message_id = m.id "
        "JOIN attachment_contents b ON b.sha256 = a.sha256 WHERE m.campaign_id = ? "
        "ORDER BY a.message_id, a.position");
    statement.bind(1, cid);
    while (statement.step()) {
        const auto at = index.constFind(statement.integer(0));
        // The query covers the whole campaign, so rows of messages that are not in `records` are
        // passed over.
        if (at != index.constEnd())
            records[*at].attachments.push_back({statement.text(1),
                                                statement.text(2),
                                                statement.integer(4),
                                                statement.text(3),
                                                {}});
    }
}

// `present` carries the hashes known to be stored from one message to the next, so a file shared
// by thousands is looked up once. It holds only while the content cannot be removed, that is,
// within one write transaction.
void link_attachments(sqlite::Connection& c, qint64 message_id,
                      const std::vector<Attachment>& files, QSet<QString>& present) {
    if (files.empty())
        return;
    auto lookup = c.prepare("SELECT 1 FROM attachment_contents WHERE sha256 = ?");
    auto link = c.prepare(
        "INSERT INTO message_attachments(message_id, position, name, content_type, sha256) "
        "VALUES(?, ?, ?, ?, ?)");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Attachment& file = files[i];
        // Stored before this transaction; should it have gone in between, it is stored again.
        if (!present.contains(file.sha256)) {
            if (!has_content(lookup, file.sha256))
                store_content(c, file);
            // Added only after the content is stored, so a throw never leaves a hash here without
            // its row.
            present.insert(file.sha256);
        }
        link.bind_all(message_id, static_cast<qint64>(i), file.name, file.content_type, file.sha256)
            .run();
    }
}

// Content staged but not yet linked counts as unreferenced too. If this runs between the two
// steps, `link_attachments` has to store it again from the file.
void remove_unreferenced_contents(sqlite::Connection& c) {
    c.exec(
        "DELETE FROM attachment_contents WHERE NOT EXISTS "
        "(SELECT 1 FROM message_attachments a WHERE a.sha256 = attachment_contents.sha256)");
}

}  // namespace store_rows

void Store::stage_contents(const std::vector<Record>& records, const Progress* progress) const {
    // These point into `records`, which must not change until the last batch is stored.
    std::vector<const Attachment*> files;
    QSet<QString> seen;
    for (const Record& record : records) {
        if (record.status == u"invalid")
            continue;
        for (const Attachment& file : record.attachments)
            if (!seen.contains(file.sha256)) {
                seen.insert(file.sha256);
                files.push_back(&file);
            }
    }
    // Each turn is one transaction, and `begin` moves on inside it. A cancel or error rolls back
    // only the current batch; those committed before stay until unreferenced content is removed.
    for (std::size_t begin = 0; begin < files.size();) {
        connect(true, [&](sqlite::Connection& c) {
            auto lookup = c.prepare("SELECT 1 FROM attachment_contents WHERE sha256 = ?");
            qint64 stored = 0;
            // The limit is tested before each file, so a batch may overshoot: files of 20, 20 and
            // 5 MB make one batch of 40 MB and one of 5 MB. As `stored` starts at 0, even a file
            // above the limit gets its turn.
            while (begin < files.size() && stored < STAGE_BYTES) {
                stop_if_cancelled(progress);
                const Attachment& file = *files[begin++];
                if (has_content(lookup, file.sha256))
                    continue;
                store_content(c, file);
                stored += file.size;
            }
        });
    }
}

void Store::read_content(const Attachment& file, const ContentSink& sink) const {
    connect(false, [&](sqlite::Connection& c) {
        auto row = c.prepare("SELECT rowid FROM attachment_contents WHERE sha256 = ?");
        row.bind(1, file.sha256);
        if (!row.step())
            throw ValidationError(QStringLiteral("Treści załącznika %1 nie ma w bazie danych.")
                                      .arg(quoted(file.name)));
        sqlite::Blob blob(c, "attachment_contents", "content", row.integer(0), false);
        // The hash is known only after the last piece, when `sink` has already received
        // everything. A caller must discard what it took if this method throws.
        CheckedContent check(file);
        QByteArray piece(static_cast<qsizetype>(std::min<std::int64_t>(
                             std::max<std::int64_t>(blob.size(), 1), CONTENT_PIECE_BYTES)),
                         Qt::Uninitialized);
        for (std::int64_t offset = 0; offset < blob.size();) {
            // The last piece may be shorter: 10 bytes through a 4-byte buffer go as 4, 4 and 2.
            // Empty content never reaches `sink`, but its hash is still checked.
            const int length =
                static_cast<int>(std::min<std::int64_t>(piece.size(), blob.size() - offset));
            blob.read(offset, piece.data(), length);
            // The view points into the buffer that the next turn overwrites, so `sink` must copy
            // whatever it keeps.
            const QByteArrayView view(piece.constData(), length);
            check.add(view);
            sink(view);
            offset += length;
        }
        if (!check.matches())
            throw ValidationError(
                QStringLiteral("Treść załącznika %1 w bazie danych jest uszkodzona.")
                    .arg(quoted(file.name)));
    });
}

}  // namespace tellvane
