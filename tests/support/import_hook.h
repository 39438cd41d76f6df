// Redirecting one of the test program's own imports, to record what the code under test asks of the
// system before the real call runs.
#pragma once

namespace test_support {

// Points the program's import of function (by name, in any module) at replacement: the previous target,
// or null when the program does not import it by name.
void* replace_import(const char* function, void* replacement);

} // namespace test_support
