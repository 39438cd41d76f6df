// A lock for state that threads share for a few instructions at a time: uncontended it costs two atomic
// operations, where the threads library's locks and thread-local copies cost more under Wine.
#pragma once

#include <atomic>
#include <thread>

namespace spin_lock {

// Holds the lock of a shared state (a struct with a std::atomic_flag named busy) for its lifetime and
// gives access to the state; a thread that finds it held yields until it is free.
template <typename State> class locked {
public:
    explicit locked(State& state) : f_state(state)
    {
        while (f_state.busy.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    ~locked() { f_state.busy.clear(std::memory_order_release); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;

    State* operator->() const { return &f_state; }

private:
    State& f_state;
};

} // namespace spin_lock
