#pragma once

#include "core/errors.h"
#include "core/fields.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace tellvane {

// Refusals that are a verdict on the mailbox, not on the one message they answer: the mailbox
// sends too fast, has used up its quota, or may not send as its own address at all. Judged one
// message at a time they would fail the rest of the list within seconds, so every transport reads
// its refusals through the one table here, and a wording learnt from one server serves them all.
enum class MailboxVerdict {
    wait,     // a rate limit: nothing more from the mailbox for a while
    quota,    // over its sending quota: the campaign pauses until the quota is back
    account,  // the login may not send as this address: the user has to act
};

struct MailboxReading {
    MailboxVerdict verdict;
    bool daily = false;  // a quota per day
};

// An SMTP refusal by its code, its enhanced status ("5.4.5"; empty when the reply had none) and
// its words (the text without the status). Sender refusals count only in a 5xx: a 4xx one is the
// server's passing trouble checking the sender.
std::optional<MailboxReading> read_smtp_refusal(int code, std::string_view status,
                                                std::string_view words);

// Whether an SMTP refusal is about the recipient (unknown user, full or disabled mailbox): such a
// refusal says nothing of the sending mailbox however often it comes.
bool names_recipient(std::string_view status, std::string_view words);

// What a mail API put into an error answer: Gmail's `error.errors[].reason`, Graph's `error.code`,
// an OAuth token endpoint's `error` or nothing for the code; the message (the token endpoint's
// `error_description`) in words.
struct ApiError {
    QString code;
    QString message;
};
ApiError api_error(const QByteArray& body);

// An HTTP API refusal: 429 always, and the codes that name a rate or a quota under any status.
std::optional<MailboxReading> read_api_refusal(int status, const ApiError& error);

// Whether `code` is one the table knows, and so fit to be named in a reason as it is.
bool known_api_code(const QString& code);

// When the mailbox may send again by what the answer said: Retry-After (seconds or an HTTP
// date), X-RateLimit-Reset (seconds since the epoch) or "Retry after <ISO time>" in the words
// (Gmail). 0 when nothing usable was said, so that the worker picks its own pause; never more
// than a week ahead, whatever a server claims.
double limit_until(const Fields& headers, const QString& words, double now);

// The send error for a verdict. `source` names what refused ("SMTP 550 5.4.5", "Gmail 429
// rateLimitExceeded"); `words` are the server's own, already fit to be shown; `sender` is the
// account's address, which an account verdict names. The caller adds `reply` and the time.
SendError mailbox_error(const MailboxReading& reading, const QString& source, const QString& words,
                        const QString& sender, double until = 0);

// An API's refusal as a send error keeps it in `reply`: "429 rateLimitExceeded: User-rate limit
// exceeded", one line of visible text.
QString api_reply(int status, const ApiError& error);

// The send error for an HTTP API's refusal that names the mailbox, `reply` and the time when it
// may send again included; nothing for any other refusal. `api` names the provider ("Gmail").
std::optional<SendError> api_mailbox_error(const QString& api, int status, const QByteArray& body,
                                           const Fields& headers);

// A token endpoint's refusal that names the mailbox: a 429 makes it wait, as a send API's does,
// until the time the answer names; `sentence` is the provider's own. Nothing for any other
// status, which says something of the grant rather than of the pace.
std::optional<SendError> token_mailbox_error(const QString& sentence, int status,
                                             const QByteArray& body, const Fields& headers);

// After "{source}: ".
inline constexpr const char* MAILBOX_WAIT_SENTENCE = "ograniczono tempo wysyłki z tej skrzynki.";
// Before " ({source})"; the words, then what happens next.
inline constexpr const char* MAILBOX_DAILY_QUOTA_SENTENCE =
    "Skrzynka osiągnęła dzienny limit wysyłki";
inline constexpr const char* MAILBOX_QUOTA_SENTENCE = "Skrzynka osiągnęła limit wysyłki";
inline constexpr const char* MAILBOX_QUOTA_RESUMES = " Kampania wznowi się sama, gdy limit minie.";
// After "{source}: "; {address} is the account's address.
inline constexpr const char* MAILBOX_SENDER_REFUSED_SENTENCE =
    "serwer nie pozwala temu kontu wysyłać z adresu {address}. Sprawdź adres e-mail i login "
    "konta pocztowego.";

}  // namespace tellvane
