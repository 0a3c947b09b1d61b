#pragma once

#include <QString>

namespace tellvane {

// A name or a server's words inside a Polish sentence: „name”.
inline QString quoted(const QString& text) {
    return u'„' + text + u'”';
}

}  // namespace tellvane
