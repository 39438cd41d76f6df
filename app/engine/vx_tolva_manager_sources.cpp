// The manager's source lists: the candidate repositories (remote list by model, alternative list,
// local folders), the copies the user-interface thread reads, and the repositories registered with the
// database and described. The choice and the rebuild are in vx_tolva_manager_source_choice.cpp.
#include "app/engine/vx_tolva_manager.h"

#include <netlistmgr.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/core/string_ids.h"
#include "app/core/utf16_text.h"
#include "app/engine/core_folder_file.h"
#include "app/engine/http_message.h"
#include "app/engine/source_documents.h"
#include "app/engine/source_lines.h"
#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/uri_filename_messages.h"

namespace
{

// Candidate repositories are gathered here as lists of source lines, from a downloaded document, a
// file in the core folder and the folders beside the program. The rebuild stores those lists in
// members, and the user-interface thread gets copies made under mMutex. On the database side,
// ReadSources parses the finished sources.list and registers each entry once, until a repository
// change resets mSourcesRegistered. The same mutex guards the database's repository list, which
// GetRepositoryURLs copies before it turns the locations into text.
constexpr int kLocalRepositoryLimit = 16;

const char kAltSources[] = "alt-sources.list";
const char kMasterSources[] = "master-sources.list";
const char kSourceNames[] = "sources.names";

void free_paths(char **paths, int count)
{
    for (int i = 0; i < count; ++i) {
        vkFree(paths[i]);
    }
}

// A copy of the list made under the mutex: the lists are replaced on the manager thread while the
// user-interface thread fills its menu from them. The member itself is read under the mutex too: a
// pointer taken before the lock may be freed by a rebuild before the copy starts.
VkDynaArray<char *> *copy_under(VkMutex &mutex, VkDynaArray<char *> *const &list)
{
    mutex.Lock();
    VkDynaArray<char *> *copy = vkCopySourceLineList(list);
    mutex.Unlock();
    return copy;
}

} // namespace

// ---- Connectivity ----

namespace
{
// A negative value asks Windows, 0 answers offline and a positive value answers online.
std::atomic<int> gInternetAnswerForTesting{-1};
} // namespace

void VxTolvaManager::SetInternetAnswerForTesting(int answer)
{
    gInternetAnswerForTesting = answer;
}

bool VxTolvaManager::IsInternetAvailable()
{
    if (const int answer = gInternetAnswerForTesting; answer >= 0) {
        return answer != 0;
    }
    static bool logged = false;
    // The manager thread has no COM of its own: join the process's multithreaded apartment for the call.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    INetworkListManager *manager = nullptr;
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    // Keeps a failed query apart from a real answer of 0, which means disconnected. Both return
    // false, but only a real answer is logged and uses up the one-time log.
    bool known = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                   reinterpret_cast<void **>(&manager)))) {
        known = SUCCEEDED(manager->GetConnectivity(&connectivity));
        manager->Release();
    }
    // Each successful CoInitializeEx needs its own CoUninitialize, also when it reports that COM
    // was already initialized on this thread. If the thread already has another apartment model
    // the call fails, and an uninitialize here would then undo someone else's initialization.
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    if (!known) {
        return false;
    }
    if (!logged) {
        // The state is logged once per process, at the first query that succeeds; later changes of
        // the connection are not logged.
        logged = true;
        static const struct {
            int bit;
            const char *text;
        } kBits[] = {
            {0x1, "VxTolvaManager::IsInternetAvailable: IP4 has no traffic\n"},
            {0x20, "VxTolvaManager::IsInternetAvailable: IP4 Local\n"},
            {0x10, "VxTolvaManager::IsInternetAvailable: IP4 Subnet\n"},
            {0x2, "VxTolvaManager::IsInternetAvailable: IP6 has no traffic\n"},
            {0x200, "VxTolvaManager::IsInternetAvailable: IP6 Local\n"},
            {0x100, "VxTolvaManager::IsInternetAvailable: IP6 Subnet\n"},
        };
        for (const auto &b : kBits) {
            if ((connectivity & b.bit) != 0) {
                LogMessage("%s", b.text);
            }
        }
        // The value 0 has no bit for the loop above to match, so it needs a message of its own.
        if (connectivity == 0) {
            LogMessage("VxTolvaManager::IsInternetAvailable: Completely disconnected\n");
        }
    }
    // One protocol with internet access is enough. IPv4 internet (0x40) with IPv6 lacking traffic
    // (0x2) gives 0x42: the loop logs the IPv6 line and the answer is true. A local network alone,
    // 0x20, gives false.
    return (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
}

