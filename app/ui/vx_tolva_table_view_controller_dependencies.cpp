// What comes along with a package: its dependencies (present, installed, of a satisfying version), the
// set installed with it in one transaction and what refuses that set (a loop, a version none has, a
// conflict), the question before they are queued, and the disk space that all of them need.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/analytics_log.h"
#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_info_record.h"
#include "app/engine/package_table.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/package_list_support.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "package_library/database/package_database.h"

namespace
{

using EntryList = std::vector<const DependsEntry *>;

// Compares by text, so two entries for one package count as the same even when they ask for
// different versions. Every entry in the list must have a name; collect_dependencies adds none
// without one.
bool has_name(const EntryList &list, const char *name)
{
    for (const DependsEntry *entry : list) {
        if (std::strcmp(entry->name, name) == 0) {
            return true;
        }
    }
    return false;
}

// The entries of list whose package has a cell, each followed at once by its own cell's entries; every
// name once. The entries point into the package table's Depends lists.
void collect_dependencies(VxTolvaTableViewController &c, VkDynaArray<DependsEntry> *list, EntryList &out)
{
    // The out list doubles as the record of what was visited, so a dependency loop ends at the
    // first repeated name. Only the first entry met for a name is kept: if two packages ask for
    // different versions of a third, the second demand does not appear here. In a loop the
    // starting package itself can turn up in out, because nothing marks it beforehand.
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        const DependsEntry *entry = list->Lock(i);
        // The lock is released before the recursion while the entry is still read and stored, so
        // the Depends lists must stay unchanged for as long as the collected pointers are in use.
        list->Unlock();
        if (entry == nullptr || entry->name == nullptr || has_name(out, entry->name)) {
            continue;
        }
        VxTolvaTableViewCell *cell = c.FindCellByName(entry->name);
        if (cell == nullptr) {
            continue;
        }
        out.push_back(entry);
        // Depth first: for A needing B and D, with B needing C, the order becomes B, C, D.
        collect_dependencies(c, cell->GetDepends(), out);
    }
}

// The first dependency, followed through the cells' lists, that names no package of the list; empty
// when every one is there.
std::string find_missing_dependency(VxTolvaTableViewController &c, VkDynaArray<DependsEntry> *list,
                                    std::vector<std::string> &seen)
{
    // Installed packages are followed too, unlike in PlanInstallSet, which stops at an installed
    // package that satisfies its entry. A name missing far below an installed dependency is
    // therefore still reported.
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        const DependsEntry *entry = list->Lock(i);
        list->Unlock();
        if (entry == nullptr || entry->name == nullptr) {
            continue;
        }
        bool known = false;
        for (const std::string &name : seen) {
            known = known || name == entry->name;
        }
        if (known) {
            continue;
        }
        // Recorded before the lookup and shared by the whole recursion, so each name is looked up
        // once and a loop cannot recurse without end.
        seen.emplace_back(entry->name);
        VxTolvaTableViewCell *cell = c.FindCellByName(entry->name);
        if (cell == nullptr) {
            return entry->name;
        }
        const std::string deeper = find_missing_dependency(c, cell->GetDepends(), seen);
        if (!deeper.empty()) {
            return deeper;
        }
    }
    return "";
}

// True when nothing reachable from the cell is uninstalled or of a wrong version. A null cell or a
// cell without a list has nothing to fail and gives true. A dependency without a cell is passed
// over here rather than counted as failing; find_missing_dependency is what reports those.
bool dependencies_installed(VxTolvaTableViewController &c, VxTolvaTableViewCell *cell,
                            std::vector<VxTolvaTableViewCell *> &visited)
{
    VkDynaArray<DependsEntry> *list = cell != nullptr ? cell->GetDepends() : nullptr;
    if (list == nullptr) {
        return true;
    }
    // Marked before its entries are walked, so that a loop leading back to this cell finds it in
    // visited and does not descend again.
    visited.push_back(cell);
    for (int i = 0; i < list->GetCount(); ++i) {
        const DependsEntry *entry = list->Lock(i);
        list->Unlock();
        VxTolvaTableViewCell *other = entry != nullptr ? c.FindCellByName(entry->name) : nullptr;
        if (other == nullptr) {
            continue;
        }
        if (other == cell) {
            DebugPrint("cell %s depends on itself somehow!\n", cell->GetPackageName());
            continue;
        }
        if (!other->IsInstalled()) {
            return false;
        }
        // Being visited only stops the descent. The version test below still runs for this entry,
        // since another package may ask for a different version of the same dependency.
        bool seen = false;
        for (VxTolvaTableViewCell *v : visited) {
            seen = seen || v == other;
        }
        if (!seen && other->GetDepends() != nullptr && !dependencies_installed(c, other, visited)) {
            return false;
        }
        // An entry without an operator accepts whatever version is installed, so no comparison is
        // made.
        if (entry->op != kDependsOp_None &&
            !VxPackageRecords::CompareDependsVersion(entry, c.GetVersion(entry->name))) {
            return false;
        }
    }
    return true;
}

