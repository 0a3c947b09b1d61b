/*
 * Keeps a list per thread of objects and their release functions, run when that thread ends.
 */
#include "core/per_thread.h"

#include <vector>

namespace tellvane {

namespace {

struct Releases {
    std::vector<std::pair<void*, void (*)(void*)>> entries;
    ~Releases() {
        // Last registered goes first, so an object can still use those registered before it.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            it->second(it->first);
    }
};

}  // namespace

void at_thread_exit(void* object, void (*release)(void*)) {
    thread_local Releases releases;
    releases.entries.emplace_back(object, release);
}

}  // namespace tellvane
