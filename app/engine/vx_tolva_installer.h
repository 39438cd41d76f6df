// VxTolvaInstaller: the worker thread that runs the package library's install and remove transactions
// over the manager's database, writes the Windows additions that packages declare, and replies every
// step to the client window; plus the database housekeeping run on the calling thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/core/dyna_array.h"
#include "app/core/vk_worker.h"

class didize_install;
class didize_remove;
class package_database;
namespace memfile
{
class memory_file;
}

constexpr UINT kVxTolvaMessage_InstallerRequest = WM_APP + 4;
constexpr UINT kVxTolvaMessage_InstallerReply = WM_APP + 5;

// Request codes (wParam of kVxTolvaMessage_InstallerRequest).
constexpr WPARAM kVxTolvaInstaller_Validate = 0;
constexpr WPARAM kVxTolvaInstaller_AddPackage = 1; // lParam: InstallRequest, its reference passes on
constexpr WPARAM kVxTolvaInstaller_Reset = 2;
constexpr WPARAM kVxTolvaInstaller_SetRemoveOption = 3; // lParam: flag
constexpr WPARAM kVxTolvaInstaller_StartInstall = 4;
constexpr WPARAM kVxTolvaInstaller_ForgetDelta = 5; // lParam: heap package name, freed by the installer
constexpr WPARAM kVxTolvaInstaller_DebugDump = 6;
constexpr WPARAM kVxTolvaInstaller_Quit = 7;

// Reply codes (wParam of kVxTolvaMessage_InstallerReply).
constexpr WPARAM kVxTolvaInstaller_ValidateStarted = 1;     // lParam 0
constexpr WPARAM kVxTolvaInstaller_ValidateDone = 2;        // lParam 0 or 19
constexpr WPARAM kVxTolvaInstaller_MorePackagesNeeded = 3;  // lParam: VkDynaArray<char *>, receiver owns it
constexpr WPARAM kVxTolvaInstaller_PreconfigureStarted = 4; // lParam 0
constexpr WPARAM kVxTolvaInstaller_PreconfigureDone = 5;    // lParam 0 or 20
constexpr WPARAM kVxTolvaInstaller_Error = 6;               // lParam: InstallerError
constexpr WPARAM kVxTolvaInstaller_RemoveBlocked = 7;       // lParam: heap name, receiver owns it
constexpr WPARAM kVxTolvaInstaller_UnpackStarted = 8;       // lParam of 8 to 14: InstallReply
constexpr WPARAM kVxTolvaInstaller_UnpackDone = 9;
constexpr WPARAM kVxTolvaInstaller_ConfigureStarted = 10;
constexpr WPARAM kVxTolvaInstaller_ConfigureDone = 11;
constexpr WPARAM kVxTolvaInstaller_Installed = 12;
constexpr WPARAM kVxTolvaInstaller_RemoveStarted = 13;
constexpr WPARAM kVxTolvaInstaller_RemoveDone = 14;
constexpr WPARAM kVxTolvaInstaller_RestartApp = 15; // lParam 0

// One package to install or remove: made by AddPackage, released with ReleaseRequest.
struct InstallRequest {
    volatile LONG refCount;  // 1 at creation; interlocked
    const char *packageName; // not owned: the sender keeps it valid while the request lives
    const char *packagePath; // the ".deb" of an installation; a second name (or null) of a removal
    void *cell;              // the sender's, handed back unchanged
    std::uint64_t pathHash;  // vkHashString of packagePath (0 without one)
    unsigned char install;   // 1 install, 0 remove
};

// The lParam of the replies 8 to 14: the result of that step alone, with one reference of its request.
// Freed by the receiver with VxTolvaInstaller::ReleaseReply.
struct InstallReply {
    InstallRequest *request;
    int result; // a code of installer_codes.h or a maintainer script's exit code
    char *text; // heap UTF-8 or null: what failed, for results that have a text
};

// The lParam of kVxTolvaInstaller_Error; freed by the receiver with VxTolvaInstaller::FreeErrorRecord.
struct InstallerError {
    int code;
    char *text; // heap UTF-8 copy or null
};

class VxTolvaInstaller : public VkWorker
{
  public:
    // Ends the thread, waits for it, deletes the transactions and releases the listed requests.
    ~VxTolvaInstaller() override;

    // ---- Any thread (vx_tolva_installer.cpp) ----

