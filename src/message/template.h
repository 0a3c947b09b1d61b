#pragma once

#include "core/fields.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tellvane {

// How a template's placeholders are filled.
struct Filling {
    // An HTML body: a value is text, so "&", "<", ">", '"' and "'" go in as entities and the
    // recipient sees what the cell holds; a column whose name ends in "_html" goes in as markup.
    bool html = false;
    // What "subject" stands for instead of the row's value: the message's own subject, filled.
    const QString* subject = nullptr;
};

// Whether a column's values go into an HTML body as markup rather than as text.
bool markup_column(const QString& name);

// A message body with "$name" and "${name}" placeholders and "$$" for a literal dollar sign.
// The template is read once and then filled for every recipient, which is what keeps
// re-rendering a 50 000-row campaign quick.
class Template {
  public:
    explicit Template(const QString& text);

    const QString& text() const { return text_; }
    // Empty or only white space: there is nothing to send.
    bool blank() const { return blank_; }
    // Whether a placeholder names `name`.
    bool uses(const QString& name) const;
    // Scripts, frames, forms, event handlers or javascript: links anywhere in the text: the
    // text pattern below, or active markup (see active_markup).
    bool active_content() const { return active_; }

    // The first problem met reading the placeholders from the start: a name missing from
    // `values` gives "Brak kolumny w CSV: 'name'", a malformed "$" its own message. Empty
    // when the template can be filled.
    QString check(const Fields& values) const;
    // The text with every placeholder replaced by its value as `how` says, in UTF-8. Only
    // meaningful when check() found nothing. Throws ValidationError with
    // BODY_TOO_LARGE_MESSAGE, before allocating anything, when the result would be longer than
    // MAX_BODY_BYTES.
    QByteArray fill(const Fields& values, const Filling& how = {}) const;
    // The column whose value brings active markup into the text filled as `how` says, which the
    // template on its own does not have; nothing when the filled text is as static as the
    // template. Only meaningful when check() found nothing and active_content() is false.
    std::optional<QString> active_column(const Fields& values, const Filling& how = {}) const;

  private:
    struct Piece {
        QString text;      // literal text, "$$" already turned into "$"
        bool placeholder;  // when true, `text` is the variable's name
        QByteArray utf8;   // a literal's text in UTF-8, written as it is into every body
        qsizetype at = 0;  // where the piece starts in the template
        // A placeholder in plain text, outside any tag, comment or script or style element and
        // not right after a "<": a value without "<" there cannot change the markup.
        bool in_text = false;
        // A placeholder inside a quoted attribute value: the index of its QuotedSlot, else -1.
        // A value without that quote character changes nothing but the attribute's value.
        int quoted = -1;
        int name = -1;  // a placeholder's index in names_
    };
    struct QuotedSlot {
        QString element;
        QString attribute;
        QChar quote;
        std::size_t source;       // which quoted value of the template
        std::size_t first_piece;  // the piece of its first placeholder
        // Literal text (name -1), or a placeholder's index in names_.
        std::vector<std::pair<QString, int>> parts;
    };

    void find_placeholders_in_text();
    // Each of names_' values as it goes into the text (empty where `values` has none), escaped
    // into `escaped` (which comes in empty) where `how` asks for it. A template names the same few
    // columns again and again, and 50,000 rows would otherwise look each one up at every mention.
    std::vector<QStringView> inserted(const Fields& values, const Filling& how,
                                      std::vector<QString>& escaped) const;

    QString text_;
    bool blank_ = false;
    bool active_ = false;
    std::vector<Piece> pieces_;   // up to the first malformed "$"
    std::vector<QString> names_;  // the placeholders' names, each once, in order of appearance
    std::vector<bool> markup_;    // for each of names_, whether it is a markup column
    std::vector<QuotedSlot> quoted_;
    QString malformed_;  // its message, empty when there is none
};

// The largest template file we load: a mail body beyond this is not one people read.
inline constexpr qint64 MAX_TEMPLATE_BYTES = 2097152;

// The largest body a filled template may have, in UTF-8 bytes. The smallest limit among our
// transports is Microsoft Graph's: 4 MB per request, which holds the message in base64, so 3 MB
// of message. A message carries its body twice (HTML and the plain text made from it), each
// with a transfer encoding that base64 bounds at a third more, so 1 MB of body keeps a message
// without files within it, and within Gmail's 25 MB, SendGrid's 30 MB and the 10 MB many SMTP
// servers accept. It is also ten times what Gmail shows before it clips a message.
inline constexpr qsizetype MAX_BODY_BYTES = 1'000'000;
inline const QString BODY_TOO_LARGE_MESSAGE = QStringLiteral(
    "Wiadomość po wstawieniu danych przekracza 1 MB. Skróć szablon lub wartości w pliku.");

// A template file's text: UTF-8 only, one leading byte-order mark dropped. Throws
// ValidationError for a file too large or not UTF-8, FileError when it cannot be read.
QString read_template_file(const QString& path);

}  // namespace tellvane
