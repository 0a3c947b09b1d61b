#include "lists/ods_reader.h"

#include "core/errors.h"
#include "lists/cell_text.h"
#include "lists/plain_xml.h"
#include "lists/sheet_table.h"
#include "lists/workbook_errors.h"
#include "lists/workbook_xml.h"

#include <algorithm>
#include <optional>

namespace tellvane {

namespace {

constexpr QStringView TABLE_NS = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr QStringView OFFICE_NS = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr QStringView CALCEXT_NS =
    u"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
// Row groups nest; deeper than any program writes them means a hostile file.
constexpr int MAX_GROUP_DEPTH = 32;
// content.xml up to this size is inflated whole and read by the quick reader; a larger one
// is read as a stream, so that it is never held in memory.
constexpr qint64 QUICK_UP_TO = 128LL * 1024 * 1024;

[[noreturn]] void corrupt() {
    throw ValidationError(workbook_errors::corrupt());
}

int count_attribute(const QXmlStreamAttributes& attributes, QStringView name, int maximum) {
    const std::optional<int> value =
        attribute_int(attribute(attributes, TABLE_NS, name), 1, 1, maximum);
    if (!value)
        corrupt();
    return *value;
}

// A paragraph's text as it shows: runs of white space are one space, and the elements that
// stand for spaces, tabs and line breaks give them. Notes and annotations are not the text.
QString paragraph(XmlPart& xml) {
    QString text;
    bool after_space = false;
    int depth = 0;
    QXmlStreamReader& reader = xml.xml();
    for (;;) {
        switch (reader.readNext()) {
            case QXmlStreamReader::Characters:
                for (QChar c : reader.text()) {
                    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                        if (!after_space)
                            text += u' ';
                        after_space = true;
                    } else {
                        text += c;
                        after_space = false;
                    }
                }
                break;
            case QXmlStreamReader::StartElement: {
                const QStringView name = reader.name();
                if (name == u"s") {
                    const QXmlStreamAttributes attributes = reader.attributes();
                    const std::optional<int> count =
                        attribute_int(attribute(attributes, u"c"), 1, 1, MAX_SHEET_COLUMNS);
                    text += QString(count.value_or(1), u' ');
                    xml.skip();
                } else if (name == u"tab") {
                    text += u'\t';
                    xml.skip();
                } else if (name == u"line-break") {
                    text += u'\n';
                    xml.skip();
                } else if (name == u"note" || name == u"annotation" || name == u"ruby-text") {
                    xml.skip();
                } else {
                    ++depth;
                    continue;
                }
                after_space = false;
                break;
            }
            case QXmlStreamReader::EndElement:
                if (depth == 0)
                    return text;
                --depth;
                break;
            case QXmlStreamReader::Invalid:
                xml.fail();
            default:
                break;
        }
    }
}

// Everything a cell shows in its paragraphs, one line each.
QString paragraphs(XmlPart& xml) {
    QString text;
    bool first = true;
    while (xml.next_child()) {
        if (xml.name() == u"p" || xml.name() == u"h") {
            if (!first)
                text += u'\n';
            text += paragraph(xml);
            first = false;
        } else {
            xml.skip();  // annotations, frames and the like are not the cell's text
        }
    }
    return text;
}

// The cell's text: numbers, dates and times from their stored values, so the display format
// does not change them; text and logical values as the cell shows them.
QString cell_text(XmlPart& xml, const QXmlStreamAttributes& attributes) {
    const QString shown = paragraphs(xml);
    if (attribute(attributes, CALCEXT_NS, u"value-type") == u"error")
        return shown;
    const QStringView type = attribute(attributes, OFFICE_NS, u"value-type");
    if (type == u"float" || type == u"percentage" || type == u"currency") {
        bool ok = false;
        const double value = cell_number(attribute(attributes, OFFICE_NS, u"value"), &ok);
        return ok ? number_text(value) : shown;
    }
    if (type == u"date") {
        const QStringView value = attribute(attributes, OFFICE_NS, u"date-value");
        return iso_date_text(value).value_or(value.toString());
    }
    if (type == u"time") {
        const QStringView value = attribute(attributes, OFFICE_NS, u"time-value");
        return duration_text(value).value_or(value.toString());
    }
    if (type == u"boolean" && shown.isEmpty())
        return logical_text(attribute(attributes, OFFICE_NS, u"boolean-value") == u"true");
    if (type == u"string") {
        const QStringView value = attribute(attributes, OFFICE_NS, u"string-value");
        if (!value.isNull())
            return value.toString();
    }
    return shown;
}

class TableReader {
  public:
    explicit TableReader(SheetTable& table) : table_(table) {}

