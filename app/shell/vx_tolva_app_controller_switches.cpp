// The switches that answer a run before any window exists: help, version, the numbered source list and
// the choice of a source; and the marks that "-checkForUpdates", "-resume" and "-dumpQueue" set.
#include "app/shell/vx_tolva_app_controller.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/product_version.h"
#include "app/core/string_ids.h"
#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/shell/command_line_switches.h"
#include "app/ui/vx_tolva_ui.h"

namespace
{

constexpr const char *kSwitchSource = "-switchSource";

// The manager's source-list readers without its thread: the early switches run before the manager
// starts, and must not start it.
class VxSourceListReader : public VxTolvaManager
{
  public:
    VxSourceListReader() = default;
};

// Moves the lines of part (deleted) to the end of all.
void take_lines(VkDynaArray<char *> *all, VkDynaArray<char *> *part)
{
    for (int i = 0; part != nullptr && i < part->GetCount(); ++i) {
        char *line = (*part)[i];
        // The append reports nothing here, so a count that did not grow is the sign that it
        // failed. The line is then freed, as neither list would own it any more.
        const int before = all->GetCount();
        *all << line;
        if (all->GetCount() == before) {
            vkFree(line);
        }
    }
    // Only the container goes: its lines now belong to all or were freed above.
    delete part;
}

} // namespace

// The switches are tested in a fixed order and the first match wins: "-version -help" prints only
// the help. True makes Init return before the manager and the window are made; false lets the
// start go on, perhaps with a mark set for it.
bool VxTolvaAppController::ProcessEarlyCommandLine(int *exitCode)
{
    *exitCode = 0;
    const char *text = mCommandLine;
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    if (vkHasSwitch(text, "-help")) {
        LogMessage("%s", VxEnvironment::GetString(kString_Help));
        return true;
    }
    if (vkHasSwitch(text, "-version")) {
        std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
        if (!vkGetProductVersion(&major, &minor, &build, &revision)) {
            // A failed read may have filled some of the parts, so all four are reset and the
            // version prints as zeros.
            major = minor = build = revision = 0;
        }
        LogMessage("%s\n", VxEnvironment::GetString(kString_Version, static_cast<int>(major), static_cast<int>(minor),
                                                    static_cast<int>(build), static_cast<int>(revision)));
        return true;
    }
    if (vkHasSwitch(text, "-listSources")) {
        ListSources();
        return true;
    }
    if (vkHasSwitch(text, "-currentSource")) {
        PrintCurrentSource();
        return true;
    }
    char argument[64];
    if (vkSwitchArgument(text, kSwitchSource, argument, sizeof(argument))) {
        *exitCode = SwitchSource(argument);
        return true;
    }
    if (vkHasSwitch(text, "-checkForUpdates")) {
        // The limit of 120000 ms guards only command-line runs, and it starts to count before the
        // manager and the window are made. The answer is false because the check itself is done by
        // the normal run.
        if (mCommandLineMode) {
            StartupWatchdog();
        }
        return false;
    }
    if (vkHasSwitch(text, "-resume")) {
        // Only marks the queue; the normal start goes on. This is not reached when
        // "-checkForUpdates" is also given, as that test returns first.
        VxTolvaQueue::GetInstance()->SetResuming();
        return false;
    }
    if (vkHasSwitch(text, "-dumpQueue")) {
        if (mCommandLineMode) {
            VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
            queue->SetResuming();
            queue->Load();
            queue->DumpQueue();
        }
        // The run is answered in either mode, but the queue is loaded and printed only in
        // command-line mode.
        return true;
    }
    return false;
}

// Joins the lists in the fixed order remote, alternative, local. The numbers that "-listSources"
// prints and "-switchSource" takes are positions in this order, so changing it changes what a
// number selects. The caller owns the result and its lines. When all three lists are null,
// *defaultIndex is left as the caller set it.
VkDynaArray<char *> *VxTolvaAppController::CollectAllSources(int *defaultIndex)
{
    VxSourceListReader reader;
    VkDynaArray<char *> *remote = reader.CollectRemoteSources();
    VkDynaArray<char *> *alt = reader.AltSourcesFileExists() ? reader.GetAltSources() : nullptr;
    VkDynaArray<char *> *local = reader.CollectLocalSources();
    if (remote == nullptr && alt == nullptr && local == nullptr) {
        return nullptr;
    }
    // Must run before take_lines deletes the parts. The index counts in the joined order: with 3
    // remote, 2 alternative and 1 local line it is 5, the first local one; without the local line
    // it is 3, and with remote lines alone 0.
    if (defaultIndex != nullptr) {
        // As the manager chooses without a stored source: a local repository, else the first alternative
        // line, else the first remote one.
        const int remotes = remote != nullptr ? remote->GetCount() : 0;
        const int alts = alt != nullptr ? alt->GetCount() : 0;
        const int locals = local != nullptr ? local->GetCount() : 0;
        *defaultIndex = locals > 0 ? remotes + alts : alts > 0 ? remotes : remotes > 0 ? 0 : -1;
    }
    VkDynaArray<char *> *all = new (std::nothrow) VkDynaArray<char *>();
    // Nothing has been moved yet, so the three lists are still owned here together with their
    // lines.
    if (all == nullptr) {
        vkDeleteStringArray(remote);
        vkDeleteStringArray(alt);
        vkDeleteStringArray(local);
        return nullptr;
    }
    take_lines(all, remote);
    take_lines(all, alt);
    take_lines(all, local);
    // Lists may exist and yet be empty; that also becomes null, so callers have a single case for
    // no sources.
    if (all->GetCount() == 0) {
        delete all;
        return nullptr;
    }
    return all;
}

