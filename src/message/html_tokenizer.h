#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace tellvane {

// Where a piece of markup stands in the whole document fed to a tokenizer, in UTF-16 units.
struct HtmlSpan {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// One attribute of a start tag. `value` is empty for an attribute written without one
// (`<p hidden>`), which is not the same as an empty value (`<a href="">`).
struct HtmlAttribute {
    QString name;
    std::optional<QString> value;
    HtmlSpan span;  // from the name to the end of the value
};

// The attributes of one tag in source order; a repeated name keeps its first position and its
// last value. Names are looked up by hash once a tag has more than a few, so a tag of 100 000
// attributes is read in linear time.
class HtmlAttributes {
  public:
    bool contains(const QString& name) const { return find(name) != nullptr; }
    const HtmlAttribute* find(const QString& name) const;
    // The value, or `fallback` when the attribute is absent or has no value.
    QString value(const QString& name, const QString& fallback = {}) const;
    void set(const QString& name, std::optional<QString> value, HtmlSpan span = {});

    const std::vector<HtmlAttribute>& items() const { return items_; }
    // The earlier occurrences of repeated names, which set() replaced: a browser keeps the
    // first value, so whoever judges what a browser would do must see these too.
    const std::vector<HtmlAttribute>& replaced() const { return replaced_; }
    bool empty() const { return items_.empty(); }

    HtmlSpan tag_span;  // the whole tag, from "<" to ">"

  private:
    std::vector<HtmlAttribute> items_;
    std::vector<HtmlAttribute> replaced_;
    QHash<QString, std::size_t> index_;  // name -> position in items_, once there are many
};

// Receives what the tokenizer finds. Tag and attribute names arrive lower-cased and character
// references are already decoded; comments, doctypes and processing instructions never arrive.
class HtmlHandler {
  public:
    virtual ~HtmlHandler() = default;
    virtual void start_tag(const QString& name, const HtmlAttributes& attributes,
                           bool self_closing) = 0;
    virtual void end_tag(const QString& name) = 0;
    virtual void text(const QString& text) = 0;
    // Every piece of markup read (tags, comments, doctypes, an unfinished tag dropped at the
    // end), after its own events.
    virtual void markup(HtmlSpan) {}
};

// A forgiving HTML tokenizer: whatever the markup, it never throws. Text between two pieces of
// markup arrives as one `text` call, however the input was split across `feed` calls, so a
// handler sees the same events for the same document.
class HtmlTokenizer {
  public:
    explicit HtmlTokenizer(HtmlHandler& handler) : handler_(handler) {}

    void feed(QStringView chunk);
    // Ends the document: delivers buffered text and drops a tag or comment left unfinished.
    void close();

  private:
    enum class Step { Done, NeedMore, Literal };

    void run(bool at_end);
    Step markup(qsizetype& pos, bool at_end);
    Step unfinished(qsizetype& pos, bool at_end);
    Step tag(qsizetype& pos, bool at_end);
    Step end_tag(qsizetype& pos, bool at_end);
    Step raw_text(qsizetype& pos, bool at_end);
    void flush_text();

    HtmlHandler& handler_;
    QString buffer_;
    QString pending_text_;    // undecoded text waiting for the next piece of markup
    QString raw_tag_;         // "script" or "style" while their content is being read
    qsizetype consumed_ = 0;  // characters dropped from the front of buffer_ so far
    // An unfinished tag or comment is dropped if the document ends there; remembering where
    // one was found spares reading it again at close() when nothing came after it.
    qsizetype unfinished_at_ = -1;
    qsizetype unfinished_until_ = -1;
};

// Decodes the named and numeric character references in `raw`. Inside an attribute value a
// legacy name without ';' followed by a letter, digit or '=' stays as written, so query strings
// such as "?a=1&copy=2" survive.
QString decode_character_references(QStringView raw, bool in_attribute);

}  // namespace tellvane
