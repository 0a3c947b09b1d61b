// Message bodies come from the user's template files and CSV values, so the tokenizer sees
// arbitrary markup. Besides never failing, it promises that how the text is cut into `feed`
// calls changes nothing a handler sees; that promise is checked here against a one-call feed.

#include "fuzz_input.h"
#include "message/html_tokenizer.h"
#include "message/plain_text.h"

#include <QStringList>

using namespace tellvane;
using tellvane::fuzz::expect;

namespace {

class Recorder : public HtmlHandler {
  public:
    void start_tag(const QString& name, const HtmlAttributes& attributes,
                   bool self_closing) override {
        QString event = QStringLiteral("<") + name;
        for (const HtmlAttribute& attribute : attributes.items())
            event += u' ' + attribute.name +
                     (attribute.value ? u'=' + *attribute.value : QStringLiteral("!"));
        events << event + (self_closing ? QStringLiteral("/>") : QStringLiteral(">"));
    }
    void end_tag(const QString& name) override { events << QStringLiteral("</") + name; }
    void text(const QString& text) override { events << QStringLiteral("T") + text; }

    QStringList events;
};

QStringList events_of(const QString& html, qsizetype chunk) {
    Recorder recorder;
    HtmlTokenizer tokenizer(recorder);
    if (chunk <= 0) {
        tokenizer.feed(html);
    } else {
        // Varying the cut keeps every boundary inside a tag, a reference or a comment reachable.
        for (qsizetype pos = 0, step = 1; pos < html.size(); pos += step, step = step % chunk + 1)
            tokenizer.feed(QStringView(html).sliced(pos, std::min(step, html.size() - pos)));
    }
    tokenizer.close();
    return recorder.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tellvane::fuzz::FuzzInput input(data, size);
    const QString html = input.rest();

    const QString text = plain_text(html);
    for (const QChar c : {QChar(u'\r'), QChar(0x0B), QChar(0x0C), QChar(0x2028), QChar(0x2029)})
        expect(!text.contains(c), "a line break other than LF in plain text");
    expect(!text.startsWith(u'\n') && !text.endsWith(u'\n'), "blank line at an end");
    expect(!text.contains(QStringLiteral("\n\n\n")), "more than one blank line in a row");

    const QStringList whole = events_of(html, 0);
    expect(events_of(html, 7) == whole, "events depend on how the input was fed");

    decode_character_references(html, false);
    decode_character_references(html, true);
    return 0;
}
