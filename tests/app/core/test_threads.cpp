/*
 * Checks the thread wrapper, the window-based worker, the mutex and the watchdog with real
 * threads. RecordingWorker stores the codes it serves on its own thread, and the test thread polls
 * an atomic count before reading them. Waits for requests and callbacks are polled with a limit,
 * so a failure there ends in a failed check, not a hang. The watchdog's wrap test replaces the
 * system clock with one the test sets, so 49 days need not pass.
 */
#include "app/core/vk_thread.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/vk_mutex.h"
#include "app/core/vk_watchdog.h"
#include "app/core/vk_worker.h"

namespace
{

constexpr UINT kRequest = WM_APP + 20;
constexpr WPARAM kQuit = 9;

// Records the codes of the requests it serves, in order.
class RecordingWorker : public VkWorker
{
  public:
    explicit RecordingWorker(const char *className = "VkTestWorker", WPARAM lastCode = ~WPARAM(0))
        : VkWorker(className, kRequest, kQuit, lastCode)
    {
    }
    // Bounded, so a worker whose window came late or never still lets the test end.
    ~RecordingWorker() override
    {
        // The thread must end in this body: afterwards mCodes and mCount are destroyed and
        // HandleRequest's override is gone, while the thread could still be using them.
        const HANDLE thread = GetThreadHandle();
        for (int i = 0; i < 5000 && thread != nullptr && !PostQuit(); ++i) {
            // Serves as the pause between attempts and also notices a thread that has already
            // ended, for which PostQuit would keep failing.
            if (WaitForSingleObject(thread, 1) == WAIT_OBJECT_0) {
                break;
            }
        }
        if (thread != nullptr) {
            EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        }
    }
    std::vector<WPARAM> Served()
    {
        std::vector<WPARAM> copy;
        for (int i = 0; i < mCount.load(); ++i) {
            copy.push_back(mCodes[i]);
        }
        return copy;
    }
    // Waits (bounded) until count requests were served.
    bool WaitServed(int count)
    {
        for (int i = 0; i < 5000 && mCount.load() < count; ++i) {
            Sleep(1);
        }
        return mCount.load() >= count;
    }

  protected:
    void HandleRequest(WPARAM code, LPARAM record) override
    {
        // Codes past the 64 slots are dropped, so the array cannot overflow.
        if (mCount.load() < 64) {
            mCodes[mCount.load()] = code;
            // The record points to a variable of the poster, which must stay alive until the
            // request was served.
            if (record != 0) {
                *reinterpret_cast<DWORD *>(record) = GetCurrentThreadId();
            }
            // Raised only after the slot is filled, so a reader that sees the new count also sees
            // the code.
            ++mCount;
        }
    }

