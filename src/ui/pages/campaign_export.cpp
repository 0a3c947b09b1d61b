/*
 * Builds the CSV result of a campaign and writes it to disk. A table of columns drives it: the
 * columns to write are chosen first, then the headings and every message run through that same
 * choice, which keeps cells under their headings. Text passes the formula guard and then the
 * quoting, while number columns skip both. The messages should come from exported_messages,
 * because the columns about bounces, complaints and answers read the outcome it merges in.
 */
#include "ui/pages/campaign_export.h"

#include "core/errors.h"
#include "inbox/finding.h"
#include "storage/store.h"
#include "ui/status.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace tellvane {

namespace {

// The fields are split on semicolons, as Excel with Polish settings splits them.
QString quoted(const QString& field) {
    // An unquoted line break would end the row early and an unquoted semicolon would start a new
    // cell. The field a;"b" is written as "a;""b""".
    const bool needs_quotes = field.contains(u';') || field.contains(u'"') ||
                              field.contains(u'\r') || field.contains(u'\n');
    if (!needs_quotes)
        return field;
    QString escaped = field;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return QChar(u'"') + escaped + QChar(u'"');
}

// A leading tab or CR, or =, +, - or @ (also in their fullwidth forms, which spreadsheets fold
// into the ASCII ones) after any leading white space, makes spreadsheets evaluate the cell.
bool starts_formula(const QString& value) {
    static const QString FORMULA_STARTS = QStringLiteral("=+-@\uFF1D\uFF0B\uFF0D\uFF20");
    if (value.isEmpty())
        return false;
    // Tested before the loop, which skips white space and so would pass over a leading tab or CR:
    // a tab followed by "abc" would end at "a" and count as harmless text.
    if (value.front() == u'\t' || value.front() == u'\r')
        return true;
    // The first character that is not white space decides: "  =1+1" is a formula, "a=1" is not,
    // and a field of spaces only is not.
    for (const QChar c : value)
        if (!c.isSpace())
            return FORMULA_STARTS.contains(c);
    return false;
}

QString text_field(const QString& value) {
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1;B1 becomes
    // "'=A1;B1". In the other order the check would meet the opening quote and miss the formula.
    return quoted(starts_formula(value) ? QChar(u'\'') + value : value);
}

QString bounce_text(const InboxOutcome& outcome) {
    if (outcome.bounce == FINDING_HARD_BOUNCE)
        return QStringLiteral("trwałe");
    if (outcome.bounce == FINDING_SOFT_BOUNCE)
        return QStringLiteral("tymczasowe");
    return {};
}

QString yes(bool value) {
    return value ? QStringLiteral("tak") : QString();
}

void append_row(QString& out, const QStringList& fields) {
    // Joins the fields as they are, so each must already be quoted where it needs to be.
    out += fields.join(u';');
    out += QStringLiteral("\r\n");
}

}  // namespace

const std::vector<ExportColumn>& campaign_export_columns() {
    // Built once and kept for the whole run, so the returned reference stays valid. The flags
    // after a value function are `optional`, then `number`: the first column is required and a
    // number, the last one optional text.
    static const std::vector<ExportColumn> columns{
        {QStringLiteral("Wiersz"), [](const MessageSummary& m) { return QString::number(m.line); },
         false, true},
        {QStringLiteral("E-mail"), [](const MessageSummary& m) { return m.email; }},
        {QStringLiteral("Temat"), [](const MessageSummary& m) { return m.subject; }},
        {QStringLiteral("Stan"), [](const MessageSummary& m) { return status_label(m.status); }},
        {QStringLiteral("Uwagi"), [](const MessageSummary& m) { return m.reason; }},
        {QStringLiteral("Message-ID"), [](const MessageSummary& m) { return m.rfc_message_id; }},
        {QStringLiteral("Identyfikator u dostawcy"),
         [](const MessageSummary& m) { return m.provider_message_id; }},
        // What came back to the mailbox about the message.
        {QStringLiteral("Odbicie"), [](const MessageSummary& m) { return bounce_text(m.inbox); }},
        {QStringLiteral("Kod odbicia"),
         [](const MessageSummary& m) { return m.inbox.bounce_status; }},
        {QStringLiteral("Wypisanie"),
         [](const MessageSummary& m) { return yes(m.inbox.unsubscribed); }},
        {QStringLiteral("Skarga"), [](const MessageSummary& m) { return yes(m.inbox.complained); }},
        {QStringLiteral("Odpowiedź"),
         [](const MessageSummary& m) { return yes(m.inbox.answered); }},
        // Named and split like the list's own column.
        {QStringLiteral("Załączniki"),
         [](const MessageSummary& m) { return m.attachments.join(QStringLiteral("; ")); }, true},
    };
    return columns;
}

QByteArray campaign_export_csv(std::span<const MessageSummary> messages,
                               const std::vector<ExportColumn>& columns) {
    // Pointers into `columns`, which must stay unchanged while the text is built.
    std::vector<const ExportColumn*> written;
    for (const ExportColumn& column : columns)
        if (!column.optional || std::any_of(messages.begin(), messages.end(), [&](const auto& m) {
                // One non-empty value is enough to keep the column, and the search stops there.
                // Without messages every optional column drops out and only the headings are
                // written.
                return !column.value(m).isEmpty();
            }))
            written.push_back(&column);
    QString text;
    QStringList fields;
    for (const ExportColumn* column : written)
        fields << text_field(column->heading);
    append_row(text, fields);
    for (const MessageSummary& message : messages) {
        fields.clear();
        for (const ExportColumn* column : written) {
            const QString value = column->value(message);
            // A number skips the guard, which would turn -5 into text with an apostrophe. Nothing
            // quotes it either, so a number column must never yield a semicolon or a line break.
            fields << (column->number ? value : text_field(value));
        }
        append_row(text, fields);
    }
    // The mark is added as bytes after the encoding; it is how Excel recognises UTF-8, and without
    // it Polish letters can come out garbled.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

std::vector<MessageSummary> exported_messages(const Store& store, qint64 cid) {
    std::vector<MessageSummary> messages = store.message_summaries(cid);
    const QHash<qint64, InboxOutcome> outcomes = store.inbox_outcomes(cid);
    // Matched by message id, so the order of the summaries stays. A message with no outcome keeps
    // the `inbox` it came with.
    for (MessageSummary& message : messages)
        if (const auto found = outcomes.constFind(message.id); found != outcomes.constEnd())
            message.inbox = *found;
    return messages;
}

void write_campaign_export(const QString& path, std::span<const MessageSummary> messages) {
    // Built before the file is opened, since opening truncates: if building throws, an existing
    // file at `path` is still whole.
    const QByteArray bytes = campaign_export_csv(messages);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError(QStringLiteral("Nie można zapisać pliku eksportu. Wybierz inne miejsce."));
    // QFile buffers what it is given, so a full disk may show only at the flush; the byte count
    // alone could report success too early.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileError(QStringLiteral("Nie udało się zapisać całego pliku eksportu."));
}

}  // namespace tellvane
