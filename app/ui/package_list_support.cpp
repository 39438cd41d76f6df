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

namespace
{

// A UTF-16 copy of a UTF-8 text, on the stack when it fits: sorting a list of tens of thousands of rows
// compares each name many times, and two heap copies per comparison cost more than the comparison.
class WideCopy
{
  public:
    explicit WideCopy(const char *text)
    {
        const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, mShort, kShortUnits);
        if (units > 0) {
            mText = mShort;
            return;
        }
        mLong = vkUTF8ToUTF16(text);
        mText = mLong != nullptr ? mLong : L"";
    }
    ~WideCopy() { vkFree(mLong); }
    WideCopy(const WideCopy &) = delete;
    WideCopy &operator=(const WideCopy &) = delete;

    const wchar_t *get() const { return mText; }

  private:
    static constexpr int kShortUnits = 256;
    wchar_t mShort[kShortUnits];
    wchar_t *mLong = nullptr;
    const wchar_t *mText = L"";
};

} // namespace

int vxCompareNatural(const char *a, const char *b)
{
    const WideCopy wideA(a != nullptr ? a : "");
    const WideCopy wideB(b != nullptr ? b : "");
    return StrCmpLogicalW(wideA.get(), wideB.get());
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
