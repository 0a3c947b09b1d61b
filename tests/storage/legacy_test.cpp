#include "store_fixture.h"

#include <QFile>
#include <QRegularExpression>

namespace tellvane::testing {
namespace {

class Legacy : public StoreFixture {
  protected:
    // `dir` belongs to the base class, so it is already constructed when this initialiser runs.
    QString legacy = dir.filePath("history.db");

    // The earlier version's file; `sender` false gives the older layout without that column.
    void make_legacy(const QString& rows, bool sender = true) const {
        // The connection is local, so it is gone before a test imports the file or reads its
        // bytes.
        sqlite::Connection c(legacy);
        c.exec(QStringLiteral("CREATE TABLE sends(id INTEGER PRIMARY KEY, email TEXT NOT NULL, "
                              "fingerprint TEXT NOT NULL, subject TEXT NOT NULL, "
                              "sent_at INTEGER NOT NULL, status TEXT NOT NULL, "
                              "provider_msg_id TEXT%1);"
                              "CREATE INDEX e ON sends(email, fingerprint);")
                   .arg(sender ? ", sender TEXT" : "")
                   .toUtf8()
                   .constData());
        if (!rows.isEmpty())
            c.exec(rows.toUtf8().constData());
    }
    // Raw content of the old file, taken before and after an import to show that importing does
    // not write to it.
    QByteArray bytes() const {
        QFile file(legacy);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    static QString sent(int id, const QString& fingerprint, double at, const QString& sender) {
        return QStringLiteral(
                   "INSERT INTO sends VALUES(%1, 'r%1@example.com', '%2', 'Temat', %3, "
                   "'sent', 'pid-%1', %4);")
            .arg(id)
            .arg(fingerprint)
            .arg(qint64(at))
            .arg(sender);
    }
};

TEST_F(Legacy, FilesWithoutTheSendsTableOrTheSenderColumnAreRefused) {
    const QString message =
        "Wymagana baza nowszego GUI Gmail z kolumną sender. Stara historia CLI "
        "ma inny fingerprint.";
    make_legacy("", false);
    EXPECT_EQ(refusal([&] { store.import_legacy(legacy); }), message);
    // Without this the second case would still find the table from the first one in the file.
    QFile::remove(legacy);
    { sqlite::Connection(legacy).exec("CREATE TABLE other(x)"); }
    EXPECT_EQ(refusal([&] { store.import_legacy(legacy); }), message);
    EXPECT_EQ(refusal([&] { store.import_legacy(store.path); }),
              "To jest bieżąca baza, nie historia poprzedniej wersji.");
}

TEST_F(Legacy, ConfirmedSendsAreImportedOnceWithTheirIdentityHash) {
    // Rows 1, 2 and 4 are 'sent' and count; 3 and 5 failed. Row 5 has a provider id all the same,
    // so the status decides and not the id.
    make_legacy(R"sql(
        INSERT INTO sends(id, email, fingerprint, subject, sent_at, status, provider_msg_id, sender)
        VALUES (1, 'Ala@Example.com', 'abc', 'Zażółć', 1767787000, 'sent', '<ł@x>', NULL),
               (2, 'b@example.com', 'fp2', 'Temat', 1767787100, 'sent', NULL, 'Nadawca@Example.com'),
               (3, 'c@example.com', 'fp3', 'Temat', 1767787200, 'failed', NULL, NULL),
               (4, 'd@example.com', 'fp4', 'Temat', 1767787300, 'sent', 'p4', 'nadawca@example.com'),
               (5, 'e@example.com', 'fp5', 'Temat', 1767787400, 'failed', 'p5', NULL))sql");
    const QByteArray before = bytes();

    EXPECT_EQ(store.import_legacy(legacy), 3);
    // Nothing is new the second time: the rows taken over are remembered.
    EXPECT_EQ(store.import_legacy(legacy), 0);
    EXPECT_EQ(bytes(), before);

    const auto history = store.history();
    ASSERT_EQ(history.size(), 3u);
    // History is newest first, here rows 4, 2, 1, so the last entry is row 1 and history[1] is row
    // 2.
    const Attempt& first = history.back();
    EXPECT_EQ(first.recipient, "ala@example.com");
    // A missing sender becomes an empty account, not a guess at the current one.
    EXPECT_EQ(first.account, "");
    EXPECT_EQ(first.provider_message_id, "<ł@x>");
    EXPECT_EQ(first.subject, "Zażółć");
    EXPECT_EQ(first.kind, "campaign");
    EXPECT_EQ(first.status, "sent");
    EXPECT_EQ(first.started, 1767787000);
    // The old table has a single time per send, which fills both the start and the finish.
    EXPECT_EQ(first.finished, 1767787000);
    EXPECT_EQ(first.reason, "Import potwierdzonej historii GUI");
    EXPECT_FALSE(first.message_id);
    EXPECT_EQ(history[1].account, "nadawca@example.com");
    EXPECT_EQ(history[1].provider_message_id, "");

    // Byte-exact with the earlier version's own record of imported rows.
    EXPECT_EQ(text("SELECT group_concat(row_id || ':' || source, ' ') FROM legacy_imports "
                   "WHERE row_id < 3"),
              "1:9bcb53c9b763d59552b09c3445129fa29a795190da06143d77a814df56a6dbcb "
              "2:48849259996751659b95b20fada2dba2d82afa364ce81e086e8ba1b9e8eee192");

    // A reset forgets the import too, so the same file brings the rows back.
    store.reset_send_history();
    EXPECT_EQ(store.import_legacy(legacy), 3);
}

TEST_F(Legacy, AnInvalidStoredAddressImportsNothing) {
    // The valid row comes first, so empty tables at the end show that one bad address holds back
    // the whole file, not just its own row.
    make_legacy(sent(1, "a", NOW, "NULL") +
                "INSERT INTO sends VALUES(2, 'nie adres', 'b', 'T', 1, 'sent', NULL, NULL);");
    EXPECT_FALSE(refusal([&] { store.import_legacy(legacy); }).isEmpty());
    EXPECT_EQ(
        integer("SELECT COUNT(*) FROM attempts") + integer("SELECT COUNT(*) FROM legacy_imports"),
        0);
}

TEST_F(Legacy, ImportedSendsProtectAgainstDuplicatesAndCountForTheLimits) {
    const Record again = record("r1@example.com");
    // Row 1 is more than a day old and has no sender, so it serves the duplicate check alone. Rows
    // 2 and 3 lie within the last hour and carry a sender, so they count for the limit.
    make_legacy(sent(1, again.fingerprint, NOW - 100000, "NULL") +
                sent(2, "x2", NOW - 600, "'nadawca@example.com'") +
                sent(3, "x3", NOW - 500, "'nadawca@example.com'"));
    ASSERT_EQ(store.import_legacy(legacy), 3);

    std::vector<Record> records = {again};
    EXPECT_EQ(store.annotate(records)[0].status, "duplicate");
    // Two imported sends in the last hour use up an hourly limit of two.
    const qint64 cid = campaign_of({again, record("new@example.com")}, open_schedule(2));
    const Reservation r = store.reserve(NOW, cid);
    EXPECT_FALSE(r);
    // A place frees up when the older of the two sends leaves the hour: NOW - 600 + 3600 is NOW +
    // 3000.
    EXPECT_DOUBLE_EQ(r.next_at, NOW - 600 + 3600);
    // The repeated message is marked in the campaign too, even though no reservation was granted.
    EXPECT_EQ(message_status(first_message(cid)), "duplicate");
}

// The file is the user's pick and may be anything: only a real table is read, as stored, and
// within bounds. Short rows of a table that gained a column with a default read as that default
// without holding it, so a small file can stand for a large history.
TEST_F(Legacy, OnlyARealTableOfTheExpectedShapeIsReadAndOnlySoMuch) {
    const QString columns =
        "fingerprint TEXT, subject TEXT, sent_at INTEGER, status TEXT, provider_msg_id TEXT, "
        "sender TEXT";
    const QString shape =
        "Wymagana baza nowszego GUI Gmail z kolumną sender. Stara historia CLI ma inny "
        "fingerprint.";
    auto short_rows = [](int count, const QString& subject) {
        return QStringLiteral(
                   "CREATE TABLE sends(id INTEGER PRIMARY KEY);"
                   "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT %1) "
                   "INSERT INTO sends(id) SELECT n FROM r;"
                   "ALTER TABLE sends ADD COLUMN email TEXT DEFAULT 'a@example.com';"
                   "ALTER TABLE sends ADD COLUMN fingerprint TEXT DEFAULT 'f';"
                   "ALTER TABLE sends ADD COLUMN subject TEXT DEFAULT '%2';"
                   "ALTER TABLE sends ADD COLUMN sent_at INTEGER DEFAULT 1;"
                   "ALTER TABLE sends ADD COLUMN status TEXT DEFAULT 'sent';"
                   "ALTER TABLE sends ADD COLUMN provider_msg_id TEXT;"
                   "ALTER TABLE sends ADD COLUMN sender TEXT;")
            .arg(count)
            .arg(subject);
    };
    const struct {
        const char* name;
        QString sql;
        QString message;
    } cases[] = {
        {"a view over an endless query",
         "CREATE VIEW sends AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
         "SELECT n AS id, 'a@example.com' AS email, 'f' AS fingerprint, 'T' AS subject, "
         "1 AS sent_at, 'sent' AS status, NULL AS provider_msg_id, NULL AS sender FROM r",
         shape},
        // Written into the schema as a stranger's file may hold it: its module need not even
        // be one this build of SQLite has (the Windows one has no fts5).
        {"a virtual table",
         "PRAGMA writable_schema=ON; INSERT INTO sqlite_master(type, name, tbl_name, rootpage, "
         "sql) VALUES('table', 'sends', 'sends', 0, 'CREATE VIRTUAL TABLE sends USING fts5(id, "
         "email, " +
             QString(columns).remove(QRegularExpression(" (TEXT|INTEGER)")) + ")')",
         shape},
        {"an address worked out on every read",
         "CREATE TABLE sends(id INTEGER PRIMARY KEY, email TEXT GENERATED ALWAYS AS "
         "(printf('%.*c@example.com', 900000, 'a')) VIRTUAL, " +
             columns + "); INSERT INTO sends(id, status) VALUES(1, 'sent')",
         shape},
        {"more sends than any history", short_rows(500'001, "T"), LEGACY_TOO_LARGE_MESSAGE},
        {"a subject of a megabyte in every row", short_rows(201, QString(1'000'000, 'x')),
         LEGACY_TOO_LARGE_MESSAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(legacy);
        sqlite::Connection(legacy).exec(c.sql.toUtf8().constData());
        const QByteArray before = bytes();
        EXPECT_EQ(refusal([&] { store.import_legacy(legacy); }), c.message);
        EXPECT_EQ(bytes(), before);
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts"), 0);
}

TEST_F(Legacy, ACancelWhileReadingOrStoringImportsNothing) {
    make_legacy(sent(1, "a", NOW, "NULL") + sent(2, "b", NOW, "NULL"));
    for (const long long stretch : {0, 2}) {  // reading has no known length, storing has
        SCOPED_TRACE(stretch);
        Progress progress;
        progress.on_step = [&] {
            if (progress.total() == stretch)
                progress.cancel();
        };
        EXPECT_THROW(store.import_legacy(legacy, &progress), Cancelled);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts"), 0);
    }
    EXPECT_EQ(store.import_legacy(legacy), 2);
}

}  // namespace
}  // namespace tellvane::testing
