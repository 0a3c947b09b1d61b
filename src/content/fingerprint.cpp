#include "content/fingerprint.h"

#include "core/errors.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QStringEncoder>
#include <memory>
#include <string>

namespace tellvane {

namespace {

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Hashes the UTF-8 form of `text` through a buffer reused from call to call on the same thread.
bool update(EVP_MD_CTX* context, QStringView text) {
    thread_local std::string buffer;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    buffer.resize(static_cast<size_t>(encoder.requiredSpace(text.size())));
    const char* end = encoder.appendToBuffer(buffer.data(), text);
    return EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(end - buffer.data())) == 1;
}

}  // namespace

QString compute_fingerprint(const QString& email, const QString& subject, QByteArrayView body) {
    return compute_fingerprint(email, subject, body, {});
}

QString compute_fingerprint(const QString& email, const QString& subject, QByteArrayView body,
                            const std::vector<Attachment>& attachments) {
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 &&
              update(context.get(), email.trimmed().toLower()) && update(context.get(), subject) &&
              EVP_DigestUpdate(context.get(), body.data(), static_cast<size_t>(body.size())) == 1;
    // A NUL before each name and each hash: neither a name nor a hex digest holds one, so no
    // two lists of files run together into the same bytes.
    for (const Attachment& file : attachments) {
        ok = ok && EVP_DigestUpdate(context.get(), "\0", 1) == 1 &&
             update(context.get(), file.name) && EVP_DigestUpdate(context.get(), "\0", 1) == 1 &&
             update(context.get(), file.sha256);
    }
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw RuntimeError(QStringLiteral("Nie można obliczyć skrótu wiadomości."));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace tellvane
