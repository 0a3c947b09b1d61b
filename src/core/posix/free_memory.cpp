/*
 * Steers glibc's malloc; with another C library both functions do nothing.
 */
#include "core/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tellvane {

void return_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void map_large_blocks_apart() {
#if defined(__GLIBC__)
    // Setting it also stops glibc from adjusting the threshold by itself.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace tellvane
