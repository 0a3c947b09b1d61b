#include "message/fingerprint.h"

#include "core/errors.h"
#include "core/per_thread.h"
#include "core/utf8.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <string>

namespace tellvane {

namespace {

// Looked up once: EVP_sha256() makes OpenSSL find the algorithm under a lock on every use, and
// the threads rendering a campaign waited on each other there.
const EVP_MD* sha256() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// One context per thread, set up afresh for every message.
struct Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

// Hashes the UTF-8 form of `text` through a buffer reused from call to call on the same thread.
bool update(EVP_MD_CTX* context, QStringView text) {
    std::string& buffer = per_thread<std::string>([] { return std::string(); });
    buffer.resize(static_cast<size_t>(utf8_size(text)));
    write_utf8(buffer.data(), text);
    return EVP_DigestUpdate(context, buffer.data(), buffer.size()) == 1;
}

}  // namespace

QString compute_fingerprint(const QString& email, const QString& subject, QByteArrayView body) {
    return compute_fingerprint(email, subject, body, {});
}

QString compute_fingerprint(const QString& email, const QString& subject, QByteArrayView body,
                            const std::vector<Attachment>& attachments) {
    EVP_MD_CTX* const context = per_thread<Context>([] { return Context(); }).context;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = context && sha256() && EVP_DigestInit_ex(context, sha256(), nullptr) == 1 &&
              update(context, email.trimmed().toLower()) && update(context, subject) &&
              EVP_DigestUpdate(context, body.data(), static_cast<size_t>(body.size())) == 1;
    // A NUL before each name and each hash: neither a name nor a hex digest holds one, so no
    // two lists of files run together into the same bytes.
    for (const Attachment& file : attachments) {
        ok = ok && EVP_DigestUpdate(context, "\0", 1) == 1 && update(context, file.name) &&
             EVP_DigestUpdate(context, "\0", 1) == 1 && update(context, file.sha256);
    }
    if (!ok || EVP_DigestFinal_ex(context, digest, &length) != 1)
        throw RuntimeError(QStringLiteral("Nie można obliczyć skrótu wiadomości."));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace tellvane