  private:
    WPARAM mCodes[64] = {};
    std::atomic<int> mCount{0};
};

class NeverStarted : public VkThread
{
  public:
    DWORD Process() override { return 5; }
};

TEST(VkThread, WaitWithoutAThreadAnswersAtOnce)
{
    NeverStarted thread;
    // WAIT_OBJECT_0 is 0 too, so this result alone does not tell a missing thread from a finished
    // one.
    EXPECT_EQ(thread.Wait(), 0u);
    EXPECT_EQ(thread.GetThreadId(), 0xffffffffu);
    EXPECT_EQ(thread.GetThreadHandle(), nullptr);
}

TEST(VkThread, ProcessResultIsTheExitCode)
{
    NeverStarted thread;
    ASSERT_EQ(thread.Start(), 0);
    EXPECT_EQ(thread.Wait(), WAIT_OBJECT_0);
    DWORD code = 0;
    // The handle stays usable after Wait, which is what lets the exit code be read before the
    // handle is closed.
    ASSERT_TRUE(GetExitCodeThread(thread.GetThreadHandle(), &code));
    EXPECT_EQ(code, 5u);
    CloseHandle(thread.GetThreadHandle());
}

// Start returns once the window exists, so a request posted at once reaches the worker's thread.
TEST(VkWorker, RequestPostedRightAfterStartIsServed)
{
    for (int round = 0; round < 10; ++round) {
        RecordingWorker worker;
        EXPECT_FALSE(worker.PostRequest(1, 0)); // not started: no window
        ASSERT_EQ(worker.Start(), 0);
        DWORD served_on = 0;
        ASSERT_TRUE(worker.PostRequest(2, reinterpret_cast<LPARAM>(&served_on))) << round;
        // Also keeps served_on in scope until the worker has written to it.
        ASSERT_TRUE(worker.WaitServed(1)) << round;
        EXPECT_EQ(worker.Served(), std::vector<WPARAM>{2});
        EXPECT_EQ(served_on, worker.GetThreadId());
    }
}

TEST(VkWorker, RequestsAreServedInOrderUntilQuit)
{
    RecordingWorker worker;
    ASSERT_EQ(worker.Start(), 0);
    // The codes start at 10, just above kQuit, which would end the loop.
    for (WPARAM code = 10; code < 30; ++code) {
        ASSERT_TRUE(worker.PostRequest(code, 0));
    }
    ASSERT_TRUE(worker.WaitServed(20));
    std::vector<WPARAM> expected;
    for (WPARAM code = 10; code < 30; ++code) {
        expected.push_back(code);
    }
    EXPECT_EQ(worker.Served(), expected);

    ASSERT_TRUE(worker.PostQuit());
    EXPECT_EQ(worker.Wait(), WAIT_OBJECT_0);
    EXPECT_EQ(worker.GetWindow(), nullptr);
    EXPECT_FALSE(worker.PostRequest(40, 0));
    // Starts at 99 so that the 0 below must come from the thread.
    DWORD code = 99;
    GetExitCodeThread(worker.GetThreadHandle(), &code);
    EXPECT_EQ(code, 0u);
}

// Codes beyond the worker's table are left to DefWindowProcW; the quit code still ends the loop.
TEST(VkWorker, CodesOutsideItsTableAreNotServed)
{
    RecordingWorker worker("VkTestWorkerTable", 30);
    ASSERT_EQ(worker.Start(), 0);
    // The limit of 30 is inclusive: 12, 30 and 0 are served. PostRequest still returns true for
    // the others, because it reports the posting, not the serving.
    for (const WPARAM code : {WPARAM(31), WPARAM(12), WPARAM(1000), WPARAM(30), ~WPARAM(0), WPARAM(0)}) {
        ASSERT_TRUE(worker.PostRequest(code, 0));
    }
    ASSERT_TRUE(worker.WaitServed(3));
    ASSERT_TRUE(worker.PostQuit());
    EXPECT_EQ(worker.Wait(), WAIT_OBJECT_0);
    EXPECT_EQ(worker.Served(), (std::vector<WPARAM>{12, 30, 0}));
}

TEST(VkWorker, TwoWorkersShareTheirClass)
{
    // Both use the default class name and live at once, so the second must start although the
    // class is already registered.
    RecordingWorker first;
    RecordingWorker second;
    ASSERT_EQ(first.Start(), 0);
    ASSERT_EQ(second.Start(), 0);
    EXPECT_TRUE(first.PostRequest(1, 0));
    EXPECT_TRUE(second.PostRequest(2, 0));
    EXPECT_TRUE(first.WaitServed(1));
    EXPECT_TRUE(second.WaitServed(1));
}

// A class of that name registered already is used as it is: this one refuses to create windows, so the
// worker has no window, ends with 11, and requests to it are refused.
LRESULT CALLBACK refuse_creation(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Answering FALSE to WM_NCCREATE makes window creation return null.
    return message == WM_NCCREATE ? FALSE : DefWindowProcW(window, message, wParam, lParam);
}

TEST(VkWorker, NoWindowEndsTheThreadWith11)
{
    WNDCLASSEXW refusing = {};
    refusing.cbSize = sizeof(refusing);
    refusing.lpfnWndProc = refuse_creation;
    refusing.hInstance = GetModuleHandleW(nullptr);
    refusing.lpszClassName = L"VkTestRefusingWorker";
    ASSERT_NE(RegisterClassExW(&refusing), 0);

    RecordingWorker worker("VkTestRefusingWorker");
    // Start reports success because the thread itself was created; the missing window shows only
    // in the exit code.
    ASSERT_EQ(worker.Start(), 0);
    EXPECT_EQ(worker.Wait(), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(worker.GetThreadHandle(), &code));
    EXPECT_EQ(code, kVkWorker_NoWindow);
    EXPECT_FALSE(worker.PostRequest(1, 0));
    UnregisterClassW(L"VkTestRefusingWorker", GetModuleHandleW(nullptr));
}

// A post to no window must not land in the caller's own queue.
TEST(VkWorker, PostToNullWindowIsRefused)
{
    MSG message;
    // Empties this thread's queue first, so a message found below can only come from the post
    // under test.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    // PostMessage with a null window posts to the calling thread's own queue, hence the separate
    // refusal.
    EXPECT_FALSE(vkPostWindowMessage(nullptr, kRequest, 1, 0));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, kRequest, kRequest, PM_REMOVE));
}

