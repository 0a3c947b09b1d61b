#pragma once

#include "lists/xml_split.h"

#include <QIODevice>

#include <memory>

namespace tellvane {

// What QXmlStreamReader reads a workbook's XML part from: the part's inflated stream, or its
// bytes already in memory (whole or as runs, as a cut-up part's pieces are), passed on in small
// reads so that the reader never holds the whole part decoded. On the way, every start tag's
// attributes are counted: QXmlStreamReader compares each attribute of an element with all
// before it, so a tag of a few hundred kilobytes would keep it busy for a minute. A tag with
// more attributes, or more namespace declarations, than MAX_XML_ATTRIBUTES ends the stream in
// an error, before the reader sees it.
std::unique_ptr<QIODevice> part_stream(QIODevice& source);
std::unique_ptr<QIODevice> part_stream(XmlRuns runs);

}  // namespace tellvane
