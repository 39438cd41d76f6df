// VxTolvaManager: the engine's owner of the package database. It starts the database on the
// user-interface thread, then serves posted requests on a thread of its own (collections, repository
// changes, the progress callback, quit), keeps the icon cache and is the library's output sink and stop check.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/dyna_array.h"
#include "app/core/vk_thread.h"
#include "app/engine/package_table.h"
#include "package_library/database/didize_interrupt.h"
#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/output_sink.h"

class package_database;
class database_lock_guard;
class repository_index;
class index_item_t;
class source_entry_t;
class VxPackageCollector;
class VxTolvaDownloader;
struct DownloadRequest;
struct png_struct_def;

// Requests to the manager's window (code in wParam) and replies to the client window (code in wParam).
constexpr UINT kVxTolvaMessage_ManagerRequest = WM_APP + 2;
constexpr UINT kVxTolvaMessage_ManagerReply = WM_APP + 3;

// Request codes.
constexpr WPARAM kVxTolvaManager_CollectPackageInfo = 0;  // lParam 1: no icon downloads
constexpr WPARAM kVxTolvaManager_RepositoryChanged = 1;   // lParam 0
constexpr WPARAM kVxTolvaManager_SetProgressCallback = 2; // lParam: user data
constexpr WPARAM kVxTolvaManager_DebugDump = 3;
constexpr WPARAM kVxTolvaManager_Quit = 4;

// Reply codes.
constexpr WPARAM kVxTolvaManager_PackageInfoReady = 1; // lParam: the table, one reference for the receiver
constexpr WPARAM kVxTolvaManager_CollectionError = 2;  // lParam 0
constexpr WPARAM kVxTolvaManager_Progress = 3;         // lParam: ManagerProgress, deleted by the receiver
constexpr WPARAM kVxTolvaManager_DatabaseReady = 4;    // lParam 0
constexpr WPARAM kVxTolvaManager_IconReady = 5;        // lParam: IconRequest, freed with FreeIconRequest

// The exit code of the manager thread without a window.
constexpr DWORD kVxTolvaManager_NoWindow = 11;
// Progress replies are posted at most this often (milliseconds), and always for the last piece.
constexpr ULONGLONG kVxTolvaManager_ProgressPeriod = 100;
// Size of the buffers of local icon paths and addresses.
constexpr std::size_t kVxTolvaManager_PathSize = 4096;

// One progress report of the package library (allocated with new by the sender, deleted by the receiver).
struct ManagerProgress {
    memfile::memory_file *file; // the file being read, or null
    std::uint64_t done;
    std::uint64_t total; // all ones when none is given
    void *userData;      // the value given with kVxTolvaManager_SetProgressCallback
};

// One package icon to fetch, or a fetched one (core block; freed with VxTolvaManager::FreeIconRequest).
struct IconRequest {
    char *packageName; // owned UTF-8 strings
    char *url;
    char *localPath;
    HBITMAP bitmap;    // or null
    HBITMAP oldBitmap; // the row's previous bitmap, or null; deleted by FreeIconRequest
};

