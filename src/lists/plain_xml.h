#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <vector>

namespace tellvane {

// Two names alike, inline: names are compared at every tag of parts of millions of them.
inline bool same_name(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.data()[i] != b.data()[i])
            return false;
    return true;
}

template <std::size_t N>
bool same_name(QByteArrayView a, const char (&literal)[N]) {
    return same_name(a, QByteArrayView(literal, N - 1));
}

// More attributes on one element than a spreadsheet program writes, and as many namespace
// declarations: past them an element is refused before its attributes are compared with each
// other, which takes time that grows with the square of their number.
inline constexpr int MAX_XML_ATTRIBUTES = 64;

// A quick pull reader for the plain XML spreadsheet programs write, for the parts of tens of
// megabytes where QXmlStreamReader's cost is most of a list's reading. It takes UTF-8 text of
// elements, attributes, character data, the five predefined entities and character references,
// and namespace prefixes declared on the way; and nothing else. At a comment, a CDATA section,
// a processing instruction, a DTD, another encoding, a name outside ASCII, an attribute value
// that would need white space normalised, and at anything that is not well-formed, it gives up
// (throws Unsupported) before saying more. The caller then reads the part with
// QXmlStreamReader, which says exactly what is wrong, if anything; so whatever this reader does
// read, it reads as QXmlStreamReader would. Its callers leave refusals to QXmlStreamReader as
// well, since that checks the encoding ahead of what it has parsed. An element with more than
// MAX_XML_ATTRIBUTES attributes or namespace declarations it gives up on too: the stream
// QXmlStreamReader reads refuses it.
//
// Names are local names; values and text are UTF-8 with references resolved, valid until the
// next call.
class PlainXml {
  public:
    struct Unsupported {};
    enum Token { start_element, end_element, characters, end_document };

    // Reads up to the root element's start, as XmlPart does.
    explicit PlainXml(QByteArrayView xml);

    // A reader of a run of the current element's content, bytes [from, to) of the same
    // document, for several threads to read one large element: it takes the namespaces `outer`
    // has in scope, and ends (end_document) at `to` or at an end tag it has no element for,
    // where offset() then stands. Only whole elements and text may stand in the run.
    PlainXml(const PlainXml& outer, qsizetype from, qsizetype to);

    // Where the reader stands in the document.
    qsizetype offset() const { return p_ - begin_; }
    // Goes on at `offset` inside the current start element, whose content up to there other
    // readers have read.
    void resume(qsizetype offset);
    // Whether the current start element is empty ("<a/>").
    bool self_closing() const { return pending_end_; }

    Token token() const { return token_; }
    Token next();

    // The current start or end element's local name.
    QByteArrayView name() const { return local_; }
    // The current start element's attribute by local name, whatever its prefix; a null view
    // when it has none. Namespace declarations are no attributes.
    QByteArrayView attribute(QByteArrayView local) const;
    // The same by namespace and local name.
    QByteArrayView attribute(QByteArrayView ns, QByteArrayView local) const;
    // Whether the current start element declares a namespace.
    bool declares() const { return declares_; }
    // The current character data.
    QByteArrayView text() const { return text_; }

    // The next start element inside the current element: false at the current element's end.
    bool next_child();
    // Reads to the end of the current start element.
    void skip();
    // The character data inside the current start element, its descendants' included; reads
    // to its end.
    QByteArray element_text();
    // Past the root element's end: only white space may follow. QXmlStreamReader looks at
    // what follows the root before it reports the root's end, and refuses some of it.
    void finish();

    [[noreturn]] static void give_up() { throw Unsupported(); }

  private:
    struct Attribute {
        QByteArrayView prefix;
        QByteArrayView local;
        QByteArrayView value;
    };
    struct Namespace {
        QByteArrayView prefix;
        QByteArrayView uri;
        std::size_t depth;
    };

    void read_prolog();
    void read_start_tag();
    void read_end_tag();
    void read_text();
    // On to the current element's end, its text added to `text` when that is given.
    void read_to_end(QByteArray* text);
    const char* name_end(const char* p, QByteArrayView& prefix, QByteArrayView& local) const;
    const char* reference_end(const char* p) const;
    const char* utf8_end(const char* p) const;
    // The namespace a prefix stands for here; a null view when none.
    QByteArrayView uri_of(QByteArrayView prefix) const;
    QByteArrayView decoded(const char* from, const char* to, QByteArray& into) const;

    const char* const begin_;
    const char* p_;
    const char* const end_;
    bool run_ = false;  // reads a run of an element's content
    Token token_ = end_document;
    QByteArrayView local_;
    QByteArrayView text_;
    bool pending_end_ = false;  // the current start element was empty: its end comes next
    bool root_done_ = false;
    bool declares_ = false;
    std::vector<QByteArrayView> open_;  // qualified names of the open elements
    std::vector<Namespace> namespaces_;
    mutable std::vector<Namespace> resolved_;  // prefixes looked up since namespaces_ changed
    std::vector<Attribute> attributes_;
    std::vector<QByteArray> values_;  // attribute values that had references in them
    QByteArray text_buffer_;
};

}  // namespace tellvane
