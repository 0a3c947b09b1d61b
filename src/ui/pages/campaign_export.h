#pragma once

#include "storage/message_summary.h"

#include <QByteArray>
#include <QString>

#include <span>

namespace tellvane {

// The result of a campaign as a CSV file that spreadsheet programs open as they are: UTF-8 with
// a byte-order mark, commas, CR LF, quotes only where a field needs them (a comma or a
// semicolon, whichever the spreadsheet splits on, a quote or a line break). A text field that a
// spreadsheet would take for a formula gets an apostrophe in front, since the subjects and
// reasons come from the user's CSV and from providers.
QByteArray campaign_export_csv(std::span<const MessageSummary> messages);

// Writes the export to `path`. Throws FileError when the file cannot be written; what was
// already written stays.
void write_campaign_export(const QString& path, std::span<const MessageSummary> messages);

}  // namespace tellvane
