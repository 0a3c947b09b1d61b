/*
 * Builds a mail message from one text body or from a plain and an HTML alternative, and writes it
 * out as bytes. set_text and set_alternative turn the text into CRLF lines, choose a transfer
 * encoding, and replace parts_ and bodies_ together, so the same index in both means the same
 * part. They also rewrite the MIME fields in headers_, which must agree with the bodies because
 * to_bytes copies both out without checking. to_7bit_bytes re-encodes a copy, so the message
 * itself stays as it was.
 */
#include "content/mime.h"

#include "content/address.h"
#include "content/message_id.h"
#include "content/mime_encoding.h"

#include <algorithm>

namespace tellvane {

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");
const QString TEXT_PLAIN = QStringLiteral("text/plain");
const QString TEXT_HTML = QStringLiteral("text/html");
const QString CONTENT_TYPE = QStringLiteral("Content-Type");
const QString TRANSFER_ENCODING = QStringLiteral("Content-Transfer-Encoding");

QString text_content_type(const QString& type) {
    return type + QStringLiteral("; charset=\"utf-8\"");
}

// Expects text that has been through crlf_text. The loop looks at pairs of bytes, so the last byte
// is not tested for ASCII and a line is measured when its CRLF is met: "abc\r\nde\r\n" gives a
// longest line of 3 and a second line starting at 5.
QString choose_encoding(const QByteArray& data) {
    bool ascii = true;
    qsizetype longest = 0;
    qsizetype line_start = 0;
    qsizetype tenth_line_end = -1;
    int lines = 0;
    for (qsizetype i = 0; i + 1 < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            ascii = false;
        if (data[i] == '\r' && data[i + 1] == '\n') {
            longest = std::max(longest, i - line_start);
            line_start = i + 2;
            if (++lines == 10)
                tenth_line_end = line_start;
            ++i;
        }
    }
    if (longest <= mime::MAX_BODY_LINE)
        return ascii ? QStringLiteral("7bit") : QStringLiteral("8bit");
    // Lines too long to go out as they are need a real encoding, and the smaller result wins, with
    // quoted-printable taking a tie. Sizes come from the first ten lines, or from the whole data
    // when it has fewer.
    const QByteArrayView sample =
        tenth_line_end < 0 ? QByteArrayView(data) : QByteArrayView(data).first(tenth_line_end);
    return mime::base64_lines_size(sample.size()) < mime::quoted_printable_size(sample)
               ? QStringLiteral("base64")
               : QStringLiteral("quoted-printable");
}

// The part with its transfer encoding chosen, and its body as it goes on the wire.
std::pair<MimePart, QByteArray> text_part(const QString& type, const QByteArray& text) {
    const QByteArray data = mime::crlf_text(text);
    // The part keeps the text as given, for part_text to return; the second of the pair is the
    // encoded form that to_bytes writes.
    MimePart part{type, text, choose_encoding(data)};
    if (part.transfer_encoding == u"base64")
        return {part, mime::base64_lines(data)};
    if (part.transfer_encoding == u"quoted-printable")
        return {part, mime::quoted_printable(data)};
    return {part, data};
}

}  // namespace

QString transfer_encoding_for(const QString& text) {
    return choose_encoding(mime::crlf_text(text));
}

