// The view lab's scenes by name, and the host's naming of views.
#include <cstdlib>

#include "app/core/core_memory.h"
#include "app/core/utf16_text.h"
#include "tests/support/view_lab_protocol.h"

#include "tests/app/ui/view_lab/view_lab_scene.h"

std::unique_ptr<ViewLabScene> MakeControlsScene();
std::unique_ptr<ViewLabScene> MakeTableScene();
std::unique_ptr<ViewLabScene> MakeManySectionsScene();
std::unique_ptr<ViewLabScene> MakeShortTableScene();
std::unique_ptr<ViewLabScene> MakeTallTableScene();
std::unique_ptr<ViewLabScene> MakeProgressScene();

std::unique_ptr<ViewLabScene> MakeViewLabScene(const std::string &name)
{
    static const struct {
        const char *name;
        std::unique_ptr<ViewLabScene> (*make)();
    } scenes[] = {
        {"controls", MakeControlsScene},       // buttons, split button, links, texts, pictures, the wheel, held keys
        {"table", MakeTableScene},             // sections, rows, a bundle, a 4-line description, header, footer
        {"table.many", MakeManySectionsScene}, // 40 sections
        {"table.short", MakeShortTableScene},  // one row: the footer pinned
        {"table.tall", MakeTallTableScene},    // 1,000 rows: taller than a 16-bit position
        {"progress", MakeProgressScene},       // paced download progress, a spinner, rings
    };
    for (const auto &scene : scenes) {
        if (name == scene.name) {
            return scene.make();
        }
    }
    return nullptr;
}

void ViewLabHost::Name(VxTolvaView *view, const std::string &name, HWND control)
{
    mNamed.push_back({view, name, control});
}

std::string ViewLabHost::NameOf(const VxTolvaView *view) const
{
    for (const Named &named : mNamed) {
        if (named.view == view) {
            return named.name;
        }
    }
    return "?";
}

std::string ViewLabHost::Input(const std::string &name)
{
    // Read as UTF-16: the narrow environment of the C run-time is in the ANSI code page.
    const VkWideText variable((std::string(kViewLab_InputVariablePrefix) + name).c_str());
    const wchar_t *value = _wgetenv(variable.get());
    char *text = value != nullptr ? vkUTF16ToUTF8(value) : nullptr;
    const std::string input = text != nullptr ? text : "";
    vkFree(text);
    return input;
}
