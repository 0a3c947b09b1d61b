/*
 * Turns a failed HTTPS exchange into a sentence about the refused certificate, either returned or
 * thrown as a send error.
 */
#include "providers/certificate_refusal.h"

namespace tellvane {

std::optional<QString> certificate_refusal(const HttpNetworkFailure& failure,
                                           const QString& service) {
    // A certificate that gave no name is treated like any other failure, since the sentences have
    // to say whom it was issued for.
    if (failure.certificate.problem == PeerCertificate::Problem::none ||
        failure.certificate.names.empty())
        return std::nullopt;
    // Fills in only {service}; {names}, {issuer} and {host} are still in the sentences handed to
    // certificate_sentence().
    const auto of = [&](const char* sentence) {
        return QString(sentence).replace(QLatin1String("{service}"), service);
    };
    return certificate_sentence(
        failure.certificate, failure.host,
        {of(HTTPS_CERT_UNTRUSTED_MESSAGE), of(HTTPS_CERT_OTHER_NAME_MESSAGE),
         of(HTTPS_CERT_OUT_OF_DATE_MESSAGE), of(HTTPS_CERT_REFUSED_MESSAGE), QString()});
}

// Returns normally for any other failure, so the caller still has to deal with that one
// afterwards.
void throw_certificate_refusal(const HttpNetworkFailure& failure, const QString& service) {
    if (auto named = certificate_refusal(failure, service))
        throw CertificateRefused(*named);
}

}  // namespace tellvane
