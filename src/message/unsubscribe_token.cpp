/*
 * Makes, checks and finds the tokens that tie an unsubscribe request to one recipient. Addresses
 * go through canonical() before they are hashed, so making a token and checking it agree on
 * spellings that address() treats as one. An empty string means "no token" throughout, and callers
 * test for it before building on it. No token is looked up in a store: one that comes back is
 * matched by hashing candidate addresses again, so a changed key orphans the tokens in mail
 * already sent.
 */
#include "message/unsubscribe_token.h"

#include "core/address.h"
#include "core/errors.h"
#include "message/message_id.h"

#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tellvane {

namespace {

// digest() cuts the hash by this and unsubscribe_token_in() measures by it. Another value would
// stop tokens already sent from matching.
constexpr int TOKEN_HEX_DIGITS = 32;

// Only a ValidationError becomes an empty result; another exception from address() passes through
// to the caller.
QString canonical(const QString& value) {
    // Empty while no mailbox is connected: that needs neither the parsing nor its exception,
    // which every row of a list would otherwise pay for.
    if (value.isEmpty())
        return {};
    try {
        return address(value);
    } catch (const ValidationError&) {
        return {};
    }
}

QByteArray digest(const QByteArray& key, const QString& canonical_address) {
    const QByteArray data = canonical_address.toUtf8();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.constData()),
              static_cast<size_t>(data.size()), out, &size))
        throw RuntimeError(QStringLiteral("Nie można obliczyć znacznika rezygnacji."));
    // SHA-256 fills 32 bytes of `out`; the first 16 are kept and become 32 hexadecimal digits.
    return QByteArray(reinterpret_cast<const char*>(out), TOKEN_HEX_DIGITS / 2);
}

// Takes both cases because unsubscribe_token_in() tests the text before lowering it.
bool hex_digit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

QString unsubscribe_token(const QByteArray& key, const QString& email) {
    if (key.isEmpty())
        return {};
    const QString canonical_address = canonical(email);
    if (canonical_address.isEmpty())
        return {};
    // Prefix and toHex() are both lower case, which lets token_matches() lower only the token it
    // is given.
    return UNSUBSCRIBE_TOKEN_PREFIX + QString::fromLatin1(digest(key, canonical_address).toHex());
}

bool token_matches(const QByteArray& key, QStringView token, const QString& email) {
    const QString expected = unsubscribe_token(key, email);
    // Without the empty test, an empty token would match a value that is no address. The sizes
    // must agree because CRYPTO_memcmp reads as many bytes from both sides.
    if (expected.isEmpty() || token.size() != expected.size())
        return false;
    const QByteArray given = token.toString().toLower().toLatin1();
    const QByteArray wanted = expected.toLatin1();
    return CRYPTO_memcmp(given.constData(), wanted.constData(),
                         static_cast<size_t>(wanted.size())) == 0;
}

// Hashes each candidate in turn until one matches, so the cost grows with the length of the list.
QString token_owner(const QByteArray& key, QStringView token, const QStringList& candidates) {
    for (const QString& candidate : candidates)
        if (token_matches(key, token, candidate))
            return canonical(candidate);
    return {};
}

QString unsubscribe_mailto(const QByteArray& key, const QString& sender, const QString& recipient) {
    const QString from = canonical(sender);
    if (from.isEmpty())
        return {};
    const QString token = unsubscribe_token(key, recipient);
    if (token.isEmpty())
        return {};
    // Encoding turns the spaces into "%20" but leaves letters, digits and "-" alone, so the token
    // stands unchanged in the link and readdress() can find it there.
    return QStringLiteral("mailto:") + from + QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(UNSUBSCRIBE_SUBJECT + u' ' + token));
}

QString unsubscribe_token_in(QStringView text) {
    const qsizetype size = UNSUBSCRIBE_TOKEN_PREFIX.size() + TOKEN_HEX_DIGITS;
    // Searching on from `at + 1` finds a token behind a false start: in "tvu-tvu-" and 32 digits,
    // the try at 0 fails on "t" and the one at 4 succeeds.
    for (qsizetype at = text.indexOf(UNSUBSCRIBE_TOKEN_PREFIX, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(UNSUBSCRIBE_TOKEN_PREFIX, at + 1, Qt::CaseInsensitive)) {
        // A later prefix would have even less text after it, so the search can end here.
        if (at + size > text.size())
            return {};
        bool all_hex = true;
        for (qsizetype i = at + UNSUBSCRIBE_TOKEN_PREFIX.size(); i < at + size; ++i)
            all_hex = all_hex && hex_digit(text[i]);
        // A run of 33 or more digits is not a token with something added, so it is passed over
        // whole.
        const bool ends = at + size == text.size() || !hex_digit(text[at + size]);
        if (all_hex && ends)
            return text.sliced(at, size).toString().toLower();
    }
    return {};
}

QString UnsubscribeLink::list_id() const {
    const QString from = canonical(sender);
    if (from.isEmpty() || list_label.isEmpty())
        return {};
    for (const QChar c : list_label)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-')
            return {};
    return u'<' + list_label.toLower() + u'.' + from.section(u'@', -1) + u'>';
}

void readdress(Record& record, const QByteArray& key, const QString& recipient) {
    // Has to be taken before `record.email` is overwritten below, or the old token could no longer
    // be computed.
    const QString before = unsubscribe_token(key, record.email);
    const QString after = unsubscribe_token(key, recipient);
    record.email = recipient;
    if (before.isEmpty() || after.isEmpty())
        return;
    // A token is plain ASCII, so its Latin-1 bytes are also its UTF-8 bytes in the body. Both
    // tokens have the same length.
    record.html.replace(before.toLatin1(), after.toLatin1());
    const Fields headers = record.headers;  // read from a copy: set() writes into the items
    for (const auto& [name, value] : headers)
        if (value.contains(before))
            record.headers.set(name, QString(value).replace(before, after));
}

QString new_list_label() {
    // Eight bytes give the 16 digits, and the result holds only characters that list_id() accepts.
    return QStringLiteral("kampania-") + QString::fromLatin1(secure_random_bytes(8).toHex());
}

}  // namespace tellvane
