// Sets environment variables of this process (the Windows environment, which GetTempPathW and child
// processes read) for the lifetime of the object, then gives back their previous values.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

class environment_override {
public:
    // Sets each name (UTF-8) to its value; an empty value removes the variable.
    explicit environment_override(const std::vector<std::pair<std::string, std::string>>& vars);
    ~environment_override();
    environment_override(const environment_override&) = delete;
    environment_override& operator=(const environment_override&) = delete;

private:
    struct saved {
        std::wstring name;
        bool had;
        std::wstring value;
    };
    std::vector<saved> f_saved;
};

} // namespace test_support