// ---- The candidate lists ----

bool VxTolvaManager::AltSourcesFileExists()
{
    return VxCoreFolderFile(kAltSources).Exists();
}

VkDynaArray<char *> *VxTolvaManager::GetAltSources()
{
    // This reads the file afresh for the rebuild and returns a new list; GetAltSourcesList copies
    // the list that the last rebuild stored.
    VxCoreFolderFile file(kAltSources);
    std::string bytes;
    if (!file.ReadMapped(bytes)) {
        LogMessage("VxTolvaManager::GetAltSources: Unable to open %s\n", file.GetPathOr(kAltSources));
        return nullptr;
    }
    return vkMakeSourceLineList(bytes.data(), bytes.size());
}

VkDynaArray<char *> *VxTolvaManager::CollectRemoteSources()
{
    // IsRunningOnFerrand also answers false when the hardware cannot be determined, so an unknown
    // machine gets the general list.
    const std::string address = vkLoadStringUTF8(IsRunningOnFerrand() ? kString_FerrandSources : kString_RemoteSources);
    if (address.empty()) {
        LogMessage("VxTolvaManager::CollectRemoteSources: we don't have a URL!!\n");
        return nullptr;
    }
    try {
        std::string bytes;
        // A failed download gives null, which the rebuild treats as having no remote candidates.
        return vkDownloadDocument(address, bytes) ? vkMakeSourceLineList(bytes.data(), bytes.size()) : nullptr;
    } catch (const std::exception &e) {
        LogMessage("VxTolvaManager::CollectRemoteSources: Exception: %s\n", e.what());
        VxCoreFolderFile(kMasterSources).Delete();
        return nullptr;
    }
}