// The bytes available to the caller on the volume of the installation root (the database's root, else
// the drive of the common ProgramData folder); 0 when it cannot be read.
std::uint64_t free_bytes_of_installation_volume()
{
    std::wstring root;
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    package_database *database = manager != nullptr ? manager->GetDatabase() : nullptr;
    if (database != nullptr) {
        try {
            // A failure to read the database's root is not passed on; the emptied string leads to
            // the ProgramData drive below.
            root = database->install_directory().os_filename().native_text();
        } catch (const std::exception &) {
            root.clear();
        }
    }
    if (root.empty()) {
        char programData[MAX_PATH] = {};
        // Only a path that starts with a drive letter is used: "D:\ProgramData" gives "D:\".
        // Anything else, or a failed call (a result other than 0), falls back to drive C.
        if (vkGetProgramDataPath(programData, sizeof(programData)) == 0 && programData[0] != '\0' &&
            programData[1] == ':') {
            root = {static_cast<wchar_t>(programData[0]), L':', L'\\'};
        } else {
            root = L"c:\\";
        }
    }
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) {
        // CheckDiskSpace takes this 0 as a full volume, so an unreadable volume is reported as too
        // small for any package with a known size.
        return 0;
    }
    return available.QuadPart;
}

// The installed size of the package in bytes, read in 64 bits: a long holds no more than 2 GiB here.
std::uint64_t installed_size(VxTolvaTableViewController &c, const char *name)
{
    VxPackageTable *table = c.mPackageTable;
    VxPackageTableGuard hold(table);
    // The index stays -1 for a null table, a null name or a package without a row. Lock and Unlock
    // are both tied to it, which keeps them paired.
    const int index = table != nullptr && name != nullptr ? table->FindRow(name) : -1;
    const PackageInfoRecord *row = index >= 0 ? table->Lock(index) : nullptr;
    // The size is stored as decimal text and must be parsed before the row is unlocked. A missing
    // text gives 0, and so does a negative number through the return below.
    const long long size =
        row != nullptr && row->installSize != nullptr ? std::strtoll(row->installSize, nullptr, 10) : 0;
    if (index >= 0) {
        table->Unlock();
    }
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// mPromptOpen is true just while the question is being answered. A modal box keeps dispatching
// window messages, so other code of the controller can run in the meantime and has the flag to go
// by.
int ask_localized(VxTolvaTableViewController &c, int captionId, int textId, UINT flags)
{
    c.mPromptOpen = true;
    const int answer = VxEnvironment::LocalizedMessageBox(vxMainWindow(), captionId, textId, flags);
    c.mPromptOpen = false;
    return answer;
}

std::string utf8_of(const wchar_t *text)
{
    // The converted text is owned here and is freed after it has been copied into the string; a
    // null result becomes an empty string.
    char *utf8 = vkUTF16ToUTF8(text);
    std::string copy = utf8 != nullptr ? utf8 : "";
    vkFree(utf8);
    return copy;
}

// Compares cell pointers, not package names.
bool contains_cell(const std::vector<VxTolvaTableViewCell *> &cells, const VxTolvaTableViewCell *cell)
{
    return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

// The walk of PlanInstallSet: the cells on the way from the package (a loop closes on one of them) and the
// set being filled.
struct SetWalk {
    VxTolvaTableViewController &c;
    VxTolvaTableViewController::InstallSet &set;
    std::vector<VxTolvaTableViewCell *> path;

    // The version an entry's package comes along in: an installed package's update, else the offered one.
    const char *version_to_install(VxTolvaTableViewCell *other, const char *name)
    {
        // For an installed package the result is null when no update is offered, which follow
        // treats as unsatisfied.
        return other->IsInstalled() ? c.GetAvailableVersion(name) : c.GetVersion(name);
    }

    // Walks depth first and adds each package to be installed to set.members as it is met, a
    // package before its own dependencies. The list is passed apart from the cell so that the
    // first call can use a caller's list in place of the cell's own. The starting cell stays on
    // path for the whole walk, so it never becomes a member itself. Problems are recorded rather
    // than ending the walk, and the first of each kind is kept.
    void follow(VxTolvaTableViewCell *cell, VkDynaArray<DependsEntry> *list)
    {
        path.push_back(cell);
        for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
            const DependsEntry *entry = list->Lock(i);
            list->Unlock();
            if (entry == nullptr || entry->name == nullptr) {
                continue;
            }
            VxTolvaTableViewCell *other = c.FindCellByName(entry->name);
            if (other == nullptr) {
                if (set.missing.empty()) {
                    set.missing = entry->name;
                }
                continue;
            }
            // A package naming itself is ignored, as the installed test does.
            if (other == cell) {
                continue;
            }
            // Every package on the way is installed in the set: the library meets the dependency there, also
            // when an installed version would satisfy it, and refuses the loop.
            if (contains_cell(path, other)) {
                // The text starts at the repeated package, not at the start of the path. With A
                // needing B, B needing C and C needing B, the path is A, B, C and the result is "B
                // -> C -> B". This test has to come before the members test below, because B is
                // already a member by then and the loop would go unnoticed.
                if (set.loop.empty()) {
                    bool on = false;
                    for (VxTolvaTableViewCell *step : path) {
                        on = on || step == other;
                        if (on) {
                            set.loop += std::string(step->GetPackageName()) + " -> ";
                        }
                    }
                    set.loop += entry->name;
                }
                continue;
            }
            // An installed package that satisfies the entry stays out of the set, and its own
            // dependencies are not followed.
            if (other->IsInstalled() && VxPackageRecords::CompareDependsVersion(entry, c.GetVersion(entry->name))) {
                continue;
            }
            // An installed package that does not satisfy it needs an update that does.
            const char *version = version_to_install(other, entry->name);
            // If at least 2.0.0 is wanted and 1.5.0 is installed, an update to 2.1.0 passes, while
            // an update to 1.8.0 or no update at all makes the entry unsatisfied. The test stands
            // before the members test so that a stricter demand on a package already in the set is
            // still checked.
            if (set.unsatisfied == nullptr && ((other->IsInstalled() && version == nullptr) ||
                                               !VxPackageRecords::CompareDependsVersion(entry, version))) {
                set.unsatisfied = entry;
            }
            // Each member is followed once, which keeps shared dependencies from being listed
            // twice and makes the walk end.
            if (contains_cell(set.members, other)) {
                continue;
            }
            set.members.push_back(other);
            follow(other, other->GetDepends());
        }
        // Must be reached for every push, so the loop above uses continue and never returns; a
        // cell left on path would make later siblings look like loops.
        path.pop_back();
    }
};

} // namespace

