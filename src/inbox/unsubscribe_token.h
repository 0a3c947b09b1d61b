#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tellvane {

// The unsubscribe loop without a web server: every message carries a List-Unsubscribe mailto
// back to its sender whose subject holds a token for the recipient. The token is a keyed hash
// (HMAC-SHA-256) of the recipient's canonical address under a key only this program knows, so
// a request that comes back names exactly whom to take off the list, even when it is sent
// from an alias, and nobody can write one for an address of their choosing.

// What every token begins with, so it is found in a subject whatever a mail program adds.
inline const QString UNSUBSCRIBE_TOKEN_PREFIX = QStringLiteral("tvu-");
// The subject of the mailto, before the token.
inline const QString UNSUBSCRIBE_SUBJECT = QStringLiteral("Wypisz mnie");
// The size of a new key, in bytes.
inline constexpr int UNSUBSCRIBE_KEY_BYTES = 32;

// The token of `email` (any case, surrounding white space ignored): the prefix and the first
// 128 bits of the hash in lower-case hexadecimal. Empty for a value that is no address or an
// empty key.
QString unsubscribe_token(const QByteArray& key, const QString& email);

// Whether `token` is the token of `email`, compared in constant time.
bool token_matches(const QByteArray& key, QStringView token, const QString& email);

// The one of `candidates` whose token `token` is, canonical; empty when none is.
QString token_owner(const QByteArray& key, QStringView token, const QStringList& candidates);

// "mailto:SENDER?subject=Wypisz%20mnie%20tvu-…": the List-Unsubscribe target (without angle
// brackets) and the ${wypisz} link for a message from `sender` to `recipient`. Empty when
// either is no address.
QString unsubscribe_mailto(const QByteArray& key, const QString& sender, const QString& recipient);

// The first token in `text` (a subject, the first lines of a body), lower case; empty when
// there is none.
QString unsubscribe_token_in(QStringView text);

}  // namespace tellvane
