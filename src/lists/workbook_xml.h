#pragma once

#include "lists/xml_split.h"
#include "lists/zip_archive.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

#include <memory>
#include <optional>

namespace tellvane {

// One XML part of a workbook, read as a stream (part_stream.h). A document type declaration
// is refused outright: workbooks never carry one, and without it no entity, internal or
// external, can be declared, so none is ever expanded or fetched. Any other fault of the XML
// is a broken file.
//
// Besides the Qt reader itself, it offers the pull interface PlainXml has, so that one reading
// of a sheet serves both.
class XmlPart {
  public:
    enum Token { start_element, end_element, characters, end_document };

    // Opens the part and reads up to its root element.
    XmlPart(ZipArchive& archive, const QString& name);
    // The same for a part already inflated, or a piece of one cut up, which must outlive it.
    explicit XmlPart(const QByteArray& data);
    explicit XmlPart(XmlRuns runs);
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;

    QXmlStreamReader& xml() { return xml_; }
    QStringView name() const { return xml_.name(); }

    // The next element, end tag or character data; comments and processing instructions are
    // passed over.
    Token next();
    // The current character data.
    QStringView text() const { return xml_.text(); }
    // The current start element's attribute by local name, whatever its namespace, or by
    // namespace and local name; a null view when it has none. Valid until the reader moves on.
    QStringView attribute(QLatin1StringView local);
    QStringView attribute(QLatin1StringView ns, QLatin1StringView local);

    // The next child of the current element (false at the current element's end).
    bool next_child();
    // Skips the rest of the current element.
    void skip();
    // The text inside the current element, its children's included; reads to its end.
    QString element_text();

    // Stops with the part's fault, if it has one; after the end, also checks the part's
    // checksum. Throws ValidationError.
    void finish();
    [[noreturn]] void fail() const;

  private:
    void read_prolog();
    // Let go of the attributes before the reader moves on: held, they would make it copy them.
    void moving_on() { attributes_.reset(); }

    ZipArchive* archive_ = nullptr;
    std::unique_ptr<QIODevice> stream_;
    QXmlStreamReader xml_;
    std::optional<QXmlStreamAttributes> attributes_;  // the current start element's, once asked
};

// An attribute by its local name, whatever its namespace.
QStringView attribute(const QXmlStreamAttributes& attributes, QStringView name);
// An attribute by namespace and local name, for formats that use one name in two namespaces.
QStringView attribute(const QXmlStreamAttributes& attributes, QStringView ns, QStringView name);

// A whole number from an attribute; `fallback` when absent, nothing when it is no number in
// [minimum, maximum].
std::optional<int> attribute_int(QStringView text, int fallback, int minimum, int maximum);

}  // namespace tellvane