// Works out the set without queueing anything. A null depends means the cell's own list, and a
// null cell gives an empty set.
VxTolvaTableViewController::InstallSet VxTolvaTableViewController::PlanInstallSet(VxTolvaTableViewCell *cell,
                                                                                  VkDynaArray<DependsEntry> *depends)
{
    InstallSet set;
    if (cell != nullptr) {
        SetWalk walk{*this, set, {}};
        walk.follow(cell, depends != nullptr ? depends : cell->GetDepends());
    }
    return set;
}

// Returns the first conflicting pair as "X and Y", or an empty text when there is none. At least
// one of the two is from the set; a conflict between two installed packages that the set leaves
// alone is not reported.
std::string VxTolvaTableViewController::FindSetConflict(VxTolvaTableViewCell *cell, const InstallSet &set)
{
    std::vector<std::string> names;
    if (cell != nullptr && cell->GetPackageName() != nullptr) {
        names.emplace_back(cell->GetPackageName());
    }
    for (VxTolvaTableViewCell *member : set.members) {
        names.emplace_back(member->GetPackageName());
    }
    VxPackageTable *table = mPackageTable;
    if (table == nullptr) {
        return "";
    }
    VxPackageTableGuard hold(table);
    // The installed packages the set does not replace, then the set's own packages.
    std::vector<std::string> others;
    // The pointer to row 0 is used as an array over all rows, so it is valid only until Unlock.
    // The names are copied into strings for that reason.
    const PackageInfoRecord *rows = table->Lock(0);
    for (int i = 0; rows != nullptr && i < table->GetCount(); ++i) {
        // An installed package that is also in the set is left out here, since its installed
        // version gets replaced; it returns with the set's names below.
        if (rows[i].installed != 0 && rows[i].package != nullptr &&
            std::find(names.begin(), names.end(), rows[i].package) == names.end()) {
            others.emplace_back(rows[i].package);
        }
    }
    table->Unlock();
    // With A and B in the set and B and C installed, others becomes C, A, B. A is then tested
    // against C and B, and B against C and A.
    others.insert(others.end(), names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const std::string &other : others) {
            if (other != names[i] && table->RowsConflict(names[i].c_str(), other.c_str())) {
                return names[i] + " and " + other;
            }
        }
    }
    return "";
}

