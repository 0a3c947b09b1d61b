#include "message/mime_encoding.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tellvane::mime {

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");
// "=?utf-8?q?" and "?=" around every encoded word; RFC 2047 allows 75 characters in all.
constexpr int ENCODED_WORD_OVERHEAD = 12;
constexpr int MAX_ENCODED_WORD = 75;
// Less room than this left on a line and the next encoded word starts on a new one.
constexpr int MIN_ENCODED_ROOM = ENCODED_WORD_OVERHEAD + 12;

bool is_address_header(const QString& name) {
    static const QStringList NAMES = {QStringLiteral("From"),     QStringLiteral("To"),
                                      QStringLiteral("Cc"),       QStringLiteral("Bcc"),
                                      QStringLiteral("Reply-To"), QStringLiteral("Sender")};
    return NAMES.contains(name, Qt::CaseInsensitive);
}

bool is_header_space(QChar c) {
    return c == u' ' || c == u'\t';
}

bool is_ascii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A plain word that a reader would decode as an encoded word must itself be encoded.
bool needs_encoding(QStringView word) {
    return !is_ascii(word) || (word.startsWith(u"=?") && word.contains(u"?="));
}

// Free text, where a word may travel as encoded words; in every other header a word is syntax
// (an address, an identifier, a URI) and must stay as it is.
bool is_text_header(const QString& name) {
    return name.compare(u"Subject", Qt::CaseInsensitive) == 0;
}

// A word longer than a line can hold can only be cut as encoded words, which readers join
// again without a space; otherwise it would make a line of any length.
bool too_long_for_a_line(qsizetype prefix, qsizetype space, QStringView word) {
    return prefix + std::max<qsizetype>(space, 1) + word.size() > MAX_HEADER_LINE;
}

// The Q alphabet that is safe in every header context, display names included.
bool q_literal(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '*' || c == '+' || c == '-' || c == '/';
}

int q_length(const QByteArray& utf8) {
    int length = 0;
    for (char c : utf8)
        length += (q_literal(c) || c == ' ') ? 1 : 3;
    return length;
}

int b_length(qsizetype bytes) {
    return int(4 * ((bytes + 2) / 3));
}

QByteArray q_encode(const QByteArray& utf8) {
    static const char HEX[] = "0123456789ABCDEF";
    QByteArray out;
    for (char c : utf8) {
        if (q_literal(c)) {
            out += c;
        } else if (c == ' ') {
            out += '_';
        } else {
            const auto u = static_cast<unsigned char>(c);
            out += '=';
            out += HEX[u >> 4];
            out += HEX[u & 15];
        }
    }
    return out;
}

// Writes one header, breaking lines only where white space stands, or between encoded words.
class HeaderWriter {
  public:
    explicit HeaderWriter(const QString& name) : line_(name.toLatin1() + ':') {}

    void add(const QByteArray& space, const QByteArray& token) {
        if (has_token_ && line_.size() + space.size() + token.size() > MAX_HEADER_LINE) {
            out_ += line_ + CRLF;
            line_ = space.isEmpty() ? QByteArrayLiteral(" ") : space;
        } else {
            line_ += space;
        }
        line_ += token;
        has_token_ = true;
    }

    // `text` as encoded words, each cut at a character boundary to fit the line it starts on.
    void add_encoded(const QString& text, const QByteArray& space) {
        const QByteArray all = text.toUtf8();
        const bool q = q_length(all) <= b_length(all.size());
        qsizetype i = 0;
        bool first = true;
        while (i < text.size()) {
            QByteArray separator = first ? space : QByteArrayLiteral(" ");
            if (separator.isEmpty())
                separator = " ";
            int room = MAX_HEADER_LINE - int(line_.size() + separator.size());
            if (has_token_ && room < MIN_ENCODED_ROOM) {
                out_ += line_ + CRLF;
                line_.clear();
                room = MAX_HEADER_LINE - int(separator.size());
            }
            const int limit = std::min(MAX_ENCODED_WORD, room) - ENCODED_WORD_OVERHEAD;
            QByteArray bytes;
            while (i < text.size()) {
                const qsizetype width = (text[i].isHighSurrogate() && i + 1 < text.size() &&
                                         text[i + 1].isLowSurrogate())
                                            ? 2
                                            : 1;
                const QByteArray next = bytes + text.mid(i, width).toUtf8();
                const int length = q ? q_length(next) : b_length(next.size());
                if (length > limit && !bytes.isEmpty())
                    break;
                bytes = next;
                i += width;
            }
            line_ += separator;
            line_ += q ? QByteArrayLiteral("=?utf-8?q?") + q_encode(bytes)
                       : QByteArrayLiteral("=?utf-8?b?") + bytes.toBase64();
            line_ += "?=";
            has_token_ = true;
            first = false;
        }
    }

