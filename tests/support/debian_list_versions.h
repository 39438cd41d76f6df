// The distinct version texts of the machine's Debian package lists, for tests and benchmarks.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Every distinct version named in the machine's package lists (the Version fields and the versions
// of dependency relations), in byte order; empty when the machine has no package list.
std::vector<std::string> debian_list_versions();

} // namespace test_support
