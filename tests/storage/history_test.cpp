/*
 * Exercises what the store keeps beside its campaigns: the suppression list, the record of
 * attempts, backups of the whole file and the return of freed space to the disk. Tests set up
 * state through the store's own calls, or by direct SQL where a state would be slow or awkward to
 * reach, then read it back through the store, SQL or the file's size. The plain tests share the
 * base fixture, while the backup and space tests derive from it to add their own starting data.
 * Order matters in the space tests: fill, delete, measure, and only then reclaim or reopen.
 */
#include "store_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace tellvane::testing {
namespace {

using History = StoreFixture;

// Compares the stored creation time before and after the second, differently written entry, which
// shows that a repeat neither adds a row nor rewrites the first one.
TEST_F(History, SuppressNormalisesAndKeepsTheFirstEntryUnsuppressIsExact) {
    store.suppress(" Ala@Example.COM ");
    const QString created = text("SELECT created FROM suppressions");
    store.suppress("ala@example.com");
    store.suppress("*@Firma.PL");
    // The pattern comes first although it was added last: the list is sorted, and '*' sorts before
    // letters.
    EXPECT_EQ(store.suppressions(), QStringList({"*@firma.pl", "ala@example.com"}));
    EXPECT_EQ(text("SELECT created FROM suppressions WHERE pattern = 'ala@example.com'"), created);
    EXPECT_FALSE(refusal([&] { store.suppress("nie adres"); }).isEmpty());

    // Removal does not fold case as adding does, so the capital A misses the stored entry. Neither
    // this call nor the one for an unknown address throws, and both entries remain.
    store.unsuppress("Ala@Example.com");
    store.unsuppress("nobody@example.com");
    EXPECT_EQ(store.suppressions().size(), 2);
    store.unsuppress("ala@example.com");
    EXPECT_EQ(store.suppressions(), QStringList({"*@firma.pl"}));
}

TEST_F(History, HistoryIsNewestFirstAndLimited) {
    EXPECT_TRUE(store.history().empty());
    // Fills the table directly, since 5003 real sends would be slow. In an empty table the ids run
    // from 1 to 5003 along with the start times, so newest first means the same by either. The
    // message link and the finish time are left out, hence NULL.
    sql(R"sql(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5003)
              INSERT INTO attempts(kind, account, recipient, subject, fingerprint, status, started)
              SELECT 'test', 'a@example.com', 'r' || i || '@example.com', 'S', 'f', 'sent', i
              FROM n)sql");
    // Without an argument the limit is 5000: ids 5003 down to 4 come back and the three oldest
    // rows fall off.
    const auto all = store.history();
    ASSERT_EQ(all.size(), 5000u);
    EXPECT_EQ(all.front().id, 5003);
    EXPECT_EQ(all.back().id, 4);
    EXPECT_EQ(all.front().recipient, "r5003@example.com");
    EXPECT_EQ(all.front().kind, "test");
    EXPECT_FALSE(all.front().message_id);
    EXPECT_FALSE(all.front().finished);
    EXPECT_EQ(store.history(3).size(), 3u);
}

TEST_F(History, ResetIsRefusedWhileAnythingRunsOrIsUnresolved) {
    const qint64 cid = campaign_of({record("a@example.com")});
    past_attempt("f", "sent");
    EXPECT_EQ(refusal([&] { store.reset_send_history(); }),
              "Najpierw wstrzymaj trwającą kampanię.");
    // With the campaign paused the first refusal no longer applies, so the loop below reaches the
    // second one.
    store.state(cid, "paused");
    for (const char* status : {"inflight", "uncertain"}) {
        // Only the message is changed; the single attempt stays 'sent'. The refusal therefore has
        // to come from the message's status.
        sql(QStringLiteral("UPDATE messages SET status = '%1'").arg(status));
        EXPECT_EQ(refusal([&] { store.reset_send_history(); }),
                  "Najpierw rozstrzygnij rozpoczęte lub niepewne wysyłki w Historii.");
    }
    // The one attempt from the setup has survived three refused resets.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts"), 1);
}

TEST_F(History, ResetStartsTheHistoryAfreshAndKeepsTheCampaigns) {
    const Record first = record("a@example.com");
    // An hourly limit of one means that the first send would normally block the second for an
    // hour, which the end of this test relies on.
    const qint64 cid = campaign_of({first, record("b@example.com")}, open_schedule(1));
    const Reservation r = store.reserve(NOW, cid);
    ASSERT_TRUE(r);
    store.finish(*r.attempt_id, "sent", "", "pid", NOW + 1);
    store.state(cid, "paused");
    // Two rows with one source and different row ids: the count returned by the reset is of rows,
    // not of imported files.
    sql("INSERT INTO legacy_imports VALUES('hash', 1), ('hash', 2)");

    const HistoryReset removed = store.reset_send_history();
    EXPECT_EQ(removed.attempts, 1);
    EXPECT_EQ(removed.legacy_imports, 2);
    // Counts cannot be negative, so a sum of zero proves each of the three tables empty.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts") + integer("SELECT COUNT(*) FROM pace") +
                  integer("SELECT COUNT(*) FROM legacy_imports"),
              0);
    // The message keeps its outcome although its attempt is gone, so resuming the campaign moves
    // on to the second address.
    EXPECT_EQ(message_status(first_message(cid)), "sent");

