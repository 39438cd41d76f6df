// The package list's shared name rules and texts.
#include "app/ui/package_list_support.h"

#include <shlwapi.h>

#include <cstring>

#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"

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

int vxCompareNatural(const char *a, const char *b)
{
    const VkWideText wideA(a != nullptr ? a : "");
    const VkWideText wideB(b != nullptr ? b : "");
    return StrCmpLogicalW(wideA.get() != nullptr ? wideA.get() : L"", wideB.get() != nullptr ? wideB.get() : L"");
}

HWND vxMainWindow()
{
    VxTolvaUIServices *ui = vkGetUIServices();
    return ui != nullptr ? ui->GetWindow() : nullptr;
}

std::string vxFolderOfPath(const char *path)
{
    const char *slash = path != nullptr ? std::strrchr(path, '\\') : nullptr;
    return slash == nullptr ? std::string() : std::string(path, slash - path);
}
