#include "lists/csv_reader.h"

#include <algorithm>

namespace tellvane {

CsvReader::CsvReader(QStringView text, CsvDialect dialect) : text_(text), dialect_(dialect) {}

void CsvReader::fail(const QString& description, bool unclosed) const {
    throw CsvSyntaxError{lines_, description, unclosed};
}

bool CsvReader::next(std::vector<QString>& fields) {
    fields.clear();
    const qsizetype size = text_.size();
    if (pos_ >= size)
        return false;
    ++lines_;
    if (text_[pos_] == u'\n') {
        ++pos_;
        return true;
    }
    const QChar delimiter = dialect_.delimiter;
    for (;;) {
        if (dialect_.skip_initial_space)
            while (pos_ < size && text_[pos_] == u' ')
                ++pos_;
        QString field;
        if (pos_ < size && text_[pos_] == u'"') {
            ++pos_;
            read_quoted(field);
            if (pos_ < size && text_[pos_] != delimiter && text_[pos_] != u'\n')
                fail(QStringLiteral(
                    "po zamykającym cudzysłowie oczekiwano separatora lub końca wiersza."));
        } else {
            const qsizetype start = pos_;
            while (pos_ < size && text_[pos_] != delimiter && text_[pos_] != u'\n')
                ++pos_;
            field = text_.sliced(start, pos_ - start).toString();
        }
        fields.push_back(std::move(field));
        if (pos_ >= size)
            return true;
        const QChar stop = text_[pos_++];
        if (stop == u'\n')
            return true;
    }
}

// Called just after the opening quote; leaves the position just after the closing one.
void CsvReader::read_quoted(QString& field) {
    const qsizetype size = text_.size();
    qsizetype run = pos_;
    while (pos_ < size) {
        const QChar c = text_[pos_];
        if (c == u'"') {
            field += text_.sliced(run, pos_ - run);
            if (pos_ + 1 < size && text_[pos_ + 1] == u'"') {
                field += u'"';
                pos_ += 2;
                run = pos_;
                continue;
            }
            ++pos_;
            return;
        }
        ++pos_;
        if (c == u'\n' && pos_ < size)
            ++lines_;
    }
    fail(QStringLiteral("cudzysłów otwarty w polu nie został zamknięty do końca pliku."), true);
}

namespace {

// Every delimiter in the sample followed by a space: the file was written "a, b, c".
bool spaces_after_delimiter(QStringView sample, QChar delimiter) {
    qsizetype total = 0;
    qsizetype spaced = 0;
    for (qsizetype i = 0; i < sample.size(); ++i) {
        if (sample[i] != delimiter)
            continue;
        ++total;
        if (i + 1 < sample.size() && sample[i + 1] == u' ')
            ++spaced;
    }
    return total > 0 && spaced == total;
}

// The import skips such records, so they say nothing about the table's shape.
bool all_blank(const std::vector<QString>& fields) {
    return std::all_of(fields.begin(), fields.end(),
                       [](const QString& f) { return f.trimmed().isEmpty(); });
}

// Field counts of the sample's non-blank records; nothing when the delimiter makes the
// sample unreadable. A record cut off by the end of a truncated sample is left out.
std::optional<std::vector<int>> sample_field_counts(QStringView sample, bool truncated,
                                                    CsvDialect dialect) {
    std::vector<int> counts;
    CsvReader reader(sample, dialect);
    std::vector<QString> fields;
    try {
        while (reader.next(fields))
            if (!all_blank(fields))
                counts.push_back(static_cast<int>(fields.size()));
    } catch (const CsvSyntaxError& error) {
        // A quoted field still open where the sample was cut is not a fault of the file.
        if (!truncated || !error.unclosed)
            return std::nullopt;
        return counts;
    }
    if (truncated && !counts.empty())
        counts.pop_back();
    return counts;
}

// The column count that the delimiter gives the sample as a table, or 0 when it does not
// read as one: the header and nearly every record must share the same count above one.
int consistent_columns(const std::vector<int>& counts) {
    if (counts.empty() || counts.front() < 2)
        return 0;
    const int header = counts.front();
    const auto same = std::count(counts.begin(), counts.end(), header);
    // One or two rows with a missing or surplus field must not hide the delimiter.
    return same * 10 >= static_cast<qsizetype>(counts.size()) * 9 ? header : 0;
}

}  // namespace

std::optional<CsvDialect> detect_csv_dialect(QStringView text) {
    const QStringView sample = text.left(CSV_SAMPLE_CHARS);
    const bool truncated = text.size() > sample.size();
    std::optional<CsvDialect> best;
    int best_columns = 0;
    for (char16_t candidate : CSV_DELIMITERS) {
        const CsvDialect dialect{candidate, spaces_after_delimiter(sample, candidate)};
        const auto counts = sample_field_counts(sample, truncated, dialect);
        if (!counts)
            continue;
        const int columns = consistent_columns(*counts);
        // More columns is the stronger sign: decimal commas in a semicolon file make a
        // few extra comma columns only in the rows, never in the header.
        if (columns > best_columns) {
            best = dialect;
            best_columns = columns;
        }
    }
    return best;
}

CsvDialect fallback_csv_dialect(QStringView text) {
    const qsizetype end = text.indexOf(u'\n');
    const QStringView first_line = end < 0 ? text : text.first(end);
    CsvDialect best;
    std::size_t best_count = 0;
    for (char16_t candidate : CSV_DELIMITERS) {
        std::size_t count = 0;
        try {
            CsvReader reader(first_line, CsvDialect{candidate});
            std::vector<QString> fields;
            if (reader.next(fields))
                count = fields.size();
        } catch (const CsvSyntaxError&) {
            count = 0;
        }
        if (count > best_count) {
            best = CsvDialect{candidate};
            best_count = count;
        }
    }
    return best_count <= 1 ? CsvDialect{u','} : best;
}

}  // namespace tellvane