TEST(VkMutex, ExcludesOtherThreads)
{
    VkMutex mutex;
    ASSERT_NE(mutex.mHandle, nullptr);
    long counter = 0;
    long inside = 0;
    bool overlap = false;
    struct Shared {
        VkMutex *mutex;
        long *counter;
        long *inside;
        bool *overlap;
    } shared{&mutex, &counter, &inside, &overlap};
    auto body = [](void *p) -> DWORD {
        auto *s = static_cast<Shared *>(p);
        for (int i = 0; i < 2000; ++i) {
            s->mutex->Lock();
            // The increment returns the new value, so anything but 1 means another thread is
            // between Lock and Unlock as well.
            if (InterlockedIncrement(s->inside) != 1) {
                *s->overlap = true;
            }
            EXPECT_EQ(s->mutex->mOwnerThreadId, GetCurrentThreadId());
            // Deliberately a plain increment: if the mutex let two threads in, updates could be
            // lost and the total fall short of 4 * 2000 = 8000.
            ++*s->counter;
            InterlockedDecrement(s->inside);
            EXPECT_TRUE(s->mutex->Unlock());
        }
        return 0;
    };
    HANDLE threads[4];
    for (HANDLE &t : threads) {
        t = CreateThread(nullptr, 0, body, &shared, 0, nullptr);
    }
    // The threads use locals of this test through shared, so all must end before those are read or
    // leave scope.
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE t : threads) {
        CloseHandle(t);
    }
    EXPECT_EQ(counter, 8000);
    EXPECT_FALSE(overlap);
    EXPECT_EQ(mutex.mOwnerThreadId, 0u);
    EXPECT_FALSE(mutex.Unlock()); // not held
    mutex.Close();
    EXPECT_EQ(mutex.mHandle, nullptr);
}

std::atomic<long> watchdog_calls{0};

void count_call(VkWatchdog *, void *user)
{
    ++watchdog_calls;
    if (user != nullptr) {
        static_cast<std::atomic<long> *>(user)->fetch_add(1);
    }
}

TEST(VkWatchdog, ZeroLimitCallsOnTheFirstPass)
{
    std::atomic<long> calls{0};
    // With a limit of 0, no elapsed time is needed before the callback is due.
    VkWatchdog *watchdog = VkWatchdog::Create(count_call, &calls, 0);
    ASSERT_NE(watchdog, nullptr);
    for (int i = 0; i < 5000 && calls.load() == 0; ++i) {
        Sleep(1);
    }
    // Deleted before calls goes out of scope, since the callback writes to it.
    delete watchdog;
    EXPECT_GT(calls.load(), 0);
}

TEST(VkWatchdog, StoppedBeforeTheLimitNeverCalls)
{
    std::atomic<long> calls{0};
    VkWatchdog *watchdog = VkWatchdog::Create(count_call, &calls, 60000);
    ASSERT_NE(watchdog, nullptr);
    Sleep(30);
    delete watchdog;
    EXPECT_EQ(calls.load(), 0);
}

// The test's clock: set by the test, counting its reads.
std::atomic<DWORD> fake_now{0};
std::atomic<long> clock_reads{0};

DWORD fake_clock()
{
    ++clock_reads;
    return fake_now.load();
}

// Waits until the watchdog has read the clock a few more times.
void let_it_pass()
{
    // One pass may have read the clock just before the test changed it; waiting for three more
    // reads lets a later pass work with the new time.
    const long seen = clock_reads.load();
    for (int i = 0; i < 5000 && clock_reads.load() < seen + 3; ++i) {
        Sleep(1);
    }
}

// The millisecond clock wraps after 49.7 days; the limit counts elapsed time across the wrap.
TEST(VkWatchdog, ClockWrapDoesNotFireEarly)
{
    std::atomic<long> calls{0};
    // Set before Create, so the watchdog starts 0x100 ms short of the wrap.
    fake_now = 0xFFFFFF00u;
    clock_reads = 0;
    // Start plus limit wraps to 0x100, so comparing the clock with that sum would fire at once.
    // Unsigned subtraction is right: 0x50 - 0xFFFFFF00 gives 0x150, below 0x200.
    VkWatchdog *watchdog = VkWatchdog::Create(count_call, &calls, 0x200, fake_clock);
    ASSERT_NE(watchdog, nullptr);
    let_it_pass();
    EXPECT_EQ(calls.load(), 0) << "start";
    fake_now = 0xFFFFFFFFu;
    let_it_pass();
    EXPECT_EQ(calls.load(), 0) << "before the wrap";
    fake_now = 0x50u; // 0x150 elapsed
    let_it_pass();
    EXPECT_EQ(calls.load(), 0) << "after the wrap";
    // Reaching the limit exactly is enough; it need not be exceeded.
    fake_now = 0x100u; // 0x200 elapsed: the limit
    for (int i = 0; i < 5000 && calls.load() == 0; ++i) {
        Sleep(1);
    }
    EXPECT_GT(calls.load(), 0);
    delete watchdog;
}

} // namespace
