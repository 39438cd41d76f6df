// The manager's choice of a source: the rebuild of the lists, the stored choice, local folders, the
// alternative and remote lists and the default line written as "master-sources.list", that list resolved
// into the library's "sources.list" (through the source's "repo.list" for an HTTP source), the source
// names, and the repository change.
#include "app/engine/vx_tolva_manager.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/analytics_log.h"
#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "app/engine/core_folder_file.h"
#include "app/engine/source_documents.h"
#include "app/engine/source_lines.h"
#include "app/engine/vx_tolva_prefs.h"
#include "package_library/database/package_database.h"

namespace
{

// A rebuild narrows the candidate repositories to one master list and resolves that into the
// sources.list the database reads. CreateOrUpdateSourcesList drives it: it remembers and deletes
// the old files, gathers candidates, swaps them in under mMutex, lets a choosing method write a
// file and then runs the indirection. The steps pass their results on mostly through files, so a
// sources.list still absent at the end means that nothing was resolved, and keep_last_sources_list
// decides whether the old one returns. RepositoryChangedInternal clears the database's
// registrations before it starts a rebuild.
constexpr int kLocalRepositoryLimit = 16;

const char kMasterSources[] = "master-sources.list";
const char kSources[] = "sources.list";
const char kSourceNames[] = "sources.names";
const char kUpdateIndex[] = "update.index";
const char kBuiltInSource[] = "zodu http://updates.vorlex.com/parcelry/fallback System\n";

// A new text: the program's folder, or null.
char *module_directory()
{
    // Without application services the folder is null, which FindLocalRepositories answers with no
    // repositories. Callers release the text with vkFree.
    VxTolvaAppServices *app = vkGetAppServices();
    return app != nullptr ? app->GetModuleDirectory() : nullptr;
}

// Writes lastSources (the list before the rebuild) back as "sources.list" when the rebuild made none for
// the same source: the master list chosen now (chosen, read before the indirection, which deletes it when
// it fails) is the one the last list came from, lastMaster. That master goes back too, so that the list in
// use and the source the menu marks stay a pair. Another source's packages never stand in for those of
// the source the user chose.
void keep_last_sources_list(const std::string &lastSources, const std::string &lastMaster, const std::string &chosen)
{
    VxCoreFolderFile sources(kSources);
    // The rebuild deleted the old file at its start, so a list that exists here is a new one. A
    // default line written by DefaultSourcesList counts too and is left alone.
    if (lastSources.empty() || sources.Exists()) {
        return;
    }
    // The texts are compared whole. If the last master held the line of source A and A is chosen
    // again, the old list returns; if B is chosen, it does not. An empty text means that no master
    // line was chosen.
    if (chosen.empty() || chosen != lastMaster) {
        LogMessage("VxTolvaManager::CreateOrUpdateSourcesList: no sources list for the newly chosen source\n");
        return;
    }
    LogMessage("VxTolvaManager::CreateOrUpdateSourcesList: no new sources list, keeping the last one\n");
    if (!sources.Create() || !sources.Write(lastSources.data(), lastSources.size())) {
        LogMessage("VxTolvaManager::CreateOrUpdateSourcesList: Unable to write %s\n", sources.GetPathOr(kSources));
        sources.Close();
        sources.Delete();
        return;
    }
    sources.Close();
    VxCoreFolderFile master(kMasterSources);
    // The master was there before the indirection, so it is missing only if an exception made the
    // indirection delete it. When the download merely returned false, the file is still in place
    // and stays as it is.
    if (!master.Exists() && master.Create()) {
        master.Write(chosen.data(), chosen.size());
        master.Close();
    }
}

} // namespace

