#include "lists/xml_split.h"

#include <utility>

namespace tellvane {

namespace {

struct Tag {
    enum Kind { open, close, empty };
    qsizetype start = 0;
    qsizetype end = 0;  // one past its ">"
    QByteArrayView name;
    Kind kind = open;
};

bool ends_name(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

QByteArrayView local_name(QByteArrayView name) {
    const qsizetype colon = name.indexOf(':');
    return colon < 0 ? name : name.sliced(colon + 1);
}

// The tag that starts at `pos`, where xml[pos] is "<"; nothing when it is no tag. Raw
// pointers: this walks every tag of parts of tens of megabytes.
std::optional<Tag> read_tag(QByteArrayView xml, qsizetype pos) {
    const char* const begin = xml.data();
    const char* const stop = begin + xml.size();
    const char* p = begin + pos + 1;
    const bool closing = p < stop && *p == '/';
    if (closing)
        ++p;
    const char* const name = p;
    while (p < stop && !ends_name(*p))
        ++p;
    if (p == name || p >= stop)
        return std::nullopt;
    Tag tag;
    tag.start = pos;
    tag.name = QByteArrayView(name, p - name);
    // A ">" may stand in an attribute's value, a "<" may not.
    for (char quote = 0; p < stop; ++p) {
        const char c = *p;
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (c == '<') {
            return std::nullopt;
        }
    }
    if (p >= stop)
        return std::nullopt;
    tag.end = p + 1 - begin;
    tag.kind = closing ? Tag::close : p[-1] == '/' ? Tag::empty : Tag::open;
    return tag;
}

// The next tag from `pos`. Nothing at a comment, CDATA section, processing instruction or
// DTD: past one of those a "<" need not start a tag, so walking by tags is no longer exact.
std::optional<Tag> next_tag(QByteArrayView xml, qsizetype& pos) {
    pos = xml.indexOf('<', pos);
    if (pos < 0 || pos + 1 >= xml.size() || xml[pos + 1] == '!' || xml[pos + 1] == '?')
        return std::nullopt;
    std::optional<Tag> tag = read_tag(xml, pos);
    if (tag)
        pos = tag->end;
    return tag;
}

// Past the byte-order mark and the XML declaration; nothing when the text is not UTF-8.
std::optional<qsizetype> body_start(QByteArrayView xml) {
    qsizetype pos = xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (!xml.sliced(pos).startsWith("<?xml"))
        return pos;
    const qsizetype end = xml.indexOf("?>", pos);
    if (end < 0)
        return std::nullopt;
    const QByteArray declaration = xml.sliced(pos, end - pos).toByteArray().toLower();
    if (declaration.contains("encoding") && !declaration.contains("utf-8"))
        return std::nullopt;
    return end + 2;
}

}  // namespace

std::optional<XmlSplit> split_xml(const QByteArray& data, QByteArrayView container, int count) {
    const QByteArrayView xml(data);
    const std::optional<qsizetype> body = body_start(xml);
    if (!body || count < 1)
        return std::nullopt;

    qsizetype pos = *body;
    const std::optional<Tag> root = next_tag(xml, pos);
    if (!root || root->kind != Tag::open)
        return std::nullopt;
    Tag holder = *root;
    if (!container.isEmpty()) {
        int depth = 0;
        for (;;) {
            const std::optional<Tag> tag = next_tag(xml, pos);
            if (!tag || (tag->kind == Tag::close && depth == 0))
                return std::nullopt;
            if (depth == 0 && local_name(tag->name) == container) {
                if (tag->kind != Tag::open)
                    return std::nullopt;
                holder = *tag;
                break;
            }
            if (tag->kind == Tag::close)
                --depth;
            else if (tag->kind == Tag::open)
                ++depth;
        }
    }

    // Every tag inside the holder is walked, so a cut is never made inside a child.
    std::vector<qsizetype> children;
    qsizetype holder_end = 0;
    qsizetype after_holder = 0;
    for (int depth = 0;;) {
        const std::optional<Tag> tag = next_tag(xml, pos);
        if (!tag)
            return std::nullopt;
        if (tag->kind == Tag::close) {
            if (depth == 0) {
                if (tag->name != holder.name)
                    return std::nullopt;
                holder_end = tag->start;
                after_holder = tag->end;
                break;
            }
            --depth;
        } else {
            if (depth == 0)
                children.push_back(tag->start);
            if (tag->kind == Tag::open)
                ++depth;
        }
    }
    if (children.empty())
        return std::nullopt;

    XmlSplit split;
    XmlRuns head = {xml.sliced(root->start, root->end - root->start)};
    split.tail = "</" + holder.name.toByteArray() + '>';
    if (!container.isEmpty()) {
        head.push_back(xml.sliced(holder.start, holder.end - holder.start));
        split.tail += "</" + root->name.toByteArray() + '>';
    }

    const qsizetype span = holder_end - children.front();
    std::size_t next = 0;
    for (int piece = 0; piece < count && next < children.size(); ++piece) {
        // The first piece starts at the container's start tag: what stands before its first
        // child must be read too.
        const qsizetype from = piece == 0 ? holder.end : children[next];
        const qsizetype goal = children.front() + span * (piece + 1) / count;
        while (next < children.size() && (children[next] <= from || children[next] < goal))
            ++next;
        const qsizetype to = next < children.size() ? children[next] : holder_end;
        XmlRuns runs = head;
        runs.push_back(xml.sliced(from, to - from));
        runs.push_back(split.tail);
        split.pieces.push_back(std::move(runs));
    }
    if (container.isEmpty()) {
        split.rest = head;
        split.rest.push_back(split.tail);
    } else {
        split.rest = {xml.first(holder.start), xml.sliced(after_holder)};
    }
    return split;
}

}  // namespace tellvane
