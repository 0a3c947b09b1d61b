#include "providers/smtp_provider.h"

#include "core/address.h"
#include "core/errors.h"
#include "providers/cancellation.h"
#include "providers/credentials.h"
#include "providers/mailbox_limits.h"
#include "providers/server_words.h"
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

// A fixed sentence followed by the whole reply, code included, that led to it.
QString with_reply(const char* sentence, const SmtpReply& reply) {
    if (reply.code == 0)
        return sentence;
    const QString words = server_words(reply.text());
    return sentence +
           server_said(QString::number(reply.code) + (words.isEmpty() ? "" : " " + words));
}

// "SMTP 553 5.7.1": what refused, for the front of a reason.
QString source(const SmtpReply& reply) {
    const std::string status = reply.enhanced_status();
    return "SMTP " + QString::number(reply.code) +
           (status.empty() ? QString() : " " + QString::fromStdString(status));
}

// "SMTP 553 5.7.1: {sentence} Odpowiedź serwera: „…”".
QString reason(const SmtpReply& reply, const QString& sentence) {
    return source(reply) + ": " + sentence + server_said(server_words(reply.words()));
}

// The reply as the error keeps it: code, status and words, one line of visible text.
QString reply_text(const SmtpReply& reply) {
    const std::string status = reply.enhanced_status();
    const std::string words = reply.words();
    return server_words(std::to_string(reply.code) + (status.empty() ? "" : " " + status) +
                        (words.empty() ? "" : " " + words));
}

SendError with_reply_kept(SendError error, const SmtpReply& reply) {
    if (reply.code != 0)
        error.reply = reply_text(reply);
    return error;
}

bool is_authentication_code(int code) {
    return code == 530 || code == 534 || code == 535 || code == 538;
}

// The reply being judged: each may refuse the message, the recipient or the account itself.
enum class Step { mail_from, rcpt_to, data, end_of_data, check };

// What the mailbox table makes of a refusal, if anything.
std::optional<SendError> mailbox_refusal(const SmtpReply& reply, const QString& sender) {
    const std::string status = reply.enhanced_status();
    const std::string words = reply.words();
    const auto reading = read_smtp_refusal(reply.code, status, words);
    if (!reading)
        return std::nullopt;
    return mailbox_error(*reading, source(reply), server_words(words), sender);
}

// A 5xx to MAIL FROM (but for 552, the size) is the server's verdict on the sender, and so is
// any 5xx to the check's envelope; elsewhere the mailbox table tells sender refusals by their
// status or words.
bool refuses_sender(const SmtpReply& reply, Step step) {
    if (reply.klass() != 5)
        return false;
    return step == Step::check || (step == Step::mail_from && reply.code != 552);
}

// Decides by the code's range, the three digits read as a number: 2xx goes on, the
// authentication codes come first (530 and 535 are 5xx too, but they mean the mailbox, not this
// message), then the replies that name the mailbox, then 4xx is worth another try and
// everything else, 6xx and the like included, is final.
SendError refusal(const SmtpReply& reply, Step step, const QString& sender) {
    if (is_authentication_code(reply.code))
        return SendError("auth", reason(reply, SMTP_REAUTH_SENTENCE));
    if (auto mailbox = mailbox_refusal(reply, sender))
        return *mailbox;
    if (refuses_sender(reply, step))
        return mailbox_error({MailboxVerdict::account}, source(reply), server_words(reply.words()),
                             sender);
    SendError error =
        reply.klass() == 4
            ? SendError("retry", reason(reply, step == Step::check ? SMTP_CHECK_LATER_SENTENCE
                                                                   : SMTP_REFUSED_SENTENCE))
            : SendError("failed", reason(reply, SMTP_REFUSED_SENTENCE));
    error.about_recipient = (step == Step::rcpt_to || step == Step::end_of_data) &&
                            names_recipient(reply.enhanced_status(), reply.words());
    return error;
}

void judge(const SmtpReply& reply, Step step, const QString& sender) {
    if (reply.klass() != 2)
        throw with_reply_kept(refusal(reply, step, sender), reply);
}

// "PLAIN, LOGIN" from what the server offered, fit to be shown.
QString mechanism_list(const std::vector<std::string>& mechanisms) {
    QStringList names;
    for (const auto& name : mechanisms)
        names << server_words(name);
    return server_words(names.join(", "));
}

// A server that will not talk to us now (4xx) makes the mailbox wait; one that refuses this
// computer outright (5xx: "Client host rejected") holds the campaign until the user has asked
// the provider.
SendError greeting_refused(const SmtpReply& greeting, const QString& sender) {
    if (auto mailbox = mailbox_refusal(greeting, sender))
        return *mailbox;
    if (greeting.klass() == 4)
        return SendError("wait", reason(greeting, SMTP_GREETING_BUSY_SENTENCE));
    if (greeting.klass() == 5)
        return SendError("auth", reason(greeting, SMTP_GREETING_REFUSED_SENTENCE));
    return SendError("retry", with_reply(SMTP_UNREACHABLE_MESSAGE, greeting));
}

