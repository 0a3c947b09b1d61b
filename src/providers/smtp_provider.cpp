#include "providers/smtp_provider.h"

#include "content/address.h"
#include "core/errors.h"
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

// Authentication codes first: 530 and 535 are 5xx too, but they mean the mailbox, not this
// message.
[[noreturn]] void reject(int code) {
    const QString prefix = "SMTP " + QString::number(code) + ": ";
    if (code == 530 || code == 534 || code == 535 || code == 538) {
        throw SendError("auth", prefix + "wymagane ponowne uwierzytelnienie.");
    }
    throw SendError(code / 100 == 4 ? "retry" : "failed",
                    prefix + "serwer nie zaakceptował wiadomości.");
}

void accept(const SmtpReply& reply) {
    if (reply.klass() != 2) {
        reject(reply.code);
    }
}

SendError connect_failure(const SmtpError& error) {
    switch (error.failure) {
        case SmtpFailure::login_refused:
            return SendError("auth", SMTP_LOGIN_REFUSED_MESSAGE);
        case SmtpFailure::missing_extension:
        case SmtpFailure::certificate:
            return SendError("auth", SMTP_INSECURE_MESSAGE);
        default:
            return SendError("retry", SMTP_UNREACHABLE_MESSAGE);
    }
}

enum class Stage { envelope, data };

[[noreturn]] void send_failure(const SmtpError& error, Stage stage) {
    if (error.failure == SmtpFailure::reply && error.code != 0) {
        if (error.code / 100 == 2) {
            throw SendError("failed", SMTP_BAD_REPLY_MESSAGE);
        }
        reject(error.code);
    }
    if (stage == Stage::envelope) {
        throw SendError("retry", SMTP_BROKEN_BEFORE_CONTENT_MESSAGE);
    }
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

}  // namespace

SMTPProvider::SMTPProvider(Account account, CredentialStore& vault,
                           std::chrono::milliseconds timeout)
    : account_(std::move(account)), vault_(vault), timeout_(timeout) {}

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
    const QByteArray content = message.to_bytes();

    SmtpClient client(timeout_);
    connect(client, password, security);
    Stage stage = Stage::envelope;
    try {
        accept(client.mail_from(sender.toStdString()));
        accept(client.rcpt_to(recipient.toStdString()));
        // From the DATA command on, the server may hold the content even if we never hear
        // back.
        stage = Stage::data;
        accept(client.data(std::string_view(content.constData(), content.size())));
    } catch (const SmtpError& e) {
        close(&client);
        send_failure(e, stage);
    }
    close(&client);
    return message.message_id();
}

std::optional<QString> SMTPProvider::check() {
    const QString password = stored_password(vault_, account_);
    const SmtpSecurity security = required_security(account_);
    SmtpClient client(timeout_);
    connect(client, password, security);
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
