/*
 * Builds a mail message in memory and writes it out as bytes. Text is encoded when it is set and
 * files when they are added, so serialise mostly joins finished pieces; only 8bit bodies are
 * encoded again, when to_7bit_bytes asks for it. Text has to be set before the first attachment,
 * because set_text, set_alternative and that first add_attachment all write the one top-level
 * Content-Type, and later attachments leave it alone. The closing functions describe a message's
 * structure and estimate its size before it is built.
 */
#include "message/mime.h"

#include "core/address.h"
#include "message/message_id.h"
#include "message/mime_encoding.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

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

// Expects text whose lines end in CRLF, the last one included: a line is measured only when its
// CRLF is found, so a tail without one would go unnoticed. Empty data has no long line and gives
// 7bit.
QString choose_encoding(const QByteArray& data) {
    bool ascii = true;
    qsizetype longest = 0;
    qsizetype tenth_line_end = -1;
    // The last byte is the LF of the closing line end: it neither starts a line end nor
    // makes the text other than ASCII.
    const char* const begin = data.constData();
    const char* const last = begin + std::max<qsizetype>(data.size() - 1, 0);
    for (const char* p = begin; p < last && ascii; ++p)
        ascii = static_cast<unsigned char>(*p) < 0x80;
    const char* line_start = begin;
    int lines = 0;
    for (const char* p = begin; p < last;) {
        p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(last - p)));
        if (!p)
            break;
        // A lone CR is not a line end, so it counts towards the length of its line. Reading p[1]
        // stays inside the data because p is before the last byte.
        if (p[1] != '\n') {
            ++p;
            continue;
        }
        longest = std::max<qsizetype>(longest, p - line_start);
        p += 2;
        line_start = p;
        if (++lines == 10)
            tenth_line_end = p - begin;
    }
    if (longest <= mime::MAX_BODY_LINE)
        return ascii ? QStringLiteral("7bit") : QStringLiteral("8bit");
    // With an overlong line the choice falls on the shorter encoding of the first ten lines, or of
    // the whole text if it has fewer; a tie goes to quoted-printable. A two-byte letter takes six
    // characters in quoted-printable ("=C5=82") but under three in base64, so text dense in such
    // letters tends towards base64.
    const QByteArrayView sample =
        tenth_line_end < 0 ? QByteArrayView(data) : QByteArrayView(data).first(tenth_line_end);
    return mime::base64_lines_size(sample.size()) < mime::quoted_printable_size(sample)
               ? QStringLiteral("base64")
               : QStringLiteral("quoted-printable");
}

