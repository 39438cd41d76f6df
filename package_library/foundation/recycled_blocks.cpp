#include "package_library/foundation/recycled_blocks.h"

#include <atomic>
#include <new>

#include "package_library/foundation/spin_lock.h"

namespace recycled_blocks {

namespace {

// Sizes are rounded up to granules; each granule count has its own free list.
constexpr std::size_t granule = 16;
constexpr std::size_t class_count = largest_block / granule;
// A list keeps at most this many blocks; more go back to the heap.
constexpr std::size_t kept_per_class = 4096;

static_assert(granule % alignof(std::max_align_t) == 0);

struct free_block {
    free_block* next;
};

// The blocks given back, by size class, shared by the threads under a spin lock: uncontended it
// costs two atomic operations, where thread-local lists (emulated TLS on MinGW) cost more than the heap.
struct free_lists {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    free_block* head[class_count] = {};
    std::size_t count[class_count] = {};
};

// Never destroyed: blocks may be given back during the destruction of other static objects.
free_lists& lists()
{
    static free_lists* const instance = new free_lists;
    return *instance;
}

// Holds the lock of the lists for its lifetime.
class locked_lists : public spin_lock::locked<free_lists> {
public:
    locked_lists() : spin_lock::locked<free_lists>(lists()) {}
};

std::size_t class_of(std::size_t size)
{
    return size == 0 ? 0 : (size - 1) / granule;
}

} // namespace

void* take(std::size_t size)
{
    if (size > largest_block) {
        return ::operator new(size);
    }
    const std::size_t size_class = class_of(size);
    {
        const locked_lists locked;
        free_block* const block = locked->head[size_class];
        if (block != nullptr) {
            locked->head[size_class] = block->next;
            --locked->count[size_class];
            return block;
        }
    }
    return ::operator new((size_class + 1) * granule);
}

void give_back(void* block, std::size_t size) noexcept
{
    if (block == nullptr) {
        return;
    }
    if (size <= largest_block) {
        const std::size_t size_class = class_of(size);
        const locked_lists locked;
        if (locked->count[size_class] < kept_per_class) {
            free_block* const freed = static_cast<free_block*>(block);
            freed->next = locked->head[size_class];
            locked->head[size_class] = freed;
            ++locked->count[size_class];
            return;
        }
    }
    ::operator delete(block);
}

} // namespace recycled_blocks
