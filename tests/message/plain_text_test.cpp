/*
 * Checks the conversion of an HTML message to plain text, and below it the tokenizer and the
 * character reference decoder. The conversion cases hand whole documents to plain_text and compare
 * the result as UTF-8. The tokenizer cases go through a handler that writes its events into one
 * string, so names, attributes, text runs and their order are compared together. The split-input
 * test reuses that log to require the same events whether a document arrives whole or one
 * character at a time.
 */
#include "message/plain_text.h"
#include "message/html_tokenizer.h"

#include <gtest/gtest.h>

using namespace tellvane;

namespace {

// Both html and text are UTF-8. The test decodes html before the call and encodes the result
// again, so the expected literal can be compared as it stands.
struct Case {
    const char* name;
    const char* html;
    const char* text;
};

// GoogleTest finds this overload through the namespace of Case, so the two have to stay together.
// Without it a failing case would be described by the raw bytes of its three pointers.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class PlainTextCases : public testing::TestWithParam<Case> {};

TEST_P(PlainTextCases, Converts) {
    const Case& c = GetParam();
    EXPECT_EQ(plain_text(QString::fromUtf8(c.html)).toStdString(), c.text);
}

// Some results follow from rules that are easy to upset. Four breaks in a row still leave a single
// blank line, as two do. White space folds within one run, and a comment ends the run: "A <!-- c
// -->  B" keeps one space from before the comment and one from after it, which makes two. A hiding
// style has to match a whole property and a whole value, so "x-display:none" and
// "display:none-block" leave the text visible.
const Case CASES[] = {
    {"empty document", "", ""},
    {"only hidden content", "<div hidden><p>Secret</p></div><script>x()</script>", ""},
    {"two paragraphs", "<p>One</p><p>Two</p>", "One\n\nTwo"},
    {"one line break", "a<br>b", "a\nb"},
    {"two line breaks", "a<br><br>b", "a\n\nb"},
    {"four line breaks", "a<br><br/><br><br>b", "a\n\nb"},
    {"head, script, style and template",
     "<html><head><title>T</title><style>p{}</style></head><body><p>Hi</p>"
     "<script>var s = \"<p>no</p>\";</script><template><p>t</p></template></body></html>",
     "Hi"},
    {"title outside head", "<title>Shown</title>", "Shown"},
    {"unclosed head hides the rest", "<head><title>x</title><p>body</p>", ""},
    {"unclosed p closed by outer end tag", "<div><p>a<p>b</div>c", "a\n\nb\n\nc"},
    {"unclosed li closed at the end", "<ul><li>a<li>b", "- a\n- b"},
    {"hidden attribute with a value", "a<span hidden=\"hidden\">b</span>c", "ac"},
    {"display none", "a<span style=\"display:none\">b</span>c", "ac"},
    {"letter case and spaces", "a<span style=\"DISPLAY : NONE\">b</span>c", "ac"},
    {"important after another declaration",
     "a<span style=\"color:red; display: none !important\">b</span>c", "ac"},
    {"followed by a declaration", "a<span style=\"display:none;color:red\">b</span>c", "ac"},
    {"visibility hidden", "a<div style=\"Visibility:Hidden\">b</div>c", "ac"},
    {"value only begins with none", "a<span style=\"display:nonex\">b</span>c", "abc"},
    {"value goes on with a hyphen", "a<span style=\"display:none-block\">b</span>c", "abc"},
    {"not a whole property", "a<span style=\"x-display:none\">b</span>c", "abc"},
    {"hidden void element", "a<img alt=\"A\" hidden>b", "ab"},
    {"link with ampersand in the target", "<a href=\"https://example.com/r?a=1&amp;b=2\">Rooms</a>",
     "Rooms: https://example.com/r?a=1&b=2"},
    {"text equal to the target", "<a href=\"https://x.pl/\">https://x.pl/</a>", "https://x.pl/"},
    {"link without text", "<a href=\"https://x.pl/\"> </a>", "https://x.pl/"},
    {"link without href", "<a name=\"top\">Text</a>", "Text"},
    {"link with empty href", "<a href=\"\">Text</a>", "Text"},
    {"link with bare href", "<a href>Text</a>", "Text"},
    {"image alt inside a link", "<a href=\"https://x.pl/\"><img src=\"l.png\" alt=\"Logo\"></a>",
     "Logo: https://x.pl/"},
    {"image without alt", "a<img src=\"l.png\">b", "ab"},
    {"target kept as written", "<a href=\"javascript:void(0)\">x</a>", "x: javascript:void(0)"},
    {"list", "<p>Intro</p><ul><li>One</li><li>Two</li></ul><p>End</p>",
     "Intro\n\n- One\n- Two\n\nEnd"},
    {"table row without white space", "<table><tr><td>A</td><td>B</td></tr></table>", "A  B"},
    {"table row with white space", "<table>\n<tr>\n<td>A</td>\n<td>B</td>\n</tr>\n</table>",
     "A   B"},
    {"rows on their own lines", "<table><tr><th>A</th></tr><tr><td>B</td></tr></table>", "A\nB"},
    {"pre keeps inner spacing", "<pre>  one   two\n\n\n    three\n</pre>", "one   two\n\nthree"},
    {"white space folded outside pre", "<p>one \t\n  two</p>", "one two"},
    {"a comment ends a run of white space", "A <!-- c -->  B<!---->\tC", "A  B C"},
    {"stray end tag", "a</span></p>b", "ab"},
    {"outer end tag closes inner link", "<div><a href=\"u\">x</div>y", "x: u\n\ny"},
    {"link closed at the end of the document", "see <a href=\"u\">here", "see here: u"},
    {"Polish letters and no-break space", "<p>Zażółć&nbsp;gęślą jaźń – 10&nbsp;€</p>",
     "Zażółć gęślą jaźń – 10 €"},
    {"horizontal rule", "a<hr>b", "a\nb"},
};

// Turns the table entries into separate tests, so one failure does not stop the others. The
// entries are copied, but their pointers refer to string literals, which last as long as the
// program.
INSTANTIATE_TEST_SUITE_P(Html, PlainTextCases, testing::ValuesIn(CASES));

// Writes the events as a compact log so a whole document's events compare in one assertion.
class Recorder : public HtmlHandler {
  public:
    // An attribute without a value is logged bare and one with an empty value as ="", which keeps
    // "hidden" and "data-x=" apart. Values are not escaped, so a title holding one double quote is
    // logged as three in a row.
    void start_tag(const QString& name, const HtmlAttributes& attributes,
                   bool self_closing) override {
        log += "<" + name;
        for (const auto& a : attributes.items())
            log += " " + a.name + (a.value ? "=\"" + *a.value + "\"" : QString());
        log += self_closing ? "/>" : ">";
    }
    void end_tag(const QString& name) override { log += "</" + name + ">"; }
    // The brackets show where one text event ends and the next begins: "x<?xml v?>y" has to log
    // [x][y], not [xy].
    void text(const QString& text) override { log += "[" + text + "]"; }

