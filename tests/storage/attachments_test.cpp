/*
 * Checks how attachments travel from files on disk into the store's database and back out. Each
 * test writes temporary files, describes them as attachments, puts them on records and creates
 * campaigns from those. It then looks at the result both through the store's own calls and through
 * raw SQL counts on the tables. Between them the tests cover sharing of equal content, clean-up on
 * deletion, refusal of changed files, detection of damaged content, and an older build working on
 * the same database.
 */
#include "storage/store_fixture.h"

#include "attachments/attachment.h"

#include <QCryptographicHash>
#include <QFile>

namespace tellvane::testing {
namespace {

class AttachmentStoreTest : public StoreFixture {
  protected:
    // GoogleTest builds a new fixture object for each test, so every test has its own directory
    // and file names such as a.pdf can recur without clashing.
    QTemporaryDir files;

    Attachment file(const QString& name, const QByteArray& content) {
        const QString path = files.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        // Closing flushes the buffered bytes, so describe_file sees the complete file.
        out.close();
        return describe_file(path);
    }
    Record with(Record r, std::vector<Attachment> attached) {
        // The attachments must be in place before the next line, because the fingerprint is
        // computed from r.attachments as well as the text fields.
        r.attachments = std::move(attached);
        r.fingerprint = compute_fingerprint(r.email, r.subject, r.html, r.attachments);
        return r;
    }
    // Reads content back through the store and joins the pieces in the order they arrive, so
    // callers can compare whole files. An exception from read_content passes through to the
    // caller.
    QByteArray stored(const Attachment& a) const {
        QByteArray out;
        store.read_content(a, [&](QByteArrayView piece) { out += piece; });
        return out;
    }
    // Counts distinct stored contents, as opposed to the links in message_attachments, which are
    // counted per message.
    qint64 contents() const { return integer("SELECT COUNT(*) FROM attachment_contents"); }
};

QByteArray bytes(qsizetype size, char seed) {
    QByteArray out(size, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes; i >> 9 shifts the pattern by one after each 512. With
    // seed 'a', offsets 0 and 256 both hold 'a' but offset 512 holds 'b', so neighbouring blocks
    // differ and swapped pieces would be noticed.
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(seed + i * 7 + (i >> 9));
    return out;
}

TEST_F(AttachmentStoreTest, SharedFileIsStoredOnceAndTheQueueNeedsNoFileAfterwards) {
    const QByteArray shared_bytes = bytes(3'000'001, 'a');  // more than one piece
    const Attachment shared = file("regulamin.pdf", shared_bytes);
    const Attachment invoice_a = file("fa-1.pdf", bytes(1000, 'x'));
    const Attachment invoice_b = file("fa-2.pdf", bytes(2000, 'y'));
    // Same content under another name: the digest stays equal, so this must add a link but no
    // content.
    Attachment renamed = shared;
    renamed.name = QString::fromUtf8("Regulamin – wersja dla Pani.pdf");
    const qint64 cid = campaign_of({with(record("a@example.com"), {invoice_a, shared}),
                                    with(record("b@example.com"), {invoice_b, renamed}),
                                    with(record("c@example.com"), {shared})});
    // Three contents, for the shared file and two invoices, against five links: 2 + 2 + 1 over the
    // three messages.
    EXPECT_EQ(contents(), 3);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM message_attachments"), 5);

    // Moving or deleting the files changes nothing: the queue holds the content.
    ASSERT_TRUE(files.remove());
    const std::vector<Record> stored_messages = store.messages(cid);
    ASSERT_EQ(stored_messages.size(), 3u);
    std::vector<QStringList> names;
    for (const Record& m : stored_messages) {
        QStringList n;
        for (const Attachment& a : m.attachments) {
            n << a.name;
            EXPECT_TRUE(a.path.isEmpty());
        }
        names.push_back(n);
    }
    // Each message keeps its own attachment names, in the order they were attached.
    EXPECT_EQ(names,
              (std::vector<QStringList>{
                  {"fa-1.pdf", "regulamin.pdf"}, {"fa-2.pdf", renamed.name}, {"regulamin.pdf"}}));
    EXPECT_EQ(stored_messages[1].attachments[1].sha256, shared.sha256);
    EXPECT_EQ(stored_messages[1].attachments[1].content_type, "application/pdf");

    const Reservation first = store.reserve(NOW, cid);
    ASSERT_TRUE(first);
    ASSERT_EQ(first.record.attachments.size(), 2u);
    EXPECT_EQ(stored(first.record.attachments[1]), shared_bytes);
    EXPECT_EQ(stored(first.record.attachments[0]).size(), 1000);
    // The reserved message records which attempt holds it.
    EXPECT_EQ(
        integer("SELECT reserved_by FROM messages WHERE id = " + QString::number(*first.record.id)),
        *first.attempt_id);
}

TEST_F(AttachmentStoreTest, DeletingACampaignKeepsOnlyContentOthersStillUse) {
    const Attachment shared = file("wspolny.pdf", bytes(5000, 's'));
    const Attachment own = file("wlasny.pdf", bytes(6000, 'o'));
    const qint64 first =
        campaign_of({with(record("a@example.com"), {shared, own})}, open_schedule(), false);
    const qint64 second =
        campaign_of({with(record("b@example.com"), {shared})}, open_schedule(), false);
    EXPECT_EQ(contents(), 2);
    // Only the 6000-byte file loses its last user here; the shared one is still linked from the
    // second campaign.
    store.delete_campaign(first);
    EXPECT_EQ(contents(), 1);
    EXPECT_EQ(stored(shared).size(), 5000);
    store.delete_campaign(second);
    EXPECT_EQ(contents(), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM message_attachments"), 0);
}

TEST_F(AttachmentStoreTest, AFileChangedSinceItWasReadRefusesTheWholeCampaign) {
    const Attachment kept = file("a.pdf", bytes(4000, 'a'));
    const Attachment changed = file("b.pdf", bytes(4000, 'b'));
    // Opening with WriteOnly truncates the file, while `changed` still carries the description
    // taken before.
    QFile out(changed.path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes(4000, 'c'));  // same size, other content
    out.close();
    EXPECT_EQ(
        refusal([&] {
            campaign_of(
                {with(record("a@example.com"), {kept}), with(record("b@example.com"), {changed})});
        }),
        QString::fromUtf8("Plik załącznika „b.pdf” zmienił się od wczytania. Dodaj go ponownie."));
    // The first record's file is unchanged, yet its message and content must be absent too:
    // creation is all or nothing.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM campaigns"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM messages"), 0);
    EXPECT_EQ(contents(), 0);
}

TEST_F(AttachmentStoreTest, InvalidRecordsStoreNoContentAndDamagedContentIsNeverSent) {
    const Attachment a = file("a.pdf", bytes(4000, 'a'));
    Record invalid = with(record("x@example.com"), {a});
    invalid.status = QStringLiteral("invalid");
    invalid.reason = QStringLiteral("Za duży.");
    // The same attachment is used in both campaigns, so the zero below depends on the record's
    // status, not on the file.
    campaign_of({invalid}, open_schedule(), false);
    EXPECT_EQ(contents(), 0);

    campaign_of({with(record("y@example.com"), {a})}, open_schedule(), false);
    // The replacement has the original length, so a size check alone could not detect it.
    sql("UPDATE attachment_contents SET content = zeroblob(4000)");
    EXPECT_EQ(refusal([&] { stored(a); }),
              QString::fromUtf8("Treść załącznika „a.pdf” w bazie danych jest uszkodzona."));
}

// What a build from before attachments does with this database, statement for statement as it
// runs them: it opens it, tries to reserve, and deletes a campaign.
TEST_F(AttachmentStoreTest, AnOlderBuildCanNeitherSendWithoutTheFilesNorLoseAnything) {
    const Attachment a = file("a.pdf", bytes(4000, 'a'));
    const qint64 cid = campaign_of({with(record("a@example.com"), {a}), record("b@example.com")});
    const qint64 with_file = first_message(cid);

    // Its opening: its own tables if missing, then its version number.
    sql("PRAGMA user_version=3");
    // Returns whether both statements committed. BEGIN stands outside the try, so ROLLBACK runs
    // only once a transaction has been opened.
    const auto old_reservation = [&](qint64 message) {
        sqlite::Connection c(store.path);
        c.exec("PRAGMA foreign_keys=ON");
        c.exec("BEGIN IMMEDIATE");
        try {
            c.exec(("INSERT INTO attempts(message_id, kind, account, recipient, subject, "
                    "fingerprint, status, started, campaign) VALUES(" +
                    std::to_string(message) +
                    ", 'campaign', 'nadawca@example.com', 'a@example.com', 'Temat', 'f', "
                    "'inflight', 1, 'Kampania')")
                       .c_str());
            // Unlike a reservation by this build, this update leaves reserved_by untouched.
            c.exec(("UPDATE messages SET status = 'inflight', attempts = attempts + 1, reason = "
                    "'' WHERE id = " +
                    std::to_string(message))
                       .c_str());
            c.exec("COMMIT");
            return true;
        } catch (const DatabaseError&) {
            c.exec("ROLLBACK");
            return false;
        }
    };
    EXPECT_FALSE(old_reservation(with_file));
    // The rollback also undoes the attempt inserted before the refused update, hence no attempts
    // below.
    EXPECT_EQ(message_status(with_file), "pending");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts"), 0);
    // Relies on the two messages having consecutive ids, in the order they were given.
    EXPECT_TRUE(old_reservation(with_file + 1));  // a message without files goes as before
    sql("UPDATE messages SET status = 'sent'; UPDATE attempts SET status = 'sent';");

    // Its deletion: attempts detached, messages, then the campaign; the links go with them.
    sql(QStringLiteral("PRAGMA foreign_keys=ON; "
                       "UPDATE attempts SET message_id = NULL WHERE message_id IN "
                       "(SELECT id FROM messages WHERE campaign_id = %1); "
                       "DELETE FROM messages WHERE campaign_id = %1; "
                       "DELETE FROM campaigns WHERE id = %1;")
            .arg(cid));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM message_attachments"), 0);
    // The old statements remove the links but know nothing of attachment_contents, so the content
    // stays behind, unused.
    EXPECT_EQ(contents(), 1);

    // This build's next opening finds version 3, takes the database back and drops what no
    // message uses.
    Store again(store.path);
    EXPECT_EQ(integer("PRAGMA user_version"), 7);
    EXPECT_EQ(contents(), 0);
    // The attempt of the second message survives because it was detached before its message was
    // deleted.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM attempts"), 1);
}

}  // namespace
}  // namespace tellvane::testing
