#pragma once

namespace tellvane {

// Hands the pages the heap no longer uses back to the system. After a list of 50,000 records
// built on several threads is freed, its memory lies in holes across every thread's heap, which
// the allocator keeps for itself: the window would stay as large as it ever was.
void return_free_memory();

}  // namespace tellvane
