#include "package_library/database/tree_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/install_items.h"

namespace {

using test_support::repository_item;

// The positions of the available items of a tree.
std::vector<std::size_t> available_positions(const install_list_t& tree)
{
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (tree[i].get_type() == package_type_available) {
            positions.push_back(i);
        }
    }
    return positions;
}

// The items need no database: they are read from their control data.
TEST(TreeGenerator, GroupsStridesAndTheCombinations)
{
    const install_list_t list = {
        repository_item(nullptr, "a", "1.0"),
        repository_item(nullptr, "x", "1.0", package_type_explicit),
        repository_item(nullptr, "b", "1.0"),
        repository_item(nullptr, "a", "2.0"),
        repository_item(nullptr, "b", "2.0"),
        repository_item(nullptr, "b", "3.0"),
        repository_item(nullptr, "a", "3.0", package_type_installed),
    };
    tree_generator generator(list);
    const std::vector<std::vector<std::size_t>> groups = {{0, 3}, {2, 4, 5}};
    EXPECT_EQ(generator.groups(), groups);
    EXPECT_EQ(generator.strides(), (std::vector<std::uint64_t>{3, 1}));
    EXPECT_EQ(generator.total(), 6u);
    EXPECT_EQ(generator.counter(), 0u);

    // The last group varies fastest; tree 4 (the fifth) keeps the second a and the second b.
    const std::vector<std::vector<std::size_t>> kept = {{0, 2}, {0, 4}, {0, 5}, {2, 3}, {3, 4}, {3, 5}};
    install_list_t tree;
    for (std::size_t n = 0; n < kept.size(); ++n) {
        generator.next_tree(tree);
        ASSERT_EQ(tree.size(), list.size());
        EXPECT_EQ(available_positions(tree), kept[n]) << "tree " << n;
        EXPECT_EQ(tree[1].get_type(), package_type_explicit);
        EXPECT_EQ(tree[6].get_type(), package_type_installed);
        EXPECT_EQ(generator.counter(), n + 1);
    }
    generator.next_tree(tree);
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(generator.counter(), 6u);
}

TEST(TreeGenerator, AListWithoutCandidatesIsOneTree)
{
    const install_list_t list = {repository_item(nullptr, "a", "1.0", package_type_explicit)};
    tree_generator generator(list);
    EXPECT_TRUE(generator.groups().empty());
    EXPECT_EQ(generator.total(), 1u);
    install_list_t tree;
    generator.next_tree(tree);
    EXPECT_EQ(tree.size(), 1u);
    generator.next_tree(tree);
    EXPECT_TRUE(tree.empty());
}

// Issue 17: 64 names with two candidates each make 2^64 trees; the plain 64-bit product wrapped to 0,
// so not even the first tree was produced. The count saturates instead.
TEST(TreeGenerator, TheCountSaturatesInsteadOfWrapping)
{
    install_list_t list;
    for (int name = 0; name < 64; ++name) {
        for (const char* version : {"1.0", "2.0"}) {
            list.push_back(repository_item(nullptr, "p" + std::to_string(name), version));
        }
    }
    tree_generator generator(list);
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(generator.total(), kLargest);
    EXPECT_EQ(generator.strides().front(), std::uint64_t{1} << 63);
    EXPECT_EQ(generator.strides().back(), 1u);

    install_list_t tree;
    generator.next_tree(tree);
    ASSERT_EQ(tree.size(), list.size());
    generator.next_tree(tree);
    // The second tree keeps the second candidate of the last group only.
    const std::vector<std::size_t> positions = available_positions(tree);
    ASSERT_EQ(positions.size(), 64u);
    EXPECT_EQ(positions.front(), 0u);
    EXPECT_EQ(positions.back(), 127u);
}

} // namespace
