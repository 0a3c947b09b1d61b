/*
 * Sends a finished MIME message through the Gmail API and sorts failures into the kinds of
 * SendError the caller acts on. A send judges the sizes, trades the stored refresh token for an
 * access token, then posts the message as base64 inside JSON or, above GMAIL_SIMPLE_LIMIT, as raw
 * bytes. Trouble while getting the token is "auth" or "retry", unless it is throttling or a
 * refused certificate, because no message has left yet. Once the post has begun, a lost or
 * unreadable answer is "uncertain", since Gmail may already have accepted the message.
 */
#include "providers/gmail_provider.h"

#include "core/errors.h"
#include "providers/certificate_refusal.h"
#include "providers/credentials.h"
#include "providers/json_request.h"
#include "providers/mailbox_limits.h"
#include "providers/oauth_flow.h"
#include "providers/server_words.h"
#include "providers/size_limits.h"
#include "providers/transports.h"

namespace tellvane {

namespace {

// Only 4xx proves that Gmail did not take the message: 401 and 403 give "auth", 400 gives
// "failed". Whatever falls outside that range, such as 503, ends as "uncertain", because the
// server may have failed after accepting it.
SendError refusal(int status, const QByteArray& body) {
    const QString said = server_said(server_words(api_error(body).message));
    if (status == 401 || status == 403)
        return SendError("auth", "Gmail " + QString::number(status) +
                                     ": sprawdź zgodę konta, Gmail API i limity dostawcy." + said);
    if (status >= 400 && status <= 499)
        return SendError("failed",
                         "Gmail odrzucił wiadomość (HTTP " + QString::number(status) + ")." + said);
    return SendError("uncertain", GMAIL_SERVER_ERROR_MESSAGE + said);
}

// A rate or a quota holds the mailbox back (429 always, 403 with one of Gmail's limit reasons);
// anything else is judged by its status.
[[noreturn]] void send_refused(int status, const QByteArray& body, const Fields& headers) {
    // Has to come before refusal(), which would turn a 403 for a spent quota into "auth" and a 429
    // into "failed".
    if (auto limited = api_mailbox_error("Gmail", status, body, headers))
        throw *limited;
    SendError refused = refusal(status, body);
    refused.reply = api_reply(status, api_error(body));
    throw refused;
}

}  // namespace

// The account is the provider's own, but the vault is held by reference and must outlive it.
GmailProvider::GmailProvider(Account account, CredentialStore& vault, QString token_url,
                             QString api_base, HttpLimits limits)
    : account_(std::move(account)),
      vault_(vault),
      token_url_(std::move(token_url)),
      api_base_(std::move(api_base)),
      limits_(limits) {}

QString GmailProvider::access_token() {
    const auto record = vault_get(vault_, account_.vault_key);
    if (!record || !record->is_object() || record->empty())
        throw SendError("auth", GMAIL_NOT_CONNECTED_MESSAGE);
    // The record's own members in their stored order: refresh_token, client_id, client_secret.
    Json form = *record;
    // The whole record goes out as the form, so a member added to gmail_credentials() would reach
    // the token endpoint too.
    form["grant_type"] = "refresh_token";
    Json answer;
    try {
        answer = json_request(token_url_, form, {}, true, limits_);
    } catch (const HttpStatusFailure& e) {
        // Asked before the status is judged below, so that throttling is not reported as a refused
        // grant.
        if (auto limited =
                token_mailbox_error(GMAIL_REFRESH_THROTTLED_MESSAGE, e.status, e.body, e.headers))
            throw *limited;
        // 400 is how Google says that the grant was revoked or has expired.
        const bool refused = e.status == 400 || e.status == 401 || e.status == 403;
        // The message has not been posted yet, so a 503 here is "retry" and not "uncertain"; a 400
        // is "auth", as asking again with the same grant would not help.
        throw SendError(refused ? "auth" : "retry", GMAIL_REFRESH_REFUSED_MESSAGE);
    } catch (const HttpNetworkFailure& e) {
        // Returns when the failure was not a refused certificate, and the general "retry" follows.
        throw_certificate_refusal(e, "Google");
        throw SendError("retry", GMAIL_REFRESH_FAILED_MESSAGE);
    } catch (const HttpFormatFailure&) {
        throw SendError("retry", GMAIL_REFRESH_FAILED_MESSAGE);
    }
    const QString token = member_text(answer, "access_token");
    if (token.isEmpty())
        throw SendError("retry", GMAIL_REFRESH_FAILED_MESSAGE);
    // A line break in it would end our Authorization header and start one of Google's choosing;
    // asking again would only bring the same token.
    if (!is_token_text(token))
        throw SendError("auth", GMAIL_BAD_TOKEN_MESSAGE);
    return token;
}

// Expects a wire that send() has already measured and a token that passed is_token_text(). Its
// failures carry the same kinds as those of the JSON form.
QString GmailProvider::upload(const QString& token, const QByteArray& wire) {
    HttpRequest request;
    request.url = api_base_ + GMAIL_UPLOAD_PATH;
    request.method = "POST";
    request.headers.set("Authorization", "Bearer " + token);
    request.headers.set("Content-Type", "message/rfc822");
    request.headers.set("Accept", "application/json");
    request.body = wire;
    request.limits = limits_;
    HttpResponse response;
    try {
        response = https_request(request);
    } catch (const HttpNetworkFailure& e) {
        throw_certificate_refusal(e, "Gmail");
        throw SendError("uncertain", GMAIL_LOST_ANSWER_MESSAGE);
    } catch (const HttpFormatFailure&) {
        throw SendError("uncertain", GMAIL_LOST_ANSWER_MESSAGE);
    } catch (const HttpHeaderFailure&) {
        // Thrown before any connection is made, so the outcome is known and need not be
        // "uncertain".
        throw SendError("auth", GMAIL_BAD_TOKEN_MESSAGE);
    }
    // https_request() hands back a refusal as an ordinary response and never throws
    // HttpStatusFailure, so the status has to be checked here.
    if (response.status < 200 || response.status > 299)
        send_refused(response.status, response.body, response.headers);
    // With exceptions off, unreadable text becomes a discarded value, which is not an object; the
    // id then stays empty and the send ends as "uncertain" despite its 2xx status.
    const Json answer = Json::parse(response.body.toStdString(), nullptr, false);
    const QString id = answer.is_object() ? member_text(answer, "id") : QString();
    if (id.isEmpty())
        throw SendError("uncertain", GMAIL_NO_ID_MESSAGE);
    return id;
}

QString GmailProvider::send(const MimeMessage& message) {
    // Both limits are judged before anything leaves: Gmail would refuse only after the upload.
    qint64 files = 0;
    // Adds up the files' own sizes before to_bytes() builds the message, so a set over the limit
    // is never encoded. The second limit below measures the finished message, headers and encoding
    // included.
    for (const MimeAttachment& a : message.attachments())
        files += a.file.size;
    if (files > GMAIL_ATTACHMENTS_LIMIT)
        throw SendError("failed", gmail_attachments_too_large(files));
    QByteArray wire = message.to_bytes();
    if (wire.size() > GMAIL_UPLOAD_LIMIT)
        throw SendError("failed", gmail_too_large(wire.size()));
    const QString token = access_token();
    // A message of exactly the limit still takes the JSON way. Base64 makes four characters of
    // three bytes, so 3,000,000 bytes would become 4,000,000 there, while the upload sends them as
    // they are.
    if (wire.size() > GMAIL_SIMPLE_LIMIT)
        return upload(token, wire);
    Fields headers;
    headers.set("Authorization", "Bearer " + token);
    // URL-safe alphabet with its "=" padding kept, as the API's "raw" member expects.
    const Json body = {{"raw", wire.toBase64(QByteArray::Base64UrlEncoding).toStdString()}};
    // The body now holds the message in base64, so the raw bytes are dropped instead of staying in
    // memory during the request.
    wire.clear();
    Json answer;
    try {
        answer = json_request(api_base_ + GMAIL_SEND_PATH, body, headers, false, limits_);
    } catch (const HttpStatusFailure& e) {
        // Never returns, so the code after the try block sees only a successful answer.
        send_refused(e.status, e.body, e.headers);
    } catch (const HttpNetworkFailure& e) {
        throw_certificate_refusal(e, "Gmail");
        // Even a connection never made counts: we cannot tell it from an answer lost.
        throw SendError("uncertain", GMAIL_LOST_ANSWER_MESSAGE);
    } catch (const HttpFormatFailure&) {
        throw SendError("uncertain", GMAIL_LOST_ANSWER_MESSAGE);
    } catch (const HttpHeaderFailure&) {
        throw SendError("auth", GMAIL_BAD_TOKEN_MESSAGE);
    }
    const QString id = member_text(answer, "id");
    if (id.isEmpty())
        throw SendError("uncertain", GMAIL_NO_ID_MESSAGE);
    return id;
}

// The token is thrown away and a failure arrives as the exception from access_token(). The Gmail
// API itself is not asked, so success does not prove the right to send.
std::optional<QString> GmailProvider::check() {
    access_token();
    return std::nullopt;
}

// Leaves the HTTP limits at their defaults; the vault passed in must outlive the provider
// returned.
std::unique_ptr<Provider> make_gmail_provider(const Account& account, CredentialStore& vault,
                                              const ProviderEndpoints& endpoints) {
    return std::make_unique<GmailProvider>(account, vault, endpoints.google_token,
                                           endpoints.gmail_api);
}

}  // namespace tellvane
