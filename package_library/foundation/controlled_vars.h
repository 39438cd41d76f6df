// Guarded pointers: a use of a null one throws instead of crashing.
#pragma once

#include <stdexcept>
#include <string>

namespace controlled_vars {

class controlled_vars_error : public std::logic_error {
public:
    explicit controlled_vars_error(const std::string& what) : std::logic_error(what) {}
};

class controlled_vars_error_null_pointer : public controlled_vars_error {
public:
    explicit controlled_vars_error_null_pointer(const std::string& what) : controlled_vars_error(what) {}
};

// A plain pointer that starts out null; only the accesses that use the object check it.
template <class T> class controlled_ptr {
public:
    controlled_ptr() noexcept = default;
    controlled_ptr(T* p) noexcept : f_ptr(p) {}

    controlled_ptr& operator=(T* p) noexcept
    {
        f_ptr = p;
        return *this;
    }
    void reset() noexcept { f_ptr = nullptr; }
    bool is_null() const noexcept { return f_ptr == nullptr; }
    explicit operator bool() const noexcept { return f_ptr != nullptr; }

    // The pointer; throws controlled_vars_error_null_pointer when it is null.
    T* get() const
    {
        if (f_ptr == nullptr) {
            throw controlled_vars_error_null_pointer("dereferencing a null pointer");
        }
        return f_ptr;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    // The pointer without a check, for comparisons and hand-overs.
    T* raw() const noexcept { return f_ptr; }

private:
    T* f_ptr = nullptr;
};

} // namespace controlled_vars
