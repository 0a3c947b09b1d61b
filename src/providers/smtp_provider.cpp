#include "providers/smtp_provider.h"

#include "core/address.h"
#include "core/errors.h"
#include "providers/cancellation.h"
#include "providers/credentials.h"
#include "providers/smtp_error.h"
#include "providers/transports.h"

namespace tellvane {

namespace {

// The two checks come before any connection, and in this order: without a password nothing
// else matters, and an unencrypted setting is never even tried.
QString stored_password(CredentialStore& vault, const Account& account) {
    const auto record = vault_get(vault, account.vault_key);
    const QString password = record ? member_text(*record, "password") : QString();
    if (password.isEmpty()) {
        throw SendError("auth", SMTP_NO_PASSWORD_MESSAGE);
    }
    return password;
}

SmtpSecurity required_security(const Account& account) {
    if (account.security == QLatin1String(SMTP_SSL_TLS)) {
        return SmtpSecurity::implicit_tls;
    }
    if (account.security == QLatin1String(SMTP_STARTTLS)) {
        return SmtpSecurity::starttls;
    }
    throw SendError("auth", SMTP_TLS_REQUIRED_MESSAGE);
}

// The server's own words, fit to be shown and stored: one line of visible text (a server may
// send anything, bidirectional overrides and terminal escapes included), cut to a length that a
// status bar and a table cell can hold.
QString server_words(const std::string& words) {
    const QString text = QString::fromUtf8(words);
    QString out;
    bool gap = false;
    for (const QChar c : text) {
        const auto category = c.category();
        if (c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format) {
            gap = !out.isEmpty();
            continue;
        }
        if (gap)
            out += u' ';
        gap = false;
        out += c;
    }
    if (out.size() > SMTP_MAX_SERVER_WORDS) {
        qsizetype cut = SMTP_MAX_SERVER_WORDS;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.left(cut) + u'…';
    }
    return out;
}

// " Odpowiedź serwera: „…”" for a reply with words in it, else nothing.
QString quoted(const QString& words) {
    return words.isEmpty() ? QString() : SMTP_SERVER_SAID + (u'„' + words + u'”');
}

// A fixed sentence followed by the whole reply, code included, that led to it.
QString with_reply(const char* sentence, const SmtpReply& reply) {
    if (reply.code == 0)
        return sentence;
    const QString words = server_words(reply.text());
    return sentence + quoted(QString::number(reply.code) + (words.isEmpty() ? "" : " " + words));
}

// "SMTP 553 5.7.1: {sentence} Odpowiedź serwera: „…”".
QString reason(const SmtpReply& reply, const QString& sentence) {
    const std::string status = reply.enhanced_status();
    return "SMTP " + QString::number(reply.code) +
           (status.empty() ? QString() : " " + QString::fromStdString(status)) + ": " + sentence +
           quoted(server_words(reply.words()));
}

bool is_authentication_code(int code) {
    return code == 530 || code == 534 || code == 535 || code == 538;
}

// The reply being judged: each may refuse the message, the recipient or the account itself.
enum class Step { mail_from, rcpt_to, data, end_of_data, check };

// Whether a refusal is the server's verdict on the sender rather than on this message. A 5xx to
// MAIL FROM is (but for 552, the size). Servers that check the sender only once a recipient is
// known (Postfix's default smtpd_delay_reject) refuse it in the reply to RCPT TO, and then
// either give a sender status (X.1.7, X.1.8) or, as Postfix does, name the sender in front.
bool refuses_sender(const SmtpReply& reply, Step step, const QString& sender) {
    if (reply.klass() != 5)
        return false;
    if (step == Step::check)
        return true;
    if (step == Step::mail_from)
        return reply.code != 552;
    if (step != Step::rcpt_to)
        return false;
    const std::string status = reply.enhanced_status();
    if (status.size() >= 5 && (status.substr(1) == ".1.7" || status.substr(1) == ".1.8"))
        return true;
    return QString::fromStdString(reply.words())
        .startsWith("<" + sender + ">", Qt::CaseInsensitive);
}

// Decides by the code's range, the three digits read as a number: 2xx goes on, the
// authentication codes come first (530 and 535 are 5xx too, but they mean the mailbox, not this
// message), then 4xx is worth another try and everything else, 6xx and the like included, is
// final.
void judge(const SmtpReply& reply, Step step, const QString& sender) {
    const int code = reply.code;
    if (reply.klass() == 2)
        return;
    if (is_authentication_code(code))
        throw SendError("auth", reason(reply, SMTP_REAUTH_SENTENCE));
    if (refuses_sender(reply, step, sender)) {
        throw SendError("auth", reason(reply, QString(SMTP_SENDER_REFUSED_SENTENCE)
                                                  .replace(QLatin1String("{address}"), sender)));
    }
    if (reply.klass() == 4) {
        throw SendError("retry", reason(reply, step == Step::check ? SMTP_CHECK_LATER_SENTENCE
                                                                   : SMTP_REFUSED_SENTENCE));
    }
    throw SendError("failed", reason(reply, SMTP_REFUSED_SENTENCE));
}

SendError connect_failure(const SmtpError& error) {
    switch (error.failure) {
        case SmtpFailure::login_refused:
            return SendError("auth", with_reply(SMTP_LOGIN_REFUSED_MESSAGE, error.reply));
        case SmtpFailure::missing_extension:
        case SmtpFailure::certificate:
            return SendError("auth", SMTP_INSECURE_MESSAGE);
        case SmtpFailure::reply:
            return SendError("retry", with_reply(SMTP_UNREACHABLE_MESSAGE, error.reply));
        default:
            return SendError("retry", SMTP_UNREACHABLE_MESSAGE);
    }
}

enum class Stage { envelope, data };

[[noreturn]] void send_failure(const SmtpError& error, Stage stage, const QString& sender) {
    if (error.failure == SmtpFailure::reply) {
        // Only DATA's own reply gets here (the others are judged where they arrive): a 2xx
        // instead of 354 is a server we do not understand.
        if (error.reply.klass() == 2)
            throw SendError("failed", with_reply(SMTP_BAD_REPLY_MESSAGE, error.reply));
        judge(error.reply, Step::data, sender);
    }
    if (stage == Stage::envelope)
        throw SendError("retry", SMTP_BROKEN_BEFORE_CONTENT_MESSAGE);
    if (error.failure == SmtpFailure::cancelled)
        throw SendError("uncertain", SMTP_CLOSED_WHILE_WAITING_MESSAGE);
    throw SendError("uncertain", SMTP_BROKEN_DURING_CONTENT_MESSAGE);
}

// The envelope's addresses in canonical form. Both were validated before (the account when it
// was connected, the recipient by mime_message); should one still fail, nothing can be sent
// with it: a bad sender makes the account unusable, a bad recipient this one message.
QString canonical(const QString& value, const char* kind) {
    try {
        return address(value);
    } catch (const ValidationError& e) {
        throw SendError(kind, e.message);
    }
}

// 1234567 as "1 234 567", with no-break spaces so the number never wraps.
QString grouped(std::uint64_t value) {
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QChar(0x00A0));
    return digits;
}

}  // namespace

