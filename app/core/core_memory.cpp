#include "app/core/core_memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

void *vkAllocate(std::size_t count)
{
    return std::malloc(count);
}

void *vkAllocateZeroed(std::size_t count)
{
    return std::calloc(count, 1);
}

std::size_t vkMemorySize(const void *block)
{
    return block == nullptr ? 0 : _msize(const_cast<void *>(block));
}

// A new block rather than realloc: the caller's block must stay valid when the allocation fails.
void *vkReallocate(void *block, std::size_t count)
{
    if (block == nullptr) {
        return nullptr;
    }
    const std::size_t size = vkMemorySize(block);
    if (size >= count) {
        return block;
    }
    void *grown = std::malloc(count);
    if (grown == nullptr) {
        return nullptr;
    }
    std::memcpy(grown, block, size);
    std::free(block);
    return grown;
}

void vkFree(void *block)
{
#ifdef PARCELRY_TEST_QUARANTINE_FREED
    // Test builds only: a freed block is filled and never handed out again, so a read through a stale
    // pointer reads the pattern instead of the old bytes or of a new block's.
    if (block != nullptr) {
        std::memset(block, 0xDD, _msize(block));
    }
#else
    std::free(block);
#endif
}

char *vkDuplicateString(const char *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    char *copy = static_cast<char *>(vkAllocateZeroed(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
    }
    return copy;
}

char *vkConcatenateStrings(const char *first, const char *second)
{
    if (first == nullptr || second == nullptr) {
        return nullptr;
    }
    const std::size_t a = std::strlen(first);
    const std::size_t b = std::strlen(second);
    char *joined = static_cast<char *>(vkAllocateZeroed(a + b + 1));
    if (joined != nullptr) {
        std::memcpy(joined, first, a);
        std::memcpy(joined + a, second, b);
    }
    return joined;
}

void vkFreeString(char *text)
{
    vkFree(text);
}
