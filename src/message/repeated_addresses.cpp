#include "message/repeated_addresses.h"

#include <QHash>

namespace tellvane {

namespace {

const QString REPEATED_PREFIX = QStringLiteral("Adres powtórzony (pierwszy raz w wierszu ");

}  // namespace

std::vector<int> first_lines_of_addresses(std::span<const CsvRow> rows) {
    std::vector<int> first_lines(rows.size(), 0);
    QHash<QString, int> first_line;
    first_line.reserve(static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString key = rows[i].values.value(QStringLiteral("email")).trimmed().toLower();
        if (key.isEmpty())
            continue;
        const auto first = first_line.constFind(key);
        if (first == first_line.cend())
            first_line.insert(key, rows[i].line);
        else
            first_lines[i] = *first;
    }
    return first_lines;
}

void mark_repeated_addresses(std::span<Record> records, std::span<const int> first_lines) {
    for (std::size_t i = 0; i < records.size() && i < first_lines.size(); ++i) {
        Record& record = records[i];
        if (first_lines[i] == 0 || record.status != u"pending")
            continue;
        record.status = QStringLiteral("invalid");
        record.reason = repeated_address_reason(first_lines[i]);
        record.fingerprint.clear();
    }
}

QString repeated_address_reason(int first_line) {
    return REPEATED_PREFIX + QString::number(first_line) + u')';
}

}  // namespace tellvane
