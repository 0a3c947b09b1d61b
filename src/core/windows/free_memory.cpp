#include "core/free_memory.h"

#include <malloc.h>

namespace tellvane {

void return_free_memory() {
    _heapmin();
}

// The Windows heap already gives blocks of about a megabyte and more pages of their own.
void map_large_blocks_apart() {}

}  // namespace tellvane
