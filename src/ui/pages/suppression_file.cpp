/*
 * Turns typed text or a list file into normalised exclusion patterns. read_suppression_list loads
 * the bytes, and parse_suppression_list decodes them, splits them into lines and passes each entry
 * through suppression_entry, which the page also uses for its input field. Nothing is stored here:
 * the caller gets the patterns and the numbers of the bad lines, and suppression_import_question
 * puts both into words.
 */
#include "ui/pages/suppression_file.h"

#include "core/address.h"
#include "core/errors.h"
#include "core/plural.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

namespace tellvane {

namespace {

constexpr int LISTED_INVALID_LINES = 30;

// The line boundaries of Unicode text besides LF and CR: a file exported by another program may
// separate its entries with any of them.
bool is_line_break(char16_t c) {
    switch (c) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case u'\x1c':
        case u'\x1d':
        case u'\x1e':
        case u'\x85':
        case u'\u2028':
        case u'\u2029':
            return true;
        default:
            return false;
    }
}

// Lines of `text`; CR LF is one boundary, and a final boundary does not open another line.
QStringList split_lines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (!is_line_break(c))
            continue;
        // An empty line is kept as an empty string, so positions in the result still match line
        // numbers in the file.
        lines << text.mid(start, i - start);
        // For "a\r\nb" the CR closes "a", the LF is skipped and the next line starts at index 3.
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines << text.mid(start);
    return lines;
}

}  // namespace

QString suppression_entry(const QString& text) {
    QString entry = text.trimmed();
    // Trimming comes first, so " @firma.pl" also becomes "*@firma.pl".
    if (entry.startsWith(u'@'))
        entry.prepend(u'*');
    return suppression_pattern(entry);
}

SuppressionImport parse_suppression_list(const QByteArray& bytes) {
    // The decoder skips one leading byte-order mark.
    QStringDecoder decoder(QStringConverter::Utf8);
    // The decoder works only when its result is converted to QString, so this has to be a QString,
    // not auto, before hasError is asked.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw ValidationError(
            QStringLiteral("Plik listy nie jest zapisany w UTF-8. Zapisz go jako UTF-8 i "
                           "spróbuj ponownie."));

    SuppressionImport result;
    QSet<QString> seen;
    const QStringList lines = split_lines(text);
    for (int index = 0; index < lines.size(); ++index) {
        const QString line = lines[index].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        try {
            const QString pattern = suppression_entry(line);
            // Duplicates are compared after normalisation: "@firma.pl" and "*@firma.pl" give one
            // entry. The set answers quickly, the list keeps file order.
            if (!seen.contains(pattern)) {
                seen.insert(pattern);
                result.patterns << pattern;
            }
        } catch (const ValidationError&) {
            result.invalid_lines << index + 1;
        }
    }
    return result;
}

SuppressionImport read_suppression_list(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Nie można otworzyć pliku listy."));
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself and may return only part of the file, so the error is
    // checked before parsing.
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Nie można odczytać pliku listy."));
    return parse_suppression_list(bytes);
}

QString suppression_import_question(const SuppressionImport& import) {
    QStringList listed;
    for (int i = 0; i < import.invalid_lines.size() && i < LISTED_INVALID_LINES; ++i)
        listed << QString::number(import.invalid_lines[i]);
    return QStringLiteral("Dodać %1?\nBłędne linie pominiemy: %2")
        .arg(count_of(import.patterns.size(), u"poprawne wykluczenie", u"poprawne wykluczenia",
                      u"poprawnych wykluczeń"),
             listed.isEmpty() ? QStringLiteral("brak") : listed.join(QStringLiteral(", ")));
}

}  // namespace tellvane
