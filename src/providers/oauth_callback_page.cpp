/*
 * Builds one complete HTML document by appending strings in document order and encodes it as UTF-8
 * at the very end. The provider name, the one text a caller hands in, goes through html_escape
 * before it becomes part of any wording; the fixed texts are appended as they stand. The
 * `accepted` flag picks the wording, the colour class and the sign together, so they agree. No
 * state is kept between calls.
 */
#include "providers/oauth_callback_page.h"

#include "providers/public_links.h"

namespace tellvane {

namespace {

// Light scheme first; the dark block only recolours. The page declares both schemes so the
// browser's own form controls and scroll bars follow the user's choice as well.
const char* const STYLE =
    ":root{color-scheme:light dark}"
    "html{font-family:\"Segoe UI\",Arial,sans-serif}"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#f4f6fa;color:#1f2937}"
    ".card{box-sizing:border-box;width:min(620px,calc(100vw - 40px));background:#fff;"
    "border:1px solid #d8dee7;border-radius:18px;padding:36px;"
    "box-shadow:0 14px 40px rgba(30,45,70,.12)}"
    ".brand{display:flex;align-items:center;gap:12px;font-weight:700;font-size:20px}"
    ".logo{display:block;width:46px;height:46px;object-fit:contain}"
    ".status{display:flex;align-items:center;gap:12px;margin:28px 0 10px}"
    ".dot{flex:none;width:34px;height:34px;border-radius:50%;display:flex;align-items:center;"
    "justify-content:center;font-weight:800}"
    ".ok .dot{background:#e8f7ee;color:#17623a}"
    ".warn .dot{background:#fff4dd;color:#805214}"
    "h1{font-size:24px;margin:0}"
    "p{line-height:1.55;color:#4b5563}"
    ".links{display:flex;flex-wrap:wrap;gap:14px 22px;margin-top:26px;padding-top:18px;"
    "border-top:1px solid #e5e7eb}"
    ".links a{color:#315cd3;font-weight:600;text-decoration:none}"
    ".links a:hover{text-decoration:underline}"
    ".small{font-size:12px;color:#6b7280;margin:18px 0 0}"
    "@media (prefers-color-scheme:dark){"
    "body{background:#181b20;color:#eef2f7}"
    ".card{background:#22262d;border-color:#3a414c}"
    "p,.small{color:#b8c0cc}"
    ".links{border-top-color:#3a414c}}";

// Only the address is escaped here; `text` goes in as HTML, so a caller with text from outside
// must pass it through html_escape first. The two-argument form of arg fills both places in one
// pass, so a percent sign in an encoded address is not taken for a placeholder.
QString link(const char* url, const QString& text) {
    return QStringLiteral("<a href=\"%1\" target=\"_blank\" rel=\"noopener noreferrer\">%2</a>")
        .arg(html_escape(QString::fromUtf8(url)), text);
}

}  // namespace

// Works in one pass over the input, so the ampersand of a reference it has just written is not
// escaped again. Calling it twice on the same text does escape twice: one ampersand becomes 5
// characters, then 9.
QString html_escape(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                escaped += u"&amp;";
                break;
            case '<':
                escaped += u"&lt;";
                break;
            case '>':
                escaped += u"&gt;";
                break;
            case '"':
                escaped += u"&quot;";
                break;
            case '\'':
                escaped += u"&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

QByteArray oauth_callback_page(const QString& provider_name, bool accepted) {
    // Escaped once, here; `title` carries the result into both the title element and the heading
    // and must not be escaped again.
    const QString provider = html_escape(provider_name.isEmpty() ? "poczty" : provider_name);
    const QString title = accepted ? QString("Autoryzacja %1 odebrana").arg(provider)
                                   : QString("Logowanie %1 nie zostało ukończone").arg(provider);
    const QString lead =
        accepted ? "Wróć do Tellvane. Aplikacja dokończy połączenie i pokaże jego wynik."
                 : "Wróć do Tellvane i spróbuj ponownie, jeśli chcesz połączyć konto.";

    QString page;
    page += "<!doctype html>\n<html lang=\"pl\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
    page += "<title>Tellvane — " + title + "</title>\n";
    // fromLatin1 fits because the style sheet is pure ASCII; other letters added there would come
    // out garbled.
    page += "<style>" + QString::fromLatin1(STYLE) + "</style>\n</head>\n<body>\n";
    page += "<main class=\"card\">\n";
    page += "<div class=\"brand\"><img class=\"logo\" src=\"" + OFFICIAL_LOGO_DATA_URI +
            "\" alt=\"Tellvane\">Tellvane</div>\n";
    // All three are filled in one pass, so a provider name that holds something like %2 stays
    // literal text in the heading.
    page += QString("<div class=\"status %1\"><span class=\"dot\">%2</span><h1>%3</h1></div>\n")
                .arg(QString(accepted ? "ok" : "warn"), QString(accepted ? "✓" : "!"), title);
    page += "<p>" + lead + "</p>\n";
    page += "<div class=\"links\">" + link(PRIVACY_URL, "Polityka prywatności") +
            link(TERMS_URL, "Warunki korzystania") + link(SUPPORT_URL, "Pomoc") + "</div>\n";
    page += "<p class=\"small\">Ta lokalna strona nie przechowuje hasła do Twojej skrzynki.</p>\n";
    page += "</main>\n</body>\n</html>\n";
    return page.toUtf8();
}

}  // namespace tellvane
