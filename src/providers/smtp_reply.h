#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellvane {

// One complete server reply: its three-digit code and the text of each line after the code.
struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines;

    int klass() const { return code / 100; }
    std::string text() const;  // the lines joined by one space, for diagnostics
};

// Assembles replies line by line. Anything that is not "DDD", "DDD text" or, on every line but
// the last, "DDD-text" with the same code on each line throws SmtpError(protocol): a server we
// cannot understand is one we must not keep talking to.
class SmtpReplyParser {
  public:
    static constexpr std::size_t MAX_LINES = 256;

    // `line` comes without its line ending. Returns the reply once its last line has been fed.
    std::optional<SmtpReply> feed(std::string_view line);
    bool in_progress() const { return !pending_.lines.empty(); }

  private:
    SmtpReply pending_;
};

}  // namespace tellvane
