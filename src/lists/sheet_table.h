#pragma once

#include "lists/csv_import.h"

#include <QString>

#include <vector>

namespace tellvane {

// The largest sheet a spreadsheet program makes; positions past it mean a broken file.
inline constexpr int MAX_SHEET_COLUMNS = 16384;
inline constexpr int MAX_SHEET_ROWS = 1 << 24;
// More sheets than a workbook of lists has: beyond them a file only costs time to read.
inline constexpr int MAX_SHEETS = 1000;

// An area of merged cells: rows count from 1 as the sheet numbers them, columns from 0.
struct MergedArea {
    int first_row = 0;
    int last_row = 0;
    int first_column = 0;
    int last_column = 0;
};

// Collects a sheet's cell text as a reader walks it, row by row, and turns it into the
// recipient list. The limits are the CSV file's, counted as if the sheet had been saved as
// CSV: its text in UTF-8 (blank cells' spaces too) plus one separator for every field of every
// row, so a wide, sparse sheet costs what its CSV would. They are checked as each cell comes,
// so a sheet far over them is refused without being held in memory. Control characters are
// taken as the CSV reader takes them: a NUL refuses the file, a carriage return is a line end.
class SheetTable {
  public:
    explicit SheetTable(QString sheet_name);

    // Rows come in ascending order; a row number at or before the previous one is a broken
    // file. Cells come in ascending columns within a row; blank text is no cell at all. A cell
    // may stand for `copies` equal cells side by side, which cost what they would one by one.
    void start_row(int number);
    void add_cell(int column, const QString& text, int copies = 1);
    // Ends the row, checking the limits; a row without cells leaves no trace.
    void end_row();
    // The row just ended `times` more times, as the next rows (a workbook may store a run of
    // equal rows once).
    void repeat_row(int times);

    void add_merged(const MergedArea& area);

    // The first row with a cell is the header, and the table's columns start at its first
    // cell; every cell of a merged area reads as its top-left cell. Everything else is the CSV
    // file's path, a row's line being its number.
    CsvImport finish(const QString& fallback_subject);

  private:
    struct Cell {
        int column;
        QString text;
    };
    struct Row {
        int number;
        std::vector<Cell> cells;
    };

    void spend(qint64 bytes);
    int width(const Row& row) const;

    QString sheet_;
    std::vector<Row> rows_;
    std::vector<MergedArea> merged_;
    Row current_;
    qint64 current_bytes_ = 0;
    int last_number_ = 0;
    int origin_ = 0;  // the header's first column
    int header_width_ = 0;
    qint64 spent_ = 0;
};

}  // namespace tellvane
