#include "tests/support/logging_script.h"

namespace test_support {

std::string windows_separators(std::string path)
{
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

std::string logging_script(const std::string& log, const std::string& name, int code, const std::string& extra_lines)
{
    return "@echo off\r\necho " + name + " %*>>\"" + windows_separators(log) + "\"\r\n" + extra_lines + "exit /b " +
           std::to_string(code) + "\r\n";
}

} // namespace test_support
