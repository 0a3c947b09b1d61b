#pragma once

#include <type_traits>

namespace tellvane {

// Runs `release(object)` when the calling thread ends (core/posix/, core/windows/).
void at_thread_exit(void* object, void (*release)(void*));

// This thread's own T, made by `make` on the thread's first call and destroyed when the thread
// ends. Use it instead of a thread_local object with a destructor: with MinGW's threads such a
// destructor runs after the object's storage has been freed, which corrupts the heap of every
// Windows thread that ends. Each call site (each lambda type) has its own object.
template <class T, class Make>
T& per_thread(Make make) {
    using Object = std::remove_const_t<T>;
    // A plain pointer has no destructor of its own, so nothing runs on freed storage.
    thread_local Object* object = nullptr;
    if (object == nullptr) {
        object = new Object(make());
        at_thread_exit(object, [](void* p) { delete static_cast<Object*>(p); });
    }
    return *object;
}

}  // namespace tellvane
