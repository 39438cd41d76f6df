// Built for the host with AddressSanitizer (the test byte_search_asan): c_string_length measures C strings
// of every length in heap blocks of exactly their size, from every alignment, and reads no byte outside
// the block (the sanitizer ends the program at the first such read).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "package_library/foundation/byte_search.h"

int main()
{
    int wrong = 0;
    for (std::size_t size = 0; size < 80; ++size) {
        for (std::size_t start = 0; start < 16; ++start) {
            // The block holds start filler bytes, the text and its terminator, and nothing more.
            char* block = static_cast<char*>(std::malloc(start + size + 1));
            std::memset(block, 'f', start);
            std::memset(block + start, 'x', size);
            block[start + size] = '\0';
            if (byte_search::c_string_length(block + start) != size) {
                std::printf("wrong length for %zu bytes at %zu\n", size, start);
                ++wrong;
            }
            std::free(block);
        }
    }
    std::printf("%s\n", wrong == 0 ? "every length right, no byte outside its block read" : "wrong lengths");
    return wrong == 0 ? 0 : 1;
}
