#pragma once

#include <QByteArrayView>
#include <QString>

namespace tellvane {

// The key of duplicate protection: the same subject and body to the same address give the same
// 64 lower-case hex digits in every campaign, and any change of subject or body a new one.
// SHA-256 over the trimmed, lower-cased address, the subject and the body, with nothing
// between them. `body` is UTF-8, as a record holds it.
QString compute_fingerprint(const QString& email, const QString& subject, QByteArrayView body);

}  // namespace tellvane
