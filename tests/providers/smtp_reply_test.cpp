/*
 * Feeds SMTP reply lines to a parser and checks the finished reply, then its split into enhanced
 * status and words, and lastly the size and wire form of outgoing messages. The parser takes one
 * line per call and hands back a reply only once a closing line arrives, so a multi-line reply
 * needs its lines in order. A malformed line is reported by an SmtpError with failure set to
 * protocol, not by an empty result.
 */
#include "providers/smtp_reply.h"
#include "providers/smtp_client.h"
#include "providers/smtp_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace tellvane {
namespace {

struct ReplyCase {
    std::vector<std::string> lines;
    int code;  // 0: the last line must be refused
    std::vector<std::string> texts;
};

TEST(SmtpReplyParser, AcceptsOnlyWellFormedReplies) {
    const std::vector<ReplyCase> cases = {
        {{"250 ok"}, 250, {"ok"}},
        {{"354"}, 354, {""}},
        {{"250-mail.test", "250-AUTH PLAIN LOGIN", "250 STARTTLS"},
         250,
         {"mail.test", "AUTH PLAIN LOGIN", "STARTTLS"}},
        {{"25 ok"}, 0, {}},
        {{"2500 ok"}, 0, {}},
        {{"250ok"}, 0, {}},
        {{"abc ok"}, 0, {}},
        {{"650 ok"}, 650, {"ok"}},  // outside the ranges in use: the caller judges the number
        {{"260 ok"}, 260, {"ok"}},
        {{"2x0 ok"}, 0, {}},
        {{""}, 0, {}},
        {{"250-first", "251 second"}, 0, {}},  // codes must agree across lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        SmtpReplyParser parser;
        std::optional<SmtpReply> reply;
        try {
            for (const auto& line : c.lines) {
                // An empty optional means the reply is still open; a value here would mean a
                // continuation line was taken for the closing one.
                ASSERT_FALSE(reply) << "reply completed before its last line";
                reply = parser.feed(line);
            }
        } catch (const SmtpError& e) {
            EXPECT_EQ(c.code, 0) << e.what();
            EXPECT_EQ(e.failure, SmtpFailure::protocol);
            continue;
        }
        // Reached only when nothing was thrown, so a case with code 0 has failed by now.
        ASSERT_NE(c.code, 0) << "malformed reply accepted";
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->code, c.code);
        EXPECT_EQ(reply->lines, c.texts);
    }
}

// What a reason quotes: the words, without the enhanced status code that servers repeat on
// every line, and that code only where its class agrees with the reply's.
TEST(SmtpReply, SeparatesTheEnhancedStatusFromTheWords) {
    struct Case {
        SmtpReply reply;
        std::string status;
        std::string words;
    };
    // The class must match the first digit of the code: 550 with 4.1.1 gives no status, and the
    // text stays whole in the words. Matching is not enough by itself, as 660 with 6.0.0 shows.
    const std::vector<Case> cases = {
        {{553, {"5.7.1 <a@b.pl>: Sender address rejected"}},
         "5.7.1",
         "<a@b.pl>: Sender address rejected"},
        {{550, {"5.1.1 first", "5.1.1 second"}}, "5.1.1", "first second"},
        {{452, {"4.2.2"}}, "4.2.2", ""},
        {{550, {"no such user"}}, "", "no such user"},
        {{550, {"4.1.1 class disagrees"}}, "", "4.1.1 class disagrees"},
        {{550, {"5.1234.1 too long"}}, "", "5.1234.1 too long"},
        {{550, {"5.1.1x glued"}}, "", "5.1.1x glued"},
        {{250, {""}}, "", ""},
        {{660, {"6.0.0 odd"}}, "", "6.0.0 odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.text());
        EXPECT_EQ(c.reply.enhanced_status(), c.status);
        EXPECT_EQ(c.reply.words(), c.words);
    }
}

TEST(SmtpReplyParser, ContinuationLineLeavesTheReplyOpen) {
    SmtpReplyParser parser;
    EXPECT_FALSE(parser.feed("220-"));
    EXPECT_TRUE(parser.in_progress());
    EXPECT_EQ(parser.feed("220 ready")->lines, (std::vector<std::string>{"", "ready"}));
    EXPECT_FALSE(parser.in_progress());
}

TEST(SmtpWireForm, MessageSizeCountsCrLfLinesWithoutStuffingOrTheClosingDot) {
    // Each line counts its text plus two: "a\nb" is 3 + 3 = 6. The third message is 3 + 5 = 8,
    // though doubled dots would make it 10.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"a\r\nb\r\n", 6}, {"a\nb", 6}, {".\r\n..x\r\n", 8}, {"", 0}};
    for (const auto& [message, size] : cases) {
        EXPECT_EQ(smtp_message_size(message), size) << message;
    }
}

TEST(SmtpWireForm, EndsLinesWithCrLfAndDoublesLeadingDots) {
    // A lone CR ends a line too. Only a dot at the start of a line is doubled, so "z." keeps its
    // single dot.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"a\nb", "a\r\nb\r\n.\r\n"},  // bare LF, and no final line end
        {"a\rb\r\n", "a\r\nb\r\n.\r\n"},
        {".\r\n..x\r\n.y\r\nz.\r\n", "..\r\n...x\r\n..y\r\nz.\r\n.\r\n"},
        {"", ".\r\n"},
    };
    for (const auto& [message, wire] : cases) {
        EXPECT_EQ(smtp_wire_form(message), wire) << message;
    }
}

}  // namespace
}  // namespace tellvane