void VxTolvaManager::CreateOrUpdateSourcesList()
{
    const bool online = IsInternetAvailable();
    // The last good list stays in use when the new one cannot be had (a server out of reach).
    std::string lastSources;
    std::string lastMaster;
    // Both texts must be read before the loop below deletes their files.
    VxCoreFolderFile(kSources).ReadMapped(lastSources);
    VxCoreFolderFile(kMasterSources).ReadMapped(lastMaster);
    // Later steps judge by existence: DefaultSourcesList keeps a sources.list that it finds, and a
    // leftover one would pass for the result of this rebuild.
    for (const char *name : {kUpdateIndex, kMasterSources, kSources, kSourceNames}) {
        VxCoreFolderFile(name).Delete();
    }
    // The new lists are made aside and put in place under the mutex, where readers copy them.
    VkDynaArray<char *> *alt = AltSourcesFileExists() ? GetAltSources() : nullptr;
    VkDynaArray<char *> *remote = online ? CollectRemoteSources() : nullptr;
    VkDynaArray<char *> *local = CollectLocalSources();
    mMutex.Lock();
    std::swap(mAltSources, alt);
    std::swap(mRemoteSources, remote);
    std::swap(mLocalSources, local);
    mMutex.Unlock();
    // After the swap these pointers hold the former lists. They can be freed outside the lock
    // because copy_under holds mMutex for its whole copy and keeps no pointer into the list.
    vkDeleteStringArray(alt);
    vkDeleteStringArray(remote);
    vkDeleteStringArray(local);

    if (online) {
        ReadRemoteSourceNames();
    }
    char *last = VxTolvaPrefs::CopyLastRepoURL();
    // The order of the tests matters: a stored line that is no longer among the candidates must
    // not reach the master list. If any test fails, the choice below is made instead.
    const bool chosen = last != nullptr && FindRepoInAvailableSources(last) && UseSelectedSourceList(last);
    vkFree(last);
    if (!chosen) {
        char *folder = module_directory();
        // The null array turns the search into a yes-or-no question, so there are no paths to
        // free.
        const bool hasLocal = FindLocalRepositories(folder, nullptr, 0) > 0;
        vkFree(folder);
        if (hasLocal) {
            ReadLocalSourcesList();
        } else {
            ReadRemoteSourcesList(mRemoteSources, mAltSources);
        }
    }
    std::string master;
    VxCoreFolderFile(kMasterSources).ReadMapped(master);
    PerformSourcesListIndirection();
    keep_last_sources_list(lastSources, lastMaster, master);
}

void VxTolvaManager::ReadRemoteSourceNames()
{
    const std::string address = vkLoadStringUTF8(kString_SourceNames);
    if (address.empty()) {
        LogMessage("VxTolvaManager::ReadRemoteSourceNames: Unable to get sources.names URL from resources\n");
        return;
    }
    VxCoreFolderFile names(kSourceNames);
    // The file is created before the download, so a failed download leaves it empty.
    // LookupNameForURL takes an empty file as names not fetched and logs no failure.
    if (!names.Create()) {
        LogMessage("VxTolvaManager::ReadRemoteSourceNames: Unable to open sources.names for writing");
        return;
    }
    try {
        std::string bytes;
        if (vkDownloadDocument(address, bytes)) {
            names.Write(bytes.data(), bytes.size());
        }
    } catch (...) {
        LogMessage("VxTolvaManager::ReadRemoteSourceNames: Silent error, could not download sources.names\n");
    }
    names.Close();
}

bool VxTolvaManager::FindRepoInAvailableSources(const char *line)
{
    // The rebuild calls this after the swap, so the new lists are searched. Index 0 is a hit,
    // hence the comparison instead of a truth test.
    if (FindStringInList(line, mAltSources) >= 0 || FindStringInList(line, mRemoteSources) >= 0 ||
        FindStringInList(line, mLocalSources) >= 0) {
        return true;
    }
    LogMessage("VxTolvaManager::FindRepoInAvailableSources: going back to defaults, repo is not in list: %s\n",
               line != nullptr ? line : "");
    return false;
}

bool VxTolvaManager::UseSelectedSourceList(const char *line)
{
    if (line == nullptr) {
        return false;
    }
    VxCoreFolderFile master(kMasterSources);
    if (!master.Create()) {
        LogMessage("VxTolvaManager::UseSelectedSourceList: Unable to open %s for writing\n", kMasterSources);
        return false;
    }
    // A line and one line feed is also what ReadRemoteSourcesList writes. The same source
    // therefore gives the same master text each time, which the comparison in
    // keep_last_sources_list needs.
    master.Write(line);
    master.Write("\n");
    master.Close();
    return true;
}

void VxTolvaManager::ReadLocalSourcesList()
{
    char *folder = module_directory();
    LogMessage("VxTolvaManager::ReadLocalSourcesList: reading from a local repository: %s\n",
               folder != nullptr ? folder : "");
    char *paths[kLocalRepositoryLimit] = {};
    const int count = FindLocalRepositories(folder, paths, kLocalRepositoryLimit);
    vkFree(folder);
    if (count == 0) {
        LogMessage("VxTolvaManager::ReadLocalSourcesList: no local repositories found.\n");
        return;
    }
    VxCoreFolderFile master(kMasterSources);
    const bool open = master.Create();
    if (!open) {
        LogMessage("VxTolvaManager::ReadLocalSourcesList: failed to open sources file.\n");
    }
    for (int i = 0; i < count; ++i) {
        // When the master could not be opened no line is made, but the loop still runs because it
        // also frees the paths.
        char *line = open ? vkMakeLocalSourceLine(paths[i]) : nullptr;
        if (line != nullptr) {
            master.Write(line);
            master.Write("\n");
        }
        vkFree(line);
        vkFree(paths[i]);
    }
    master.Close();
}

