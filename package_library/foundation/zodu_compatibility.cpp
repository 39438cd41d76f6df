#include "package_library/foundation/zodu_compatibility.h"

#include <aclapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "package_library/foundation/libutf8.h"

namespace zodu_compatibility {

void close_handle_if_valid(HANDLE h) noexcept
{
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
}

namespace {

bool file_identity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info)
{
    raii_handle_t h(CreateFileW(libutf8::utf8_to_wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
    return h.is_valid() && GetFileInformationByHandle(h.get(), &info);
}

} // namespace

bool is_same_disk_file(const std::string& name, const std::string& other_name)
{
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    if (!file_identity(name, a) || !file_identity(other_name, b)) {
        return false;
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

unsigned long compat_getpid()
{
    return GetCurrentProcessId();
}

int compat_snprintf(char* buffer, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return r;
}

std::size_t compat_strftime(char* buffer, std::size_t size, const char* format, const std::tm* time)
{
    if (size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    std::vector<wchar_t> wide(size, L'\0');
    const std::size_t written = std::wcsftime(wide.data(), size, libutf8::utf8_to_wide(format).c_str(), time);
    // Windows answers 0 when the text does not fit; Wine answers the buffer length instead.
    if (written == 0 || written >= size) {
        return 0;
    }
    const std::string text = libutf8::wide_to_utf8(std::wstring(wide.data(), written));
    std::size_t keep = std::min(text.size(), size - 1);
    while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
        --keep; // never end inside a character
    }
    std::memcpy(buffer, text.data(), keep);
    buffer[keep] = '\0';
    return written;
}

int compat_strncasecmp(const char* text, const char* other, std::size_t count)
{
    return _strnicmp(text, other, count);
}

int compat_symlink(const char*, const char*)
{
    throw std::runtime_error("symlink is not yet implemented");
}

namespace {

// Compares paths the way the shell does: backslashes, no case.
bool same_path(const std::wstring& a, const wchar_t* b)
{
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// The paths of every known folder: the fallback where FindFolderFromPath is not implemented. Reading
// them walks the registry folder by folder, far more work than setting one file's access list.
std::vector<std::wstring> read_known_folder_paths(IKnownFolderManager* manager)
{
    std::vector<std::wstring> paths;
    KNOWNFOLDERID* ids = nullptr;
    UINT count = 0;
    if (FAILED(manager->GetFolderIds(&ids, &count))) {
        return paths;
    }
    for (UINT i = 0; i < count; ++i) {
        IKnownFolder* folder = nullptr;
        if (FAILED(manager->GetFolder(ids[i], &folder))) {
            continue;
        }
        wchar_t* folder_path = nullptr;
        if (SUCCEEDED(folder->GetPath(0, &folder_path))) {
            paths.emplace_back(folder_path);
            CoTaskMemFree(folder_path);
        }
        folder->Release();
    }
    CoTaskMemFree(ids);
    return paths;
}

// Read once, the first time FindFolderFromPath answers E_NOTIMPL; the known folders of a process do
// not move while it unpacks.
std::once_flag g_known_folders_read;
std::atomic<bool> g_known_folders_listed{false};
std::vector<std::wstring> g_known_folder_paths;

bool is_listed_known_folder(const std::wstring& path)
{
    for (const std::wstring& known : g_known_folder_paths) {
        if (same_path(path, known.c_str())) {
            return true;
        }
    }
    return false;
}

// COM for the calls of one question, in a thread that has none; left as it was afterwards.
class com_for_this_call {
public:
    com_for_this_call() : f_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~com_for_this_call()
    {
        if (SUCCEEDED(f_result)) {
            CoUninitialize();
        }
    }
    com_for_this_call(const com_for_this_call&) = delete;
    com_for_this_call& operator=(const com_for_this_call&) = delete;

private:
    HRESULT f_result;
};

IKnownFolderManager* make_known_folder_manager()
{
    IKnownFolderManager* manager = nullptr;
    if (FAILED(CoCreateInstance(CLSID_KnownFolderManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKnownFolderManager,
                                reinterpret_cast<void**>(&manager)))) {
        return nullptr;
    }
    return manager;
}

} // namespace

bool is_known_folder(const std::wstring& path)
{
    std::wstring native = path;
    for (wchar_t& c : native) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (g_known_folders_listed.load()) {
        return is_listed_known_folder(native);
    }
    IKnownFolderManager* manager = make_known_folder_manager();
    std::optional<com_for_this_call> com;
    if (manager == nullptr) {
        // A thread without COM (a failed creation answered "not a known folder" for every path).
        com.emplace();
        manager = make_known_folder_manager();
    }
    if (manager == nullptr) {
        return false;
    }
    IKnownFolder* folder = nullptr;
    const HRESULT hr = manager->FindFolderFromPath(native.c_str(), FFFP_EXACTMATCH, &folder);
    bool found = false;
    if (SUCCEEDED(hr) && folder != nullptr) {
        found = true;
        folder->Release();
    } else if (hr == E_NOTIMPL) {
        std::call_once(g_known_folders_read, [manager] {
            g_known_folder_paths = read_known_folder_paths(manager);
            g_known_folders_listed.store(true);
        });
        found = is_listed_known_folder(native);
    }
    manager->Release();
    return found;
}

namespace {

// The access list of installed files: Users read and execute, Administrators and SYSTEM everything;
// null when it cannot be made.
PACL make_standard_access_list()
{
    BYTE users[68];
    BYTE administrators[68];
    BYTE local_system[68];
    DWORD size = sizeof(users);
    if (!CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size)) {
        return nullptr;
    }
    size = sizeof(administrators);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        return nullptr;
    }
    size = sizeof(local_system);
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, local_system, &size)) {
        return nullptr;
    }
    EXPLICIT_ACCESSW entries[3] = {};
    const struct {
        BYTE* sid;
        DWORD rights;
    } grants[3] = {{users, GENERIC_READ | GENERIC_EXECUTE}, {administrators, GENERIC_ALL}, {local_system, GENERIC_ALL}};
    for (int i = 0; i < 3; ++i) {
        entries[i].grfAccessPermissions = grants[i].rights;
        entries[i].grfAccessMode = SET_ACCESS;
        entries[i].grfInheritance = NO_INHERITANCE;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        entries[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(grants[i].sid);
    }
    PACL acl = nullptr;
    return SetEntriesInAclW(3, entries, nullptr, &acl) == ERROR_SUCCESS ? acl : nullptr;
}

// Made once per process and kept: the same list goes to every file, by either route.
PACL standard_access_list()
{
    static const PACL acl = make_standard_access_list();
    return acl;
}

} // namespace

int set_standard_file_access(const std::wstring& path)
{
    if (is_known_folder(path)) {
        return 1;
    }
    const PACL acl = standard_access_list();
    if (acl == nullptr) {
        return 0;
    }
    // Protected, so that the three entries alone apply and nothing is inherited from the parent folder.
    const DWORD r = SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, acl, nullptr);
    return r == ERROR_SUCCESS ? 1 : 0;
}

namespace {

struct standard_security {
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
    bool made = false;
};

// Fills security in place: its attributes point at its own descriptor.
void make_standard_security(standard_security& security)
{
    const PACL acl = standard_access_list();
    if (acl == nullptr || !InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security.descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&security.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return;
    }
    security.attributes.nLength = sizeof(security.attributes);
    security.attributes.lpSecurityDescriptor = &security.descriptor;
    security.attributes.bInheritHandle = FALSE;
    security.made = true;
}

} // namespace

SECURITY_ATTRIBUTES* standard_file_security()
{
    static standard_security security;
    static std::once_flag made;
    std::call_once(made, [] { make_standard_security(security); });
    return security.made ? &security.attributes : nullptr;
}

} // namespace zodu_compatibility
