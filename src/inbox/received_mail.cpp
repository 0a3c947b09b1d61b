// GMime first: glib has members named "signals", which Qt defines as a keyword.
#include <gmime/gmime.h>

#include "inbox/received_mail.h"

#include "message/plain_text.h"

#include <QByteArray>

#include <cstring>
#include <memory>

namespace tellvane {

// Fields stay in the order they are added, repeated names included; the lookups below depend on
// that.
void MailHeaders::add(QString name, QString value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

// The first field of that name. An absent field and an empty one both give an empty string; has()
// tells them apart.
QString MailHeaders::value(QStringView name) const {
    for (const auto& [field, value] : fields_)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool MailHeaders::has(QStringView name) const {
    for (const auto& field : fields_)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// For fields that may repeat, such as Delivered-To, in message order.
QStringList MailHeaders::values(QStringView name) const {
    QStringList out;
    for (const auto& [field, value] : fields_)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            out << value;
    return out;
}

namespace {

// Releases a GObject reference we own. Objects that GMime's getters lend, such as a part's content
// or a message's body, stay raw pointers, because releasing them here would free them under their
// owner.
struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

// For strings GMime allocates for the caller, which must go back through g_free() and not delete.
struct FreeString {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, FreeString>;

// Null, which GMime returns for a missing value, becomes an empty string. The limit counts bytes
// before decoding, so a character split at the cut decodes as a replacement character.
QString capped(const char* text) {
    if (!text)
        return {};
    const qsizetype size = static_cast<qsizetype>(std::strlen(text));
    return QString::fromUtf8(text, std::min(size, MAX_PART_TEXT));
}

// Here the limit counts UTF-16 units, as the text is already decoded.
QString capped(QString text) {
    if (text.size() > MAX_PART_TEXT)
        text.truncate(MAX_PART_TEXT);
    return text;
}

// Where the header block ends (the empty line's end), or -1 when it does not end within
// `limit` bytes.
qsizetype header_end(QByteArrayView raw, qsizetype limit) {
    const QByteArrayView head = raw.first(std::min(raw.size(), limit));
    // An empty line may end in "\r\n" or in "\n" alone. In "A: b\r\n\r\nHi" the first newline is
    // at 5, a "\r" follows at 6 and the second newline at 7, so the result is 8, where the body
    // starts.
    for (qsizetype at = head.indexOf('\n'); at >= 0; at = head.indexOf('\n', at + 1)) {
        qsizetype next = at + 1;
        if (next < head.size() && head[next] == '\r')
            ++next;
        if (next < head.size() && head[next] == '\n')
            return next + 1;
    }
    return -1;
}

// The bytes handed to the parser: the header block alone for a message too large to read,
// and in any case nothing from the part after the last one we read on. Every part needs a
// Content-Type line of its own to open another level, so counting those lines bounds the work
// of a bomb before the parser starts on it.
QByteArrayView readable(QByteArrayView raw, bool& headers_only) {
    const qsizetype end = header_end(raw, MAX_HEADER_BYTES);
    // A header block with no end is a reason to cut only in a message larger than the header
    // limit; a smaller one may simply consist of headers and goes to the parser whole.
    if (raw.size() > MAX_RECEIVED_BYTES || (end < 0 && raw.size() > MAX_HEADER_BYTES)) {
        headers_only = true;
        if (end >= 0)
            return raw.first(end);
        // Cut after the last complete line, so that no half header is parsed. With no newline at
        // all, lastIndexOf() gives -1 and the result is empty, which parse() answers with null.
        const QByteArrayView head = raw.first(std::min(raw.size(), MAX_HEADER_BYTES));
        return head.first(head.lastIndexOf('\n') + 1);
    }
    int parts = 0;
    for (qsizetype line = 0; line < raw.size();) {
        // The length test keeps the comparison inside the buffer, and the counter rises only when
        // the line matches. The cut falls before the first line over the limit. Such a line inside
        // a body counts too, so the count can exceed the real number of parts but not fall below
        // those that declare a type.
        if (raw.size() - line >= 12 && qstrnicmp(raw.data() + line, "content-type", 12) == 0 &&
            ++parts > MAX_RECEIVED_PARTS)
            return raw.first(line);
        const qsizetype next = raw.indexOf('\n', line);
        if (next < 0)
            break;
        line = next + 1;
    }
    return raw;
}

// The caller owns the returned message. Empty input gives null.
GMimeMessage* parse(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return nullptr;
    // GMime has to be initialised before its first use; a function-local static does it once, even
    // when several threads arrive together.
    static const bool initialised = (g_mime_init(), true);
    static_cast<void>(initialised);
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.data(), static_cast<size_t>(bytes.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return g_mime_parser_construct_message(parser.get(), nullptr);
}

// Repeated fields are all kept, in order, and each value is capped on its own.
MailHeaders headers_of(GMimeObject* object) {
    MailHeaders headers;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = g_mime_header_list_get_count(list);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        headers.add(QString::fromUtf8(g_mime_header_get_name(header)),
                    capped(g_mime_header_get_value(header)));
    }
    return headers;
}

QString message_id_of(GMimeMessage* message) {
    return capped(g_mime_message_get_message_id(message));
}

// Adds to what `ids` already holds, skipping duplicates, so the limit covers all calls on the same
// list together.
void add_references(GMimeObject* object, const char* name, bool newest_first, QStringList& ids) {
    const char* value = g_mime_object_get_header(object, name);
    if (!value)
        return;
    GMimeReferences* refs = g_mime_references_parse(nullptr, value);
    if (!refs)
        return;
    const int count = g_mime_references_length(refs);
    for (int k = 0; k < count && ids.size() < MAX_REFERENCED_IDS; ++k) {
        // References lists the oldest message first. With three ids and `newest_first`, i runs 2,
        // 1, 0, so the limit drops the oldest ones.
        const int i = newest_first ? count - 1 - k : k;
        const QString id = capped(g_mime_references_get_message_id(refs, i));
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    // `refs` is a plain pointer, so a return added between the parsing and this line would leak
    // it.
    g_mime_references_free(refs);
}

// The content with its transfer encoding undone, at most `limit` bytes of it.
QByteArray content_bytes(GMimePart* part, qsizetype limit) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    // The whole content is decoded before the cut; what can arrive here is already bounded, as
    // messages over MAX_RECEIVED_BYTES are not walked.
    g_mime_data_wrapper_write_to_stream(content, out.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // The byte array belongs to the stream, so the bytes are copied out before `out` releases it.
    return QByteArray(reinterpret_cast<const char*>(bytes->data),
                      std::min(static_cast<qsizetype>(bytes->len), limit));
}

// Parts whose body is itself a list of fields; their text is kept as it stands for others to read.
bool report_fields(const QString& type) {
    return type == u"message/delivery-status" || type == u"message/global-delivery-status" ||
           type == u"message/feedback-report";
}

// Goes through the MIME tree depth first and appends its leaves to the mail in message order. It
// keeps a reference, so the mail must outlive it.
class Walk {
  public:
    explicit Walk(ReceivedMail& mail) : mail_(mail) {}

    void object(GMimeObject* object, int depth, const QString& report_type) {
        // Containers count towards the part limit as well, so nested multiparts with no leaves
        // cannot keep the walk going. Past either limit the rest is left out without an error.
        if (!object || depth > MAX_RECEIVED_DEPTH || walked_ >= MAX_RECEIVED_PARTS)
            return;
        ++walked_;
        GMimeContentType* content_type = g_mime_object_get_content_type(object);
        const QString type =
            QString::fromUtf8(GText(g_mime_content_type_get_mime_type(content_type)).get())
                .toLower();
        if (GMIME_IS_MULTIPART(object)) {
            // The report type passes down through nested containers until another multipart/report
            // replaces it; parts outside a report get an empty one. A missing parameter also reads
            // as empty.
            QString inner_report = report_type;
            if (type == u"multipart/report")
                inner_report = QString::fromUtf8(
                                   g_mime_content_type_get_parameter(content_type, "report-type"))
                                   .trimmed()
                                   .toLower();
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            // `this->` is needed because the parameter `object` hides the method of that name.
            for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
                this->object(g_mime_multipart_get_part(multipart, i), depth + 1, inner_report);
            return;
        }
        ReceivedPart part;
        part.type = type;
        part.report_type = report_type;
        part.depth = depth;
        if (GMIME_IS_MESSAGE_PART(object)) {
            // The original message a report returns: what identifies it is in its headers,
            // and its body is the sender's own, nothing to read here.
            if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) {
                part.headers = headers_of(GMIME_OBJECT(inner));
                part.message_id = message_id_of(inner);
            }
        } else if (GMIME_IS_PART(object)) {
            leaf(GMIME_PART(object), part);
        }
        // Types that nothing above reads, such as images, are still recorded, with their type and
        // an empty text.
        mail_.parts.push_back(std::move(part));
    }

  private:
    void leaf(GMimePart* object, ReceivedPart& part) {
        // Tested before the general text branch, which would otherwise take this type and leave
        // its headers unparsed.
        if (part.type == u"text/rfc822-headers") {
            QByteArray bytes = content_bytes(object, MAX_HEADER_BYTES);
            // Only the header block: whatever follows it is not to be parsed as a body.
            if (const qsizetype end = header_end(bytes, bytes.size()); end >= 0)
                bytes.truncate(end);
            if (GPtr<GMimeMessage> inner{parse(bytes)}) {
                part.headers = headers_of(GMIME_OBJECT(inner.get()));
                part.message_id = message_id_of(inner.get());
            }
            part.text = capped(QString::fromUtf8(bytes));
        } else if (report_fields(part.type)) {
            part.text = QString::fromUtf8(content_bytes(object, MAX_PART_TEXT));
        } else if (GMIME_IS_TEXT_PART(object)) {
            QString text =
                QString::fromUtf8(GText(g_mime_text_part_get_text(GMIME_TEXT_PART(object))).get());
            if (part.type == u"text/html") {
                // Read as text only, never shown as a page: no image, style or link of a
                // stranger's markup is ever fetched or laid out.
                text.truncate(4 * MAX_PART_TEXT);
                // Markup can take far more room than the words in it, so four times the limit goes
                // into the conversion and the result is capped afterwards.
                text = plain_text(text);
            }
            part.text = capped(std::move(text));
        }
    }

    ReceivedMail& mail_;
    int walked_ = 0;
};

}  // namespace

// Never reports a failure: when nothing can be parsed the mail comes back empty, apart from
// `headers_only`, which readable() has set by then.
ReceivedMail read_received(QByteArrayView raw) {
    ReceivedMail mail;
    const QByteArrayView bytes = readable(raw, mail.headers_only);
    GPtr<GMimeMessage> message{parse(bytes)};
    if (!message)
        return mail;
    GMimeObject* top = GMIME_OBJECT(message.get());
    mail.headers = headers_of(top);
    mail.subject = capped(g_mime_message_get_subject(message.get()));
    mail.message_id = message_id_of(message.get());
    if (InternetAddressList* from = g_mime_message_get_from(message.get());
        from && internet_address_list_length(from) > 0) {
        // Only the first sender counts. A group has a name but no address, so `from` stays empty
        // for it.
        InternetAddress* first = internet_address_list_get_address(from, 0);
        if (INTERNET_ADDRESS_IS_MAILBOX(first))
            mail.from = capped(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
        mail.from_name = capped(internet_address_get_name(first));
    }
    // In-Reply-To goes first so that the message answered directly keeps its place when References
    // fills the list.
    add_references(top, "In-Reply-To", false, mail.replied_ids);
    add_references(top, "References", true, mail.replied_ids);

    GMimeObject* body = g_mime_message_get_mime_part(message.get());
    if (body)
        mail.content_type =
            QString::fromUtf8(
                GText(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(body)))
                    .get())
                .toLower();
    // The body was cut off before parsing, so there are no parts to walk; the content type above
    // still comes from the header.
    if (mail.headers_only)
        return mail;
    Walk(mail).object(body, 0, {});
    return mail;
}

}  // namespace tellvane
