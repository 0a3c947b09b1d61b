#include "providers/smtp_reply.h"

#include "providers/smtp_error.h"

namespace tellvane {

namespace {

[[noreturn]] void malformed(std::string_view line) {
    throw SmtpError(SmtpFailure::protocol, "malformed SMTP reply line: " + std::string(line));
}

bool in_range(char c, char low, char high) {
    return c >= low && c <= high;
}

// Reply codes are "2yz" to "5yz" with a second digit of 0 to 5.
int parse_code(std::string_view line) {
    if (line.size() < 3 || !in_range(line[0], '2', '5') || !in_range(line[1], '0', '5') ||
        !in_range(line[2], '0', '9')) {
        malformed(line);
    }
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

std::string SmtpReply::text() const {
    std::string joined;
    for (const auto& line : lines) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += line;
    }
    return joined;
}

std::optional<SmtpReply> SmtpReplyParser::feed(std::string_view line) {
    const int code = parse_code(line);
    bool last = true;
    if (line.size() > 3) {
        if (line[3] == '-') {
            last = false;
        } else if (line[3] != ' ') {
            malformed(line);
        }
    }
    if (in_progress() && code != pending_.code) {
        malformed(line);
    }
    if (pending_.lines.size() >= MAX_LINES) {
        throw SmtpError(SmtpFailure::protocol, "SMTP reply has too many lines");
    }
    pending_.code = code;
    pending_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view{});
    if (!last) {
        return std::nullopt;
    }
    SmtpReply done = std::move(pending_);
    pending_ = SmtpReply{};
    return done;
}

}  // namespace tellvane
