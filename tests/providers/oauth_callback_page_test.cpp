/*
 * Checks the HTML page a browser is shown when a sign-in comes back, working on the returned text
 * without rendering it. The page is built from a provider name and an accepted flag, decoded from
 * UTF-8, and searched with regular expressions for the parts that change with the outcome and for
 * those that stay fixed. Further tests limit what the page may refer to and check that its logo
 * and links are well formed. The tests share no state, so their order does not matter.
 */
#include "providers/oauth_callback_page.h"
#include "providers/public_links.h"

#include "oauth_test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QSet>

namespace tellvane {
namespace {

QString page(const QString& provider, bool accepted) {
    return QString::fromUtf8(oauth_callback_page(provider, accepted));
}

// Gives an empty string when nothing matches, so a missing element fails against the expected
// text. The dot also matches line breaks, and a greedy (.*) runs to the last closing tag: a second
// title element would lengthen the result and fail the test.
QString first_match(const QString& text, const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption)
        .match(text)
        .captured(1);
}

struct Outcome {
    const char* provider;
    bool accepted;
    const char* title;
    const char* status_class;
    const char* mark;
    const char* lead;
};

TEST(OAuthCallbackPage, TitleClassMarkAndLeadFollowTheOutcome) {
    // The row with an empty provider covers the fallback, where "poczty" takes the place of the
    // name.
    const Outcome outcomes[] = {
        {"Google", true, "Autoryzacja Google odebrana", "ok", "✓",
         "Wróć do Tellvane. Aplikacja dokończy połączenie i pokaże jego wynik."},
        {"Microsoft", false, "Logowanie Microsoft nie zostało ukończone", "warn", "!",
         "Wróć do Tellvane i spróbuj ponownie, jeśli chcesz połączyć konto."},
        {"", true, "Autoryzacja poczty odebrana", "ok", "✓",
         "Wróć do Tellvane. Aplikacja dokończy połączenie i pokaże jego wynik."},
    };
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.title);
        const QString html = page(o.provider, o.accepted);
        EXPECT_EQ(first_match(html, "<title>(.*)</title>"), QString("Tellvane — ") + o.title);
        EXPECT_EQ(first_match(html, "<h1>(.*)</h1>"), QString(o.title));
        EXPECT_EQ(first_match(html, "<div class=\"status ([a-z]+)\">"), QString(o.status_class));
        EXPECT_EQ(first_match(html, "<span class=\"dot\">(.*)</span>"), QString(o.mark));
        // Lazy, unlike the patterns above, because the small note is a later paragraph and a
        // greedy match would run on into it.
        EXPECT_EQ(first_match(html, "</div>\\s*<p>(.*?)</p>"), QString(o.lead));
    }
}

TEST(OAuthCallbackPage, DefaultsToAccepted) {
    EXPECT_EQ(oauth_callback_page("Google"), oauth_callback_page("Google", true));
}

TEST(OAuthCallbackPage, ProviderNameIsEscapedInTitleAndHeading) {
    const QString html = page("<b>\"Evil\" & 'Co'", true);
    // The ampersand must be escaped once only: replacing it after the angle brackets would turn
    // &lt; into &amp;lt;.
    const QString escaped = "&lt;b&gt;&quot;Evil&quot; &amp; &#39;Co&#39;";
    EXPECT_EQ(first_match(html, "<title>(.*)</title>"),
              "Tellvane — Autoryzacja " + escaped + " odebrana");
    EXPECT_EQ(first_match(html, "<h1>(.*)</h1>"), "Autoryzacja " + escaped + " odebrana");
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_FALSE(html.contains("\"Evil\""));
}

