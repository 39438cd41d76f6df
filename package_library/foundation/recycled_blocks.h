// Small memory blocks recycled, for objects made and dropped by the million (the fields of package
// lists and the nodes of their maps): every heap call is slow under Wine. Safe from any thread.
#pragma once

#include <cstddef>

namespace recycled_blocks {

// The largest size served from the recycled blocks; larger requests go to the heap at once.
inline constexpr std::size_t largest_block = 256;

// A block of at least size bytes, aligned for any standard type; throws std::bad_alloc.
void* take(std::size_t size);

// Gives back a block that take(size) returned (null is ignored); it serves a later take() of the
// same size class, or goes back to the heap when its class keeps enough blocks already.
void give_back(void* block, std::size_t size) noexcept;

// A standard allocator over take() and give_back(); all its instances are interchangeable.
template <class T> class allocator {
public:
    using value_type = T;

    allocator() noexcept = default;
    template <class U> allocator(const allocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "recycled blocks have the standard alignment");
        return static_cast<T*>(take(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { give_back(block, count * sizeof(T)); }

    template <class U> bool operator==(const allocator<U>&) const noexcept { return true; }
};

} // namespace recycled_blocks
