#pragma once

#include "core/fields.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tellvane {

// A message body with "$name" and "${name}" placeholders and "$$" for a literal dollar sign.
// The template is read once and then filled for every recipient, which is what keeps
// re-rendering a 50 000-row campaign quick.
class Template {
  public:
    explicit Template(const QString& text);

    const QString& text() const { return text_; }
    // Empty or only white space: there is nothing to send.
    bool blank() const { return blank_; }
    // Scripts, frames, forms, event handlers or javascript: links anywhere in the text.
    bool active_content() const { return active_; }

    // The first problem met reading the placeholders from the start: a name missing from
    // `values` gives "Brak kolumny w CSV: 'name'", a malformed "$" its own message. Empty
    // when the template can be filled.
    QString check(const Fields& values) const;
    // The text with every placeholder replaced by its value, inserted as it stands, in UTF-8.
    // Only meaningful when check() found nothing.
    QByteArray fill(const Fields& values) const;

  private:
    struct Piece {
        QString text;      // literal text, "$$" already turned into "$"
        bool placeholder;  // when true, `text` is the variable's name
        QByteArray utf8;   // a literal's text in UTF-8, written as it is into every body
    };

    QString text_;
    bool blank_ = false;
    bool active_ = false;
    std::vector<Piece> pieces_;  // up to the first malformed "$"
    QString malformed_;          // its message, empty when there is none
};

// The largest template file we load: a mail body beyond this is not one people read.
inline constexpr qint64 MAX_TEMPLATE_BYTES = 2097152;

// A template file's text: UTF-8 only, one leading byte-order mark dropped. Throws
// ValidationError for a file too large or not UTF-8, FileError when it cannot be read.
QString read_template_file(const QString& path);

}  // namespace tellvane
