/*
 * Tests the OAuth callback on two levels: the parser that judges one raw request head, and the
 * loopback listener that accepts connections, answers them and hands back the callback. In the
 * listener tests one thread waits while another plays the browser, since the wait blocks its
 * caller. An invalid request gets a 400 and the wait goes on; a request with the right state ends
 * it, whether it carries a code or a refusal. The program has its own main, which provides the Qt
 * application object and turns Qt warnings into test failures.
 */
#include "providers/oauth_listener.h"

#include "core/errors.h"
#include "oauth_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace tellvane {
namespace {

using testing::get_request;
using testing::http_exchange;
using testing::RawResponse;
using Verdict = OAuthCallback::Verdict;
using namespace std::chrono_literals;

// 43 characters, none of which needs escaping in a query. The length matters to the parser cases
// that use left(42): one swaps only the last character, the other is one character short.
const QByteArray STATE = "s3cr3t-state_value-0123456789abcdefghijklmn";

// A minimal well-formed head with one header line. It ends in an empty line, whose two bytes the
// size test cuts off to append more headers.
QByteArray get(const QByteArray& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n";
}

// The code defaults to empty, so each refusal or invalid row also asserts that no code is handed
// out.
struct ParseCase {
    const char* name;
    QByteArray head;
    Verdict verdict;
    const char* code = "";
};

TEST(ParseOAuthCallback, JudgesRequestsStrictly) {
    const QByteArray ok = "state=" + STATE;
    // The first group has the right state: exactly one non-empty code gives a code, none or
    // several give a refusal. Values are form-decoded, so 4%2F0Ab+c becomes "4/0Ab c". Empty codes
    // are ignored, which is why "code=&code=x" yields x. State is stricter: a second one makes the
    // request invalid even if both are right. The remaining rows break the request line, the line
    // ends, a header or the target, or announce a body, and must be invalid despite a good code
    // and state.
    const ParseCase cases[] = {
        {"code and state", get("/?code=4%2F0Ab+c&" + ok), Verdict::code, "4/0Ab c"},
        {"state first, extra parameters", get("/?" + ok + "&scope=x&code=abc&authuser=0"),
         Verdict::code, "abc"},
        {"no code", get("/?error=access_denied&" + ok), Verdict::refusal},
        {"two codes", get("/?code=a&code=b&" + ok), Verdict::refusal},
        {"an empty code counts as none", get("/?code=&" + ok), Verdict::refusal},
        {"an empty code beside a real one", get("/?code=&code=x&" + ok), Verdict::code, "x"},
        {"empty pieces are skipped", get("/?&&code=x&&" + ok + "&"), Verdict::code, "x"},
        {"encoded parameter name", get("/?co%64e=x&st%61te=" + STATE), Verdict::code, "x"},
        {"HTTP/1.0", "GET /?code=x&" + ok + " HTTP/1.0\r\n\r\n", Verdict::code, "x"},
        {"header value with tab and obs-text",
         "GET /?code=x&" + ok + " HTTP/1.1\r\nX-A:\tv\xc3\xa9 \r\n\r\n", Verdict::code, "x"},
        {"Content-Length zero", "GET /?code=x&" + ok + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         Verdict::code, "x"},

        {"wrong state", get("/?code=x&state=" + STATE.left(42) + "X"), Verdict::invalid},
        {"shorter state", get("/?code=x&state=" + STATE.left(42)), Verdict::invalid},
        {"missing state", get("/?code=x"), Verdict::invalid},
        {"empty state", get("/?code=x&state="), Verdict::invalid},
        {"two states, both right", get("/?code=x&" + ok + "&" + ok), Verdict::invalid},
        {"two states, one wrong", get("/?code=x&state=no&" + ok), Verdict::invalid},
        {"another path", get("/callback?code=x&" + ok), Verdict::invalid},
        {"site icon", get("/favicon.ico"), Verdict::invalid},
        {"double slash", get("//?code=x&" + ok), Verdict::invalid},
        {"encoded slash", get("/%2F?code=x&" + ok), Verdict::invalid},
        {"absolute form", get("http://127.0.0.1:1/?code=x&" + ok), Verdict::invalid},
        {"fragment", get("/?code=x&" + ok + "#f"), Verdict::invalid},
        {"broken escape", get("/?code=%zz&" + ok), Verdict::invalid},
        {"cut escape", get("/?" + ok + "&code=%4"), Verdict::invalid},
        {"POST", "POST /?code=x&" + ok + " HTTP/1.1\r\n\r\n", Verdict::invalid},
        {"lower-case method", "get /?code=x&" + ok + " HTTP/1.1\r\n\r\n", Verdict::invalid},
        {"HTTP/2.0", "GET /?code=x&" + ok + " HTTP/2.0\r\n\r\n", Verdict::invalid},
        {"two spaces", "GET  /?code=x&" + ok + " HTTP/1.1\r\n\r\n", Verdict::invalid},
        {"no version", "GET /?code=x&" + ok + "\r\n\r\n", Verdict::invalid},
        {"bare LF line ends", "GET /?code=x&" + ok + " HTTP/1.1\nHost: a\n\n", Verdict::invalid},
        {"bare CR in a header", "GET /?code=x&" + ok + " HTTP/1.1\r\nA: b\rc\r\n\r\n",
         Verdict::invalid},
        {"not terminated", "GET /?code=x&" + ok + " HTTP/1.1\r\n", Verdict::invalid},
        {"leading empty line", "\r\nGET /?code=x&" + ok + " HTTP/1.1\r\n\r\n", Verdict::invalid},
        {"header without colon", "GET /?code=x&" + ok + " HTTP/1.1\r\nHost\r\n\r\n",
         Verdict::invalid},
        {"space before colon", "GET /?code=x&" + ok + " HTTP/1.1\r\nHost : a\r\n\r\n",
         Verdict::invalid},
        {"folded header", "GET /?code=x&" + ok + " HTTP/1.1\r\nA: b\r\n c\r\n\r\n",
         Verdict::invalid},
        {"control byte in a value", "GET /?code=x&" + ok + " HTTP/1.1\r\nA: \x01\r\n\r\n",
         Verdict::invalid},
        {"a body", "GET /?code=x&" + ok + " HTTP/1.1\r\nContent-Length: 5\r\n\r\n",
         Verdict::invalid},
        {"chunked body", "GET /?code=x&" + ok + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         Verdict::invalid},
        {"non-numeric length", "GET /?code=x&" + ok + " HTTP/1.1\r\nContent-Length: -0\r\n\r\n",
         Verdict::invalid},
        {"space in the target", "GET /?code=a b&" + ok + " HTTP/1.1\r\n\r\n", Verdict::invalid},
        {"non-ASCII in the target", "GET /?code=\xc3\xa9&" + ok + " HTTP/1.1\r\n\r\n",
         Verdict::invalid},
        {"empty", "", Verdict::invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OAuthCallback callback = parse_oauth_callback(c.head, STATE);
        EXPECT_EQ(callback.verdict, c.verdict);
        EXPECT_EQ(callback.code, QString::fromUtf8(c.code));
    }
}

TEST(ParseOAuthCallback, HeadIsBounded) {
    // Drops the final CRLF, the empty line, so that further headers can follow the Host line.
    const QByteArray start = get("/?code=x&state=" + STATE).chopped(2);
    QByteArray head = start;
    // The 11 bytes subtracted are the 7 of "X-Pad: " and the 4 of the closing CRLF CRLF, so the
    // head comes to exactly the maximum.
    head +=
        "X-Pad: " + QByteArray(MAX_CALLBACK_REQUEST_BYTES - start.size() - 11, 'a') + "\r\n\r\n";
    ASSERT_EQ(head.size(), MAX_CALLBACK_REQUEST_BYTES);
    EXPECT_EQ(parse_oauth_callback(head, STATE).verdict, Verdict::code);
    // Lands inside the padding value, whose first byte is at start.size() + 7. The head stays well
    // formed and is one byte too long, so size alone decides the verdict.
    head.insert(start.size() + 8, 'a');
    EXPECT_EQ(parse_oauth_callback(head, STATE).verdict, Verdict::invalid);

    // The Host line is already there, so adding the maximum number of lines makes one header too
    // many. Chopping 6 bytes removes one "A: b" line with its CRLF and leaves exactly the maximum,
    // which is accepted.
    QByteArray many = start;
    for (int i = 0; i < MAX_CALLBACK_HEADER_LINES; ++i)
        many += "A: b\r\n";
    EXPECT_EQ(parse_oauth_callback(many + "\r\n", STATE).verdict, Verdict::invalid);
    EXPECT_EQ(parse_oauth_callback(many.chopped(6) + "\r\n", STATE).verdict, Verdict::code);
}

TEST(ParseOAuthCallback, NoStateMatchesAnEmptyExpectedState) {
    // A plain comparison would find the two empty strings equal; a listener without an expected
    // state must accept nothing.
    EXPECT_EQ(parse_oauth_callback(get("/?code=x&state="), "").verdict, Verdict::invalid);
}

// A listener served on this thread while another thread plays the browser.
class Served {
  public:
    // The deadline is fixed before the browser thread starts, so pauses and slow exchanges count
    // against it. The thread works on copies of the port, the requests and the pause and does not
    // touch the listener object.
    explicit Served(std::vector<QByteArray> requests, std::chrono::milliseconds timeout = 5s,
                    std::chrono::milliseconds pause = 0ms)
        : deadline_(OAuthListener::Clock::now() + timeout) {
        const quint16 port = listener.port();
        browser_ = std::async(std::launch::async, [=] {
            std::vector<RawResponse> responses;
            // Requests go out one after another, so the responses stand in the order of the
            // requests.
            for (const QByteArray& request : requests) {
                std::this_thread::sleep_for(pause);
                responses.push_back(http_exchange(port, request));
            }
            return responses;
        });
    }

    std::optional<OAuthCallback> wait(const std::atomic<bool>& cancelled) {
        return listener.wait(STATE, "Google", cancelled, deadline_);
    }
    // Blocks until the last exchange is over. A future gives up its result once, so call this a
    // single time per object.
    std::vector<RawResponse> responses() { return browser_.get(); }

    OAuthListener listener;

  private:
    OAuthListener::Clock::time_point deadline_;
    // Declared after the listener, so it is destroyed first. The destructor of a future from
    // std::async waits for its thread, which keeps the listener alive until the browser has
    // finished, even when an assertion leaves the test early.
    std::future<std::vector<RawResponse>> browser_;
};

// The same answer is expected for a wrong state, another path or a malformed head, so the reply
// does not tell the sender which check failed.
void expect_refused_as_invalid_state(const RawResponse& response) {
    EXPECT_EQ(response.status, 400);
    EXPECT_TRUE(response.head.startsWith("HTTP/1.1 400 Invalid OAuth state\r\n"))
        << response.head.toStdString();
    EXPECT_EQ(response.header("Cache-Control"), "no-store");
    EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
}

// The socket is dropped at once, so a successful probe leaves behind a connection that is already
// closed.
bool can_connect(quint16 port) {
    return testing::connect_loopback(port) != nullptr;
}

TEST(OAuthListener, ClosingReleasesThePort) {
    OAuthListener listener;
    const quint16 port = listener.port();
    ASSERT_GT(port, 0);
    // Succeeds before anyone calls wait: the listener accepts connections from its construction
    // on, so a browser that arrives early is not turned away.
    EXPECT_TRUE(can_connect(port));
    listener.close();
    EXPECT_EQ(listener.port(), 0);
    EXPECT_FALSE(can_connect(port));
    std::atomic<bool> cancelled{false};
    // Waiting on a closed listener yields no callback.
    EXPECT_FALSE(listener.wait(STATE, "Google", cancelled, OAuthListener::Clock::now() + 5s));
}

TEST(OAuthListener, AnswersTheRightStateWithTheResultPageAfterRefusingTheRest) {
    // The requests are built before Served creates its listener, so the real port is not known yet
    // and zero takes its place.
    const quint16 unused = 0;
    // Nine requests to refuse, then the real one. They run in sequence, so the one that never ends
    // has to use up its connection's budget and still leave time for the last within the 5 second
    // deadline.
    Served served({get_request("/favicon.ico", unused), get_request("/?code=x&state=wrong", unused),
                   get_request("/?code=x", unused),
                   get_request("/?code=x&state=" + STATE + "&state=" + STATE, unused),
                   get_request("/other?code=x&state=" + STATE, unused),
                   QByteArray(MAX_CALLBACK_REQUEST_BYTES + 100, 'G'),
                   "GET /?code=x&state=" + STATE + " HTTP/1.1\nHost: a\n\n",
                   "GET /?code=x&state=" + STATE + " HTTP/1.1\r\nHost: a\n\r\n",
                   // Never ends: answered once the connection's budget is spent.
                   "GET /?code=x&state=" + STATE + " HTTP/1.1\r\nHost: a\r\n",
                   get_request("/?code=4%2Fabc&state=" + STATE, unused)});
    std::atomic<bool> cancelled{false};
    const auto callback = served.wait(cancelled);
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->verdict, Verdict::code);
    EXPECT_EQ(callback->code, "4/abc");

    const auto responses = served.responses();
    ASSERT_EQ(responses.size(), 10u);
    // Covers every response except the last, here indexes 0 to 8 of 10.
    for (std::size_t i = 0; i + 1 < responses.size(); ++i) {
        SCOPED_TRACE(i);
        expect_refused_as_invalid_state(responses[i]);
    }
    const RawResponse& page = responses.back();
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
    // The header counts bytes, as does the size of the QByteArray body, so non-ASCII letters in
    // the page do not upset the comparison.
    EXPECT_EQ(page.header("Content-Length").toLongLong(), page.body.size());
    EXPECT_TRUE(page.body.contains("Autoryzacja Google odebrana"));
}

TEST(OAuthListener, RefusalIsAnsweredWithTheUnfinishedPage) {
    // The state is right and only the code is absent, so the browser gets a normal 200 page and
    // the wait ends at once with a refusal to report.
    Served served({get_request("/?error=access_denied&state=" + STATE, 0)});
    std::atomic<bool> cancelled{false};
    const auto callback = served.wait(cancelled);
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->verdict, Verdict::refusal);
    const auto responses = served.responses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 200);
    EXPECT_TRUE(
        QString::fromUtf8(responses[0].body).contains("Logowanie Google nie zostało ukończone"));
}

