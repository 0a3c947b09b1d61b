/*
 * Builds the logo's data URI once, during static initialization, from the embedded PNG bytes.
 */
#include "providers/public_links.h"

#include "providers/official_logo_png.h"

#include <QByteArray>

namespace tellvane {

// fromRawData borrows the array; toBase64 makes the copy.
const QString OFFICIAL_LOGO_DATA_URI =
    QStringLiteral("data:image/png;base64,") +
    QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(OFFICIAL_LOGO_PNG),
                                                sizeof OFFICIAL_LOGO_PNG)
                            .toBase64());

}  // namespace tellvane