// The part with its transfer encoding chosen, and its body as it goes on the wire.
std::pair<MimePart, QByteArray> text_part(const QString& type, const QByteArray& text) {
    // The encoding is chosen and applied on the CRLF form, while the part keeps the text as it was
    // given, which is what part_text and mime_structure report.
    const QByteArray data = mime::crlf_text(text);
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

// Gives the first match. An absent header and one with an empty value both come back empty;
// has_header tells them apart.
QString MimeMessage::header(QStringView name) const {
    for (const MimeHeader& h : headers_)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return {};
}

// A replaced header keeps its place and the spelling of its name; a new one goes to the end. The
// `tellvane::` below matters: a plain `header(value)` would find the member function, which only
// looks a header up and refuses nothing.
void MimeMessage::set_header(const QString& name, const QString& value) {
    // `header` refuses such a value with the sentence the user already knows from it.
    if (value.contains(u'\r') || value.contains(u'\n'))
        tellvane::header(value);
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
    // parts_ and bodies_ run in parallel: append_text_body takes the body at the index of its
    // part, so they must be replaced together.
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
    // Plain text goes first because readers of multipart/alternative show the last version they
    // can handle.
    parts_ = {plain_part, html_part};
    bodies_ = {plain_body, html_body};
    // Each part states its own transfer encoding, so one left at the top by an earlier set_text
    // would describe the wrong thing.
    std::erase_if(headers_, [](const MimeHeader& h) {
        return h.name.compare(TRANSFER_ENCODING, Qt::CaseInsensitive) == 0;
    });
    set_header(QStringLiteral("MIME-Version"), QStringLiteral("1.0"));
    set_header(CONTENT_TYPE,
               QStringLiteral("multipart/alternative; boundary=\"") + boundary_ + u'"');
}

QString MimeMessage::part_text(QStringView content_type) const {
    for (const MimePart& p : parts_)
        if (p.content_type == content_type)
            return QString::fromUtf8(p.text);
    return {};
}

// When this is false, to_bytes and to_7bit_bytes produce the same output.
bool MimeMessage::has_8bit_part() const {
    return std::any_of(parts_.begin(), parts_.end(),
                       [](const MimePart& p) { return p.transfer_encoding == u"8bit"; });
}

// Encodes the file piece by piece as `read` delivers it, so the raw content need not be held
// whole. The message is touched only after that, so if `read` throws, its headers, boundary and
// attachments are as they were.
void MimeMessage::add_attachment(const Attachment& file, const ContentReader& read) {
    MimeAttachment part{file, {}};
    part.body.reserve(mime::base64_lines_size(file.size));
    mime::Base64Lines lines(part.body);
    read(file, [&lines](QByteArrayView piece) { lines.add(piece); });
    // Completes the encoding of the last bytes; it has to run before the body is moved into
    // attachments_.
    lines.finish();
    if (mixed_boundary_.isEmpty()) {
        mixed_boundary_ =
            QStringLiteral("=_") + QString::fromLatin1(secure_random_bytes(16).toHex());
        // The text's own encoding moves into its part.
        std::erase_if(headers_, [](const MimeHeader& h) {
            return h.name.compare(TRANSFER_ENCODING, Qt::CaseInsensitive) == 0;
        });
        // This overwrites the Content-Type of the text, which body_headers works out again when
        // the message is written.
        set_header(CONTENT_TYPE,
                   QStringLiteral("multipart/mixed; boundary=\"") + mixed_boundary_ + u'"');
    }
    attachments_.push_back(std::move(part));
}

QByteArray MimeMessage::to_7bit_bytes() const {
    return serialise(true);
}

QByteArray MimeMessage::to_bytes() const {
    return serialise(false);
}

namespace {

// An 8bit body is the text's CRLF-lined UTF-8 itself, which is what quoted_printable takes.
bool downgraded(const MimePart& part, bool seven_bit) {
    return seven_bit && part.transfer_encoding == u"8bit";
}

// The label written here and the body written by append_text_body both depend on `downgraded`, so
// they change together.
QString encoding_of(const MimePart& part, bool seven_bit) {
    return downgraded(part, seven_bit) ? QStringLiteral("quoted-printable")
                                       : part.transfer_encoding;
}

}  // namespace

// For a single text this writes the body alone, as its headers are already out: from the stored
// ones, or from body_headers when there are attachments. A message without text adds nothing.
void MimeMessage::append_text_body(QByteArray& out, bool seven_bit) const {
    auto append_body = [&](std::size_t i) {
        if (downgraded(parts_[i], seven_bit))
            out += mime::quoted_printable(bodies_[i]);
        else
            out += bodies_[i];
    };
    if (!is_multipart()) {
        if (!bodies_.empty())
            append_body(0);
        return;
    }
    const QByteArray delimiter = "--" + boundary_.toLatin1();
    // Each body ends with CRLF, which readers take as part of the next delimiter, so a part
    // reads back without a line feed of its own at the end.
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        out += delimiter + CRLF;
        out += mime::header_lines(CONTENT_TYPE, text_content_type(parts_[i].content_type));
        out += mime::header_lines(TRANSFER_ENCODING, encoding_of(parts_[i], seven_bit));
        out += CRLF;
        append_body(i);
    }
    // The CRLF after the closing "--" lets a multipart/mixed delimiter that follows start on a
    // line of its own.
    out += delimiter + "--" + CRLF;
}

// Headers for the text as the first part of a multipart/mixed message. With no text set, the part
// is an empty text/plain without a transfer encoding, which MIME reads as 7bit.
QByteArray MimeMessage::body_headers(bool seven_bit) const {
    if (is_multipart())
        return mime::header_lines(
            CONTENT_TYPE, QStringLiteral("multipart/alternative; boundary=\"") + boundary_ + u'"');
    if (parts_.empty())
        return mime::header_lines(CONTENT_TYPE, text_content_type(TEXT_PLAIN));
    return mime::header_lines(CONTENT_TYPE, text_content_type(parts_.front().content_type)) +
           mime::header_lines(TRANSFER_ENCODING, encoding_of(parts_.front(), seven_bit));
}