// True when the set may be queued. Version demands are tested first, then loops, then conflicts,
// and the first refusal ends it. Each refusal is logged and sets the failure exit code; prompt
// only decides whether the version message is shown. set.missing is not looked at here, as
// ProcessOnePackageForInstall has already turned such packages away.
bool VxTolvaTableViewController::AcceptInstallSet(VxTolvaTableViewCell *cell, VkDynaArray<DependsEntry> *depends,
                                                  bool prompt)
{
    const InstallSet set = PlanInstallSet(cell, depends);
    if (const DependsEntry *entry = set.unsatisfied) {
        if (prompt) {
            ask_localized(*this, kPackageListText_VersionCaption, kPackageListText_VersionMessage,
                          MB_ICONERROR | MB_OK);
        }
        // The log names the best version on offer: the update if there is one, else the listed
        // version.
        const char *update = GetAvailableVersion(entry->name);
        const char *have = update != nullptr ? update : GetVersion(entry->name);
        LogMessage("ProcessOnePackageForInstall: A dependency version can't be satisfied: %s (wanted: %s %d.%d.%d, "
                   "have: %s)\n",
                   entry->name, VxPackageRecords::GetDependsOperatorText(entry->op), entry->major, entry->minor,
                   entry->patch, have != nullptr ? have : "");
        SetFailureExitCode(kVxTolvaExit_TransactionFailed);
        return false;
    }
    // The library installs no loop (a package then depends on itself) and no two packages in conflict:
    // such a set is refused as its installation would be, before anything is downloaded.
    std::string refusal;
    // Conflicts are searched for only when there is no loop, so a set with both is reported by its
    // loop.
    if (!set.loop.empty()) {
        refusal = "A dependency loop can't be installed: " + set.loop;
    } else {
        const std::string conflict = FindSetConflict(cell, set);
        if (!conflict.empty()) {
            refusal = "Packages of the installation conflict: " + conflict;
        }
    }
    if (refusal.empty()) {
        return true;
    }
    LogMessage("ProcessOnePackageForInstall: %s\n", refusal.c_str());
    SetFailureExitCode(kVxTolvaExit_TransactionFailed);
    ShowInstallError(cell->GetPackageName(), nullptr, 0, false);
    return false;
}

// True when each member of the cell's set is downloaded and not being removed, and no other queued
// package is going to bring this cell along. The cell's own download state is not tested here. The
// members are handed out even when the answer is false.
bool VxTolvaTableViewController::IsInstallSetReady(VxTolvaTableViewCell *cell,
                                                   std::vector<VxTolvaTableViewCell *> *members)
{
    const InstallSet set = PlanInstallSet(cell, nullptr);
    if (members != nullptr) {
        *members = set.members;
    }
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (VxTolvaTableViewCell *member : set.members) {
        const std::uint32_t state = queue->GetState(member->GetPackagePath());
        if (!VxTolvaQueue::IsDownloadedState(state) || VxTolvaQueue::IsRemovingState(state)) {
            return false;
        }
    }
    // A package that another queued one brings along is installed in that one's set, unless each brings
    // the other (then the first chosen takes both, and its validation refuses the loop).
    for (int i = 0; i < queue->GetCount(); ++i) {
        const QueueItem item = (*queue)[i];
        if (VxTolvaQueue::IsRemovingState(item.state)) {
            continue;
        }
        VxTolvaTableViewCell *other = FindCellByURL(item.name);
        // Suppose A needs B, neither is installed and both are queued. Asked for B, the plan of A
        // contains B, so B has to wait for A. Asked for A, B is skipped here as a member of A's
        // set, and A is ready once B is downloaded.
        if (other == nullptr || other == cell || other->GetDepends() == nullptr || contains_cell(set.members, other)) {
            continue;
        }
        if (contains_cell(PlanInstallSet(other, nullptr).members, cell)) {
            return false;
        }
    }
    return true;
}

