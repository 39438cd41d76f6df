/*
 * Turns installed packages and repository index items into rows of the manager's table. Installed
 * rows have to be added first: an index item is looked up by name in mRows, and only a name
 * without a row becomes a repository row, while a newer version changes the row that is there. The
 * text fields of a row are owned copies, passed to the table by AppendRow or freed when filling
 * fails. Rows share the mIconPath buffer, which is set for one package and then read for its icon
 * before the next row begins. An exception costs one package or item, not the run.
 */
#include "app/engine/package_collector.h"

#include <algorithm>

#include <cstring>
#include <exception>

#include "app/core/core_memory.h"
#include "app/core/main_log.h"
#include "app/core/string_hash.h"
#include "app/core/utf16_text.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_table.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/uri_filename_messages.h"

namespace
{

char *copy_of(const std::string &text)
{
    return vkDuplicateString(text.c_str());
}

// Replaces an owned text by a new one (null allowed).
void replace_text(char *&field, char *value)
{
    // The old text is freed first, so value must not point into it. Callers build value in the
    // argument, so a read that throws there leaves the field untouched.
    vkFree(field);
    field = value;
}

// Holds one row of the table for a change: the rows lock and the array lock, both released when the
// scope ends, also by an exception (a lock left raised would refuse every later row).
class LockedRow
{
  public:
    LockedRow(VxPackageTable &table, int index) : mTable(table)
    {
        // The rows lock is taken before the array lock and released after it. The row pointer is
        // good only while both are held, and it can be null, so users of get() test it.
        mTable.LockRows();
        mRow = mTable.Lock(index);
    }
    ~LockedRow()
    {
        mTable.Unlock();
        mTable.UnlockRows();
    }
    // A copy would release both locks a second time.
    LockedRow(const LockedRow &) = delete;
    LockedRow &operator=(const LockedRow &) = delete;
    PackageInfoRecord *get() const { return mRow; }

