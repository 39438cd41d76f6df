// The test build's heap for lifetime tests: objects deleted are filled with 0xDD and never handed out
// again (vkFree does the same in that build), so a stale pointer never finds a new object in the old place.
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>

void *operator new(std::size_t size)
{
    void *block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void *block) noexcept
{
    if (block != nullptr) {
        std::memset(block, 0xDD, _msize(block));
    }
}

void operator delete[](void *block) noexcept
{
    operator delete(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    operator delete(block);
}

void operator delete[](void *block, std::size_t) noexcept
{
    operator delete(block);
}
