// Shell links (".lnk" files) made for tests, and COM for the thread that makes and reads them.
#pragma once

#include <string>

namespace test_support {

// COM for the calling thread while the object lives: the reader of ".lnk" files never initialises it.
class com_apartment {
public:
    com_apartment();
    ~com_apartment();
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;
};

// Saves a shell link at link pointing to target (both UTF-8 Windows paths); fails the test on error.
void make_shell_link(const std::string& link, const std::string& target);

} // namespace test_support
