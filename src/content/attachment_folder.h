#pragma once

#include "content/attachment.h"
#include "content/csv_import.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace tellvane {

// The list's column of per-recipient files: names separated by ";", each found in the
// attachments folder the user chose. A list may come from someone else, so a name can never
// reach a file outside that folder: not by an absolute path, not by "..", not by a link.
inline const QString ATTACHMENTS_COLUMN = QStringLiteral("attachments");

// The names of one cell, trimmed, empty entries dropped, in the order written.
QStringList attachment_names(const QString& cell);

// Empty when the spelling of `name` keeps it inside the folder, else the reason: an absolute
// name (including "C:…" and "\\server\…"), or a ".." part. Looks at nothing on disk. "\" is
// read as a separator everywhere, so a list written on Windows means the same on Linux.
QString attachment_path_problem(const QString& name);

// Where `name` leads inside `folder` (already canonical), every link resolved; throws
// ValidationError with the reason when it leads outside, nowhere, or to a folder.
QString resolve_in_folder(const QString& folder, const QString& name);

// Files read once per session of the wizard: a list is resolved again after every change of
// folder, and hashing thousands of files each time would make the user wait for nothing. An
// entry counts only while the file keeps its size and modification time.
class FileDigests {
  public:
    Attachment describe(const QString& path, const QString& name);

  private:
    struct Entry {
        qint64 size = 0;
        QDateTime modified;
        Attachment file;
    };
    std::mutex lock_;
    QHash<QString, Entry> entries_;
};

// Sets `attachments` and `attachment_error` of every row from its `attachments` cell; rows
// without one get neither. `folder` empty means none was chosen. Distinct files are read on
// several threads, each once.
void resolve_attachments(std::vector<CsvRow>& rows, const QString& folder, FileDigests& digests);

}  // namespace tellvane
