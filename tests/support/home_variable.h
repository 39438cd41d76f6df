// Sets HOME for the lifetime of the object (through the C run-time, which the library reads), then
// restores it.
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

class home_variable {
public:
    explicit home_variable(const wchar_t* value)
    {
        const wchar_t* old = _wgetenv(L"HOME");
        f_had = old != nullptr;
        if (f_had) {
            f_old = old;
        }
        _wputenv_s(L"HOME", value);
    }
    ~home_variable() { _wputenv_s(L"HOME", f_had ? f_old.c_str() : L""); }
    home_variable(const home_variable&) = delete;
    home_variable& operator=(const home_variable&) = delete;

private:
    bool f_had = false;
    std::wstring f_old;
};

} // namespace test_support
