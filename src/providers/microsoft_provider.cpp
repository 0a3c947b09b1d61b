#include "providers/microsoft_provider.h"

#include "core/address.h"
#include "core/errors.h"
#include "providers/certificate_refusal.h"
#include "providers/credentials.h"
#include "providers/json_request.h"
#include "providers/mailbox_limits.h"
#include "providers/microsoft_oauth.h"
#include "providers/server_words.h"
#include "providers/size_limits.h"
#include "providers/transports.h"

namespace tellvane {

namespace {

QString or_default(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString(fallback) : value;
}

[[noreturn]] void refresh_failed(const HttpStatusFailure& failure) {
    if (failure.status == 400 || failure.status == 401 || failure.status == 403)
        throw SendError("auth", MICROSOFT_REFRESH_REFUSED_MESSAGE);
    if (auto limited = token_mailbox_error(MICROSOFT_REFRESH_THROTTLED_MESSAGE, failure.status,
                                           failure.body, failure.headers))
        throw *limited;
    throw SendError("retry", MICROSOFT_REFRESH_FAILED_MESSAGE);
}

SendError refusal(int status, const QString& said) {
    const QString code = QString::number(status);
    if (status == 401 || status == 403)
        return SendError("auth", "Microsoft Graph " + code +
                                     ": połącz konto ponownie i sprawdź zgodę Mail.Send." + said);
    if (status >= 400 && status <= 499)
        return SendError("failed",
                         "Microsoft Graph odrzucił wiadomość (HTTP " + code + ")." + said);
    if (status >= 500)
        return SendError("uncertain", GRAPH_SERVER_ERROR_MESSAGE + said);
    // An informational or redirect status that was not followed: nothing says the message
    // was refused, nor that it went out.
    return SendError("uncertain",
                     "Microsoft Graph zwrócił HTTP " + code + ". Sprawdź folder Wysłane.");
}

// A rate or a quota holds the mailbox back (429 always, ErrorExceededMessageLimit under any
// status); anything else is judged by its status.
[[noreturn]] void send_refused(const HttpResponse& response) {
    if (auto limited =
            api_mailbox_error("Microsoft Graph", response.status, response.body, response.headers))
        throw *limited;
    const ApiError error = api_error(response.body);
    SendError refused = refusal(response.status, server_said(server_words(error.message)));
    refused.reply = api_reply(response.status, error);
    throw refused;
}

}  // namespace

MicrosoftProvider::MicrosoftProvider(Account account, CredentialStore& vault, QString graph_api,
                                     HttpLimits limits)
    : account_(std::move(account)),
      vault_(vault),
      graph_api_(std::move(graph_api)),
      limits_(limits) {}

QString MicrosoftProvider::access_token() {
    const auto record = vault_get(vault_, account_.vault_key);
    if (!record || !record->is_object() || record->empty())
        throw SendError("auth", MICROSOFT_NOT_CONNECTED_MESSAGE);
    const QString refresh_token = member_text(*record, "refresh_token");
    if (refresh_token.isEmpty())
        throw SendError("retry", MICROSOFT_REFRESH_FAILED_MESSAGE);

    // The client, scopes and authority of the sign-in, so a refresh asks for what was granted.
    const QString authority = microsoft_authority(member_text(*record, "authority"));
    const Json form = {
        {"client_id", to_std(or_default(member_text(*record, "client_id"), MICROSOFT_CLIENT_ID))},
        {"grant_type", "refresh_token"},
        {"refresh_token", to_std(refresh_token)},
        {"scope", to_std(or_default(member_text(*record, "scope"), SCOPES))}};
    Json answer;
    try {
        answer = json_request(authority + MICROSOFT_TOKEN_PATH, form, {}, true, limits_);
    } catch (const HttpStatusFailure& e) {
        refresh_failed(e);
    } catch (const HttpNetworkFailure& e) {
        throw_certificate_refusal(e, "Microsoft");
        throw SendError("retry", MICROSOFT_REFRESH_FAILED_MESSAGE);
    } catch (const HttpFormatFailure&) {
        throw SendError("retry", MICROSOFT_REFRESH_FAILED_MESSAGE);
    }
    const QString token = member_text(answer, "access_token");
    if (token.isEmpty())
        throw SendError("retry", MICROSOFT_REFRESH_FAILED_MESSAGE);
    // A line break in it would end our Authorization header and start another; asking again
    // would only bring the same token.
    if (!is_token_text(token))
        throw SendError("auth", GRAPH_BAD_TOKEN_MESSAGE);

    // Microsoft may retire the old refresh token once it has issued a new one, so the new one
    // must be kept; the rest of the record stays exactly as the sign-in wrote it.
    const QString rotated = member_text(answer, "refresh_token");
    if (!rotated.isEmpty() && rotated != refresh_token) {
        Json updated = *record;
        updated["refresh_token"] = to_std(rotated);
        try {
            vault_put(vault_, account_.vault_key, updated);
        } catch (const ValidationError&) {
            // Too large for the vault: the stored record stays, and a later attempt may do.
            throw SendError("retry", MICROSOFT_REFRESH_FAILED_MESSAGE);
        }
    }
    return token;
}

QString MicrosoftProvider::send(const MimeMessage& message) {
    QByteArray body = message.to_bytes().toBase64();
    // One sendMail request takes about 4 MB; a larger one would be refused after the whole
    // upload, so it is refused here, before anything leaves.
    if (body.size() > GRAPH_REQUEST_LIMIT)
        throw SendError("failed", graph_too_large(body.size()));
    const QString token = access_token();
    HttpRequest request;
    request.url = graph_api_ + GRAPH_SEND_MAIL_PATH;
    request.method = "POST";
    request.headers.set("Authorization", "Bearer " + token);
    request.headers.set("Content-Type", "text/plain");
    request.headers.set("Accept", "application/json");
    request.body = std::move(body);
    request.limits = limits_;
    // Graph answers a send with its status alone; whatever body comes with it is not read.
    request.read_body = false;

    HttpResponse response;
    try {
        response = https_request(request);
    } catch (const HttpNetworkFailure& e) {
        throw_certificate_refusal(e, "Microsoft Graph");
        throw SendError("uncertain", GRAPH_LOST_ANSWER_MESSAGE);
    } catch (const HttpFormatFailure&) {
        throw SendError("uncertain", GRAPH_LOST_ANSWER_MESSAGE);
    } catch (const HttpHeaderFailure&) {
        throw SendError("auth", GRAPH_BAD_TOKEN_MESSAGE);
    }
    if (response.status < 200 || response.status > 299)
        send_refused(response);
    return message.message_id();
}

std::optional<QString> MicrosoftProvider::check() {
    const QString token = access_token();
    Fields headers;
    headers.set("Authorization", "Bearer " + token);
    Json profile;
    try {
        profile =
            json_request(graph_api_ + GRAPH_PROFILE_PATH, std::nullopt, headers, false, limits_);
    } catch (const HttpStatusFailure& e) {
        if (e.status == 401 || e.status == 403)
            throw SendError("auth", MICROSOFT_CHECK_REFUSED_MESSAGE);
        throw SendError("retry", MICROSOFT_CHECK_FAILED_MESSAGE);
    } catch (const HttpNetworkFailure& e) {
        throw_certificate_refusal(e, "Microsoft Graph");
        throw SendError("retry", MICROSOFT_CHECK_FAILED_MESSAGE);
    } catch (const HttpFormatFailure&) {
        throw SendError("retry", MICROSOFT_CHECK_FAILED_MESSAGE);
    } catch (const HttpHeaderFailure&) {
        throw SendError("auth", GRAPH_BAD_TOKEN_MESSAGE);
    }
    QString signed_in;
    QString stored;
    try {
        signed_in = address(graph_mailbox(profile));
        stored = address(account_.email);
    } catch (const ValidationError&) {
        throw SendError("retry", MICROSOFT_CHECK_FAILED_MESSAGE);
    }
    if (signed_in.compare(stored, Qt::CaseInsensitive) != 0)
        throw SendError("auth", MICROSOFT_MAILBOX_MISMATCH_MESSAGE);
    return std::nullopt;
}

std::unique_ptr<Provider> make_microsoft_provider(const Account& account, CredentialStore& vault,
                                                  const ProviderEndpoints& endpoints) {
    return std::make_unique<MicrosoftProvider>(account, vault, endpoints.graph_api);
}

}  // namespace tellvane
