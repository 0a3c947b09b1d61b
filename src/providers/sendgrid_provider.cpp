#include "providers/sendgrid_provider.h"

#include "core/address.h"
#include "core/errors.h"
#include "providers/certificate_refusal.h"
#include "providers/credentials.h"
#include "providers/http_failure.h"
#include "providers/mailbox_limits.h"
#include "providers/server_words.h"
#include "providers/size_limits.h"
#include "providers/transports.h"

namespace tellvane {

namespace {

// The threading and unsubscribe headers SendGrid would otherwise not carry over, in the
// order they are sent.
constexpr const char* PERSONALIZATION_HEADERS[] = {"List-Unsubscribe", "List-Id", "In-Reply-To",
                                                   "References", "Message-ID"};

// A rate or a used-up plan holds the mailbox back (429 with its X-RateLimit-Reset, "Maximum
// credits exceeded"); anything else is judged by its status.
[[noreturn]] void refused(const HttpResponse& response) {
    const int status = response.status;
    if (auto limited = api_mailbox_error("SendGrid HTTP", status, response.body, response.headers))
        throw *limited;
    const ApiError error = api_error(response.body);
    const QString said = server_said(server_words(error.message));
    const QString prefix = "SendGrid HTTP " + QString::number(status) + ". ";
    SendError failure =
        status >= 500 ? SendError("uncertain", prefix + "Sprawdź wynik w panelu dostawcy." + said)
        : status == 401 || status == 403
            ? SendError("auth", prefix + "Wiadomość nie została zaakceptowana." + said)
            : SendError("failed", prefix + "Wiadomość nie została zaakceptowana." + said);
    failure.reply = api_reply(status, error);
    throw failure;
}

}  // namespace

Json sendgrid_body(const Account& account, const MimeMessage& message) {
    Json headers = Json::object();
    for (const char* name : PERSONALIZATION_HEADERS) {
        const QString value = message.header(QString::fromLatin1(name));
        // Absent headers are left out rather than sent empty; with none present, `headers` goes
        // out as an empty object.
        if (!value.isEmpty()) {
            headers[name] = to_std(value);
        }
    }
    QString recipient;
    // Provider lets its callers expect SendError, so a ValidationError must not escape from here.
    try {
        recipient = address(message.to());
    } catch (const ValidationError& e) {
        // mime_message validated it; should it still fail, this message cannot go anywhere.
        throw SendError("failed", e.message);
    }

    Json content = Json::array();
    // Keeps the parts in the message's own order and passes over other content types; the files
    // are added further down.
    for (const auto& part : message.parts()) {
        if (part.content_type == u"text/plain" || part.content_type == u"text/html") {
            content.push_back(
                {{"type", to_std(part.content_type)}, {"value", part.text.toStdString()}});
        }
    }
    Json from = {{"email", to_std(account.email)}};
    if (!account.name.isEmpty()) {
        from["name"] = to_std(account.name);
    }

    // One personalization with one recipient: each request reaches a single address.
    Json body = {
        {"personalizations", Json::array({{{"to", Json::array({{{"email", to_std(recipient)}}})},
                                           {"headers", headers}}})},
        {"subject", to_std(message.subject())},
        {"content", content},
        {"from", from},
    };
    if (!message.reply_to().isEmpty()) {
        body["reply_to"] = {{"email", to_std(message.reply_to())}};
    }
    if (!message.attachments().empty()) {
        Json files = Json::array();
        for (const MimeAttachment& a : message.attachments()) {
            // The part's base64 without its line breaks, as the API takes it.
            std::string content;
            // The encoded length is an upper bound, since dropping line breaks only shortens it.
            content.reserve(static_cast<std::size_t>(a.body.size()));
            for (const char c : a.body)
                if (c != '\r' && c != '\n')
                    content += c;
            files.push_back({{"content", std::move(content)},
                             {"type", to_std(a.file.content_type)},
                             {"filename", to_std(a.file.name)},
                             {"disposition", "attachment"}});
        }
        body["attachments"] = std::move(files);
    }
    return body;
}

SendGridProvider::SendGridProvider(Account account, CredentialStore& vault, QString api_base,
                                   HttpLimits limits)
    : account_(std::move(account)),
      vault_(vault),
      api_base_(std::move(api_base)),
      limits_(limits) {}

// Reads the vault on each call, so a replaced key is used from the next message on. A missing
// record and an empty key give the same error; failures of the vault itself are not caught here.
QString SendGridProvider::api_key() const {
    const auto record = vault_get(vault_, account_.vault_key);
    const QString key = record ? member_text(*record, "api_key") : QString();
    if (key.isEmpty()) {
        throw SendError("auth", SENDGRID_NO_KEY_MESSAGE);
    }
    // It goes into the Authorization header, where a line break would start another header.
    if (!is_token_text(key)) {
        throw SendError("auth", SENDGRID_BAD_KEY_MESSAGE);
    }
    return key;
}

QString SendGridProvider::send(const MimeMessage& message) {
    const QString key = api_key();
    HttpRequest request;
    request.url = api_base_ + SENDGRID_MAIL_SEND_PATH;
    request.method = "POST";
    request.headers.set("Authorization", "Bearer " + key);
    request.headers.set("Content-Type", "application/json");
    request.body = QByteArray::fromStdString(dump_ascii(sendgrid_body(account_, message)));
    // Refused before anything is sent: SendGrid would only refuse it after the upload.
    if (request.body.size() > SENDGRID_LIMIT)
        throw SendError("failed", sendgrid_too_large(request.body.size()));
    request.limits = limits_;
    // The status and the X-Message-Id header say all; whatever body comes is not read.
    request.read_body = false;

    HttpResponse response;
    try {
        response = https_request(request);
    } catch (const HttpNetworkFailure& e) {
        throw_certificate_refusal(e, "SendGrid");
        throw SendError("uncertain", SENDGRID_LOST_ANSWER_MESSAGE);
    } catch (const HttpFormatFailure&) {
        // An answer we could not take in whole is as good as none.
        throw SendError("uncertain", SENDGRID_LOST_ANSWER_MESSAGE);
    } catch (const HttpHeaderFailure&) {
        throw SendError("auth", SENDGRID_BAD_KEY_MESSAGE);
    }
    if (response.status < 200 || response.status > 299) {
        refused(response);
    }
    const QString id = response.header("X-Message-Id").trimmed();
    return id.isEmpty() ? message.message_id() : id;
}

std::optional<QString> SendGridProvider::check() {
    // Called for its exceptions alone; the key it returns is dropped.
    api_key();
    return QString(SENDGRID_KEY_STORED_MESSAGE);
}

std::unique_ptr<Provider> make_sendgrid_provider(const Account& account, CredentialStore& vault,
                                                 const ProviderEndpoints& endpoints) {
    // The limits argument is left out, so requests made this way run with the default HttpLimits.
    return std::make_unique<SendGridProvider>(account, vault, endpoints.sendgrid_api);
}

}  // namespace tellvane
