#pragma once

#include "storage/message_summary.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <span>
#include <vector>

namespace tellvane {

class Store;

// One column of the export: its heading and what a message puts in it. An `optional` column is
// written only when some message gives it a value, so an export without, say, files keeps the
// columns it always had. A new column is one more entry in campaign_export_columns().
struct ExportColumn {
    QString heading;
    std::function<QString(const MessageSummary&)> value;
    bool optional = false;
    bool number = false;  // written as it is, not as text a spreadsheet might evaluate
};

// The columns of a campaign's result, in order.
const std::vector<ExportColumn>& campaign_export_columns();

// The result of a campaign as a CSV file that Excel with Polish settings opens in columns by a
// double click: UTF-8 with a byte-order mark, semicolons, CR LF, Polish headings and states,
// quotes only where a field needs them (a semicolon, a quote or a line break). A text field that a
// spreadsheet would take for a formula gets an apostrophe in front, since the subjects and reasons
// come from the user's list and from providers.
QByteArray campaign_export_csv(
    std::span<const MessageSummary> messages,
    const std::vector<ExportColumn>& columns = campaign_export_columns());

// The campaign's messages in order, each with what came back about it: what the export writes.
std::vector<MessageSummary> exported_messages(const Store& store, qint64 cid);

// Writes the export to `path`. Throws FileError when the file cannot be written; what was
// already written stays.
void write_campaign_export(const QString& path, std::span<const MessageSummary> messages);

}  // namespace tellvane
