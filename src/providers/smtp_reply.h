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

    // The code's first digit: 2 for 200 to 299 and so on, whatever the other two digits are.
    int klass() const { return code / 100; }
    std::string text() const;  // the lines joined by one space, for diagnostics
    // The enhanced status code ("5.7.1") that begins the first line, when there is one whose
    // class agrees with the reply code; empty otherwise.
    std::string enhanced_status() const;
    // What the server said in words: the lines joined by one space, without the enhanced status
    // code that servers repeat on every line.
    std::string words() const;
};

// Assembles replies line by line. Anything that is not three digits, three digits and a space
// and text or, on every line but the last, three digits, "-" and text with the same code on each
// line throws SmtpError(protocol): a server we cannot understand is one we must not keep talking
// to. The code is read as a number, so a code outside the ranges in use (260, 660) still reaches
// the caller, who decides by its range.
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