    void read(XmlPart& xml, int depth = 0) {
        if (depth > MAX_GROUP_DEPTH)
            corrupt();
        while (xml.next_child()) {
            const QStringView name = xml.name();
            if (name == u"table-row")
                read_row(xml);
            else if (name == u"table-rows" || name == u"table-header-rows" ||
                     name == u"table-row-group")
                read(xml, depth + 1);
            else
                xml.skip();
        }
    }

  private:
    void read_row(XmlPart& xml) {
        const QXmlStreamAttributes row_attributes = xml.xml().attributes();
        const int repeat = count_attribute(row_attributes, u"number-rows-repeated", MAX_SHEET_ROWS);
        if (number_ >= MAX_SHEET_ROWS)
            corrupt();
        const int number = number_ + 1;
        table_.start_row(number);
        int column = 0;
        while (xml.next_child()) {
            const bool covered = xml.name() == u"covered-table-cell";
            if (!covered && xml.name() != u"table-cell") {
                xml.skip();
                continue;
            }
            const QXmlStreamAttributes attributes = xml.xml().attributes();
            const int columns =
                count_attribute(attributes, u"number-columns-repeated", MAX_SHEET_COLUMNS);
            if (covered) {
                // Merged away: the area shows its top-left cell, whatever this one kept.
                xml.skip();
            } else {
                const int rows_spanned =
                    count_attribute(attributes, u"number-rows-spanned", MAX_SHEET_ROWS);
                const int columns_spanned =
                    count_attribute(attributes, u"number-columns-spanned", MAX_SHEET_COLUMNS);
                if (rows_spanned > 1 || columns_spanned > 1)
                    table_.add_merged(
                        {number, number + rows_spanned - 1, column, column + columns_spanned - 1});
                const QString text = cell_text(xml, attributes);
                if (!text.isEmpty()) {
                    if (columns > MAX_SHEET_COLUMNS - column)
                        corrupt();
                    for (int i = 0; i < columns; ++i)
                        table_.add_cell(column + i, text);
                }
            }
            // Empty cells may be repeated to the sheet's edge and beyond; only positions with
            // text are checked against it.
            column = std::min(column + columns, MAX_SHEET_COLUMNS + 1);
        }
        table_.end_row();
        if (repeat > MAX_SHEET_ROWS - number)
            corrupt();
        table_.repeat_row(repeat - 1);
        number_ = number + repeat - 1;
    }

