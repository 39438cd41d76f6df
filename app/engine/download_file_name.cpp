#include "app/engine/download_file_name.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/string_hash.h"
#include "app/core/utf16_text.h"

namespace
{

bool is_forbidden(unsigned char c)
{
    return c < 0x20 || c == 0x7f || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices, also with an extension.
bool is_device_name(const std::string &name)
{
    const std::string stem = name.substr(0, name.find('.'));
    std::string upper;
    for (const char c : stem) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Windows ignores trailing blanks of the stem too ("NUL .txt").
    while (!upper.empty() && upper.back() == ' ') {
        upper.pop_back();
    }
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        return true;
    }
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

} // namespace

char *vkMakeDownloadFileName(const char *address)
{
    if (address == nullptr) {
        return nullptr;
    }
    // The query and the fragment go first: they may hold '/' themselves.
    const std::size_t end = std::strcspn(address, "?#");
    std::size_t begin = end;
    while (begin > 0 && address[begin - 1] != '/') {
        --begin;
    }
    const char *start = address + begin;
    const std::size_t length = end - begin;

    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(start[i]);
        name += is_forbidden(c) ? '_' : static_cast<char>(c);
    }
    if (name.size() > static_cast<std::size_t>(kDownloadFileName_MaxLength)) {
        name.resize(vkUTF8CutLength(name.c_str(), kDownloadFileName_MaxLength));
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
    if (name.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof(fallback), "download-%016llx",
                      static_cast<unsigned long long>(vkHashString(address)));
        name = fallback;
    } else if (is_device_name(name)) {
        name.insert(0, "_");
    }
    return vkDuplicateString(name.c_str());
}
