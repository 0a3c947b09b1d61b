#pragma once

#include <QString>

#include <string>
#include <vector>

namespace tellvane {

// What a refused server certificate says of itself, for the user's sentence: the server's own
// text, to be quoted, never trusted.
struct PeerCertificate {
    enum class Problem {
        none,         // no certificate was seen
        untrusted,    // no trusted authority issued it (self-signed, a private CA)
        other_name,   // it names other hosts than the one connected to
        out_of_date,  // expired, or not valid yet
        other,
    };
    Problem problem = Problem::none;
    std::vector<std::string> names;  // the DNS names and addresses it is for, else its CN
    std::string issuer;              // who issued it: CN, else O, else the whole name
};

// One transport's sentences for a refused certificate, one per problem. In each, {names} stands
// for the names it is for, {issuer} for who issued it and {host} for the server as the account
// names it, each already quoted.
struct CertificateSentences {
    QString untrusted;
    QString other_name;
    QString out_of_date;
    QString other;
    QString unseen;  // when no certificate was seen at all
};

// Which certificate the server showed and why it was not good enough, so that the user can
// tell a mistyped server name from a private certificate authority or a clock that is wrong.
QString certificate_sentence(const PeerCertificate& certificate, const QString& host,
                             const CertificateSentences& sentences);

// {issuer} when the certificate names none.
inline constexpr const char* CERT_UNKNOWN_ISSUER = "nieznanego wystawcę";

}  // namespace tellvane