// The SMTP server's certificate refused.
const CertificateSentences SMTP_CERTIFICATE_SENTENCES{
    SMTP_CERT_UNTRUSTED_MESSAGE, SMTP_CERT_OTHER_NAME_MESSAGE, SMTP_CERT_OUT_OF_DATE_MESSAGE,
    SMTP_CERT_REFUSED_MESSAGE, SMTP_INSECURE_MESSAGE};

SendError connect_failure(const SmtpError& error, const SmtpClient& client, const QString& host,
                          const QString& sender) {
    switch (error.failure) {
        case SmtpFailure::login_refused:
            return with_reply_kept(
                SendError("auth", with_reply(SMTP_LOGIN_REFUSED_MESSAGE, error.reply)),
                error.reply);
        case SmtpFailure::greeting:
            return with_reply_kept(greeting_refused(error.reply, sender), error.reply);
        case SmtpFailure::handshake:
            return SendError("wait", SMTP_TLS_BROKEN_MESSAGE);
        case SmtpFailure::no_auth:
            return SendError("auth", SMTP_NO_AUTH_MESSAGE);
        case SmtpFailure::unsupported_auth:
            return SendError("auth", QString(SMTP_UNSUPPORTED_AUTH_MESSAGE)
                                         .replace(QLatin1String("{mechanisms}"),
                                                  mechanism_list(client.auth_mechanisms())));
        case SmtpFailure::certificate:
            return SendError(
                "auth", certificate_sentence(error.certificate, host, SMTP_CERTIFICATE_SENTENCES));
        case SmtpFailure::missing_extension:
            return SendError("auth", SMTP_INSECURE_MESSAGE);
        case SmtpFailure::cancelled:
            return SendError("retry", SMTP_STOPPED_MESSAGE);
        case SmtpFailure::reply:
            // A 4xx to EHLO or AUTH may name the mailbox's limits as well ("454 4.7.0 Too many
            // login attempts").
            if (auto mailbox = mailbox_refusal(error.reply, sender))
                return with_reply_kept(*mailbox, error.reply);
            return with_reply_kept(
                SendError("retry", with_reply(SMTP_UNREACHABLE_MESSAGE, error.reply)), error.reply);
        default:
            // Nobody answered: the server is down or out of reach, for every message alike, so
            // the whole mailbox waits rather than each message using up its retries.
            return SendError("wait", SMTP_UNREACHABLE_MESSAGE);
    }
}

enum class Stage { envelope, data };

[[noreturn]] void send_failure(const SmtpError& error, Stage stage, const SmtpClient& client,
                               const QString& sender) {
    if (error.failure == SmtpFailure::reply) {
        // Only DATA's own reply gets here (the others are judged where they arrive): a 2xx
        // instead of 354 is a server we do not understand.
        if (error.reply.klass() == 2)
            throw with_reply_kept(
                SendError("failed", with_reply(SMTP_BAD_REPLY_MESSAGE, error.reply)), error.reply);
        judge(error.reply, Step::data, sender);
    }
    const bool stopped = error.failure == SmtpFailure::cancelled;
    // Stopped before the closing dot went out, the server cannot have taken the message.
    if (stopped && !client.content_sent())
        throw SendError("retry", SMTP_STOPPED_MESSAGE);
    if (stage == Stage::envelope)
        throw SendError("retry", SMTP_BROKEN_BEFORE_CONTENT_MESSAGE);
    if (stopped)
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

void SMTPProvider::connect(SmtpClient& client, const QString& password, SmtpSecurity security,
                           const QString& sender) {
    try {
        client.connect(account_.host.toStdString(), account_.port, security);
        client.login(account_.login.toStdString(), password.toStdString());
    } catch (const SmtpError& e) {
        const SendError failure = connect_failure(e, client, account_.host, sender);
        close(&client);
        throw failure;
    }
}

QString SMTPProvider::send(const MimeMessage& message) {
    const QString password = stored_password(vault_, account_);
    const SmtpSecurity security = required_security(account_);
    const QString sender = canonical(account_.email, "auth");
    const QString recipient = canonical(message.to(), "failed");

    SmtpClient client(timeout_, end_of_data_timeout_, current_stop_token());
    connect(client, password, security, sender);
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
        judge(client.data(bytes), Step::end_of_data, sender);
    } catch (const SmtpError& e) {
        close(&client);
        send_failure(e, stage, client, sender);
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
    SmtpClient client(timeout_, end_of_data_timeout_, current_stop_token());
    connect(client, password, security, sender);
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
        const SendError failure = connect_failure(e, client, account_.host, sender);
        close(&client);
        throw failure;
    } catch (...) {
        close(&client);
        throw;
    }
    close(&client);
    return std::nullopt;
}

void SMTPProvider::close(SmtpClient* connection) noexcept {
    if (connection != nullptr) {
        connection->quit();
    }
}

std::unique_ptr<Provider> make_smtp_provider(const Account& account, CredentialStore& vault,
                                             const ProviderEndpoints&) {
    return std::make_unique<SMTPProvider>(account, vault);
}

}  // namespace tellvane