    std::vector<Record> again = {first};
    // The same record would be a duplicate while its sent attempt existed.
    EXPECT_EQ(store.annotate(again)[0].status, "pending");
    // Neither the hourly limit of one nor the old pacing time holds the next message back.
    store.state(cid, "running");
    // Only one second has passed since the first outcome, against the 3600 s that one message an
    // hour would ask for.
    EXPECT_TRUE(store.reserve(NOW + 2, cid));
}

class Backup : public StoreFixture {
  protected:
    // Gives the copy something to prove: one campaign with one message, not started, and one
    // setting.
    void SetUp() override {
        campaign_of({record("a@example.com")}, open_schedule(), false);
        store.set("theme", "dark");
    }
};

// Comparing path strings would miss two of these three names, and a copy written through either
// would land on the database being read.
TEST_F(Backup, TheLiveDatabaseIsRecognisedUnderAnyName) {
    const QString link = dir.filePath("link.sqlite3");
    std::filesystem::create_symlink(store.path.toStdString(), link.toStdString());
    // The folder must exist, because the relative path below steps into it and out again.
    QDir().mkpath(dir.filePath("sub"));
    const QString relative =
        QDir::current().relativeFilePath(dir.filePath("sub/../campaigns.sqlite3"));
    for (const QString& target : {store.path, link, relative})
        EXPECT_EQ(refusal([&] { store.backup(target); }), "Kopia nie może zastąpić aktywnej bazy.")
            << target.toStdString();
}

