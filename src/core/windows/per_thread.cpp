#include <windows.h>

#include "core/per_thread.h"

#include <vector>

namespace tellvane {

namespace {

using Releases = std::vector<std::pair<void*, void (*)(void*)>>;

// Fiber-local storage calls back as the thread ends, with a value this code allocated itself,
// unlike a thread_local destructor, which MinGW runs once that storage is gone.
void CALLBACK release_all(void* value) {
    auto* releases = static_cast<Releases*>(value);
    if (releases == nullptr)
        return;
    for (auto it = releases->rbegin(); it != releases->rend(); ++it)
        it->second(it->first);
    delete releases;
}

DWORD slot() {
    static const DWORD index = ::FlsAlloc(release_all);
    return index;
}

}  // namespace

void at_thread_exit(void* object, void (*release)(void*)) {
    const DWORD index = slot();
    if (index == FLS_OUT_OF_INDEXES)
        return;  // the object then lives as long as the program; nothing worse
    auto* releases = static_cast<Releases*>(::FlsGetValue(index));
    if (releases == nullptr) {
        releases = new Releases;
        ::FlsSetValue(index, releases);
    }
    releases->emplace_back(object, release);
}

}  // namespace tellvane
