#pragma once

// A file's content added to a message from memory, as the store would hand it over.

#include "message/mime.h"

#include <QCryptographicHash>

namespace tellvane::testing {

inline Attachment attach(MimeMessage& message, const QString& name, const QByteArray& content,
                         const QString& type = QStringLiteral("application/pdf")) {
    const Attachment file{
        name,
        type,
        content.size(),
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()),
        {}};
    message.add_attachment(file,
                           [&](const Attachment&, const ContentSink& sink) { sink(content); });
    return file;
}

}  // namespace tellvane::testing