    SheetTable& table_;
    int number_ = 0;
};

bool encrypted(ZipArchive& archive) {
    const QString manifest = QStringLiteral("META-INF/manifest.xml");
    if (!archive.contains(manifest))
        return false;
    XmlPart xml(archive, manifest);
    while (xml.next_child()) {
        while (xml.next_child()) {
            if (xml.name() == u"encryption-data")
                return true;
            xml.skip();
        }
    }
    xml.finish();
    return false;
}

// The same reading by PlainXml, for content written as spreadsheet programs write it; it gives
// up wherever the two could differ. Attributes that are there but empty where that could
// matter, and namespace declarations on the elements whose attributes count, are left to the
// full reader.
namespace quick {

constexpr QByteArrayView TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr QByteArrayView OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr QByteArrayView CALCEXT =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

void plain_attributes(const PlainXml& xml) {
    if (xml.declares())
        PlainXml::give_up();
}

QString text_of(QByteArrayView value) {
    return value.isNull() ? QString() : QString::fromUtf8(value);
}

int count_attribute(const PlainXml& xml, QByteArrayView name, int maximum) {
    const QByteArrayView value = xml.attribute(TABLE, name);
    if (value.isNull())
        return 1;
    if (value.isEmpty())
        PlainXml::give_up();
    int count = 0;
    if (value.size() <= 9 &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        for (char c : value)
            count = count * 10 + (c - '0');
        if (count < 1 || count > maximum)
            corrupt();
        return count;
    }
    const std::optional<int> parsed = attribute_int(QString::fromUtf8(value), 1, 1, maximum);
    if (!parsed)
        corrupt();
    return *parsed;
}

void paragraph(PlainXml& xml, QByteArray& text) {
    bool after_space = false;
    int depth = 0;
    for (;;) {
        switch (xml.next()) {
            case PlainXml::characters:
                for (char c : xml.text()) {
                    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                        if (!after_space)
                            text += ' ';
                        after_space = true;
                    } else {
                        text += c;
                        after_space = false;
                    }
                }
                break;
            case PlainXml::start_element: {
                const QByteArrayView name = xml.name();
                if (same_name(name, "s")) {
                    plain_attributes(xml);
                    const QByteArrayView c = xml.attribute("c");
                    const std::optional<int> count =
                        attribute_int(text_of(c), 1, 1, MAX_SHEET_COLUMNS);
                    text.append(count.value_or(1), ' ');
                    xml.skip();
                } else if (same_name(name, "tab")) {
                    text += '\t';
                    xml.skip();
                } else if (same_name(name, "line-break")) {
                    text += '\n';
                    xml.skip();
                } else if (same_name(name, "note") || same_name(name, "annotation") ||
                           same_name(name, "ruby-text")) {
                    xml.skip();
                } else {
                    ++depth;
                    continue;
                }
                after_space = false;
                break;
            }
            case PlainXml::end_element:
                if (depth == 0)
                    return;
                --depth;
                break;
            case PlainXml::end_document:
                PlainXml::give_up();
        }
    }
}

QString paragraphs(PlainXml& xml) {
    QByteArray text;
    bool first = true;
    while (xml.next_child()) {
        if (same_name(xml.name(), "p") || same_name(xml.name(), "h")) {
            if (!first)
                text += '\n';
            paragraph(xml, text);
            first = false;
        } else {
            xml.skip();
        }
    }
    return QString::fromUtf8(text);
}

// An attribute's value kept past the element's start, which the reader moves on from.
struct Kept {
    explicit Kept(QByteArrayView value)
        : present(!value.isNull()), text(value.data(), static_cast<std::size_t>(value.size())) {}
    bool operator==(const char* other) const { return present && text == other; }
    QString string() const {
        return present ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                       : QString();
    }
    bool present;
    std::string text;
};

QString cell_text(PlainXml& xml) {
    const Kept error_type(xml.attribute(CALCEXT, "value-type"));
    const Kept type(xml.attribute(OFFICE, "value-type"));
    // Only what the type reads is kept.
    const bool number = type == "float" || type == "percentage" || type == "currency";
    const Kept value(number              ? xml.attribute(OFFICE, "value")
                     : type == "date"    ? xml.attribute(OFFICE, "date-value")
                     : type == "time"    ? xml.attribute(OFFICE, "time-value")
                     : type == "boolean" ? xml.attribute(OFFICE, "boolean-value")
                     : type == "string"  ? xml.attribute(OFFICE, "string-value")
                                         : QByteArrayView());
    if (type == "string" && value.present && value.text.empty())
        PlainXml::give_up();
    const QString shown = paragraphs(xml);
    if (error_type == "error")
        return shown;
    if (number) {
        bool ok = false;
        const double parsed = cell_number(value.string(), &ok);
        return ok ? number_text(parsed) : shown;
    }
    if (type == "date")
        return iso_date_text(value.string()).value_or(value.string());
    if (type == "time")
        return duration_text(value.string()).value_or(value.string());
    if (type == "boolean" && shown.isEmpty())
        return logical_text(value == "true");
    if (type == "string" && value.present)
        return value.string();
    return shown;
}

class TableReader {
  public:
    explicit TableReader(SheetTable& table) : table_(table) {}

    void read(PlainXml& xml, int depth = 0) {
        if (depth > MAX_GROUP_DEPTH)
            corrupt();
        while (xml.next_child()) {
            const QByteArrayView name = xml.name();
            if (same_name(name, "table-row"))
                read_row(xml);
            else if (same_name(name, "table-rows") || same_name(name, "table-header-rows") ||
                     same_name(name, "table-row-group"))
                read(xml, depth + 1);
            else
                xml.skip();
        }
    }

  private:
    void read_row(PlainXml& xml) {
        plain_attributes(xml);
        const int repeat = count_attribute(xml, "number-rows-repeated", MAX_SHEET_ROWS);
        if (number_ >= MAX_SHEET_ROWS)
            corrupt();
        const int number = number_ + 1;
        table_.start_row(number);
        int column = 0;
        while (xml.next_child()) {
            const bool covered = same_name(xml.name(), "covered-table-cell");
            if (!covered && !same_name(xml.name(), "table-cell")) {
                xml.skip();
                continue;
            }
            plain_attributes(xml);
            const int columns = count_attribute(xml, "number-columns-repeated", MAX_SHEET_COLUMNS);
            if (covered) {
                xml.skip();
            } else {
                const int rows_spanned =
                    count_attribute(xml, "number-rows-spanned", MAX_SHEET_ROWS);
                const int columns_spanned =
                    count_attribute(xml, "number-columns-spanned", MAX_SHEET_COLUMNS);
                if (rows_spanned > 1 || columns_spanned > 1)
                    table_.add_merged(
                        {number, number + rows_spanned - 1, column, column + columns_spanned - 1});
                const QString text = cell_text(xml);
                if (!text.isEmpty()) {
                    if (columns > MAX_SHEET_COLUMNS - column)
                        corrupt();
                    for (int i = 0; i < columns; ++i)
                        table_.add_cell(column + i, text);
                }
            }
            column = std::min(column + columns, MAX_SHEET_COLUMNS + 1);
        }
        table_.end_row();
        if (repeat > MAX_SHEET_ROWS - number)
            corrupt();
        table_.repeat_row(repeat - 1);
        number_ = number + repeat - 1;
    }

