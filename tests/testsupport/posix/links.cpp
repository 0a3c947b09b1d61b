/*
 * Makes a symbolic link through QFile::link, whose result is returned unchanged.
 */
#include "testsupport/links.h"

#include <QFile>

namespace tellvane::testing {

bool make_link(const QString& target, const QString& link) {
    return QFile::link(target, link);
}

}  // namespace tellvane::testing
