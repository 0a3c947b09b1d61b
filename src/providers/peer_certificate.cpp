/*
 * Turns what is known of a refused server certificate into one sentence for the user.
 * certificate_sentence picks the template that fits the problem and fills its placeholders with
 * the names, the issuer and the host. name_list shapes the names and relies on its caller to rule
 * out an empty list.
 */
#include "providers/peer_certificate.h"

#include "core/quoted.h"
#include "providers/server_words.h"

#include <QStringList>

namespace tellvane {

namespace {

// „a”, „b” i „c”: the certificate's names, as many as a sentence can hold.
QString name_list(const std::vector<std::string>& names) {
    constexpr std::size_t SHOWN = 3;
    QStringList shown;
    for (std::size_t i = 0; i < names.size() && i < SHOWN; ++i)
        shown << quoted(server_words(names[i]));
    if (names.size() > SHOWN)
        shown << QString::number(names.size() - SHOWN) + " innych";
    // Names a to e leave three quoted names and "2 innych" in the list; taking the last off gives
    // „a”, „b”, „c” i 2 innych. A single name leaves the rest empty and stands alone.
    const QString last = shown.takeLast();
    return shown.isEmpty() ? last : shown.join(", ") + " i " + last;
}

}  // namespace

QString certificate_sentence(const PeerCertificate& certificate, const QString& host,
                             const CertificateSentences& sentences) {
    using Problem = PeerCertificate::Problem;
    // A certificate without names counts as unseen whatever its problem, which also keeps takeLast
    // in name_list from running on an empty list.
    if (certificate.problem == Problem::none || certificate.names.empty())
        return sentences.unseen;
    const QString& sentence = certificate.problem == Problem::untrusted     ? sentences.untrusted
                              : certificate.problem == Problem::other_name  ? sentences.other_name
                              : certificate.problem == Problem::out_of_date ? sentences.out_of_date
                                                                            : sentences.other;
    const QString issuer = certificate.issuer.empty() ? QString(CERT_UNKNOWN_ISSUER)
                                                      : quoted(server_words(certificate.issuer));
    return QString(sentence)
        .replace(QLatin1String("{names}"), name_list(certificate.names))
        .replace(QLatin1String("{issuer}"), issuer)
        .replace(QLatin1String("{host}"), quoted(server_words(host)));
}

}  // namespace tellvane
