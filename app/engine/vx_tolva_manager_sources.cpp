// The manager's source lists: candidate repositories from the remote list, the alternative list and
// local folders, the chosen source written as "master-sources.list" and resolved into "sources.list",
// the display names, the registration of the repositories and the repository change.
#include "app/engine/vx_tolva_manager.h"

#include <netlistmgr.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/core/analytics_log.h"
#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/core/vx_tolva_file.h"
#include "app/engine/source_lines.h"
#include "app/engine/vx_tolva_prefs.h"
#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/memory_file.h"

namespace
{

constexpr int kString_RemoteSources = 102;
constexpr int kString_DefaultSource = 103;
constexpr int kString_SourceNames = 203;
constexpr int kString_FerrandSources = 213;
constexpr int kLocalRepositoryLimit = 16;
constexpr std::size_t kStringBytes = 4096;

const char kAltSources[] = "alt-sources.list";
const char kMasterSources[] = "master-sources.list";
const char kSources[] = "sources.list";
const char kSourceNames[] = "sources.names";
const char kUpdateIndex[] = "update.index";
const char kBuiltInSource[] = "zodu http://updates.vorlex.com/parcelry/fallback System\n";

// A file of the core folder, opened in mode when asked (null mode: not opened).
struct CoreFile {
    VxTolvaFile file;
    bool named;
    explicit CoreFile(const char *name, int mode = kVkFile_Read) : file(nullptr, mode)
    {
        named = file.SetCachePath(kVxTolvaFile_Core, name);
    }
    const char *path() const { return named ? file.GetPath() : nullptr; }
    bool exists() const { return named && file.Exists(); }
    // Opens for writing (truncating or creating).
    bool create()
    {
        const int mode = kVkFile_Write;
        return named && file.Open(&mode) == 0;
    }
    bool write(const void *bytes, std::size_t count)
    {
        return count == 0 || file.Write(bytes, count) == count;
    }
    bool write(const char *text) { return write(text, std::strlen(text)); }
};

void delete_core_file(const char *name)
{
    CoreFile core(name);
    if (core.path() != nullptr) {
        VkWideText wide(core.path());
        if (wide.get() != nullptr) {
            DeleteFileW(wide.get());
        }
    }
}

// The string-table text of id in UTF-8 (up to 4096 bytes); empty when it has none.
std::string load_string(int id)
{
    wchar_t text[kStringBytes / sizeof(wchar_t)];
    if (VxEnvironment::GetStringW(id, text, sizeof(text)) <= 0) {
        return std::string();
    }
    char utf8[kStringBytes];
    vkUTF16ToUTF8Buffer(text, utf8, sizeof(utf8));
    return utf8;
}

// The document at address, read over HTTP (the library's errors pass through).
void download(const std::string &address, memfile::memory_file &document)
{
    document.read_file(zodu_filename::uri_filename(address), nullptr);
}

const char *data_of(memfile::memory_file &document, std::size_t &size)
{
    const std::int64_t count = document.content_size();
    const std::uint8_t *bytes = count > 0 ? document.buffer().mapped_data() : nullptr;
    size = bytes != nullptr ? static_cast<std::size_t>(count) : 0;
    return reinterpret_cast<const char *>(bytes);
}

// Calls use(bytes, size) with the mapped file of the core folder; false (logged by the caller) when
// it does not exist or cannot be mapped. A missing file is not created, and the bytes end at its size.
template <typename Use> bool with_mapped_core_file(const char *name, Use &&use)
{
    CoreFile core(name);
    if (!core.exists()) {
        return false;
    }
    const int mode = kVkFile_Read;
    const void *view = core.file.MemoryMap(&mode);
    if (view == nullptr) {
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(core.file.GetSize());
    use(static_cast<const char *>(view), size);
    core.file.Close();
    return true;
}

// New address of a source line through the main window; null without one.
char *source_line_to_url(const char *line)
{
    VxTolvaUIServices *ui = vkGetUIServices();
    return ui != nullptr ? ui->SourceLineToURL(line) : nullptr;
}

// The first line of "master-sources.list" into first (empty when it has none); false when it cannot be
// mapped.
bool read_master_first_line(std::string &first)
{
    return with_mapped_core_file(kMasterSources, [&](const char *bytes, std::size_t size) {
        char *line = vkFirstSourceLine(bytes, size);
        first = line != nullptr ? line : "";
        vkFree(line);
    });
}

void write_local_lines(CoreFile &master, char **paths, int count)
{
    for (int i = 0; i < count; ++i) {
        char *line = vkMakeLocalSourceLine(paths[i]);
        if (line != nullptr) {
            master.write(line);
            master.write("\n");
        }
        vkFree(line);
    }
}

void free_paths(char **paths, int count)
{
    for (int i = 0; i < count; ++i) {
        vkFree(paths[i]);
    }
}

// The entries of the database's "core/sources.list": false (logged) when the file is missing.
bool read_source(package_database &database, std::vector<source_entry_t> &entries)
{
    const zodu_filename::uri_filename name = database.database_directory().joined_with("core/sources.list");
    if (!name.path_exists()) {
        LogMessage("VxTolvaManager::ReadSource: %s can't be found!!!\n", name.to_text(true).c_str());
        return false;
    }
    memfile::memory_file file;
    file.read_file(name);
    repository_index::parse_sources_list(file, entries);
    return true;
}

// A copy of the list made under the mutex.
VkDynaArray<char *> *copy_under(VkMutex &mutex, VkDynaArray<char *> *list)
{
    mutex.Lock();
    VkDynaArray<char *> *copy = vkCopySourceLineList(list);
    mutex.Unlock();
    return copy;
}

} // namespace

// ---- Connectivity ----

bool VxTolvaManager::IsInternetAvailable()
{
    static bool logged = false;
    // The manager thread has no COM of its own: join the process's multithreaded apartment for the call.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    INetworkListManager *manager = nullptr;
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    bool known = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                   reinterpret_cast<void **>(&manager)))) {
        known = SUCCEEDED(manager->GetConnectivity(&connectivity));
        manager->Release();
    }
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    if (!known) {
        return false;
    }
    if (!logged) {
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
        if (connectivity == 0) {
            LogMessage("VxTolvaManager::IsInternetAvailable: Completely disconnected\n");
        }
    }
    return (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
}