// Runs all checks before the first AddPackage, so a refusal or a cancelled question leaves the
// queue as it was. After that the dependencies are queued first, then the package, then the parts
// of its bundle. Without a dependency list the checks and the question are skipped.
void VxTolvaTableViewController::ProcessOnePackageForInstall(VxTolvaTableViewCell *cell,
                                                             VkDynaArray<DependsEntry> *depends, bool prompt)
{
    if (cell == nullptr) {
        return;
    }
    const bool listGiven = depends != nullptr;
    VkDynaArray<DependsEntry> *list = listGiven ? depends : cell->GetDepends();
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();

    if (list != nullptr) {
        // A dependency that the repository does not offer cannot come along: nothing is queued.
        std::vector<std::string> seen;
        const std::string missing = find_missing_dependency(*this, list, seen);
        if (!missing.empty()) {
            if (prompt) {
                ask_localized(*this, kPackageListText_MissingCaption, kPackageListText_MissingMessage,
                              MB_ICONERROR | MB_OK);
            }
            LogMessage("ProcessOnePackageForInstall: A dependency is missing from the repo: %s\n", missing.c_str());
            SetFailureExitCode(kVxTolvaExit_TransactionFailed);
            return;
        }
    }

    if (list != nullptr && !AcceptInstallSet(cell, list, prompt)) {
        return;
    }

    if (list != nullptr && !AreDependenciesInstalled(cell)) {
        EntryList collected;
        collect_dependencies(*this, list, collected);
        for (const DependsEntry *entry : collected) {
            const char *version = GetVersion(entry->name);
            const char *update = GetAvailableVersion(entry->name);
            // Either the listed version or the update may satisfy the entry. This covers what
            // collect_dependencies found, including entries below installed packages that
            // PlanInstallSet does not follow.
            if (VxPackageRecords::CompareDependsVersion(entry, version) ||
                (update != nullptr && VxPackageRecords::CompareDependsVersion(entry, update))) {
                continue;
            }
            if (prompt) {
                ask_localized(*this, kPackageListText_VersionCaption, kPackageListText_VersionMessage,
                              MB_ICONERROR | MB_OK);
            }
            const char *have = update != nullptr ? update : version;
            LogMessage("ProcessOnePackageForInstall: A dependency version can't be satisfied: %s (wanted: %s %d.%d.%d, "
                       "have: %s)\n",
                       entry->name, VxPackageRecords::GetDependsOperatorText(entry->op), entry->major, entry->minor,
                       entry->patch, have != nullptr ? have : "");
            SetFailureExitCode(kVxTolvaExit_TransactionFailed);
            return;
        }
        // Without prompt the dependencies are queued unasked.
        if (prompt) {
            const int answer = ask_localized(*this, kPackageListText_DependenciesCaption,
                                             kPackageListText_DependenciesQuestion, MB_ICONWARNING | MB_OKCANCEL);
            // Command-line mode answers Yes without a box, which counts as OK.
            if (answer != IDOK && answer != IDYES) {
                return;
            }
        }
        for (const DependsEntry *entry : collected) {
            VxTolvaTableViewCell *other = FindCellByName(entry->name);
            // An installed dependency is skipped only if its version fits; one that is too old is
            // queued like a new one, to be updated.
            if (other == nullptr ||
                (other->IsInstalled() && VxPackageRecords::CompareDependsVersion(entry, GetVersion(entry->name)))) {
                continue;
            }
            // The cell is shown as waiting only when AddPackage reports success.
            if (queue->AddPackage(true, other->GetPackagePath(), false)) {
                ShowWaiting(other);
            }
        }
    }

    const bool own =
        cell->GetPackageName() != nullptr && std::strcmp(cell->GetPackageName(), kPackageList_OwnPackage) == 0;
    if (queue->AddPackage(true, cell->GetPackagePath(), own)) {
        // Having a list is enough for this state, even if all of its packages are already
        // installed.
        if (listGiven || cell->GetDepends() != nullptr) {
            ShowWaitingForOthers(cell);
        } else {
            ShowWaiting(cell);
        }
    }
    // This stands outside the test of AddPackage, so the bundle's parts are queued even when the
    // package itself was not added by this call.
    VxTolvaTableViewCell *base = GetBasePackageCell(cell);
    if (base != nullptr && base->HasBundleParts()) {
        QueueBundleParts(base, true);
    }
}

