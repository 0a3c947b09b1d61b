// The IMAP response reader: the shapes real servers send, and bytes that must be refused
// rather than misread.

#include "inbox/imap_response.h"

#include <gtest/gtest.h>

namespace tellvane {
namespace {

// The tests need no connection: the parser takes the line as text and the bytes of its literals as
// a separate list, and this helper builds that pair by hand. A {n} marker in the line takes its
// value from the list, so a marker with no entry there has to be refused.
ImapResponse parse(std::string line, std::vector<std::string> literals = {}) {
    return parse_imap_response({std::move(line), std::move(literals)});
}

TEST(ImapResponse, ReadsStatusResponsesWithTheirCodes) {
    const ImapResponse ok = parse("* OK [UIDVALIDITY 3857529045] UIDs valid");
    EXPECT_EQ(ok.tag, "*");
    EXPECT_EQ(ok.status, "OK");
    EXPECT_EQ(ok.code_name(), "UIDVALIDITY");
    EXPECT_EQ(ok.code_argument(), "3857529045");
    EXPECT_EQ(ok.text, "UIDs valid");

    // The status comes back in capitals even when the server writes it in lower case.
    const ImapResponse no = parse("t3 no [AUTHENTICATIONFAILED] Authentication failed.");
    EXPECT_EQ(no.status, "NO");
    EXPECT_EQ(no.code_name(), "AUTHENTICATIONFAILED");
    // A continuation request may carry no text at all and must still parse.
    EXPECT_EQ(parse("+ ").tag, "+");
}

// A FETCH with a literal body and a bracketed section name, a LIST with a quoted separator and
// escaped quotes in a name, flags with backslashes, NIL, nesting.
TEST(ImapResponse, ReadsDataWithLiteralsListsAndQuotedNames) {
    const std::string body = "Subject: x\r\n\r\n) {5}\r\n";  // what looks like syntax is bytes
    const ImapResponse fetch =
        parse("* 12 FETCH (UID 7 BODY[HEADER]<0> {23} FLAGS (\\Seen))", {body});
    // The leading number counts as data: 12, FETCH and the bracketed list make three values.
    ASSERT_EQ(fetch.data.size(), 3u);
    EXPECT_EQ(fetch.data[0].number(), 12u);
    // The line says FETCH, so atoms compare without regard to case.
    EXPECT_TRUE(fetch.data[1].is_atom("fetch"));
    // Names and values lie side by side: UID, 7, BODY[HEADER]<0>, the literal, FLAGS and its own
    // nested list make six.
    const auto& items = fetch.data[2].items;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[2].text, "BODY[HEADER]<0>");
    EXPECT_EQ(items[3].type, ImapValue::Type::string);
    EXPECT_EQ(items[3].text, body);
    EXPECT_EQ(items[5].items.at(0).text, "\\Seen");

    const ImapResponse list = parse(R"(* LIST (\HasNoChildren \Junk) "/" "Spam \"x\"")");
    ASSERT_EQ(list.data.size(), 4u);
    EXPECT_EQ(list.data[3].text, "Spam \"x\"");
    EXPECT_EQ(list.data[1].items.at(1).text, "\\Junk");
    EXPECT_TRUE(parse("* LIST (\\Noselect) NIL \"\"").data[2].is_nil());

    // Only a number in braces at the end of the line announces a literal; the plus of {9+} is
    // accepted and {x} is ordinary text.
    EXPECT_EQ(trailing_literal("* 1 FETCH (BODY[] {1234}"), 1234u);
    EXPECT_EQ(trailing_literal("t1 APPEND x {9+}"), 9u);
    EXPECT_EQ(trailing_literal("* OK {x}"), std::nullopt);
}

TEST(ImapResponse, RefusesWhatIsNoImap) {
    // In turn: nothing at all, an open list, an open quote, a tag without a status, a literal
    // without its bytes, an open response code.
    for (const char* line : {"", "* 1 FETCH (UID 1", "* LIST (\\A) \"/\" \"open", "t1 hello",
                             "* 1 FETCH (BODY[] {3})", "* OK [UIDVALIDITY 3 no end"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(parse(line), ImapSyntaxError);
    }
    // A hundred lists opened and none closed must end in the same exception.
    std::string deep = "* X ";
    for (int i = 0; i < 100; ++i)
        deep += '(';
    EXPECT_THROW(parse(deep), ImapSyntaxError);
}

TEST(ImapResponse, WritesAndReadsDatesSetsAndNames) {
    EXPECT_EQ(imap_date_time("03-Jan-2027 16:48:19 +0000"), 1798994899.0);
    // The day may be padded with a space, and the zone is subtracted: 17:48:19 +0100 is the same
    // instant as 16:48:19 +0000.
    EXPECT_EQ(imap_date_time(" 3-Jan-2027 17:48:19 +0100"), 1798994899.0);
    EXPECT_EQ(imap_date_time("03-Foo-2027 16:48:19 +0000"), std::nullopt);
    EXPECT_EQ(imap_search_date(1798994899), "3-Jan-2027");
    // Neighbouring numbers join into ranges, even a pair such as 7:8, while a lone 5 stands by
    // itself.
    EXPECT_EQ(imap_uid_set({1, 2, 3, 5, 7, 8}), "1:3,5,7:8");
    EXPECT_EQ(imap_quoted("Spam \"x\" \\"), R"("Spam \"x\" \\")");
    // Letters outside ASCII and line breaks yield no quoted string, so the caller must handle an
    // empty result.
    EXPECT_EQ(imap_quoted("Wiadomości"), std::nullopt);
    EXPECT_EQ(imap_quoted("a\r\nb"), std::nullopt);
}

}  // namespace
}  // namespace tellvane
