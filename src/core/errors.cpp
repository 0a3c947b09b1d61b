#include "core/errors.h"

namespace tellvane {

bool DatabaseError::busy() const {
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6); the low byte is the primary result code.
    const int primary = code & 0xff;
    return primary == 5 || primary == 6;
}

}  // namespace tellvane
