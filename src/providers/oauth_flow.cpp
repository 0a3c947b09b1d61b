/*
 * Carries a sign-in from fresh random values to the authorization code. The caller makes the
 * listener and the Pkce values first, since the address given to the browser must already name the
 * port, the state and the challenge; await_authorization_code then opens the browser and blocks
 * until the listener is done. The verifier plays no part in that step.
 */
#include "providers/oauth_flow.h"

#include "core/errors.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>

namespace tellvane {

namespace {

QByteArray base64url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray random_bytes(int count) {
    QByteArray bytes(count, '\0');
    // RAND_bytes reports success with 1 only; the throw keeps the zero-filled buffer from being
    // used as a state or verifier.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw ValidationError(SIGN_IN_RANDOM_MESSAGE);
    return bytes;
}

}  // namespace

bool open_system_browser(const QString& url) {
    // Desktop services need the platform integration that only a GUI application has.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    const QUrl target = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    return target.isValid() && QDesktopServices::openUrl(target);
}

// Hashes the verifier's text, 86 characters, not the 64 bytes behind it; the 32-byte digest then
// encodes to 43 characters.
QByteArray pkce_challenge(const QByteArray& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(verifier.constData(), static_cast<size_t>(verifier.size()), digest, &length,
                   EVP_sha256(), nullptr) != 1)
        throw ValidationError(SIGN_IN_RANDOM_MESSAGE);
    return base64url(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)));
}

Pkce make_pkce() {
    Pkce pkce;
    pkce.state = base64url(random_bytes(32));
    pkce.verifier = base64url(random_bytes(64));
    pkce.challenge = pkce_challenge(pkce.verifier);
    return pkce;
}

QString await_authorization_code(OAuthListener& listener, const QString& url,
                                 const QByteArray& state, const BrowserStepTexts& texts,
                                 const std::atomic<bool>& cancelled, const SignInOptions& options) {
    if (!options.open_browser || !options.open_browser(url)) {
        listener.close();
        throw ValidationError(texts.browser_message);
    }
    const auto deadline = OAuthListener::Clock::now() + options.timeout;
    const auto callback = listener.wait(state, texts.provider_name, cancelled, deadline);
    // Closed before the outcome is judged, so the port is released on the throwing paths below
    // too.
    listener.close();
    // Asked before the callback, so a cancelled sign-in yields no code even when one arrived at
    // the same moment.
    if (cancelled.load())
        throw ValidationError(SIGN_IN_CANCELLED_MESSAGE);
    if (!callback)
        throw ValidationError(SIGN_IN_TIMEOUT_MESSAGE);
    if (callback->verdict != OAuthCallback::Verdict::code)
        throw ValidationError(texts.refusal_message);
    return callback->code;
}

QStringList granted_scopes(const Json& token_answer) {
    static const QRegularExpression white_space(QStringLiteral("\\s+"));
    const QString scope = member_text(token_answer, "scope");
    return scope.split(white_space, Qt::SkipEmptyParts);
}

}  // namespace tellvane
