// Everything an SMTP server sends goes through the reply parser first. Fed any lines, it
// either assembles well-formed replies or throws SmtpError(protocol), after which the client
// drops the connection; here a fresh parser takes the remaining lines, as a new connection
// would.

#include "fuzz_input.h"
#include "providers/smtp_error.h"
#include "providers/smtp_reply.h"

#include <string>
#include <string_view>

using namespace tellvane;
using tellvane::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    SmtpReplyParser parser;
    std::size_t lines_fed = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        try {
            ++lines_fed;
            if (const auto reply = parser.feed(line)) {
                // Any three digits: the transport decides by the number's range.
                expect(reply->code >= 0 && reply->code <= 999, "reply code out of range");
                expect(!reply->lines.empty() && reply->lines.size() <= lines_fed,
                       "reply line count");
                expect(reply->lines.size() <= SmtpReplyParser::MAX_LINES, "too many lines");
                expect(!parser.in_progress(), "a finished reply left the parser busy");
                reply->text();
                const std::string status = reply->enhanced_status();
                expect(status.empty() || reply->lines.front().rfind(status, 0) == 0,
                       "enhanced status not at the start of the first line");
                expect(reply->words().size() <= reply->text().size(), "words longer than the text");
                lines_fed = 0;
            } else {
                expect(parser.in_progress(), "a continuation line left the parser idle");
            }
        } catch (const SmtpError& error) {
            expect(error.failure == SmtpFailure::protocol, "a parse failure not of kind protocol");
            parser = SmtpReplyParser();
            lines_fed = 0;
        }
    }
    return 0;
}
