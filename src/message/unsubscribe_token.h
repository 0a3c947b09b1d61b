#pragma once

#include "message/record.h"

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

// The template variable that gives the mailto as a link for the body.
inline const QString UNSUBSCRIBE_VARIABLE = QStringLiteral("wypisz");
inline const QString LIST_ID = QStringLiteral("List-Id");
inline const QString UNSUBSCRIBE_NEEDS_SENDER =
    QStringLiteral("Link ${wypisz} prowadzi do skrzynki nadawcy: najpierw podłącz pocztę.");

// What the messages of one campaign offer for unsubscribing: the mailto back to `sender` for
// each recipient, as the ${wypisz} link of the body and, with `header`, as the List-Unsubscribe
// of every message that has none of its own, with the campaign's List-Id beside it.
struct UnsubscribeLink {
    QString sender;       // the mailbox's address; empty while none is connected
    QByteArray key;       // the store's unsubscribe key
    bool header = false;  // "Dodaj nagłówek rezygnacji"
    QString list_label;   // the campaign's own part of its List-Id

    // The mailto for `recipient`, empty without a sender or a key.
    QString mailto(const QString& recipient) const {
        return unsubscribe_mailto(key, sender, recipient);
    }
    // "<label.domain of the sender>", empty without a sender or a label.
    QString list_id() const;
    bool operator==(const UnsubscribeLink&) const = default;
};

// `record` made for its own recipient, sent to `recipient` instead (a test of that person's
// message): every token of the record's own recipient, in the body and in the headers, becomes
// the new recipient's, so a tester's "unsubscribe" never takes the list's recipient off it.
void readdress(Record& record, const QByteArray& key, const QString& recipient);

// A new label for a campaign's List-Id: "kampania-" and 16 random hexadecimal digits.
QString new_list_label();

}  // namespace tellvane
