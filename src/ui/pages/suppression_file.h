#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tellvane {

// What an imported suppression list holds: the distinct valid patterns in file order, and the
// numbers of the lines that are not one pattern.
struct SuppressionImport {
    QStringList patterns;
    QList<int> invalid_lines;
};

// One entry as a person writes it, in a file or in the page's field: "@domain" means the whole
// domain, as "*@domain" does. The normalised pattern; throws what `suppression_pattern` throws.
QString suppression_entry(const QString& text);

// Reads a list file's bytes: UTF-8 (a leading byte-order mark is skipped), one entry a line at
// every Unicode line boundary, "#" comments and empty lines skipped, "@domain" meaning the whole
// domain. Throws ValidationError for text that is not UTF-8.
SuppressionImport parse_suppression_list(const QByteArray& bytes);

// Reads and parses the file at `path`. Throws FileError when it cannot be read.
SuppressionImport read_suppression_list(const QString& path);

// "Dodać 2 poprawnych wykluczeń?" and the first 30 invalid line numbers.
QString suppression_import_question(const SuppressionImport& import);

}  // namespace tellvane
