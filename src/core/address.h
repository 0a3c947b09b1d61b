#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace tellvane {

// Every address that enters the program goes through here, because the store compares
// addresses and suppression patterns as plain strings: one canonical form is what makes
// duplicate detection and suppression work across campaigns.

// The canonical form of a single bare address: trimmed, ASCII only, lower-cased, at most 254
// characters. Throws ValidationError with the first rule the value breaks.
QString address(const QString& value);

// A value that is about to become a mail header, trimmed. Throws ValidationError when it holds
// a control character (line breaks and tabs included); an empty result is returned as is.
QString header(const QString& value);

// "*@domain" for a domain pattern, otherwise the canonical address. Throws ValidationError
// with the message `address` gives for the offending value.
QString suppression_pattern(const QString& value);

// The two patterns that would suppress `email`: the address itself (lower-cased) and "*@" with
// its domain. Lets the store look them up with one query instead of loading the whole list.
QStringList suppression_keys(const QString& email);

// Whether `email` (expected canonical; any case) is suppressed by one of `patterns`.
bool suppressed(const QString& email, const QSet<QString>& patterns);

}  // namespace tellvane
