// The manager's package icons: the download queue, the cache in "core/icon", decoding into bitmaps and
// the store in the current table's rows.
#include "app/engine/vx_tolva_manager.h"

#include <png.h>

#include <cstring>
#include <exception>
#include <string>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/file_helpers.h"
#include "app/core/main_log.h"
#include "app/core/native_bitmaps.h"
#include "app/core/utf16_text.h"
#include "app/core/vk_image_buffer.h"
#include "app/engine/package_downloader.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/name_rules.h"

namespace
{

// An icon is fetched under this suffix and moves over the cached icon only once it decodes, so a
// failed or foreign download never replaces a good icon.
constexpr char kDownloadSuffix[] = ".download";

// The decoder's read position in the memory file.
struct PNGReadState {
    memfile::memory_file *file;
    std::int32_t offset;
};

// Copies text into buffer (size bytes): false when it does not fit whole.
bool StoreText(const std::string &text, char *buffer, std::size_t size)
{
    if (buffer == nullptr || text.size() >= size) {
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// The cached icon's path of a download path: the path without the download suffix.
std::string CachedPathOf(const char *downloadPath)
{
    std::string path = downloadPath;
    const std::size_t suffix = sizeof(kDownloadSuffix) - 1;
    if (path.size() > suffix && path.compare(path.size() - suffix, suffix, kDownloadSuffix) == 0) {
        path.resize(path.size() - suffix);
    }
    return path;
}

bool ReplaceFile(const std::string &from, const std::string &to)
{
    const VkWideText source(from.c_str());
    const VkWideText target(to.c_str());
    return source.get() != nullptr && target.get() != nullptr &&
           MoveFileExW(source.get(), target.get(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace

void VxTolvaManager::FreeIconRequest(IconRequest *request)
{
    if (request == nullptr) {
        return;
    }
    vkFree(request->packageName);
    vkFree(request->url);
    vkFree(request->localPath);
    VkNativeUtils::DeleteBitmap(request->bitmap);
    VkNativeUtils::DeleteBitmap(request->oldBitmap);
    vkFree(request);
}

bool VxTolvaManager::AddIconToQueue(const char *packageName, const char *url, const char *localPath)
{
    if (!VxTolvaDownloader::StartsWithHTTP(url)) {
        DebugPrint("VxTolvaManager::AddIconToQueue: url doesn't start with HTTP: %s\n",
                   url != nullptr ? url : "(null)");
        return false;
    }
    if (packageName == nullptr || localPath == nullptr) {
        return false;
    }
    IconRequest *request = static_cast<IconRequest *>(vkAllocateZeroed(sizeof(IconRequest)));
    if (request == nullptr) {
        return false;
    }
    request->packageName = vkDuplicateString(packageName);
    request->url = vkDuplicateString(url);
    request->localPath = vkDuplicateString(localPath);
    const int before = mIconQueue.GetCount();
    if (request->packageName != nullptr && request->url != nullptr && request->localPath != nullptr) {
        mIconQueue << request;
    }
    if (mIconQueue.GetCount() == before) {
        FreeIconRequest(request);
    }
    return true;
}

void VxTolvaManager::ClearIconQueue()
{
    for (int i = 0; i < mIconQueue.GetCount(); ++i) {
        FreeIconRequest(mIconQueue[i]);
    }
    mIconQueue.Remove(0, mIconQueue.GetCount());
}

// A request the downloader refuses is dropped and the next one tried, so the queue never stalls waiting
// for a reply that will not come.
void VxTolvaManager::ProcessIconQueue()
{
    while (mIconDownloader != nullptr && mQuitting == 0 && mIconQueue.GetCount() > 0 && !mIconDownloader->IsBusy()) {
        IconRequest *request = mIconQueue[0];
        mIconQueue.Remove(0, 1);
        const std::string download = std::string(request->localPath) + kDownloadSuffix;
        const bool started =
            mIconDownloader->DownloadPackage(request->packageName, request->url, download.c_str(), nullptr);
        FreeIconRequest(request);
        if (started) {
            return;
        }
    }
}

void VxTolvaManager::IconDownloaderCallback(WPARAM code, DownloadRequest *request)
{
    if (request == nullptr) {
        return;
    }
    if (code == kVxTolvaDownloader_Finished && request->packageName != nullptr) {
        if (request->result == kVxTolvaDownload_Done && mQuitting == 0) {
            IconReady(request);
        } else if (request->result == kVxTolvaDownload_Cancelled) {
            DebugPrint("VxTolvaManager::IconDownloaderCallback[%p]: %s icon download cancelled. PRCL-535, deleting "
                       "file: %s\n",
                       static_cast<void *>(request->downloader), request->packageName,
                       request->localPath != nullptr ? request->localPath : "(null)");
        } else {
            DebugPrint("VxTolvaManager::IconDownloaderCallback[%p]: %s icon download failed: %d (%d)\n",
                       static_cast<void *>(request->downloader), request->packageName, request->result,
                       request->httpStatus);
        }
        // The download file is either in the cache now or of no use.
        if (request->localPath != nullptr && CachedPathOf(request->localPath) != request->localPath) {
            vkDeleteFile(request->localPath);
        }
        ProcessIconQueue();
    }
    VxTolvaDownloader::ReleaseRequest(request);
}

// The row owns the new bitmap; its previous one may still be drawn by the user-interface thread, so it
// travels in the reply and is deleted there when the record is freed.
void VxTolvaManager::IconReady(DownloadRequest *request)
{
    if (request->localPath == nullptr) {
        return;
    }
    bool decoded = false;
    HBITMAP bitmap = LoadIcon(request->localPath, &decoded);
    if (!decoded) {
        return;
    }
    const std::string cached = CachedPathOf(request->localPath);
    if (cached != request->localPath && !ReplaceFile(request->localPath, cached)) {
        LogMessage("VxTolvaManager::IconReady: cannot store %s: %lu\n", cached.c_str(), GetLastError());
    }
    if (bitmap == nullptr) {
        return;
    }
    HBITMAP previous = nullptr;
    bool stored = false;
    VxPackageTable *table = RetainCurrentPackageTable();
    if (table != nullptr) {
        VxPackageTableGuard rows(table);
        const int index = table->FindRow(request->packageName);
        PackageInfoRecord *row = table->Lock(index);
        if (row != nullptr) {
            previous = row->icon;
            row->icon = bitmap;
            stored = true;
        }
        table->Unlock();
    }
    ReleasePackageTable(table);
    if (!stored) {
        VkNativeUtils::DeleteBitmap(bitmap);
        return;
    }
    IconRequest *reply =
        GetClientWindow() != nullptr ? static_cast<IconRequest *>(vkAllocateZeroed(sizeof(IconRequest))) : nullptr;
    if (reply == nullptr) {
        VkNativeUtils::DeleteBitmap(previous);
        return;
    }
    reply->packageName = vkDuplicateString(request->packageName);
    reply->url = vkDuplicateString(request->url);
    reply->localPath = vkDuplicateString(cached.c_str());
    reply->bitmap = bitmap;
    reply->oldBitmap = previous;
    if (!PostReply(kVxTolvaManager_IconReady, reinterpret_cast<LPARAM>(reply))) {
        reply->bitmap = nullptr; // the row keeps it
        FreeIconRequest(reply);
    }
}

HBITMAP VxTolvaManager::LoadIcon(const char *path)
{
    return LoadIcon(path, nullptr);
}

HBITMAP VxTolvaManager::LoadIcon(const char *path, bool *decoded)
{
    if (decoded != nullptr) {
        *decoded = false;
    }
    if (path == nullptr || (!VxTolvaDownloader::StartsWithHTTP(path) && !vkFileExists(path))) {
        return nullptr;
    }
    try {
        memfile::memory_file file;
        file.read_file(zodu_filename::uri_filename(path), nullptr);
        return DecodeIcon(file, decoded);
    } catch (const std::exception &) {
        return nullptr;
    }
}

// A picture that decodes but whose bitmap cannot be made (the process's GDI quota is used up) gives no
// bitmap: the row shows no icon.
HBITMAP VxTolvaManager::DecodeIcon(memfile::memory_file &file, bool *decoded)
{
    PNGReadState state{&file, 0};
    VkImageBuffer image;
    if (image.LoadPNG(&state, ReadDataFromMemoryFile) != kVkImageBuffer_Done || image.mPixels == nullptr) {
        return nullptr;
    }
    if (decoded != nullptr) {
        *decoded = true;
    }
    return VkNativeUtils::CreateScaledBitmapFromBuffer(image.mPixels, image.mWidth, image.mHeight, mIconWidth,
                                                       mIconHeight, kVkNativeUtils_FormatRGBA);
}

void VxTolvaManager::ReadDataFromMemoryFile(png_struct_def *png, unsigned char *destination, std::size_t count)
{
    PNGReadState *state = static_cast<PNGReadState *>(png_get_io_ptr(png));
    if (state == nullptr || state->file == nullptr) {
        LogMessage("VxTolvaManager::ReadDataFromMemoryFile: no state!\n");
        png_error(png, "no read state");
    }
    memfile::block_manager &data = state->file->buffer();
    const std::int64_t size = data.size();
    const std::uint8_t *bytes = data.mapped_data();
    if (bytes == nullptr || state->offset < 0 ||
        static_cast<std::uint64_t>(state->offset) + count > static_cast<std::uint64_t>(size)) {
        png_error(png, "read past the end of the icon");
    }
    std::memcpy(destination, bytes + state->offset, count);
    state->offset += static_cast<std::int32_t>(count);
}

bool VxTolvaManager::GetIconFolder(char *buffer, std::size_t size)
{
    if (mDatabase == nullptr) {
        return false;
    }
    try {
        const std::string folder = mDatabase->database_directory().joined_with("core/icon").to_text(true);
        return StoreText(folder + "\\", buffer, size);
    } catch (const std::exception &) {
        return false;
    }
}

// The name comes from downloaded index data: only a valid package name names a file, so no name can
// reach outside the icon folder.
bool VxTolvaManager::GetIconPath(const char *packageName, char *buffer, std::size_t size)
{
    char folder[kVxTolvaManager_PathSize];
    return packageName != nullptr && zodu_util::is_valid_package_name(packageName) &&
           GetIconFolder(folder, sizeof(folder)) && GetIconPathIn(folder, packageName, buffer, size);
}

bool VxTolvaManager::GetIconPathIn(const char *folder, const char *packageName, char *buffer, std::size_t size)
{
    if (folder == nullptr || folder[0] == '\0' || packageName == nullptr ||
        !zodu_util::is_valid_package_name(packageName)) {
        return false;
    }
    return StoreText(std::string(folder) + packageName + ".png", buffer, size);
}

bool VxTolvaManager::MakeIconURL(const char *packagePath, const char *packageName, char *buffer, std::size_t size)
{
    if (packagePath == nullptr || packageName == nullptr) {
        return false;
    }
    const char *slash = std::strrchr(packagePath, '/');
    if (slash == nullptr) {
        return false;
    }
    std::string url(packagePath, static_cast<std::size_t>(slash - packagePath) + 1);
    url += "icon/";
    url += packageName;
    url += ".png";
    return StoreText(url, buffer, size);
}
