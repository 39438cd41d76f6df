// The test prefix's handler of web addresses: appends the address it was started with, as UTF-8, to the
// file named by PARCELRY_URL_LOG, so that no test ever starts a browser.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"

int main()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const wchar_t *log = _wgetenv(L"PARCELRY_URL_LOG");
    if (arguments == nullptr || log == nullptr) {
        return 1;
    }
    FILE *file = _wfopen(log, L"ab");
    if (file == nullptr) {
        return 1;
    }
    for (int i = 1; i < count; ++i) {
        char *address = vkUTF16ToUTF8(arguments[i]);
        std::fprintf(file, "%s\n", address != nullptr ? address : "");
        vkFree(address);
    }
    std::fclose(file);
    LocalFree(arguments);
    return 0;
}
