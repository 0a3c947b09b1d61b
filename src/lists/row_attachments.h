#pragma once

#include "attachments/attachment_folder.h"
#include "lists/csv_import.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tellvane {

// The list's column of per-recipient files: names separated by ";", each found in the
// attachments folder the user chose. A list may come from someone else, so a name can never
// reach a file outside that folder: not by an absolute path, not by "..", not by a link.
inline const QString ATTACHMENTS_COLUMN = QStringLiteral("attachments");

// The names of one cell, trimmed, empty entries dropped, in the order written.
QStringList attachment_names(const QString& cell);

// Sets `attachments` and `attachment_error` of every row from its `attachments` cell; rows
// without one get neither. `folder` empty means none was chosen. Distinct files are read on
// several threads, each once.
void resolve_attachments(std::vector<CsvRow>& rows, const QString& folder, FileDigests& digests);

}  // namespace tellvane
