#pragma once

#include "lists/zip_archive.h"

#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

#include <optional>

namespace tellvane {

// One XML part of a workbook, read as a stream. A document type declaration is refused
// outright: workbooks never carry one, and without it no entity, internal or external, can be
// declared, so none is ever expanded or fetched. Any other fault of the XML is a broken file.
class XmlPart {
  public:
    // Opens the part and reads up to its root element.
    XmlPart(ZipArchive& archive, const QString& name);
    // The same for a part already inflated.
    explicit XmlPart(const QByteArray& data);

    QXmlStreamReader& xml() { return xml_; }
    QStringView name() const { return xml_.name(); }

    // The next child of the current element (false at the current element's end).
    bool next_child();
    // Skips the rest of the current element.
    void skip() { xml_.skipCurrentElement(); }
    // The text inside the current element, its children's included; reads to its end.
    QString text();

    // Stops with the part's fault, if it has one; after the end, also checks the part's
    // checksum. Throws ValidationError.
    void finish();
    [[noreturn]] void fail() const;

  private:
    void read_prolog();

    ZipArchive* archive_ = nullptr;
    QXmlStreamReader xml_;
};

// An attribute by its local name, whatever its namespace.
QStringView attribute(const QXmlStreamAttributes& attributes, QStringView name);
// An attribute by namespace and local name, for formats that use one name in two namespaces.
QStringView attribute(const QXmlStreamAttributes& attributes, QStringView ns, QStringView name);

// A whole number from an attribute; `fallback` when absent, nothing when it is no number in
// [minimum, maximum].
std::optional<int> attribute_int(QStringView text, int fallback, int minimum, int maximum);

}  // namespace tellvane
