#include "content/address.h"

#include "core/errors.h"
#include "core/per_thread.h"

#include <QRegularExpression>

namespace tellvane {

namespace {

const int MAX_ADDRESS = 254;
const int MAX_LOCAL_PART = 64;
const int MAX_LABEL = 63;

const char* const NOT_SINGLE_ADDRESS =
    "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy).";
const char* const BAD_ADDRESS = "Nieprawidłowy adres e-mail.";
const char* const BAD_DOMAIN = "Nieprawidłowa domena e-mail.";
const char* const BAD_HEADER = "Nagłówek zawiera niedozwolony znak lub nową linię.";

// Written out by class rather than with \w or case-insensitive matching so that no Unicode
// letter can slip in.
//
// One per thread: every match keeps a reference to its expression, and threads counting
// references on one shared object slow each other down when a list is checked on all cores.
const QRegularExpression& whole_address() {
    return per_thread<const QRegularExpression>([] {
        return QRegularExpression(QRegularExpression::anchoredPattern(
            QStringLiteral("[A-Za-z0-9`.!#$%&'*+/=?^_{|}~-]+@[A-Za-z0-9.-]*\\.[A-Za-z]{2,63}")));
    });
}

// QString::toLower would fold some non-ASCII letters (the Kelvin sign, for one) into ASCII
// ones and let them past the ASCII-only rule.
QString ascii_lower(const QString& value) {
    QString out = value;
    for (QChar& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return out;
}

void check_labels(const QString& domain) {
    for (const QString& label : domain.split(u'.')) {
        if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-') ||
            label.size() > MAX_LABEL) {
            throw ValidationError(QString::fromUtf8(BAD_DOMAIN));
        }
    }
}

}  // namespace

QString address(const QString& value) {
    const QString trimmed = value.trimmed();
    if (trimmed.size() > MAX_ADDRESS || !whole_address().match(trimmed).hasMatch()) {
        throw ValidationError(QString::fromUtf8(NOT_SINGLE_ADDRESS));
    }
    const qsizetype at = trimmed.lastIndexOf(u'@');
    const QString local = trimmed.left(at);
    if (local.size() > MAX_LOCAL_PART || local.startsWith(u'.') || local.endsWith(u'.') ||
        trimmed.contains(QStringLiteral(".."))) {
        throw ValidationError(QString::fromUtf8(BAD_ADDRESS));
    }
    check_labels(trimmed.mid(at + 1));
    return ascii_lower(trimmed);
}

QString header(const QString& value) {
    for (const QChar c : value) {
        if (c.unicode() < 32 || c.unicode() == 127) {
            throw ValidationError(QString::fromUtf8(BAD_HEADER));
        }
    }
    return value.trimmed();
}

QString suppression_pattern(const QString& value) {
    const QString pattern = ascii_lower(value.trimmed());
    if (pattern.startsWith(QStringLiteral("*@"))) {
        // The domain gets exactly the checks of an address's domain.
        const QString canonical = address(QStringLiteral("x@") + pattern.mid(2));
        return QStringLiteral("*@") + canonical.mid(canonical.lastIndexOf(u'@') + 1);
    }
    return address(pattern);
}

QStringList suppression_keys(const QString& email) {
    const QString lower = ascii_lower(email);
    return {lower, QStringLiteral("*@") + lower.mid(lower.lastIndexOf(u'@') + 1)};
}

bool suppressed(const QString& email, const QSet<QString>& patterns) {
    // The keys of suppression_keys(), made only as far as needed: the wizard asks this for
    // every row of a list after each change.
    if (patterns.isEmpty())
        return false;
    const QString lower = ascii_lower(email);
    return patterns.contains(lower) ||
           patterns.contains(QStringLiteral("*@") + lower.mid(lower.lastIndexOf(u'@') + 1));
}

}  // namespace tellvane
