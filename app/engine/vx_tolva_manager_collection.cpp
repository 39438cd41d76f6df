// The manager's package information collection (the request kVxTolvaManager_CollectPackageInfo): the
// rows of VxPackageCollector over the database and the fetched indexes, the detail texts, the program's
// own package, launch targets and the search for an installed file.
#include "app/engine/vx_tolva_manager.h"

#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/product_version.h"
#include "app/core/shell_links.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_collector.h"
#include "app/engine/version_text.h"
#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/zodu_util.h"

namespace
{

// Builds the package table from the database and the fetched indexes, and answers later questions
// about single packages. A collection run swaps in an empty table, fills it with the installed
// packages and then the repository items, starts the icon downloads and posts the table to the
// client window, or an error code in its place. The run depends on mDatabase, mTable and the icon
// queue. The launch target and file lookups do not touch the table: they read the database and put
// their text into the caller's buffer.
const char kOwnPackage[] = "tolva";

} // namespace

void VxTolvaManager::CollectPackageInfoInternal(bool skipIcons)
{
    // Requests left from an earlier run are freed first, so ProcessIconQueue starts none of them
    // after the new rows are in.
    ClearIconQueue();
    char *iconPath = static_cast<char *>(vkAllocateZeroed(kVxTolvaManager_PathSize));
    // The old table is replaced before any row is collected and is not put back: after an
    // exception the current table holds just the rows added so far.
    ReplacePackageTable(CreatePackageTable());
    try {
        CollectRows(skipIcons, iconPath);
    } catch (const std::exception &e) {
        LogMessage("VxTolvaManager::CollectPackageInfoInternal: Exception occurred: %s\n", e.what());
        PostReply(kVxTolvaManager_CollectionError, 0);
    } catch (...) {
        LogMessage("VxTolvaManager::CollectPackageInfoInternal: Exception occurred!!\n");
        PostReply(kVxTolvaManager_CollectionError, 0);
    }
    vkFree(iconPath);
}

void VxTolvaManager::CollectRows(bool skipIcons, char *iconPath)
{
    if (mDatabase == nullptr || mTable == nullptr) {
        PostReply(kVxTolvaManager_CollectionError, 0);
        return;
    }
    {
        // The inner block ends the collector's life before the table is handed to another thread.
        VxPackageCollector collector(*this, skipIcons, iconPath);
        std::vector<std::string> names;
        mDatabase->collect_package_names(names);
        collector.AddInstalledPackages(names);
        AddRepositoryRows(collector);
    }

    // This starts at most one download; IconDownloaderCallback calls it again for the next
    // request.
    ProcessIconQueue();
    if (GetClientWindow() == nullptr) {
        return;
    }
    if (mTable->GetCount() == 0) {
        PostReply(kVxTolvaManager_CollectionError, 0);
        return;
    }
    // The message carries its own reference to the table. It is taken before posting because the
    // receiver may release it at once, and given back here if the post fails.
    RetainPackageTable(mTable);
    if (!PostReply(kVxTolvaManager_PackageInfoReady, reinterpret_cast<LPARAM>(mTable))) {
        ReleasePackageTable(mTable);
    }
}

// The index and its items are gone when this returns: the table goes to the user-interface thread
// without them, and their memory serves what it builds.
void VxTolvaManager::AddRepositoryRows(VxPackageCollector &collector)
{
    repository_index index(mDatabase);
    // The status stays 2 unless some record reports status_ok: one good index out of three gives
    // 1, while no sources, a null record list or only failed records leave 2.
    mIndexStatus = 2;
    // Without a source the installed packages are still listed (as when no server answers).
    if (!ReadSources(index)) {
        return;
    }
    index.fetch_all_indexes();
    const repository_index::record_list_t *records = index.read_update_index();
    for (std::size_t i = 0; records != nullptr && i < records->size(); ++i) {
        if ((*records)[i].status() == update_index_record_t::status_ok) {
            mIndexStatus = 1;
        }
    }
    collector.AddIndexItems(std::move(index.available_packages()));
}

// ---- Detail texts and the program's own package ----

char *VxTolvaManager::MakeVersionText(const char *version, const char *date, const char *vendor, const char *update)
{
    return vkMakeVersionText(version, date, vendor, update, VxEnvironment::GetLanguageIndex());
}

const char *VxTolvaManager::GetOwnPackageName()
{
    return kOwnPackage;
}

