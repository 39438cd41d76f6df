/*
 * Creates a shell link through the shell's own COM object, which takes the target path and then
 * saves itself through its IPersistFile interface. The calling thread needs COM for this, so tests
 * keep a com_apartment alive around make_shell_link().
 */
#include "tests/support/shell_link.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"

namespace test_support {

com_apartment::com_apartment()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

com_apartment::~com_apartment()
{
    CoUninitialize();
}

void make_shell_link(const std::string& link, const std::string& target)
{
    IShellLinkW* shell_link = nullptr;
    // ASSERT macros return from the function on failure, so the null pointer is not used below.
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                              reinterpret_cast<void**>(&shell_link)));
    shell_link->SetPath(libutf8::utf8_to_wide(target).c_str());
    IPersistFile* file = nullptr;
    ASSERT_HRESULT_SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    EXPECT_HRESULT_SUCCEEDED(file->Save(libutf8::utf8_to_wide(link).c_str(), TRUE));
    file->Release();
    shell_link->Release();
}

} // namespace test_support
