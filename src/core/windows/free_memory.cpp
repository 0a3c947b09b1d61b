#include "core/free_memory.h"

#include <malloc.h>

namespace tellvane {

void return_free_memory() {
    _heapmin();
}

}  // namespace tellvane