TEST(OAuthCallbackPage, DocumentShapeAndFixedTexts) {
    const QString html = page("Google", true);
    EXPECT_TRUE(html.startsWith("<!doctype html>"));
    EXPECT_TRUE(html.contains("<html lang=\"pl\">"));
    EXPECT_TRUE(html.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(
        html.contains("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"));
    EXPECT_EQ(html.count("<style>"), 1);
    EXPECT_TRUE(html.contains("color-scheme:light dark"));
    EXPECT_TRUE(html.contains("@media (prefers-color-scheme:dark)"));
    EXPECT_TRUE(html.contains("<main class=\"card\">"));
    EXPECT_TRUE(html.contains("alt=\"Tellvane\">Tellvane</div>"));
    EXPECT_TRUE(html.contains(
        "<p class=\"small\">Ta lokalna strona nie przechowuje hasła do Twojej skrzynki.</p>"));
    // The order of the card's parts: brand, status, lead, links, note.
    const qsizetype brand = html.indexOf("class=\"brand\"");
    // No closing quote here, since a second class follows, as in "status ok". A missing status,
    // links or note gives -1 and fails against the part before it.
    const qsizetype status = html.indexOf("class=\"status");
    const qsizetype links = html.indexOf("class=\"links\"");
    const qsizetype note = html.indexOf("class=\"small\"");
    EXPECT_LT(brand, status);
    EXPECT_LT(status, links);
    EXPECT_LT(links, note);
}

TEST(OAuthCallbackPage, RefersToNothingButTheThreeLinksAndTheEmbeddedLogo) {
    const QString html = page("Microsoft", false);

    QStringList hrefs;
    auto it = QRegularExpression("href=\"([^\"]*)\"").globalMatch(html);
    while (it.hasNext())
        hrefs << it.next().captured(1);
    // Comparing whole lists fixes the order too, and fails on a fourth link.
    EXPECT_EQ(hrefs, QStringList({PRIVACY_URL, TERMS_URL, SUPPORT_URL}));
    const QString link_texts = first_match(html, "<div class=\"links\">(.*?)</div>");
    // noreferrer keeps the callback address, whose query can hold the code and state, out of the
    // Referer header of the linked sites.
    EXPECT_EQ(link_texts.count("target=\"_blank\" rel=\"noopener noreferrer\""), 3);
    for (const char* text : {">Polityka prywatności</a>", ">Warunki korzystania</a>", ">Pomoc</a>"})
        EXPECT_TRUE(link_texts.contains(QString::fromUtf8(text))) << text;

    QStringList sources;
    it = QRegularExpression("src=\"([^\"]*)\"").globalMatch(html);
    while (it.hasNext())
        sources << it.next().captured(1);
    EXPECT_EQ(sources, QStringList({OFFICIAL_LOGO_DATA_URI}));
    // None of these can match by chance inside the logo, because base64 has no colon, bracket, at
    // sign or angle bracket.
    for (const char* foreign : {"url(", "@import", "<link", "<script", "<iframe", "http://"})
        EXPECT_FALSE(html.contains(foreign)) << foreign;
}

TEST(OAuthCallbackPage, LogoIsAnEmbeddedPngAndTheLinksAreHttps) {
    const QString prefix = "data:image/png;base64,";
    ASSERT_TRUE(OFFICIAL_LOGO_DATA_URI.startsWith(prefix));
    // By default Qt skips bad base64 characters; with this option one bad character gives an empty
    // array, which then fails to load as a PNG.
    const QByteArray png =
        QByteArray::fromBase64(OFFICIAL_LOGO_DATA_URI.mid(prefix.size()).toLatin1(),
                               QByteArray::AbortOnBase64DecodingErrors);
    QImage logo;
    ASSERT_TRUE(logo.loadFromData(png, "PNG"));
    EXPECT_EQ(logo.width(), logo.height());
    EXPECT_GE(logo.width(), 46);
    // PRODUCT_URL is checked here although the page does not link to it.
    for (const char* url : {PRIVACY_URL, TERMS_URL, SUPPORT_URL, PRODUCT_URL})
        EXPECT_TRUE(QString(url).startsWith("https://")) << url;
}

}  // namespace
}  // namespace tellvane
