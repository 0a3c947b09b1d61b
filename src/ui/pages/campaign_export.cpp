#include "ui/pages/campaign_export.h"

#include "core/errors.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace tellvane {

namespace {

const QStringList HEADER{
    "wiersz", "email", "subject", "status", "uwagi", "rfc_message_id", "provider_message_id"};

// Spreadsheets with a Polish locale split on semicolons, so those need quotes as much as commas.
QString quoted(const QString& field) {
    const bool needs_quotes = field.contains(u',') || field.contains(u';') ||
                              field.contains(u'"') || field.contains(u'\r') ||
                              field.contains(u'\n');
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
    if (value.front() == u'\t' || value.front() == u'\r')
        return true;
    for (const QChar c : value)
        if (!c.isSpace())
            return FORMULA_STARTS.contains(c);
    return false;
}

QString text_field(const QString& value) {
    return quoted(starts_formula(value) ? QChar(u'\'') + value : value);
}

void append_row(QString& out, const QStringList& fields) {
    out += fields.join(u',');
    out += QStringLiteral("\r\n");
}

}  // namespace

QByteArray campaign_export_csv(std::span<const MessageSummary> messages) {
    // The column of file names is there only when a message carries one, so an export of a
    // campaign without files stays what it always was. It is named and split like the list's
    // own column.
    const bool with_files = std::any_of(messages.begin(), messages.end(),
                                        [](const auto& m) { return !m.attachments.isEmpty(); });
    QString text;
    QStringList header;
    for (const QString& name : HEADER)
        header << text_field(name);
    if (with_files)
        header << text_field(QStringLiteral("attachments"));
    append_row(text, header);
    for (const MessageSummary& message : messages) {
        QStringList fields{QString::number(message.line),
                           text_field(message.email),
                           text_field(message.subject),
                           text_field(message.status),
                           text_field(message.reason),
                           text_field(message.rfc_message_id),
                           text_field(message.provider_message_id)};
        if (with_files)
            fields << text_field(message.attachments.join(QStringLiteral("; ")));
        append_row(text, fields);
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void write_campaign_export(const QString& path, std::span<const MessageSummary> messages) {
    const QByteArray bytes = campaign_export_csv(messages);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError(QStringLiteral("Nie można zapisać pliku eksportu. Wybierz inne miejsce."));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileError(QStringLiteral("Nie udało się zapisać całego pliku eksportu."));
}

}  // namespace tellvane
