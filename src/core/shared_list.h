#pragma once

#include "core/free_memory.h"

#include <cstddef>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tellvane {

// A list that is only ever replaced whole, never changed in place, so that a copy is one
// reference more instead of a copy of every element. The GUI thread hands its 50,000 rows to
// a background job this way without stopping for the copy, and the job keeps them alive
// however the window replaces its own.
template <class T>
class SharedList {
  public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    SharedList() = default;
    SharedList(std::vector<T> items)  // NOLINT(google-explicit-constructor): a list is a list
        : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
    SharedList(const SharedList&) = default;
    SharedList(SharedList&&) noexcept = default;
    SharedList& operator=(const SharedList& other) {
        replace(other.items_);
        return *this;
    }
    SharedList& operator=(SharedList&& other) noexcept {
        replace(std::exchange(other.items_, nullptr));
        return *this;
    }
    SharedList& operator=(std::vector<T> items) {
        replace(std::make_shared<const std::vector<T>>(std::move(items)));
        return *this;
    }
    ~SharedList() { release(std::move(items_)); }

    const std::vector<T>& get() const { return items_ ? *items_ : none(); }
    operator const std::vector<T>&() const { return get(); }  // NOLINT: read like the vector

    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    const T& operator[](std::size_t i) const { return get()[i]; }
    const T& front() const { return get().front(); }
    const T& back() const { return get().back(); }
    void clear() { replace(nullptr); }

  private:
    // Freeing a large list element by element is tens of milliseconds that the thread letting
    // go of it would otherwise spend: the last reference to one is dropped on a thread of its
    // own, which then gives the freed pages back.
    static constexpr std::size_t LARGE = 1000;
    static void release(std::shared_ptr<const std::vector<T>> items) {
        if (!items || items.use_count() > 1 || items->size() < LARGE)
            return;
        try {
            std::thread([items = std::move(items)]() mutable {
                items.reset();
                return_free_memory();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the list is freed here, only later than it could have been.
        }
    }
    void replace(std::shared_ptr<const std::vector<T>> items) {
        release(std::exchange(items_, std::move(items)));
    }
    static const std::vector<T>& none() {
        static const std::vector<T> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace tellvane