    // The installer, created and started on first use; null when it cannot be allocated.
    static VxTolvaInstaller *GetInstance();
    // Makes window the receiver of the replies (null: replies are not posted).
    static void SetClientWindow(HWND window);
    // Posts a new request (the texts are kept, not copied): false for a null name, an installation
    // without a path, or when it cannot be allocated or posted.
    static bool AddPackage(bool install, const char *packageName, const char *packagePath, void *cell);
    // Post their requests.
    static void Reset();
    static void StartInstall();
    // Posts the quit request when flag is set.
    void RequestQuit(bool flag);
    // Drops one reference; the record (not its texts) is freed at zero. Null is ignored.
    static void ReleaseRequest(InstallRequest *request);
    // Releases the reply's request reference, frees its text and the record. Null is ignored.
    static void ReleaseReply(InstallReply *reply);
    // A new error record holding a copy of text (or none); null when it cannot be allocated.
    static InstallerError *NewErrorRecord(int code, const char *text);
    // Frees the text, then the record. Null is ignored.
    static void FreeErrorRecord(InstallerError *record);

    // ---- Calling thread, while no transaction runs (vx_tolva_installer_housekeeping.cpp) ----

    // Before every transaction and at start-up: puts back what a killed run (or a fresh installation whose
    // configuration failed) left, then removes every package that is not installed as a removal would
    // (its existing additions, the files it owns but the configuration files the user changed; a removed
    // package keeps its configuration files) and deletes its database folder.
    static void Cleanup();
    // True when no installed file of the package is held open by another process (also when the
    // installer cannot be made).
    static bool PreflightRemove(const char *packageName);
    // New list of heap names of the database's packages whose name contains baseName and "-vxdelta",
    // in sorted order; null when there is none or an argument is null. The caller owns it all.
    static VkDynaArray<char *> *GetInstalledDeltaPackages(package_database *database, const char *baseName);
    // Deletes a folder with its content, never following a link out of it.
    static void RemoveDirectoryTree(const char *folder);
    // Delta package names: "tool-2.1-vxdelta" is a delta of "tool".
    static bool IsDeltaPackage(const char *name);
    // New heap text: the base package's name of a delta name; null when there is none.
    static char *GetBasePackageName(const char *name);
    // The base of the request's delta package, told by its name, its version and its base version.
    std::string DeltaBaseName(const InstallRequest *request);
    // New heap text: the package's database folder joined with fileName; null on null input or failure.
    char *GetPackageFilePath(const char *packageName, const char *fileName);

    // ---- Package-field lookups: by name first, by the package file path second ----

    // The field's value, or empty when neither name knows it.
    std::string GetPackageField(const InstallRequest *request, const char *field);
    // The value of "base-index"; with resolve, the installed file whose path contains it, when found.
    std::string GetIndexedPackageField(const InstallRequest *request, const char *base, int index, bool resolve);
    // Whether the package defines the field (any value).
    bool PackageHasField(const InstallRequest *request, const char *field);
    // The installed file of the package whose full path contains text ('/' between folders), or empty.
    std::string FindInstalledFile(const InstallRequest *request, const std::string &text);
    // Reads one of the package's stored files; throws what the second lookup throws.
    void FetchPackageFile(const InstallRequest *request, memfile::memory_file &file, const char *fileName);

  protected:
    void SetupThread() override;
    void TeardownThread() override;
    void HandleRequest(WPARAM code, LPARAM record) override;

  private:
    VxTolvaInstaller();

    // ---- Requests (vx_tolva_installer.cpp) ----
    void CreateTransactions();
    void ResetInternal();
    void ReleaseAllRequests();
    void AddPackageInternal(InstallRequest *request);
    void AddToTransaction(InstallRequest *request);
    InstallRequest *FindRequest(const std::string &name);

    // ---- Replies ----
    void PostReply(WPARAM code, LPARAM record);
    void PostError(int code, const char *text);
    void PostStep(WPARAM code, InstallRequest *request, int result, const char *text = nullptr);

    // ---- Transaction steps (vx_tolva_installer_steps.cpp) ----
    void StartInstallInternal();
    void RunTransaction();
    bool ValidateInternal();
    bool Preconfigure();
    void InstallFiles();
    // Installs the package at the install list's position: false when a step failed (its reply is sent).
    bool InstallPackage(std::int32_t listIndex);
    void RemoveFiles();

