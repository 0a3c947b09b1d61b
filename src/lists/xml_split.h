#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace tellvane {

// A document as the runs of bytes it is made of, in order.
using XmlRuns = std::vector<QByteArrayView>;

// A large XML part cut between the repeated children of one element, so that several readers
// can parse it at once: each piece is a document of its own (the enclosing start tags, a run
// of children, the matching end tags), and `rest` is the document without those children.
// They are read in place: their runs are views into the part, which must outlive them, and
// into `tail`.
struct XmlSplit {
    std::vector<XmlRuns> pieces;
    XmlRuns rest;
    QByteArray tail;  // the end tags that close every piece
};

// Cuts `xml` into at most `count` pieces between the children of `container`, an element
// directly under the root (or the root itself when `container` is empty). Cuts fall only
// between children the container holds directly, found by walking every tag up to the
// container's end; whatever stands in the container before its first child is the first
// piece's, what follows the container is left to `rest` and its reader.
//
// Nothing when the text is not plain enough to walk by its tags alone: anything but UTF-8,
// a comment, a CDATA section, a processing instruction or a DTD before the container's end
// (past one of those a "<" need not start a tag), or no such container. Readers then parse
// the whole part in one piece, which is always correct; this is only the faster road for what
// spreadsheet programs write. Each piece must still be parsed as the XML it claims to be.
std::optional<XmlSplit> split_xml(const QByteArray& xml, QByteArrayView container, int count);

}  // namespace tellvane
