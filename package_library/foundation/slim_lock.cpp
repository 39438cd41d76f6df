/*
 * Builds the lock and the condition on the system's slim lock, used in exclusive mode only, by
 * treating the pointer in each object as the system's own structure.
 */
#include "package_library/foundation/slim_lock.h"

#include <windows.h>

namespace slim_lock {

namespace {

// The casts below depend on these sizes.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the system's slim lock and condition variable are one pointer each");

SRWLOCK* native(void*& lock)
{
    return reinterpret_cast<SRWLOCK*>(&lock);
}
CONDITION_VARIABLE* native_condition(void*& condition)
{
    return reinterpret_cast<CONDITION_VARIABLE*>(&condition);
}

} // namespace

void mutex::lock()
{
    AcquireSRWLockExclusive(native(f_lock));
}

void mutex::unlock()
{
    ReleaseSRWLockExclusive(native(f_lock));
}

bool mutex::try_lock()
{
    return TryAcquireSRWLockExclusive(native(f_lock)) != 0;
}

void condition::wait(std::unique_lock<mutex>& lock)
{
    // The caller must hold the lock, and holds it again on return; the final 0 selects exclusive
    // mode.
    SleepConditionVariableSRW(native_condition(f_condition), native(lock.mutex()->f_lock), INFINITE, 0);
}

void condition::notify_one()
{
    WakeConditionVariable(native_condition(f_condition));
}

void condition::notify_all()
{
    WakeAllConditionVariable(native_condition(f_condition));
}

} // namespace slim_lock
