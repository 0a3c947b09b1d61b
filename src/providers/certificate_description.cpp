/*
 * Turns an OpenSSL certificate and its verification code into plain values that outlive both.
 * Names come from the subject alternative names, with the common name as a fallback, and the
 * issuer from its common name or else its organization. Missing parts come out as empty strings or
 * an empty list, not as errors.
 */
#include "providers/certificate_description.h"

#include <openssl/x509v3.h>

#include <string>

namespace tellvane {

namespace {

// An ASN.1 string as UTF-8.
std::string utf8(const ASN1_STRING* text) {
    // ASN1_STRING_to_UTF8 allocates the buffer, which has to go back through OPENSSL_free. On
    // failure it returns a negative length and `out` stays null, which OPENSSL_free accepts.
    unsigned char* out = nullptr;
    const int length = text != nullptr ? ASN1_STRING_to_UTF8(&out, text) : -1;
    std::string result = length > 0 ? std::string(reinterpret_cast<char*>(out), length) : "";
    OPENSSL_free(out);
    return result;
}

// The -1 starts the search before the first entry, so the first one of that kind is taken when a
// name has several.
std::string name_entry(const X509_NAME* name, int nid) {
    const int at = name != nullptr ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
    return at < 0 ? std::string() : utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
}

// A code not listed, X509_V_OK included, gives `other`, so the result is not `none` for any input.
PeerCertificate::Problem problem_of(long verified) {
    switch (verified) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return PeerCertificate::Problem::untrusted;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return PeerCertificate::Problem::other_name;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return PeerCertificate::Problem::out_of_date;
        default:
            return PeerCertificate::Problem::other;
    }
}

}  // namespace

PeerCertificate describe_certificate(X509* leaf, long verify_error) {
    PeerCertificate described;
    if (leaf == nullptr)
        return described;
    described.problem = problem_of(verify_error);
    // The decoded list is a copy this function owns. It is null when the extension is absent; the
    // count is then -1, the loop is skipped and the free below does nothing.
    auto* alternatives =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
        if (name->type == GEN_DNS) {
            described.names.push_back(utf8(name->d.dNSName));
        } else if (name->type == GEN_IPADD) {
            // OpenSSL's own text of the address, as "openssl x509 -text" shows it.
            STACK_OF(CONF_VALUE)* text =
                i2v_GENERAL_NAME(nullptr, const_cast<GENERAL_NAME*>(name), nullptr);
            // The text belongs to the stack freed just below, so it has to be copied into `names`
            // first.
            if (text != nullptr && sk_CONF_VALUE_num(text) > 0)
                described.names.push_back(sk_CONF_VALUE_value(text, 0)->value);
            sk_CONF_VALUE_pop_free(text, X509V3_conf_free);
        }
    }
    GENERAL_NAMES_free(alternatives);
    // Also reached when the alternatives hold neither a DNS name nor an IP address, for example
    // only e-mail addresses.
    if (described.names.empty()) {
        const std::string common = name_entry(X509_get_subject_name(leaf), NID_commonName);
        if (!common.empty())
            described.names.push_back(common);
    }
    // Points into `leaf`, so it must not be freed here.
    const X509_NAME* issuer = X509_get_issuer_name(leaf);
    described.issuer = name_entry(issuer, NID_commonName);
    if (described.issuer.empty())
        described.issuer = name_entry(issuer, NID_organizationName);
    return described;
}

}  // namespace tellvane
