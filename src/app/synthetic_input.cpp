/*
 * Turns a name such as "Alice" into a list row with a lower-case address and a fixed subject.
 */
#include "app/synthetic_input.h"

namespace tellvane {

CsvRow synthetic_row(const QString& name) {
    CsvRow row;
    row.line = 2;
    row.values.set(QStringLiteral("email"), name.toLower() + u'@' + SYNTHETIC_DOMAIN);
    row.values.set(QStringLiteral("subject"), QStringLiteral("Synthetic £80"));
    row.values.set(QStringLiteral("name"), name);
    return row;
}

}  // namespace tellvane
