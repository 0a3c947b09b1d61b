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
        {{"650 ok"}, 0, {}},
        {{"260 ok"}, 0, {}},
        {{""}, 0, {}},
        {{"250-first", "251 second"}, 0, {}},  // codes must agree across lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        SmtpReplyParser parser;
        std::optional<SmtpReply> reply;
        try {
            for (const auto& line : c.lines) {
                ASSERT_FALSE(reply) << "reply completed before its last line";
                reply = parser.feed(line);
            }
        } catch (const SmtpError& e) {
            EXPECT_EQ(c.code, 0) << e.what();
            EXPECT_EQ(e.failure, SmtpFailure::protocol);
            continue;
        }
        ASSERT_NE(c.code, 0) << "malformed reply accepted";
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->code, c.code);
        EXPECT_EQ(reply->lines, c.texts);
    }
}

TEST(SmtpReplyParser, ContinuationLineLeavesTheReplyOpen) {
    SmtpReplyParser parser;
    EXPECT_FALSE(parser.feed("220-"));
    EXPECT_TRUE(parser.in_progress());
    EXPECT_EQ(parser.feed("220 ready")->lines, (std::vector<std::string>{"", "ready"}));
    EXPECT_FALSE(parser.in_progress());
}

TEST(SmtpWireForm, EndsLinesWithCrLfAndDoublesLeadingDots) {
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