// Looks up the name for the line's address and falls back to the address itself, so null comes
// only from a line that yields no address. The caller frees whichever text is returned.
char *VxTolvaAppController::GetSourceDisplayName(const char *line)
{
    char *address = VxTolvaUI::SourceLineToURLText(line);
    if (address == nullptr) {
        return nullptr;
    }
    VxSourceListReader reader;
    char *name = reader.LookupNameForURL(address);
    if (name != nullptr) {
        vkFree(address);
        return name;
    }
    return address;
}

void VxTolvaAppController::ListSources()
{
    VkDynaArray<char *> *list = CollectAllSources();
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        char *name = GetSourceDisplayName((*list)[i]);
        if (name != nullptr) {
            // Numbers start at 1 and follow the position in the list, not the count of printed
            // lines: when the second of three has no name, 1 and 3 are printed, and "-switchSource
            // 3" still selects the third.
            LogMessage("%d: %s\n", i + 1, name);
        }
        vkFree(name);
    }
    vkDeleteStringArray(list);
}

// The source the run uses: the stored one when the lists hold it, else the one the manager falls back to (a
// first start has none stored). Nothing when there is no list.
void VxTolvaAppController::PrintCurrentSource()
{
    // Starts at -1, the value for no usable line.
    int fallback = -1;
    VkDynaArray<char *> *list = CollectAllSources(&fallback);
    if (list == nullptr) {
        return;
    }
    const char *stored = VxTolvaPrefs::GetLastRepoURL();
    const int found = stored != nullptr ? VxTolvaManager::FindStringInList(stored, list) : -1;
    const int index = found >= 0 ? found : fallback;
    // The range test covers a fallback of -1 and also one past the end, which can arise when
    // take_lines dropped a line it could not append. With no stored source and a fallback of 3,
    // the fourth line is printed as number 4.
    char *name = index >= 0 && index < list->GetCount() ? GetSourceDisplayName((*list)[index]) : nullptr;
    if (name != nullptr) {
        LogMessage("%d: %s\n", index + 1, name);
    }
    vkFree(name);
    vkDeleteStringArray(list);
}

int VxTolvaAppController::SwitchSource(const char *number)
{
    char *end = nullptr;
    const long chosen = std::strtol(number, &end, 10);
    // strtol leaves end at the start when it finds no digits, which tells "abc" from a real 0.
    // Text after the digits is ignored: "7abc" selects 7.
    if (end == number) {
        LogMessage("%s command requires a valid index\n", kSwitchSource);
        return kVxTolvaExit_SwitchWithoutNumber;
    }
    // Fetched before the number is judged, so without any source even 0 or a negative number ends
    // with code 2.
    VkDynaArray<char *> *list = CollectAllSources();
    if (list == nullptr) {
        LogMessage("%s: no source list is available (no remote list could be read, no local repository was "
                   "found)\n",
                   kSwitchSource);
        return kVxTolvaExit_NoSources;
    }
    int code = 0;
    if (chosen == 0) {
        LogMessage("%s: using 0 to clear the current selected repo isn't implemented yet...\n", kSwitchSource);
        code = kVxTolvaExit_SwitchZero;
    } else if (chosen < 0 || chosen > list->GetCount()) {
        LogMessage("%s: %d is out of bounds\n", kSwitchSource, static_cast<int>(chosen));
        code = kVxTolvaExit_SwitchOutOfBounds;
    } else {
        // The user's number starts at 1, so 3 reads index 2. The line still belongs to the list,
        // which is therefore deleted only after the line has been logged and stored.
        const char *line = (*list)[static_cast<int>(chosen) - 1];
        char *name = GetSourceDisplayName(line);
        LogMessage("Source set to %d: %s\n", static_cast<int>(chosen), name != nullptr ? name : line);
        vkFree(name);
        VxTolvaPrefs::SetLastRepoURL(line);
        // Saved here because an answered run ends in Init and does not reach the save at the end
        // of Run.
        VxTolvaPrefs::SavePrefs();
    }
    vkDeleteStringArray(list);
    return code;
}
