#include "core/address.h"

#include "core/errors.h"

#include <algorithm>
#include <string_view>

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
bool ascii_letter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool ascii_alnum(char16_t c) {
    return ascii_letter(c) || (c >= u'0' && c <= u'9');
}

bool local_char(char16_t c) {
    constexpr std::string_view OTHERS = "`.!#$%&'*+/=?^_{|}~-";
    return ascii_alnum(c) || (c < 0x80 && OTHERS.find(static_cast<char>(c)) != OTHERS.npos);
}

bool domain_char(char16_t c) {
    return ascii_alnum(c) || c == u'.' || c == u'-';
}

// The whole value is one or more local characters, "@", domain characters, then a dot and 2 to
// 63 letters. Checked by hand rather than by a regular expression: a list of 50 000 rows
// checks as many addresses, and the match was most of each row's cost.
bool whole_address(QStringView value) {
    const qsizetype at = value.indexOf(u'@');
    if (at <= 0)
        return false;
    for (qsizetype i = 0; i < at; ++i)
        if (!local_char(value[i].unicode()))
            return false;
    const QStringView domain = value.sliced(at + 1);
    for (const QChar c : domain)
        if (!domain_char(c.unicode()))
            return false;
    const qsizetype dot = domain.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView top = domain.sliced(dot + 1);
    return top.size() >= 2 && top.size() <= 63 &&
           std::all_of(top.begin(), top.end(), [](QChar c) { return ascii_letter(c.unicode()); });
}

// QString::toLower would fold some non-ASCII letters (the Kelvin sign, for one) into ASCII
// ones and let them past the ASCII-only rule.
QString ascii_lower(const QString& value) {
    const auto upper =
        std::find_if(value.begin(), value.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
    if (upper == value.end())
        return value;
    QString out = value;
    for (auto c = out.begin() + (upper - value.begin()); c != out.end(); ++c) {
        if (*c >= u'A' && *c <= u'Z') {
            *c = QChar(c->unicode() + ('a' - 'A'));
        }
    }
    return out;
}

void check_labels(QStringView domain) {
    qsizetype start = 0;
    for (qsizetype i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && domain[i] != u'.')
            continue;
        const QStringView label = domain.sliced(start, i - start);
        if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-') ||
            label.size() > MAX_LABEL) {
            throw ValidationError(QString::fromUtf8(BAD_DOMAIN));
        }
        start = i + 1;
    }
}

}  // namespace

QString address(const QString& value) {
    const QString trimmed = value.trimmed();
    if (trimmed.size() > MAX_ADDRESS || !whole_address(trimmed)) {
        throw ValidationError(QString::fromUtf8(NOT_SINGLE_ADDRESS));
    }
    const qsizetype at = trimmed.lastIndexOf(u'@');
    const QStringView local = QStringView(trimmed).first(at);
    if (local.size() > MAX_LOCAL_PART || local.startsWith(u'.') || local.endsWith(u'.') ||
        trimmed.contains(QStringLiteral(".."))) {
        throw ValidationError(QString::fromUtf8(BAD_ADDRESS));
    }
    check_labels(QStringView(trimmed).sliced(at + 1));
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