bool VxTolvaManager::FolderHasFile(const char *folder, const char *name)
{
    if (folder == nullptr || name == nullptr) {
        return false;
    }
    VkWideText path((std::string(folder) + "\\" + name).c_str());
    // A path that cannot be converted to UTF-16 is treated as a missing file. A directory of that
    // name does not count either.
    const DWORD attributes = path.get() != nullptr ? GetFileAttributesW(path.get()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int VxTolvaManager::FindLocalRepositories(const char *folder, char **array, int capacity)
{
    // There are two modes. With a null array the capacity is ignored and the result is 0 or 1, as
    // the search stops at the first hit. With an array, up to capacity paths are stored, and the
    // caller frees each with vkFree.
    if (folder == nullptr || (array != nullptr && capacity <= 0)) {
        return 0;
    }
    VkWideText pattern((std::string(folder) + "\\*.*").c_str());
    WIN32_FIND_DATAW entry;
    HANDLE find = pattern.get() != nullptr ? FindFirstFileW(pattern.get(), &entry) : INVALID_HANDLE_VALUE;
    if (find == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int found = 0;
    do {
        // Only direct subfolders are candidates; the entries for the folder itself and its parent
        // are skipped. In this do-while loop, continue still evaluates the condition, so
        // FindNextFileW moves on to the next entry.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || std::wcscmp(entry.cFileName, L".") == 0 ||
            std::wcscmp(entry.cFileName, L"..") == 0) {
            continue;
        }
        char *name = vkUTF16ToUTF8(entry.cFileName);
        if (name == nullptr) {
            continue;
        }
        const std::string path = std::string(folder) + "\\" + name;
        vkFree(name);
        // The index file is what makes a subfolder a repository.
        if (!FolderHasFile(path.c_str(), "index.tar.gz")) {
            continue;
        }
        if (array == nullptr) {
            found = 1;
            break;
        }
        array[found] = vkDuplicateString(path.c_str());
        // A failed copy does not advance the count, so the next hit reuses the slot and the first
        // found entries are all valid. The loop stops when found reaches capacity, which keeps the
        // index in range.
        if (array[found] != nullptr) {
            ++found;
        }
    } while (found < (array != nullptr ? capacity : 1) && FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

VkDynaArray<char *> *VxTolvaManager::CollectLocalSources()
{
    VxTolvaAppServices *app = vkGetAppServices();
    char *folder = app != nullptr ? app->GetModuleDirectory() : nullptr;
    char *paths[kLocalRepositoryLimit] = {};
    const int count = FindLocalRepositories(folder, paths, kLocalRepositoryLimit);
    vkFree(folder);
    VkDynaArray<char *> *list = nullptr;
    for (int i = 0; i < count; ++i) {
        char *line = vkMakeLocalSourceLine(paths[i]);
        if (line == nullptr) {
            continue;
        }
        // The list is made at the first usable line, so having no local repositories gives null
        // and not an empty list.
        if (list == nullptr) {
            list = new (std::nothrow) VkDynaArray<char *>();
        }
        if (list == nullptr) {
            vkFree(line);
            continue;
        }
        const int before = list->GetCount();
        *list << line;
        // The append is checked by the count: if it did not grow, the list did not take the line,
        // which then has to be freed here.
        if (list->GetCount() == before) {
            vkFree(line);
        }
    }
    free_paths(paths, count);
    return list;
}

// ---- What the user-interface thread reads ----

VkDynaArray<char *> *VxTolvaManager::GetRemoteSourcesList()
{
    // The caller gets a list of its own, which a later rebuild does not touch, and has to free it.
    return copy_under(mMutex, mRemoteSources);
}

VkDynaArray<char *> *VxTolvaManager::GetAltSourcesList()
{
    return copy_under(mMutex, mAltSources);
}

VkDynaArray<char *> *VxTolvaManager::GetLocalSourcesList()
{
    return copy_under(mMutex, mLocalSources);
}

int VxTolvaManager::FindStringInList(const char *text, VkDynaArray<char *> *list)
{
    return vkFindSourceLine(text, list);
}

char *VxTolvaManager::GetCurrentMasterRepo()
{
    // The answer comes from the master file and not from the stored preference, so it follows what
    // the last rebuild chose. Only the first line counts: with several local folders, the first
    // stands for all.
    VxCoreFolderFile master(kMasterSources);
    std::string bytes;
    if (!master.ReadMapped(bytes)) {
        LogMessage("VxTolvaManager::GetCurrentMasterRepo: Unable to open %s\n", master.GetPathOr(kMasterSources));
        return nullptr;
    }
    char *first = vkFirstSourceLine(bytes.data(), bytes.size());
    char *address = first != nullptr ? vkSourceLineToURL(first) : nullptr;
    vkFree(first);
    return address;
}

char *VxTolvaManager::LookupNameForURL(const char *address)
{
    VxCoreFolderFile names(kSourceNames);
    std::string bytes;
    if (!names.ReadMapped(bytes)) {
        // Without the names document (not fetched yet, or offline, when the failed download leaves it
        // empty) the address is shown: no failure.
        if (names.Exists() && !names.IsEmpty()) {
            LogMessage("VxTolvaManager::LookupNameForURL: Unable to open %s\n", names.GetPathOr(kSourceNames));
        } else {
            DebugPrint("VxTolvaManager::LookupNameForURL: Unable to open %s\n", names.GetPathOr(kSourceNames));
        }
        return nullptr;
    }
    return vkLookupSourceName(bytes.data(), bytes.size(), address);
}

// ---- The database's repositories ----

bool VxTolvaManager::ReadSource(std::vector<source_entry_t> &entries)
{
    // ReadSources must have checked mDatabase before this call, as it is used here without a test.
    const zodu_filename::uri_filename name = mDatabase->database_directory().joined_with("core/sources.list");
    if (!name.path_exists()) {
        LogMessage("VxTolvaManager::ReadSource: %s can't be found!!!\n", name.to_text(true).c_str());
        return false;
    }
    memfile::memory_file file;
    file.read_file(name);
    repository_index::parse_sources_list(file, entries);
    return true;
}

bool VxTolvaManager::ReadSources(repository_index &index)
{
    (void)index; // the entries come from the database's own sources list
    // Makes repeated calls cheap and keeps the same folders from being added twice.
    // RepositoryChangedInternal clears the flag when the sources change.
    if (mSourcesRegistered) {
        return true;
    }
    if (mDatabase == nullptr) {
        return false;
    }
    std::vector<source_entry_t> entries;
    if (!ReadSource(entries) || entries.empty()) {
        // A missing file and a file without entries both end here. For a missing one, ReadSource
        // has already logged the path, so two lines appear. The flag stays 0, and the next call
        // tries again.
        if (entries.empty()) {
            LogMessage("VxTolvaManager::ReadSources: no sources found!\n");
        }
        return false;
    }
    for (const source_entry_t &entry : entries) {
        // The library reads a repository's index over http only; without this line its failure would name
        // no cause.
        HttpUrl address;
        if (ParseHttpUrl(entry.uri() + "/" + entry.distribution(), address) && address.secure) {
            LogMessage("VxTolvaManager::ReadSources: %s: repositories are read over http only, not https (package "
                       "files may be on https)\n",
                       entry.uri().c_str());
        }
        const zodu_filename::uri_filename location(entry.uri() + "/" + entry.distribution());
        // The list is read under the mutex on the user-interface thread: it must not grow meanwhile.
        mMutex.Lock();
        try {
            // The location joins the two parts of an entry with a slash: a URI ending in "/repo"
            // and the distribution "stable" give "/repo/stable".
            mDatabase->add_repository_folder(location);
        } catch (...) {
            // The mutex is locked by hand, so it must be released before the exception leaves, or
            // the next reader would wait forever. The flag is not set in that case.
            mMutex.Unlock();
            throw;
        }
        mMutex.Unlock();
    }
    mSourcesRegistered = 1;
    return true;
}

VkDynaArray<char *> *VxTolvaManager::GetRepositoryURLs()
{
    if (mDatabase == nullptr) {
        return nullptr;
    }
    mMutex.Lock();
    // The locations are copied so that the lock is held only briefly; the texts are made after it
    // is released. A null result can mean no database, no repositories or no memory.
    const std::vector<zodu_filename::uri_filename> locations = mDatabase->repository_list();
    mMutex.Unlock();
    if (locations.empty()) {
        return nullptr;
    }
    auto *list = new (std::nothrow) VkDynaArray<char *>();
    if (list == nullptr) {
        return nullptr;
    }
    for (const zodu_filename::uri_filename &location : locations) {
        // Shown and logged: never with a password.
        char *text = vkDuplicateString(zodu_filename::text_without_password(location.to_text(false)).c_str());
        if (text == nullptr) {
            continue;
        }
        const int before = list->GetCount();
        *list << text;
        // As in CollectLocalSources, an unchanged count means that the text was not taken and is
        // still owned here.
        if (list->GetCount() == before) {
            vkFree(text);
        }
    }
    return list;
}

char *VxTolvaManager::GetRepositoryURLsText(bool escape)
{
    VkDynaArray<char *> *list = GetRepositoryURLs();
    // The joined text is separate from the list, which can be deleted right after.
    // RepositoryChangedInternal passes false because its log record does the escaping; the caller
    // frees the result.
    char *text = vkJoinRepositoryTexts(list, escape);
    vkDeleteStringArray(list);
    return text;
}

int VxTolvaManager::GetIndexUpdateStatus()
{
    VxTolvaManager *manager = PeekInstance();
    // Without a manager the answer is 0, the same value that Initialize sets at the start.
    return manager != nullptr ? manager->mIndexStatus : 0;
}