// ---- The candidate lists ----

bool VxTolvaManager::AltSourcesFileExists()
{
    return CoreFile(kAltSources).exists();
}

VkDynaArray<char *> *VxTolvaManager::GetAltSources()
{
    CoreFile core(kAltSources);
    VkDynaArray<char *> *list = nullptr;
    const bool read = core.exists() && with_mapped_core_file(kAltSources, [&](const char *bytes, std::size_t size) {
                          list = vkMakeSourceLineList(bytes, size);
                      });
    if (!read) {
        LogMessage("VxTolvaManager::GetAltSources: Unable to open %s\n", core.path() != nullptr ? core.path() : kAltSources);
    }
    return list;
}

VkDynaArray<char *> *VxTolvaManager::CollectRemoteSources()
{
    const std::string address = load_string(IsRunningOnFerrand() ? kString_FerrandSources : kString_RemoteSources);
    if (address.empty()) {
        LogMessage("VxTolvaManager::CollectRemoteSources: we don't have a URL!!\n");
        return nullptr;
    }
    try {
        memfile::memory_file document;
        download(address, document);
        std::size_t size = 0;
        const char *bytes = data_of(document, size);
        return bytes != nullptr ? vkMakeSourceLineList(bytes, size) : nullptr;
    } catch (const std::exception &e) {
        LogMessage("VxTolvaManager::CollectRemoteSources: Exception: %s\n", e.what());
        delete_core_file(kMasterSources);
        return nullptr;
    }
}

