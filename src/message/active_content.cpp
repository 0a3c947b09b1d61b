#include "message/active_content.h"

#include <QSet>

namespace tellvane {

namespace {

const QSet<QString> ACTIVE_ELEMENTS = {"script", "iframe", "frame", "applet",
                                       "object", "embed",  "form"};

// Attributes whose value a browser loads, follows or submits to.
const QSet<QString> URL_ATTRIBUTES = {
    "href",   "src",     "action",   "formaction", "xlink:href", "data",   "background",
    "poster", "cite",    "codebase", "longdesc",   "lowsrc",     "dynsrc", "usemap",
    "srcset", "archive", "classid",  "ping",       "manifest",   "icon",   "profile"};

// SVG animation can set an href to any of these values.
const QSet<QString> ANIMATION_ELEMENTS = {"animate", "set"};
const QSet<QString> ANIMATION_VALUES = {"to", "from", "values"};

char16_t ascii_lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// The start of the value, lower-cased, without the characters a URL parser skips or a browser
// ignores before the colon: every ASCII control character and space, wherever it stands. The
// start is enough for a scheme and a data: media type.
QString scheme_text(QStringView value) {
    constexpr qsizetype ENOUGH = 256;
    QString out;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F)
            continue;
        out += QChar(ascii_lower(u));
        if (out.size() == ENOUGH)
            break;
    }
    return out;
}

bool active_url(QStringView value) {
    const QString url = scheme_text(value);
    if (url.startsWith(u"javascript:") || url.startsWith(u"vbscript:"))
        return true;
    if (!url.startsWith(u"data:"))
        return false;
    // Images are the one kind of data a message legitimately carries inline; SVG can script.
    const QStringView type = QStringView(url).sliced(5);
    qsizetype end = 0;
    while (end < type.size() && type[end] != u';' && type[end] != u',')
        ++end;
    const QStringView media = type.first(end);
    return !media.startsWith(u"image/") || media == u"image/svg+xml";
}

// Every piece of a list-valued attribute (srcset, ping, animation values) is a URL of its own.
bool active_url_list(QStringView value, QChar separator) {
    for (qsizetype start = 0; start <= value.size();) {
        qsizetype end = value.indexOf(separator, start);
        if (end < 0)
            end = value.size();
        if (active_url(value.sliced(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

bool equals_ascii_folded(QStringView value, QStringView lower) {
    const QStringView trimmed = value.trimmed();
    if (trimmed.size() != lower.size())
        return false;
    for (qsizetype i = 0; i < trimmed.size(); ++i)
        if (ascii_lower(trimmed[i].unicode()) != lower[i].unicode())
            return false;
    return true;
}

// Elements whose content a browser reads as text up to their own end tag, but only in HTML:
// inside <svg> or <math> the same content is markup, and <noscript> is markup wherever scripts
// are off, as in a mail reader. We read <style> as text and the others as markup, so where the
// two readings could differ, someone could hide a tag from us in an attribute value that
// contains the end tag ("<title><a title='</title><img onerror=...>'>"). They agree exactly
// when no "<" stands in the content before that end tag, which is what is asked of them.
const QSet<QString> TEXT_CONTENT_ELEMENTS = {"title",    "textarea", "xmp",      "noembed",
                                             "noframes", "noscript", "plaintext"};

bool is_end_tag_of(QStringView html, qsizetype at, QStringView name) {
    const qsizetype after = at + 2 + name.size();
    if (after > html.size() || html[at + 1] != u'/')
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (ascii_lower(html[at + 2 + i].unicode()) != name[i].unicode())
            return false;
    if (after == html.size())
        return true;
    const char16_t c = html[after].unicode();
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
}

class ActiveFinder : public HtmlHandler {
  public:
    explicit ActiveFinder(QStringView html) : html_(html) {}

    void start_tag(const QString& name, const HtmlAttributes& attributes,
                   bool self_closing) override {
        if (found)
            return;
        if (ACTIVE_ELEMENTS.contains(name) || (name == u"base" && attributes.contains("href"))) {
            found = attributes.tag_span;
            return;
        }
        if (name == u"svg" || name == u"math")
            foreign_ = true;  // never undone: the tree decides when it ends, and we keep no tree
        // HTML ignores "/>" on these, so "<style/>" starts text content too, which our reading
        // does not.
        if (TEXT_CONTENT_ELEMENTS.contains(name) ||
            (name == u"style" && (foreign_ || self_closing))) {
            const qsizetype lt = html_.indexOf(u'<', attributes.tag_span.end);
            if (lt >= 0 && (name == u"plaintext" || !is_end_tag_of(html_, lt, name))) {
                found = HtmlSpan{attributes.tag_span.begin, lt + 1};
                return;
            }
        }
        // A browser keeps the first of repeated attributes and we the last: both are judged.
        for (const auto* list : {&attributes.items(), &attributes.replaced()})
            for (const HtmlAttribute& a : *list)
                if (a.value && active_attribute(name, a.name, *a.value)) {
                    found = a.span;
                    return;
                }
    }
    void end_tag(const QString&) override {}
    void text(const QString&) override {}

    std::optional<HtmlSpan> found;

  private:
    QStringView html_;
    bool foreign_ = false;  // an <svg> or <math> has started
};

}  // namespace

bool active_attribute(const QString& element, const QString& name, const QString& value) {
    if (name.size() > 2 && name.startsWith(u"on"))
        return true;
    if (URL_ATTRIBUTES.contains(name))
        return active_url_list(value, u',');
    if (ANIMATION_ELEMENTS.contains(element) && ANIMATION_VALUES.contains(name))
        return active_url_list(value, u';');
    if (element == u"meta" && name == u"http-equiv")
        return equals_ascii_folded(value, u"refresh");
    return false;
}

std::optional<HtmlSpan> active_markup(QStringView html) {
    ActiveFinder finder(html);
    HtmlTokenizer tokenizer(finder);
    tokenizer.feed(html);
    tokenizer.close();
    return finder.found;
}

}  // namespace tellvane