class VxTolvaManager : public VkThread,
                       public didize::didize_interrupt,
                       public zodu_output::output,
                       public VxPackageTables
{
  public:
    // The single instance, made and its thread started on first use; null when it cannot be made.
    static VxTolvaManager *GetInstance();
    // The instance when one exists, never making one.
    static VxTolvaManager *PeekInstance();
    // Deletes the instance and clears the instance, the manager's window and the client window.
    static void DestroyInstance();
    // The window that receives the replies (user-interface thread, before the first request).
    static void SetClientWindow(HWND window);
    static HWND GetClientWindow();
    // The manager's message window, null until its thread made it and after its loop ended.
    static HWND GetManagerWindow();

    // Stops the thread (cancelling the library and the icon download first), then frees everything.
    ~VxTolvaManager() override;

    // The thread body: 0, or 11 without a window.
    DWORD Process() override;
    // Set or clear the cancel flag under the mutex.
    virtual void SetCancel();
    virtual void ClearCancel();
    // Posts kVxTolvaManager_SetProgressCallback with the user data: the post's success.
    virtual bool SetProgressCallback(void *userData);
    // Posts kVxTolvaManager_Quit when flag is set: the post's success (false when not set).
    virtual bool RequestQuit(bool flag);

    // The library's stop check: the cancel flag, cleared by the reading (always true while quitting).
    bool stop_requested() override;
    // Writes a library message to the main log.
    void display_message(const zodu_output::message_t &message) override;
    // The library's progress callback: posts a ManagerProgress (at most ten a second) and answers the
    // stop check; 0 when there is no manager.
    static bool ProgressCallback(memfile::memory_file *file, std::uint64_t done, std::uint64_t total, void *data);

    // User-interface thread, once, after the thread started: false when the database cannot be made or
    // the stale lock cannot be removed; exceptions of the library pass through.
    bool Initialize();
    // The run's database (null before Initialize); the installer uses it during transactions.
    package_database *GetDatabase() const { return mDatabase; }
    // Whether the database lock is held.
    bool HasLock() const { return mLockGuard != nullptr; }

    // Post a collection (lParam 1 when skipIcons) or a repository change: the post's success.
    bool CollectPackageInfo(bool skipIcons);
    bool RepositoryChanged();

    // Frees the request's strings, its bitmaps when still set, and the request; null is ignored.
    static void FreeIconRequest(IconRequest *request);

    // ---- Package icons and hardware model ----

    // Queues a download of the icon address to the local path: false for an address that is not HTTP.
    bool AddIconToQueue(const char *packageName, const char *url, const char *localPath);
    // Frees every queued request and empties the queue.
    void ClearIconQueue();
    // Hands the first queued request to the icon downloader when it is idle.
    void ProcessIconQueue();
    // A reply of the icon downloader (drops the reply's reference to request).
    void IconDownloaderCallback(WPARAM code, DownloadRequest *request);
    // A downloaded icon: decoded, stored in its row and sent to the client window.
    void IconReady(DownloadRequest *request);
    // A new mIconWidth × mIconHeight bitmap of the PNG at path (a file or an http address), or null.
    HBITMAP LoadIcon(const char *path);
    // libpng's read callback over the decoder's memory-file read state.
    static void ReadDataFromMemoryFile(png_struct_def *png, unsigned char *destination, std::size_t count);
    // The icon cache folder "…/core/icon/" into buffer: false when it does not fit or has no database.
    bool GetIconFolder(char *buffer, std::size_t size);
    // The local icon path of a package into buffer: false when the name is not a valid package name
    // or the path does not fit.
    bool GetIconPath(const char *packageName, char *buffer, std::size_t size);
    // The same in an icon folder that GetIconFolder gave (a collection asks for it once).
    static bool GetIconPathIn(const char *folder, const char *packageName, char *buffer, std::size_t size);
    // The icon address next to a package archive ("…/icon/NAME.png"): false without a "/" or when it
    // does not fit.
    static bool MakeIconURL(const char *packagePath, const char *packageName, char *buffer, std::size_t size);
    // The machine's serial (the override, else the SMBIOS serial); process-owned text, or null.
    static const char *GetMachineSerial();
    // Whether the serial names the maker's Ferrand model.
    static bool IsRunningOnFerrand();
    // Whether an "X-Machine-ID" value (null: every machine) includes this machine.
    static bool IsPackageAllowed(const char *machineIds);

    // ---- Source lists and repository choice ----

    // Rebuilds the source lists and "sources.list" (start-up or manager thread).
    void CreateOrUpdateSourcesList();
    // The repository change of the manager thread (request kVxTolvaManager_RepositoryChanged).
    void RepositoryChangedInternal();
    // Whether the Internet is reachable.
    bool IsInternetAvailable();
    // For tests (Wine always reports the Internet): 1 reachable, 0 not, -1 (default) the system's answer.
    static void SetInternetAnswerForTesting(int answer);
    // Whether "alt-sources.list" exists in the core folder.
    bool AltSourcesFileExists();
    // New lists of source lines, or null.
    VkDynaArray<char *> *GetAltSources();
    VkDynaArray<char *> *CollectRemoteSources();
    VkDynaArray<char *> *CollectLocalSources();
    // The number of local repository folders of folder; with paths, up to capacity of them as new strings.
    int FindLocalRepositories(const char *folder, char **paths, int capacity);
    // Whether folder holds a file (not a folder) of that name.
    bool FolderHasFile(const char *folder, const char *name);
    // New copies of the manager's lists, made under the mutex (freed with vkDeleteStringArray), or null.
    VkDynaArray<char *> *GetRemoteSourcesList();
    VkDynaArray<char *> *GetAltSourcesList();
    VkDynaArray<char *> *GetLocalSourcesList();
    // The index of the first string of list equal to text byte for byte; -1 when absent or no list.
    static int FindStringInList(const char *text, VkDynaArray<char *> *list);
    // New text: the address of the first line of "master-sources.list"; null when missing or empty.
    char *GetCurrentMasterRepo();
    // New text: the display name of the address from "sources.names"; null when not found.
    char *LookupNameForURL(const char *url);
    // Registers the repositories of "core/sources.list" with the database: false when there are none.
    bool ReadSources(repository_index &index);
    // New list of the database's repository locations as text; null when there is none.
    VkDynaArray<char *> *GetRepositoryURLs();
    // New text of every repository location (escaped separators with escape); null when there is none.
    char *GetRepositoryURLsText(bool escape);
    // mIndexStatus of the manager; 0 when there is none.
    static int GetIndexUpdateStatus();
    // The steps of the rebuild, in the core folder:
    // downloads "sources.names" (string 203);
    void ReadRemoteSourceNames();
    // whether line is one of the alternative, remote or local lines (logged when it is not);
    bool FindRepoInAvailableSources(const char *line);
    // writes line as "master-sources.list": false for null or when the file cannot be made;
    bool UseSelectedSourceList(const char *line);
    // writes every local repository line as "master-sources.list";
    void ReadLocalSourcesList();
    // writes the first alternative line, else the first remote line, as "master-sources.list", else
    // falls back to DefaultSourcesList;
    void ReadRemoteSourcesList(VkDynaArray<char *> *remote, VkDynaArray<char *> *alt);
    // writes the default source line as "sources.list" unless that exists;
    void DefaultSourcesList();
    // resolves the first line of "master-sources.list" into "sources.list" (through the source's
    // "repo.list" for an HTTP source); a missing master list is not created.
    void PerformSourcesListIndirection();

    // ---- Package information collection ----

    // The collection of the manager thread (request kVxTolvaManager_CollectPackageInfo); its result is a reply.
    void CollectPackageInfoInternal(bool skipIcons);
    // The full path of a package's launch target into buffer: false when it cannot be resolved.
    bool ResolveLaunchTarget(const char *packageName, const char *packageFolder, const char *item, char *buffer,
                             std::size_t size);
    // The full installed path of the first file of the package whose path holds search into buffer; the
    // second name is another name of the package in the database.
    bool FindInstalledFile(const char *packageName, const char *secondName, const char *search, char *buffer,
                           std::size_t size);
    // New detail text of a version (null for a null version); date, vendor and update may be null.
    static char *MakeVersionText(const char *version, const char *date, const char *vendor, const char *update);
    // Negative when the running program is older than the row's version, 0 when equal or not comparable.
    static int CheckAppVersionAgainstPackage(const PackageInfoRecord *row);
    // "tolva": the name of the program's own package.
    static const char *GetOwnPackageName();

  private:
    // Builds the rows of a collection into mTable.
    friend class VxPackageCollector;
    // The collection inside its handler: rows, indexes, index status and the reply.
    void CollectRows(bool skipIcons, char *iconPath);
    // The rows of the sources' indexes, with the index status; the index is gone when it returns.
    void AddRepositoryRows(VxPackageCollector &collector);

  protected:
    VxTolvaManager();

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The manager's messages; false for one that is not its own (DefWindowProcW answers it then).
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // One request, with every exception caught and answered with kVxTolvaManager_CollectionError.
    void ServeRequest(WPARAM code, LPARAM record);
    // One request; throws when it needs the database before Initialize.
    void DispatchRequest(WPARAM code, LPARAM record);
    // The database, or a logic error naming what needed it.
    package_database &RequireDatabase(const char *what);
    bool InitializeDatabase();
    // Takes the lock, retrying once after removing a stale lock file: false when that removal failed.
    bool AcquireLock();
    void CreateIconFolder();
    // The entries of the database's "core/sources.list": false (logged) when the file is missing.
    bool ReadSource(std::vector<source_entry_t> &entries);
    // Posts a reply to the client window: false (nothing posted) without one or when the post fails.
    static bool PostReply(WPARAM code, LPARAM record);
    // Whether a progress reply is due now (the period passed, or the last piece).
    static bool ProgressPostDue(std::uint64_t done, std::uint64_t total);
    // LoadIcon, telling in decoded whether the picture decoded (its bitmap may still fail).
    HBITMAP LoadIcon(const char *path, bool *decoded);
    // Decodes the PNG in file into a bitmap of the icon size, or null; decoded as for LoadIcon.
    HBITMAP DecodeIcon(memfile::memory_file &file, bool *decoded);

    package_database *mDatabase = nullptr;
    database_lock_guard *mLockGuard = nullptr;
    std::uint8_t mCancelRequested = 0;
    volatile LONG mQuitting = 0; // set by the destructor: every stop check answers true
    std::int32_t mIconWidth = 32;
    std::int32_t mIconHeight = 32;
    std::uint8_t mSourcesRegistered = 0;
    VkDynaArray<char *> *mRemoteSources = nullptr;
    VkDynaArray<char *> *mLocalSources = nullptr;
    VkDynaArray<char *> *mAltSources = nullptr;
    VxTolvaDownloader *mIconDownloader = nullptr;
    VkDynaArray<IconRequest *> mIconQueue;
    std::int32_t mIndexStatus = 0;
};
