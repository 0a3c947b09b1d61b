#pragma once

namespace tellvane {

// Hands the pages the heap no longer uses back to the system. After a list of 50,000 records
// built on several threads is freed, its memory lies in holes across every thread's heap, which
// the allocator keeps for itself: the window would stay as large as it ever was.
void return_free_memory();

// Has every block of a quarter megabyte or more mapped on its own, so that freeing it gives the
// memory back at once. Left to itself, glibc's allocator raises that bar whenever such a block
// is freed, and the 18 MB array of a 50,000-record list, built anew after every change in the
// wizard, then takes fresh room in the heap each time, around what smaller blocks freed
// meanwhile left behind. Called once, at the start of a program.
void map_large_blocks_apart();

}  // namespace tellvane
