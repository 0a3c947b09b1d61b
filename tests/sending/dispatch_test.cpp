// GLib names a struct member "signals", which Qt defines as a keyword: GMime comes first.
#include <gmime/gmime.h>

#include "core/errors.h"
#include "security/synthetic_vault.h"
#include "sending/dispatch.h"
#include "storage/store.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace tellvane {
namespace {

// Stands in for a mailbox: keeps what it was handed and answers as told.
struct Transmissions {
    // Gets its entry when the factory builds a provider, while messages gets one only when that
    // provider sends.
    std::vector<QString> kinds;
    std::vector<MimeMessage> messages;
    QString answer = "<provider-id@example.com>";
    // When set, send() throws a copy of it on each call until the test resets it.
    std::optional<SendError> failure;
};

class FakeTransport : public Provider {
  public:
    // Keeps a reference, not a copy: the factory gives the provider away, and the log is all a
    // test has left to look at. The log must outlive the provider.
    explicit FakeTransport(Transmissions& log) : log_(log) {}
    QString send(const MimeMessage& message) override {
        // Logged before the failure is thrown, so a refused transmission counts in messages as
        // well.
        log_.messages.push_back(message);
        if (log_.failure)
            throw *log_.failure;
        return log_.answer;
    }
    std::optional<QString> check() override { return std::nullopt; }

