// The mail APIs' answers that name the mailbox's limits, as Gmail, Microsoft Graph and SendGrid
// give them, and their token endpoints' 429: each becomes the mailbox's wait or quota, with the
// time the answer names and the server's words, never a failed message.

#include "providers/gmail_provider.h"
#include "providers/microsoft_oauth.h"
#include "providers/microsoft_provider.h"
#include "providers/sendgrid_provider.h"

#include "core/errors.h"
#include "https_peer.h"
#include "providers/credentials.h"
#include "security/synthetic_vault.h"
#include "short_message.h"
#include "testsupport/qt_print.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tellvane {
namespace {

using testing::HttpsPeer;
using testing::short_message;

// Each key stands both in an account's vault_key and in the vault.put below. The two must stay the
// same text, or a case would end at a missing record and never reach the answer it is meant to
// test.
const char* const GMAIL_KEY = "gmail:jan@gmail.com";
const char* const GRAPH_KEY = "microsoft:jan@firma.pl";
// The Graph credentials below carry peer.url("/common/") as their base address, so this path has
// to begin with the same /common/ for the refresh to meet its route.
const char* const GRAPH_TOKEN_PATH = "/common/oauth2/v2.0/token";
// The good token answer queued before a send, so that the limit under test is met at the send and
// not at the refresh.
const Json TOKEN = {{"access_token", "at.fresh"}, {"expires_in", 3600}};

// Picks a case's routes as well as the provider built for it; the two choices below have to agree
// for every value.
enum class Api { gmail, graph, sendgrid };

// Whole seconds since the epoch, as a double so that it can be compared with SendError::until.
double now() {
    return static_cast<double>(QDateTime::currentSecsSinceEpoch());
}

// An error body in Gmail's shape. The reason sits in the nested errors list and the words beside
// it; the cases expect both in the reply, as in "403 dailyLimitExceeded: Daily Limit Exceeded",
// and the reason alone decides between wait, quota and auth when the status is 403.
Json gmail_error(int status, const char* reason, const std::string& words) {
    return {{"error",
             {{"code", status},
              {"message", words},
              {"errors", Json::array({{{"domain", "usageLimits"}, {"reason", reason}}})}}}};
}

// The table is walked twice: first to queue the peer's answers, then to send once per case. Both
// walks keep the table's order, because cases that share a path take its answers one after
// another. A new row needs only its answer and the expected error.
TEST(ApiLimits, RatesAndQuotasHoldTheMailboxBack) {
    // Times the answers name, within the week a wait may last.
    const double in_an_hour = std::floor(now()) + 3600;
    // One instant written in several forms: as text inside Gmail's message, as a date in
    // Retry-After and as a plain number in X-RateLimit-Reset. Each has to come back as the same
    // in_an_hour.
    const QDateTime hour = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(in_an_hour), Qt::UTC);
    // The Z is written as plain text, so it is true only because the time above is in UTC.
    const std::string iso = hour.toString("yyyy-MM-ddTHH:mm:ss.000Z").toStdString();
    const std::string http_date = hour.toString(Qt::RFC2822Date).toStdString();

