#pragma once

#include "core/fields.h"
#include "core/progress.h"
#include "lists/csv_import.h"
#include "message/record.h"
#include "message/send_date.h"
#include "message/template.h"
#include "message/unsubscribe_token.h"

#include <QString>
#include <QStringList>

#include <span>
#include <utility>
#include <vector>

namespace tellvane {

// The per-message headers a CSV may set, in the order a record keeps them. Each may also be
// given under its alias: lower case with "_" for "-" ("reply_to").
inline const QStringList HEADER_FIELDS = {
    QStringLiteral("Reply-To"), QStringLiteral("List-Unsubscribe"), QStringLiteral("In-Reply-To"),
    QStringLiteral("References")};

// One recipient's message. Never throws for a problem of the row or the template: the record
// comes back "invalid" with the reason, keeping whatever was filled before the problem.
// `zone` reads send dates without an offset; `defaults` holds the wizard's header values
// ("Reply-To", "List-Unsubscribe", and "Subject", the fallback subject) for rows that leave
// them empty. The subject is filled like the body (see fill_subject), and "${subject}" in the
// body stands for that filled subject. In an HTML body values are text (see Filling). The
// message attaches the row's own files, then `campaign_files`, the files every message of the
// campaign carries. `unsubscribe` fills ${wypisz} (unless the row has a column of that name)
// and, when it asks for the header, gives a message without a List-Unsubscribe ours and the
// campaign's List-Id.
Record render(const Template& tmpl, const CsvRow& row, const QString& zone, bool is_html = true,
              const Fields& defaults = {}, bool ignore_invalid_send_date = false,
              const std::vector<Attachment>& campaign_files = {},
              const UnsubscribeLink& unsubscribe = {});
Record render(const QString& template_text, const CsvRow& row, const QString& zone,
              bool is_html = true, const Fields& defaults = {},
              bool ignore_invalid_send_date = false,
              const std::vector<Attachment>& campaign_files = {},
              const UnsubscribeLink& unsubscribe = {});

// Whether the records of a whole list hold their content, the body and the source's text.
// `released`: each body is measured and hashed as it is rendered, then let go, and no source
// text is made, for a caller that holds 50,000 records but needs one message at a time and gets
// its content back with `content_of`.
enum class Bodies { kept, released };

// Every row with the same template, read once. With `progress`, each rendered row is a step,
// and a cancel stops the rendering (Cancelled) within a few rows.
std::vector<Record> render_all(const QString& template_text, const std::vector<CsvRow>& rows,
                               const QString& zone, bool is_html = true,
                               const Fields& defaults = {}, bool ignore_invalid_send_date = false,
                               const std::vector<Attachment>& campaign_files = {},
                               Progress* progress = nullptr, Bodies bodies = Bodies::kept,
                               const UnsubscribeLink& unsubscribe = {});
std::vector<Record> render_all(const Template& tmpl, const std::vector<CsvRow>& rows,
                               const QString& zone, bool is_html = true,
                               const Fields& defaults = {}, bool ignore_invalid_send_date = false,
                               const std::vector<Attachment>& campaign_files = {},
                               Progress* progress = nullptr, Bodies bodies = Bodies::kept,
                               const UnsubscribeLink& unsubscribe = {});

// `record`'s body and source: its own, or, when it let them go, made again from the template,
// the row and the unsubscribe link it was rendered with. Throws std::logic_error when `row` or
// `tmpl` cannot be the ones it came from, rather than hand out a message unlike the one the
// user saw.
RecordContent content_of(const Template& tmpl, const Record& record, const CsvRow& row,
                         const UnsubscribeLink& unsubscribe = {});

// Every row with the same template, on the calling thread: for a caller that shares out the
// rows itself and uses each block of records as soon as it is ready.
std::vector<Record> render_rows(const Template& tmpl, std::span<const CsvRow> rows,
                                const QString& zone, bool is_html = true,
                                const Fields& defaults = {}, bool ignore_invalid_send_date = false,
                                const std::vector<Attachment>& campaign_files = {});

// (line, value) of every row, in order, whose non-blank send_date `send_date` refuses.
std::vector<std::pair<int, QString>> invalid_send_date_rows(const std::vector<CsvRow>& rows,
                                                            const QString& zone);

}  // namespace tellvane
