/*
 * Checks how SendGridProvider turns a built message into an HTTPS request and how it turns the
 * reply into an identifier or a SendError. An HttpsPeer plays scripted routes and records the
 * requests it gets, while a SyntheticVault holds the key that the provider looks up. A typical
 * test scripts routes with answers(), builds a message from record(), sends it, then compares the
 * result and the recorded JSON. Refusals go through send_error(), which turns the exception into a
 * value to compare. Where nothing may leave the program, the proof is the peer's list of requests,
 * not just the error.
 */
#include "providers/sendgrid_provider.h"
#include "testsupport/qt_print.h"

#include "core/errors.h"
#include "message/mime.h"
#include "providers/credentials.h"
#include "providers/size_limits.h"
#include "security/synthetic_vault.h"

#include "attach_support.h"
#include "https_peer.h"

#include <gtest/gtest.h>

#include <functional>

namespace tellvane {
namespace {

using testing::HttpsPeer;

const QString SENDER = "nadawca@firma.test";
const QString KEY = "SG.test-key";
// Set by record() on the message, so tests can compare both the Message-ID header in the JSON and
// the identifier send() falls back to with a known value.
const QString MESSAGE_ID = "<1765432100.4242.7@firma.test>";

// The vault key is built from the same kind and address as in SetUp(); if the two differed, the
// provider would not find the stored key. With the default empty name, the JSON is expected to
// have a "from" without "name".
Account sendgrid_account(const QString& name = {}) {
    Account account;
    account.kind = KIND_SENDGRID;
    account.email = SENDER;
    account.vault_key = vault_key(KIND_SENDGRID, SENDER);
    account.name = name;
    return account;
}

// The recipient's capitals are deliberate input: the JSON is expected to carry the address in
// lower case. The Polish letters in subject and body exercise the escaping of non-ASCII text.
Record record(bool html) {
    Record r;
    r.email = "Odbiorca@Example.test";
    r.subject = "Zaproszenie – Łódź";
    r.html = html ? "<p>Dzień dobry</p>" : "Dzień dobry,\nzapraszamy.";
    r.source = RecordSource(Json{{"_html", html}});
    r.headers.set("List-Unsubscribe", "<mailto:wypisz@firma.test>");
    r.rfc_message_id = MESSAGE_ID;
    return r;
}

// The peer answers the mail-send requests with these routes, one request each, in order.
Json answers(const std::vector<Json>& routes) {
    Json list = Json::array();
    for (Json route : routes) {
        route["method"] = "POST";
        route["path"] = SENDGRID_MAIL_SEND_PATH;
        route["times"] = 1;
        list.push_back(route);
    }
    return {{"routes", list}};
}

// Uses ADD_FAILURE because the fatal ASSERT macros cannot be used in a function that returns a
// value. After a missing or foreign exception it returns an empty SendError, so the caller carries
// on and its own comparisons of kind and message fail too.
SendError send_error(const std::function<void()>& call) {
    try {
        call();
    } catch (const SendError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a SendError: " << e.what();
        return SendError({}, {});
    }
    ADD_FAILURE() << "no failure";
    return SendError({}, {});
}

class SendGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vault.put(to_std(vault_key(KIND_SENDGRID, SENDER)), sendgrid_credentials(KEY));
    }

    // GoogleTest builds a new fixture for each test, so a test may overwrite the key here without
    // affecting the others.
    SyntheticVault vault;
};

TEST_F(SendGridTest, PostsTheBuiltMessageAsMailSendJson) {
    HttpsPeer peer(answers({{{"status", 202}, {"headers", {{"X-Message-Id", "sg-abc"}}}}}));
    Record r = record(true);
    r.headers.set("Reply-To", "biuro@firma.test");
    // Only In-Reply-To is set, yet the expected JSON also has References with the same value.
    // Reply-To, in contrast, leaves the headers and becomes the separate "reply_to" object.
    r.headers.set("In-Reply-To", "<poprzednia@firma.test>");
    const MimeMessage message = mime_message(SENDER, r, 1'765'432'100);
    ProviderEndpoints endpoints;
    endpoints.sendgrid_api = peer.url();

    EXPECT_EQ(provider(sendgrid_account("Jan Nadawca"), vault, endpoints)->send(message), "sg-abc");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, SENDGRID_MAIL_SEND_PATH);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + KEY);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The cast matters where char is signed: the first UTF-8 byte of "ó", 0xC3, would read as -61
    // and pass as less than 0x80.
    for (const char byte : request.body) {
        ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << "non-ASCII must travel as \\u escapes";
    }
    // In these brace lists, key and value pairs form an object, and one more pair of braces around
    // it makes an array of one, as for "personalizations" and "to".
    const Json expected = {
        {"personalizations",
         {{{"to", {{{"email", "odbiorca@example.test"}}}},
           {"headers",
            {{"List-Unsubscribe", "<mailto:wypisz@firma.test>"},
             {"In-Reply-To", "<poprzednia@firma.test>"},
             {"References", "<poprzednia@firma.test>"},
             {"Message-ID", to_std(MESSAGE_ID)}}}}}},
        {"subject", "Zaproszenie – Łódź"},
        {"content",
         {{{"type", "text/plain"}, {"value", to_std(message.plain_part())}},
          {{"type", "text/html"}, {"value", "<p>Dzień dobry</p>"}}}},
        {"from", {{"email", to_std(SENDER)}, {"name", "Jan Nadawca"}}},
        {"reply_to", {{"email", "biuro@firma.test"}}},
    };
    // The expected text/plain value is taken from the message itself, so an empty plain part would
    // match on both sides. This check rules that out; record(true) supplies HTML only.
    ASSERT_FALSE(message.plain_part().isEmpty());
    EXPECT_EQ(request.json().dump(), expected.dump());
}

