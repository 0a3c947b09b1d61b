#include "lists/sheet_table.h"

#include "core/errors.h"
#include "core/utf8.h"
#include "lists/cell_text.h"
#include "lists/workbook_errors.h"

#include <algorithm>
#include <utility>

namespace tellvane {

namespace {

bool blank(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// The text's size in UTF-8, and in the same pass whether it holds a control character, which
// the CSV reader might not take as it is.
struct Measured {
    qint64 bytes = 0;
    bool controls = false;
};

Measured measured(QStringView text) {
    qint64 bytes = 0;
    char16_t lowest = 0x80;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
            lowest = std::min(lowest, c);
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return {bytes, lowest < 0x20};
}

}  // namespace

SheetTable::SheetTable(QString sheet_name) : sheet_(std::move(sheet_name)) {}

void SheetTable::start_row(int number) {
    if (number <= last_number_ || number > MAX_SHEET_ROWS)
        throw ValidationError(workbook_errors::corrupt());
    last_number_ = number;
    current_.number = number;
    current_.cells.clear();
    current_bytes_ = 0;
}

void SheetTable::add_cell(int column, const QString& text, int copies) {
    if (copies < 1 || column < 0 || column > MAX_SHEET_COLUMNS - copies ||
        (!current_.cells.empty() && column <= current_.cells.back().column))
        throw ValidationError(workbook_errors::corrupt());
    if (text.isEmpty())
        return;
    const Measured m = measured(text);
    if (m.controls && text.contains(QChar::Null))
        throw ValidationError(workbook_errors::binary());
    const qint64 bytes = m.bytes * copies;
    spend(bytes);
    current_bytes_ += bytes;
    QString line_ends;
    if (m.controls && text.contains(u'\r')) {
        line_ends = text;
        line_ends.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        line_ends.replace(u'\r', u'\n');
    }
    const QString& shown = line_ends.isNull() ? text : line_ends;
    if (blank(shown))
        return;
    for (int i = 0; i < copies; ++i)
        current_.cells.push_back({column + i, shown});
}

int SheetTable::width(const Row& row) const {
    return std::max(header_width_, row.cells.back().column + 1 - origin_);
}

void SheetTable::spend(qint64 bytes) {
    spent_ += bytes;
    if (spent_ > MAX_CSV_BYTES)
        throw ValidationError(workbook_errors::text_limit());
}

void SheetTable::end_row() {
    if (current_.cells.empty())
        return;
    const bool header = rows_.empty();
    if (header) {
        // The table starts where its header does: a margin of empty columns is no column.
        origin_ = current_.cells.front().column;
        header_width_ = current_.cells.back().column + 1 - origin_;
    } else if (rows_.size() > static_cast<std::size_t>(MAX_ROWS)) {
        ListImport::too_many_rows();
    }
    spend(width(current_));  // its text was counted as it came
    rows_.push_back(current_);
}

void SheetTable::repeat_row(int times) {
    if (times < 0 || times > MAX_SHEET_ROWS - last_number_)
        throw ValidationError(workbook_errors::corrupt());
    if (current_.cells.empty()) {
        last_number_ += times;
        return;
    }
    // Each copy counts against the limits, so a run of millions stops at the row limit.
    for (int i = 0; i < times; ++i) {
        current_.number = ++last_number_;
        spend(current_bytes_);
        end_row();
    }
}

void SheetTable::add_merged(const MergedArea& area) {
    if (area.first_row < 1 || area.last_row < area.first_row || area.first_column < 0 ||
        area.last_column < area.first_column)
        throw ValidationError(workbook_errors::corrupt());
    merged_.push_back(area);
}

CsvImport SheetTable::finish(const QString& fallback_subject) {
    if (rows_.empty())
        throw ValidationError(workbook_errors::empty_sheet(sheet_));

    // Every row as the CSV fields it would have: as wide as the header, or wider when it has a
    // cell outside the header's columns (which the list then reports as a row error).
    std::vector<std::vector<QString>> fields(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::vector<Cell>& cells = rows_[i].cells;
        const bool left_of_header = cells.front().column < origin_;
        fields[i].resize(static_cast<std::size_t>(width(rows_[i]) + (left_of_header ? 1 : 0)));
        for (Cell& cell : cells)
            if (cell.column >= origin_)
                fields[i][static_cast<std::size_t>(cell.column - origin_)] = std::move(cell.text);
        cells.clear();
    }

    // A merged area shows its top-left text across the whole area. Only rows with cells of
    // their own take it, and only under the header's columns: a row that holds nothing but
    // the covered part of an area is blank to the user as well.
    const auto row_index = [&](int number) {
        return std::lower_bound(rows_.begin(), rows_.end(), number,
                                [](const Row& row, int n) { return row.number < n; }) -
               rows_.begin();
    };
    for (const MergedArea& area : merged_) {
        const auto top = static_cast<std::size_t>(row_index(area.first_row));
        const int first_column = area.first_column - origin_;
        if (top == rows_.size() || rows_[top].number != area.first_row || first_column < 0 ||
            first_column >= header_width_)
            continue;
        const QString text = fields[top][static_cast<std::size_t>(first_column)];
        if (text.isEmpty())
            continue;
        const qint64 cost = utf8_size(text);
        const int last_column = std::min(area.last_column - origin_, header_width_ - 1);
        for (std::size_t r = top; r < rows_.size() && rows_[r].number <= area.last_row; ++r)
            for (int c = first_column; c <= last_column; ++c) {
                if (r == top && c == first_column)
                    continue;
                spend(cost);
                fields[r][static_cast<std::size_t>(c)] = text;
            }
    }

    ListImport list(fallback_subject,
                    {workbook_errors::headers(), workbook_errors::no_recipients(sheet_)});
    list.header(fields.front());
    for (std::size_t i = 1; i < rows_.size(); ++i)
        list.record(rows_[i].number, fields[i]);
    return list.finish();
}

}  // namespace tellvane
