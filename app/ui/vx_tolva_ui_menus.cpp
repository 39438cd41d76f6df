// The "&Source" menu: filled from the manager's three source lists, its marks and enabling refreshed when
// the menu bar opens, and the repository choice; the conversion of a source line into its address.
#include <cstring>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/utf8_window_text.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

// The second top-level menu of the bar when it is still the "&Source" menu the bar was loaded with; null
// once that menu was taken off the bar (the second menu is then "&Help", which is no place for sources).
HMENU SourceMenu(HMENU bar, HMENU sourceMenu)
{
    HMENU second = bar != nullptr ? GetSubMenu(bar, 1) : nullptr;
    return second != nullptr && second == sourceMenu ? second : nullptr;
}

// The list's lines as items base, base + 1, ...; at most one group's identifiers, the rest logged.
void AppendSourceItems(VxTolvaManager *manager, HMENU menu, VkDynaArray<char *> *list, int base)
{
    if (list == nullptr) {
        return;
    }
    const int count = list->GetCount();
    for (int index = 0; index < count; ++index) {
        const char *line = (*list)[index];
        if (index >= kVxTolvaUI_SourceGroupSize) {
            LogMessage("VxTolvaUI::LoadRepoMenu: more than %d sources in one group, left out of the menu: %s\n",
                       kVxTolvaUI_SourceGroupSize, line != nullptr ? line : "(null)");
            continue;
        }
        char *url = VxTolvaUI::SourceLineToURLText(line);
        char *name = url != nullptr ? manager->LookupNameForURL(url) : nullptr;
        const char *text = name != nullptr ? name : url;
        if (text != nullptr) {
            AppendMenuUTF8(menu, MF_STRING, static_cast<UINT_PTR>(base + index), text);
        }
        vkFree(name);
        vkFree(url);
    }
}

} // namespace

void VxTolvaUI::LoadRepoMenu()
{
    HMENU menu = SourceMenu(mMenu, mSourceMenu);
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    if (menu == nullptr || manager == nullptr) {
        return;
    }
    for (int position = GetMenuItemCount(menu) - 1; position >= 0; --position) {
        if (!RemoveMenu(menu, static_cast<UINT>(position), MF_BYPOSITION)) {
            DebugPrint("VxTolvaUI::LoadRepoMenu: failed to remove menu items before loading repo sources...\n");
            return;
        }
    }
    VkDynaArray<char *> *remote = manager->GetRemoteSourcesList();
    VkDynaArray<char *> *alternative = manager->GetAltSourcesList();
    VkDynaArray<char *> *local = manager->GetLocalSourcesList();
    if (alternative != nullptr || local != nullptr) {
        AppendSourceItems(manager, menu, remote, kVxTolvaCommand_RemoteSources);
        AppendSourceItems(manager, menu, alternative, kVxTolvaCommand_AltSources);
        AppendSourceItems(manager, menu, local, kVxTolvaCommand_LocalSources);
    } else if (remote != nullptr) {
        if (GetMenuItemCount(mMenu) == 3 && remote->GetCount() == 1) {
            // One repository and nothing else: there is no choice to offer.
            RemoveMenu(mMenu, 1, MF_BYPOSITION);
            DestroyMenu(menu);
            mSourceMenu = nullptr;
            DrawMenuBar(mWindow);
        } else {
            AppendSourceItems(manager, menu, remote, kVxTolvaCommand_RemoteSources);
        }
    }
    vkDeleteStringArray(remote);
    vkDeleteStringArray(alternative);
    vkDeleteStringArray(local);
}

// The items may be chosen while nothing of the queue runs: it is empty or every item of it is paused.
bool VxTolvaUI::MayChangeRepository()
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    return queue == nullptr || queue->GetCount() == 0 || queue->AreAllItemsPaused();
}

void VxTolvaUI::UpdateRepoMenu()
{
    HMENU menu = SourceMenu(mMenu, mSourceMenu);
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    if (menu == nullptr || manager == nullptr) {
        return;
    }
    char *master = manager->GetCurrentMasterRepo();
    if (master == nullptr) {
        return;
    }
    const UINT enabling = MayChangeRepository() ? MF_ENABLED : MF_GRAYED;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        const UINT identifier = GetMenuItemID(menu, position);
        char *line = MenuIdToSourceLine(static_cast<int>(identifier));
        if (line == nullptr) {
            continue;
        }
        char *url = SourceLineToURLText(line);
        if (url != nullptr) {
            const bool current = std::strcmp(url, master) == 0;
            CheckMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | (current ? MF_CHECKED : MF_UNCHECKED));
        }
        EnableMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | enabling);
        vkFree(url);
        vkFree(line);
    }
    vkFree(master);
}

char *VxTolvaUI::MenuIdToSourceLine(int identifier)
{
    if (identifier < kVxTolvaCommand_RemoteSources || identifier >= kVxTolvaCommand_SourcesEnd) {
        return nullptr;
    }
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    if (manager == nullptr) {
        return nullptr;
    }
    const int group = (identifier - kVxTolvaCommand_RemoteSources) / kVxTolvaUI_SourceGroupSize;
    const int index = (identifier - kVxTolvaCommand_RemoteSources) % kVxTolvaUI_SourceGroupSize;
    VkDynaArray<char *> *list = group == 0   ? manager->GetRemoteSourcesList()
                                : group == 1 ? manager->GetAltSourcesList()
                                             : manager->GetLocalSourcesList();
    char *line = nullptr;
    if (list != nullptr && index < list->GetCount()) {
        line = vkDuplicateString((*list)[index]);
    }
    vkDeleteStringArray(list);
    return line;
}

// The choice of a "&Source" item. The menu was refreshed when the bar opened, but the queue may have
// started work since (a reply between the opening and the click): it is asked again here.
void VxTolvaUI::ChooseRepository(int identifier)
{
    if (!MayChangeRepository()) {
        LogMessage("VxTolvaUI::ChooseRepository: the queue is busy, the repository stays as it is.\n");
        return;
    }
    const char *stored = VxTolvaPrefs::GetLastRepoURL();
    char *before = stored != nullptr ? vkDuplicateString(stored) : nullptr;
    char *chosen = MenuIdToSourceLine(identifier);
    if (chosen != nullptr) {
        VxTolvaPrefs::SetLastRepoURL(chosen);
    }
    const char *after = VxTolvaPrefs::GetLastRepoURL();
    const bool changed = before == nullptr || after == nullptr || std::strcmp(before, after) != 0;
    if (changed) {
        VxTolvaTableViewController::GetInstance()->ChangeRepository();
    }
    vkFree(chosen);
    vkFree(before);
}

char *VxTolvaUI::SourceLineToURLText(const char *sourceLine)
{
    if (sourceLine == nullptr || std::strlen(sourceLine) < 5) {
        return nullptr;
    }
    char *url = vkDuplicateString(sourceLine + 5);
    if (url == nullptr) {
        return nullptr;
    }
    for (char *c = url; *c != '\0'; ++c) {
        if (*c == '\\') {
            *c = '/';
        }
    }
    char *last = std::strrchr(url, '/');
    if (last == nullptr) {
        return url;
    }
    char *blank = std::strchr(last, ' ');
    if (blank == nullptr) {
        return url;
    }
    *blank = '/';
    char *next = std::strchr(blank + 1, ' ');
    if (next != nullptr) {
        std::memmove(next, next + 1, std::strlen(next + 1) + 1);
    }
    return url;
}