// Connections that say nothing, like a browser's speculative ones or a local program's,
// are served beside the real one: however many there are, they cannot add up.
TEST(OAuthListener, SilentConnectionsDoNotHoldUpTheCallback) {
    OAuthListener listener;
    const quint16 port = listener.port();
    auto browser = std::async(std::launch::async, [port] {
        // Stays in scope until the real exchange has returned, so the silent connections are open
        // the whole time.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // Twice the number of connections the listener allows, so the real request arrives with
        // more silent ones ahead of it than there is room for.
        for (std::size_t i = 0; i < 2 * OAuthListener::MAX_CONNECTIONS; ++i)
            idle.push_back(testing::connect_loopback(port));
        return http_exchange(port, get_request("/?code=c&state=" + STATE, port));
    });
    std::atomic<bool> cancelled{false};
    const auto callback =
        listener.wait(STATE, "Google", cancelled, OAuthListener::Clock::now() + 10s);
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->code, "c");
    EXPECT_EQ(browser.get().status, 200);
}

bool ipv6_loopback_exists() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The port is left at zero, which lets the system choose a free one: the bind then fails only
    // for want of the address, not because a port is taken.
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Another program binding [::1] on our port would get the code of a browser that tries
// "localhost" as IPv6 first.
TEST(OAuthListener, HoldsTheIpv6LoopbackOnItsPortToo) {
    if (!ipv6_loopback_exists())
        GTEST_SKIP() << "no IPv6 loopback here: nobody can take [::1], the listener uses 127.0.0.1";
    OAuthListener listener;
    const quint16 port = listener.port();

    // Both reuse options are set to give the second socket its best chance of sharing the port;
    // the bind must fail all the same.
    const int intruder = ::socket(AF_INET6, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(intruder, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    EXPECT_NE(::bind(intruder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(intruder);

    // Connects over IPv6, so the code arriving shows that the listener serves [::1] and does not
    // merely occupy it.
    auto browser = std::async(std::launch::async, [port] {
        return http_exchange(port, get_request("/?code=v6&state=" + STATE, port), 10s,
                             testing::Loopback::ipv6);
    });
    std::atomic<bool> cancelled{false};
    const auto callback =
        listener.wait(STATE, "Microsoft", cancelled, OAuthListener::Clock::now() + 10s);
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->code, "v6");
    EXPECT_EQ(browser.get().status, 200);
}

// Sends `bytes` (if any) and resets the connection at once, without reading any answer: a hostile
// page or local program racing the browser.
void reset_after(quint16 port, const QByteArray& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bytes are sent only over an established connection, and the result is ignored because the
    // connection is about to be thrown away. The socket is closed in either case.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        !bytes.isEmpty())
        (void)::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0);
    // Lingering switched on with a zero timeout makes close discard unsent data and reset the
    // connection instead of ending it in an orderly way.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

// Connections reset before, during and after their request, before the browser's own: the
// callback still gets through, and the listener never touches a socket that is gone (Qt would
// say so on the console, which fails this test program).
TEST(OAuthListener, ConnectionsResetMidwayAreLeftAlone) {
    OAuthListener listener;
    const quint16 port = listener.port();
    auto browser = std::async(std::launch::async, [port] {
        // Each round resets five connections: one silent, one with half a head, one with a
        // complete but wrong state, one for another path and one over the size limit. Twenty
        // rounds make 100 before the real request.
        for (int round = 0; round < 20; ++round) {
            reset_after(port, {});
            reset_after(port, "GET /?code=x&state=");
            reset_after(port, get("/?code=x&state=wrong"));
            reset_after(port, get("/favicon.ico"));
            reset_after(port, QByteArray(MAX_CALLBACK_REQUEST_BYTES + 100, 'G'));
            // Gives the listener time to work between rounds, so that the resets meet it at
            // different stages of handling a connection.
            std::this_thread::sleep_for(5ms);
        }
        return http_exchange(port, get_request("/?code=real&state=" + STATE, port));
    });
    std::atomic<bool> cancelled{false};
    const auto callback =
        listener.wait(STATE, "Google", cancelled, OAuthListener::Clock::now() + 20s);
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->code, "real");
    EXPECT_EQ(browser.get().status, 200);
}

TEST(OAuthListener, EndsAtTheDeadlineWithInvalidRequestsOnly) {
    Served served({get_request("/?code=x&state=wrong", 0)}, 600ms);
    std::atomic<bool> cancelled{false};
    // Taken after Served has fixed its 600 ms deadline, so the measured wait can come out slightly
    // shorter; the 550 ms bound allows for that. A wait ended by the invalid request would return
    // far sooner.
    const auto started = OAuthListener::Clock::now();
    EXPECT_FALSE(served.wait(cancelled));
    EXPECT_GE(OAuthListener::Clock::now() - started, 550ms);
    const auto responses = served.responses();
    ASSERT_EQ(responses.size(), 1u);
    expect_refused_as_invalid_state(responses[0]);
}

TEST(OAuthListener, CancellationEndsTheWaitWithinHalfASecond) {
    OAuthListener listener;
    std::atomic<bool> cancelled{false};
    // Returns the moment the flag was set, so the 500 ms limit measures the reaction to the
    // cancellation and not the 300 ms before it. The 30 second deadline is too far off to end the
    // wait instead.
    auto cancel = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        cancelled = true;
        return OAuthListener::Clock::now();
    });
    EXPECT_FALSE(listener.wait(STATE, "Google", cancelled, OAuthListener::Clock::now() + 30s));
    EXPECT_LT(OAuthListener::Clock::now() - cancel.get(), 500ms);
}

