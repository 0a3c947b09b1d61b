/*
 * Splits the text of a report part into groups of fields and takes the type off typed values. The
 * lines are walked once: a field waits in name and value until the next field, an empty line or
 * the end completes it, and flush then adds it to the last group.
 */
#include "inbox/report_fields.h"

namespace tellvane {

namespace {

// The walk stops when group 51 is opened; still empty, it is dropped at the end, so at most 50
// come back.
constexpr std::size_t MAX_GROUPS = 50;

}  // namespace

std::vector<MailHeaders> field_groups(QStringView text) {
    std::vector<MailHeaders> groups(1);
    QString name;
    QString value;
    auto flush = [&] {
        if (!name.isEmpty())
            groups.back().add(std::move(name), value.trimmed());
        name.clear();
        value.clear();
    };
    qsizetype line = 0;
    while (line <= text.size() && groups.size() <= MAX_GROUPS) {
        qsizetype end = text.indexOf(u'\n', line);
        if (end < 0)
            end = text.size();
        QStringView row = text.sliced(line, end - line);
        if (row.endsWith(u'\r'))
            row.chop(1);
        line = end + 1;
        if (row.trimmed().isEmpty()) {
            flush();
            // Several empty lines in a row open one new group, not several.
            if (!groups.back().empty())
                groups.emplace_back();
            continue;
        }
        if (row.front() == u' ' || row.front() == u'\t') {
            if (!name.isEmpty())
                value += u' ' + row.trimmed().toString();
            continue;
        }
        flush();
        const qsizetype colon = row.indexOf(u':');
        if (colon <= 0)
            continue;
        name = row.first(colon).trimmed().toString();
        value = row.sliced(colon + 1).toString();
    }
    flush();
    if (groups.back().empty())
        groups.pop_back();
    return groups;
}

QString untyped(const QString& value) {
    // The type is one short word ("rfc822", "smtp", "X-Postfix"); a semicolon after anything
    // else is the server's own punctuation.
    const qsizetype semicolon = value.indexOf(u';');
    // "smtp; 550 no" gives "550 no", while "550 refused; try later" has a space before its
    // semicolon and stays whole.
    if (semicolon < 0 || semicolon > 20 || value.first(semicolon).trimmed().contains(u' '))
        return value.trimmed();
    return value.sliced(semicolon + 1).trimmed();
}

}  // namespace tellvane
