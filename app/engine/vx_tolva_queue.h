// VxTolvaQueue: the ordered, persistent list of pending package work (downloads, installations after a
// download, removals), saved to "state.queue" in the core folder. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/dyna_array.h"

// Queue item states; an item holds one, the tests look at single bits.
constexpr std::uint32_t kQueueState_Error = 0;
constexpr std::uint32_t kQueueState_Installing = 1;
constexpr std::uint32_t kQueueState_Removing = 2;
constexpr std::uint32_t kQueueState_Queued = 4;
constexpr std::uint32_t kQueueState_Paused = 8;
constexpr std::uint32_t kQueueState_Downloading = 16;
constexpr std::uint32_t kQueueState_Downloaded = 32;
constexpr std::uint32_t kQueueState_Dependencies = 64;

// Magic numbers of the two file versions and the size of the file and record headers.
constexpr std::uint32_t kQueueFile_MagicV2 = 0x53545432;
constexpr std::uint32_t kQueueFile_MagicV1 = 0x53544154;
constexpr std::uint32_t kQueueFile_HeaderSize = 16;
// Loaded records larger than this are refused (a name and a path of 32 KiB each, with their NULs).
constexpr std::uint32_t kQueueFile_MaxRecordSize = 16 + 2 * 32768;

// Whether an item with the name and the local path (either may be null) fits one record that the reader
// takes (kQueueFile_MaxRecordSize): larger ones are neither added nor written.
bool vkQueueRecordFits(const char *name, const char *localPath);

struct QueueItem {
    std::uint32_t state;
    char *name;      // owned; the key, compared byte for byte
    char *localPath; // owned, or null
    float progress;  // 0..1, not stored
};

// Answers whether the downloaded item named name may be installed now.
using QueueInstallFilter = bool (*)(const char *name, void *userData);

class VxTolvaQueue : public VkDynaArray<QueueItem>
{
  public:
    // The queue, made empty on first use (also after DestroyInstance).
    static VxTolvaQueue *GetInstance();
    // The queue when it exists; never makes one.
    static VxTolvaQueue *PeekInstance();
    // Saves the queue (window mode or resuming), frees it and forgets it.
    static void DestroyInstance();

    // Appends a new item (Queued with a download path, or Removing); false for null, a name present
    // already (state not 0), an item too large for its record (logged) or a failed append.
    bool AddPackage(bool download, const char *name, bool remember);
    // The first item's state, path (owned by the queue) and progress; 0, null and 0 when none.
    std::uint32_t GetState(const char *name);
    const char *GetPath(const char *name);
    float GetProgress(const char *name);
    // Sets the state of every item with the name: true when one matched.
    bool SetState(const char *name, std::uint32_t state);
    bool SetQueued(const char *name) { return SetState(name, kQueueState_Queued); }
    bool SetPaused(const char *name) { return SetState(name, kQueueState_Paused); }
    bool SetDownloaded(const char *name) { return SetState(name, kQueueState_Downloaded); }
    bool SetDependencies(const char *name) { return SetState(name, kQueueState_Dependencies); }
    // Sets the state Installing and debug-prints the name.
    void PackageInstalling(const char *name);
    // Every item with the name gets the progress and the state Downloading.
    void SetProgress(const char *name, float progress);
    // The first item with the name gets a copy of path: true when one matched; false for null arguments
    // and for a path with which the item would no longer fit its record (logged; the item keeps its path).
    bool SetPath(const char *name, const char *path);
    // Removes the first item with the name (logged when none); ends the remembered request for it.
    void PackageFinished(const char *name);

    // The n-th (from 0) downloadable item (Queued and not Removing, or Dependencies): false when fewer.
    bool GetNextPackageForDownload(const char **name, const char **path, int n);
    // The first Downloaded item that is the remembered request (when one is) and passes the filter (when
    // given); ends the remembered request. False when none.
    bool GetNextPackageForInstall(const char **name, std::uint32_t *state, QueueInstallFilter filter, void *userData);
    // The first Removing item: false when none.
    bool GetNextPackageForRemove(const char **name, std::uint32_t *state);
    // True when an item is Downloading.
    bool HasDownloadingItem();
    // True when every item is Paused (also for an empty queue).
    bool AreAllItemsPaused();

    static bool IsRemovingState(std::uint32_t state) { return (state & kQueueState_Removing) != 0; }
    static bool IsQueuedState(std::uint32_t state) { return (state & kQueueState_Queued) != 0; }
    static bool IsPausedState(std::uint32_t state) { return (state & kQueueState_Paused) != 0; }
    static bool IsDownloadingState(std::uint32_t state) { return (state & kQueueState_Downloading) != 0; }
    static bool IsDownloadedState(std::uint32_t state) { return (state & kQueueState_Downloaded) != 0; }
    static bool IsDependenciesState(std::uint32_t state) { return (state & kQueueState_Dependencies) != 0; }

    // Sets the resuming flag: the queue is loaded and saved also in command-line mode.
    void SetResuming() { mResuming = true; }
    // ReadFromDisk in window mode or when resuming: 0.
    int Load();
    // Appends the items of "state.queue" (failures logged; the items read so far stay).
    void ReadFromDisk();
    // Appends the local paths of the items of "state.queue" to paths, in any mode: false when the file is
    // there but could not be read to its end (the paths read so far are given).
    static bool ReadSavedPaths(std::vector<std::string> &paths);
    // One log line per item.
    void DumpQueue();
    // Saves the queue when what is stored of it (items, states, paths) changed since the last save, in the
    // modes where it is kept (window mode or resuming), once Load has run; the controller calls it after
    // each change.
    void SaveChanges();
    // Whether the queue is kept across runs: in window mode, or when resuming.
    bool ShouldPersist() const;

  private:
    VxTolvaQueue() = default;
    // Saves when it should, then frees every item and the remembered request.
    ~VxTolvaQueue();

    // Replaces "state.queue" with the items (a new file moved over the old); deletes it when empty.
    void WriteToDisk();
    // Index of the first item with the name, or -1.
    int FindIndex(const char *name);

    char *mRememberedRequest = nullptr;
    bool mResuming = false;
    bool mChanged = false; // the stored part differs from the last save
    bool mLoaded = false;  // Load has run
};
