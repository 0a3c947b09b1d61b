#include "message/repeated_addresses.h"

#include <QHash>

#include <algorithm>

namespace tellvane {

namespace {

const QString REPEATED_PREFIX = QStringLiteral("Adres powtórzony (pierwszy raz w wierszu ");

bool ascii_space(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The address trimmed and lower-cased; the value itself, shared, when it already is both.
QString address_key(const QString& value) {
    const bool plain = !value.isEmpty() && !ascii_space(value.front().unicode()) &&
                       !ascii_space(value.back().unicode()) &&
                       std::all_of(value.begin(), value.end(), [](QChar c) {
                           return c.unicode() < 0x80 && !(c >= u'A' && c <= u'Z');
                       });
    return plain ? value : value.trimmed().toLower();
}

}  // namespace

std::vector<int> first_lines_of_addresses(std::span<const CsvRow> rows) {
    // The wizard asks again at every refresh of its table, so a 50,000-row list must not pay
    // for a lower-cased copy of every address: most are written in lower-case ASCII already.
    const QString email = QStringLiteral("email");
    std::vector<int> first_lines(rows.size(), 0);
    QHash<QString, int> first_line;
    first_line.reserve(static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString* value = rows[i].values.find_value(email);
        const QString key = value ? address_key(*value) : QString();
        if (key.isEmpty())
            continue;
        const qsizetype known = first_line.size();
        int& first = first_line[key];
        if (first_line.size() > known)
            first = rows[i].line;
        else
            first_lines[i] = first;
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