TEST_F(Backup, TheCopyHoldsEverythingAndReplacesWhatTheTargetHeld) {
    // In an SQLite URI '?' starts the parameters and '#' the fragment, so a name like this tells
    // whether the path reaches SQLite whole.
    const QString target = dir.filePath("kopia #1?.sqlite3");
    {
        // The inner block ends this connection before the backup replaces the file.
        sqlite::Connection old(target);
        old.exec("CREATE TABLE junk(x); INSERT INTO junk VALUES(1);");
    }
    store.backup(target);
    // Opening the copy as a store of its own checks that it is a usable database, not merely a
    // file with the right rows.
    const Store copy(target);
    EXPECT_EQ(copy.campaigns().size(), 1u);
    EXPECT_EQ(copy.messages(copy.campaigns()[0].id).size(), 1u);
    EXPECT_EQ(copy.get("theme"), "dark");
    sqlite::Connection c(target);
    EXPECT_EQ(c.scalar_integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'junk'"), 0);
}

TEST_F(Backup, AnUnwritableTargetPassesTheErrorOn) {
    EXPECT_THROW(store.backup(dir.filePath("missing/folder/kopia.sqlite3")), DatabaseError);
}

// The second backup has to fail before it touches the target, so the earlier copy is compared byte
// for byte.
TEST_F(Backup, AFailedCopyLeavesTheEarlierOneAsItWas) {
    const QString target = dir.filePath("kopia.sqlite3");
    store.backup(target);
    QFile earlier(target);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    const QByteArray bytes = earlier.readAll();
    earlier.close();
    // Where the copy is written first stands a folder that cannot be removed.
    QDir().mkpath(target + ".part/zajęte");
    EXPECT_THROW(store.backup(target), DatabaseError);
    QFile after(target);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

// A store that deleted a large campaign: its pages are free, the other campaign and the whole
// history remain.
class Reclaim : public StoreFixture {
  protected:
    // Messages of a few kilobytes each, so that their pages dwarf everything else.
    qint64 large_campaign(int count) {
        std::vector<Record> records;
        for (int i = 0; i < count; ++i) {
            Record r = record(QStringLiteral("r%1@example.com").arg(i));
            // The number at the end makes each body different. The fingerprint covers the html, so
            // it is computed again once the html is replaced.
            r.html = QByteArray(3000, 'x') + QByteArray::number(i);
            r.fingerprint = compute_fingerprint(r.email, r.subject, r.html);
            records.push_back(std::move(r));
        }
        const qint64 cid = campaign_of(records);
        // Three finished sends leave attempts behind that must outlive the campaign's deletion.
        for (int i = 0; i < 3; ++i) {
            // Ten seconds clear the 3.6 s spacing of 1000 messages an hour.
            clock_ += 10;
            const Reservation reserved = store.reserve(clock_, cid);
            // An ASSERT macro returns without a value and cannot be used in a method that returns
            // one, so the check below guards the dereference instead.
            EXPECT_TRUE(reserved) << reserved.note.toStdString();
            if (reserved)
                store.finish(*reserved.attempt_id, "sent", "", "", clock_);
        }
        store.state(cid, "paused");
        return cid;
    }
    // Every row of the tables that stay, in order.
    QString kept_rows() const {
        return text(
            "SELECT (SELECT GROUP_CONCAT(id || name, ',') FROM campaigns) || '|' || "
            "(SELECT GROUP_CONCAT(email, ',') FROM messages) || '|' || "
            "(SELECT GROUP_CONCAT(id || recipient || status || campaign, ',') FROM attempts) || "
            "'|' || (SELECT GROUP_CONCAT(key, ',') FROM settings)");
    }
    // A new QFileInfo each time, because an existing one may answer with a cached size.
    qint64 file_size() const { return QFileInfo(store.path).size(); }

  private:
    // Kept between calls, so a second large campaign sends at NOW + 40 and later, after the first
    // one's NOW + 10 to NOW + 30.
    double clock_ = NOW;
};

TEST_F(Reclaim, ADeletedCampaignsSpaceGoesBackToTheDiskSliceBySliceAndEveryOtherRowStays) {
    EXPECT_EQ(integer("PRAGMA auto_vacuum"), 2);  // incremental, for a new file
    campaign_of({record("zostaje@example.com")}, open_schedule(), false);
    store.set("theme", "dark");
    const qint64 cid = large_campaign(2000);
    store.delete_campaign(cid);
    const QString kept = kept_rows();
    // Measured after the deletion: 2000 bodies of at least 3000 bytes make over 6,000,000, and the
    // file still has that size because its pages were only marked free.
    const qint64 before = file_size();
    ASSERT_GT(before, 6'000'000);

    EXPECT_TRUE(store.reclaim_space(1));  // one slice, and more to come
    EXPECT_GT(integer("PRAGMA freelist_count"), 0);
    // The result is true while free pages remain, so the loop ends when the last slice is done.
    while (store.reclaim_space(4)) {
    }
    EXPECT_EQ(integer("PRAGMA freelist_count"), 0);
    EXPECT_LT(file_size(), 1'000'000) << "from " << before;
    EXPECT_EQ(kept_rows(), kept);
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_FALSE(store.reclaim_space(4));

    // A backup holds the live pages only, even of a store that has not given its space back.
    const qint64 next = large_campaign(1000);
    store.delete_campaign(next);
    const QString target = dir.filePath("kopia.sqlite3");
    store.backup(target);
    EXPECT_LT(QFileInfo(target).size(), 1'000'000);
    // The backup left the store's own file alone: the 1000 deleted bodies still take up their
    // 3,000,000 bytes there.
    EXPECT_GT(file_size(), 3'000'000);
}

// A file of an earlier version never gave space back (auto_vacuum NONE): opening it rewrites
// it once, compactly and in the incremental mode, with every row.
TEST_F(Reclaim, AnEarlierFileIsRewrittenCompactlyWhenOpened) {
    // SQLite applies a change from or to NONE in an existing database only when VACUUM rebuilds
    // it, so both statements are needed.
    sql("PRAGMA auto_vacuum=NONE; VACUUM;");
    ASSERT_EQ(integer("PRAGMA auto_vacuum"), 0);
    campaign_of({record("zostaje@example.com")}, open_schedule(), false);
    store.delete_campaign(large_campaign(2000));
    const QString kept = kept_rows();
    ASSERT_GT(file_size(), 6'000'000);
    EXPECT_FALSE(store.reclaim_space(4));  // nothing it can do in that mode
    ASSERT_GT(file_size(), 6'000'000);

    // Constructing the store is the step under test; no call to reclaim follows.
    const Store reopened(store.path);
    EXPECT_EQ(integer("PRAGMA auto_vacuum"), 2);
    EXPECT_LT(file_size(), 1'000'000);
    EXPECT_EQ(kept_rows(), kept);
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace tellvane::testing