    QByteArray finish() { return out_ + line_ + CRLF; }

  private:
    QByteArray out_;
    QByteArray line_;
    bool has_token_ = false;
};

struct Piece {
    QString space;  // the white space before the word, as written
    QString word;
};

std::vector<Piece> split_words(const QString& value) {
    std::vector<Piece> pieces;
    qsizetype i = 0;
    while (i < value.size()) {
        Piece piece;
        while (i < value.size() && is_header_space(value[i]))
            piece.space += value[i++];
        while (i < value.size() && !is_header_space(value[i]))
            piece.word += value[i++];
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Consecutive words that need encoding go into one run of encoded words: white space between
// two encoded words is dropped by readers, so the spaces must travel inside the encoding. In
// free text (`text`), a word too long for any line is encoded as well, so that it can be cut;
// the first word is judged on the line that starts with the header's name.
void write_unstructured(HeaderWriter& writer, const QString& name, const QString& value,
                        bool text) {
    const std::vector<Piece> pieces = split_words(value);
    auto encode = [&](std::size_t i) {
        const qsizetype prefix = i == 0 ? name.size() + 1 : 0;
        const qsizetype space = pieces[i].space.size() + (i == 0 ? 1 : 0);
        return needs_encoding(pieces[i].word) ||
               (text && too_long_for_a_line(prefix, space, pieces[i].word));
    };
    for (std::size_t i = 0; i < pieces.size();) {
        QByteArray space = pieces[i].space.toLatin1();
        if (i == 0)
            space.prepend(' ');
        if (!encode(i)) {
            writer.add(space, pieces[i].word.toLatin1());
            ++i;
            continue;
        }
        QString run = pieces[i].word;
        std::size_t k = i + 1;
        for (; k < pieces.size() && encode(k); ++k)
            run += pieces[k].space + pieces[k].word;
        writer.add_encoded(run, space);
        i = k;
    }
}

// "Name <address>" with a name outside ASCII: the whole name as encoded words, then the address.
bool write_mailbox(HeaderWriter& writer, const QString& value) {
    const QString v = value.trimmed();
    const qsizetype lt = v.lastIndexOf(u'<');
    if (!v.endsWith(u'>') || lt <= 0)
        return false;
    QString name = v.left(lt).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
        QString unquoted;
        for (qsizetype i = 1; i + 1 < name.size(); ++i) {
            if (name[i] == u'\\' && i + 2 < name.size())
                ++i;
            unquoted += name[i];
        }
        name = unquoted;
    }
    writer.add_encoded(name, " ");
    writer.add(" ", v.mid(lt).toUtf8());
    return true;
}

}  // namespace

QByteArray header_lines(const QString& name, const QString& value) {
    HeaderWriter writer(name);
    // A display name is free text too; one with a word too long for a line is written whole as
    // encoded words, like one outside ASCII.
    auto long_name_word = [](const Piece& p) {
        return !p.word.startsWith(u'<') && too_long_for_a_line(0, p.space.size(), p.word);
    };
    const bool mailbox =
        is_address_header(name) &&
        (!is_ascii(value) || std::ranges::any_of(split_words(value), long_name_word));
    if (!mailbox || !write_mailbox(writer, value))
        write_unstructured(writer, name, value, is_text_header(name));
    return writer.finish();
}

QByteArray crlf_text(const QString& text) {
    return crlf_text(text.toUtf8());
}

// Both encoders below write through a pointer into a buffer sized for the worst case: a
// campaign serialises tens of thousands of bodies, and appending byte by byte dominated that.
QByteArray crlf_text(const QByteArray& utf8) {
    QByteArray out(utf8.size() * 2 + 2, Qt::Uninitialized);
    char* o = out.data();
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    // Eight bytes at a time while none of them is CR or LF: lines are tens of bytes long.
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    auto has_byte = [](std::uint64_t word, unsigned char c) {
        const std::uint64_t v = word ^ (ONES * c);
        return ((v - ONES) & ~v & HIGHS) != 0;
    };
    for (; p < end; ++p) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (has_byte(word, '\r') || has_byte(word, '\n'))
                break;
            std::memcpy(o, p, 8);
            o += 8;
            p += 8;
        }
        if (p == end)
            break;
        if (*p == '\r' || *p == '\n') {
            *o++ = '\r';
            *o++ = '\n';
            if (*p == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
        } else {
            *o++ = *p;
        }
    }
    if (o - out.data() < 2 || o[-2] != '\r' || o[-1] != '\n') {
        *o++ = '\r';
        *o++ = '\n';
    }
    out.truncate(o - out.data());
    return out;
}

