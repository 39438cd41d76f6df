// A stand-in for a maintainer script's pause (WScript.Sleep ends a script under Wine): waits the given
// number of milliseconds, then exits 0.
#include <windows.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    Sleep(argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 1000);
    return 0;
}
