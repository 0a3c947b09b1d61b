/*
 * Checks json_request against a local HTTPS peer: the request it puts on the wire, the redirects
 * it follows, the largest answer it accepts and the exception each kind of failure becomes. A test
 * scripts the peer's routes, makes its calls and compares the answer or failure, often with the
 * peer's log as well. Where only the kind of failure matters, failure_of turns the exception into
 * a value that tables can hold. Slow answers are cut short by HttpLimits, or by a stop token that
 * a CancellationScope puts in force around the call.
 */
#include "providers/json_request.h"

#include "providers/cancellation.h"

#include "https_peer.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace tellvane {
namespace {

using testing::HttpsPeer;
using Identity = HttpsPeer::Identity;

// Taking a vector keeps "routes" an array even when it holds a single route.
Json routes(const std::vector<Json>& list) {
    return {{"routes", list}};
}

TEST(JsonRequest, RequestShapes) {
    struct Case {
        const char* what;
        // Without a value the request is a GET; with one it is a POST, and `form` picks the
        // encoding of the body.
        std::optional<Json> data;
        bool form;
        QString method;
        QByteArray body;
        QString content_type;  // empty: none may be sent
    };
    const Case cases[] = {
        {"no data is a GET without a body", std::nullopt, false, "GET", "", ""},
        {"a form keeps the field order, spaces as +", Json{{"b", "a b"}, {"a", "ż&=+%"}, {"n", 5}},
         true, "POST", "b=a+b&a=%C5%BC%26%3D%2B%25&n=5", "application/x-www-form-urlencoded"},
        {"JSON escapes every non-ASCII character", Json{{"raw", "zażółć 🙂"}, {"n", 1}},
         false, "POST", R"({"raw":"za\u017c\u00f3\u0142\u0107 \ud83d\ude42","n":1})",
         "application/json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The route names the bare path although the call adds ?x=1: the peer matches without the
        // query but logs the path with it. The Polish letters check that the answer is decoded as
        // UTF-8.
        HttpsPeer peer(routes({{{"path", "/api"}, {"json", {{"ok", true}, {"ł", "ą"}}}}}));
        Fields headers;
        headers.set("accept", "text/html");  // replaced whatever its case
        // The caller's type must not survive: a POST replaces it with the type of its own body,
        // and a GET drops it.
        headers.set("Content-Type", "text/plain");
        headers.set("Authorization", "Bearer t");
        const Json answer = json_request(peer.url("/api?x=1"), c.data, headers, c.form);
        EXPECT_EQ(answer, (Json{{"ok", true}, {"ł", "ą"}}));

        const auto got = peer.requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, c.method);
        EXPECT_EQ(got[0].path, "/api?x=1");
        EXPECT_EQ(got[0].body, c.body);
        EXPECT_EQ(got[0].header_count("Accept"), 1);
        EXPECT_EQ(got[0].header("Accept"), "application/json");
        EXPECT_EQ(got[0].header_count("Content-Type"), c.content_type.isEmpty() ? 0 : 1);
        // header() gives an empty string for an absent header, so the GET row passes the same
        // comparison; the count above is what proves that none was sent.
        EXPECT_EQ(got[0].header("Content-Type"), c.content_type);
        EXPECT_EQ(got[0].header("Authorization"), "Bearer t");
        // libcurl can add "Expect: 100-continue" to a POST and then wait for the server's
        // go-ahead, so its absence is pinned here.
        EXPECT_EQ(got[0].header("Expect"), "");
    }
}

TEST(JsonRequest, FollowsRedirectsWithinHttps) {
    // The peer fills in {port}, which is not known until it has started.
    HttpsPeer peer(routes({{{"path", "/old"},
                            {"status", 302},
                            {"headers", {{"Location", "https://127.0.0.1:{port}/new"}}}},
                           {{"path", "/new"}, {"json", {{"moved", true}}}}}));
    EXPECT_EQ(json_request(peer.url("/old")), (Json{{"moved", true}}));
    const auto got = peer.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].path, "/new");
}

TEST(JsonRequest, BodyCapIsExact) {
    HttpsPeer peer(routes({{{"path", "/at"}, {"body_bytes", MAX_RESPONSE_BYTES}},
                           {{"path", "/over"}, {"body_bytes", MAX_RESPONSE_BYTES + 1}}}));
    // The peer wraps its padding as {"pad":""}, which is 10 characters without the padding. A pad
    // of MAX_RESPONSE_BYTES - 10 therefore means that the whole body is exactly at the cap.
    EXPECT_EQ(json_request(peer.url("/at"))["pad"].get<std::string>().size(),
              MAX_RESPONSE_BYTES - 10);
    // One byte more is refused as a format failure, not as a network one.
    EXPECT_THROW(json_request(peer.url("/over")), HttpFormatFailure);
}

enum class Failure { status, network, format };

// What json_request threw, as the three kinds callers tell apart.
std::pair<Failure, int> failure_of(const QString& url, const HttpLimits& limits = {}) {
    try {
        json_request(url, std::nullopt, {}, false, limits);
    } catch (const HttpStatusFailure& e) {
        // Only this kind carries a number; the other two return 0, which is what their rows in the
        // table expect.
        return {Failure::status, e.status};
    } catch (const HttpNetworkFailure&) {
        return {Failure::network, 0};
    } catch (const HttpFormatFailure&) {
        return {Failure::format, 0};
    }
    ADD_FAILURE() << "no failure for " << url.toStdString();
    // No row expects status -1, so a call that wrongly succeeds cannot pass for a real failure.
    return {Failure::status, -1};
}

