/*
 * Signs the user in to Google through the system browser and turns the outcome into a credential
 * record, either for a new sending account or for reading a connected mailbox. Both ways share
 * authorize(), which obtains the tokens, and verified_address(), which asks Google whose they are.
 * Each then checks the granted scope, the address and a late cancellation before it builds the
 * record. The vault is only checked for being usable; storing the result is left to the caller.
 */
#include "providers/google_oauth.h"

#include "core/address.h"
#include "core/errors.h"
#include "providers/certificate_refusal.h"
#include "providers/credentials.h"
#include "providers/json_request.h"

#include <QFile>

namespace tellvane {

namespace {

// Far above any client file Google issues; a larger file is not one.
constexpr qint64 MAX_CLIENT_FILE_BYTES = 1 << 20;

// Turns the HTTP failures of a request into a ValidationError for the user. A refused certificate
// gets its own sentence; the other handlers are empty on purpose and fall through to the general
// one at the end. Exceptions of other types pass unchanged.
template <class Request>
Json google_answer(Request request) {
    try {
        return request();
    } catch (const HttpStatusFailure&) {
    } catch (const HttpNetworkFailure& e) {
        if (auto named = certificate_refusal(e, "Google"))
            throw ValidationError(*named);
    } catch (const HttpFormatFailure&) {
    } catch (const HttpHeaderFailure&) {
    }
    throw ValidationError(GOOGLE_UNFINISHED_MESSAGE);
}

}  // namespace

// Only keeps the path: the client file is read anew at each sign-in, so a missing one shows up
// then and not here.
GoogleOAuth::GoogleOAuth(QString client_path, CredentialStore& vault, GoogleEndpoints endpoints,
                         SignInOptions options)
    : client_path_(std::move(client_path)),
      vault_(vault),
      endpoints_(std::move(endpoints)),
      options_(std::move(options)) {}

Json GoogleOAuth::client() const {
    QFile file(client_path_);
    // The size is judged before readAll(), so a huge file is never loaded; one of exactly
    // 1,048,576 bytes still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_CLIENT_FILE_BYTES)
        throw ValidationError(GOOGLE_NOT_CONFIGURED_MESSAGE);
    const QByteArray text = file.readAll();
    // nlohmann rejects text that is not UTF-8, which is what the file must be.
    const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw ValidationError(GOOGLE_NOT_CONFIGURED_MESSAGE);
    // Google puts a desktop client under "installed" and a web client under "web", so a file for a
    // web client is refused here.
    const auto installed = document.find("installed");
    if (installed == document.end() || !installed->is_object())
        throw ValidationError(GOOGLE_NOT_CONFIGURED_MESSAGE);
    const QString client_id = member_text(*installed, "client_id");
    // The size test refuses an identifier that is nothing but the suffix, which endsWith() alone
    // would accept.
    if (!client_id.endsWith(GOOGLE_CLIENT_ID_SUFFIX) ||
        client_id.size() == QString(GOOGLE_CLIENT_ID_SUFFIX).size())
        throw ValidationError(GOOGLE_NOT_CONFIGURED_MESSAGE);
    return *installed;
}

Json GoogleOAuth::exchange(const QString& client_id, const QString& client_secret,
                           const QString& code, const Pkce& pkce,
                           const QString& redirect_uri) const {
    // The redirect address must equal the one in the authorization query, port included. The
    // verifier is the secret behind the challenge sent there: Google hashes it and compares, so a
    // code caught on its way is useless without it.
    const Json form = {{"client_id", to_std(client_id)},
                       {"client_secret", to_std(client_secret)},
                       {"code", to_std(code)},
                       {"code_verifier", pkce.verifier.toStdString()},
                       {"grant_type", "authorization_code"},
                       {"redirect_uri", to_std(redirect_uri)}};
    return google_answer(
        [&] { return json_request(endpoints_.token, form, {}, true, options_.limits); });
}

// The token goes into a header as it is, so the caller checks it with is_token_text() first.
Json GoogleOAuth::user_info(const QString& access_token) const {
    Fields headers;
    headers.set("Authorization", "Bearer " + access_token);
    return google_answer([&] {
        return json_request(endpoints_.userinfo, std::nullopt, headers, false, options_.limits);
    });
}

// Throws before the browser opens when the sign-in is already cancelled, the vault is unusable or
// the client file is wrong, so the user is not asked for a consent that could not be used.
GoogleOAuth::Grant GoogleOAuth::authorize(const char* scopes, const Json& more,
                                          const std::atomic<bool>& cancelled) {
    if (cancelled.load())
        throw ValidationError(SIGN_IN_CANCELLED_MESSAGE);
    vault_check(vault_);
    const Json installed = client();
    Grant grant;
    grant.client_id = member_text(installed, "client_id");
    grant.client_secret = member_text(installed, "client_secret");

    const Pkce pkce = make_pkce();
    // Made before the redirect address, which needs its port: port 50123 gives an address ending
    // in ":50123/". It must stay alive until the code has arrived.
    OAuthListener listener;
    const QString redirect_uri = "http://127.0.0.1:" + QString::number(listener.port()) + "/";
    // Google issues a refresh token only for offline access, and for a repeated sign-in reliably
    // only when consent is asked again. Without these two members verified_address() could find no
    // refresh token and fail.
    Json query = {{"client_id", to_std(grant.client_id)},
                  {"redirect_uri", to_std(redirect_uri)},
                  {"response_type", "code"},
                  {"scope", scopes},
                  {"access_type", "offline"},
                  {"prompt", "consent"}};
    for (const auto& [name, value] : more.items())
        query[name] = value;
    // Set after the extra members, so that none of them can replace the state or the PKCE
    // challenge.
    query["state"] = pkce.state.toStdString();
    query["code_challenge"] = pkce.challenge.toStdString();
    query["code_challenge_method"] = "S256";
    const QString url = endpoints_.authorize + "?" + QString::fromLatin1(form_encode(query));
    const QString code = await_authorization_code(
        listener, url, pkce.state, {"Google", GOOGLE_REFUSED_MESSAGE, GOOGLE_BROWSER_MESSAGE},
        cancelled, options_);
    // Cancellation is not looked at again in here; both callers check it once more before
    // returning a record.
    grant.token = exchange(grant.client_id, grant.client_secret, code, pkce, redirect_uri);
    return grant;
}

QString GoogleOAuth::verified_address(const Json& token) const {
    const QString access_token = member_text(token, "access_token");
    if (access_token.isEmpty())
        throw ValidationError(GOOGLE_UNFINISHED_MESSAGE);
    // https_request() would refuse such a token as well, but google_answer() would then give only
    // the general sentence.
    if (!is_token_text(access_token))
        throw ValidationError(GOOGLE_BAD_TOKEN_MESSAGE);
    const Json info = user_info(access_token);
    const QString refresh_token = member_text(token, "refresh_token");
    // Compares with the JSON value true, so the string "true" or a missing member counts as
    // unverified. is_object() comes first because value() throws on anything but an object.
    const bool verified = info.is_object() && info.value("email_verified", Json()) == Json(true);
    if (!verified || refresh_token.isEmpty())
        throw ValidationError(GOOGLE_UNVERIFIED_MESSAGE);
    const auto given = info.find("email");
    if (given == info.end() || !given->is_string())
        throw ValidationError(GOOGLE_UNFINISHED_MESSAGE);
    return address(json_text(*given));
}

SignInResult GoogleOAuth::login(const std::atomic<bool>& cancelled) {
    const Grant grant = authorize(GOOGLE_SCOPES, Json::object(), cancelled);
    // The user can leave single rights unticked on Google's page, so a successful exchange does
    // not prove this one. Checking it first also saves the user info request.
    if (!granted_scopes(grant.token).contains(GMAIL_SEND_SCOPE))
        throw ValidationError(GOOGLE_NO_SEND_SCOPE_MESSAGE);
    const QString email = verified_address(grant.token);
    // The last look, after all network traffic: a cancellation during the exchange still discards
    // the result.
    if (cancelled.load())
        throw ValidationError(SIGN_IN_NOT_SAVED_MESSAGE);

    SignInResult result;
    result.account.kind = KIND_GMAIL;
    result.account.email = email;
    result.account.vault_key = vault_key(KIND_GMAIL, email);
    // verified_address() has already made sure that the refresh token is not empty. The client's
    // identifier and secret go into the record because GmailProvider::access_token() renews access
    // from the record alone, without the client file.
    result.credentials = gmail_credentials(member_text(grant.token, "refresh_token"),
                                           grant.client_id, grant.client_secret);
    return result;
}

Json GoogleOAuth::consent_to_reading(const QString& email, const std::atomic<bool>& cancelled) {
    // Google adds the new scope to the grant the user gave before; the hint opens the
    // connected account's page, and the answer is still checked, since the user may pick
    // another.
    const Grant grant =
        authorize(GOOGLE_READING_SCOPES,
                  {{"include_granted_scopes", "true"}, {"login_hint", to_std(email)}}, cancelled);
    if (!granted_scopes(grant.token).contains(GMAIL_READ_SCOPE))
        throw ValidationError(GOOGLE_NO_READ_CONSENT_MESSAGE);
    if (verified_address(grant.token).compare(email, Qt::CaseInsensitive) != 0)
        throw ValidationError(QString(GOOGLE_OTHER_MAILBOX_MESSAGE).replace("{address}", email));
    if (cancelled.load())
        throw ValidationError(SIGN_IN_CANCELLED_MESSAGE);
    // Returns only the record, as the account descriptor already exists from the first sign-in.
    return gmail_credentials(member_text(grant.token, "refresh_token"), grant.client_id,
                             grant.client_secret);
}

}  // namespace tellvane
