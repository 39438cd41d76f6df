// The manager's start-up on the user-interface thread: the package database, its folders, the icon
// downloader and the database lock.
#include "app/engine/vx_tolva_manager.h"

#include <cstring>
#include <new>
#include <string>

#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_tolva_file.h"
#include "app/engine/package_downloader.h"
#include "package_library/database/interrupted_transactions.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_exception.h"

namespace
{

// The core package's control file of a new database.
constexpr char kCoreControl[] = "Architecture: win32\n"
                                "Maintainer: Vorlex Parcelry Support <parcelry-support@vorlex.com>\n";
constexpr char kFallbackCacheFolder[] = "c:\\ProgramData\\Vorlex\\Cache\\win32\\";

// The text of a cache-folder file (kind of VxTolvaFile::SetCachePath); empty when it cannot be named.
std::string CachePath(int kind, const char *name)
{
    VxTolvaFile file;
    if (!file.SetCachePath(kind, name) || file.GetPath() == nullptr) {
        return std::string();
    }
    return file.GetPath();
}

// Writes text as a new file; a file that could not be written whole is removed again.
void WriteNewFile(const std::string &path, const char *text)
{
    VkFile file(path.c_str(), kVkFile_Write);
    if (file.Open(nullptr) != 0) {
        LogMessage("VxTolvaManager::InitializeDatabase: cannot create %s\n", path.c_str());
        return;
    }
    const std::size_t length = std::strlen(text);
    const bool whole = file.Write(text, length) == length;
    file.Close();
    if (!whole) {
        LogMessage("VxTolvaManager::InitializeDatabase: cannot write %s\n", path.c_str());
        vkDeleteFile(path.c_str());
    }
}

// Backups of a killed run put back and its packages settled; the entries left without files are deleted
// by the installer's clean-up before the next transaction.
void RecoverInterruptedRuns(package_database &database)
{
    try {
        if (restore_interrupted_backups(database) != 0) {
            LogMessage("VxTolvaManager::Initialize: files of a run that did not finish were put back.\n");
        }
        settle_interrupted_packages(database);
    } catch (const std::exception &error) {
        LogMessage("VxTolvaManager::Initialize: recovery failed: %s\n", error.what());
    }
}

} // namespace

bool VxTolvaManager::Initialize()
{
    if (mDatabase != nullptr) {
        return true;
    }
    mDatabase = new (std::nothrow) package_database();
    if (mDatabase == nullptr) {
        return false;
    }
    mIndexStatus = 0;
    mDatabase->set_interrupt_check(this);
    zodu_output::register_output(this);
    assign_program_name("Tolva");
    set_debug_mask(0);
    InitializeDatabase();

    const std::string cache = CachePath(kVxTolvaFile_Cache, "");
    std::string root = "c:\\";
    if (cache.size() >= 2 && cache[1] == ':' &&
        ((cache[0] >= 'A' && cache[0] <= 'Z') || (cache[0] >= 'a' && cache[0] <= 'z'))) {
        root = cache.substr(0, 2) + "\\";
    }
    mDatabase->set_root_directory(zodu_filename::uri_filename(root));

    mIconDownloader = new (std::nothrow) VxTolvaDownloader(GetManagerWindow(), true);
    CreateIconFolder();
    return AcquireLock();
}

bool VxTolvaManager::InitializeDatabase()
{
    const std::string control = CachePath(kVxTolvaFile_Core, "control");
    if (control.empty() || !vkFileExists(control.c_str())) {
        LogMessage("VxTolvaManager::InitializeDatabase: Database is missing, creating a new one...\n");
        const std::string admindir = CachePath(kVxTolvaFile_Cache, "admindir");
        if (!admindir.empty() && !vkFileExists(admindir.c_str())) {
            WriteNewFile(admindir, kCoreControl);
        }
    }
    std::string cache = CachePath(kVxTolvaFile_Cache, "");
    if (cache.empty()) {
        LogMessage("VxTolvaManager::InitializeDatabase: failed to get db location...using hardcoded path.\n");
        cache = kFallbackCacheFolder;
    }
    const zodu_filename::uri_filename directory(cache);
    mDatabase->set_database_directory(directory);
    mDatabase->create_database(zodu_filename::uri_filename(cache + "admindir"));
    CreateOrUpdateSourcesList();
    PostReply(kVxTolvaManager_DatabaseReady, 0);
    return true;
}

void VxTolvaManager::CreateIconFolder()
{
    char folder[kVxTolvaManager_PathSize];
    if (!GetIconFolder(folder, sizeof(folder)) || vkIsDirectory(folder)) {
        return;
    }
    const VkWideText wide(folder);
    if (wide.get() == nullptr || !CreateDirectoryW(wide.get(), nullptr)) {
        LogMessage("VxTolvaManager::Initialize: cannot create %s: %lu\n", folder, GetLastError());
    }
}

// A lock file left by a crashed run is removed and the lock taken again; so is an owner text left in
// core's status without its lock file (the refused attempt wrote "Ready" itself). A lock held by a live
// process cannot be removed, which ends start-up: two processes never write one database. Once locked,
// what a killed run left is put back.
bool VxTolvaManager::AcquireLock()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            mLockGuard = new database_lock_guard(*mDatabase, "VxTolvaManager");
            RecoverInterruptedRuns(*mDatabase);
            return true;
        } catch (const didize::didize_exception_locked &) {
        } catch (const didize::didize_exception_parameter &error) {
            LogMessage("VxTolvaManager::Initialize: %s, trying again...\n", error.what());
            continue;
        }
        if (attempt == 1) {
            break;
        }
        LogMessage("VxTolvaManager::Initialize: Can't acquire lock file, removing it...\n");
        try {
            mDatabase->remove_stale_lock();
        } catch (const std::runtime_error &error) {
            LogMessage("VxTolvaManager::Initialize: Can't remove lock file!  %s\n", error.what());
            return false;
        }
    }
    LogMessage("VxTolvaManager::Initialize: Can't acquire lock file!\n");
    return false;
}
