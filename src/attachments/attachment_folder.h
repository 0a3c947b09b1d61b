#pragma once

#include "attachments/attachment.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <mutex>

namespace tellvane {

// Empty when the spelling of `name` keeps it inside the folder, else the reason: an absolute
// name (including "C:…" and "\\server\…"), or a ".." part. Looks at nothing on disk. "\" is
// read as a separator everywhere, so a list written on Windows means the same on Linux.
QString attachment_path_problem(const QString& name);

// Where `name` leads inside `folder` (already canonical), every link resolved; throws
// ValidationError with the reason when it leads outside, nowhere, or to a folder.
QString resolve_in_folder(const QString& folder, const QString& name);

// What the recipient sees of `name`: the file's own name as the list wrote it, not where a
// link led.
QString shown_name(const QString& name);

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

}  // namespace tellvane