namespace {

// Printable ASCII but "=": written as it is, wherever it stands on a line.
constexpr std::array<bool, 256> QP_LITERAL = [] {
    std::array<bool, 256> table{};
    for (int c = 33; c <= 126; ++c)
        table[c] = c != '=';
    return table;
}();

// The one quoted-printable encoder, writing through `out` (put(char) and write(pointer,
// size)) so the size of the result can be had without making it. Runs of printable
// characters go out whole, as far as the line allows: bodies are mostly such runs.
template <class Out>
void encode_quoted_printable(QByteArrayView data, Out&& out) {
    static const char HEX[] = "0123456789ABCDEF";
    // 75 characters of content leave room for the "=" of a soft line break.
    constexpr qsizetype MAX_CONTENT = 75;
    const qsizetype n = data.size();
    const char* d = data.data();
    qsizetype line = 0;
    auto byte = [d](qsizetype i) { return static_cast<unsigned char>(d[i]); };
    auto line_break_at = [&](qsizetype i) { return i + 1 < n && d[i] == '\r' && d[i + 1] == '\n'; };
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = byte(i);
        if (QP_LITERAL[c]) {
            if (line >= MAX_CONTENT) {
                out.write("=\r\n", 3);
                line = 0;
            }
            const qsizetype stop = std::min(n, i + (MAX_CONTENT - line));
            qsizetype j = i + 1;
            while (j < stop && QP_LITERAL[byte(j)])
                ++j;
            out.write(d + i, j - i);
            line += j - i;
            i = j;
            continue;
        }
        if (c == '\r' && line_break_at(i)) {
            out.write("\r\n", 2);
            line = 0;
            i += 2;
            continue;
        }
        // White space at the end of a line would be stripped in transit, so it is encoded.
        const bool literal = (c == ' ' || c == '\t') && i + 1 < n && !line_break_at(i + 1);
        const qsizetype length = literal ? 1 : 3;
        if (line + length > MAX_CONTENT) {
            out.write("=\r\n", 3);
            line = 0;
        }
        if (literal) {
            out.put(char(c));
        } else {
            out.put('=');
            out.put(HEX[c >> 4]);
            out.put(HEX[c & 15]);
        }
        line += length;
        ++i;
    }
}

}  // namespace

QByteArray quoted_printable(const QByteArray& data) {
    const qsizetype n = data.size();
    // Every byte may become three characters, and every 25 bytes may need a soft break.
    QByteArray out(n * 3 + (n / 25 + 1) * 3, Qt::Uninitialized);
    struct Writer {
        char* o;
        void put(char c) { *o++ = c; }
        void write(const char* p, qsizetype size) {
            std::memcpy(o, p, static_cast<std::size_t>(size));
            o += size;
        }
    } writer{out.data()};
    encode_quoted_printable(data, writer);
    out.truncate(writer.o - out.data());
    return out;
}

qsizetype quoted_printable_size(QByteArrayView data) {
    struct Counter {
        qsizetype size = 0;
        void put(char) { ++size; }
        void write(const char*, qsizetype bytes) { size += bytes; }
    } counter;
    encode_quoted_printable(data, counter);
    return counter.size;
}

qsizetype base64_lines_size(qsizetype bytes) {
    constexpr qsizetype LINE = 76;
    const qsizetype encoded = 4 * ((bytes + 2) / 3);
    return encoded + 2 * ((encoded + LINE - 1) / LINE);
}

void Base64Lines::add(QByteArrayView piece) {
    constexpr qsizetype LINE_BYTES = 57;  // 76 characters of base64
    if (!pending_.isEmpty()) {
        const qsizetype take = std::min(LINE_BYTES - pending_.size(), piece.size());
        pending_.append(piece.first(take));
        piece = piece.sliced(take);
        if (pending_.size() < LINE_BYTES)
            return;
        out_ += pending_.toBase64();
        out_ += CRLF;
        pending_.clear();
    }
    const qsizetype whole = piece.size() - piece.size() % LINE_BYTES;
    if (whole > 0) {
        // One encoding of the whole run, then cut into lines: a line at a time costs an
        // allocation per 57 bytes.
        const QByteArray encoded = QByteArray::fromRawData(piece.data(), whole).toBase64();
        const qsizetype at = out_.size();
        out_.resize(at + encoded.size() + encoded.size() / 76 * 2);
        char* o = out_.data() + at;
        for (qsizetype i = 0; i < encoded.size(); i += 76) {
            std::memcpy(o, encoded.constData() + i, 76);
            o[76] = '\r';
            o[77] = '\n';
            o += 78;
        }
    }
    pending_ = piece.sliced(whole).toByteArray();
}