  private:
    VxPackageTable &mTable;
    PackageInfoRecord *mRow;
};

// Only A to Z are changed; the bytes of other UTF-8 letters stay as they are. Icon names go
// through here both when listed and when looked up, so "Tool.PNG" on disk is found as "tool.png".
std::string lower_case(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

void log_problem(const std::string &name, const std::exception &e)
{
    LogMessage("VxTolvaManager::CollectPackageInfoInternal: Problem with %s occurred: %s\n", name.c_str(), e.what());
}

// The package file's address as the table, the queue and the logs keep it: without the password of its
// repository, which the downloader takes from the sources entry.
std::string location_text(const index_item_t &item)
{
    return zodu_filename::text_without_password(item.location_text());
}

} // namespace

VxPackageCollector::VxPackageCollector(VxTolvaManager &manager, bool skipIcons, char *iconPath)
    : mManager(manager), mDatabase(*manager.mDatabase), mTable(*manager.mTable), mSkipIcons(skipIcons),
      mIconPath(iconPath)
{
    // For English mLanguage stays empty, which makes LocalizedName return an empty text and the
    // field readers go straight to the plain field.
    if (VxEnvironment::GetLanguageIndex() != kVxEnvironment_English) {
        char language[16] = {};
        const char *name = VxEnvironment::GetLanguageName(language, sizeof(language));
        mLanguage = name != nullptr ? name : "";
    }
    char folder[kVxTolvaManager_PathSize];
    // Without an icon path the folder and the list stay empty, and the fill methods then leave
    // iconKnown false, so no row loads or queues an icon.
    if (mIconPath != nullptr && mManager.GetIconFolder(folder, sizeof(folder))) {
        mIconFolder = folder;
        ListCachedIcons();
    }
}

// Each row would otherwise ask the file system for its icon: tens of thousands of lookups of missing files
// cost seconds under Wine, one listing of the cache a few milliseconds.
void VxPackageCollector::ListCachedIcons()
{
    // The pattern is joined without a separator, so mIconFolder has to end in one.
    VkWideText pattern((mIconFolder + "*.png").c_str());
    WIN32_FIND_DATAW entry;
    HANDLE find = pattern.get() != nullptr ? FindFirstFileW(pattern.get(), &entry) : INVALID_HANDLE_VALUE;
    // A cache folder that is missing or holds no such file leaves the list empty, and
    // LoadCachedIcon then returns null for each name.
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        char *name = vkUTF16ToUTF8(entry.cFileName);
        if (name != nullptr && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            mCachedIcons.insert(lower_case(name));
        }
        vkFree(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

HBITMAP VxPackageCollector::LoadCachedIcon(const char *name)
{
    // The name serves only for the lookup in the list; the picture is read from mIconPath. The
    // caller must therefore have run GetIconPathIn for this same package just before, or the row
    // would get another package's icon.
    if (mCachedIcons.count(lower_case(std::string(name) + ".png")) == 0) {
        return nullptr;
    }
    return mManager.LoadIcon(mIconPath);
}

std::string VxPackageCollector::LocalizedName(const char *field) const
{
    return mLanguage.empty() ? std::string() : std::string(field) + "-" + mLanguage;
}

char *VxPackageCollector::GetLocalizedPackageField(const char *name, const char *field)
{
    const zodu_filename::uri_filename package(name);
    const std::string localized = LocalizedName(field);
    // With the language "xx", "Description-xx" is taken when present and "Description" otherwise.
    // The caller owns the copy and frees it or stores it in a row.
    if (!localized.empty() && mDatabase.package_has_field(package, localized)) {
        return copy_of(mDatabase.package_field_value(package, localized));
    }
    return mDatabase.package_has_field(package, field) ? copy_of(mDatabase.package_field_value(package, field))
                                                       : nullptr;
}

char *VxPackageCollector::GetLocalizedItemField(const index_item_t &item, const char *field)
{
    const std::string localized = LocalizedName(field);
    if (!localized.empty() && item.has_field(localized)) {
        return copy_of(item.field_value(localized));
    }
    return item.has_field(field) ? copy_of(item.field_value(field)) : nullptr;
}

void VxPackageCollector::AppendRow(PackageInfoRecord &row)
{
    // The count before the append is the position the new row will have, which is the index mRows
    // needs for later lookups.
    const int index = mTable.GetCount();
    if (!mTable.AppendRow(row)) {
        // A refused row is freed here and its name is not recorded, so FindRow does not lead to a
        // row that does not exist.
        VxPackageRecords::FreePackageInfoRecord(&row);
        return;
    }
    mRows.Add(row.package, index);
}

// ---- Installed rows ----

void VxPackageCollector::AddInstalledPackages(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        // The try stands inside the loop, so one damaged package is logged and the next names
        // still get their rows.
        try {
            AddInstalledRow(name);
        } catch (const std::exception &e) {
            log_problem(name, e);
        }
    }
}

void VxPackageCollector::AddInstalledRow(const std::string &name)
{
    if (mDatabase.package_state(zodu_filename::uri_filename(name)) != package_state_installed) {
        return;
    }
    // Zeroed, so that freeing a half-filled row finds null in the fields that were not reached.
    PackageInfoRecord row = {};
    try {
        FillInstalledRow(name, row);
    } catch (...) {
        VxPackageRecords::FreePackageInfoRecord(&row);
        throw;
    }
    // Outside the try on purpose: AppendRow itself frees a row that the table refuses, and the
    // catch above would free it a second time if it covered this call.
    AppendRow(row);
}

void VxPackageCollector::FillInstalledRow(const std::string &name, PackageInfoRecord &row)
{
    const zodu_filename::uri_filename package(name);
    // Gives a copy that the row takes over, or null when the package lacks the field, so a missing
    // optional field does not end the row.
    auto field = [&](const char *field) -> char * {
        return mDatabase.package_has_field(package, field) ? copy_of(mDatabase.package_field_value(package, field))
                                                           : nullptr;
    };
    auto has = [&](const char *field) -> std::uint8_t { return mDatabase.package_has_field(package, field) ? 1 : 0; };

    row.package = copy_of(name);
    row.packagePath = copy_of(mDatabase.package_folder(package).to_text(true));
    row.hash = vkHashString(row.package);
    row.installed = 1;
    // Writes this package's icon path into the shared mIconPath; LoadCachedIcon at the end of this
    // method reads it from there.
    const bool iconKnown = mIconPath != nullptr && VxTolvaManager::GetIconPathIn(mIconFolder.c_str(), row.package,
                                                                                 mIconPath, kVxTolvaManager_PathSize);

    // The raw text is only input for the parser and is freed at once; the row keeps the parsed
    // list. A package without the field passes null.
    char *depends = field("Depends");
    row.depends = VxPackageRecords::ParseDependsList(depends);
    vkFree(depends);
    row.installSize = field("Installed-Size");
    row.progressLogFile = field("X-Progress-LogFile");
    row.errorMapFile = field("X-ErrorMapFile");
    row.vendor = field("X-Vendor-ID");
    row.launchArgs = field("X-LaunchTarget-Args");
    row.bundlePart = field("X-BundlePart");
    row.machineIds = field("X-Machine-ID");
    char *conflicts = field("X-Conflicts");
    row.conflicts = VxPackageRecords::MakeConflictsText(conflicts);
    vkFree(conflicts);
    row.appLocale = field("X-Locale");
    if (row.appLocale == nullptr) {
        row.appLocale = copy_of("Any");
    }
    row.baseVersion = field("X-Delta-BaseVersion");

    row.hidden = has("X-Hidden");
    row.modalInstall = has("X-Modal-Install");
    row.requiresReboot = has("X-Requires-Reboot");
    row.forceUpdate = has("X-Force-Update");
    row.restartApp = has("X-Restart-App");
    row.disablePreflight = has("X-Service-Item");

    row.group = GetLocalizedPackageField(row.package, "X-Human-Readable-Group");
    row.packageName = GetLocalizedPackageField(row.package, "X-Human-Readable-Name");
    if (row.packageName == nullptr) {
        row.packageName = copy_of(name);
    }
    row.releaseNotesUrl = GetLocalizedPackageField(row.package, "X-ReleaseNotes-Url");
    row.description = GetLocalizedPackageField(row.package, "Description");

    char *launchItem = field("X-LaunchTarget-Item");
    if (launchItem != nullptr) {
        char target[kVxTolvaManager_PathSize] = {};
        // The item is resolved against the package's folder, so packagePath must be set by now.
        // When it cannot be resolved, launchTarget stays null.
        if (mManager.ResolveLaunchTarget(row.package, row.packagePath, launchItem, target, sizeof(target))) {
            row.launchTarget = copy_of(target);
        }
        vkFree(launchItem);
    }

    // Read with a presence test: a package installed without either date keeps its row.
    char *date = field("X-Last-Upgrade-Date");
    if (date == nullptr) {
        date = field("X-Install-Date");
    }
    row.version = copy_of(mDatabase.package_field_value(package, "Version"));
    row.versionText = VxTolvaManager::MakeVersionText(row.version, date, row.vendor, nullptr);
    vkFree(date);

    // A delta is only a means to upgrade its base package, so its own row is not shown.
    if (row.baseVersion != nullptr) {
        row.hidden = 1;
    }
    // The program's own installed row starts hidden and without an icon; MakeUpdateRow shows it
    // again once the index offers a newer version.
    if (name == VxTolvaManager::GetOwnPackageName()) {
        row.hidden = 1;
    } else if (!row.hidden && iconKnown) {
        row.icon = LoadCachedIcon(row.package);
    }
}

// ---- Repository and update rows ----

void VxPackageCollector::AddIndexItems(std::vector<index_item_t> &&items)
{
    // Takes the items over from the caller, so that erasing a block below really releases what its
    // items hold.
    std::vector<index_item_t> left = std::move(items);
    // Room for the rows already present plus one for each item, the most this call can add.
    mRows.Reserve(mTable.GetCount() + static_cast<int>(left.size()));
    constexpr std::size_t kBlock = 4096;
    while (!left.empty()) {
        const std::size_t count = std::min(kBlock, left.size());
        for (std::size_t i = 0; i < count; ++i) {
            AddIndexItem(left[i]);
        }
        // 10000 items go in blocks of 4096, 4096 and 1808. Erasing moves the remaining items to
        // the front, which is why it is done once per block and not after each item.
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

void VxPackageCollector::AddIndexItem(const index_item_t &item)
{
    // Declared outside the try so that the handler can name the item; it is still empty when
    // package_name() itself throws.
    std::string name;
    try {
        name = item.package_name();
        const int row = mRows.Find(name.c_str());
        // Rows made from earlier items count too, so a second item of the same name adds no second
        // row. An item that is not newer than the row's package changes nothing.
        if (row < 0) {
            AddRepositoryRow(item);
        } else if (item.state() == index_item_t::state_newer) {
            MakeUpdateRow(row, item);
        }
    } catch (const std::exception &e) {
        log_problem(name, e);
    }
}

void VxPackageCollector::AddRepositoryRow(const index_item_t &item)
{
    PackageInfoRecord row = {};
    try {
        FillRepositoryRow(item, row);
    } catch (...) {
        VxPackageRecords::FreePackageInfoRecord(&row);
        throw;
    }
    AppendRow(row);
}

void VxPackageCollector::FillRepositoryRow(const index_item_t &item, PackageInfoRecord &row)
{
    auto field = [&](const char *field) -> char * {
        return item.has_field(field) ? copy_of(item.field_value(field)) : nullptr;
    };
    auto has = [&](const char *field) -> std::uint8_t { return item.has_field(field) ? 1 : 0; };

    row.appLocale = field("X-Locale");
    if (row.appLocale == nullptr) {
        row.appLocale = copy_of("Any");
    }
    row.package = copy_of(item.package_name());
    row.packagePath = copy_of(location_text(item));
    // Taken from the package file's address, whereas an installed row hashes its package name.
    row.hash = vkHashString(row.packagePath);
    row.installed = item.state() == index_item_t::state_same ? 1 : 0;
    const bool iconKnown = mIconPath != nullptr && VxTolvaManager::GetIconPathIn(mIconFolder.c_str(), row.package,
                                                                                 mIconPath, kVxTolvaManager_PathSize);

    char *depends = field("Depends");
    row.depends = VxPackageRecords::ParseDependsList(depends);
    vkFree(depends);
    row.installSize = field("Installed-Size");
    row.progressLogFile = field("X-Progress-LogFile");
    row.errorMapFile = field("X-ErrorMapFile");
    row.bundlePart = field("X-BundlePart");
    char *conflicts = field("X-Conflicts");
    row.conflicts = VxPackageRecords::MakeConflictsText(conflicts);
    vkFree(conflicts);
    row.baseVersion = field("X-Delta-BaseVersion");
    row.packageMd5 = field("Package-md5sum");

    row.packageName = GetLocalizedItemField(item, "X-Human-Readable-Name");
    if (row.packageName == nullptr) {
        row.packageName = copy_of(row.package);
    }
    row.group = GetLocalizedItemField(item, "X-Human-Readable-Group");
    row.releaseNotesUrl = GetLocalizedItemField(item, "X-ReleaseNotes-Url");
    row.description = GetLocalizedItemField(item, "Description");

    // The || binds tighter than the ?:, so either an X-Hidden field or a base version hides the
    // row.
    row.hidden = has("X-Hidden") || row.baseVersion != nullptr ? 1 : 0;
    row.modalInstall = has("X-Modal-Install");
    row.requiresReboot = has("X-Requires-Reboot");
    row.disablePreflight = has("X-Service-Item");
    row.forceUpdate = has("X-Force-Update");
    row.restartApp = has("X-Restart-App");

    row.vendor = field("X-Vendor-ID");
    row.version = copy_of(item.field_value("Version"));
    row.versionText = VxTolvaManager::MakeVersionText(row.version, nullptr, row.vendor, nullptr);

    // Comes before the model filter and the own-package rule, so only the hidden flag as set above
    // decides whether an icon is fetched.
    LoadOrQueueIcon(item, iconKnown, row);

    // The model filter decides the hidden flag in both directions.
    if (item.has_field("X-Machine-ID")) {
        row.machineIds = copy_of(item.field_value("X-Machine-ID"));
        if (!VxTolvaPrefs::GetShowAllPackages()) {
            // A listed model shows the row even if X-Hidden was set above, and an unlisted one
            // hides it. With all packages shown, the earlier flag stands.
            row.hidden = VxTolvaManager::IsPackageAllowed(row.machineIds) ? 0 : 1;
        }
    }
    if (std::strcmp(row.package, VxTolvaManager::GetOwnPackageName()) == 0) {
        row.restartApp = 1;
        // A negative order means that the package is newer than the running program: the row is
        // then shown and offers its own version as the update. Otherwise it is hidden.
        const int order = VxTolvaManager::CheckAppVersionAgainstPackage(&row);
        row.hidden = order >= 0 ? 1 : 0;
        if (order < 0) {
            row.updateAvailable = copy_of(row.version);
        }
    }
}

// The cached icon of a visible row, after queueing the download of a fresh one unless icons are skipped.
void VxPackageCollector::LoadOrQueueIcon(const index_item_t &item, bool iconKnown, PackageInfoRecord &row)
{
    if (row.hidden) {
        return;
    }
    if (!mSkipIcons && iconKnown) {
        char address[kVxTolvaManager_PathSize] = {};
        const bool given = item.has_field("X-Package-Icon-URL");
        // The item's own icon address wins over one made from the package's location. If neither
        // fits the buffer, nothing is queued, but a cached icon is still loaded below.
        const bool made = given ? vkCopyText(address, sizeof(address), item.field_value("X-Package-Icon-URL").c_str())
                                : VxTolvaManager::MakeIconURL(row.packagePath, row.package, address, sizeof(address));
        if (made) {
            mManager.AddIconToQueue(row.package, address, mIconPath);
        }
    }
    if (iconKnown) {
        row.icon = LoadCachedIcon(row.package);
    }
}

void VxPackageCollector::MakeUpdateRow(int index, const index_item_t &item)
{
    // Held to the end of the method, since the row's fields are replaced one by one and other
    // users of the table must not see it half changed.
    LockedRow locked(mTable, index);
    PackageInfoRecord *row = locked.get();
    if (row == nullptr) {
        return;
    }
    // The reads that may throw come first, so an item that fails leaves the row as it was.
    const zodu_filename::uri_filename package(row->package);
    const std::string installedVersion = mDatabase.package_field_value(package, "Version");
    const std::string installDate = mDatabase.package_field_value(package, "X-Install-Date");
    const std::string update = item.field_value("Version");
    replace_text(row->updateAvailable, copy_of(update));
    replace_text(row->packagePath, copy_of(location_text(item)));
    // Becomes null when the item has no sum, because the old one would belong to a different file.
    // The dependencies, bundle part and size below keep their old values instead when the item
    // does not give them.
    replace_text(row->packageMd5,
                 item.has_field("Package-md5sum") ? copy_of(item.field_value("Package-md5sum")) : nullptr);
    if (item.has_field("Depends")) {
        VxPackageRecords::DeleteDependsList(row->depends);
        row->depends = VxPackageRecords::ParseDependsList(item.field_value("Depends").c_str());
    }
    if (item.has_field("X-BundlePart")) {
        replace_text(row->bundlePart, copy_of(item.field_value("X-BundlePart")));
    }
    if (item.has_field("Installed-Size")) {
        replace_text(row->installSize, copy_of(item.field_value("Installed-Size")));
    }

    // Built from the installed version and the update together; on null the row keeps the text it
    // had.
    char *text = VxTolvaManager::MakeVersionText(installedVersion.c_str(), installDate.c_str(), row->vendor,
                                                 row->updateAvailable);
    if (text != nullptr) {
        replace_text(row->versionText, text);
    }
    replace_text(row->releaseNotesUrl, GetLocalizedItemField(item, "X-ReleaseNotes-Url"));
    replace_text(row->description, GetLocalizedPackageField(row->package, "Description"));

    // Needs updateAvailable from above, as the delta's name and version are checked against it.
    // The delta's own row must already be in mRows to be found.
    LinkDeltaPackage(*row);

    if (item.has_field("X-Machine-ID")) {
        replace_text(row->machineIds, copy_of(item.field_value("X-Machine-ID")));
        // An installed package stays listed even if the new version is not meant for this model;
        // only the offer is withdrawn, and the version text is made again without the update.
        if (!VxTolvaPrefs::GetShowAllPackages() && !VxTolvaManager::IsPackageAllowed(row->machineIds)) {
            replace_text(row->updateAvailable, nullptr);
            char *plain =
                VxTolvaManager::MakeVersionText(installedVersion.c_str(), installDate.c_str(), row->vendor, nullptr);
            if (plain != nullptr) {
                replace_text(row->versionText, plain);
            }
        }
    }
    if (std::strcmp(row->package, VxTolvaManager::GetOwnPackageName()) == 0) {
        row->hidden = 0;
    }
}

// Names the row's delta package: the row "<name>-<version>.<update>-vxdelta" that upgrades exactly from
// the row's version to its update. The caller holds the table.
void VxPackageCollector::LinkDeltaPackage(PackageInfoRecord &row)
{
    // A delta row gets no delta of its own, and without both versions no name can be built.
    if (std::strstr(row.package, "-vxdelta") != nullptr || row.version == nullptr || row.updateAvailable == nullptr) {
        return;
    }
    const std::string name = std::string(row.package) + "-" + row.version + "." + row.updateAvailable + "-vxdelta";
    const int index = mRows.Find(name.c_str());
    if (index < 0) {
        return;
    }
    LockedRow locked(mTable, index);
    const PackageInfoRecord *delta = locked.get();
    if (delta != nullptr && delta->version != nullptr && delta->baseVersion != nullptr &&
        std::strcmp(delta->version, row.updateAvailable) == 0 && std::strcmp(delta->baseVersion, row.version) == 0) {
        replace_text(row.delta, copy_of(delta->package));
    }
}
