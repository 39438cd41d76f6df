/*
 * Pins how VkDynaArray grows, locks, inserts, removes and answers bad indexes, with values small
 * enough to follow by hand. Each test builds its own array and makes its calls in a set order,
 * because count, capacity, lock count and the last element read carry over from one call to the
 * next. A refusal shows as false, a null pointer or an unchanged count.
 */
#include "app/core/dyna_array.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace
{

struct Row {
    int id;
    char payload[196];
};

// Holds 10, 11, 12 and so on, so after a removal each value still tells its old index. The array
// is on the heap and the caller deletes it.
VkDynaArray<int> *filled(int count)
{
    auto *array = new VkDynaArray<int>;
    for (int i = 0; i < count; ++i) {
        *array << (i + 10);
    }
    return array;
}

TEST(DynaArray, FirstGrowthIsFourThenGeometric)
{
    VkDynaArray<int> array;
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 4);
    std::vector<int> capacities;
    for (int i = 0; i < 40; ++i) {
        array << i;
        // Records a capacity just when it changes. Growth comes with the append that fills the
        // last slot, not one append later: the 8th gives 16, the 16th 32 and the 32nd 64, which
        // lasts to the 40th.
        if (capacities.empty() || capacities.back() != array.GetCapacity()) {
            capacities.push_back(array.GetCapacity());
        }
    }
    // The fourth append grows the block to 8; later growths double it.
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 16, 32, 64}));
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(array[i], i);
    }
}

TEST(DynaArray, ManyLargeRowsKeepTheirContents)
{
    VkDynaArray<Row> table;
    Row row = {};
    for (int i = 0; i < 60000; ++i) {
        row.id = i;
        std::memset(row.payload, i & 0x7f, sizeof(row.payload));
        table << row;
    }
    ASSERT_EQ(table.GetCount(), 60000);
    // Row 3 is the append that first grows the block, 4 the one after it and 59999 the last; its
    // fill byte is 59999 & 0x7f = 95.
    for (int i : {0, 3, 4, 59999}) {
        EXPECT_EQ(table[i].id, i);
        EXPECT_EQ(table[i].payload[195], static_cast<char>(i & 0x7f));
    }
}

TEST(DynaArray, LockRefusesGrowthButNotRoom)
{
    VkDynaArray<int> array;
    array << 1 << 2;
    ASSERT_NE(array.Lock(0), nullptr);
    array << 3; // room left: not affected by the lock
    EXPECT_EQ(array.GetCount(), 3);
    array << 4; // the block must grow: refused while locked
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_FALSE(array.Insert(9, 0));
    array.Unlock();
    array << 4;
    EXPECT_EQ(array.GetCount(), 4);
}

TEST(DynaArray, LockOutOfRangeStillCounts)
{
    VkDynaArray<int> array;
    array << 5;
    // Lock raises the count even when it answers null, so the two failed calls need an Unlock as
    // well.
    EXPECT_EQ(array.Lock(1), nullptr);
    EXPECT_EQ(array.Lock(-1), nullptr);
    int *first = array.Lock(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, 5);
    EXPECT_EQ(array.GetLockCount(), 3);
    EXPECT_NE(array.GetLockedBase(), nullptr);
    array.Unlock();
    array.Unlock();
    array.Unlock();
    EXPECT_EQ(array.GetLockCount(), 0);
    EXPECT_EQ(array.GetLockedBase(), nullptr);
}

TEST(DynaArray, AccessOutOfRangeAnswersTheElementReadLast)
{
    VkDynaArray<int> array;
    array << 7 << 8;
    EXPECT_EQ(array[1], 8);
    // The order of the reads matters: 8 was read just before, so -1 and 2 give 8; once index 0 has
    // been read, 5 gives 7.
    EXPECT_EQ(array[-1], 8);
    EXPECT_EQ(array[2], 8);
    EXPECT_EQ(array[0], 7);
    EXPECT_EQ(array[5], 7);
}

TEST(DynaArray, InsertAtTheFrontClearsSorted)
{
    VkDynaArray<int> array;
    array.SetSorted(true);
    EXPECT_TRUE(array.Insert(3, 0));
    EXPECT_FALSE(array.IsSorted());
    EXPECT_TRUE(array.Insert(2, 0));
    // An index equal to the count means the end and is accepted. With three elements, 4 is one too
    // far.
    EXPECT_TRUE(array.Insert(4, 2));
    EXPECT_FALSE(array.Insert(5, 4));
    EXPECT_FALSE(array.Insert(5, -1));
    ASSERT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array[0], 2);
    EXPECT_EQ(array[1], 3);
    EXPECT_EQ(array[2], 4);
}

TEST(DynaArray, RemoveCases)
{
    struct Case {
        int index;
        int number;
        bool answer;
        std::vector<int> left;
    };
    // The last two cases ask for runs whose end lies above INT_MAX. They must act like any other
    // run past the end and leave the elements before index.
    const Case cases[] = {
        {3, 1, true, {10, 11, 12}},  // at the count: nothing to remove
        {1, 10, true, {10}},         // beyond the end: the rest goes
        {4, 1, false, {10, 11, 12}}, // past the count
        {-1, 1, false, {10, 11, 12}},
        {0, 1, true, {11, 12}},
        {1, 1, true, {10, 12}},
        {0, 3, true, {}},
        {1, 0, true, {10, 11, 12}},   // nothing asked
        {1, -1, false, {10, 11, 12}}, // a negative run would move memory backwards
        {1, -3, false, {10, 11, 12}},
        {1, INT_MAX, true, {10}}, // index + number overflows a signed count
        {2, INT_MAX - 1, true, {10, 11}},
    };
    for (const auto &c : cases) {
        VkDynaArray<int> *array = filled(3);
        EXPECT_EQ(array->Remove(c.index, c.number), c.answer) << c.index << " " << c.number;
        std::vector<int> left;
        for (int i = 0; i < array->GetCount(); ++i) {
            left.push_back((*array)[i]);
        }
        EXPECT_EQ(left, c.left) << c.index << " " << c.number;
        delete array;
    }
}

TEST(DynaArray, DeleteStringArrayFreesTheStrings)
{
    auto *names = new VkDynaArray<char *>;
    *names << vkDuplicateString("one") << vkDuplicateString("two");
    // Frees the array object along with its strings, so no delete follows.
    vkDeleteStringArray(names);
    vkDeleteStringArray(nullptr);

    auto *shared = new VkDynaArray<char *>;
    InterlockedIncrement(shared->GetRefCountAddress());
    vkDeleteStringArray(shared); // warns about the count and frees all the same
}

} // namespace
