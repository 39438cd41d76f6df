// The command line: its steps, its commands and the listings.
#include "app/ui/vx_tolva_table_view_controller.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "app/core/app_services.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/product_version.h"
#include "app/core/string_ids.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_table.h"
#include "app/engine/source_lines.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/command_line_steps.h"
#include "app/ui/package_record_text.h"
#include "app/ui/run_services.h"
#include "app/ui/view_host.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "package_library/database/package_database.h"
#include "package_library/database/package_names.h"

namespace
{

// PrintPackageFiles without a package database.
constexpr int kNoDatabase = 13;

// A string-table text; empty when there is none.
std::string string_text(int id)
{
    const char *text = VxEnvironment::GetString(id);
    return text != nullptr ? text : "";
}

// A step's parameters as the command functions take them: pointers into the step's own texts.
class ParameterList
{
  public:
    // Takes the texts by non-const reference because the commands want char *. Only the pointers
    // are stored, so the strings must outlive this list and stay unchanged while it is in use; in
    // HandleCommandLine they belong to the step the loop is on.
    explicit ParameterList(std::vector<std::string> &texts)
    {
        for (std::string &text : texts) {
            mList << text.data();
        }
    }
    VkDynaArray<char *> *get() { return &mList; }

  private:
    VkDynaArray<char *> mList;
};

// A path on a drive ("C:\...") or an address: installed from that file rather than by name.
bool names_a_file(const char *parameter)
{
    // The tests run left to right so that a short text is not read past its end: "C" stops at its
    // terminator, which is not ':'. A path written "C:/a.deb" or a relative one fails the test,
    // and command_install then looks it up as a package name.
    return vkStartsWithHTTP(parameter) || (parameter[0] != '\0' && parameter[1] == ':' && parameter[2] == '\\');
}

// The names of the rows of one group (every row for none) in table order, hidden ones included.
enum class Listing { All, Updates, Installed, Available };

// Gives indexes rather than names. They hold only while the table keeps its rows, so a caller that
// goes on to use them needs its own guard around this call and the use, as list_rows and
// listing_names have. The guard below is then a second one on the same thread, which the table's
// lock has to allow.
std::vector<int> listing_rows(VxPackageTable *table, Listing listing)
{
    std::vector<int> rows;
    if (table == nullptr) {
        return rows;
    }
    VxPackageTableGuard hold(table);
    if (listing == Listing::All) {
        for (int i = 0; i < table->GetCount(); ++i) {
            rows.push_back(i);
        }
        return rows;
    }
    const VxPackageGroup group = listing == Listing::Updates     ? VxPackageGroup::Updatable
                                 : listing == Listing::Installed ? VxPackageGroup::Installed
                                                                 : VxPackageGroup::Available;
    const int count = table->CountRows(group, false);
    for (int n = 0; n < count; ++n) {
        rows.push_back(table->GetRowIndex(group, n, false));
    }
    return rows;
}

// The path below the installation root of a file record's key: installed files and folders have keys
// "/a/b" (a folder "/a/"); the database's own records ("control", "md5sums") and the root "/" give false,
// as does a key with a segment that would leave the root.
bool installed_relative(const std::string &key, std::string &relative)
{
    // The root "/" has length 1 and stops here, and so does a record such as "control", which has
    // no leading slash.
    if (key.size() < 2 || key.front() != '/') {
        return false;
    }
    // For "/a/b/" this leaves "a/b" once the trailing slash is gone, and the loop then checks "a"
    // and "b". The output is overwritten before the segments are checked, so a caller may use it
    // only after a true result.
    relative = key.substr(1);
    if (relative.back() == '/') {
        relative.pop_back();
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find('/', start);
        // The last segment has no slash after it; npos as the length makes substr take the rest of
        // the text.
        if (!didize::is_plain_segment(relative.substr(start, end == std::string::npos ? end : end - start))) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

// Returns copies of the names, so the caller can walk them after the guard is released while its
// commands work on the cells and the queue. Rows without a package name are left out.
std::vector<std::string> listing_names(VxPackageTable *table, Listing listing)
{
    std::vector<std::string> names;
    VxPackageTableGuard hold(table);
    for (const int index : listing_rows(table, listing)) {
        const PackageInfoRecord *row = table->Lock(index);
        if (row != nullptr && row->package != nullptr) {
            names.emplace_back(row->package);
        }
        table->Unlock();
    }
    return names;
}

} // namespace

// ---- The processing of a command line ----

void VxTolvaTableViewController::HandleCommandLine(const char *text)
{
    // A line that comes too early, or while another is being processed, is dropped here and not
    // stored; RunHandedOverCommandLines tests the same flags before it calls. An empty line
    // passes, since it still has to reach the closing steps below.
    if (!mInitialCollectionDone || text == nullptr || mProcessingCommandLine) {
        DebugPrint("VxTolvaTableViewController::HandleCommandLine: bailing !mInitialCollectionDone: %d or "
                   "!commandLine: %d or mProcessingCommandLine: %d\n",
                   mInitialCollectionDone ? 0 : 1, text == nullptr ? 1 : 0, mProcessingCommandLine ? 1 : 0);
        return;
    }
    if (text[0] != '\0') {
        LogMessage("VxTolvaTableViewController::HandleCommandLine: %s\n", text);
    }
    // ProcessPackage reads this flag too: while it is set a removal is queued without the
    // uninstall question. It also keeps a second line from starting inside this one.
    mProcessingCommandLine = true;
    VxTolvaRunServices *app = vkGetRunServices();
    std::vector<VxCommandLineStep> steps = vkSplitCommandLine(text);
    for (VxCommandLineStep &step : steps) {
        int code = kVxTolvaExit_Success;
        if (step.uninstall) {
            if (step.missingName) {
                LogMessage("VxTolvaTableViewController::HandleCommandLine: uninstall command missing parameter\n");
                code = kVxTolvaExit_UnknownCommand;
            } else {
                code = RemovePackageByName(step.text.c_str());
            }
            if (app != nullptr) {
                app->SetExitCode(code);
            }
        } else {
            ParameterList parameters(step.parameters);
            // A success code says that the command was accepted. The installs and removals it
            // queued may still be running when the next step is processed.
            code = ProcessCommand(step.text.c_str(), parameters.get());
            if (code != kVxTolvaExit_Success) {
                LogMessage("VxTolvaTableViewController::HandleCommandLine: command: %s with parameter count: %d, "
                           "failed: %d\n",
                           step.text.c_str(), static_cast<int>(step.parameters.size()), code);
                if (app != nullptr) {
                    app->SetExitCode(code);
                }
            }
        }
        // The first failing step ends the line. What earlier steps have queued stays queued; with
        // steps A, B and C and a failure in B, A's work goes on and C is not started.
        if (code != kVxTolvaExit_Success) {
            break;
        }
    }
    mProcessingCommandLine = false;
    // RunHandedOverCommandLines holds its lines back while a command line is pending, so this has
    // to be cleared even when a step failed.
    if (app != nullptr) {
        app->SetPendingCommandLine(false);
    }
    // A hand-over that waits runs at the next tick; the run ends only after it.
    if (vkIsCommandLineMode() && mHandedOverLines.empty() && IsQueueDone()) {
        // The quit is only posted here, so this function and its callers still return normally.
        // With work left in the queue the test above fails and the run goes on.
        LogMessage("VxTolvaTableViewController::CheckForQuit: command line processing complete.\n");
        PostQuitMessage(0);
    }
}

namespace
{

// The keys of the queue's items and of the removals that wait for the installer.
std::set<std::string> work_keys(VxTolvaTableViewController &c)
{
    // Both sources give package paths, as the queue is keyed by path. A deferred removal is stored
    // by name, so its path comes from its cell; one whose cell is gone is left out. The set
    // removes duplicates between the two.
    std::set<std::string> keys;
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (int i = 0; i < queue->GetCount(); ++i) {
        if ((*queue)[i].name != nullptr) {
            keys.insert((*queue)[i].name);
        }
    }
    for (int i = 0; i < c.mDeferredRemovals.GetCount(); ++i) {
        VxTolvaTableViewCell *cell = c.FindCellByName(c.mDeferredRemovals[i]);
        if (cell != nullptr && cell->GetPackagePath() != nullptr) {
            keys.insert(cell->GetPackagePath());
        }
    }
    return keys;
}

} // namespace

void VxTolvaTableViewController::TakeHandedOverCommandLine(const char *text)
{
    if (text == nullptr) {
        return;
    }
    // The text is copied first, so it survives when the call below cannot run it yet.
    mHandedOverLines.emplace_back(text);
    RunHandedOverCommandLines();
}

// Runs the waiting lines in order of arrival, as long as nothing stands in the way: the first
// collection is done, no line is being processed or pending, and no question is open. Otherwise
// they stay in the list for a later call.
void VxTolvaTableViewController::RunHandedOverCommandLines()
{
    VxTolvaRunServices *app = vkGetRunServices();
    while (!mHandedOverLines.empty() && mInitialCollectionDone && !mProcessingCommandLine && !mPromptOpen &&
           app != nullptr && !app->HasPendingCommandLine()) {
        const std::string text = mHandedOverLines.front();
        // Removed before it runs, because HandleCommandLine ends a command-line run only when no
        // line is left waiting; the last one must not count itself.
        mHandedOverLines.erase(mHandedOverLines.begin());
        const std::set<std::string> before = work_keys(*this);
        // HandleCommandLine stores the codes of its steps in the exit code of this run. The value
        // is put back afterwards, so a handed-over line does not change what this run reports by
        // the codes of its steps.
        const int exitCode = app->GetExitCode();
        HandleCommandLine(text.c_str());
        app->SetExitCode(exitCode);
        // Whatever is queued or deferred now but was not before belongs to the handed-over line.
        // With {a} before and {a, b} after, only b is recorded in mHandedOverWork.
        for (const std::string &key : work_keys(*this)) {
            if (before.count(key) == 0) {
                mHandedOverWork.insert(key);
            }
        }
    }
}

// ---- The commands ----

namespace
{

using Controller = VxTolvaTableViewController;

// Applies one by-name method to the parameters in order and stops at the first failure. For a, b,
// c with b unknown, a has already been handed on, c is not tried and b's code is returned. No
// parameters at all count as success.
int run_each(Controller *c, VkDynaArray<char *> *parameters, int (Controller::*action)(const char *))
{
    for (int i = 0; i < parameters->GetCount(); ++i) {
        const int code = (c->*action)((*parameters)[i]);
        if (code != kVxTolvaExit_Success) {
            return code;
        }
    }
    return kVxTolvaExit_Success;
}

// Cannot go through run_each because each parameter picks its own method, by file or by name; it
// stops at the first failure in the same way.
int command_install(Controller *c, VkDynaArray<char *> *parameters)
{
    for (int i = 0; i < parameters->GetCount(); ++i) {
        const char *parameter = (*parameters)[i];
        const int code =
            names_a_file(parameter) ? c->InstallPackageByPath(parameter) : c->InstallPackageByName(parameter);
        if (code != kVxTolvaExit_Success) {
            return code;
        }
    }
    return kVxTolvaExit_Success;
}

// Walks a snapshot of the available names, so what the installs do to the table does not disturb
// the loop. A package that an earlier one has already queued is still not installed, and so does
// not stop the run.
int command_install_all(Controller *c, VkDynaArray<char *> *)
{
    for (const std::string &name : listing_names(c->mPackageTable, Listing::Available)) {
        const int code = c->InstallPackageByName(name.c_str());
        if (code != kVxTolvaExit_Success) {
            return code;
        }
    }
    return kVxTolvaExit_Success;
}

int command_remove(Controller *c, VkDynaArray<char *> *parameters)
{
    return run_each(c, parameters, &Controller::RemovePackageByName);
}

int command_update(Controller *c, VkDynaArray<char *> *parameters)
{
    return run_each(c, parameters, &Controller::UpdatePackageByName);
}

// A command-line run has nobody to ask and updates at once. Otherwise two or more updates need a
// Yes, a single one starts without a question, and none does nothing. Paused updates are resumed
// in each case where it goes ahead. A No is still a success.
int command_update_all(Controller *c, VkDynaArray<char *> *)
{
    if (vkIsCommandLineMode()) {
        c->UpdateAll(true);
        return kVxTolvaExit_Success;
    }
    const int updates = c->CountVisibleUpdates();
    // A message box runs its own message loop, in which other work of this controller could start.
    // The flag holds back RunHandedOverCommandLines and RunDeferredRemovals until the answer has
    // been acted on.
    c->mPromptOpen = true;
    if (updates > 1) {
        VxTolvaAppServices *app = vkGetAppServices();
        const std::string caption = string_text(kPackageListText_UpdateAllCaption);
        const char *formatted = VxEnvironment::GetString(kPackageListText_UpdateAllQuestion, updates);
        const std::string text = formatted != nullptr ? formatted : "";
        const HWND owner = vkGetViewHost() != nullptr ? vkGetViewHost()->GetWindow() : nullptr;
        if (app != nullptr &&
            app->MessageBoxUTF8(owner, text.c_str(), caption.c_str(), MB_ICONQUESTION | MB_YESNO) == IDYES) {
            c->UpdateAll(true);
        }
    } else if (updates == 1) {
        c->UpdateAll(true);
    }
    c->mPromptOpen = false;
    return kVxTolvaExit_Success;
}

// The guard spans both the collecting of the indexes and the printing, so that no row moves
// between the two.
int list_rows(Controller *c, Listing listing)
{
    VxPackageTable *table = c->mPackageTable;
    VxPackageTableGuard hold(table);
    const std::vector<int> rows = listing_rows(table, listing);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PackageInfoRecord *row = table->Lock(rows[i]);
        if (row != nullptr) {
            // The flag tells the formatter whether another record follows: three rows get true,
            // true, false.
            c->PrintPackageRecord(row, i + 1 < rows.size());
        }
        table->Unlock();
    }
    return kVxTolvaExit_Success;
}

int list_updates(Controller *c, VkDynaArray<char *> *)
{
    return list_rows(c, Listing::Updates);
}
int list_installed(Controller *c, VkDynaArray<char *> *)
{
    return list_rows(c, Listing::Installed);
}
int list_available(Controller *c, VkDynaArray<char *> *)
{
    return list_rows(c, Listing::Available);
}
int list_all(Controller *c, VkDynaArray<char *> *)
{
    return list_rows(c, Listing::All);
}

// Reports through its return value: the number of visible updates becomes the command's code. A
// number that differs from kVxTolvaExit_Success is therefore logged as a failure, stored as the
// exit code and ends the line, so steps after this one may not run.
int command_check_for_updates(Controller *c, VkDynaArray<char *> *)
{
    if (!vkIsCommandLineMode()) {
        return kVxTolvaExit_Success;
    }
    if (VxTolvaRunServices *app = vkGetRunServices()) {
        app->StopWatchdog();
    }
    return c->CountVisibleUpdates();
}

int command_help(Controller *, VkDynaArray<char *> *)
{
    vkLogMessageText(string_text(kString_Help).c_str());
    return kVxTolvaExit_Success;
}

int command_version(Controller *, VkDynaArray<char *> *)
{
    std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
    vkGetProductVersion(&major, &minor, &build, &revision);
    const char *text = VxEnvironment::GetString(kString_Version, static_cast<int>(major), static_cast<int>(minor),
                                                static_cast<int>(build), static_cast<int>(revision));
    LogMessage("%s\n", text != nullptr ? text : "");
    return kVxTolvaExit_Success;
}

// Adds nothing to the queue; it only starts what the queue already holds.
int command_resume(Controller *c, VkDynaArray<char *> *)
{
    LogMessage("VxTolvaTableViewController::ProcessCommand: resuming after auto-update\n");
    c->KickoffQueueInstall();
    return kVxTolvaExit_Success;
}

// Needs a snapshot of names because PrintPackageFiles looks up each package in the database by
// name. The true asks for the icacls form of the lines.
int command_dump_all_paths(Controller *c, VkDynaArray<char *> *)
{
    for (const std::string &name : listing_names(c->mPackageTable, Listing::Installed)) {
        c->PrintPackageFiles(name.c_str(), true);
    }
    return kVxTolvaExit_Success;
}

// Switches the application controller answers before the window exists: nothing more to do here.
int handled_at_start(Controller *, VkDynaArray<char *> *)
{
    // The table entries that lead here still matter: without them ProcessCommand would report
    // these switches as unknown, which ends the line with an error code.
    return kVxTolvaExit_Success;
}

struct CommandEntry {
    const char *name;
    int (*run)(Controller *, VkDynaArray<char *> *);
};

// Names are compared whole and with case, so "-install" does not catch "-installAll" and the order
// of the entries is free. A new command needs a function of this signature and a line here.
const CommandEntry kCommands[] = {
    {"-remove", command_remove},
    {"-installAll", command_install_all},
    {"-install", command_install},
    {"-updateAll", command_update_all},
    {"-update", command_update},
    {"-listUpdates", list_updates},
    {"-listInstalled", list_installed},
    {"-listAvailable", list_available},
    {"-listAll", list_all},
    {"-checkForUpdates", command_check_for_updates},
    {"-help", command_help},
    {"-version", command_version},
    {"-resume", command_resume},
    {"-dumpAllPaths", command_dump_all_paths},
    {"-interactive", handled_at_start},
    {"-listSources", handled_at_start},
    {"-currentSource", handled_at_start},
    {"-switchSource", handled_at_start},
    {"-dumpQueue", handled_at_start},
};

} // namespace

int VxTolvaTableViewController::ProcessCommand(const char *command, VkDynaArray<char *> *parameters)
{
    if (command == nullptr) {
        return kVxTolvaExit_UnknownCommand;
    }
    // Stands in for a null parameter list, so the command functions can read the count without a
    // test of their own.
    VkDynaArray<char *> none;
    for (const CommandEntry &entry : kCommands) {
        if (std::strcmp(entry.name, command) == 0) {
            return entry.run(this, parameters != nullptr ? parameters : &none);
        }
    }
    LogMessage("VxTolvaTableViewController::ProcessCommand: unknown command: %s\n", command);
    return kVxTolvaExit_UnknownCommand;
}

// ---- The listings ----

void VxTolvaTableViewController::PrintPackageRecord(const PackageInfoRecord *row, bool moreFollow)
{
    if (row == nullptr) {
        return;
    }
    vkLogMessageText(vkFormatPackageRecord(*row, moreFollow).c_str());
}

// Walks the package's file map and prints the entries that lie below the installation root and
// still exist on disk. Without a database it returns kNoDatabase; a null name, a finished listing
// and one cut short by an exception all return 0, the last with a log line and the lines already
// printed.
int VxTolvaTableViewController::PrintPackageFiles(const char *packageName, bool icaclsForm)
{
    VxTolvaManager *manager = VxTolvaManager::PeekInstance();
    package_database *database = manager != nullptr ? manager->GetDatabase() : nullptr;
    if (database == nullptr) {
        return kNoDatabase;
    }
    if (packageName == nullptr) {
        return 0;
    }
    try {
        const zodu_filename::uri_filename root = database->install_directory();
        std::string relative;
        for (const auto &entry : database->package_file_map(zodu_filename::uri_filename(packageName))) {
            // Skips the database's own records and keys that would lead outside the root, before a
            // path is built from them.
            if (!installed_relative(entry.first, relative)) {
                continue;
            }
            // A file the package no longer has on the disk (one a delta deleted) is not listed.
            const std::string path = root.joined_with(relative).to_text(true);
            if (vkFileExists(path.c_str())) {
                vkLogMessageText(vkFormatPackageFileLine(path, icaclsForm).c_str());
            }
        }
    } catch (const std::exception &e) {
        LogMessage("VxTolvaTableViewController::PrintPackageFiles: Exception: %s\n", e.what());
    }
    return 0;
}
