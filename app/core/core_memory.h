// The application's allocator: every application string and record is a block made and freed here.
#pragma once

#include <cstddef>

// A block of count bytes, contents undefined; null on failure.
void *vkAllocate(std::size_t count);
// A block of count zero bytes; null on failure.
void *vkAllocateZeroed(std::size_t count);
// The usable size of a block in bytes; 0 for null.
std::size_t vkMemorySize(const void *block);
// Grow-only: the same block when it already holds count bytes, else a new block holding the old bytes
// (the old one freed); null for a null block or when allocation fails (the old block stays valid then).
void *vkReallocate(void *block, std::size_t count);
// Releases a block; null is ignored.
void vkFree(void *block);

// A new zero-filled copy of text; null for null or on allocation failure.
char *vkDuplicateString(const char *text);
// A new block holding first followed by second; null when either is null or on allocation failure.
char *vkConcatenateStrings(const char *first, const char *second);
// vkFree of a string.
void vkFreeString(char *text);