void Base64Lines::finish() {
    if (!pending_.isEmpty()) {
        out_ += pending_.toBase64();
        out_ += CRLF;
        pending_.clear();
    }
}

namespace {

// RFC 2231 attribute-char: everything else in a parameter value is written as %XX.
bool attribute_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$&+-.^_`|~").contains(c);
}

bool plain_name(const QString& name) {
    return std::all_of(name.begin(), name.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

QByteArray quoted_string(const QString& text) {
    QByteArray out = "\"";
    for (const char c : text.toLatin1()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The name's characters, percent-encoded, in pieces of at most `room` characters that never
// cut a character.
QList<QByteArray> percent_pieces(const QString& name, qsizetype room) {
    static const char HEX[] = "0123456789ABCDEF";
    QList<QByteArray> pieces{QByteArray()};
    for (qsizetype i = 0; i < name.size(); ++i) {
        const qsizetype width =
            (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) ? 2
                                                                                               : 1;
        QByteArray encoded;
        for (const char c : name.mid(i, width).toUtf8()) {
            if (attribute_char(c)) {
                encoded += c;
            } else {
                const auto u = static_cast<unsigned char>(c);
                encoded += '%';
                encoded += HEX[u >> 4];
                encoded += HEX[u & 15];
            }
        }
        if (!pieces.back().isEmpty() && pieces.back().size() + encoded.size() > room)
            pieces.append(QByteArray());
        pieces.back() += encoded;
        i += width - 1;
    }
    return pieces;
}

// RFC 2047 encoded words, B-encoded, whole characters each.
QList<QByteArray> encoded_words(const QString& name) {
    // 56 characters of base64 and the 12 around them, after ' name="' and before the closing
    // quote, in 78.
    constexpr qsizetype MAX_BYTES = 42;
    QList<QByteArray> words;
    QByteArray bytes;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const qsizetype width =
            (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) ? 2
                                                                                               : 1;
        const QByteArray next = name.mid(i, width).toUtf8();
        if (!bytes.isEmpty() && bytes.size() + next.size() > MAX_BYTES) {
            words.append("=?utf-8?b?" + bytes.toBase64() + "?=");
            bytes.clear();
        }
        bytes += next;
        i += width - 1;
    }
    if (!bytes.isEmpty())
        words.append("=?utf-8?b?" + bytes.toBase64() + "?=");
    return words;
}

}  // namespace

QByteArray attachment_headers(const QString& content_type, const QString& name) {
    // " filename=" and its quotes, or " name=" and the "; " before it, in a 78-character line.
    constexpr qsizetype PLAIN_ROOM = MAX_HEADER_LINE - 14;
    const QByteArray type = content_type.toLatin1();
    QByteArray out;
    if (plain_name(name) && name.size() <= PLAIN_ROOM) {
        const QByteArray value = quoted_string(name);
        out += "Content-Type: " + type + ";" + CRLF + " name=" + value + CRLF;
        out += "Content-Disposition: attachment;" + CRLF + " filename=" + value + CRLF;
    } else {
        out += "Content-Type: " + type + ";" + CRLF + " name=\"";
        const QList<QByteArray> words = encoded_words(name);
        for (qsizetype i = 0; i < words.size(); ++i)
            out += (i == 0 ? QByteArray() : CRLF + " ") + words[i];
        out += "\"" + CRLF;
        out += "Content-Disposition: attachment";
        // " filename*12*=" and "utf-8''" on the first, the ";" after each.
        const QList<QByteArray> pieces = percent_pieces(name, MAX_HEADER_LINE - 24);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const QByteArray key = pieces.size() == 1 ? QByteArray("filename*")
                                                      : "filename*" + QByteArray::number(i) + "*";
            out += ";" + CRLF + " " + key + "=" + (i == 0 ? "utf-8''" : "") + pieces[i];
        }
        out += CRLF;
    }
    out += "Content-Transfer-Encoding: base64" + CRLF;
    return out;
}

QByteArray base64_lines(const QByteArray& data) {
    constexpr int LINE = 76;
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + (encoded.size() / LINE + 1) * 2);
    for (qsizetype i = 0; i < encoded.size(); i += LINE) {
        out += encoded.mid(i, LINE);
        out += CRLF;
    }
    return out;
}

}  // namespace tellvane::mime
