#pragma once

#include "attachments/attachment.h"
#include "core/fields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tellvane {

// The wizard imports on the GUI thread; these limits are what keep that call short.
inline constexpr qint64 MAX_CSV_BYTES = 20971520;
inline constexpr int MAX_ROWS = 50000;

// One imported recipient. `line` is the physical line on which the record starts (the header
// is line 1); `values` holds the trimmed fields in column order followed by the keys the
// import adds; `error` is empty for a usable row, else the first problem found.
// `attachments` are the files its `attachments` cell names, found in the attachments folder,
// and `attachment_error` why they could not be (both set again whenever the folder changes).
struct CsvRow {
    int line = 0;
    Fields values;
    QString error;
    std::vector<Attachment> attachments;
    QString attachment_error;

    bool operator==(const CsvRow&) const = default;
};

struct CsvImport {
    QStringList columns;
    std::vector<CsvRow> rows;
    // For a workbook, its sheets in order and the one read; both empty for a CSV file.
    QStringList sheets;
    QString sheet;
    // A CSV file that was not UTF-8, read as Windows-1250; windows_1250_note() says so.
    bool windows_1250 = false;
};

// What the wizard and the command line say of a list read as Windows-1250.
QString windows_1250_note();

// The rules every list follows once its cells are text, whatever kind of file they came from:
// the header's names, each row's trimming, salutation and validation, and the row limit.
class ListImport {
  public:
    // The file-level sentences that name the kind of file.
    struct Texts {
        QString headers;
        QString no_recipients;
    };

    // `fallback_subject` only lets a list without a subject column in (see read_csv).
    ListImport(const QString& fallback_subject, Texts texts);

    // Checks and keeps the header's names as read; throws ValidationError.
    void header(const std::vector<QString>& names);
    // One record starting at `line`, whose fields it takes (leaving `fields` empty); a blank one
    // is skipped. Throws once there are more rows than MAX_ROWS.
    void record(int line, std::vector<QString>& fields);
    // Checks and completes the rows; throws ValidationError when no row was added.
    CsvImport finish();

    [[noreturn]] static void too_many_rows();

  private:
    // A record of `count` fields, of which those the header names are cells_[first, first +
    // min(count, columns)).
    struct Pending {
        int line = 0;
        std::size_t first = 0;
        std::size_t count = 0;
    };

    QString subject_;
    Texts texts_;
    std::shared_ptr<const FieldKeys> columns_;
    // Past the first rows, rows are built only once all are read, so that a large list can be
    // shared out over the cores.
    std::vector<Pending> pending_;
    std::vector<QString> cells_;
    CsvImport result_;
};

// Reads a recipient file. A problem of one row stays in that row's `error`; a problem of the
// whole file throws ValidationError (FileError when the file cannot be read at all).
// A list without a subject column is read only with a `fallback_subject`. Rows keep the subject
// their file gives them (empty when it gives none): the fallback is the campaign's, applied when
// the messages are made (render's "Subject" default), so it may change after the list is read.
CsvImport read_csv(const QString& path, const QString& fallback_subject);

// The same for a file's bytes already in memory.
CsvImport read_csv_data(const QByteArray& data, const QString& fallback_subject);

}  // namespace tellvane
