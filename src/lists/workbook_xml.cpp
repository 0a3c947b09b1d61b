/*
 * Reads workbook XML forward only, over QXmlStreamReader, and turns its error state into
 * ValidationError. Construction stops at the root's start tag; from there a caller either pairs
 * next_child() with skip() or element_text(), or pulls single tokens with next(), and calls
 * finish() last. Each of these moves first drops the attributes cached for the current element.
 * The free functions at the end look up attributes and check whole numbers.
 */
#include "lists/workbook_xml.h"

#include "core/errors.h"
#include "lists/part_stream.h"
#include "lists/workbook_errors.h"

#include <utility>

namespace tellvane {

// The reader holds a bare pointer to the stream, so stream_ must stay declared before xml_: it is
// then built first and destroyed last. The archive is kept by pointer as well and must outlive the
// part.
XmlPart::XmlPart(ZipArchive& archive, const QString& name)
    : archive_(&archive), stream_(part_stream(archive.open(name))), xml_(stream_.get()) {
    read_prolog();
}

XmlPart::XmlPart(const QByteArray& data) : XmlPart(XmlRuns{data}) {}

// Without an archive archive_ stays null, and finish() and fail() have only the XML's own state to
// go by.
XmlPart::XmlPart(XmlRuns runs) : stream_(part_stream(std::move(runs))), xml_(stream_.get()) {
    read_prolog();
}

void XmlPart::read_prolog() {
    // QXmlStreamReader would read a DTD and expand what it declares; stop before it can.
    while (!xml_.atEnd()) {
        switch (xml_.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                throw ValidationError(workbook_errors::entities());
            case QXmlStreamReader::StartElement:
                return;
            case QXmlStreamReader::Invalid:
                fail();  // a premature end does not set atEnd(): more could come, but will not
            default:
                break;
        }
    }
    fail();
}

XmlPart::Token XmlPart::next() {
    moving_on();
    for (;;) {
        switch (xml_.readNext()) {
            case QXmlStreamReader::StartElement:
                return start_element;
            case QXmlStreamReader::EndElement:
                return end_element;
            case QXmlStreamReader::Characters:
                return characters;
            case QXmlStreamReader::EndDocument:
                return end_document;
            case QXmlStreamReader::Invalid:
                // fail() does not return, so this case cannot run on into the default.
                fail();
            default:
                break;
        }
    }
}

// The first request fetches the element's attributes, later ones reuse them. The first match wins,
// so where an element has the same local name in two namespaces, use the overload below.
QStringView XmlPart::attribute(QLatin1StringView local) {
    if (!attributes_)
        attributes_ = xml_.attributes();
    for (const QXmlStreamAttribute& a : *attributes_)
        if (a.name() == local)
            return a.value();
    return {};
}

QStringView XmlPart::attribute(QLatin1StringView ns, QLatin1StringView local) {
    if (!attributes_)
        attributes_ = xml_.attributes();
    for (const QXmlStreamAttribute& a : *attributes_)
        if (a.name() == local && a.namespaceUri() == ns)
            return a.value();
    return {};
}

// The caller must use up each child, by skip() or a read to its end tag, before asking for the
// next; otherwise the search goes down into that child.
bool XmlPart::next_child() {
    moving_on();
    if (xml_.readNextStartElement())
        return true;
    // False from the reader means either the end tag or an error. Without this test a file broken
    // halfway would pass for a shorter one.
    if (xml_.hasError())
        fail();
    return false;
}

// A fault met while skipping is not reported here; the reader keeps it, and the next next(),
// next_child() or finish() throws.
void XmlPart::skip() {
    moving_on();
    xml_.skipCurrentElement();
}

QString XmlPart::element_text() {
    moving_on();
    QString text = xml_.readElementText(QXmlStreamReader::IncludeChildElements);
    if (xml_.hasError())
        fail();
    return text;
}

// The XML error comes first; the archive's own check is made only once the parsing has gone well.
void XmlPart::finish() {
    if (xml_.hasError())
        fail();
    if (archive_)
        archive_->finish();
}

void XmlPart::fail() const {
    if (archive_)
        archive_->check();  // a fault of the stream beneath explains the XML's better
    throw ValidationError(workbook_errors::corrupt());
}

QStringView attribute(const QXmlStreamAttributes& attributes, QStringView name) {
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == name)
            return a.value();
    // A null view marks absence; attribute_int() turns it into the fallback.
    return {};
}

QStringView attribute(const QXmlStreamAttributes& attributes, QStringView ns, QStringView name) {
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == name && a.namespaceUri() == ns)
            return a.value();
    return {};
}

// The fallback is returned without a range check, so a caller can pass one outside the range, such
// as -1 with a minimum of 1, to recognise a missing number.
std::optional<int> attribute_int(QStringView text, int fallback, int minimum, int maximum) {
    if (text.isNull())
        return fallback;
    bool ok = false;
    // Parsed wider than int so that 3000000000 is compared as itself and refused, not wrapped into
    // the range.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace tellvane
