#include "providers/mailbox_limits.h"

#include "core/json.h"
#include "providers/server_words.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tellvane {

namespace {

enum class Reading {
    limit,        // a rate or a quota, as the words tell; none when they speak of neither
    wait,         // a rate, whatever the words
    quota,        // a quota of unstated length
    daily_quota,  // a quota per day
    account,      // the sender refused (5xx only)
};

struct Rule {
    // "x.4.5" matches that status of any class; "" any reply, with a status or without one.
    const char* status;
    // Lower-case phrases the words must all hold; none: any words.
    std::array<const char*, 2> words;
    Reading reading;
};

// First match wins. Most servers word their limits freely, so the statuses that RFC 3463 and
// practice give them (X.4.5 congestion, X.7.0 policy) count only together with words of a rate or
// a quota; the rest are wordings of particular servers, kept as they send them.
constexpr Rule RULES[] = {
    // Gmail's "550 5.4.5 Daily user sending quota exceeded." and "451 4.7.0 Sending rate limit
    // exceeded" alike.
    {"x.4.5", {}, Reading::limit},
    {"x.7.0", {}, Reading::limit},
    // Microsoft 365: the daily recipient limit, a sender the login may not send as, and its
    // throttling of a client that submits too fast.
    {"5.2.0", {"submissionquotaexceeded"}, Reading::daily_quota},
    {"5.1.90", {}, Reading::daily_quota},
    {"5.2.0", {"sendasdenied"}, Reading::account},
    {"5.7.60", {}, Reading::account},
    {"x.7.650", {}, Reading::wait},
    {"", {"submission rate"}, Reading::wait},
    {"", {"thread limit"}, Reading::wait},
    // The sender refused, in the statuses made for it or in the words of Postfix
    // ("<a@b>: Sender address rejected: not owned by user …"), Exim's ACLs ("Sender address … is
    // not allowed", "Sender verify failed") and cPanel's.
    {"x.1.7", {}, Reading::account},
    {"x.1.8", {}, Reading::account},
    {"", {"sender address rejected"}, Reading::account},
    {"", {"sender", "not allowed"}, Reading::account},
    {"", {"sender", "not permitted"}, Reading::account},
    {"", {"sender verify failed"}, Reading::account},
    {"", {"from must match"}, Reading::account},
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The words as lower-case tokens of letters and digits, each between spaces, so that "rate"
// finds "rate-limited" but not "separate".
std::string tokens(std::string_view words) {
    std::string out = " ";
    for (const char c : lower(words)) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            out += c;
        else if (out.back() != ' ')
            out += ' ';
    }
    if (out.back() != ' ')
        out += ' ';
    return out;
}

bool has_token(const std::string& tokens, std::initializer_list<const char*> any) {
    return std::any_of(any.begin(), any.end(), [&](const char* word) {
        return tokens.find(' ' + std::string(word) + ' ') != std::string::npos;
    });
}

bool status_matches(const char* pattern, std::string_view status) {
    const std::string_view wanted(pattern);
    if (wanted.empty())
        return true;
    if (wanted.front() == 'x')
        return status.size() > 1 && status.substr(1) == wanted.substr(1);
    return status == wanted;
}

std::optional<MailboxReading> limit_reading(std::string_view words) {
    const std::string t = tokens(words);
    if (has_token(t, {"daily", "day"}))
        return MailboxReading{MailboxVerdict::quota, true};
    if (has_token(t, {"quota", "quotas"}))
        return MailboxReading{MailboxVerdict::quota, false};
    if (has_token(t, {"rate", "rates", "ratelimit", "ratelimited", "limit", "limits", "limited",
                      "throttled", "throttling"}) ||
        t.find(" too many ") != std::string::npos)
        return MailboxReading{MailboxVerdict::wait};
    return std::nullopt;
}

QString header_value(const Fields& headers, const char* name) {
    for (const auto& [key, value] : headers)
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value.trimmed();
    return {};
}

std::optional<double> whole_seconds(const QString& text) {
    static const QRegularExpression DIGITS(QStringLiteral("^[0-9]{1,12}$"));
    if (!DIGITS.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

}  // namespace

std::optional<MailboxReading> read_smtp_refusal(int code, std::string_view status,
                                                std::string_view words) {
    const std::string text = lower(words);
    for (const Rule& rule : RULES) {
        if (!status_matches(rule.status, status))
            continue;
        const bool holds = std::all_of(rule.words.begin(), rule.words.end(), [&](const char* w) {
            return w == nullptr || text.find(w) != std::string::npos;
        });
        if (!holds)
            continue;
        switch (rule.reading) {
            case Reading::limit:
                if (auto reading = limit_reading(words))
                    return reading;
                continue;
            case Reading::wait:
                return MailboxReading{MailboxVerdict::wait};
            case Reading::quota:
                return MailboxReading{MailboxVerdict::quota};
            case Reading::daily_quota:
                return MailboxReading{MailboxVerdict::quota, true};
            case Reading::account:
                if (code / 100 == 5)
                    return MailboxReading{MailboxVerdict::account};
                continue;
        }
    }
    return std::nullopt;
}

bool names_recipient(std::string_view status, std::string_view words) {
    if (!status.empty()) {
        // X.1.x: the address (but for X.1.7 and X.1.8, the sender's); X.2.1 and X.2.2: the
        // recipient's mailbox disabled or full.
        const std::string_view detail = status.size() > 2 ? status.substr(2) : std::string_view{};
        if (detail.substr(0, 2) == "1.")
            return detail != "1.7" && detail != "1.8";
        return detail == "2.1" || detail == "2.2";
    }
    // A server without enhanced status codes has only its words.
    const std::string text = lower(words);
    for (const char* phrase :
         {"user unknown", "unknown user", "no such user", "does not exist", "mailbox full",
          "mailbox is full", "no mailbox", "unrouteable address"}) {
        if (text.find(phrase) != std::string::npos)
            return true;
    }
    return false;
}

ApiError api_error(const QByteArray& body) {
    const Json answer = Json::parse(body.begin(), body.end(), nullptr, false);
    ApiError error;
    if (!answer.is_object())
        return error;
    const auto text = [](const Json& object, const char* name) {
        return object.is_object() ? member_text(object, name) : QString();
    };
    const auto first = [](const Json& list) {
        return list.is_array() && !list.empty() ? list.front() : Json();
    };
    const Json& inner = answer.contains("error") ? answer["error"] : Json();
    if (inner.is_object()) {
        // Gmail: {"error": {"code": 429, "message": "…", "errors": [{"reason": "…"}]}};
        // Graph: {"error": {"code": "ErrorExceededMessageLimit", "message": "…"}}.
        error.message = text(inner, "message");
        error.code = text(first(inner.value("errors", Json())), "reason");
        if (error.code.isEmpty())
            error.code = text(inner, "code");
    } else if (inner.is_string()) {
        // OAuth: {"error": "invalid_grant", "error_description": "…"}.
        error.code = json_text(inner);
        error.message = text(answer, "error_description");
    } else if (answer.contains("errors")) {
        // SendGrid: {"errors": [{"message": "…", "field": …}]}.
        error.message = text(first(answer["errors"]), "message");
    }
    return error;
}

bool known_api_code(const QString& code) {
    static const QStringList KNOWN = {"rateLimitExceeded", "userRateLimitExceeded",
                                      "dailyLimitExceeded", "ErrorExceededMessageLimit"};
    return KNOWN.contains(code);
}

std::optional<MailboxReading> read_api_refusal(int status, const ApiError& error) {
    if (error.code == u"dailyLimitExceeded" || error.code == u"ErrorExceededMessageLimit")
        return MailboxReading{MailboxVerdict::quota, true};
    if (error.code == u"rateLimitExceeded" || error.code == u"userRateLimitExceeded")
        return MailboxReading{MailboxVerdict::wait};
    // SendGrid's plan used up: 401 or 403 with these words.
    if (error.message.contains(QLatin1String("Maximum credits exceeded"), Qt::CaseInsensitive))
        return MailboxReading{MailboxVerdict::quota};
    if (status == 429)
        return MailboxReading{MailboxVerdict::wait};
    return std::nullopt;
}

double limit_until(const Fields& headers, const QString& words, double now) {
    double until = 0;
    const QString retry_after = header_value(headers, "Retry-After");
    if (const auto seconds = whole_seconds(retry_after)) {
        until = now + *seconds;
    } else if (!retry_after.isEmpty()) {
        const QDateTime at = QDateTime::fromString(retry_after, Qt::RFC2822Date);
        if (at.isValid())
            until = static_cast<double>(at.toSecsSinceEpoch());
    }
    if (until == 0) {
        if (const auto reset = whole_seconds(header_value(headers, "X-RateLimit-Reset")))
            until = *reset;
    }
    if (until == 0) {
        static const QRegularExpression RETRY_AFTER(
            QStringLiteral("Retry after (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(?:\\.\\d+)?Z)"),
            QRegularExpression::CaseInsensitiveOption);
        const auto match = RETRY_AFTER.match(words);
        if (match.hasMatch()) {
            const QDateTime at = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
            if (at.isValid())
                until = static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0;
        }
    }
    constexpr double WEEK = 7 * 24 * 3600;
    if (until <= now)
        return 0;
    return std::min(until, now + WEEK);
}

SendError mailbox_error(const MailboxReading& reading, const QString& source, const QString& words,
                        const QString& sender, double until) {
    QString message;
    switch (reading.verdict) {
        case MailboxVerdict::wait:
            return SendError("wait", source + ": " + MAILBOX_WAIT_SENTENCE + server_said(words),
                             until);
        case MailboxVerdict::quota:
            message =
                QString(reading.daily ? MAILBOX_DAILY_QUOTA_SENTENCE : MAILBOX_QUOTA_SENTENCE) +
                " (" + source + ")." + MAILBOX_QUOTA_RESUMES + server_said(words);
            return SendError("quota", message, until);
        case MailboxVerdict::account:
            break;
    }
    message = source + ": " +
              QString(MAILBOX_SENDER_REFUSED_SENTENCE).replace(QLatin1String("{address}"), sender) +
              server_said(words);
    return SendError("auth", message);
}

QString api_reply(int status, const ApiError& error) {
    QString text = QString::number(status);
    if (!error.code.isEmpty())
        text += u' ' + error.code;
    if (!error.message.isEmpty())
        text += (error.code.isEmpty() ? QStringLiteral(" ") : QStringLiteral(": ")) + error.message;
    return server_words(text);
}

std::optional<SendError> api_mailbox_error(const QString& api, int status, const QByteArray& body,
                                           const Fields& headers) {
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const ApiError error = api_error(body);
    const auto reading = read_api_refusal(status, error);
    if (!reading)
        return std::nullopt;
    // Only a code of the table is named as it is; any other text of the server's is quoted.
    const QString source = api + u' ' + QString::number(status) +
                           (known_api_code(error.code) ? u' ' + error.code : QString());
    SendError refused = mailbox_error(*reading, source, server_words(error.message), {},
                                      limit_until(headers, error.message, now));
    refused.reply = api_reply(status, error);
    return refused;
}

std::optional<SendError> token_mailbox_error(const QString& sentence, int status,
                                             const QByteArray& body, const Fields& headers) {
    if (status != 429)
        return std::nullopt;
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const ApiError error = api_error(body);
    SendError refused("wait", sentence + server_said(server_words(error.message)),
                      limit_until(headers, error.message, now));
    refused.reply = api_reply(status, error);
    return refused;
}

}  // namespace tellvane