bool VxTolvaTableViewController::AreDependenciesInstalled(VxTolvaTableViewCell *cell)
{
    // Each query starts with an empty record, so installations made since the last one are taken
    // into account.
    std::vector<VxTolvaTableViewCell *> visited;
    return dependencies_installed(*this, cell, visited);
}

// True means that the space does NOT suffice. A null cell gives false and leaves both outputs
// untouched; otherwise they are filled whatever the answer. The sizes come from the package table,
// so a package without a known size counts as 0.
bool VxTolvaTableViewController::CheckDiskSpace(VxTolvaTableViewCell *cell, VkDynaArray<DependsEntry> *depends,
                                                std::uint64_t *needed, std::uint64_t *available)
{
    if (cell == nullptr) {
        return false;
    }
    std::uint64_t need = installed_size(*this, cell->GetPackageName());
    // Each installation also copies its data archive into its database entry and deletes the copy once
    // it is done: room for the largest of those copies is needed on top of the files.
    std::uint64_t largest = need;
    const std::uint64_t free = free_bytes_of_installation_volume();
    VkDynaArray<DependsEntry> *list = depends != nullptr ? depends : cell->GetDepends();
    if (list != nullptr && !AreDependenciesInstalled(cell)) {
        EntryList collected;
        collect_dependencies(*this, list, collected);
        for (const DependsEntry *entry : collected) {
            VxTolvaTableViewCell *other = FindCellByName(entry->name);
            // Only dependencies that are not installed yet add to the need.
            if (other != nullptr && !other->IsInstalled()) {
                const std::uint64_t size = installed_size(*this, entry->name);
                need += size;
                largest = std::max(largest, size);
            }
        }
    }
    // A package of 100 MB with new dependencies of 300 MB and 50 MB needs 450 MB for the files
    // plus 300 MB for the largest copy, 750 MB in all. The comparison is made before adding,
    // because an unsigned sum that wrapped around would look like a small need.
    need = need > UINT64_MAX - largest ? UINT64_MAX : need + largest;
    if (needed != nullptr) {
        *needed = need;
    }
    if (available != nullptr) {
        *available = free;
    }
    return free < need;
}

void VxTolvaTableViewController::ReportOutOfDiskSpace(const char *name, std::uint64_t needed, std::uint64_t available)
{
    wchar_t neededText[64] = L"";
    wchar_t availableText[64] = L"";
    // The buffer size is passed in bytes, 128 for these 64 characters, not as a character count.
    VxEnvironment::FormatByteSize(static_cast<std::int64_t>(needed), neededText, sizeof(neededText));
    VxEnvironment::FormatByteSize(static_cast<std::int64_t>(available), availableText, sizeof(availableText));
    VkWideText wideName(name != nullptr ? name : "");
    const char *captionText = VxEnvironment::GetString(kPackageListText_InstallationError);
    // Copied before GetString is called again, so the caption does not depend on the first pointer
    // staying valid.
    const std::string caption = captionText != nullptr ? captionText : "";
    const char *messageText = VxEnvironment::GetString(
        kPackageListText_OutOfDiskSpace, wideName.get() != nullptr ? wideName.get() : L"", neededText, availableText);
    const std::string message = messageText != nullptr ? messageText : "";
    VxTolvaAppServices *services = vkGetAppServices();
    // In command-line mode, or without the services that show the box, the same text goes to the
    // log, so nothing waits for an answer.
    if (vkIsCommandLineMode() || services == nullptr) {
        LogMessage("%s - %s\n", caption.c_str(), message.c_str());
    } else {
        mPromptOpen = true;
        services->MessageBoxUTF8(vxMainWindow(), message.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
        mPromptOpen = false;
    }
    // Sent whether the message was shown or logged. The converted texts are temporaries that live
    // until the call returns, which is long enough for the pointers passed here.
    LogAnalyticsEvent("Analytics.Application.OutOfDiskSpace",
                      "\"Package\":\"%s\", \"Needed\":\"%s\", \"Available\":\"%s\"", name != nullptr ? name : "",
                      utf8_of(neededText).c_str(), utf8_of(availableText).c_str());
}