SMTPProvider::SMTPProvider(Account account, CredentialStore& vault,
                           std::chrono::milliseconds timeout,
                           std::chrono::milliseconds end_of_data_timeout)
    : account_(std::move(account)),
      vault_(vault),
      timeout_(timeout),
      end_of_data_timeout_(end_of_data_timeout) {}

void SMTPProvider::connect(SmtpClient& client, const QString& password, SmtpSecurity security) {
    try {
        client.connect(account_.host.toStdString(), account_.port, security);
        client.login(account_.login.toStdString(), password.toStdString());
    } catch (const SmtpError& e) {
        close(&client);
        throw connect_failure(e);
    }
}

QString SMTPProvider::send(const MimeMessage& message) {
    const QString password = stored_password(vault_, account_);
    const SmtpSecurity security = required_security(account_);
    const QString sender = canonical(account_.email, "auth");
    const QString recipient = canonical(message.to(), "failed");

    SmtpClient client(timeout_, end_of_data_timeout_);
    connect(client, password, security);
    // RFC 6152: 8bit content only to a server that announced it, and declared as such; the
    // others get the same text quoted-printable.
    const bool eight_bit = message.has_8bit_part();
    const bool declare_8bit = eight_bit && client.offers("8BITMIME");
    const QByteArray content =
        eight_bit && !declare_8bit ? message.to_7bit_bytes() : message.to_bytes();
    const std::string_view bytes(content.constData(), static_cast<std::size_t>(content.size()));

    std::vector<std::string> parameters;
    if (const auto limit = client.size_limit()) {
        const std::uint64_t size = smtp_message_size(bytes);
        // Refused here, before the server has seen anything of it: uploading it would only
        // end in a 552 after the whole upload.
        if (*limit > 0 && size > *limit) {
            close(&client);
            throw SendError("failed", QString(SMTP_TOO_LARGE_MESSAGE)
                                          .replace(QLatin1String("{size}"), grouped(size))
                                          .replace(QLatin1String("{limit}"), grouped(*limit)));
        }
        parameters.push_back("SIZE=" + std::to_string(size));
    }
    if (declare_8bit)
        parameters.emplace_back("BODY=8BITMIME");

    Stage stage = Stage::envelope;
    try {
        judge(client.mail_from(sender.toStdString(), parameters), Step::mail_from, sender);
        judge(client.rcpt_to(recipient.toStdString()), Step::rcpt_to, sender);
        // From the DATA command on, the server may hold the content even if we never hear
        // back.
        stage = Stage::data;
        judge(client.data(bytes, current_stop_token()), Step::end_of_data, sender);
    } catch (const SmtpError& e) {
        close(&client);
        send_failure(e, stage, sender);
    } catch (...) {
        close(&client);
        throw;
    }
    close(&client);
    return message.message_id();
}

std::optional<QString> SMTPProvider::check() {
    const QString password = stored_password(vault_, account_);
    const SmtpSecurity security = required_security(account_);
    const QString sender = canonical(account_.email, "auth");
    SmtpClient client(timeout_, end_of_data_timeout_);
    connect(client, password, security);
    try {
        // The account's own address as recipient too: many servers judge the sender only
        // once a recipient is known.
        judge(client.mail_from(sender.toStdString()), Step::check, sender);
        judge(client.rcpt_to(sender.toStdString()), Step::check, sender);
        try {
            client.rset();
        } catch (const SmtpError&) {
            // The answer is in; a server that fumbles RSET loses us nothing.
        }
    } catch (const SmtpError& e) {
        close(&client);
        throw connect_failure(e);
    } catch (...) {
        close(&client);
        throw;
    }
    close(&client);
    return std::nullopt;
}

void SMTPProvider::close(SmtpClient* connection) noexcept {
    if (connection != nullptr) {
        connection->close();
    }
}

std::unique_ptr<Provider> make_smtp_provider(const Account& account, CredentialStore& vault,
                                             const ProviderEndpoints&) {
    return std::make_unique<SMTPProvider>(account, vault);
}

}  // namespace tellvane
