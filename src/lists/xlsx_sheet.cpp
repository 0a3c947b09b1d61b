#include "lists/xlsx_sheet.h"

#include "core/errors.h"
#include "core/utf8.h"
#include "lists/plain_xml.h"
#include "lists/workbook_errors.h"
#include "lists/workbook_xml.h"
#include "lists/xml_readers.h"
#include "lists/xml_split.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>

namespace tellvane {

namespace {

constexpr unsigned MAX_READERS = 8;
// The shared strings serve every sheet of the workbook, so they may hold more than the list's
// limit; not without end, though. Each string counts its text and a little for its keeping.
constexpr qint64 MAX_SHARED_STRING_COST = 4 * MAX_CSV_BYTES;
constexpr qint64 SHARED_STRING_OVERHEAD = 16;

[[noreturn]] void corrupt() {
    throw ValidationError(workbook_errors::corrupt());
}

// A shared or inline string: its text runs, without the phonetic guide some East Asian
// workbooks add.
template <typename Xml>
QString string_item(Xml& xml) {
    decltype(xml.element_text()) text;
    while (xml.next_child()) {
        if (same_name(xml.name(), "t")) {
            text += xml.element_text();
        } else if (same_name(xml.name(), "r")) {
            while (xml.next_child()) {
                if (same_name(xml.name(), "t"))
                    text += xml.element_text();
                else
                    xml.skip();
            }
        } else {
            xml.skip();
        }
    }
    return decode_xlsx_escapes(to_qstring(std::move(text)));
}

template <typename Xml>
std::vector<QString> strings_of(Xml& part) {
    std::vector<QString> strings;
    qint64 cost = 0;
    while (part.next_child()) {
        if (!same_name(part.name(), "si")) {
            part.skip();
            continue;
        }
        strings.push_back(string_item(part));
        cost += utf8_size(strings.back()) + SHARED_STRING_OVERHEAD;
        if (cost > MAX_SHARED_STRING_COST)
            throw ValidationError(workbook_errors::text_limit());
    }
    part.finish();
    return strings;
}

std::vector<QString> read_strings(const XmlRuns& xml) {
    XmlPart part(xml);
    return strings_of(part);
}

char16_t unit(QChar c) {
    return c.unicode();
}

char16_t unit(char c) {
    return static_cast<unsigned char>(c);
}

// "AB12" → column 27 (from 0); the row part is the <row>'s business. For the text of either
// reader.
template <typename View>
std::optional<int> column_of(View reference) {
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && i < 4; ++i) {
        const char16_t c = unit(reference[i]);
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c - u'A' + 1);
    }
    if (i == 0 || column > MAX_SHEET_COLUMNS)
        return std::nullopt;
    return column - 1;
}

std::optional<MergedArea> merged_area(QStringView reference) {
    const auto corner = [](QStringView text, int& row, int& column) {
        const std::optional<int> c = column_of(text);
        qsizetype letters = 0;
        while (letters < text.size() && text[letters].isLetter())
            ++letters;
        const std::optional<int> r = attribute_int(text.sliced(letters), -1, 1, MAX_SHEET_ROWS);
        if (!c || !r || *r < 1)
            return false;
        row = *r;
        column = *c;
        return true;
    };
    const qsizetype colon = reference.indexOf(u':');
    MergedArea area;
    if (colon < 0 || !corner(reference.first(colon), area.first_row, area.first_column) ||
        !corner(reference.sliced(colon + 1), area.last_row, area.last_column))
        return std::nullopt;
    return area;
}