TEST(JsonRequest, FailuresAreToldApart) {
    struct Case {
        const char* what;
        Json route;
        Identity identity;
        Failure failure;
        int status;
    };
    // A 204 is a success by its status, yet its empty body is no JSON, so it counts as a format
    // failure. A redirect that leaves https and a refused certificate both count as network
    // failures.
    const Case cases[] = {
        {"400 with a JSON body",
         {{"status", 400}, {"json", {{"error", "invalid_grant"}}}},
         Identity::trusted,
         Failure::status,
         400},
        {"503", {{"status", 503}, {"body", "busy"}}, Identity::trusted, Failure::status, 503},
        {"not JSON", {{"body", "<html>"}}, Identity::trusted, Failure::format, 0},
        {"an empty body", {{"status", 204}}, Identity::trusted, Failure::format, 0},
        {"connection dropped before an answer",
         {{"drop", true}},
         Identity::trusted,
         Failure::network,
         0},
        {"redirect to plain http",
         {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:{port}/x"}}}},
         Identity::trusted,
         Failure::network,
         0},
        {"certificate of an untrusted CA",
         {{"json", Json::object()}},
         Identity::untrusted,
         Failure::network,
         0},
        {"certificate for another host",
         {{"json", Json::object()}},
         Identity::other_host,
         Failure::network,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json route = c.route;
        // The path is the same for every row, so it is added to a copy here and the rows state
        // only the answer.
        route["path"] = "/api";
        HttpsPeer peer(routes({route}), c.identity);
        const auto [failure, status] = failure_of(peer.url("/api"));
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(status, c.status);
    }
}

TEST(JsonRequest, AHeaderThatWouldEndEarlyIsRefusedBeforeConnecting) {
    HttpsPeer peer(routes({{{"path", "/api"}, {"json", Json::object()}}}));
    // The rows cover a line break or a NUL in the value, a non-ASCII value, and a line break or a
    // space in the name. The NUL is joined on as a QChar because a plain literal would end at it.
    for (const auto& [name, value] : {std::pair<QString, QString>{"X-Note", "a\r\nX-Injected: yes"},
                                      {"X-Note", "a\nb"},
                                      {"X-Note", QString("a") + QChar(0) + "b"},
                                      {"X-Note", "zażółć"},
                                      {"X-Note\r\nX-Injected", "yes"},
                                      {"X Note", "a"}}) {
        SCOPED_TRACE((name + ": " + value).toStdString());
        Fields headers;
        headers.set(name, value);
        EXPECT_THROW(json_request(peer.url("/api"), std::nullopt, headers), HttpHeaderFailure);
    }
    // This has to come before the accepted request below, which the same peer logs too.
    EXPECT_TRUE(peer.requests().empty());
    Fields plain;
    plain.set("Authorization", "Bearer a.b-c_d~e+f/g=");
    plain.set("X-Note", "spaces\tand tabs");
    EXPECT_EQ(json_request(peer.url("/api"), std::nullopt, plain), Json::object());
}

TEST(JsonRequest, NetworkFailuresBeforeAnyAnswer) {
    HttpsPeer peer(routes({{{"path", "/slow"}, {"delay", 5}, {"json", Json::object()}}}));
    // Listening and then closing yields a port number on which nothing answers, so connecting to
    // it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = "https://127.0.0.1:" + QString::number(closed.serverPort()) + "/";
    closed.close();

    // The route waits 5 seconds before answering, well past this 1-second limit.
    HttpLimits quick;
    quick.read_timeout = std::chrono::seconds(1);
    EXPECT_EQ(failure_of(peer.url("/slow"), quick).first, Failure::network);
    EXPECT_EQ(failure_of(refused).first, Failure::network);
    EXPECT_EQ(failure_of("http://127.0.0.1:" + QString::number(peer.port()) + "/slow").first,
              Failure::network);
}

// An answer that comes a byte at a time keeps the low-speed limit happy; the exchange's total
// time-out ends it all the same. A stop request (the program closing) ends any exchange at once.
TEST(JsonRequest, ATricklingAnswerEndsAtItsTotalAndAStopAtOnce) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // 60 bytes at 0.3 s each take 18 s, with no pause between bytes as long as the 1-second read
    // time-out.
    HttpsPeer peer(routes({{{"path", "/trickle"}, {"trickle", 0.3}, {"body_bytes", 60}},
                           {{"path", "/slow"}, {"delay", 30}, {"json", Json::object()}}}));
    HttpLimits quick;
    quick.connect_timeout = 1s;
    quick.read_timeout = 1s;
    auto start = Clock::now();
    EXPECT_EQ(failure_of(peer.url("/trickle"), quick).first, Failure::network);
    EXPECT_LT(Clock::now() - start, 5s) << "the answer alone takes 18 s";

    std::stop_source closing;
    std::jthread stopper([&] {
        // The pause lets the exchange get under way, so that the stop interrupts a request already
        // waiting for its answer.
        std::this_thread::sleep_for(300ms);
        start = Clock::now();
        closing.request_stop();
    });
    {
        // The token reaches json_request through this scope instead of a parameter. The limits are
        // the default ones here, so the stop is what has to end the 30-second wait early.
        CancellationScope scope(closing.get_token());
        EXPECT_EQ(failure_of(peer.url("/slow")).first, Failure::network);
    }
    // Taken before the join, so that waiting for the thread is not counted. The join must still
    // precede the comparison, because the stopper thread writes `start`.
    const auto ended = Clock::now();
    stopper.join();
    EXPECT_LT(ended - start, 1s);
}

}  // namespace
}  // namespace tellvane
