#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tellvane {

// Text in Windows-1250, the code page Polish Windows (and so Polish Excel's "CSV (rozdzielany
// przecinkami)") writes; nothing when it holds a byte the code page leaves without a
// character, which no such file has. By our own table rather than Qt's, which has the code
// page only where Qt was built with ICU.
std::optional<QString> from_windows_1250(QByteArrayView bytes);

}  // namespace tellvane
