#pragma once

#include "core/errors.h"
#include "providers/http_failure.h"

#include <QString>

#include <optional>

namespace tellvane {

// The sentence that names the server certificate an HTTPS exchange refused, for the service
// `service` ("Gmail", "Microsoft Graph"); nothing when the exchange failed otherwise. Nothing
// was sent: the refusal came before the request.
std::optional<QString> certificate_refusal(const HttpNetworkFailure& failure,
                                           const QString& service);

// The send error "auth" of such a refusal: the user has to act, and no attempt would fare better
// until then. Its own type, so that a reading, for which "auth" means the credential refused,
// can tell it apart.
struct CertificateRefused : SendError {
    explicit CertificateRefused(QString sentence) : SendError("auth", std::move(sentence)) {}
};

// For a send: throws CertificateRefused with that sentence when `failure` is such a refusal.
void throw_certificate_refusal(const HttpNetworkFailure& failure, const QString& service);

// A server certificate the HTTPS transports refused, for the service {service}; {names},
// {issuer} and {host} as in peer_certificate.h. The providers' own servers are never this
// computer's to configure, so the sentences speak of what stands between the two.
inline constexpr const char* HTTPS_CERT_UNTRUSTED_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia z serwerem {service}: ten komputer nie ufa "
    "przedstawionemu certyfikatowi, wystawionemu dla {names} przez {issuer}. Tak bywa, gdy "
    "program antywirusowy, zapora albo sieć (np. w hotelu) przechwytuje połączenia szyfrowane: "
    "połącz się przez inną sieć albo poproś administratora o pomoc.";
inline constexpr const char* HTTPS_CERT_OTHER_NAME_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia z serwerem {service}: przedstawiony "
    "certyfikat jest wystawiony dla {names} (przez {issuer}), a nie dla {host}. Tak bywa w "
    "sieci, która każe się najpierw zalogować w przeglądarce (np. w hotelu), albo gdy coś w "
    "sieci przechwytuje połączenia: zaloguj się do sieci albo połącz się przez inną.";
inline constexpr const char* HTTPS_CERT_OUT_OF_DATE_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia z serwerem {service}: przedstawiony "
    "certyfikat, wystawiony dla {names} przez {issuer}, wygasł albo jeszcze nie obowiązuje. "
    "Sprawdź datę i godzinę tego komputera.";
inline constexpr const char* HTTPS_CERT_REFUSED_MESSAGE =
    "Nie udało się nawiązać bezpiecznego połączenia z serwerem {service}: przedstawiony "
    "certyfikat, wystawiony dla {names} przez {issuer}, nie przeszedł sprawdzenia. Sprawdź "
    "sieć, przez którą łączy się ten komputer.";

}  // namespace tellvane