bool MimeMessage::has_header(QStringView name) const {
    return std::any_of(headers_.begin(), headers_.end(), [&](const MimeHeader& h) {
        return h.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString MimeMessage::header(QStringView name) const {
    // The first match wins. An absent field and an empty one both give an empty string, so
    // has_header is needed to tell them apart.
    for (const MimeHeader& h : headers_)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return {};
}

void MimeMessage::set_header(const QString& name, const QString& value) {
    // `header` refuses such a value with the sentence the user already knows from it.
    if (value.contains(u'\r') || value.contains(u'\n'))
        tellvane::header(value);
    // Replacing a value keeps the field's place and the spelling of its name, so setting
    // Content-Type again neither reorders the fields nor adds a second one.
    for (MimeHeader& h : headers_) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0) {
            h.value = value;
            return;
        }
    }
    headers_.push_back({name, value});
}

void MimeMessage::set_text(const QByteArray& text) {
    boundary_.clear();
    auto [part, body] = text_part(TEXT_PLAIN, text);
    parts_ = {part};
    bodies_ = {body};
    set_header(QStringLiteral("MIME-Version"), QStringLiteral("1.0"));
    set_header(CONTENT_TYPE, text_content_type(TEXT_PLAIN));
    set_header(TRANSFER_ENCODING, parts_.front().transfer_encoding);
}

void MimeMessage::set_alternative(const QByteArray& plain, const QByteArray& html) {
    // "=_" cannot occur in quoted-printable or base64 text, and 128 random bits make a clash
    // with 7bit or 8bit text out of reach.
    boundary_ = QStringLiteral("=_") + QString::fromLatin1(secure_random_bytes(16).toHex());
    auto [plain_part, plain_body] = text_part(TEXT_PLAIN, plain);
    auto [html_part, html_body] = text_part(TEXT_HTML, html);
    // Plain text goes first because readers of multipart/alternative prefer the last part they can
    // show.
    parts_ = {plain_part, html_part};
    bodies_ = {plain_body, html_body};
    // A transfer encoding left by set_text would describe the single body just replaced; to_bytes
    // states it per part instead.
    std::erase_if(headers_, [](const MimeHeader& h) {
        return h.name.compare(TRANSFER_ENCODING, Qt::CaseInsensitive) == 0;
    });
    set_header(QStringLiteral("MIME-Version"), QStringLiteral("1.0"));
    set_header(CONTENT_TYPE,
               QStringLiteral("multipart/alternative; boundary=\"") + boundary_ + u'"');
}

// Compares with the bare type, such as "text/html", exactly and without the charset that to_bytes
// adds.
QString MimeMessage::part_text(QStringView content_type) const {
    for (const MimePart& p : parts_)
        if (p.content_type == content_type)
            return QString::fromUtf8(p.text);
    return {};
}

bool MimeMessage::has_8bit_part() const {
    return std::any_of(parts_.begin(), parts_.end(),
                       [](const MimePart& p) { return p.transfer_encoding == u"8bit"; });
}

QByteArray MimeMessage::to_7bit_bytes() const {
    MimeMessage copy = *this;
    for (std::size_t i = 0; i < copy.parts_.size(); ++i) {
        if (copy.parts_[i].transfer_encoding != u"8bit")
            continue;
        // An 8bit body is the text's CRLF-lined UTF-8 itself, which is what quoted_printable
        // takes.
        copy.parts_[i].transfer_encoding = QStringLiteral("quoted-printable");
        copy.bodies_[i] = mime::quoted_printable(copy.bodies_[i]);
        // A single body has its encoding in headers_, while for a multipart message to_bytes takes
        // it from the part.
        if (!copy.is_multipart())
            copy.set_header(TRANSFER_ENCODING, copy.parts_[i].transfer_encoding);
    }
    return copy.to_bytes();
}

QByteArray MimeMessage::to_bytes() const {
    QByteArray out;
    for (const MimeHeader& h : headers_)
        out += mime::header_lines(h.name, h.value);
    out += CRLF;
    if (!is_multipart()) {
        if (!bodies_.empty())
            out += bodies_.front();
        return out;
    }
    const QByteArray delimiter = "--" + boundary_.toLatin1();
    // Each body ends with CRLF, which readers take as part of the next delimiter, so a part
    // reads back without a line feed of its own at the end.
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        out += delimiter + CRLF;
        out += mime::header_lines(CONTENT_TYPE, text_content_type(parts_[i].content_type));
        out += mime::header_lines(TRANSFER_ENCODING, parts_[i].transfer_encoding);
        out += CRLF;
        out += bodies_[i];
    }
    out += delimiter + "--" + CRLF;
    return out;
}

}  // namespace tellvane