// Whole numbers of up to 15 digits, as most number cells hold, are already as shown.
bool plain_integer(QStringView value) {
    const qsizetype start = value.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = value.size() - start;
    if (digits < 1 || digits > 15 || (value[start] == u'0' && (digits > 1 || start == 1)))
        return false;
    return std::all_of(value.begin() + start, value.end(),
                       [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

enum class CellType { number, shared, inline_string, formula_string, error, logical, date };

template <typename View>
CellType type_of(View t) {
    if (t.isEmpty() || same_name(t, "n"))
        return CellType::number;
    if (same_name(t, "s"))
        return CellType::shared;
    if (same_name(t, "inlineStr"))
        return CellType::inline_string;
    if (same_name(t, "str"))
        return CellType::formula_string;
    if (same_name(t, "b"))
        return CellType::logical;
    if (same_name(t, "e"))
        return CellType::error;
    if (same_name(t, "d"))
        return CellType::date;
    corrupt();
}

// A cell's text from its type, style and the text of its value or inline string, however the
// part was parsed.
class CellValues {
  public:
    explicit CellValues(const XlsxCellContext& context)
        : context_(context), strings_(context.strings.get()) {}

    QString text(CellType type, int style, const QString& value, const QString& inline_text) const {
        switch (type) {
            case CellType::shared: {
                if (value.isEmpty())
                    return value;
                const std::optional<int> index =
                    attribute_int(value, -1, 0, static_cast<int>(strings_.size()) - 1);
                if (!index || *index < 0)
                    corrupt();
                return strings_[static_cast<std::size_t>(*index)];
            }
            case CellType::inline_string:
                return inline_text;
            case CellType::formula_string:
                return decode_xlsx_escapes(value);
            case CellType::error:
                return value;
            case CellType::logical: {
                const bool logical = value == u"1" || value == u"true";
                const XlsxStyle& shown = style_of(style);
                return (logical ? shown.shown_true : shown.shown_false)
                    .value_or(logical_text(logical));
            }
            case CellType::date:
                return iso_date_text(value).value_or(value);
            case CellType::number:
                break;
        }
        return number(value, style);
    }

    // A shared string by the index its <v> holds, for the index written as plain digits.
    std::optional<QString> shared(QByteArrayView digits) const {
        if (digits.isEmpty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::size_t index = 0;
        for (char c : digits)
            index = index * 10 + static_cast<std::size_t>(c - '0');
        if (index >= strings_.size())
            corrupt();
        return strings_[index];
    }

  private:
    const XlsxStyle& style_of(int index) const {
        static const XlsxStyle plain;
        return index < static_cast<int>(context_.styles.size())
                   ? context_.styles[static_cast<std::size_t>(index)]
                   : plain;
    }

    QString number(const QString& value, int style) const {
        const NumberShape shape = style_of(style).shape;
        if (shape == NumberShape::number && plain_integer(value))
            return value;
        if (value.isEmpty())
            return value;  // a formula never calculated: nothing to show
        bool ok = false;
        const double number = cell_number(value, &ok);
        if (!ok)
            return value;
        if (shape != NumberShape::number)
            if (const std::optional<QString> text = serial_text(number, shape, context_.date1904))
                return *text;
        return number_text(number);
    }

    const XlsxCellContext& context_;
    const std::vector<QString>& strings_;
};

// Cells into text, and the rows of a sheet part into any sink with SheetTable's row methods,
// by either reader.
class CellReader {
  public:
    explicit CellReader(const CellValues& values) : values_(values) {}

    // The sheet's rows go to `sheet_data` (called at the sheetData element), its merged areas
    // to `sink`.
    template <typename Xml, typename Sink, typename SheetData>
    void read(Xml& xml, Sink& sink, SheetData sheet_data) {
        while (xml.next_child()) {
            if (same_name(xml.name(), "sheetData")) {
                sheet_data();
            } else if (same_name(xml.name(), "mergeCells")) {
                while (xml.next_child()) {
                    if (same_name(xml.name(), "mergeCell")) {
                        plain_attributes(xml);
                        const std::optional<MergedArea> area =
                            merged_area(to_qstring(counted(attribute_of(xml, "ref"))));
                        if (!area)
                            corrupt();
                        sink.add_merged(*area);
                    }
                    xml.skip();
                }
            } else {
                xml.skip();
            }
        }
        xml.finish();
    }

    // The rows of the current element (sheetData, or a run of its content). `numbered`: every
    // row must say its number, as a run of rows cut out of the middle of a sheet cannot count
    // from the start.
    template <typename Xml, typename Sink>
    void read_rows(Xml& xml, Sink& sink, bool numbered) {
        int number = 0;
        while (xml.next_child()) {
            if (same_name(xml.name(), "row"))
                read_row(xml, sink, number, numbered);
            else
                xml.skip();
        }
    }

  private:
    template <typename Xml>
    static auto cell_attribute(Xml& xml, const char (&name)[2]) {
        plain_attributes(xml);
        return counted(attribute_of(xml, name));
    }

    // The hot loop of a large sheet: each element's attributes are let go of before reading
    // on (held, QXmlStreamReader would copy them).
    template <typename Xml, typename Sink>
    void read_row(Xml& xml, Sink& sink, int& number, bool numbered) {
        const auto r = cell_attribute(xml, "r");
        if (numbered && r.isNull())
            corrupt();
        const std::optional<int> value = whole_number(r, number + 1, 1, MAX_SHEET_ROWS);
        if (!value)
            corrupt();
        number = *value;
        sink.start_row(number);
        int column = -1;
        for (;;) {
            switch (xml.next()) {
                case Xml::start_element: {
                    if (!same_name(xml.name(), "c")) {
                        xml.skip();
                        break;
                    }
                    const auto reference = cell_attribute(xml, "r");
                    if (reference.isNull()) {
                        ++column;
                    } else {
                        const std::optional<int> c = column_of(reference);
                        if (!c || *c <= column)
                            corrupt();
                        column = *c;
                    }
                    const int style =
                        whole_number(cell_attribute(xml, "s"), 0, 0, 1 << 24).value_or(0);
                    const CellType type = type_of(cell_attribute(xml, "t"));
                    sink.add_cell(column, read_cell(xml, type, style));
                    break;
                }
                case Xml::end_element:
                    sink.end_row();
                    return;
                case Xml::end_document:
                    cut_short(xml);
                case Xml::characters:
                    break;
            }
        }
    }

    template <typename Xml>
    QString read_cell(Xml& xml, CellType type, int style) {
        value_.clear();
        QString inline_text;
        for (;;) {
            const auto token = xml.next();
            if (token == Xml::end_element)
                break;
            if (token == Xml::end_document)
                cut_short(xml);
            if (token != Xml::start_element)
                continue;
            if (same_name(xml.name(), "v")) {
                value_.clear();
                read_value(xml);
            } else if (same_name(xml.name(), "is")) {
                inline_text = string_item(xml);
            } else {
                xml.skip();  // the formula: its cached value is what the user sees
            }
        }
        const QByteArrayView value(value_.data(), static_cast<qsizetype>(value_.size()));
        if (type == CellType::shared)
            if (const std::optional<QString> text = values_.shared(value))
                return *text;
        return values_.text(type, style, QString::fromUtf8(value), inline_text);
    }

    // The <v>'s own text; what an element inside it holds is not the value.
    template <typename Xml>
    void read_value(Xml& xml) {
        for (;;) {
            switch (xml.next()) {
                case Xml::characters:
                    append_utf8(value_, xml.text());
                    break;
                case Xml::start_element:
                    xml.skip();
                    break;
                case Xml::end_element:
                    return;
                case Xml::end_document:
                    cut_short(xml);
            }
        }
    }

    const CellValues& values_;
    std::string value_;  // kept from cell to cell, so that it is allocated once
};

// What several readers share: the sheet's text and rows so far, so that every reader stops
// as soon as the sheet as a whole is over the limits.
struct Spent {
    std::atomic<qint64> bytes{0};
    std::atomic<int> rows{0};
};

// Any reason to give the cut-up reading up; the sheet is then read in one piece, which says
// exactly what is wrong, if anything.
struct GiveUp {};

// The rows of one piece, kept until the pieces before it have reached the table. Rows without
// cells leave no trace in the table but their numbers, which must rise: each piece checks its
// own, and the table sees the first and the last of every piece.
class PieceRows {
  public:
    explicit PieceRows(Spent& spent) : spent_(spent) {}

    void start_row(int number) {
        if (last_number_ && number <= *last_number_)
            throw GiveUp();
        if (!first_number_)
            first_number_ = number;
        last_number_ = number;
        rows_.push_back({number, {}});
    }
    void add_cell(int column, const QString& text) {
        // The table refuses a column off the sheet even for an empty cell.
        if (column < 0 || column >= MAX_SHEET_COLUMNS)
            throw GiveUp();
        if (text.isEmpty())
            return;
        rows_.back().cells.emplace_back(column, text);
        // UTF-16 units, never more than the UTF-8 bytes the table counts.
        if (spent_.bytes.fetch_add(text.size() + 1) > MAX_CSV_BYTES)
            throw GiveUp();
    }
    void end_row() {
        if (rows_.back().cells.empty())
            rows_.pop_back();
        else if (spent_.rows.fetch_add(1) >= MAX_ROWS + 1)
            throw GiveUp();
    }
    void add_merged(const MergedArea&) { throw GiveUp(); }  // pieces hold rows only

    void replay(SheetTable& table) const {
        if (!first_number_)
            return;
        const auto empty_row = [&](int number) {
            table.start_row(number);
            table.end_row();
        };
        if (rows_.empty() || *first_number_ < rows_.front().number)
            empty_row(*first_number_);
        for (const Row& row : rows_) {
            table.start_row(row.number);
            for (const auto& [column, text] : row.cells)
                table.add_cell(column, text);
            table.end_row();
        }
        if (rows_.empty() ? *last_number_ != *first_number_ : *last_number_ > rows_.back().number)
            empty_row(*last_number_);
    }

  private:
    struct Row {
        int number;
        std::vector<std::pair<int, QString>> cells;
    };
    Spent& spent_;
    std::vector<Row> rows_;
    std::optional<int> first_number_;
    std::optional<int> last_number_;
};

template <typename Result, typename Piece, typename Work>
std::optional<std::vector<Result>> in_parallel(const std::vector<Piece>& pieces, Work work) {
    std::vector<std::future<Result>> futures;
    bool failed = false;
    try {
        for (const Piece& piece : pieces)
            futures.push_back(std::async(std::launch::async, work, std::cref(piece)));
    } catch (const std::system_error&) {
        failed = true;  // no thread to be had: the pieces started still finish, below
    }
    std::vector<Result> results;
    for (auto& future : futures) {
        try {
            results.push_back(future.get());
        } catch (...) {
            failed = true;
        }
    }
    if (failed)
        return std::nullopt;
    return results;
}

// Where "<row" starts a tag at or after `from`; -1 when nowhere.
qsizetype next_row_tag(QByteArrayView part, qsizetype from) {
    for (;;) {
        const qsizetype at = part.indexOf("<row", from);
        if (at < 0 || at + 4 >= part.size())
            return -1;
        const char after = part[at + 4];
        if (after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\n' ||
            after == '\r')
            return at;
        from = at + 1;
    }
}

// The sheet by PlainXml, whose large sheetData is cut into runs at "<row" tags near equal
// shares of the part and each run read on a thread of its own. A cut anywhere but at a row of
// the sheetData's own makes some run give up: in a comment, CDATA section or processing
// instruction, the run that holds its start; inside a row, the run that ends before the row
// does. Then, or when no thread can be had, the rows are read here in one pass.
class QuickCellReader {
  public:
    QuickCellReader(const CellValues& values, int readers, qsizetype parallel_from)
        : values_(values), readers_(readers), parallel_from_(parallel_from) {}

    void read(PlainXml& xml, QByteArrayView part, SheetTable& table) {
        CellReader(values_).read(xml, table, [&] {
            if (part.size() < parallel_from_ || readers_ < 2 || xml.self_closing() ||
                !read_in_runs(xml, part, table))
                CellReader(values_).read_rows(xml, table, false);
        });
    }

  private:
    bool read_in_runs(PlainXml& xml, QByteArrayView part, SheetTable& table) {
        const qsizetype from = xml.offset();
        std::vector<std::pair<qsizetype, qsizetype>> runs;
        for (qsizetype start = from; start >= 0;) {
            const int index = static_cast<int>(runs.size()) + 1;
            const qsizetype goal = from + (part.size() - from) * index / readers_;
            const qsizetype cut =
                index < readers_ ? next_row_tag(part, std::max(goal, start + 1)) : -1;
            runs.emplace_back(start, cut < 0 ? part.size() : cut);
            start = cut;
        }
        if (runs.size() < 2)
            return false;
        Spent spent;
        qsizetype end = -1;  // where the last run stopped: the sheetData's end tag
        const auto read_run = [&](const std::pair<qsizetype, qsizetype>& run) {
            PieceRows rows(spent);
            PlainXml reader(xml, run.first, run.second);
            CellReader(values_).read_rows(reader, rows, run.first != from);
            if (run.second == part.size())
                end = reader.offset();
            else if (reader.offset() != run.second)
                throw GiveUp();
            return rows;
        };
        const auto pieces = in_parallel<PieceRows>(runs, read_run);
        if (!pieces)
            return false;
        for (const PieceRows& piece : *pieces)
            piece.replay(table);
        xml.resume(end);
        if (xml.next() != PlainXml::end_element)
            PlainXml::give_up();
        return true;
    }

    const CellValues& values_;
    const int readers_;
    const qsizetype parallel_from_;
};

// A sheet part, or a piece of one, by QXmlStreamReader.
template <typename Sink>
void read_whole(XmlPart& xml, const CellValues& values, Sink& sink, bool numbered) {
    CellReader reader(values);
    reader.read(xml, sink, [&] { reader.read_rows(xml, sink, numbered); });
}

}  // namespace

QString decode_xlsx_escapes(QString text) {
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).sliced(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(static_cast<char16_t>(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

XlsxStyle xlsx_style(QStringView format_code) {
    return {number_format_shape(format_code), logical_format_text(format_code, false),
            logical_format_text(format_code, true)};
}

int xlsx_readers() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, MAX_READERS));
}

std::vector<QString> read_xlsx_shared_strings(const QByteArray& xml, int readers,
                                              XlsxParsing parsing) {
    if (parsing == XlsxParsing::quick) {
        try {
            PlainXml part(xml);
            return strings_of(part);
        } catch (const PlainXml::Unsupported&) {
        } catch (const ValidationError&) {
            // Refusals too are QXmlStreamReader's to make: it checks the encoding of text it
            // has not reached yet, so on a broken file it may have another word first.
        }
    }
    if (xml.size() >= PARALLEL_FROM && readers > 1)
        if (const std::optional<XmlSplit> split = split_xml(xml, {}, readers))
            if (auto parts = in_parallel<std::vector<QString>>(split->pieces, read_strings)) {
                std::vector<QString> strings;
                qint64 cost = 0;
                for (std::vector<QString>& part : *parts)
                    for (QString& text : part) {
                        cost += utf8_size(text) + SHARED_STRING_OVERHEAD;
                        strings.push_back(std::move(text));
                    }
                if (cost > MAX_SHARED_STRING_COST)
                    throw ValidationError(workbook_errors::text_limit());
                return strings;
            }
    return read_strings({xml});
}

void read_xlsx_sheet(const QByteArray& xml, const XlsxCellContext& context, SheetTable& table,
                     int readers, qsizetype parallel_from, XlsxParsing parsing) {
    const CellValues values(context);
    if (parsing == XlsxParsing::quick) {
        // Into a table of its own, since giving up halfway leaves rows behind.
        SheetTable quick = table;
        try {
            PlainXml part(xml);
            QuickCellReader(values, readers, parallel_from).read(part, xml, quick);
            table = std::move(quick);
            return;
        } catch (const PlainXml::Unsupported&) {
        } catch (const ValidationError&) {
            // Refusals too are QXmlStreamReader's to make: it checks the encoding of text it
            // has not reached yet, so on a broken file it may have another word first.
        }
    }
    if (xml.size() >= parallel_from && readers > 1) {
        if (const std::optional<XmlSplit> split = split_xml(xml, "sheetData", readers)) {
            Spent spent;
            const auto read_piece = [&](const XmlRuns& piece) {
                PieceRows rows(spent);
                XmlPart part(piece);
                read_whole(part, values, rows, true);
                return rows;
            };
            if (const auto pieces = in_parallel<PieceRows>(split->pieces, read_piece)) {
                // Into a table of its own: the table's refusal of a row need not be what the
                // whole part says first (it may be broken before its rows), so on a refusal
                // the part is read in one piece after all.
                SheetTable joined = table;
                try {
                    for (const PieceRows& piece : *pieces)
                        piece.replay(joined);
                    XmlPart rest(split->rest);
                    read_whole(rest, values, joined, false);
                    table = std::move(joined);
                    return;
                } catch (const ValidationError&) {
                }
            }
        }
    }
    XmlPart part(xml);
    read_whole(part, values, table, false);
}

}  // namespace tellvane