TEST(OAuthListener, ServesOnAPlainThreadLikeABackgroundJob) {
    std::atomic<bool> cancelled{false};
    // The listener is created, waited on and destroyed on this one thread while the main thread is
    // blocked in job.get(), so it cannot depend on an event loop running there.
    auto job = std::async(std::launch::async, [&] {
        OAuthListener listener;
        const quint16 port = listener.port();
        auto browser = std::async(std::launch::async, [port] {
            return http_exchange(port, get_request("/?code=j&state=" + STATE, port));
        });
        const auto callback =
            listener.wait(STATE, "Microsoft", cancelled, OAuthListener::Clock::now() + 10s);
        return std::make_pair(callback, browser.get());
    });
    const auto [callback, response] = job.get();
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->code, "j");
    EXPECT_TRUE(QString::fromUtf8(response.body).contains("Autoryzacja Microsoft odebrana"));
}

}  // namespace
}  // namespace tellvane

namespace {

// Anything Qt warns about (a socket read after it was closed, say) is a fault of ours.
void fail_on_warning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Warnings, critical and fatal messages become failures of the running test. Debug and info
    // messages are dropped, since this handler replaces Qt's own output.
    if (type != QtDebugMsg && type != QtInfoMsg)
        ADD_FAILURE() << "Qt: " << message.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's sockets want an application object, as they have in the program.
    QCoreApplication app(argc, argv);
    // Installed before the tests run, so that it covers them all, including messages raised on
    // their browser threads.
    qInstallMessageHandler(fail_on_warning);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