    SheetTable& table_;
    int number_ = 0;
};

}  // namespace quick

// What content.xml holds for the list: the names of its sheets, and the chosen one's table.
struct Content {
    QStringList names;
    QString chosen;
    std::optional<SheetTable> table;
};

Content read_content(XmlPart& xml, const QString& sheet) {
    if (xml.name() != u"document-content")
        throw ValidationError(workbook_errors::not_a_sheet());
    Content content;
    while (xml.next_child()) {
        if (xml.name() != u"body") {
            xml.skip();
            continue;
        }
        while (xml.next_child()) {
            if (xml.name() != u"spreadsheet") {
                xml.skip();
                continue;
            }
            while (xml.next_child()) {
                if (xml.name() != u"table") {
                    xml.skip();
                    continue;
                }
                const QXmlStreamAttributes attributes = xml.xml().attributes();
                const QString name = attribute(attributes, TABLE_NS, u"name").toString();
                content.names << name;
                if (!content.table && (sheet.isEmpty() || name == sheet)) {
                    content.chosen = name;
                    content.table.emplace(name);
                    TableReader(*content.table).read(xml);
                } else {
                    xml.skip();
                }
            }
        }
    }
    xml.finish();
    return content;
}

Content quick_content(QByteArrayView data, const QString& sheet) {
    PlainXml xml(data);
    if (!same_name(xml.name(), "document-content"))
        throw ValidationError(workbook_errors::not_a_sheet());
    Content content;
    while (xml.next_child()) {
        if (!same_name(xml.name(), "body")) {
            xml.skip();
            continue;
        }
        while (xml.next_child()) {
            if (!same_name(xml.name(), "spreadsheet")) {
                xml.skip();
                continue;
            }
            while (xml.next_child()) {
                if (!same_name(xml.name(), "table")) {
                    xml.skip();
                    continue;
                }
                quick::plain_attributes(xml);
                const QString name = quick::text_of(xml.attribute(quick::TABLE, "name"));
                content.names << name;
                if (!content.table && (sheet.isEmpty() || name == sheet)) {
                    content.chosen = name;
                    content.table.emplace(name);
                    quick::TableReader(*content.table).read(xml);
                } else {
                    xml.skip();
                }
            }
        }
    }
    xml.finish();
    return content;
}

}  // namespace

namespace {

CsvImport list_of(Content& content, const QString& sheet, const QString& fallback_subject) {
    if (content.names.isEmpty())
        throw ValidationError(workbook_errors::not_a_sheet());
    if (!content.table)
        throw ValidationError(workbook_errors::no_such_sheet(sheet, content.names));
    CsvImport result = content.table->finish(fallback_subject);
    result.sheets = content.names;
    result.sheet = content.chosen;
    return result;
}

}  // namespace

CsvImport read_ods_content(const QByteArray& xml, const QString& sheet,
                           const QString& fallback_subject, OdsParsing parsing) {
    std::optional<Content> content;
    if (parsing == OdsParsing::quick) {
        try {
            content = quick_content(xml, sheet);
        } catch (const PlainXml::Unsupported&) {
        } catch (const ValidationError&) {
            // Refusals too are QXmlStreamReader's to make: it checks the encoding of text it
            // has not reached yet, so on a broken file it may have another word first.
        }
    }
    if (!content) {
        XmlPart part(xml);
        content = read_content(part, sheet);
    }
    return list_of(*content, sheet, fallback_subject);
}

CsvImport read_ods(ZipArchive& archive, const QString& sheet, const QString& fallback_subject,
                   OdsParsing parsing) {
    if (encrypted(archive))
        throw ValidationError(workbook_errors::encrypted());
    const QString part = QStringLiteral("content.xml");
    if (!archive.contains(part))
        throw ValidationError(workbook_errors::corrupt());

    if (parsing == OdsParsing::quick && archive.inflated_size(part) <= QUICK_UP_TO) {
        // A part that does not inflate cleanly is read as a stream after all, which then
        // says what is wrong at the point where the stream says it.
        QByteArray data;
        bool inflated = false;
        try {
            data = archive.read(part);
            inflated = true;
        } catch (const ValidationError&) {
        }
        if (inflated)
            return read_ods_content(data, sheet, fallback_subject, parsing);
    }
    XmlPart xml(archive, part);
    Content content = read_content(xml, sheet);
    return list_of(content, sheet, fallback_subject);
}

}  // namespace tellvane