  private:
    Transmissions& log_;
};

// The returned factory captures the log by reference and ignores the credential store, which is
// why these tests can run with an empty vault. It notes the kind from the account it is given, so
// a test sees what the dispatch code passed on.
ProviderFactory fake_factory(Transmissions& log) {
    return [&log](const Json& account, CredentialStore&) -> std::unique_ptr<Provider> {
        log.kinds.push_back(json_text(account["kind"]));
        return std::make_unique<FakeTransport>(log);
    };
}

// Without a name the "name" member is left out altogether, which is a different case from a name
// that is present but empty.
Json descriptor(const char* kind, std::optional<QString> name = std::nullopt) {
    Json account = {{"kind", kind}, {"email", "jan@firma.pl"}, {"vault_key", "x"}};
    if (name)
        account["name"] = to_std(*name);
    return account;
}

// A complete record with a fixed message id, so that messages built from it can be compared header
// by header. Tests change single fields of their own copy.
Record record() {
    Record r;
    r.email = "anna@klient.pl";
    r.subject = "Oferta";
    r.html = "<p>Dzień dobry</p>";
    r.headers.set("In-Reply-To", "<earlier@firma.pl>");
    r.status = "pending";
    r.rfc_message_id = "<stored.1@firma.pl>";
    return r;
}

// The headers a reader would compare, without the two that change from build to build.
QStringList stable_headers(const MimeMessage& message) {
    // The order of the headers is kept, so comparing two of these lists compares their order too.
    QStringList out;
    for (const auto& h : message.headers())
        if (h.name != "Date" && h.name != "Content-Type")
            out << h.name + ": " + h.value;
    return out;
}

class DispatchTest : public ::testing::Test {
  protected:
    SyntheticVault vault;
    // Adds up over all sends of one test; a test that counts per case has to clear messages
    // itself.
    Transmissions log;
};

TEST_F(DispatchTest, EveryKindReachesTheSameTransmission) {
    for (const char* kind : {"microsoft", "smtp", "gmail", "sendgrid"})
        EXPECT_EQ(send_record(descriptor(kind), vault, record(), fake_factory(log)),
                  "<provider-id@example.com>");
    ASSERT_EQ(log.messages.size(), 4u);
    EXPECT_EQ(log.kinds, std::vector<QString>({"microsoft", "smtp", "gmail", "sendgrid"}));
    const QStringList first = stable_headers(log.messages[0]);
    EXPECT_TRUE(first.contains("From: jan@firma.pl"));
    EXPECT_TRUE(first.contains("To: anna@klient.pl"));
    EXPECT_TRUE(first.contains("In-Reply-To: <earlier@firma.pl>"));
    EXPECT_TRUE(first.contains("Message-ID: <stored.1@firma.pl>"));
    // Each message is held against the first, so a header that depended on the kind of account
    // would show up here.
    for (const auto& message : log.messages) {
        EXPECT_EQ(stable_headers(message), first);
        EXPECT_EQ(message.html_part(), "<p>Dzień dobry</p>");
    }
}

// The id has to end in firma.pl, the domain of the account, and not in klient.pl, the recipient's.
// Sending the same record twice must give two ids, so the id cannot be derived from the record
// alone.
TEST_F(DispatchTest, AMessageWithoutAStoredIdGetsAFreshOneInTheSendersDomain) {
    Record test = record();
    test.rfc_message_id.clear();
    send_record(descriptor("smtp"), vault, test, fake_factory(log));
    send_record(descriptor("smtp"), vault, test, fake_factory(log));
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_TRUE(log.messages[0].message_id().endsWith("@firma.pl>"));
    EXPECT_NE(log.messages[0].message_id(), log.messages[1].message_id());
}

TEST_F(DispatchTest, AKindNoTransportServesIsRefusedBeforeAnyMessageIsBuilt) {
    Record unbuildable = record();
    unbuildable.email = "to nie jest adres";  // building a message would fail on this
    // No kind at all, an empty account, an unknown kind, and "Gmail" with a capital letter, since
    // kinds are matched by exact case. No factory is passed, so the default choice of transport is
    // what gets tested. An exception of another type, such as one from the bad address, would
    // escape the catch and fail the test.
    for (const Json& account : {Json::object(), Json{{"email", "jan@firma.pl"}},
                                Json(descriptor("imap")), Json(descriptor("Gmail"))}) {
        try {
            send_record(account, vault, unbuildable);
            ADD_FAILURE() << account.dump();
        } catch (const SendError& error) {
            EXPECT_EQ(error.kind, "auth");
            EXPECT_EQ(error.message, "Podłącz konto pocztowe.");
        }
    }
}

TEST_F(DispatchTest, TheTransportsAnswerAndFailuresPassThroughUnchanged) {
    log.answer = "";
    EXPECT_EQ(send_record(descriptor("smtp"), vault, record(), fake_factory(log)), "");

    // Stays set to the end of the test, which the last check makes use of.
    log.failure = SendError("retry", "Serwer chwilowo niedostępny.");
    try {
        send_record(descriptor("smtp"), vault, record(), fake_factory(log));
        ADD_FAILURE();
    } catch (const SendError& error) {
        EXPECT_EQ(error.kind, "retry");
        EXPECT_EQ(error.message, "Serwer chwilowo niedostępny.");
    }

    // The line break would start a second header and add a hidden recipient. As the transport is
    // still told to throw a SendError, getting a ValidationError shows that the message was
    // refused before it was handed over.
    Record broken = record();
    broken.subject = "Oferta\r\nBcc: ktos@obcy.pl";
    EXPECT_THROW(send_record(descriptor("smtp"), vault, broken, fake_factory(log)),
                 ValidationError);
}

// What an independent reader makes of the "From" header on the wire.
struct ReadFrom {
    QString name;
    QString address;
};

// Parses the raw bytes with GMime instead of our own code. Both fields stay empty when nothing can
// be parsed or when "From" does not hold exactly one address.
ReadFrom read_from(const QByteArray& wire) {
    g_mime_init();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(wire.constData(), wire.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    ReadFrom out;
    if (message) {
        // The list belongs to the message, so the name and address are copied into QStrings before
        // the message is released.
        InternetAddressList* from = g_mime_message_get_from(message);
        if (internet_address_list_length(from) == 1) {
            InternetAddress* first = internet_address_list_get_address(from, 0);
            // The name is null for a bare address; fromUtf8 turns that into a null QString, which
            // compares equal to "".
            out.name = QString::fromUtf8(internet_address_get_name(first));
            out.address = QString::fromUtf8(
                internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
        }
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return out;
}

TEST_F(DispatchTest, DisplayNameGoesIntoFromInPlace) {
    struct Case {
        std::optional<QString> name;
        QString header;  // the value the message holds
    };
    const std::vector<Case> cases = {
        {std::nullopt, "jan@firma.pl"},
        {"", "jan@firma.pl"},
        {"   ", "jan@firma.pl"},
        {" Jan Kowalski ", "Jan Kowalski <jan@firma.pl>"},
        {"Kowalski, Jan", "\"Kowalski, Jan\" <jan@firma.pl>"},
        {"J. Kowalski", "\"J. Kowalski\" <jan@firma.pl>"},
        {"Jan \"JK\" K\\", "\"Jan \\\"JK\\\" K\\\\\" <jan@firma.pl>"},
        {"Paweł Gaweł", "Paweł Gaweł <jan@firma.pl>"},
        {"Gaweł, Paweł", "Gaweł, Paweł <jan@firma.pl>"},
    };
    for (const auto& c : cases) {
        log.messages.clear();
        send_record(descriptor("smtp", c.name), vault, record(), fake_factory(log));
        ASSERT_EQ(log.messages.size(), 1u);
        const MimeMessage& message = log.messages[0];
        // The second place is checked for each name, so adding a display name must not move the
        // header.
        EXPECT_EQ(message.headers()[1].name, "From");
        EXPECT_EQ(message.from(), c.header);

        const QByteArray wire = message.to_bytes();
        const ReadFrom read = read_from(wire);
        EXPECT_EQ(read.address, "jan@firma.pl") << c.header.toStdString();
        // The reader must get back the trimmed name without quotes or escapes, whatever form it
        // had on the wire.
        EXPECT_EQ(read.name, c.name.value_or("").trimmed()) << c.header.toStdString();
        // Only these names need an encoded word; the charset may be written in either case.
        if (c.name && c.name->contains(u'ł')) {
            EXPECT_TRUE(wire.contains("From: =?utf-8?") || wire.contains("From: =?UTF-8?"))
                << wire.toStdString();
        }
    }
}

TEST_F(DispatchTest, ADisplayNameWithAControlCharacterIsRefusedBeforeSending) {
    EXPECT_THROW(
        send_record(descriptor("smtp", "Jan\nBcc: x@y.pl"), vault, record(), fake_factory(log)),
        ValidationError);
    EXPECT_TRUE(log.messages.empty());
}

// A campaign's message reads its files from the store, whatever became of them on disk; a
// file that cannot be had fails the message before the transport is asked for anything.
TEST_F(DispatchTest, StoredFilesTravelWithTheMessageAndAMissingOneFailsIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("faktura.pdf");
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The end of this block closes the file, so all bytes are on disk before describe_file()
        // looks at it.
        out.write(QByteArray(70'000, 'z'));
    }
    Store store(dir.filePath("campaigns.sqlite3"));
    Record r = record();
    r.attachments = {describe_file(path)};
    Schedule schedule;
    const qint64 cid = store.create_campaign("K", descriptor("smtp"), schedule, {r});
    // Removed only after create_campaign() has taken the content in. From here on the queued
    // record can be sent and r, which still points to the path, cannot.
    QFile::remove(path);
    const Record queued = store.messages(cid).front();

    send_record(descriptor("smtp"), vault, queued, fake_factory(log), content_reader(store));
    ASSERT_EQ(log.messages.size(), 1u);
    ASSERT_EQ(log.messages[0].attachments().size(), 1u);
    // The body is held as base64, so it is decoded before the comparison.
    EXPECT_EQ(QByteArray::fromBase64(log.messages[0].attachments()[0].body),
              QByteArray(70'000, 'z'));

    // The test message before launch still reads the file, which is gone now.
    try {
        send_record(descriptor("smtp"), vault, r, fake_factory(log), content_reader(store));
        ADD_FAILURE() << "sent without its file";
    } catch (const SendError& e) {
        EXPECT_EQ(e.kind, "failed");
        EXPECT_EQ(e.message, QString::fromUtf8("Nie można odczytać załącznika „faktura.pdf”."));
    }
    // Still the one message from before: the failed send never reached the transport.
    EXPECT_EQ(log.messages.size(), 1u);
}

}  // namespace
}  // namespace tellvane