    // These middles of the sentences are shared by the cases and end just before the quoted words
    // of the server. The Graph case with an empty body has no words to quote, so it cuts this text
    // off before " Odpowiedź".
    const QString wait = ": ograniczono tempo wysyłki z tej skrzynki. Odpowiedź serwera: ";
    const QString resumes = "). Kampania wznowi się sama, gdy limit minie. Odpowiedź serwera: ";
    struct Case {
        const char* what;
        Api api;
        int status;
        Json headers;
        Json body;
        QString kind;
        // Zero has its own meaning: the answer names no time, and the error's until must be 0 as
        // well.
        double until;  // seconds since the epoch; a small number is that many seconds from now
        QString message;
        QString reply;
        // The default suits every row that ends before this field; only the token endpoint rows at
        // the end of the table set it.
        bool token = false;  // the token endpoint gives the answer, and nothing is sent
    };
    // The server's two spaces are one in what is shown.
    const std::string retry_words = "User-rate limit exceeded.  Retry after " + iso;
    // Used in both the message and the reply, so the joining of spaces is expected in each of
    // them. The time inside the words must come through unchanged.
    const QString retry_shown =
        "User-rate limit exceeded. Retry after " + QString::fromStdString(iso);
    // The expected kind does not follow from the status alone: Gmail's 403 gives wait, quota or
    // auth by its reason, Graph's 403 with ErrorExceededMessageLimit is a quota, and so is
    // SendGrid's 401 when the credits are used up.
    const Case cases[] = {
        {"Gmail: a time in the words", Api::gmail, 429, Json::object(),
         gmail_error(429, "rateLimitExceeded", retry_words + " (Mail sending)"), "wait", in_an_hour,
         "Gmail 429 rateLimitExceeded" + wait + "„" + retry_shown + " (Mail sending)”",
         "429 rateLimitExceeded: " + retry_shown + " (Mail sending)"},
        {"Gmail: 403 for the user's rate, Retry-After in seconds",
         Api::gmail,
         403,
         {{"Retry-After", "120"}},
         gmail_error(403, "userRateLimitExceeded", "User Rate Limit Exceeded"),
         "wait",
         120,
         "Gmail 403 userRateLimitExceeded" + wait + "„User Rate Limit Exceeded”",
         "403 userRateLimitExceeded: User Rate Limit Exceeded"},
        {"Gmail: the daily limit", Api::gmail, 403, Json::object(),
         gmail_error(403, "dailyLimitExceeded", "Daily Limit Exceeded"), "quota", 0,
         "Skrzynka osiągnęła dzienny limit wysyłki (Gmail 403 dailyLimitExceeded" + resumes +
             "„Daily Limit Exceeded”",
         "403 dailyLimitExceeded: Daily Limit Exceeded"},
        {"Gmail: any other 403 is the account's", Api::gmail, 403, Json::object(),
         gmail_error(403, "insufficientPermissions", "Request had insufficient scopes."), "auth", 0,
         "Gmail 403: sprawdź zgodę konta, Gmail API i limity dostawcy. Odpowiedź serwera: "
         "„Request had insufficient scopes.”",
         "403 insufficientPermissions: Request had insufficient scopes."},
        {"Graph: 429, Retry-After in seconds",
         Api::graph,
         429,
         {{"Retry-After", "30"}},
         {{"error",
           {{"code", "ApplicationThrottled"},
            {"message", "Application is over its MailboxConcurrency limit."}}}},
         "wait",
         30,
         "Microsoft Graph 429" + wait + "„Application is over its MailboxConcurrency limit.”",
         "429 ApplicationThrottled: Application is over its MailboxConcurrency limit."},
        {"Graph: 429, Retry-After as a date",
         Api::graph,
         429,
         {{"Retry-After", http_date}},
         Json::object(),
         "wait",
         in_an_hour,
         "Microsoft Graph 429" + wait.left(wait.indexOf(" Odpowiedź")),
         "429"},
        {"Graph: the message limit, whatever the status",
         Api::graph,
         403,
         Json::object(),
         {{"error",
           {{"code", "ErrorExceededMessageLimit"},
            {"message", "Cannot send message, the sender has exceeded the message limit."}}}},
         "quota",
         0,
         "Skrzynka osiągnęła dzienny limit wysyłki (Microsoft Graph 403 "
         "ErrorExceededMessageLimit" +
             resumes + "„Cannot send message, the sender has exceeded the message limit.”",
         "403 ErrorExceededMessageLimit: Cannot send message, the sender has exceeded the "
         "message limit."},
        {"SendGrid: 429 with its reset time",
         Api::sendgrid,
         429,
         {{"X-RateLimit-Reset", std::to_string(static_cast<qint64>(in_an_hour))}},
         {{"errors", Json::array({{{"message", "too many requests"}, {"field", nullptr}}})}},
         "wait",
         in_an_hour,
         "SendGrid HTTP 429" + wait + "„too many requests”",
         "429 too many requests"},
        {"SendGrid: the plan used up",
         Api::sendgrid,
         401,
         Json::object(),
         {{"errors", Json::array({{{"message", "Maximum credits exceeded"}}})}},
         "quota",
         0,
         "Skrzynka osiągnęła limit wysyłki (SendGrid HTTP 401" + resumes +
             "„Maximum credits exceeded”",
         "401 Maximum credits exceeded"},
        // The refresh of the access token refused for its pace.
        {"Google's token endpoint: 429 with Retry-After",
         Api::gmail,
         429,
         {{"Retry-After", "90"}},
         {{"error", "rate_limit_exceeded"}, {"error_description", "Too many requests."}},
         "wait",
         90,
         QString(GMAIL_REFRESH_THROTTLED_MESSAGE) + " Odpowiedź serwera: „Too many requests.”",
         "429 rate_limit_exceeded: Too many requests.",
         true},
        {"Microsoft's token endpoint: 429 without a time", Api::graph, 429, Json::object(),
         Json::object(), "wait", 0, MICROSOFT_REFRESH_THROTTLED_MESSAGE, "429", true},
    };

