/*
 * Turns the lines a server sends into whole replies and splits a finished reply into its status
 * code and its words. SmtpReplyParser::feed() validates a line, collects it in pending_ and hands
 * the reply over at the line that has no "-" after its code. The accessors of SmtpReply keep no
 * results: they work from `code` and `lines` on every call, and words() asks enhanced_status()
 * what to strip.
 */
#include "providers/smtp_reply.h"

#include "providers/smtp_error.h"

namespace tellvane {

namespace {

[[noreturn]] void malformed(std::string_view line) {
    throw SmtpError(SmtpFailure::protocol, "malformed SMTP reply line: " + std::string(line));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Looks at the first three characters only: "2500" passes here as 250, and feed() rejects it at
// the fourth character.
int parse_code(std::string_view line) {
    if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2])) {
        malformed(line);
    }
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// "c.sss.ddd" (RFC 3463) at the start of `text`: the length it takes, 0 when there is none.
std::size_t status_length(std::string_view text, char klass) {
    if (text.size() < 5 || text[0] != klass || text[1] != '.') {
        return 0;
    }
    std::size_t at = 2;
    // For "5.7.1 Denied" the first pass takes "7" and steps over the dot, the second takes "1",
    // and the space at index 5 makes the length 5. A fourth digit, as in "5.7.1234", gives 0.
    for (int part = 0; part < 2; ++part) {
        const std::size_t start = at;
        while (at < text.size() && is_digit(text[at]) && at - start < 3) {
            ++at;
        }
        if (at == start || (part == 0 && (at >= text.size() || text[at] != '.'))) {
            return 0;
        }
        if (part == 0) {
            ++at;
        }
    }
    return at == text.size() || text[at] == ' ' ? at : 0;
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

std::string SmtpReply::enhanced_status() const {
    if (lines.empty() || code < 200 || code >= 600) {
        return {};
    }
    const char klass = static_cast<char>('0' + code / 100);
    return lines.front().substr(0, status_length(lines.front(), klass));
}

std::string SmtpReply::words() const {
    const std::string status = enhanced_status();
    std::string joined;
    for (const auto& line : lines) {
        std::string_view text = line;
        // The status goes only as a whole token: with "5.7.1", a line that starts with "5.7.10"
        // stays intact.
        if (!status.empty() && text.substr(0, status.size()) == status &&
            (text.size() == status.size() || text[status.size()] == ' ')) {
            text.remove_prefix(status.size());
        }
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
        if (text.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += text;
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
    // A line without text, such as "250-", still adds an empty string, because in_progress() tells
    // from `lines` alone that a reply has begun.
    pending_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view{});
    if (!last) {
        return std::nullopt;
    }
    SmtpReply done = std::move(pending_);
    pending_ = SmtpReply{};
    return done;
}

}  // namespace tellvane
