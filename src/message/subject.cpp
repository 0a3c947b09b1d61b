/*
 * Fills a subject in one pass over its dollar signs, copying the literal text between them and
 * looking up each placeholder in the row's values. `run` marks where uncopied text begins, so each
 * branch must append up to its dollar and then move `run` past what it used.
 */
#include "message/subject.h"

#include "core/errors.h"
#include "message/placeholder_name.h"

namespace tellvane {

QString fill_subject(const QString& subject, const Fields& values) {
    const QStringView text(subject);
    qsizetype pos = text.indexOf(u'$');
    if (pos < 0)
        return subject;
    QString filled;
    filled.reserve(subject.size());
    qsizetype run = 0;
    for (; pos >= 0; pos = text.indexOf(u'$', run)) {
        // The first "$" is copied and the second skipped, so "$$name" yields "$name" and no
        // lookup.
        if (pos + 1 < text.size() && text[pos + 1] == u'$') {
            filled += text.sliced(run, pos + 1 - run);
            run = pos + 2;
            continue;
        }
        const bool braced = pos + 1 < text.size() && text[pos + 1] == u'{';
        const QStringView name = identifier_at(text, pos + (braced ? 2 : 1));
        const qsizetype end = pos + (braced ? 2 : 1) + name.size();
        if (name.isEmpty() || (braced && (end >= text.size() || text[end] != u'}'))) {
            // Not a placeholder: the "$" stays, and reading goes on after it.
            filled += text.sliced(run, pos + 1 - run);
            run = pos + 1;
            continue;
        }
        const QString* value = values.find_value(name.toString());
        if (!value)
            throw ValidationError(
                QStringLiteral("Brak kolumny w CSV: '%1' (w temacie)").arg(name.toString()));
        filled += text.sliced(run, pos - run);
        filled += *value;
        // Reading resumes in the subject, not in the inserted value, so a "$" inside a value is
        // never expanded.
        run = braced ? end + 1 : end;
    }
    filled += text.sliced(run);
    return filled;
}

}  // namespace tellvane
