#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The byte-level pieces of the MIME wire form, kept apart from the message object so each rule
// can be read (and tested) on its own.
namespace tellvane::mime {

inline constexpr int MAX_HEADER_LINE = 78;
inline constexpr int MAX_BODY_LINE = 78;

// "Name: value" as one or more CRLF-terminated lines of at most 78 characters where white space
// allows it. Text outside ASCII becomes RFC 2047 encoded words in UTF-8; in address headers
// ("Jan Kowalski <jan@example.com>") the whole display name is encoded so a comma or a bracket
// in it can never be read as address syntax.
QByteArray header_lines(const QString& name, const QString& value);

// UTF-8 with every line end (CRLF, CR or LF) written as CRLF, ending with CRLF.
QByteArray crlf_text(const QByteArray& utf8);
QByteArray crlf_text(const QString& text);

// Quoted-printable of CRLF-lined data: hard line breaks kept, soft breaks before 76 characters.
QByteArray quoted_printable(const QByteArray& data);
// Base64 in lines of 76 characters, each ending with CRLF.
QByteArray base64_lines(const QByteArray& data);
// The sizes the two would have, without making them.
qsizetype quoted_printable_size(QByteArrayView data);
qsizetype base64_lines_size(qsizetype bytes);

// Base64 lines written as the data arrives in pieces: every whole line of a piece at once, the
// few bytes short of a line kept for the next piece or `finish`.
class Base64Lines {
  public:
    explicit Base64Lines(QByteArray& out) : out_(out) {}
    void add(QByteArrayView piece);
    void finish();

  private:
    QByteArray& out_;
    QByteArray pending_;
};

// The header lines of one attachment part: Content-Type with the name, Content-Disposition
// with the file name and Content-Transfer-Encoding base64. A name that is not plain ASCII (or
// too long for one line) goes into the disposition as RFC 2231 parameter continuations in
// UTF-8, which current readers take, and into the type's "name" as RFC 2047 encoded words,
// which is what older ones read.
QByteArray attachment_headers(const QString& content_type, const QString& name);

}  // namespace tellvane::mime
