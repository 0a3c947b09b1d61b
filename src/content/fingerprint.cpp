#include "content/fingerprint.h"

#include "core/errors.h"

#include <openssl/evp.h>
#include <QByteArray>

namespace tellvane {

QString compute_fingerprint(const QString& email, const QString& subject, const QString& body) {
    const QByteArray data = email.trimmed().toLower().toUtf8() + subject.toUtf8() + body.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length,
                   EVP_sha256(), nullptr) != 1)
        throw RuntimeError(QStringLiteral("Nie można obliczyć skrótu wiadomości."));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace tellvane