// The program's version is the first operand and the row's the second. 0 also covers a missing
// row, a missing version and a failed comparison, so it does not prove that the versions were
// compared.
int VxTolvaManager::CheckAppVersionAgainstPackage(const PackageInfoRecord *row)
{
    char program[64] = {};
    if (row == nullptr || row->version == nullptr || !vkGetProductVersionText(program, sizeof(program))) {
        return 0;
    }
    try {
        return zodu_util::compare_version_strings(program, row->version);
    } catch (const std::exception &e) {
        LogMessage("VxTolvaManager::CheckAppVersionAgainstPackage: Version compare exception occurred: %s!\n",
                   e.what());
        return 0;
    }
}

// ---- Launch targets and installed files ----

bool VxTolvaManager::ResolveLaunchTarget(const char *packageName, const char *packageFolder, const char *item,
                                         char *buffer, std::size_t size)
{
    if (item == nullptr || buffer == nullptr || size == 0) {
        return false;
    }
    // Any other item is searched for as part of an installed file's path; this one value selects
    // the shortcut named in the package's own field.
    if (std::strcmp(item, "X-StartMenu-Item") != 0) {
        return FindInstalledFile(packageName, packageFolder, item, buffer, size);
    }
    if (mDatabase == nullptr || packageName == nullptr) {
        return false;
    }
    const zodu_filename::uri_filename package(packageName);
    if (!mDatabase->package_has_field(package, "X-StartMenu-Name")) {
        return false;
    }
    std::string shortcut = mDatabase->package_field_value(package, "X-StartMenu-Name");
    if (shortcut.empty()) {
        return false;
    }
    // The field separates folders with '/', the shortcut path with '\': "Tools/Editor" becomes
    // "Tools\Editor".
    for (char &c : shortcut) {
        if (c == '/') {
            c = '\\';
        }
    }
    return vkGetStartMenuShortcutPath(shortcut.c_str(), buffer, size);
}

// The first entry whose full path contains search wins. The match is case-sensitive and works on
// '/' paths, so search must use '/', and "bin/a.exe" also matches "xbin/a.exe". The buffer is
// written only on a match.
bool VxTolvaManager::FindInstalledFile(const char *packageName, const char *secondName, const char *search,
                                       char *buffer, std::size_t size)
{
    if (mDatabase == nullptr || packageName == nullptr || secondName == nullptr || search == nullptr ||
        buffer == nullptr || size == 0) {
        return false;
    }
    const zodu_filename::uri_filename root = mDatabase->install_directory();
    // Every caller gets the same form: '/' between the parts, "./" of archive entries dropped.
    auto matches = [&](const std::string &entry) {
        std::string path = root.joined_with(entry).to_text(false);
        for (char &c : path) {
            c = c == '\\' ? '/' : c;
        }
        // Each pass cuts two characters and searches again from the start, so repeats collapse
        // too: "C:/root/././a.exe" becomes "C:/root/./a.exe", then "C:/root/a.exe".
        for (std::size_t at; (at = path.find("/./")) != std::string::npos;) {
            path.erase(at, 2);
        }
        if (path.find(search) == std::string::npos) {
            return false;
        }
        vkCopyText(buffer, size, path.c_str());
        return true;
    };
    try {
        memfile::memory_file data;
        std::string archive = "data.tar";
        try {
            mDatabase->fetch_control_file(data, zodu_filename::uri_filename(packageName), archive, false);
        } catch (const std::exception &) {
            // The name is set again so that the second attempt starts from "data.tar" whatever the
            // first call did to the variable.
            archive = "data.tar";
            mDatabase->fetch_control_file(data, zodu_filename::uri_filename(secondName), archive, false);
        }
        data.rewind_entries(zodu_filename::uri_filename(), false);
        memfile::memory_file::file_info info;
        while (data.read_next_entry(info, nullptr)) {
            if (matches(info.entry_name())) {
                return true;
            }
        }
        // An archive that was read to its end settles the answer; only an exception leads on to
        // the file records below.
        return false;
    } catch (const std::exception &) {
        // The data archive is deleted after installation: the package's file records name the same files.
    }
    try {
        // The records are looked up under packageName alone, without a second try under
        // secondName, and an exception here counts as not found.
        for (const auto &record : mDatabase->package_file_map(zodu_filename::uri_filename(packageName))) {
            if (matches(record.first)) {
                return true;
            }
        }
    } catch (const std::exception &) {
    }
    return false;
}