    QString log;
};

// Uses a fresh recorder and tokenizer for each document, because the log only grows. It is read
// after close(), once the tokenizer knows that no input follows.
QString events(const QString& html) {
    Recorder recorder;
    HtmlTokenizer tokenizer(recorder);
    tokenizer.feed(html);
    tokenizer.close();
    return recorder.log;
}

TEST(HtmlTokenizer, Events) {
    // When an attribute is repeated the later value wins but keeps the first one's place, so
    // HREF=one Href='two' hidden logs href="two" before hidden. A self-closing script does not
    // start raw text, so the reference after it is decoded. "<3" is text, while "</ c>" is dropped
    // and splits the text around it. A quoted > does not finish an end tag.
    const std::pair<const char*, const char*> cases[] = {
        {"<A HREF=one Href='two' hidden>x</A>", "<a href=\"two\" hidden>[x]</a>"},
        {"<br/><div/><a href=/x/>", "<br/><div/><a href=\"/x/\">"},
        {"<p class = \"a b\" data-x=>", "<p class=\"a b\" data-x=\"\">"},
        {"<script>if (a<b) \"</p>\"</SCRIPT >x", "<script>[if (a<b) \"</p>\"]</script>[x]"},
        {"<style>&amp;</style>", "<style>[&amp;]</style>"},
        {"<script/>&lt;", "<script/>[<]"},
        {"<!DOCTYPE html><!-- a -- > b -->x<?xml v?>y<!---->z<!-->w", "[x][y][z][w]"},
        {"a < b <3 </ c>d", "[a < b <3 ][d]"},
        {"x<a href=\"unfinished", "[x]"},
        {"x<!-- unfinished", "[x]"},
        {"<script>never closed", "<script>[never closed]"},
        {"</p class=\"x>\">t", "</p>[t]"},
        {"<img alt=\"&lt;&amp;&gt;\" title='&quot;'>", "<img alt=\"<&>\" title=\"\"\">"},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(events(QString::fromUtf8(html)).toStdString(), expected) << html;
}

TEST(HtmlTokenizer, SplitInputGivesTheSameEvents) {
    // Holds constructs that cannot be settled at their first characters: &notin; begins with the
    // shorter name &not, the script contains an end tag that is not its own, and the closing &copy
    // has no semicolon.
    const QString html = QString::fromUtf8(
        "<!DOCTYPE html><p class='x'>Zażółć &amp; &notin; &#x1F600;</p><!-- c --><script>a</b>"
        "</script><a href=\"?a=1&amp;b\">link</a> tail &copy");
    Recorder recorder;
    HtmlTokenizer tokenizer(recorder);
    // The view points at the loop variable and is valid for this one call, so the tokenizer has to
    // keep its own copy of unfinished input.
    for (QChar c : html)
        tokenizer.feed(QStringView(&c, 1));
    // Here the final &copy can be settled, since until now a semicolon or more letters could have
    // followed.
    tokenizer.close();
    EXPECT_EQ(recorder.log, events(html));
}

TEST(CharacterReferences, Decoded) {
    // Without a semicolon the decoder takes a legacy name from the front, so "&notit;" becomes
    // "¬it;". Zero, a surrogate and numbers above 0x10FFFF, even one too long for an integer, give
    // U+FFFD. Numbers 0x80 and 150 are read as Windows-1252, giving € and –, while 0x81 has no
    // character there and stays U+0081. A reference without digits is left as written.
    const std::pair<const char*, const char*> text_cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;&AMP;", "&<>\"'&"},
        {"&notin; &notit; &copy &copy=2", "∉ ¬it; © ©=2"},
        {"&#x41;&#66;&#X43", "ABC"},
        {"&#0;|&#xD800;|&#x110000;|&#99999999999999;",
         "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|"
         "\xEF\xBF\xBD"},
        {"&#x80;&#150;&#x81;", "€–\xC2\x81"},
        {"&#x1F600;&Afr;&NotEqualTilde;", "😀𝔄≂̸"},
        {"&bogus; &#; &#x; & &;", "&bogus; &#; &#x; & &;"},
        {"&ampx &amp", "&x &"},
    };
    for (const auto& [raw, expected] : text_cases)
        EXPECT_EQ(decode_character_references(QString::fromUtf8(raw), false).toStdString(),
                  expected)
            << raw;
    // In an attribute a legacy name that runs on into a query string stays as written.
    EXPECT_EQ(decode_character_references(u"?a=1&copy=2&amp;b&copyx&copy;&lt", true),
              QString::fromUtf8("?a=1&copy=2&b&copyx©<"));
}

}  // namespace
