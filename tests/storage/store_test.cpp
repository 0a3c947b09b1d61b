#include "storage/store.h"
#include "core/errors.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace tellvane {
namespace {

using sqlite::Connection;

// Everything a user could lose: the schema text, the version, every row of every table.
std::string dump(const QString& path) {
    // The result has to be the same for the same contents, so both queries have a fixed order:
    // objects by name, rows by rowid. A table declared WITHOUT ROWID would make the second query
    // fail.
    Connection c(path);
    Json out = Json::object();
    out["user_version"] = c.scalar_integer("PRAGMA user_version");
    auto objects = c.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    while (objects.step()) {
        out["schema"].push_back(objects.row());
        // Indexes and triggers add only their definition to the schema list; tables have rows to
        // read as well.
        if (objects.text(0) == "table") {
            const std::string table = objects.text(1).toStdString();
            // SQL parameters can stand for values but not for table names, so the name is joined
            // into the text. It comes from sqlite_master, not from outside input. An empty table
            // adds no entry under "rows", and its first row would still show up as a difference.
            auto rows = c.prepare(("SELECT * FROM " + table + " ORDER BY rowid").c_str());
            while (rows.step())
                out["rows"][table].push_back(rows.row());
        }
    }
    return out.dump();
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Owns only a temporary folder and leaves creating the Store to each test, because the upgrade
// test has to write an old database first.
class StoreTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // The two inner folders do not exist at first, so constructing a Store here also tests that it
    // creates them.
    QString path() const { return dir.filePath("nested/folder/campaigns.sqlite3"); }
    // Uses a connection of its own. SQLite creates a missing file but not missing folders, so a
    // Store or mkpath has to come first.
    void sql(const char* text) {
        Connection c(path());
        c.exec(text);
    }
};

TEST_F(StoreTest, NewFolderGetsEveryTableAndIndexInWalWithVersionSeven) {
    Store store(path());
    EXPECT_EQ(store.path, path());
    Connection c(path());
    EXPECT_EQ(c.scalar_text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(c.scalar_integer("PRAGMA user_version"), 7);
    QStringList names;
    auto objects = c.prepare(
        "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1");
    while (objects.step())
        names << objects.text(0);
    EXPECT_EQ(names, QStringList({"index:attachment_content",
                                  "index:attempt_message",
                                  "index:attempt_recipient",
                                  "index:duplicate",
                                  "index:inbox_event_campaign",
                                  "index:inbox_event_message",
                                  "index:inbox_event_recipient",
                                  "index:message_changes_of_campaign",
                                  "index:message_rfc_id",
                                  "index:queue",
                                  "index:rate",
                                  "table:attachment_contents",
                                  "table:attempts",
                                  "table:campaign_changes",
                                  "table:campaigns",
                                  "table:inbox_events",
                                  "table:inbox_folders",
                                  "table:legacy_imports",
                                  "table:mailbox_waits",
                                  "table:message_attachments",
                                  "table:message_changes",
                                  "table:messages",
                                  "table:pace",
                                  "table:settings",
                                  "table:suppression_removals",
                                  "table:suppressions",
                                  "trigger:attachments_need_a_build_that_sends_them",
                                  "trigger:campaign_changes_forgotten",
                                  "trigger:message_changes_logged"}));
}

TEST_F(StoreTest,
       EarlierSchemaGetsCompletedAtAndCampaignNamesBackFilledAndASecondOpenChangesNothing) {
    QDir().mkpath(dir.filePath("nested/folder"));
    sql(R"sql(
        CREATE TABLE campaigns(id INTEGER PRIMARY KEY, name TEXT NOT NULL, account TEXT NOT NULL,
            schedule TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'ready', created REAL NOT NULL,
            note TEXT NOT NULL DEFAULT '');
        CREATE TABLE messages(id INTEGER PRIMARY KEY, campaign_id INTEGER NOT NULL
            REFERENCES campaigns(id), line INTEGER NOT NULL, email TEXT NOT NULL,
            subject TEXT NOT NULL, html TEXT NOT NULL, headers TEXT NOT NULL, source TEXT NOT NULL,
            fingerprint TEXT NOT NULL, send_after REAL NOT NULL, status TEXT NOT NULL,
            reason TEXT NOT NULL DEFAULT '', attempts INTEGER NOT NULL DEFAULT 0,
            rfc_message_id TEXT NOT NULL, provider_message_id TEXT NOT NULL DEFAULT '');
        CREATE TABLE attempts(id INTEGER PRIMARY KEY, message_id INTEGER REFERENCES messages(id),
            kind TEXT NOT NULL, account TEXT NOT NULL, recipient TEXT NOT NULL,
            subject TEXT NOT NULL, fingerprint TEXT NOT NULL, status TEXT NOT NULL,
            started REAL NOT NULL, finished REAL, reason TEXT NOT NULL DEFAULT '',
            provider_message_id TEXT NOT NULL DEFAULT '');
        INSERT INTO campaigns(id, name, account, schedule, state, created) VALUES
            (1, 'sent', '{}', '{}', 'completed', 100),
            (2, 'empty', '{}', '{}', 'completed', 200),
            (3, 'paused', '{}', '{}', 'paused', 300);
        INSERT INTO messages(id, campaign_id, line, email, subject, html, headers, source,
            fingerprint, send_after, status, rfc_message_id) VALUES
            (1, 1, 2, 'a@x.pl', 's', 'h', '{}', '{}', 'f', 0, 'sent', '<1@x>'),
            (2, 3, 2, 'b@x.pl', 's', 'h', '{}', '{}', 'g', 0, 'sent', '<2@x>');
        INSERT INTO attempts(message_id, kind, account, recipient, subject, fingerprint, status,
            started, finished) VALUES
            (1, 'campaign', 'me@x.pl', 'a@x.pl', 's', 'f', 'failed', 110, 120),
            (1, 'campaign', 'me@x.pl', 'a@x.pl', 's', 'f', 'sent', 130, 150.5),
            (1, 'campaign', 'me@x.pl', 'a@x.pl', 's', 'f', 'uncertain', 160, NULL),
            (2, 'campaign', 'me@x.pl', 'b@x.pl', 's', 'g', 'sent', 310, 320);
    )sql");

    Store store(path());
    {
        Connection c(path());
        auto rows = c.prepare("SELECT id, completed_at FROM campaigns ORDER BY id");
        std::vector<std::optional<double>> completed;
        while (rows.step())
            completed.push_back(rows.optional_real(1));
        EXPECT_EQ(completed, (std::vector<std::optional<double>>{150.5, 200.0, std::nullopt}));
        EXPECT_EQ(c.scalar_text("SELECT GROUP_CONCAT(campaign, ',') FROM (SELECT campaign FROM "
                                "attempts ORDER BY id)"),
                  "sent,sent,sent,paused");
        EXPECT_EQ(c.scalar_integer("PRAGMA user_version"), 7);
        // What the mailbox's own answers need, added to what was there.
        EXPECT_EQ(c.scalar_integer("SELECT COUNT(*) FROM campaigns WHERE resume_at IS NULL"), 3);
        EXPECT_EQ(c.scalar_integer("SELECT COUNT(*) FROM attempts WHERE refusal = ''"), 4);
        EXPECT_EQ(c.scalar_integer("SELECT COUNT(*) FROM mailbox_waits"), 0);
    }

    const std::string before = dump(path());
    Store again(path());
    EXPECT_EQ(dump(path()), before);
}

TEST_F(StoreTest, AFileOfANewerBuildIsRefusedWithoutAWrite) {
    const int current = [&] {
        Store store(dir.filePath("current.sqlite3"));
        return int(Connection(store.path).scalar_integer("PRAGMA user_version"));
    }();
    // One as this build's own files are (WAL, every table), one as some other file might be
    // (a rollback journal, which opening it as a store would switch to WAL).
    const struct {
        int version;
        bool wal;
    } cases[] = {{current + 1, true}, {99, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        QFile::remove(path());
        if (c.wal)
            Store made(path());
        else
            QDir().mkpath(dir.filePath("nested/folder"));
        sql(("PRAGMA user_version=" + std::to_string(c.version) +
             "; CREATE TABLE later_feature(x); INSERT INTO later_feature VALUES(1)")
                .c_str());
        const QByteArray before = read_all(path());

        try {
            Store refused(path());
            ADD_FAILURE() << "opened";
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.message, NEWER_DATABASE_MESSAGE);
        }
        EXPECT_EQ(read_all(path()), before);
    }
}

// Models an application that stopped between reserve and finish. Whether the mail left is unknown,
// so the message and its attempt become uncertain rather than returning to the queue, where they
// could be sent twice.
TEST_F(StoreTest, RecoverMakesInFlightWorkUncertainAndPausesRunningCampaigns) {
    Store store(path());
    sql(R"sql(
        INSERT INTO campaigns(id, name, account, schedule, state, created, note) VALUES
            (1, 'a', '{}', '{}', 'running', 1, 'Wysyłka trwa.'),
            (2, 'b', '{}', '{}', 'paused', 1, 'Wstrzymana przez użytkownika.');
        INSERT INTO messages(id, campaign_id, line, email, subject, html, headers, source,
            fingerprint, send_after, status, rfc_message_id) VALUES
            (1, 1, 2, 'a@x.pl', 's', 'h', '{}', '{}', 'f', 0, 'inflight', '<1@x>'),
            (2, 1, 3, 'b@x.pl', 's', 'h', '{}', '{}', 'g', 0, 'pending', '<2@x>');
        INSERT INTO attempts(message_id, kind, account, recipient, subject, fingerprint, status,
            started) VALUES (1, 'campaign', 'me@x.pl', 'a@x.pl', 's', 'f', 'inflight', 5);
    )sql");

    store.recover();

    Connection c(path());
    auto messages = c.prepare("SELECT status, reason FROM messages ORDER BY id");
    ASSERT_TRUE(messages.step());
    EXPECT_EQ(messages.text(0), "uncertain");
    EXPECT_EQ(messages.text(1),
              "Przerwa podczas wysyłki. Sprawdź folder Wysłane przed ponowieniem.");
    // The message that had not been started stays pending and can go out once the campaign is
    // resumed.
    ASSERT_TRUE(messages.step());
    EXPECT_EQ(messages.text(0), "pending");
    auto attempt = c.prepare("SELECT status, reason, finished FROM attempts");
    ASSERT_TRUE(attempt.step());
    EXPECT_EQ(attempt.text(0), "uncertain");
    EXPECT_EQ(attempt.text(1), "Przerwa podczas wysyłki; wynik nieznany.");
    // finished stays NULL because nobody knows when, or whether, the send ended.
    EXPECT_TRUE(attempt.is_null(2));
    auto campaigns = c.prepare("SELECT state, note FROM campaigns ORDER BY id");
    ASSERT_TRUE(campaigns.step());
    EXPECT_EQ(campaigns.text(0), "paused");
    EXPECT_EQ(campaigns.text(1), "Aplikacja została ponownie otwarta. Sprawdź historię i wznów.");
    ASSERT_TRUE(campaigns.step());
    // A campaign that was already paused keeps its own note; only the running one gets the new
    // text.
    EXPECT_EQ(campaigns.text(1), "Wstrzymana przez użytkownika.");

    // A second pass finds nothing left to recover.
    const std::string before = dump(path());
    // Nothing is in flight or running any more, so repeating the call must not touch a row or
    // rewrite a note.
    store.recover();
    EXPECT_EQ(dump(path()), before);
}

TEST_F(StoreTest, SettingsTellAbsentFromNullAndKeepNonAsciiAsIs) {
    Store store(path());
    EXPECT_EQ(store.get("theme", "system"), "system");
    EXPECT_TRUE(store.get("account").is_null());
    // A stored null is a value of its own. It wins over the fallback given to get, whereas a
    // missing key returns that fallback, or null if none was given.
    store.set("theme", nullptr);
    EXPECT_TRUE(store.get("theme", "system").is_null());
    Json draft = {{"name", "Jesień — zniżki"}, {"rows", 3}};
    store.set("draft", draft);
    store.set("draft", draft);  // upsert, not a second row
    EXPECT_EQ(store.get("draft"), draft);
    Connection c(path());
    EXPECT_EQ(c.scalar_text("SELECT value FROM settings WHERE key = 'draft'"),
              R"({"name":"Jesień — zniżki","rows":3})");
    // The two rows are "theme" and "draft"; the second save of the draft replaced the first.
    EXPECT_EQ(c.scalar_integer("SELECT COUNT(*) FROM settings"), 2);
    // Goes around set to store JSON without its closing brace. get has to return the fallback
    // instead of throwing.
    c.exec("INSERT INTO settings(key, value) VALUES('account', '{\"kind\": \"smtp\"')");
    EXPECT_EQ(store.get("account", Json::object()), Json::object())
        << "damaged text reads as absent";
}

TEST_F(StoreTest, AFailureHalfwayThroughAnOperationLeavesNoTrace) {
    Store store(path());
    const std::string before = dump(path());
    // Makes two valid inserts and then fails in the way the caller chooses, so there is real work
    // to undo. The generic parameter lets each case pass its own lambda.
    auto insert_then = [&](auto&& fail) {
        store.connect(true, [&](Connection& c) {
            c.exec("INSERT INTO suppressions(pattern, created) VALUES('a@x.pl', 1)");
            c.exec("INSERT INTO settings(key, value) VALUES('k', '1')");
            fail(c);
        });
    };
    EXPECT_THROW(insert_then([](Connection&) { throw ValidationError("Nie."); }), ValidationError);
    EXPECT_THROW(insert_then([](Connection& c) {
                     c.exec("INSERT INTO suppressions(pattern, created) VALUES('a@x.pl', 2)");
                 }),
                 DatabaseError);
    // This comparison is what proves the rollback. Rows left by the first case would make the
    // second throw DatabaseError too, only earlier, so the exception checks alone would not
    // notice.
    EXPECT_EQ(dump(path()), before);
}

TEST_F(StoreTest, ASecondWriterIsToldTheDatabaseIsBusy) {
    Store store(path());
    Connection holder(path());
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. SQLite
    // grants it to one connection at a time, in WAL mode too, so the second request has to fail.
    holder.exec("BEGIN IMMEDIATE");
    // Waiting the full 15 s would slow every run; the timeout itself is SQLite's.
    sqlite::Connection c(path());
    // With a timeout of 0 SQLite reports the held lock immediately instead of trying again for a
    // while.
    c.busy_timeout(0);
    try {
        c.exec("BEGIN IMMEDIATE");
        FAIL() << "the write lock was granted twice";
    } catch (const DatabaseError& error) {
        // The type alone is not enough: busy() is what tells a held lock apart from other database
        // errors.
        EXPECT_TRUE(error.busy());
    }
    holder.exec("ROLLBACK");
}

}  // namespace
}  // namespace tellvane
