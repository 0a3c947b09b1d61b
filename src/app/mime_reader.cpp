// GMime first: glib has members named "signals", which Qt defines as a keyword.
#include <gmime/gmime.h>

#include "app/mime_reader.h"

#include "core/errors.h"

#include <QStringDecoder>

#include <memory>

namespace tellvane {

namespace {

// Each GObjectPtr owns one reference and drops it on destruction. Wrap only pointers the caller
// owns; wrapping a borrowed one would release it twice.
template <class T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Takes ownership of a string allocated by GLib: the text is copied first, then freed. A null
// pointer gives an empty string.
QString take_gstring(char* text) {
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// The content exactly as a reader gets it: transfer encoding removed, bytes in the part's
// declared charset. An unknown charset is left undecoded, so a mismatch shows up as a failed
// comparison rather than as a silently "fixed" text.
QString decoded_text(GMimePart* part, const QString& charset) {
    // Borrowed from the part, so it is not put in a GObjectPtr.
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    // The array belongs to the stream, so its bytes are copied into raw while out is still alive.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    const QByteArray raw(reinterpret_cast<const char*>(bytes->data),
                         static_cast<qsizetype>(bytes->len));
    QStringDecoder decoder(charset.toLatin1().constData());
    return decoder.isValid() ? QString(decoder.decode(raw)) : QString::fromLatin1(raw);
}

// Walks the tree depth first and appends the leaves in message order. A multipart adds no entry of
// its own: an alternative holding text/plain and then text/html yields two parts, in that order.
void collect(GMimeObject* object, std::vector<ReadPart>& parts) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            collect(g_mime_multipart_get_part(multipart, i), parts);
        return;
    }
    ReadPart part;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    part.content_type = take_gstring(g_mime_content_type_get_mime_type(type)).toLower();
    part.charset = QString::fromUtf8(g_mime_content_type_get_parameter(type, "charset")).toLower();
    // A leaf of another kind, such as an attached message/rfc822, is still listed with its type,
    // but its text stays empty.
    if (GMIME_IS_PART(object))
        part.text = decoded_text(GMIME_PART(object), part.charset);
    parts.push_back(std::move(part));
}

}  // namespace

ReadMessage read_mime(const QByteArray& wire) {
    // A static initialiser runs once, even with several threads calling, and before the first use
    // of GMime below.
    static const bool initialised = (g_mime_init(), true);
    static_cast<void>(initialised);

    GObjectPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(wire.constData(), static_cast<size_t>(wire.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        throw RuntimeError(QStringLiteral("GMime found no message in the file."));
    // The body belongs to message and is valid only while message lives, so everything needed from
    // it is copied into result before returning.
    GMimeObject* body = g_mime_message_get_mime_part(message.get());
    if (!body)
        throw RuntimeError(QStringLiteral("GMime found no body in the message."));

    ReadMessage result;
    // The top-level type is kept separately because collect drops multipart containers; a
    // multipart/alternative body would otherwise leave no trace in the result.
    result.content_type =
        take_gstring(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(body)))
            .toLower();
    collect(body, result.parts);
    return result;
}

}  // namespace tellvane
