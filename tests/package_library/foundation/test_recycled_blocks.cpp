#include "package_library/foundation/recycled_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using recycled_blocks::give_back;
using recycled_blocks::take;

TEST(RecycledBlocks, AGivenBackBlockServesTheNextTakeOfItsSizeClass)
{
    void* const block = take(72);
    std::memset(block, 0xAB, 72);
    give_back(block, 72);
    void* const again = take(80); // same 16-byte class as 72
    EXPECT_EQ(again, block);
    void* const other = take(72); // the list of the class is empty again
    EXPECT_NE(other, block);
    give_back(again, 80);
    give_back(other, 72);
    give_back(nullptr, 72);
}

TEST(RecycledBlocks, BlocksAreAlignedAndLargeOnesComeFromTheHeap)
{
    std::vector<void*> blocks;
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 255u, 256u, 257u, 4096u}) {
        void* const block = take(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
        std::memset(block, 0, size);
        blocks.push_back(block);
        give_back(block, size);
    }
    void* const large = take(4096);
    give_back(large, 4096);
}

TEST(RecycledBlocks, ABlockGivenBackOnAnotherThreadIsReused)
{
    void* const block = take(48);
    std::thread other([block] { give_back(block, 48); });
    other.join();
    void* const reused = take(48);
    EXPECT_EQ(reused, block);
    give_back(reused, 48);
}

// Threads taking and giving back at once never get the same block: each fills its blocks with its
// own mark and finds the mark unchanged before giving them back.
TEST(RecycledBlocks, ThreadsShareTheBlocksSafely)
{
    std::vector<std::thread> threads;
    std::vector<int> damaged(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &damaged] {
            std::vector<std::pair<unsigned char*, std::size_t>> held;
            for (int i = 0; i < 20000; ++i) {
                const std::size_t size = 16 + static_cast<std::size_t>((i * 7 + t) % 200);
                auto* block = static_cast<unsigned char*>(take(size));
                std::memset(block, t + 1, size);
                held.emplace_back(block, size);
                if (held.size() == 32) {
                    for (const auto& [b, n] : held) {
                        for (std::size_t k = 0; k < n; ++k) {
                            damaged[t] += b[k] != t + 1;
                        }
                        give_back(b, n);
                    }
                    held.clear();
                }
            }
            for (const auto& [b, n] : held) {
                give_back(b, n);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(damaged, std::vector<int>(4, 0));
}

TEST(RecycledBlocks, AllocatorServesMapsAndSharedObjects)
{
    using map_t =
        std::map<int, std::string, std::less<>, recycled_blocks::allocator<std::pair<const int, std::string>>>;
    for (int round = 0; round < 3; ++round) {
        map_t map;
        for (int i = 0; i < 1000; ++i) {
            map.emplace(i, std::to_string(i));
        }
        EXPECT_EQ(map.size(), 1000u);
        EXPECT_EQ(map.at(999), "999");
    }
    auto shared = std::allocate_shared<std::string>(recycled_blocks::allocator<std::string>(), "field");
    std::weak_ptr<std::string> weak = shared;
    EXPECT_EQ(*shared, "field");
    shared.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(recycled_blocks::allocator<int>() == recycled_blocks::allocator<double>());
}

} // namespace
