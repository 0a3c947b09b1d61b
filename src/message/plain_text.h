#pragma once

#include "message/html_tokenizer.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace tellvane {

// Elements that stand on their own lines, with a blank line around them.
inline const QSet<QString> BLOCKS = {
    "p",  "div", "section", "article", "header", "footer", "blockquote", "h1", "h2",    "h3",
    "h4", "h5",  "h6",      "ul",      "ol",     "dl",     "dt",         "dd", "table", "pre"};
// Elements that never have content or an end tag.
inline const QSet<QString> VOID = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                   "input", "link", "meta", "param", "source", "track", "wbr"};
// Elements whose content a reader never sees.
inline const QSet<QString> OMIT = {"head", "script", "style", "template"};

// Turns the events of an HtmlTokenizer into the readable text of the plain-text alternative:
// hidden content dropped, blocks as blank lines, list items as dashes, and every link's target
// after its text, character for character, so the reader can see where a link really goes.
class PlainText : public HtmlHandler {
  public:
    void start_tag(const QString& name, const HtmlAttributes& attributes,
                   bool self_closing) override;
    void end_tag(const QString& name) override;
    void text(const QString& text) override;

    // Closes whatever is still open and returns the cleaned-up text (line feeds only).
    QString result();

  private:
    struct Frame {
        QString tag;
        bool hidden = false;
        std::optional<QString> link_target;  // only for an `a` with `href`
        std::size_t start = 0;               // number of fragments when the element opened
    };

    bool hidden() const { return !stack.empty() && stack.back().hidden; }
    void append(QStringView fragment);
    QStringView last_fragment() const;
    QStringView label(std::size_t start) const;
    void separate(const QString& tag);
    void finish_frame();

    // The fragments appended so far, one after the other in `text_`; fragment i starts at
    // starts_[i]. A link's label is everything after the link opened, trimmed: with nested
    // links over a long text, building each label anew was quadratic, so what trimming needs
    // is kept per fragment instead.
    QString text_;
    std::vector<qsizetype> starts_;
    std::vector<qsizetype> lead_;   // white space at the start of each fragment
    std::vector<qsizetype> trail_;  // and at its end (the whole fragment when it is blank)
    // blank_free_[i]: how many of the first i fragments hold something other than white space.
    std::vector<std::size_t> blank_free_{0};
    std::vector<Frame> stack;
    // How many frames of each tag are open, so a stray end tag or a text run inside `pre` is
    // decided without walking a deep stack of unclosed elements.
    QHash<QString, int> open_;
    int open_pre_ = 0;  // the count of "pre" in open_, asked for every run of text
};

// The plain text of a final, personalised HTML message.
QString plain_text(const QString& final_html);

}  // namespace tellvane
