#pragma once

#include "cli/cli_support.h"
#include "core/fields.h"
#include "lists/csv_import.h"
#include "message/record.h"
#include "message/template.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace tellvane::cli {

// The recipient list at `path` (CSV or a workbook) with --subject and --sheet, read as the
// wizard reads it. Reading a workbook of several sheets without --sheet says on stderr which
// one was read.
CsvImport read_list(const Arguments& a, const QString& path);

// What `render` and `eml` share: the list, the template and the wizard's choices
// (--zone, --subject, --sheet, --reply-to, --unsubscribe, --text, --ignore-invalid-send-date,
// --send-repeated, --attach, --attachments-folder), read and checked up front, then rendered
// the way the wizard renders them, one block at a time.
struct RenderJob {
    std::vector<CsvRow> rows;
    Template tmpl;
    QString zone;
    bool is_html = true;
    Fields defaults;
    bool ignore_invalid_send_date = false;
    // --attach: the files every message carries, after the row's own.
    std::vector<Attachment> campaign_files;
    // For each row, the earlier row of its address (see first_lines_of_addresses); all 0
    // with --send-repeated.
    std::vector<int> first_lines;

    // Rows [begin, end), on the calling thread.
    std::vector<Record> render(std::size_t begin, std::size_t end) const;
};

RenderJob render_job(const Arguments& a);

}  // namespace tellvane::cli
