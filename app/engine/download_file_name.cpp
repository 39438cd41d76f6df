#include "app/engine/download_file_name.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/string_hash.h"
#include "app/core/utf16_text.h"
#include "package_library/foundation/name_rules.h"

namespace
{

bool is_forbidden(unsigned char c)
{
    return c < 0x20 || c == 0x7f || std::strchr("<>:\"/\\|?*", c) != nullptr;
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
    } else if (zodu_util::is_reserved_device_name(name)) {
        name.insert(0, "_");
    }
    return vkDuplicateString(name.c_str());
}
