/*
 * Reads one table of an OpenDocument spreadsheet in a single forward pass over content.xml.
 * read_ods first looks for encryption, then walks down to the tables, notes the name of each, and
 * hands the chosen one to TableReader, which feeds rows, cells and merged areas to a SheetTable;
 * that table finally produces the import result. The XmlPart is shared by all the readers here, so
 * whoever is given an element must read or skip it to its end before the caller asks for the next
 * child. Attributes are copied before moving on, since the reader's own change with its position.
 */
#include "content/ods_reader.h"

#include "content/cell_text.h"
#include "content/sheet_table.h"
#include "content/workbook_errors.h"
#include "content/workbook_xml.h"
#include "core/errors.h"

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

[[noreturn]] void corrupt() {
    throw ValidationError(workbook_errors::corrupt());
}

// A count that attribute_int does not accept ends the import as corrupt, so callers can use the
// result in loops and sums without testing it again.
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
    // Counts the elements entered inside the paragraph, such as spans. Elements passed to skip()
    // are consumed with their end tags and do not count.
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
                    // Unlike the repeat counts of rows and cells, an unusable count here is not an
                    // error: it stands for one space. The upper limit keeps a tiny element from
                    // asking for a huge string.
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
                    // An element that is entered leaves after_space alone, so white space on both
                    // sides of its start tag still collapses: "a " followed by a span holding " b"
                    // gives "a b".
                    ++depth;
                    continue;
                }
                // Reached after an element that was consumed whole. White space that follows
                // counts afresh, so an "s" element followed by a plain space gives two spaces.
                after_space = false;
                break;
            }
            case QXmlStreamReader::EndElement:
                // At depth 0 this is the paragraph's own end tag, which leaves the reader where
                // paragraphs() can ask for the next child.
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
    // A flag rather than a test for empty text, so that an empty first paragraph still gives its
    // line: an empty one followed by "x" reads as "\nx".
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
    // Must run for every type of cell, even when a stored value is used below, because it also
    // moves the reader past the cell's content. Without it read_row would go on inside the cell.
    const QString shown = paragraphs(xml);
    // Tested before the office type, so an error cell keeps the text it shows whatever type and
    // value are stored beside it.
    if (attribute(attributes, CALCEXT_NS, u"value-type") == u"error")
        return shown;
    const QStringView type = attribute(attributes, OFFICE_NS, u"value-type");
    if (type == u"float" || type == u"percentage" || type == u"currency") {
        // A stored number that cannot be parsed falls back to the shown text. Dates and times
        // below differ: they fall back to the stored string as it is.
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
    // The shown text wins, as it may be in the language of the document; the stored value is used
    // when the cell shows nothing.
    if (type == u"boolean" && shown.isEmpty())
        return logical_text(attribute(attributes, OFFICE_NS, u"boolean-value") == u"true");
    if (type == u"string") {
        // A null view means there is no stored string, and the paragraphs are used. A view that is
        // empty but not null is returned as an empty text.
        const QStringView value = attribute(attributes, OFFICE_NS, u"string-value");
        if (!value.isNull())
            return value.toString();
    }
    return shown;
}

// Turns the rows of one table into calls on a SheetTable it does not own. Rows are numbered from 1
// and columns from 0. number_ is the last row number used, repeats included, and carries on
// through nested groups because the same object reads them.
class TableReader {
  public:
    explicit TableReader(SheetTable& table) : table_(table) {}

    // Expects the reader on a table or a row group. Header rows and groups are read as ordinary
    // rows, in document order; the recursion is bounded because the depth comes from the file.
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
        // Checked before start_row, so the table is not given a row number past the limit.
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
            // A copy, because cell_text needs these attributes after it has moved the reader
            // through the cell's paragraphs.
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
                // Both ends of the range are inclusive: a cell at row 2, column 1 that spans 3
                // rows and 2 columns covers rows 2 to 4 and columns 1 to 2.
                if (rows_spanned > 1 || columns_spanned > 1)
                    table_.add_merged(
                        {number, number + rows_spanned - 1, column, column + columns_spanned - 1});
                const QString text = cell_text(xml, attributes);
                if (!text.isEmpty()) {
                    // Written as a subtraction from the limit. Once column has reached the edge
                    // the right side is zero or less, so a cell with text there is refused, while
                    // empty ones pass. With 3 columns left, a repeat of 3 fits and 4 does not.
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
        // The row has to be closed before it can be repeated. Its own reading counts as the first
        // copy, which is why one less than the count is passed on.
        table_.end_row();
        if (repeat > MAX_SHEET_ROWS - number)
            corrupt();
        table_.repeat_row(repeat - 1);
        // With number_ at 4 and a repeat of 3, the row is read as number 5, stands for 5 to 7, and
        // leaves number_ at 7.
        number_ = number + repeat - 1;
    }

    SheetTable& table_;
    int number_ = 0;
};

// Looks two levels down in the manifest, at the children of its entries; a single encryption-data
// element is enough. An archive without a manifest counts as not encrypted.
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

}  // namespace

CsvImport read_ods(ZipArchive& archive, const QString& sheet, const QString& fallback_subject) {
    // Comes first because encrypted content would not parse as XML, and the user would be told the
    // file is corrupt instead.
    if (encrypted(archive))
        throw ValidationError(workbook_errors::encrypted());
    const QString content = QStringLiteral("content.xml");
    if (!archive.contains(content))
        throw ValidationError(workbook_errors::corrupt());

    XmlPart xml(archive, content);
    if (xml.name() != u"document-content")
        throw ValidationError(workbook_errors::not_a_sheet());
    QStringList names;
    QString chosen;
    std::optional<SheetTable> table;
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
                // Names are gathered even after the table has been found, as both the result and
                // the error for an unknown sheet list them.
                names << name;
                // The first match wins when several tables bear the same name. The others are
                // skipped without their rows being looked at.
                if (!table && (sheet.isEmpty() || name == sheet)) {
                    chosen = name;
                    table.emplace(name);
                    TableReader(*table).read(xml);
                } else {
                    xml.skip();
                }
            }
        }
    }
    xml.finish();
    // Another kind of document can have a document-content root too, but no spreadsheet with
    // tables in its body, and ends here.
    if (names.isEmpty())
        throw ValidationError(workbook_errors::not_a_sheet());
    if (!table)
        throw ValidationError(workbook_errors::no_such_sheet(sheet, names));

    // The fields set below are known only here: finish() is given the fallback subject, not the
    // other sheets' names.
    CsvImport result = table->finish(fallback_subject);
    result.sheets = names;
    result.sheet = chosen;
    return result;
}

}  // namespace tellvane
