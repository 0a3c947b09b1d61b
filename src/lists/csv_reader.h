#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace tellvane {

// The only dialect parameters we vary: files come from spreadsheets, which always quote with
// double quotes but pick the separator from the user's regional settings.
struct CsvDialect {
    QChar delimiter = u',';
    // Spaces after a delimiter are skipped before deciding whether a field is quoted, so
    // `a, "b, c"` reads as two fields. Set by the detector when the sample writes it that way.
    bool skip_initial_space = false;
};

// Malformed quoting. `lines` is the number of physical lines read when the reader gave up.
struct CsvSyntaxError {
    int lines = 0;
    QString description;
    bool unclosed = false;  // a quoted field still open at the end of the text
};

// A strict reader over text whose line breaks are already plain LF. A quote that opens a field
// must be closed, and only a delimiter or a line break may follow the closing quote; a quote
// inside an unquoted field is kept as data.
class CsvReader {
  public:
    CsvReader(QStringView text, CsvDialect dialect);

    // Reads the next record into `fields`; false at the end of the text. A blank line is a
    // record without fields. Throws CsvSyntaxError.
    bool next(std::vector<QString>& fields);

    // Physical lines consumed so far, counting a partly read line and blank lines.
    int lines() const { return lines_; }

  private:
    [[noreturn]] void fail(const QString& description, bool unclosed = false) const;
    void read_quoted(QString& field);

    QStringView text_;
    CsvDialect dialect_;
    qsizetype pos_ = 0;
    int lines_ = 0;
};

// The separators a recipient file may use, in the order they are preferred.
inline constexpr char16_t CSV_DELIMITERS[] = {u',', u';', u'\t'};
// How much of the file the detector looks at.
inline constexpr qsizetype CSV_SAMPLE_CHARS = 8192;

// Guesses the dialect from the start of the text; nothing when no separator reads the sample
// as a consistent table of more than one column.
std::optional<CsvDialect> detect_csv_dialect(QStringView text);

// The fallback when detection fails: the separator that splits the first line into the most
// fields, earlier candidates winning ties, comma when none gives more than one.
CsvDialect fallback_csv_dialect(QStringView text);

}  // namespace tellvane
