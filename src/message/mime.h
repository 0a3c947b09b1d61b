#pragma once

#include "attachments/attachment.h"
#include "message/record.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tellvane {

struct MimeHeader {
    QString name;
    QString value;  // as the reader should see it: Unicode, unfolded, never a line break
};

// One text part; its charset is always utf-8.
struct MimePart {
    QString content_type;       // "text/plain" or "text/html"
    QByteArray text;            // UTF-8, line feeds as given; the wire form uses CRLF
    QString transfer_encoding;  // "7bit", "8bit", "quoted-printable" or "base64"
};

// One file part: what it is and its content as base64 lines, encoded once when it is added.
struct MimeAttachment {
    Attachment file;
    QByteArray body;
};

// An outgoing Internet message. Headers are kept in wire order as Unicode text, so every
// transport can read back exactly what was decided here; encoding, folding and CRLF happen
// only in `to_bytes`.
class MimeMessage {
  public:
    const std::vector<MimeHeader>& headers() const { return headers_; }
    bool has_header(QStringView name) const;
    // The first header of that name (ASCII case ignored), empty when there is none.
    QString header(QStringView name) const;
    // Replaces the value of the first header of that name in place, or appends the header.
    // Throws ValidationError when the value holds a carriage return or a line feed, so nothing
    // can smuggle a header of its own onto the wire.
    void set_header(const QString& name, const QString& value);

    // The body, in UTF-8: one text/plain part, or a multipart/alternative of plain text and
    // HTML. Either appends MIME-Version and Content-Type (and, for one part,
    // Content-Transfer-Encoding) after the headers set so far.
    void set_text(const QByteArray& text);
    void set_alternative(const QByteArray& plain, const QByteArray& html);

    // Wraps the body set so far and the files before it in multipart/mixed and adds `file` as
    // the next part, its content taken from `read` piece by piece and encoded as it comes.
    // Call it after set_text or set_alternative. Whatever `read` throws passes through and
    // leaves the message without this file.
    void add_attachment(const Attachment& file, const ContentReader& read);
    const std::vector<MimeAttachment>& attachments() const { return attachments_; }

    // Whether the text body is multipart/alternative (attachments or not).
    bool is_multipart() const { return !boundary_.isEmpty(); }
    // The text parts; the attachments are apart, in `attachments`.
    const std::vector<MimePart>& parts() const { return parts_; }
    // The text of the first part of that content type, empty when there is none.
    QString part_text(QStringView content_type) const;

    QString subject() const { return header(u"Subject"); }
    QString from() const { return header(u"From"); }
    QString to() const { return header(u"To"); }
    QString reply_to() const { return header(u"Reply-To"); }
    QString message_id() const { return header(u"Message-ID"); }
    QString plain_part() const { return part_text(u"text/plain"); }
    QString html_part() const { return part_text(u"text/html"); }

    // The wire form: CRLF line ends, header lines folded at 78 characters, text outside ASCII
    // in headers as RFC 2047 encoded words in UTF-8. The same message always gives the same
    // bytes.
    QByteArray to_bytes() const;
    // Whether a part goes out with the 8bit transfer encoding, which only a server that
    // announced 8BITMIME may be sent.
    bool has_8bit_part() const;
    // The wire form for a server without 8BITMIME: every 8bit part quoted-printable instead,
    // everything else as `to_bytes` writes it.
    QByteArray to_7bit_bytes() const;

  private:
    QByteArray serialise(bool seven_bit) const;
    // The text body's own header lines when it is a part of multipart/mixed.
    QByteArray body_headers(bool seven_bit) const;
    void append_text_body(QByteArray& out, bool seven_bit) const;

    std::vector<MimeHeader> headers_;
    std::vector<MimePart> parts_;
    std::vector<QByteArray> bodies_;  // each part's encoded body, made once when it is set
    QString boundary_;
    std::vector<MimeAttachment> attachments_;
    QString mixed_boundary_;
};

// The transfer encoding a text part is sent with: 7bit or 8bit while every line fits in 78
// bytes, otherwise quoted-printable, or base64 when that is shorter for the first ten lines.
QString transfer_encoding_for(const QString& text);

// "Tue, 13 Oct 2026 10:00:00 +0000" for seconds since the epoch. Throws ValidationError for a
// time outside the years 1970 to 9999 (see check_message_time).
QString rfc5322_date(double seconds);

// The tree of parts of `message` as lines of text, indented by nesting, with `files` listed as
// the attachments they will be (the preview shows the structure without reading any file).
QString mime_structure(const MimeMessage& message, const std::vector<Attachment>& files = {});

// An upper bound of the wire size of `record`'s message, its files counted exactly: the size
// limits are judged before launch, without building thousands of messages.
qint64 estimated_message_size(const Record& record);

// The complete message for one attempt to send `record` from `sender` at `now`, its
// attachments read through `read`. Throws ValidationError when the record's address or subject
// no longer passes validation, RuntimeError when it has attachments and no `read` to get them
// (a message is never sent without the files it was prepared with).
MimeMessage mime_message(const QString& sender, const Record& record, double now,
                         const ContentReader& read = {});

}  // namespace tellvane
