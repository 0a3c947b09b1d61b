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
    "Nieprawidłowy adres e-mail (wymagany pojedynczy adres bez nazwy)";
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

// What a value that is not one bare address does wrong, in words the user can act on; empty
// when it is a name or angle brackets around one, which the sentence itself already says.
// The parts of an address are looked for before the characters in them: "łukasz@" lacks its
// domain before it has a letter too many.
QString what_is_wrong(QStringView value) {
    if (value.isEmpty())
        return QStringLiteral("adres jest pusty");
    if (value.size() > MAX_ADDRESS)
        return QStringLiteral("adres ma ponad %1 znaki").arg(MAX_ADDRESS);
    if (value.contains(u'<') || value.contains(u'>'))
        return {};
    const qsizetype ats = value.count(u'@');
    if (ats == 0)
        return QStringLiteral("brak znaku @");
    if (ats > 1) {
        int with_at = 0;
        for (const QStringView part : value.split(u' ', Qt::SkipEmptyParts))
            for (const QStringView piece : part.split(u',', Qt::SkipEmptyParts))
                for (const QStringView token : piece.split(u';', Qt::SkipEmptyParts))
                    with_at += token.trimmed().contains(u'@') ? 1 : 0;
        return with_at > 1 ? QStringLiteral("dwa adresy w jednej komórce")
                           : QStringLiteral("więcej niż jeden znak @");
    }
    const qsizetype at = value.indexOf(u'@');
    const QStringView local = value.first(at);
    const QStringView domain = value.sliced(at + 1);
    if (local.isEmpty())
        return QStringLiteral("brak nazwy przed znakiem @");
    if (domain.isEmpty())
        return QStringLiteral("brak domeny po znaku @");
    if (std::any_of(value.begin(), value.end(), [](QChar c) { return c.isSpace(); }))
        return QStringLiteral("odstęp w adresie");
    auto bad_char = [](QStringView part, bool (*allowed)(char16_t)) -> QString {
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (!allowed(part[i].unicode())) {
                const qsizetype length = part[i].isHighSurrogate() && i + 1 < part.size() ? 2 : 1;
                return QStringLiteral("niedozwolony znak „%1”").arg(part.sliced(i, length));
            }
        }
        return {};
    };
    if (QString wrong = bad_char(local, local_char); !wrong.isEmpty())
        return wrong;
    if (QString wrong = bad_char(domain, domain_char); !wrong.isEmpty())
        return wrong;
    const qsizetype dot = domain.lastIndexOf(u'.');
    if (dot < 0)
        return QStringLiteral("domena bez kropki");
    return QStringLiteral("domena musi kończyć się kropką i od 2 do 63 liter");
}

QString not_single_address(QStringView value) {
    const QString wrong = what_is_wrong(value);
    return QString::fromUtf8(NOT_SINGLE_ADDRESS) +
           (wrong.isEmpty() ? QStringLiteral(".") : QStringLiteral(" — ") + wrong + u'.');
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
        throw ValidationError(not_single_address(trimmed));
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

namespace {

// The domain gets exactly the checks of an address's domain.
QString domain_pattern(const QString& domain) {
    const QString canonical = address(QStringLiteral("x@") + domain);
    return QStringLiteral("*@") + canonical.mid(canonical.lastIndexOf(u'@') + 1);
}

}  // namespace

QString suppression_pattern(const QString& value) {
    const QString pattern = ascii_lower(value.trimmed());
    if (pattern.startsWith(QStringLiteral("*@")))
        return domain_pattern(pattern.mid(2));
    // A domain written alone cannot be an address, so it can only mean the domain; anything
    // else without an at sign is refused as the address it fails to be.
    if (!pattern.isEmpty() && !pattern.contains(u'@')) {
        try {
            return domain_pattern(pattern);
        } catch (const ValidationError&) {
        }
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
