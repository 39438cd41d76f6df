// Registers the URL-logging stub (tests/url_logging_stub.exe) as the prefix's handler of http and https
// addresses for the lifetime of the object, so that opened links are logged and no browser starts; the
// association is prefix-wide state (take the CTest lock "url_associations").
#pragma once

#include <string>
#include <vector>

namespace test_support {

class url_handler {
public:
    // The stub appends each address it gets, one a line in UTF-8, to log_path (set as PARCELRY_URL_LOG
    // in this process's environment, which the programs it starts inherit).
    // With html_files, ".html" files opened through the shell go to the stub too (the prefix has no
    // association for them).
    explicit url_handler(const std::string& log_path, bool html_files = false);
    // Gives back the associations found before.
    ~url_handler();
    url_handler(const url_handler&) = delete;
    url_handler& operator=(const url_handler&) = delete;

    // The addresses logged so far.
    std::vector<std::string> addresses() const;

private:
    struct saved {
        std::wstring key; // below HKEY_CLASSES_ROOT
        bool had;
        std::wstring value;
    };
    std::string f_log;
    std::vector<saved> f_saved;
};

} // namespace test_support