    // ---- Windows additions (vx_tolva_installer_additions.cpp) ----
    bool PerformPostInstall(InstallRequest *request, int &result);
    // Writes the additions the package's fields declare, in their order (with withDelta, a delta
    // package's manifest and base after the shortcuts and the service): false, with result set, when one
    // failed.
    bool WriteAdditions(InstallRequest *request, bool withDelta, int &result);
    bool PerformPostRemove(InstallRequest *request);
    bool WriteShortcut(InstallRequest *request, const char *prefix, bool desktop);
    void DeleteShortcut(InstallRequest *request, const char *prefix, bool desktop, int &result);
    bool InstallPackageService(InstallRequest *request);
    bool RemovePackageService(InstallRequest *request);
    // The additions the package's fields declare now, in the form they are undone by.
    struct DeclaredAdditions {
        std::vector<std::string> shortcuts; // shortcut files
        std::string service;
        std::vector<std::pair<std::string, std::string>> registryValues; // key path, value name
        std::vector<std::string> pathFolders;
        std::string uninstallKey;
    };
    DeclaredAdditions CollectAdditions(InstallRequest *request);
    // Undoes what before declares and after does not.
    void UndoDroppedAdditions(const DeclaredAdditions &before, const DeclaredAdditions &after);
    // Writes again the additions of a version put back (shortcuts, service, registry values, PATH).
    void ReinstateAdditions(InstallRequest *request);
    // The declared additions that exist on the system now.
    DeclaredAdditions ExistingAdditions(const DeclaredAdditions &declared);
    void UndoAdditions(const DeclaredAdditions &additions);
    // A transaction step (vx_tolva_installer_steps.cpp): configures the unpacked package at index unless its
    // additions failed (added false). False when it is not configured; an update (replaced and its earlier
    // additions given) is then rolled back to the version it replaced, with the additions that version had.
    bool ConfigureUnpacked(InstallRequest *request, std::int32_t index, bool added, InstallRequest *replaced,
                           const DeclaredAdditions *earlier, int &result);

  public:
    // Stop the package's "X-Service-Name" service (any outcome is success).
    void StopPackageService(InstallRequest *request);
    void StopPackageServiceForRemoval(InstallRequest *request);
    // Replaces any service of the name (waiting until the old one is gone), creates and starts it.
    static bool InstallService(const char *executable, const char *name, const char *displayName,
                               const char *description, const char *arguments);
    // Deletes the folders of the package's files that were left empty.
    void RemovePackageFolders(InstallRequest *request);

  private:
    // ---- Registry and PATH (vx_tolva_installer_registry.cpp) ----
    bool InstallRegistryKeys(InstallRequest *request);
    bool AddUninstallRegistryKeys(InstallRequest *request);
    bool InstallPathVariable(InstallRequest *request);
    bool RemoveRegistryKeys(InstallRequest *request);
    bool RemoveUninstallRegistryKeys(InstallRequest *request);
    bool RemovePathVariable(InstallRequest *request);
    static bool RemoveRegistryValues(const std::vector<std::pair<std::string, std::string>> &keys);
    static bool RemovePathFolders(const std::vector<std::string> &folders);
    static bool RemoveUninstallKey(const std::string &name);
    std::string UninstallKeyName(InstallRequest *request);
    // The path below HKLM of the uninstall key of that name.
    static std::string UninstallKeyPath(const std::string &name);
    std::string UninstallProgramPath();

    // ---- Delta packages and housekeeping (vx_tolva_installer_housekeeping.cpp) ----
  public:
    void ProcessDeltaPackage(InstallRequest *request);
    void ForgetDelta(InstallRequest *request);

  private:
    bool ProcessManifest(const char *manifestPath);
    // Deletes a file of the installation (or the database) for the package being configured, into its
    // unpacking's backup when it has one, so that a failed configuration puts it back: true when it is gone.
    bool DeleteForConfiguration(const std::string &path);
    // Backs a file up into that backup before it is rewritten.
    void BackUpForConfiguration(const std::string &path);
    void MarkBasePackageInstalled(InstallRequest *request);
    bool RewriteControlFile(const char *baseName, const char *deltaControlPath, const char *baseControlPath);
    void PerformTarDiet(InstallRequest *request);
    void CleanupInternal();

  public:
    // The clean-up's part of the installer: undoes the additions of a package that is not installed
    // and that exist.
    void RemoveLeftoverAdditions(const std::string &name);

  private:
    bool PreflightRemoveInternal(const char *packageName);
    bool PreflightRemoveInternalUsingIndex(const char *packageName);

    package_database *mPackageDatabase = nullptr;
    didize_install *mInstaller = nullptr;
    didize_remove *mRemover = nullptr;
    unsigned char mRemoveOption = 0;
    // Set when the listed removal's validation failed (already replied): the transaction removes nothing.
    bool mRemovalRefused = false;
    // Set when a package to install was refused when it was added (already replied): the others given
    // with it are not installed either.
    bool mInstallRefused = false;
    VkDynaArray<InstallRequest *> mRequests;
    // While the additions of a package unpacked by this transaction are written: its install list index.
    std::int32_t mUnconfiguredIndex = -1;
};