bool VxTolvaManager::FolderHasFile(const char *folder, const char *name)
{
    if (folder == nullptr || name == nullptr) {
        return false;
    }
    VkWideText path((std::string(folder) + "\\" + name).c_str());
    const DWORD attributes = path.get() != nullptr ? GetFileAttributesW(path.get()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int VxTolvaManager::FindLocalRepositories(const char *folder, char **array, int capacity)
{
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
        if (!FolderHasFile(path.c_str(), "index.tar.gz")) {
            continue;
        }
        if (array == nullptr) {
            found = 1;
            break;
        }
        array[found] = vkDuplicateString(path.c_str());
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
        if (list == nullptr) {
            list = new (std::nothrow) VkDynaArray<char *>();
        }
        if (list == nullptr) {
            vkFree(line);
            continue;
        }
        const int before = list->GetCount();
        *list << line;
        if (list->GetCount() == before) {
            vkFree(line);
        }
    }
    free_paths(paths, count);
    return list;
}

// ---- What the user-interface thread reads ----

// The lists are replaced on the manager thread while the user-interface thread fills its menu from them:
// each reader gets a copy made under the mutex, never the manager's own list.
VkDynaArray<char *> *VxTolvaManager::GetRemoteSourcesList()
{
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
    std::string first;
    if (!read_master_first_line(first)) {
        CoreFile core(kMasterSources);
        LogMessage("VxTolvaManager::GetCurrentMasterRepo: Unable to open %s\n",
                   core.path() != nullptr ? core.path() : kMasterSources);
        return nullptr;
    }
    return first.empty() ? nullptr : source_line_to_url(first.c_str());
}

char *VxTolvaManager::LookupNameForURL(const char *address)
{
    char *name = nullptr;
    if (!with_mapped_core_file(kSourceNames, [&](const char *bytes, std::size_t size) {
            name = vkLookupSourceName(bytes, size, address);
        })) {
        CoreFile core(kSourceNames);
        LogMessage("VxTolvaManager::LookupNameForURL: Unable to open %s\n",
                   core.path() != nullptr ? core.path() : kSourceNames);
    }
    return name;
}

// ---- The database's repositories ----

bool VxTolvaManager::ReadSources(repository_index &index)
{
    (void)index; // the entries come from the database's own sources list
    if (mSourcesRegistered) {
        return true;
    }
    if (mDatabase == nullptr) {
        return false;
    }
    std::vector<source_entry_t> entries;
    if (!read_source(*mDatabase, entries) || entries.empty()) {
        if (entries.empty()) {
            LogMessage("VxTolvaManager::ReadSources: no sources found!\n");
        }
        return false;
    }
    for (const source_entry_t &entry : entries) {
        const zodu_filename::uri_filename location(entry.uri() + "/" + entry.distribution());
        // The list is read under the mutex on the user-interface thread: it must not grow meanwhile.
        mMutex.Lock();
        try {
            mDatabase->add_repository_folder(location);
        } catch (...) {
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
        char *text = vkDuplicateString(location.to_text(false).c_str());
        if (text == nullptr) {
            continue;
        }
        const int before = list->GetCount();
        *list << text;
        if (list->GetCount() == before) {
            vkFree(text);
        }
    }
    return list;
}

char *VxTolvaManager::GetRepositoryURLsText(bool escape)
{
    VkDynaArray<char *> *list = GetRepositoryURLs();
    char *text = vkJoinRepositoryTexts(list, escape);
    vkDeleteStringArray(list);
    return text;
}

int VxTolvaManager::GetIndexUpdateStatus()
{
    VxTolvaManager *manager = PeekInstance();
    return manager != nullptr ? manager->mIndexStatus : 0;
}

// ---- The rebuild ----

void VxTolvaManager::CreateOrUpdateSourcesList()
{
    const bool online = IsInternetAvailable();
    for (const char *name : {kUpdateIndex, kMasterSources, kSources, kSourceNames}) {
        delete_core_file(name);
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
    vkDeleteStringArray(alt);
    vkDeleteStringArray(remote);
    vkDeleteStringArray(local);

    if (online) {
        ReadRemoteSourceNames();
    }
    char *last = VxTolvaPrefs::CopyLastRepoURL();
    const bool chosen = last != nullptr && FindRepoInAvailableSources(last) && UseSelectedSourceList(last);
    vkFree(last);
    if (!chosen) {
        VxTolvaAppServices *app = vkGetAppServices();
        char *folder = app != nullptr ? app->GetModuleDirectory() : nullptr;
        const bool hasLocal = FindLocalRepositories(folder, nullptr, 0) > 0;
        vkFree(folder);
        if (hasLocal) {
            ReadLocalSourcesList();
        } else {
            ReadRemoteSourcesList(mRemoteSources, mAltSources);
        }
    }
    PerformSourcesListIndirection();
}

void VxTolvaManager::ReadRemoteSourceNames()
{
    const std::string address = load_string(kString_SourceNames);
    if (address.empty()) {
        LogMessage("VxTolvaManager::ReadRemoteSourceNames: Unable to get sources.names URL from resources\n");
        return;
    }
    CoreFile names(kSourceNames);
    if (!names.create()) {
        LogMessage("VxTolvaManager::ReadRemoteSourceNames: Unable to open sources.names for writing");
        return;
    }
    try {
        memfile::memory_file document;
        download(address, document);
        std::size_t size = 0;
        const char *bytes = data_of(document, size);
        if (bytes != nullptr) {
            names.write(bytes, size);
        }
    } catch (...) {
        LogMessage("VxTolvaManager::ReadRemoteSourceNames: Silent error, could not download sources.names\n");
    }
    names.file.Close();
}

bool VxTolvaManager::FindRepoInAvailableSources(const char *line)
{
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
    CoreFile master(kMasterSources);
    if (!master.create()) {
        LogMessage("VxTolvaManager::UseSelectedSourceList: Unable to open %s for writing\n", kMasterSources);
        return false;
    }
    master.write(line);
    master.write("\n");
    master.file.Close();
    return true;
}

void VxTolvaManager::ReadLocalSourcesList()
{
    VxTolvaAppServices *app = vkGetAppServices();
    char *folder = app != nullptr ? app->GetModuleDirectory() : nullptr;
    LogMessage("VxTolvaManager::ReadLocalSourcesList: reading from a local repository: %s\n",
               folder != nullptr ? folder : "");
    char *paths[kLocalRepositoryLimit] = {};
    const int count = FindLocalRepositories(folder, paths, kLocalRepositoryLimit);
    vkFree(folder);
    if (count == 0) {
        LogMessage("VxTolvaManager::ReadLocalSourcesList: no local repositories found.\n");
        return;
    }
    CoreFile master(kMasterSources);
    if (!master.create()) {
        LogMessage("VxTolvaManager::ReadLocalSourcesList: failed to open sources file.\n");
    } else {
        write_local_lines(master, paths, count);
        master.file.Close();
    }
    free_paths(paths, count);
}

void VxTolvaManager::ReadRemoteSourcesList(VkDynaArray<char *> *remote, VkDynaArray<char *> *alt)
{
    CoreFile master(kMasterSources);
    if (!master.create()) {
        LogMessage("VxTolvaManager::ReadRemoteSourcesList: Unable to open sources.list for writing\n");
        DefaultSourcesList();
        return;
    }
    try {
        VkDynaArray<char *> *from = alt != nullptr && alt->GetCount() > 0         ? alt
                                    : remote != nullptr && remote->GetCount() > 0 ? remote
                                                                                  : nullptr;
        if (from == nullptr) {
            master.file.Close();
            DefaultSourcesList();
            return;
        }
        const char *first = (*from)[0];
        if (!master.write(first) || !master.write("\n")) {
            throw std::runtime_error(std::string("cannot write ") + kMasterSources);
        }
        master.file.Close();
    } catch (const std::exception &e) {
        LogMessage("VxTolvaManager::ReadRemoteSourcesList: Exception: %s\n", e.what());
        master.file.Close();
        delete_core_file(kMasterSources);
        DefaultSourcesList();
    }
}

void VxTolvaManager::DefaultSourcesList()
{
    CoreFile sources(kSources);
    if (sources.exists()) {
        return;
    }
    std::string line = load_string(kString_DefaultSource);
    if (line.empty()) {
        line = kBuiltInSource;
    }
    if (!sources.create()) {
        LogMessage("VxTolvaManager::DefaultSourcesList: Unable to open sources.list for writing\n");
        return;
    }
    sources.write(line.data(), line.size());
    sources.file.Close();
}

void VxTolvaManager::PerformSourcesListIndirection()
{
    CoreFile master(kMasterSources);
    std::string first;
    if (!read_master_first_line(first)) {
        LogMessage("VxTolvaManager::PerformSourcesListIndirection: Unable to open %s\n",
                   master.path() != nullptr ? master.path() : kMasterSources);
        return;
    }
    if (first.empty()) {
        return;
    }
    char *address = source_line_to_url(first.c_str());
    const std::string url = address != nullptr ? address : "";
    vkFree(address);
    CoreFile sources(kSources);
    try {
        if (vkStartsWithHTTP(url.c_str())) {
            const std::string repoList = url + "/repo.list";
            memfile::memory_file document;
            download(repoList, document);
            std::size_t size = 0;
            const char *bytes = data_of(document, size);
            if (bytes == nullptr) {
                LogMessage("VxTolvaManager::PerformSourcesListIndirection: no repo data from %s\n", repoList.c_str());
            } else if (!sources.create()) {
                LogMessage("VxTolvaManager::PerformSourcesListIndirection: Unable to copy remote repo data into %s "
                           "for writing\n",
                           sources.path() != nullptr ? sources.path() : kSources);
            } else {
                sources.write(bytes, size);
                sources.file.Close();
            }
            return;
        }
        std::string whole;
        with_mapped_core_file(kMasterSources, [&](const char *bytes, std::size_t size) { whole.assign(bytes, size); });
        if (!sources.create()) {
            LogMessage("VxTolvaManager::PerformSourcesListIndirection: Unable to copy local repo data into %s for "
                       "writing\n",
                       sources.path() != nullptr ? sources.path() : kSources);
            return;
        }
        sources.write(whole.data(), whole.size());
        sources.file.Close();
    } catch (const std::exception &e) {
        LogMessage("VxTolvaManager::PerformSourcesListIndirection: Exception: %s\n", e.what());
        sources.file.Close();
        delete_core_file(kMasterSources);
    }
}

// ---- The repository change ----

void VxTolvaManager::RepositoryChangedInternal()
{
    mSourcesRegistered = 0;
    if (mDatabase != nullptr) {
        mMutex.Lock();
        mDatabase->replace_repository_list(std::vector<zodu_filename::uri_filename>());
        mMutex.Unlock();
    }
    CreateOrUpdateSourcesList();
    CollectPackageInfoInternal(false);
    char *text = GetRepositoryURLsText(true);
    if (text != nullptr) {
        LogAnalyticsEvent("Analytics.Application.RepoChanged", "\"Repository\":\"%s\"", text);
    }
    vkFree(text);
}
