/*
 * Runs the browser sign-in to Microsoft and turns it into a credential record that the caller may
 * store. Both entry points, `login` and `consent_to_reading`, go through `authorize`, which
 * listens on loopback, sends the browser out and trades the returned code for a token answer. They
 * then test that answer for granted scopes, a refresh token and the mailbox behind it, in that
 * order, so the Graph request is made only for an answer that passed the first two. Failures of
 * either HTTP request are turned into user messages in one place.
 */
#include "providers/microsoft_oauth.h"

#include "core/address.h"
#include "core/errors.h"
#include "providers/certificate_refusal.h"
#include "providers/credentials.h"
#include "providers/json_request.h"

namespace tellvane {

namespace {

// Runs one request and turns its HTTP failures into ValidationError. A handler that does not throw
// falls through to the last line: status 400 gives the rejected message, while 503 leaves the
// handler and gives the unfinished one. Exceptions of other types pass through unchanged.
template <class Request>
Json microsoft_answer(Request request) {
    try {
        return request();
    } catch (const HttpStatusFailure& e) {
        if (e.status == 400 || e.status == 401 || e.status == 403)
            throw ValidationError(MICROSOFT_REJECTED_MESSAGE);
    } catch (const HttpNetworkFailure& e) {
        if (auto named = certificate_refusal(e, "Microsoft"))
            throw ValidationError(*named);
    } catch (const HttpFormatFailure&) {
    } catch (const HttpHeaderFailure&) {
    }
    throw ValidationError(MICROSOFT_UNFINISHED_MESSAGE);
}

}  // namespace

QString microsoft_authority(const QString& authority) {
    QString base = authority.trimmed();
    while (base.endsWith('/'))
        base.chop(1);
    // The default takes the same trimming by calling this function again, so MICROSOFT_AUTHORITY
    // must hold more than spaces and slashes or the recursion would not end.
    return base.isEmpty() ? microsoft_authority(MICROSOFT_AUTHORITY) : base;
}

QString graph_mailbox(const Json& profile) {
    const QString mail = member_text(profile, "mail");
    return mail.isEmpty() ? member_text(profile, "userPrincipalName") : mail;
}

MicrosoftOAuth::MicrosoftOAuth(CredentialStore& vault, const QString& client_id,
                               const QString& authority, QString graph_api, SignInOptions options)
    : vault_(vault),
      client_id_(client_id.trimmed()),
      authority_(microsoft_authority(authority)),
      graph_api_(std::move(graph_api)),
      options_(std::move(options)) {
    // Tested after trimming, so an ID of spaces alone counts as missing.
    if (client_id_.isEmpty())
        throw ValidationError(MICROSOFT_NOT_CONFIGURED_MESSAGE);
}

QString MicrosoftOAuth::authorize_url() const {
    return authority_ + MICROSOFT_AUTHORIZE_PATH;
}

QString MicrosoftOAuth::token_url() const {
    return authority_ + MICROSOFT_TOKEN_PATH;
}

Json MicrosoftOAuth::exchange(const QString& code, const Pkce& pkce, const QString& redirect_uri,
                              const char* scopes) const {
    // The token endpoint compares `redirect_uri` with the one in the authorize request and hashes
    // the verifier against the challenge sent there, so both must come from the same `authorize`
    // call.
    const Json form = {{"client_id", to_std(client_id_)},
                       {"code", to_std(code)},
                       {"code_verifier", pkce.verifier.toStdString()},
                       {"grant_type", "authorization_code"},
                       {"redirect_uri", to_std(redirect_uri)},
                       {"scope", scopes}};
    return microsoft_answer(
        [&] { return json_request(token_url(), form, {}, true, options_.limits); });
}

QString MicrosoftOAuth::mailbox(const Json& token) const {
    const QString access_token = member_text(token, "access_token");
    if (access_token.isEmpty())
        throw ValidationError(MICROSOFT_UNFINISHED_MESSAGE);
    if (!is_token_text(access_token))
        throw ValidationError(MICROSOFT_BAD_TOKEN_MESSAGE);
    Fields headers;
    headers.set("Authorization", "Bearer " + access_token);
    const Json profile = microsoft_answer([&] {
        return json_request(graph_api_ + GRAPH_PROFILE_PATH, std::nullopt, headers, false,
                            options_.limits);
    });
    // Outside `microsoft_answer`, so an exception from `address` keeps its own message.
    return address(graph_mailbox(profile));
}

Json MicrosoftOAuth::authorize(const char* scopes, const Json& more,
                               const std::atomic<bool>& cancelled) {
    if (cancelled.load())
        throw ValidationError(SIGN_IN_CANCELLED_MESSAGE);
    // Done before the listener and the browser start, so a failure here costs the user no sign-in.
    vault_check(vault_);

    const Pkce pkce = make_pkce();
    // The port is bound on construction, which lets the redirect address be built before the
    // browser opens; leaving the function by return or exception releases it.
    OAuthListener listener;
    // Microsoft accepts any port on "localhost" for a native client's redirect; the listener
    // holds that port on both loopback addresses the name may lead to.
    const QString redirect_uri = "http://localhost:" + QString::number(listener.port()) + "/";
    // Only the challenge travels through the browser; the verifier stays here until the exchange.
    // The listener accepts a callback only if it repeats `state`.
    Json query = {{"client_id", to_std(client_id_)},
                  {"redirect_uri", to_std(redirect_uri)},
                  {"response_type", "code"},
                  {"response_mode", "query"},
                  {"scope", scopes},
                  {"state", pkce.state.toStdString()},
                  {"code_challenge", pkce.challenge.toStdString()},
                  {"code_challenge_method", "S256"},
                  {"prompt", "select_account"}};
    // Written last, so an entry in `more` replaces a standard parameter of the same name.
    for (const auto& [name, value] : more.items())
        query[name] = value;
    const QString url = authorize_url() + "?" + QString::fromLatin1(form_encode(query));
    const QString code = await_authorization_code(
        listener, url, pkce.state,
        {"Microsoft", MICROSOFT_REFUSED_MESSAGE, MICROSOFT_BROWSER_MESSAGE}, cancelled, options_);
    return exchange(code, pkce, redirect_uri, scopes);
}

SignInResult MicrosoftOAuth::login(const std::atomic<bool>& cancelled) {
    const Json token = authorize(SCOPES, Json::object(), cancelled);
    const QStringList scopes = granted_scopes(token);
    // The granted scopes can be fewer than those requested. An answer without a "scope" member
    // gives an empty list and fails here too.
    if (!scopes.contains("Mail.Send") || !scopes.contains("User.Read"))
        throw ValidationError(MICROSOFT_NO_CONSENT_MESSAGE);
    const QString refresh_token = member_text(token, "refresh_token");
    if (refresh_token.isEmpty())
        throw ValidationError(MICROSOFT_NO_OFFLINE_MESSAGE);
    const QString email = mailbox(token);
    // Catches a cancellation that arrived during the exchange or the profile request.
    if (cancelled.load())
        throw ValidationError(SIGN_IN_NOT_SAVED_MESSAGE);

    SignInResult result;
    result.account.kind = KIND_MICROSOFT;
    result.account.email = email;
    result.account.vault_key = vault_key(KIND_MICROSOFT, email);
    // Client ID, scopes and authority go in beside the token because MicrosoftProvider's refresh
    // reads them back from the record.
    result.credentials = microsoft_credentials(refresh_token, client_id_, SCOPES, authority_);
    return result;
}

Json MicrosoftOAuth::consent_to_reading(const QString& email, const std::atomic<bool>& cancelled) {
    // The hint puts the connected mailbox first on Microsoft's page; the answer is still
    // checked, since the user may pick another.
    const Json token =
        authorize(MICROSOFT_READING_CONSENT_SCOPES, {{"login_hint", to_std(email)}}, cancelled);
    if (!granted_scopes(token).contains(MICROSOFT_READ_SCOPE))
        throw ValidationError(MICROSOFT_NO_READ_CONSENT_MESSAGE);
    const QString refresh_token = member_text(token, "refresh_token");
    if (refresh_token.isEmpty())
        throw ValidationError(MICROSOFT_NO_OFFLINE_MESSAGE);
    if (mailbox(token).compare(email, Qt::CaseInsensitive) != 0)
        throw ValidationError(QString(MICROSOFT_OTHER_MAILBOX_MESSAGE).replace("{address}", email));
    if (cancelled.load())
        throw ValidationError(SIGN_IN_CANCELLED_MESSAGE);
    return microsoft_credentials(refresh_token, client_id_, MICROSOFT_READING_SCOPES, authority_);
}

}  // namespace tellvane