void VxTolvaManager::ReadRemoteSourcesList(VkDynaArray<char *> *remote, VkDynaArray<char *> *alt)
{
    VxCoreFolderFile master(kMasterSources);
    if (!master.Create()) {
        LogMessage("VxTolvaManager::ReadRemoteSourcesList: Unable to open sources.list for writing\n");
        DefaultSourcesList();
        return;
    }
    // The alternative list outranks the remote one, and an empty list counts as missing: with no
    // alternative lines and three remote ones, the first remote line is written.
    VkDynaArray<char *> *from = alt != nullptr && alt->GetCount() > 0         ? alt
                                : remote != nullptr && remote->GetCount() > 0 ? remote
                                                                              : nullptr;
    if (from == nullptr) {
        master.Close();
        // The default goes straight into sources.list, while the master stays behind without a
        // line. The indirection then finds nothing to resolve and does not overwrite the default.
        DefaultSourcesList();
        return;
    }
    try {
        if (!master.Write((*from)[0]) || !master.Write("\n")) {
            throw std::runtime_error(std::string("cannot write ") + kMasterSources);
        }
        master.Close();
    } catch (const std::exception &e) {
        LogMessage("VxTolvaManager::ReadRemoteSourcesList: Exception: %s\n", e.what());
        master.Close();
        // The master goes before the default is written, so that the indirection cannot resolve a
        // half-written line and replace the default.
        master.Delete();
        DefaultSourcesList();
    }
}

void VxTolvaManager::DefaultSourcesList()
{
    VxCoreFolderFile sources(kSources);
    if (sources.Exists()) {
        return;
    }
    std::string line = vkLoadStringUTF8(kString_DefaultSource);
    if (line.empty()) {
        line = kBuiltInSource;
    }
    if (!sources.Create()) {
        LogMessage("VxTolvaManager::DefaultSourcesList: Unable to open sources.list for writing\n");
        return;
    }
    sources.Write(line.data(), line.size());
    sources.Close();
}

void VxTolvaManager::PerformSourcesListIndirection()
{
    VxCoreFolderFile master(kMasterSources);
    std::string bytes;
    if (!master.ReadMapped(bytes)) {
        LogMessage("VxTolvaManager::PerformSourcesListIndirection: Unable to open %s\n",
                   master.GetPathOr(kMasterSources));
        return;
    }
    char *first = vkFirstSourceLine(bytes.data(), bytes.size());
    if (first == nullptr) {
        return;
    }
    char *address = vkSourceLineToURL(first);
    vkFree(first);
    const std::string url = address != nullptr ? address : "";
    vkFree(address);
    VxCoreFolderFile sources(kSources);
    try {
        if (vkStartsWithHTTP(url.c_str())) {
            // An HTTP source publishes its own list: an address ending in "/stable" is asked for
            // "/stable/repo.list", and that document becomes sources.list instead of the master's
            // text.
            const std::string repoList = url + "/repo.list";
            std::string remote;
            // The download comes before Create, so a failed one leaves no empty sources.list
            // behind and keep_last_sources_list can tell that none was made.
            if (!vkDownloadDocument(repoList, remote)) {
                LogMessage("VxTolvaManager::PerformSourcesListIndirection: no repo data from %s\n", repoList.c_str());
            } else if (!sources.Create()) {
                LogMessage("VxTolvaManager::PerformSourcesListIndirection: Unable to copy remote repo data into %s "
                           "for writing\n",
                           sources.GetPathOr(kSources));
            } else {
                sources.Write(remote.data(), remote.size());
                sources.Close();
            }
            return;
        }
        if (!sources.Create()) {
            LogMessage("VxTolvaManager::PerformSourcesListIndirection: Unable to copy local repo data into %s for "
                       "writing\n",
                       sources.GetPathOr(kSources));
            return;
        }
        // The first line only decides the kind of source; here the whole master is copied, so a
        // master with three local folders gives three lines.
        sources.Write(bytes.data(), bytes.size());
        sources.Close();
    } catch (const std::exception &e) {
        LogMessage("VxTolvaManager::PerformSourcesListIndirection: Exception: %s\n", e.what());
        sources.Close();
        master.Delete();
    }
}

void VxTolvaManager::RepositoryChangedInternal()
{
    // ReadSources returns at once while this is set, so without the reset it would not read the
    // rebuilt sources.list.
    mSourcesRegistered = 0;
    if (mDatabase != nullptr) {
        mMutex.Lock();
        // The list is emptied so that the former source's locations do not remain beside the new
        // ones. The mutex is needed because GetRepositoryURLs copies this list under it.
        mDatabase->replace_repository_list(std::vector<zodu_filename::uri_filename>());
        mMutex.Unlock();
    }
    CreateOrUpdateSourcesList();
    CollectPackageInfoInternal(false);
    // One location a line: the record escapes each line feed once.
    char *text = GetRepositoryURLsText(false);
    if (text != nullptr) {
        LogAnalyticsEvent("Analytics.Application.RepoChanged", "\"Repository\":\"%s\"", text);
    }
    vkFree(text);
}
