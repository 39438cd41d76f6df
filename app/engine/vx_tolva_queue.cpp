/*
 * Holds the pending package work in order and moves each item through its states. AddPackage
 * appends an item; the GetNext methods then pick a suitable one by state without changing it, and
 * the caller reports back through the Set methods and finally PackageFinished, which drops the
 * item. Items are found by name, and they own their name and path strings as plain pointers, so
 * these are freed by hand before an item leaves the array. Changes to what is stored set mChanged,
 * and SaveChanges writes the file only after that and once Load has run.
 */
#include "app/engine/vx_tolva_queue.h"

#include <cstdio>
#include <cstring>

#include "app/core/app_services.h"
#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/engine/download_file_name.h"

namespace
{

VxTolvaQueue *instance = nullptr;

// Matches whole values, not single bits: a state of 6 (Queued and Removing together) has no name,
// and DumpQueue prints it as 0x6.
const char *state_name(std::uint32_t state)
{
    switch (state) {
    case kQueueState_Error:
        return "Error";
    case kQueueState_Installing:
        return "Installing";
    case kQueueState_Removing:
        return "Removing";
    case kQueueState_Queued:
        return "Queued";
    case kQueueState_Paused:
        return "Paused";
    case kQueueState_Downloading:
        return "Downloading";
    case kQueueState_Downloaded:
        return "Downloaded";
    case kQueueState_Dependencies:
        return "Dependencies";
    default:
        return nullptr;
    }
}

bool same_name(const char *a, const char *b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The local path of a download: a sanitised file name inside the per-run temporary folder, so no part
// of the address can name a file elsewhere.
char *make_download_path(const char *name)
{
    VxTolvaAppServices *services = vkGetAppServices();
    // A name without a slash gets no path; AddPackage still queues the item, with a null
    // localPath.
    if (services == nullptr || std::strchr(name, '/') == nullptr) {
        return nullptr;
    }
    char *file_name = vkMakeDownloadFileName(name);
    char *path = file_name == nullptr ? nullptr : services->MakeTempPath(file_name);
    vkFree(file_name);
    return path;
}

} // namespace

VxTolvaQueue *VxTolvaQueue::GetInstance()
{
    if (instance == nullptr) {
        instance = new VxTolvaQueue();
    }
    return instance;
}

VxTolvaQueue *VxTolvaQueue::PeekInstance()
{
    return instance;
}

void VxTolvaQueue::DestroyInstance()
{
    delete instance;
    instance = nullptr;
}

VxTolvaQueue::~VxTolvaQueue()
{
    // Saved first, because WriteToDisk reads the strings that the loop below frees.
    if (ShouldPersist()) {
        WriteToDisk();
    }
    for (int i = 0; i < GetCount(); ++i) {
        QueueItem &item = (*this)[i];
        vkFree(item.name);
        vkFree(item.localPath);
    }
    Remove(0, GetCount());
    vkFree(mRememberedRequest);
    mRememberedRequest = nullptr;
}

bool VxTolvaQueue::ShouldPersist() const
{
    return !vkIsCommandLineMode() || mResuming;
}

int VxTolvaQueue::FindIndex(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    for (int i = 0; i < GetCount(); ++i) {
        if (same_name((*this)[i].name, name)) {
            return i;
        }
    }
    return -1;
}

bool VxTolvaQueue::AddPackage(bool download, const char *name, bool remember)
{
    // GetState answers 0 both for an unknown name and for an item in the Error state. A name in
    // Error can therefore be queued again beside the old item; FindIndex then finds the older one,
    // while SetState and SetProgress change both.
    if (name == nullptr || GetState(name) != kQueueState_Error) {
        return false;
    }
    QueueItem item = {};
    item.name = vkDuplicateString(name);
    if (item.name == nullptr) {
        return false;
    }
    char *remembered = nullptr;
    if (download) {
        item.state = kQueueState_Queued;
        item.localPath = make_download_path(name);
        // Kept apart from mRememberedRequest until the append has worked, so a refused item leaves
        // the earlier request standing. For a removal, remember has no effect.
        remembered = remember ? vkDuplicateString(name) : nullptr;
    } else {
        item.state = kQueueState_Removing;
    }
    // Counts 16 header bytes and both texts with their terminators against 65552: a name of 40
    // bytes and a path of 60 make 16 + 41 + 61 = 118.
    if (!vkQueueRecordFits(item.name, item.localPath)) {
        LogMessage("VxTolvaQueue::AddPackage: name too long to be queued (%u bytes)\n",
                   static_cast<unsigned>(std::strlen(name)));
        vkFree(item.name);
        vkFree(item.localPath);
        vkFree(remembered);
        return false;
    }
    const int before = GetCount();
    *this << item;
    // The count shows whether the append worked; if it did not grow, the strings are still owned
    // here and must be freed.
    if (GetCount() == before) {
        vkFree(item.name);
        vkFree(item.localPath);
        vkFree(remembered);
        return false;
    }
    if (remembered != nullptr) {
        vkFree(mRememberedRequest);
        mRememberedRequest = remembered;
    }
    mChanged = true;
    DebugPrint("VxTolvaQueue::AddPackage: %s\n", name);
    return true;
}

std::uint32_t VxTolvaQueue::GetState(const char *name)
{
    const int index = FindIndex(name);
    return index < 0 ? kQueueState_Error : (*this)[index].state;
}

const char *VxTolvaQueue::GetPath(const char *name)
{
    const int index = FindIndex(name);
    return index < 0 ? nullptr : (*this)[index].localPath;
}

float VxTolvaQueue::GetProgress(const char *name)
{
    const int index = FindIndex(name);
    return index < 0 ? 0.0f : (*this)[index].progress;
}

bool VxTolvaQueue::SetState(const char *name, std::uint32_t state)
{
    if (name == nullptr) {
        return false;
    }
    bool matched = false;
    // Changes go through Lock because indexing answers a reused slot (see
    // GetNextPackageForInstall). The loop does not stop at the first match, as a name can occur
    // twice.
    QueueItem *items = Lock(0);
    for (int i = 0; items != nullptr && i < GetCount(); ++i) {
        if (same_name(items[i].name, name)) {
            // Compared before the assignment, so setting the state an item already has causes no
            // save.
            mChanged = mChanged || items[i].state != state;
            items[i].state = state;
            matched = true;
        }
    }
    Unlock();
    return matched;
}

void VxTolvaQueue::PackageInstalling(const char *name)
{
    SetState(name, kQueueState_Installing);
    DebugPrint("VxTolvaQueue::PackageInstalling: %s\n", name != nullptr ? name : "");
}

void VxTolvaQueue::SetProgress(const char *name, float progress)
{
    if (name == nullptr) {
        return;
    }
    QueueItem *items = Lock(0);
    for (int i = 0; items != nullptr && i < GetCount(); ++i) {
        if (same_name(items[i].name, name)) {
            items[i].progress = progress;
            // Progress is not stored, so only the step into Downloading marks the queue; the
            // reports after it cause no save.
            mChanged = mChanged || items[i].state != kQueueState_Downloading;
            items[i].state = kQueueState_Downloading;
        }
    }
    Unlock();
}

bool VxTolvaQueue::SetPath(const char *name, const char *path)
{
    if (name == nullptr || path == nullptr) {
        return false;
    }
    const int index = FindIndex(name);
    if (index < 0) {
        return false;
    }
    // A path that would make the item's record too large for the reader is refused, as at AddPackage:
    // such an item would be left out of the file and lost at the next start.
    if (!vkQueueRecordFits((*this)[index].name, path)) {
        LogMessage("VxTolvaQueue::SetPath: path too long to be queued (%u bytes)\n",
                   static_cast<unsigned>(std::strlen(path)));
        return false;
    }
    // Copied before the old path is freed, so path may be the item's own.
    char *copy = vkDuplicateString(path);
    if (copy == nullptr) {
        return false;
    }
    QueueItem *item = Lock(index);
    vkFree(item->localPath);
    item->localPath = copy;
    Unlock();
    mChanged = true;
    return true;
}

void VxTolvaQueue::PackageFinished(const char *name)
{
    if (name == nullptr) {
        return;
    }
    const int index = FindIndex(name);
    if (index < 0) {
        LogMessage("VxTolvaQueue::PackageFinished: failed to find package to remove from queue: %s\n", name);
        return;
    }
    QueueItem &item = (*this)[index];
    // A remembered request whose item is gone would keep every other download from being installed.
    if (same_name(mRememberedRequest, item.name)) {
        vkFree(mRememberedRequest);
        mRememberedRequest = nullptr;
    }
    // The argument may be this very pointer, as the GetNext methods hand it out, so name is not
    // used from here on and the caller's pointer is dead after the call.
    vkFree(item.name);
    vkFree(item.localPath);
    Remove(index, 1);
    mChanged = true;
}

// The pointers given out stay owned by the item. counted rises only for downloadable items: with
// Queued, Downloading, Dependencies, Queued and n = 1, the first is passed over, the second is not
// counted, and the third is the answer.
bool VxTolvaQueue::GetNextPackageForDownload(const char **name, const char **path, int n)
{
    int counted = 0;
    for (int i = 0; i < GetCount(); ++i) {
        const QueueItem &item = (*this)[i];
        const bool downloadable =
            (IsQueuedState(item.state) && !IsRemovingState(item.state)) || IsDependenciesState(item.state);
        if (!downloadable || counted++ != n) {
            continue;
        }
        if (name != nullptr) {
            *name = item.name;
            DebugPrint("VxTolvaQueue::GetNextPackageForDownload: %s\n", item.name);
        }
        if (path != nullptr) {
            *path = item.localPath;
        }
        return true;
    }
    return false;
}

// While a request is remembered, other Downloaded items wait, even when the remembered one is not
// ready. With A and B Downloaded and B remembered, the first call passes A and gives B, and the
// request ends; the next call can give A. The filter runs last, so it sees only items that passed
// both tests.
bool VxTolvaQueue::GetNextPackageForInstall(const char **name, std::uint32_t *state, QueueInstallFilter filter,
                                            void *userData)
{
    for (int i = 0; i < GetCount(); ++i) {
        // A copy: the filter may read the queue, which reuses the slot that indexing answers.
        const QueueItem item = (*this)[i];
        if (!IsDownloadedState(item.state) ||
            (mRememberedRequest != nullptr && !same_name(item.name, mRememberedRequest)) ||
            (filter != nullptr && !filter(item.name, userData))) {
            continue;
        }
        if (name != nullptr) {
            *name = item.name;
            DebugPrint("VxTolvaQueue::GetNextPackageForInstall: %s\n", item.name);
        }
        if (state != nullptr) {
            *state = item.state;
        }
        vkFree(mRememberedRequest);
        mRememberedRequest = nullptr;
        return true;
    }
    return false;
}

bool VxTolvaQueue::GetNextPackageForRemove(const char **name, std::uint32_t *state)
{
    for (int i = 0; i < GetCount(); ++i) {
        const QueueItem &item = (*this)[i];
        if (!IsRemovingState(item.state)) {
            continue;
        }
        if (name != nullptr) {
            *name = item.name;
            DebugPrint("VxTolvaQueue::GetNextPackageForRemove: %s\n", item.name);
        }
        if (state != nullptr) {
            *state = item.state;
        }
        return true;
    }
    return false;
}

bool VxTolvaQueue::HasDownloadingItem()
{
    for (int i = 0; i < GetCount(); ++i) {
        if (IsDownloadingState((*this)[i].state)) {
            return true;
        }
    }
    return false;
}

bool VxTolvaQueue::AreAllItemsPaused()
{
    for (int i = 0; i < GetCount(); ++i) {
        if (!IsPausedState((*this)[i].state)) {
            return false;
        }
    }
    return true;
}

int VxTolvaQueue::Load()
{
    // Set even when nothing is read, as SaveChanges waits for it. The file's items are appended
    // behind those already queued, so a second Load would add them twice.
    mLoaded = true;
    if (ShouldPersist()) {
        ReadFromDisk();
    }
    return 0;
}

void VxTolvaQueue::SaveChanges()
{
    // Before the saved queue is loaded, a save would replace it with what is not yet all of it.
    if (!mChanged || !mLoaded || !ShouldPersist()) {
        return;
    }
    mChanged = false;
    WriteToDisk();
}

void VxTolvaQueue::DumpQueue()
{
    for (int i = 0; i < GetCount(); ++i) {
        const QueueItem &item = (*this)[i];
        const char *state = state_name(item.state);
        char unnamed[16];
        if (state == nullptr) {
            // The longest text, 0x and eight digits with the terminator, takes 11 of the 16 bytes.
            std::snprintf(unnamed, sizeof(unnamed), "0x%x", item.state);
            state = unnamed;
        }
        LogMessage("VxTolvaQueue[%d]: %s, %d, %s, %s\n", i, state, static_cast<int>(item.progress * 100), item.name,
                   item.localPath != nullptr ? item.localPath : "(null)");
    }
}