TEST_F(SendGridTest, TextMessageCarriesOnlyWhatItHas) {
    // Without X-Message-Id, or with an empty one, the message's own Message-ID stands in.
    HttpsPeer peer(
        answers({{{"status", 202}}, {{"status", 202}, {"headers", {{"X-Message-Id", ""}}}}}));
    const MimeMessage message = mime_message(SENDER, record(false), 1'765'432'100);
    SendGridProvider transport(sendgrid_account(), vault, peer.url());
    EXPECT_EQ(transport.send(message), MESSAGE_ID);
    EXPECT_EQ(transport.send(message), MESSAGE_ID);

    const Json body = peer.requests().at(0).json();
    EXPECT_EQ(body["personalizations"][0]["headers"].dump(),
              Json({{"List-Unsubscribe", "<mailto:wypisz@firma.test>"},
                    {"Message-ID", to_std(MESSAGE_ID)}})
                  .dump());
    EXPECT_EQ(
        body["content"].dump(),
        Json::array({{{"type", "text/plain"}, {"value", "Dzień dobry,\nzapraszamy."}}}).dump());
    EXPECT_EQ(body["from"].dump(), Json({{"email", to_std(SENDER)}}).dump());
    EXPECT_FALSE(body.contains("reply_to"));
}

TEST_F(SendGridTest, AnswersOtherThanSuccessDecideTheKind) {
    // One scripted answer, and the SendError kind and full sentence it must lead to.
    struct Case {
        Json route;
        QString kind;
        QString message;
    };
    const QString refused = ". Wiadomość nie została zaakceptowana.";
    // The kind follows what the status says about the message: 401, 403 and 400 refuse it, 429
    // asks for a slower pace, while 502 and a dropped connection leave open whether it was
    // accepted, hence "uncertain". The second 400 has a body one and a half times
    // MAX_RESPONSE_BYTES and must still be judged by its status.
    const Case cases[] = {
        {{{"status", 401}}, "auth", "SendGrid HTTP 401" + refused},
        {{{"status", 403}}, "auth", "SendGrid HTTP 403" + refused},
        {{{"status", 429}}, "wait", "SendGrid HTTP 429: ograniczono tempo wysyłki z tej skrzynki."},
        {{{"status", 400}, {"json", {{"errors", Json::array()}}}},
         "failed",
         "SendGrid HTTP 400" + refused},
        {{{"status", 502}}, "uncertain", "SendGrid HTTP 502. Sprawdź wynik w panelu dostawcy."},
        {{{"status", 400}, {"body_bytes", 3 * MAX_RESPONSE_BYTES / 2}},
         "failed",
         "SendGrid HTTP 400" + refused},
        {{{"drop", true}}, "uncertain", SENDGRID_LOST_ANSWER_MESSAGE},
    };
    // Routes and cases must keep the same order, since one peer serves the whole table and a route
    // answers once. A send that made no request, or two, would shift the answers of the cases
    // after it.
    std::vector<Json> routes;
    for (const auto& c : cases) {
        routes.push_back(c.route);
    }
    HttpsPeer peer(answers(routes));
    const MimeMessage message = mime_message(SENDER, record(true), 1'765'432'100);
    SendGridProvider transport(sendgrid_account(), vault, peer.url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route.dump());
        const SendError e = send_error([&] { transport.send(message); });
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
    }
}

// SendGrid may say more than its status; sending never reads it, however long it is.
TEST_F(SendGridTest, AnAcceptedSendIsSentHoweverLongTheAnswer) {
    // The body is half as long again as MAX_RESPONSE_BYTES, so a transport that treated an
    // overlong answer as an error would fail here although the status is 202.
    HttpsPeer peer(answers({{{"status", 202},
                             {"headers", {{"X-Message-Id", "sg-long"}}},
                             {"body_bytes", 3 * MAX_RESPONSE_BYTES / 2}}}));
    SendGridProvider transport(sendgrid_account(), vault, peer.url());
    EXPECT_EQ(transport.send(mime_message(SENDER, record(true), 1'765'432'100)), "sg-long");
}

// The three keys hold a line break followed by a header, a non-ASCII letter and a space. Both
// send() and check() must refuse them with the same error. The peer is ready to answer 202, so a
// key let through would show up as a missing failure and a recorded request.
TEST_F(SendGridTest, AKeyThatWouldAddAHeaderIsNeverSent) {
    HttpsPeer peer(answers({{{"status", 202}}}));
    for (const QString key : {"SG.a\r\nX-Injected: yes", "SG.źle", "SG.a b"}) {
        SCOPED_TRACE(key.toStdString());
        vault.put(to_std(vault_key(KIND_SENDGRID, SENDER)), sendgrid_credentials(key));
        SendGridProvider transport(sendgrid_account(), vault, peer.url());
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { transport.send(mime_message(SENDER, record(true), 1'765'432'100)); },
                 [&] { transport.check(); }}) {
            const SendError e = send_error(call);
            EXPECT_EQ(e.kind, "auth");
            EXPECT_EQ(e.message, SENDGRID_BAD_KEY_MESSAGE);
        }
    }
    EXPECT_TRUE(peer.requests().empty());
}

// The peer would answer 401, but a stored key is enough for check() to succeed; its sentence says
// that only a test message will verify the permission to send.
TEST_F(SendGridTest, CheckLooksOnlyAtTheVault) {
    HttpsPeer peer(answers({{{"status", 401}}}));
    EXPECT_EQ(SendGridProvider(sendgrid_account(), vault, peer.url()).check(),
              "Klucz zapisany. Uprawnienie do wysyłki sprawdzi dopiero wiadomość testowa.");

    const MimeMessage message = mime_message(SENDER, record(true), 1'765'432'100);
    // Two ways to have no key: nothing stored, and stored credentials whose key is empty. Both
    // must give the same message.
    for (const auto& stored :
         {std::optional<Json>{}, std::optional<Json>{sendgrid_credentials("")}}) {
        // A separate vault is needed because SetUp() has already put a working key in the
        // fixture's one.
        SyntheticVault own;
        if (stored) {
            own.put(to_std(vault_key(KIND_SENDGRID, SENDER)), *stored);
        }
        SendGridProvider transport(sendgrid_account(), own, peer.url());
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { transport.check(); }, [&] { transport.send(message); }}) {
            const SendError e = send_error(call);
            EXPECT_EQ(e.kind, "auth");
            EXPECT_EQ(e.message, "Brak klucza SendGrid.");
        }
    }
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(SendGridTest, FilesTravelAsAttachmentsAndMoreThanThirtyMegabytesNeverLeaves) {
    HttpsPeer peer(answers({{{"status", 202}}}));
    ProviderEndpoints endpoints;
    endpoints.sendgrid_api = peer.url();
    MimeMessage message = mime_message(SENDER, record(true), 1'765'432'100);
    // The different ending makes a cut-off attachment visible: 100,006 bytes must come back after
    // Base64 decoding, the last six being "koniec".
    const QByteArray pdf = QByteArray(100'000, 'p') + "koniec";
    testing::attach(message, QString::fromUtf8("Faktura – Łódź.pdf"), pdf);
    testing::attach(message, "dane.csv", "a;b\r\n", "text/csv");
    provider(sendgrid_account(), vault, endpoints)->send(message);
    ASSERT_EQ(peer.requests().size(), 1u);
    const Json files = peer.requests()[0].json().at("attachments");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].at("filename"), "Faktura – Łódź.pdf");
    EXPECT_EQ(files[0].at("type"), "application/pdf");
    EXPECT_EQ(files[0].at("disposition"), "attachment");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(files[0].at("content"))), pdf);
    EXPECT_EQ(files[1].at("filename"), "dane.csv");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(files[1].at("content"))), "a;b\r\n");

    MimeMessage heavy = mime_message(SENDER, record(true), 1'765'432'100);
    // Base64 turns 3 bytes into 4 characters, so three quarters of the limit fills it by itself:
    // 22.5 MB becomes 30 MB. The rest of the message then takes it over.
    testing::attach(heavy, "a.bin", QByteArray(SENDGRID_LIMIT * 3 / 4, 'a'));
    const SendError e =
        send_error([&] { provider(sendgrid_account(), vault, endpoints)->send(heavy); });
    EXPECT_EQ(e.kind, "failed");
    // The excess is small enough to vanish in rounding, so both figures in the sentence read 30
    // MB. Only the beginning is compared.
    EXPECT_TRUE(
        e.message.startsWith(QString::fromUtf8("Wiadomość ma około 30 MB, a SendGrid "
                                               "przyjmuje najwyżej 30 MB")))
        << e.message.toStdString();
    // Still the one request from the first send, so the heavy message was refused before reaching
    // the peer.
    EXPECT_EQ(peer.requests().size(), 1u);
}

}  // namespace
}  // namespace tellvane
