// The sign-in listener answers whoever connects to its loopback port while the browser is
// away: any web page the user has open can make the browser send it a request. Its parser
// must turn any bytes into a verdict, and only a request carrying this sign-in's state may
// come out as anything but "invalid".

#include "fuzz_input.h"
#include "providers/oauth_listener.h"

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

// The length of a real state (43 characters of base64url); the seeds carry it.
const QByteArray STATE = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto length = request_head_length(bytes)) {
        expect(*length >= 2 && *length <= bytes.size(), "head length outside the bytes");
        const QByteArrayView head = bytes.first(*length);
        expect(head.endsWith("\n\n") || head.endsWith("\n\r\n"),
               "head does not end with an empty line");
        const QByteArrayView before_last = head.chopped(1);
        expect(!before_last.contains("\n\n") && !before_last.contains("\n\r\n"),
               "head length past the first end");
    }

    const OAuthCallback callback = parse_oauth_callback(bytes, STATE);
    if (callback.verdict != OAuthCallback::Verdict::invalid) {
        expect(bytes.size() <= MAX_CALLBACK_REQUEST_BYTES, "oversized request accepted");
        expect(bytes.startsWith("GET /"), "a request other than GET / accepted");
    }
    if (callback.verdict == OAuthCallback::Verdict::code)
        expect(!callback.code.isEmpty(), "code verdict without a code");
    else
        expect(callback.code.isEmpty(), "a code handed out with another verdict");

    // No state can match an empty one, whatever the request says.
    expect(parse_oauth_callback(bytes, QByteArrayView()).verdict == OAuthCallback::Verdict::invalid,
           "a request matched an empty state");
    return 0;
}
