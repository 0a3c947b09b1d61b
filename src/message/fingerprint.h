#pragma once

#include "attachments/attachment.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace tellvane {

// The key of duplicate protection: the same subject and body to the same address give the same
// 64 lower-case hex digits in every campaign, and any change of subject or body a new one.
// SHA-256 over the trimmed, lower-cased address, the subject and the body, with nothing
// between them. `body` is UTF-8, as a record holds it.
QString compute_fingerprint(const QString& email, const QString& subject, QByteArrayView body);
// The same, followed by each attachment's name and content hash in order, when there is at
// least one: without attachments it is exactly the fingerprint above, so the history keeps
// protecting every message it protected before; the same text with another invoice is other
// content.
QString compute_fingerprint(const QString& email, const QString& subject, QByteArrayView body,
                            const std::vector<Attachment>& attachments);

}  // namespace tellvane