QByteArray MimeMessage::serialise(bool seven_bit) const {
    // A lone 8bit text has its encoding in the stored headers. When the body is about to be
    // written as quoted-printable, that header is swapped on output only, so the message itself
    // stays 8bit.
    const bool single_8bit =
        !is_multipart() && !parts_.empty() && downgraded(parts_.front(), seven_bit);
    QByteArray out;
    // One allocation for what may be tens of megabytes: growing would copy it several times.
    // Quoted-printable for a server without 8BITMIME may need more; that rare case may grow.
    qsizetype estimate = 1024 + 256 * qsizetype(headers_.size() + parts_.size());
    for (const QByteArray& body : bodies_)
        estimate += body.size();
    // Made ahead of the output so that their sizes count in the reservation, then reused in the
    // same order as attachments_.
    std::vector<QByteArray> part_heads;
    for (const MimeAttachment& a : attachments_) {
        part_heads.push_back(mime::attachment_headers(a.file.content_type, a.file.name));
        estimate += 128 + part_heads.back().size() + a.body.size();
    }
    out.reserve(estimate);
    for (const MimeHeader& h : headers_) {
        if (single_8bit && h.name.compare(TRANSFER_ENCODING, Qt::CaseInsensitive) == 0)
            out += mime::header_lines(h.name, QStringLiteral("quoted-printable"));
        else
            out += mime::header_lines(h.name, h.value);
    }
    out += CRLF;
    if (attachments_.empty()) {
        append_text_body(out, seven_bit);
        return out;
    }
    const QByteArray delimiter = "--" + mixed_boundary_.toLatin1();
    out += delimiter + CRLF;
    out += body_headers(seven_bit);
    out += CRLF;
    append_text_body(out, seven_bit);
    for (std::size_t i = 0; i < attachments_.size(); ++i) {
        out += delimiter + CRLF;
        out += part_heads[i];
        out += CRLF;
        out += attachments_[i].body;
    }
    out += delimiter + "--" + CRLF;
    return out;
}

// `files` are attachments not yet added to the message; they are listed as if they were, so the
// structure can be shown before their content is read. Sizes are those before encoding. With an
// alternative text and a file, the text lines are indented by eight spaces and the file by four.
QString mime_structure(const MimeMessage& message, const std::vector<Attachment>& files) {
    QStringList lines;
    const bool mixed = !message.attachments().empty() || !files.empty();
    const QString indent = mixed ? QStringLiteral("    ") : QString();
    if (mixed)
        lines << QStringLiteral("multipart/mixed");
    if (message.is_multipart())
        lines << indent + QStringLiteral("multipart/alternative");
    const QString text_indent = message.is_multipart() ? indent + QStringLiteral("    ") : indent;
    for (const MimePart& part : message.parts())
        lines << text_indent + QStringLiteral("%1; charset=utf-8 · %2 · %3")
                                   .arg(part.content_type, part.transfer_encoding,
                                        size_text(part.text.size()));
    auto attachment_line = [&](const Attachment& file) {
        return indent + QStringLiteral("%1 · %2 · %3 · base64 · Content-Disposition: attachment")
                            .arg(file.content_type, file.name, size_text(file.size));
    };
    for (const MimeAttachment& a : message.attachments())
        lines << attachment_line(a.file);
    for (const Attachment& file : files)
        lines << attachment_line(file);
    return lines.join(u'\n');
}

// For example, a plain body of 1000 bytes with a 10-byte subject, a 20-character address and no
// extra headers or files gives 4096 + 120 + 3000 + 512 = 7728; as HTML the body counts 6000,
// giving 10728.
qint64 estimated_message_size(const Record& record) {
    // Headers with every value encoded, and the body in its worst encoding (quoted-printable can
    // triple it); an HTML body travels twice, as itself and as plain text no longer than it.
    qint64 size = 4096 + 4 * (record.subject.toUtf8().size() + record.email.size());
    // The final 4 covers the ": " after the name and the CRLF at the end.
    for (const auto& [name, value] : record.headers)
        size += name.size() + 4 * value.toUtf8().size() + 4;
    size += 3 * record.body_size() * (record.is_html() ? 2 : 1) + 512;
    for (const Attachment& file : record.attachments)
        size += 512 + 12 * file.name.toUtf8().size() + mime::base64_lines_size(file.size);
    return size;
}

}  // namespace tellvane
