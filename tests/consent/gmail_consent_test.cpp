/*
 * Checks how consent for a Gmail campaign is declared, kept and read back. The fixture pairs a
 * store with a ledger file in the same temporary folder, so what is recorded through the store
 * lands in a file that the tests read, damage or delete. Consent holds only while the ledger has
 * an intact line matching the campaign's id, creation time and statement; the smtp campaign needs
 * no line. The tests without the fixture cover the account kind, the permitted test recipient and
 * the number and time formats.
 */
#include "consent/gmail_consent.h"
#include "consent/consent_ledger.h"
#include "core/errors.h"
#include "storage/store.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace tellvane {
namespace {

Json account(const QString& kind) {
    const std::string email = "nadawca@example.com";
    return {{"kind", to_std(kind)}, {"email", email}, {"vault_key", to_std(kind) + ":" + email}};
}

class GmailConsentTest : public ::testing::Test {
  protected:
    // Must stay the first member: the store and the ledger path are initialised from it, and as
    // members are destroyed in reverse order the folder outlives the open store.
    QTemporaryDir dir;
    Store store{dir.filePath("campaigns.sqlite3")};
    // The consent functions are given only the store, so this must be the path they work out from
    // it; otherwise the tests would look at a different file.
    QString ledger = dir.filePath("gmail_campaign_consent.log");

    qint64 campaign(const QString& kind = "gmail") {
        Record record;
        record.email = "odbiorca@example.com";
        record.subject = "Temat";
        record.html = "<p>Treść</p>";
        record.fingerprint = "f";
        record.status = "pending";
        return store.create_campaign("Wiosna", account(kind), Schedule(), {record});
    }

    // A missing ledger gives an empty list, while a file ending in a line feed gives one extra
    // empty string at the end.
    QStringList lines() const {
        QFile file(ledger);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n');
    }

    void append(const QString& text) { append_bytes(text.toUtf8()); }
    // Takes raw bytes because one test needs invalid UTF-8, which text converted from a QString
    // would not contain. Append mode creates the ledger if it does not exist yet.
    void append_bytes(const QByteArray& bytes) {
        QFile file(ledger);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }

    // A ledger line as this program writes it, with one member replaced.
    QString line_for(qint64 id, const char* member = nullptr, const Json& value = nullptr) {
        // The creation time is read from the store so that the entry matches the campaign; called
        // without a member, this gives a line that counts as consent.
        Json entry = parse_json(consent_entry({id, store.campaign(id).created}, 1718000000));
        if (member)
            entry[member] = value;
        return dump_utf8_q(entry) + "\n";
    }
};

TEST_F(GmailConsentTest, OtherKindsCountAsDeclaredAndNeverTouchTheLedger) {
    const qint64 id = campaign("smtp");
    EXPECT_TRUE(has_campaign_consent(store, id));
    // False means that nothing was recorded, not that something failed; a repeated declaration
    // returns the same.
    EXPECT_FALSE(record_campaign_consent(store, id));
    EXPECT_FALSE(QFile::exists(ledger));
}

TEST_F(GmailConsentTest, DeclarationIsOneExactLineAndIsRecordedOnlyOnce) {
    const qint64 id = campaign();
    EXPECT_FALSE(has_campaign_consent(store, id));

    // The fraction is there to show that the written time is cut to the whole second, 06:13:20.
    EXPECT_TRUE(record_campaign_consent(store, id, 1718000000.75));
    EXPECT_TRUE(has_campaign_consent(store, id));
    EXPECT_FALSE(record_campaign_consent(store, id, 1718000100));

    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2);  // one entry and the empty text after its line feed
    EXPECT_EQ(written[1], "");
    const QString created = QString::fromStdString(shortest_decimal(store.campaign(id).created));
    // The line is compared as text, so member order, spacing and the wording of the declaration
    // are all fixed.
    EXPECT_EQ(written[0],
              "{\"event\":\"gmail_campaign_consent\",\"timestamp_utc\":\"2024-06-10T06:13:20Z\","
              "\"campaign_id\":" +
                  QString::number(id) + ",\"campaign_created\":" + created +
                  ",\"declaration\":\"Potwierdzam, że odbiorcy tej kampanii wcześniej wyrazili "
                  "zgodę na otrzymywanie takich wiadomości od nadawcy.\",\"notice\":\"Deklaracja "
                  "użytkownika; nie stanowi dowodu zgody odbiorców.\"}");
    // The stored creation time survives the text exactly.
    EXPECT_EQ(std::strtod(created.toStdString().c_str(), nullptr), store.campaign(id).created);
}

