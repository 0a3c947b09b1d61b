#include "lists/ods_reader.h"

#include "core/errors.h"
#include "lists/cell_text.h"
#include "lists/plain_xml.h"
#include "lists/sheet_table.h"
#include "lists/workbook_errors.h"
#include "lists/workbook_xml.h"
#include "lists/xml_readers.h"

#include <algorithm>
#include <optional>

namespace tellvane {

namespace {

constexpr char TABLE[] = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr char OFFICE[] = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr char CALCEXT[] = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
// Row groups nest; deeper than any program writes them means a hostile file.
constexpr int MAX_GROUP_DEPTH = 32;
// content.xml up to this size is inflated whole and read by the quick reader; a larger one
// is read as a stream, so that it is never held in memory.
constexpr qint64 QUICK_UP_TO = 128LL * 1024 * 1024;

[[noreturn]] void corrupt() {
    throw ValidationError(workbook_errors::corrupt());
}

template <typename Xml, std::size_t N>
int count_attribute(Xml& xml, const char (&name)[N], int maximum) {
    const std::optional<int> count =
        whole_number(counted(attribute_of(xml, TABLE, name)), 1, 1, maximum);
    if (!count)
        corrupt();
    return *count;
}

// The text a cell shows, as either reader walks its paragraphs: one line each, runs of white
// space as one space, and the elements that stand for spaces, tabs and line breaks as what
// they stand for. A few bytes of them stand for many spaces, so a cell is held to what a CSV
// field can be while it grows.
class ShownText {
  public:
    void start_paragraph() {
        if (!first_)
            text_ += '\n';
        first_ = false;
        after_space_ = false;
        bound();
    }
    // In slices, so that a run of text of hundreds of megabytes stops at the bound.
    void characters(QByteArrayView utf8) {
        for (qsizetype at = 0; at < utf8.size(); at += SLICE) {
            for (char c : utf8.sliced(at, std::min(SLICE, utf8.size() - at))) {
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                    if (!after_space_)
                        text_ += ' ';
                    after_space_ = true;
                } else {
                    text_ += c;
                    after_space_ = false;
                }
            }
            bound();
        }
    }
    void characters(QStringView text) {
        for (qsizetype at = 0; at < text.size();) {
            qsizetype size = std::min(SLICE, text.size() - at);
            if (at + size < text.size() && text[at + size - 1].isHighSurrogate())
                ++size;  // a pair stays whole
            characters(text.sliced(at, size).toUtf8());
            at += size;
        }
    }
    void add(char c, int count = 1) {
        text_.append(count, c);
        after_space_ = false;
        bound();
    }
    // What stands between two runs of white space keeps them apart, even when it shows nothing.
    void end_run() { after_space_ = false; }
    QString text() const { return QString::fromUtf8(text_); }

  private:
    static constexpr qsizetype SLICE = 1 << 20;

    void bound() const {
        if (text_.size() > MAX_CSV_BYTES)
            throw ValidationError(workbook_errors::text_limit());
    }

    QByteArray text_;
    bool first_ = true;
    bool after_space_ = false;
};

// Notes and annotations are not the text.
template <typename Xml>
void paragraph(Xml& xml, ShownText& text) {
    int depth = 0;
    for (;;) {
        switch (xml.next()) {
            case Xml::characters:
                text.characters(xml.text());
                break;
            case Xml::start_element: {
                const auto name = xml.name();
                if (same_name(name, "s")) {
                    plain_attributes(xml);
                    const std::optional<int> count =
                        attribute_int(to_qstring(attribute_of(xml, "c")), 1, 1, MAX_SHEET_COLUMNS);
                    text.add(' ', count.value_or(1));
                    xml.skip();
                } else if (same_name(name, "tab")) {
                    text.add('\t');
                    xml.skip();
                } else if (same_name(name, "line-break")) {
                    text.add('\n');
                    xml.skip();
                } else if (same_name(name, "note") || same_name(name, "annotation") ||
                           same_name(name, "ruby-text")) {
                    text.end_run();
                    xml.skip();
                } else {
                    ++depth;
                }
                break;
            }
            case Xml::end_element:
                if (depth == 0)
                    return;
                --depth;
                break;
            case Xml::end_document:
                cut_short(xml);
        }
    }
}

template <typename Xml>
QString paragraphs(Xml& xml) {
    ShownText text;
    while (xml.next_child()) {
        if (same_name(xml.name(), "p") || same_name(xml.name(), "h")) {
            text.start_paragraph();
            paragraph(xml, text);
        } else {
            xml.skip();  // annotations, frames and the like are not the cell's text
        }
    }
    return text.text();
}

// An attribute's value kept past the element's start, which the reader moves on from.
struct Kept {
    explicit Kept(QByteArrayView value)
        : present(!value.isNull()), text(value.data(), static_cast<std::size_t>(value.size())) {}
    explicit Kept(QStringView value) : present(!value.isNull()) { append_utf8(text, value); }
    bool operator==(const char* other) const { return present && text == other; }
    QString string() const {
        return present ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                       : QString();
    }
    bool present;
    std::string text;
};

// The cell's text: numbers, dates and times from their stored values, so the display format
// does not change them; text and logical values as the cell shows them.
template <typename Xml>
QString cell_text(Xml& xml) {
    const Kept error_type(attribute_of(xml, CALCEXT, "value-type"));
    const Kept type(attribute_of(xml, OFFICE, "value-type"));
    // Only what the type reads is kept.
    const bool number = type == "float" || type == "percentage" || type == "currency";
    const Kept value(number              ? attribute_of(xml, OFFICE, "value")
                     : type == "date"    ? attribute_of(xml, OFFICE, "date-value")
                     : type == "time"    ? attribute_of(xml, OFFICE, "time-value")
                     : type == "boolean" ? attribute_of(xml, OFFICE, "boolean-value")
                     : type == "string"  ? counted(attribute_of(xml, OFFICE, "string-value"))
                                         : decltype(attribute_of(xml, OFFICE, "value"))());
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

    template <typename Xml>
    void read(Xml& xml, int depth = 0) {
        if (depth > MAX_GROUP_DEPTH)
            corrupt();
        while (xml.next_child()) {
            const auto name = xml.name();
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
    template <typename Xml>
    void read_row(Xml& xml) {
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
                // Merged away: the area shows its top-left cell, whatever this one kept.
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
                if (!text.isEmpty())
                    table_.add_cell(column, text, columns);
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

// What content.xml holds for the list: the names of its sheets, and the chosen one's table.
struct Content {
    QStringList names;
    QString chosen;
    std::optional<SheetTable> table;
};

template <typename Xml>
Content read_content(Xml& xml, const QString& sheet) {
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
                plain_attributes(xml);
                if (content.names.size() == MAX_SHEETS)
                    throw ValidationError(workbook_errors::too_many_sheets(MAX_SHEETS));
                const QString name = to_qstring(attribute_of(xml, TABLE, "name"));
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
            PlainXml part(xml);
            content = read_content(part, sheet);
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
