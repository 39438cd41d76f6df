// A lock and a condition that stay inside the process. Under Wine, the pthread ones behind std::mutex
// and std::condition_variable ask the server for every contended lock and every wake, and that server
// also serves every file call of the process: a hand-over between two threads costs several times more
// than with the system's slim reader/writer lock and its condition variable.
#pragma once

#include <mutex>

namespace slim_lock {

// Exclusive only; usable with std::lock_guard and std::unique_lock.
class mutex {
public:
    mutex() = default;
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    friend class condition;
    // The system's lock: a null pointer is a free lock.
    void* f_lock = nullptr;
};

class condition {
public:
    condition() = default;
    condition(const condition&) = delete;
    condition& operator=(const condition&) = delete;

    // Releases the lock while waiting; may return without a notification.
    void wait(std::unique_lock<mutex>& lock);
    template <typename Predicate> void wait(std::unique_lock<mutex>& lock, Predicate ready)
    {
        while (!ready()) {
            wait(lock);
        }
    }
    void notify_one();
    void notify_all();

private:
    // The system's condition variable: a null pointer is one nobody waits on.
    void* f_condition = nullptr;
};

} // namespace slim_lock
