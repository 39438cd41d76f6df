// VkDynaArray: the growable array of every application list, elements kept by value in one core block.
#pragma once

#include <cstring>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"

template <typename T> class VkDynaArray
{
  public:
    // Empty, with a zero-filled block of 4 elements.
    VkDynaArray()
    {
        mBlock = static_cast<T *>(vkAllocateZeroed(sizeof(T) * kGrowStep));
        std::memset(static_cast<void *>(&mCurrent), 0, sizeof(T));
    }
    // Frees the block (not the elements' own memory); warns when the reference count is positive.
    ~VkDynaArray()
    {
        if (mRefCount > 0) {
            DebugPrint("VkDynaArray[0x%p]::destructor: refcount is nonzero: %d\n", static_cast<void *>(this),
                       static_cast<int>(mRefCount));
        }
        vkFree(mBlock);
    }
    VkDynaArray(const VkDynaArray &) = delete;
    VkDynaArray &operator=(const VkDynaArray &) = delete;

    // The number of elements in use.
    int GetCount() const { return mCount; }
    // The number of elements the block holds.
    int GetCapacity() const { return static_cast<int>(vkMemorySize(mBlock) / sizeof(T)); }

    // Appends a copy; on failure logs and adds nothing.
    VkDynaArray &operator<<(const T &element)
    {
        if (!GrowMemory()) {
            DebugPrint("VkDynaArray[0x%p]::operator<<: cannot grow memory!\n", static_cast<void *>(this));
            return *this;
        }
        std::memcpy(static_cast<void *>(mBlock + mCount), &element, sizeof(T));
        ++mCount;
        return *this;
    }

    // The current-element slot, filled with the element at index; out of range it is left as it was.
    T &operator[](int index)
    {
        if (index < 0 || index >= mCount) {
            DebugPrint("VkDynaArray[0x%p]::operator[%d]: out of bounds: %d\n", static_cast<void *>(this), index,
                       mCount);
            return mCurrent;
        }
        std::memcpy(static_cast<void *>(&mCurrent), mBlock + index, sizeof(T));
        return mCurrent;
    }

    // Inserts a copy before the element at index (0..count); false when out of range or growth fails.
    bool Insert(const T &element, int index)
    {
        if (index < 0 || index > mCount) {
            DebugPrint("VkDynaArray[0x%p]::Insert[%d]: out of bounds: %d!\n", static_cast<void *>(this), index, mCount);
            return false;
        }
        if (!GrowMemory()) {
            DebugPrint("VkDynaArray[0x%p]::Insert: cannot grow memory!\n", static_cast<void *>(this));
            return false;
        }
        std::memmove(static_cast<void *>(mBlock + index + 1), mBlock + index, sizeof(T) * (mCount - index));
        std::memcpy(static_cast<void *>(mBlock + index), &element, sizeof(T));
        ++mCount;
        mSorted = false;
        return true;
    }

    // Removes up to number elements from index on (0..count); 0 removes nothing; false when out of range
    // or number is negative.
    bool Remove(int index, int number)
    {
        if (index < 0 || index > mCount) {
            DebugPrint("VkDynaArray[0x%p]::Remove[%d]: out of bounds: %d!\n", static_cast<void *>(this), index, mCount);
            return false;
        }
        if (number < 0) {
            DebugPrint("VkDynaArray[0x%p]::Remove[%d]: negative number of elements: %d!\n", static_cast<void *>(this),
                       index, number);
            return false;
        }
        // Compared against what is left, so index + number cannot overflow.
        if (number >= mCount - index) {
            mCount = index;
            return true;
        }
        std::memmove(static_cast<void *>(mBlock + index), mBlock + index + number,
                     sizeof(T) * (mCount - index - number));
        mCount -= number;
        return true;
    }

    // Makes room for one more element; false when the block must grow while locked, or allocation fails.
    // The first growth adds 4 elements, later ones double the block.
    bool GrowMemory()
    {
        const std::size_t size = vkMemorySize(mBlock);
        if (mBlock != nullptr && (static_cast<std::size_t>(mCount) + 1) * sizeof(T) < size) {
            return true;
        }
        if (mLockCount != 0) {
            DebugPrint("VkDynaArray::GrowMemory: Locks are down and we are about to realloc!\n");
            return false;
        }
        if (mBlock == nullptr) {
            mBlock = static_cast<T *>(vkAllocateZeroed(sizeof(T) * kGrowStep));
            return mBlock != nullptr;
        }
        const std::size_t step = sizeof(T) * mGrowStep;
        T *grown = static_cast<T *>(vkReallocate(mBlock, size + (size > step ? size : step)));
        if (grown == nullptr) {
            return false;
        }
        mBlock = grown;
        return true;
    }

    // A pointer to the element at index inside the block, or null; raises the lock count in any case.
    T *Lock(int index)
    {
        if (mLockCount++ == 0) {
            mLockedBase = mBlock;
        }
        return index >= 0 && index < mCount ? mLockedBase + index : nullptr;
    }
    // Lowers the lock count; the locked base is cleared when it reaches 0.
    void Unlock()
    {
        if (mLockCount > 0 && --mLockCount == 0) {
            mLockedBase = nullptr;
        }
    }
    int GetLockCount() const { return mLockCount; }
    T *GetLockedBase() const { return mLockedBase; }

    // Set by a user that sorted the block in place; cleared by Insert.
    bool IsSorted() const { return mSorted; }
    void SetSorted(bool sorted) { mSorted = sorted; }

    // The count of users sharing the array, changed with interlocked operations by those users.
    volatile long *GetRefCountAddress() { return &mRefCount; }

  private:
    static constexpr int kGrowStep = 4;

    int mLockCount = 0;
    int mCount = 0;
    int mGrowStep = kGrowStep;
    T *mBlock = nullptr;
    T mCurrent;
    T *mLockedBase = nullptr;
    bool mSorted = false;
    volatile long mRefCount = 0;
};

// Frees every element string, then destroys and deletes the array; null is ignored.
void vkDeleteStringArray(VkDynaArray<char *> *array);