TEST_F(GmailConsentTest, OnlyAnIntactEntryForTheSameCampaignAndStatementCounts) {
    const qint64 id = campaign();
    const qint64 other = campaign();
    const double created = store.campaign(id).created;
    QString statement = CONSENT_STATEMENT;
    // Dropping the last character and adding an exclamation mark below gives a statement that
    // differs only at its very end.
    statement.chop(1);
    append("\n   \n");
    append(line_for(other));
    // The id alone is not enough: a creation time one millisecond off belongs to a different
    // campaign.
    append(line_for(id, "campaign_created", created + 0.001));
    append(line_for(id, "declaration", to_std(statement + "!")));
    append(line_for(id, "event", "other_event"));
    append(line_for(id, "campaign_id", std::to_string(id)));  // right value, wrong type
    // A wrong type in the notice spoils the entry too, though everything that identifies the
    // campaign is right.
    append(line_for(id, "notice", 7));
    append("{\"event\":\"gmail_campaign_consent\",\"campaign_id\":\n");  // cut short
    // Valid JSON, but not an object.
    append("[1,2,3]\n");
    // The byte FF never occurs in UTF-8. It is put into the declaration of an otherwise good line,
    // which must then not count.
    QByteArray broken_utf8 = line_for(id).toUtf8();
    broken_utf8.replace("odbiorcy", "odbiorcy\xff");
    append_bytes(broken_utf8);
    EXPECT_FALSE(has_campaign_consent(store, id));
    // The good line for the other campaign stands after blank lines and before the damaged ones,
    // and still counts.
    EXPECT_TRUE(has_campaign_consent(store, other));

    // Nothing above stops a good line further down from counting.
    append(line_for(id));
    EXPECT_TRUE(has_campaign_consent(store, id));
}

TEST_F(GmailConsentTest, ARemovedLedgerMeansDeclaringAgain) {
    const qint64 id = campaign();
    ASSERT_TRUE(record_campaign_consent(store, id));
    // The ledger is the only record of the declaration: with the file gone the store must not
    // report consent, and declaring again must write a new entry.
    ASSERT_TRUE(QFile::remove(ledger));
    EXPECT_FALSE(has_campaign_consent(store, id));
    EXPECT_TRUE(record_campaign_consent(store, id));
    EXPECT_TRUE(has_campaign_consent(store, id));
}

TEST_F(GmailConsentTest, UnknownCampaignGetsTheStoresMessage) {
    // The plus signs turn the two lambdas into plain function pointers of one type, which the
    // braced list needs. The store is still empty, so 99 matches no campaign.
    for (const auto& call : {+[](const Store& s) { has_campaign_consent(s, 99); },
                             +[](const Store& s) { record_campaign_consent(s, 99); }}) {
        try {
            call(store);
            ADD_FAILURE() << "no failure";
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.message, "Nie znaleziono kampanii.");
        }
    }
}

TEST_F(GmailConsentTest, ALedgerThatCannotBeWrittenIsAFileError) {
    const qint64 id = campaign();
    // A folder with the ledger's name stops the file from being opened whatever rights the user
    // running the tests has.
    ASSERT_TRUE(QDir().mkpath(ledger));  // a folder where the file belongs
    EXPECT_THROW(record_campaign_consent(store, id), FileError);
}

TEST(ConsentAccount, KindIsGmailWhateverItsCaseAndSurroundingSpace) {
    // Space is trimmed only at the ends, so "g mail" is not Gmail, and a kind that is not text
    // gives false instead of an exception.
    for (const auto& [kind, gmail] : std::vector<std::pair<Json, bool>>{{"gmail", true},
                                                                        {" Gmail ", true},
                                                                        {"GMAIL\t", true},
                                                                        {"smtp", false},
                                                                        {"microsoft", false},
                                                                        {"", false},
                                                                        {"g mail", false},
                                                                        {7, false}}) {
        EXPECT_EQ(is_gmail_account({{"kind", kind}, {"email", "a@b.pl"}}), gmail) << kind.dump();
    }
    // A null account and one without a kind are answered the same way.
    EXPECT_FALSE(is_gmail_account(Json()));
    EXPECT_FALSE(is_gmail_account(Json::object()));
}

TEST(ConsentAccount, GmailTestMayOnlyGoToTheConnectedAddress) {
    const Json gmail = {{"kind", "gmail"}, {"email", "jan@firma.pl"}};
    const Json smtp = {{"kind", "smtp"}, {"email", "jan@firma.pl"}};
    struct Case {
        Json account;
        QString recipient;
        bool allowed;
    };
    // The whole address must match, ignoring case and outer spaces; a recipient that merely begins
    // with the connected address is refused. For smtp any recipient passes.
    for (const auto& c : std::vector<Case>{{gmail, "jan@firma.pl", true},
                                           {gmail, "  JAN@Firma.PL ", true},
                                           {gmail, "anna@firma.pl", false},
                                           {gmail, "jan@firma.pl.evil", false},
                                           {smtp, "anna@firma.pl", true}}) {
        EXPECT_EQ(test_recipient_is_connected_google_account(c.account, c.recipient), c.allowed)
            << c.recipient.toStdString();
    }
}

TEST(ConsentEntry, NumbersAndTimesAreWrittenExactly) {
    // Each text is the shortest that reads back as the same double: a third needs 16 digits, 0.1
    // needs one. Whole numbers keep ".0" until 1e16 switches to an exponent.
    for (const auto& [value, text] :
         std::vector<std::pair<double, std::string>>{{1718000000.0, "1718000000.0"},
                                                     {1718000000.5, "1718000000.5"},
                                                     {1718000000.123456, "1718000000.123456"},
                                                     {0.1, "0.1"},
                                                     {1.0 / 3.0, "0.3333333333333333"},
                                                     {0.0, "0.0"},
                                                     {1e16, "1e+16"}}) {
        EXPECT_EQ(shortest_decimal(value), text);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value);
    }
    // Seconds are cut, not rounded: .999 still gives :20.
    EXPECT_EQ(utc_timestamp(1718000000.999), "2024-06-10T06:13:20Z");
    EXPECT_EQ(utc_timestamp(0), "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tellvane