    // One peer for every case: each takes the next token and the next answer of its API.
    Json routes = Json::array();
    // For example, the first Gmail case queues a good /token answer and then a 429 on the send
    // path, while the Google token case near the end queues only a 429 on /token. By then the
    // earlier Gmail cases have used up their good tokens, so the refresh meets the 429.
    for (const Case& c : cases) {
        const char* send_path = c.api == Api::gmail   ? GMAIL_SEND_PATH
                                : c.api == Api::graph ? GRAPH_SEND_MAIL_PATH
                                                      : SENDGRID_MAIL_SEND_PATH;
        const char* token_path = c.api == Api::gmail ? "/token" : GRAPH_TOKEN_PATH;
        // SendGrid sends with its key and refreshes nothing. In a token case a good answer here
        // would be taken first and the refusal would never be seen.
        if (c.api != Api::sendgrid && !c.token)
            routes.push_back(
                {{"method", "POST"}, {"path", token_path}, {"times", 1}, {"json", TOKEN}});
        // Used once only, so a limit meant for one case cannot answer the next one on the same
        // path.
        routes.push_back({{"method", "POST"},
                          {"path", c.token ? token_path : send_path},
                          {"times", 1},
                          {"status", c.status},
                          {"headers", c.headers},
                          {"json", c.body}});
    }
    // The peer has to exist before the vault is filled, since the Microsoft record contains the
    // peer's own address.
    HttpsPeer peer(Json{{"routes", routes}});
    SyntheticVault vault;
    vault.put(GMAIL_KEY, gmail_credentials("rt", "cid", "sec"));
    vault.put(GRAPH_KEY, microsoft_credentials("rt", "cid", SCOPES, peer.url("/common/")));
    vault.put("sendgrid:jan@firma.pl", sendgrid_credentials("SG.key"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Provider> transport;
        // A new provider for each case, so each one asks for its own token and the queue above
        // stays in step. All addresses lead to the peer; Microsoft's token address comes from the
        // vault record instead of the constructor.
        if (c.api == Api::gmail)
            transport = std::make_unique<GmailProvider>(
                Account::from_json(
                    {{"kind", "gmail"}, {"email", "jan@gmail.com"}, {"vault_key", GMAIL_KEY}}),
                vault, peer.url("/token"), peer.url());
        else if (c.api == Api::graph)
            transport = std::make_unique<MicrosoftProvider>(
                Account::from_json(
                    {{"kind", "microsoft"}, {"email", "jan@firma.pl"}, {"vault_key", GRAPH_KEY}}),
                vault, peer.url());
        else
            transport = std::make_unique<SendGridProvider>(
                Account::from_json({{"kind", "sendgrid"},
                                    {"email", "jan@firma.pl"},
                                    {"vault_key", "sendgrid:jan@firma.pl"}}),
                vault, peer.url());
        // Taken before the send, because a wait in seconds is counted from the moment the answer
        // is handled, which is a little later.
        const double before = now();
        try {
            transport->send(short_message());
            ADD_FAILURE() << "sent";
        } catch (const SendError& e) {
            // The kind, the shown sentence and the raw reply are checked apart: the sentence is
            // Polish and quotes the server's words, while the reply keeps the status, the code and
            // the words.
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.reply, c.reply);
            // The limit belongs to the mailbox, so the error must not be laid on the address the
            // message was going to.
            EXPECT_FALSE(e.about_recipient);
            // Three readings of until. 0 means no time was named. Below a million it is a length:
            // 120 must give before + 120, with 5 seconds allowed for the request itself. Anything
            // larger is a moment since the epoch and must match exactly, as nothing is added to
            // it.
            if (c.until == 0)
                EXPECT_EQ(e.until, 0);
            else if (c.until < 1e6)
                EXPECT_NEAR(e.until, before + c.until, 5);
            else
                EXPECT_DOUBLE_EQ(e.until, c.until);
        }
    }
}

}  // namespace
}  // namespace tellvane
