// The package list's shared name rules and texts.
#include "app/ui/package_list_support.h"

#include <shlwapi.h>

#include <cstring>
#include <exception>

#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"
#include "app/ui/view_host.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"

bool vxIsDeltaPackageName(const char *name)
{
    return name != nullptr && std::strstr(name, kPackageList_DeltaMark) != nullptr;
}

std::string vxDeltaBasePackageName(const char *name)
{
    if (!vxIsDeltaPackageName(name)) {
        return "";
    }
    std::string base(name, std::strstr(name, kPackageList_DeltaMark) - name);
    const std::size_t dash = base.rfind('-');
    if (dash != std::string::npos) {
        base.erase(dash);
    }
    return base;
}

std::string vxPackageNameOfFile(const char *path)
{
    const char *slash = path != nullptr ? std::strrchr(path, '\\') : nullptr;
    if (slash == nullptr) {
        return "";
    }
    const std::string file(slash + 1);
    return file.substr(0, file.find('_'));
}

std::string vxControlPackageName(const char *path)
{
    if (path == nullptr) {
        return "";
    }
    try {
        memfile::memory_file deb;
        deb.read_file(zodu_filename::uri_filename(path), nullptr);
        deb.rewind_entries(zodu_filename::uri_filename(), false);
        memfile::memory_file::file_info info;
        memfile::memory_file member;
        while (deb.read_next_entry(info, &member)) {
            if (info.entry_name().rfind("control.tar", 0) != 0) {
                continue;
            }
            memfile::memory_file tar;
            if (member.is_compressed()) {
                member.decompress_into(tar);
            } else {
                member.copy(tar);
            }
            tar.rewind_entries(zodu_filename::uri_filename(), false);
            memfile::memory_file control;
            while (tar.read_next_entry(info, &control)) {
                const std::string name = info.entry_name();
                if (name != "control" && name != "./control") {
                    continue;
                }
                // The first "Package:" field, its value without the blanks around it.
                std::int64_t offset = 0;
                std::string line;
                while (control.read_text_line(offset, line)) {
                    if (line.rfind("Package:", 0) == 0) {
                        const std::size_t first = line.find_first_not_of(" \t", 8);
                        const std::size_t last = line.find_last_not_of(" \t\r");
                        return first == std::string::npos ? "" : line.substr(first, last + 1 - first);
                    }
                }
                return "";
            }
            return "";
        }
    } catch (const std::exception &) {
        return "";
    }
    return "";
}

namespace
{

bool is_ascii_digit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// The length of a lead both texts share that cannot order them: the same ASCII characters up to one
// before the first difference (so that a pair of letters the order reads as one stays whole), cut
// before a number that goes on past it (numbers compare by value). Under Wine the shell's order
// compares such a lead character by character, and each comparison of a character costs a locale
// lookup: long shared leads ("libgolang-github-...") made sorting a Debian-sized table take seconds.
std::size_t shared_lead(const wchar_t *a, const wchar_t *b)
{
    std::size_t n = 0;
    while (a[n] != 0 && a[n] == b[n] && a[n] < 0x80) {
        ++n;
    }
    if (n == 0) {
        return 0;
    }
    --n;
    if (is_ascii_digit(a[n])) {
        while (n > 0 && is_ascii_digit(a[n - 1])) {
            --n;
        }
    }
    return n;
}

} // namespace

int vxCompareNatural(const char *a, const char *b)
{
    const VkWideText wideA(a != nullptr ? a : "");
    const VkWideText wideB(b != nullptr ? b : "");
    const wchar_t *left = wideA.get() != nullptr ? wideA.get() : L"";
    const wchar_t *right = wideB.get() != nullptr ? wideB.get() : L"";
    const std::size_t lead = shared_lead(left, right);
    return StrCmpLogicalW(left + lead, right + lead);
}

HWND vxMainWindow()
{
    VxTolvaViewHost *ui = vkGetViewHost();
    return ui != nullptr ? ui->GetWindow() : nullptr;
}

std::string vxFolderOfPath(const char *path)
{
    const char *slash = path != nullptr ? std::strrchr(path, '\\') : nullptr;
    return slash == nullptr ? std::string() : std::string(path, slash - path);
}

namespace
{

// The count of leading decimal digits of text.
std::size_t digit_count(const char *text)
{
    std::size_t count = 0;
    while (text[count] >= '0' && text[count] <= '9') {
        ++count;
    }
    return count;
}

bool is_plain_file_name(const char *name)
{
    return name[0] != '\0' && std::strpbrk(name, "\\/:") == nullptr && std::strstr(name, "..") == nullptr;
}

} // namespace

bool vxIsRunFolderFile(const char *runFolder, const char *path)
{
    if (runFolder == nullptr || path == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(runFolder);
    // An empty folder text would be a prefix of every path, a user's own package file included.
    if (length < 2 || runFolder[length - 1] != '\\') {
        return false;
    }
    if (std::strncmp(path, runFolder, length) == 0) {
        return is_plain_file_name(path + length);
    }
    // The parent of the run folder, with its '\', and the run folder's own name.
    std::size_t parent = length - 1;
    while (parent > 0 && runFolder[parent - 1] != '\\') {
        --parent;
    }
    const std::size_t ownName = digit_count(runFolder + parent);
    if (parent == 0 || ownName == 0 || parent + ownName != length - 1 || std::strncmp(path, runFolder, parent) != 0) {
        return false;
    }
    const std::size_t otherName = digit_count(path + parent);
    return otherName > 0 && path[parent + otherName] == '\\' && is_plain_file_name(path + parent + otherName + 1);
}
