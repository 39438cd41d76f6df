/*
 * Runs package installs and removals on one worker thread, so that callers only post messages. The
 * static methods create the worker on first use and post a request; HandleRequest takes it up on
 * the worker thread and calls the matching internal method. A package is added to the install or
 * remove transaction first and then kept in mRequests, and StartInstall is posted after the
 * packages. Results go back as window messages whose records belong to the receiver. Requests are
 * reference counted because the list and replies still under way share them.
 */
#include "app/engine/vx_tolva_installer.h"

#include <objbase.h>

#include <atomic>
#include <exception>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/core/main_log.h"
#include "app/core/string_hash.h"
#include "app/engine/installer_codes.h"
#include "app/engine/installer_manager_link.h"
#include "app/engine/package_info_record.h"
#include "package_library/database/didize_install.h"
#include "package_library/database/didize_remove.h"
#include "package_library/database/package_database.h"
#include "package_library/foundation/zodu_exception.h"

namespace
{

// Set by GetInstance and cleared by the destructor, so a later GetInstance makes a new worker.
VxTolvaInstaller *instance = nullptr;
// Atomic because SetClientWindow stores it on the caller's thread while the worker reads it for
// its replies.
std::atomic<HWND> client_window{nullptr};

// The install transaction's options that the application sets: attribute failures only warn (8), and
// 10, which the library stores without reading.
constexpr std::int32_t kInstallOptionWarnAttributes = 8;
constexpr std::int32_t kInstallOptionStoredOnly = 10;

// The text must not be null, since std::string cannot be built from a null pointer; callers check
// optional names first.
zodu_filename::uri_filename name_of(const char *text)
{
    return zodu_filename::uri_filename(std::string(text));
}

// The "X-Conflicts" of the package file an installation request names, as a conflicts text: the file's
// own field counts, whether or not the repository lists the package. Null when the request names no file,
// the file has no such field or cannot be read (its loading reports that later).
char *file_conflicts_text(package_database *database, const InstallRequest *request)
{
    if (database == nullptr || request->install == 0 || request->packagePath == nullptr) {
        return nullptr;
    }
    try {
        const zodu_filename::uri_filename file = name_of(request->packagePath);
        // The file is loaded under its own path, and the field queries below use that same name,
        // so they read the file and not a listed package of the same name.
        database->load_package(file, false);
        if (!database->package_has_field(file, "X-Conflicts")) {
            return nullptr;
        }
        return VxPackageRecords::MakeConflictsText(database->package_field_value(file, "X-Conflicts").c_str());
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace

// Takes the manager's database at once; CreateTransactions, run later by the worker, then writes
// the member only if the database has changed since.
VxTolvaInstaller::VxTolvaInstaller()
    : VkWorker("VxTolvaInstaller", kVxTolvaMessage_InstallerRequest, kVxTolvaInstaller_Quit, kVxTolvaInstaller_Quit),
      mPackageDatabase(vxInstallerDatabase())
{
}

VxTolvaInstaller::~VxTolvaInstaller()
{
    // The thread must have ended before anything is deleted, because its handlers use the
    // transactions and the list. Waiting here, and not in the base class, also keeps the
    // overridden methods in place until the thread is done.
    RequestQuit(true);
    Wait();
    delete mInstaller;
    delete mRemover;
    mInstaller = nullptr;
    mRemover = nullptr;
    ReleaseAllRequests();
    if (instance == this) {
        instance = nullptr;
    }
}

VxTolvaInstaller *VxTolvaInstaller::GetInstance()
{
    if (instance == nullptr) {
        instance = new (std::nothrow) VxTolvaInstaller();
        if (instance != nullptr) {
            // Started after construction is complete, since the thread works through this class's
            // overrides. When the allocation fails, instance stays null and the next call tries
            // again.
            instance->Start();
        }
    }
    return instance;
}

void VxTolvaInstaller::SetClientWindow(HWND window)
{
    client_window.store(window);
}

bool VxTolvaInstaller::AddPackage(bool install, const char *packageName, const char *packagePath, void *cell)
{
    if (packageName == nullptr || (install && packagePath == nullptr)) {
        return false;
    }
    VxTolvaInstaller *installer = GetInstance();
    InstallRequest *request = static_cast<InstallRequest *>(vkAllocateZeroed(sizeof(InstallRequest)));
    if (installer == nullptr || request == nullptr) {
        vkFree(request);
        return false;
    }
    // This one reference travels with the message: the worker puts it into mRequests or releases
    // it. The two texts are stored as pointers, so the sender must keep them alive for as long as
    // the request.
    request->refCount = 1;
    request->packageName = packageName;
    request->packagePath = packagePath;
    request->cell = cell;
    request->pathHash = vkHashString(packagePath);
    request->install = install ? 1 : 0;
    // A request that was not posted has no other holder, so it is freed directly without counting
    // down.
    if (!installer->PostRequest(kVxTolvaInstaller_AddPackage, reinterpret_cast<LPARAM>(request))) {
        vkFree(request);
        return false;
    }
    return true;
}

void VxTolvaInstaller::Reset()
{
    if (VxTolvaInstaller *installer = GetInstance()) {
        installer->PostRequest(kVxTolvaInstaller_Reset, 0);
    }
}

void VxTolvaInstaller::StartInstall()
{
    if (VxTolvaInstaller *installer = GetInstance()) {
        installer->PostRequest(kVxTolvaInstaller_StartInstall, 0);
    }
}

void VxTolvaInstaller::RequestQuit(bool flag)
{
    if (flag) {
        PostQuit();
    }
}

void VxTolvaInstaller::ReleaseRequest(InstallRequest *request)
{
    // The decrement is interlocked because the worker and the receiver of a reply may release the
    // same request at the same time; whoever brings it to zero frees it.
    if (request != nullptr && InterlockedDecrement(&request->refCount) <= 0) {
        vkFree(request);
    }
}

void VxTolvaInstaller::ReleaseReply(InstallReply *reply)
{
    if (reply == nullptr) {
        return;
    }
    // The request goes first, while the reply that points to it still exists; it is freed here
    // only if the worker's list has already dropped it.
    ReleaseRequest(reply->request);
    vkFree(reply->text);
    vkFree(reply);
}

InstallerError *VxTolvaInstaller::NewErrorRecord(int code, const char *text)
{
    InstallerError *record = static_cast<InstallerError *>(vkAllocateZeroed(sizeof(InstallerError)));
    if (record != nullptr) {
        record->code = code;
        record->text = vkDuplicateString(text);
    }
    return record;
}

void VxTolvaInstaller::FreeErrorRecord(InstallerError *record)
{
    if (record != nullptr) {
        vkFree(record->text);
        vkFree(record);
    }
}

// Runs on the worker thread: the display language and COM are set per thread, and the transactions
// are made here so that they are ready before the first request.
void VxTolvaInstaller::SetupThread()
{
    SetThreadUILanguage(static_cast<LANGID>(GetUserDefaultLangID() & 0xfff));
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CreateTransactions();
}

void VxTolvaInstaller::TeardownThread()
{
    CoUninitialize();
}

void VxTolvaInstaller::HandleRequest(WPARAM code, LPARAM record)
{
    switch (code) {
    case kVxTolvaInstaller_Validate:
        ValidateInternal();
        break;
    case kVxTolvaInstaller_AddPackage:
        AddPackageInternal(reinterpret_cast<InstallRequest *>(record));
        break;
    case kVxTolvaInstaller_Reset:
        ResetInternal();
        break;
    case kVxTolvaInstaller_SetRemoveOption:
        // Only stored here and read when a removal is added, so it has to be posted before that
        // package. Reset leaves it as it is.
        mRemoveOption = record != 0 ? 1 : 0;
        break;
    case kVxTolvaInstaller_StartInstall:
        StartInstallInternal();
        break;
    case kVxTolvaInstaller_ForgetDelta: {
        char *name = reinterpret_cast<char *>(record);
        // The name is used only for the search and is freed whether or not a listed request
        // matches.
        if (name != nullptr) {
            ForgetDelta(FindRequest(name));
        }
        vkFree(name);
        break;
    }
    case kVxTolvaInstaller_DebugDump:
        DebugPrint("kVxTolvaInstaller_DebugDump\n");
        break;
    default:
        break;
    }
}

// Creates whichever transaction is missing and keeps an existing one, so it can be called
// repeatedly. Without a database both stay null, and AddPackageInternal answers requests with an
// error.
void VxTolvaInstaller::CreateTransactions()
{
    // Written only when the manager's database changed: the clean-up reads it on the calling thread.
    if (package_database *database = vxInstallerDatabase(); database != mPackageDatabase) {
        mPackageDatabase = database;
    }
    if (mPackageDatabase == nullptr) {
        return;
    }
    if (mInstaller == nullptr) {
        mInstaller = new (std::nothrow) didize_install(mPackageDatabase);
        if (mInstaller != nullptr) {
            mInstaller->set_option(kInstallOptionWarnAttributes, 1);
            mInstaller->set_option(kInstallOptionStoredOnly, 1);
        }
    }
    if (mRemover == nullptr) {
        mRemover = new (std::nothrow) didize_remove(*mPackageDatabase);
    }
}

// Returns to an empty run: the new transactions hold no packages, so the list, the refusal flags
// and the unconfigured index must be cleared with them. Otherwise a refusal from the last run
// would block the next one.
void VxTolvaInstaller::ResetInternal()
{
    delete mInstaller;
    delete mRemover;
    mInstaller = nullptr;
    mRemover = nullptr;
    CreateTransactions();
    ReleaseAllRequests();
    mRemovalRefused = false;
    mInstallRefused = false;
    mUnconfiguredIndex = -1;
}

// Drops the list's own references. A request that a posted reply still points to lives on until
// the receiver calls ReleaseReply.
void VxTolvaInstaller::ReleaseAllRequests()
{
    for (int i = 0; i < mRequests.GetCount(); ++i) {
        ReleaseRequest(mRequests[i]);
    }
    mRequests.Remove(0, mRequests.GetCount());
}

// Owns the request's reference from here on. On success AddToTransaction has passed it to the list
// and the method returns early; each other path releases it once and posts an error.
void VxTolvaInstaller::AddPackageInternal(InstallRequest *request)
{
    if (request == nullptr) {
        LogMessage("VxTolvaInstaller::AddPackageInternal: Error occurred, null package data\n");
        PostError(kVxTolvaInstaller_ResultNoRequest, nullptr);
        return;
    }
    if (mInstaller == nullptr || mRemover == nullptr) {
        LogMessage("VxTolvaInstaller::AddPackageInternal: We have neither an installer or remover to use!\n");
        PostError(kVxTolvaInstaller_ResultNoTransaction, nullptr);
        ReleaseRequest(request);
        return;
    }
    try {
        vxInstallerClearRun();
        char *ownConflicts = file_conflicts_text(mPackageDatabase, request);
        // Conflicts are checked before the package joins its transaction, so a refused package
        // never gets into it. The text from the file may be null, and it is freed before the
        // result is looked at.
        const bool allowed = vxInstallerCheckConflicts(request->packageName, ownConflicts);
        vkFree(ownConflicts);
        if (!allowed) {
            // The flag only ever goes from false to true here and stays set until a reset. With
            // packages A and B, a refusal of A also keeps B from being installed; a refused
            // removal does not set it.
            mInstallRefused = mInstallRefused || request->install != 0;
            PostError(kVxTolvaInstaller_ResultNoTransaction, nullptr);
            ReleaseRequest(request);
            return;
        }
        // The inner handlers only log: cancellations pass through untouched, other exceptions are
        // logged with their origin, and all are thrown again so that the outer handlers choose the
        // reply.
        try {
            AddToTransaction(request);
        } catch (const memfile::memfile_exception_canceled &) {
            throw;
        } catch (const didize::didize_exception_stop &) {
            throw;
        } catch (const std::exception &error) {
            LogMessage("VxTolvaInstaller::AddPackageInternal: Exception occurred calling add_package(): %s, this is "
                       "handled below...\n",
                       error.what());
            throw;
        }
        return;
    } catch (const memfile::memfile_exception_canceled &error) {
        LogMessage("VxTolvaInstaller::AddPackageInternal: Canceled: %s\n", error.what());
        PostError(kVxTolvaInstaller_ResultCanceled, nullptr);
    } catch (const didize::didize_exception_stop &error) {
        LogMessage("VxTolvaInstaller::AddPackageInternal: Canceled: %s\n", error.what());
        PostError(kVxTolvaInstaller_ResultCanceled, nullptr);
    } catch (const std::exception &error) {
        LogMessage("VxTolvaInstaller::AddPackageInternal: Exception occurred: %s\n", error.what());
        PostError(kVxTolvaInstaller_ResultAddException, error.what());
    } catch (...) {
        LogMessage("VxTolvaInstaller::AddPackageInternal: Runaway Exception occurred!!\n");
        PostError(kVxTolvaInstaller_ResultAddException, nullptr);
    }
    // Reached only after an exception. The request was not listed yet, because listing is the last
    // step of AddToTransaction, so its reference is still held here.
    mInstallRefused = mInstallRefused || request->install != 0;
    ReleaseRequest(request);
}

// Steps 6 to 8 of adding: the package joins its transaction and the request is listed (a removal's
// failed validation is replied, the request still listed).
void VxTolvaInstaller::AddToTransaction(InstallRequest *request)
{
    if (request->install != 0) {
        mInstaller->add_package(request->packagePath);
    } else {
        // Until its validation passes: a removal that failed to join (replied already) is not run.
        mRemovalRefused = true;
        mRemover->set_option(removal_option_recursive, mRemoveOption);
        mRemover->add_package(request->packageName);
        const std::int32_t result = mRemover->validate();
        mRemovalRefused = result != 0;
        if (result != 0) {
            LogMessage("VxTolvaInstaller::AddPackageInternal[%s]: failed[%d] to validate for remove...\n",
                       request->packageName, result);
            // A blocked removal is answered with the name of the package in the way, as a heap
            // copy for the receiver; other validation failures get a plain error code.
            if (result == kVxTolvaInstaller_ResultBlocked) {
                if (client_window.load() != nullptr) {
                    char *blocking = vkDuplicateString(mRemover->blocking_package().c_str());
                    PostReply(kVxTolvaInstaller_RemoveBlocked, reinterpret_cast<LPARAM>(blocking));
                }
            } else {
                PostError(kVxTolvaInstaller_ResultValidate, nullptr);
            }
        }
    }
    // An unchanged count means the list could not take the request. Its reference then has no
    // owner and is dropped here.
    const int before = mRequests.GetCount();
    mRequests << request;
    if (mRequests.GetCount() == before) {
        ReleaseRequest(request);
    }
}

// Returns the first request with that name. No reference is added, so the pointer is good only
// while the request stays listed.
InstallRequest *VxTolvaInstaller::FindRequest(const std::string &name)
{
    for (int i = 0; i < mRequests.GetCount(); ++i) {
        InstallRequest *request = mRequests[i];
        if (request != nullptr && request->packageName != nullptr && name == request->packageName) {
            return request;
        }
    }
    return nullptr;
}

void VxTolvaInstaller::PostReply(WPARAM code, LPARAM record)
{
    if (!vkPostWindowMessage(client_window.load(), kVxTolvaMessage_InstallerReply, code, record)) {
        DebugPrint("VxTolvaInstaller::PostReply: reply %llu not posted\n", static_cast<unsigned long long>(code));
    }
}

// The receiver frees the record once it is posted; if posting fails it is freed here. When the
// record cannot be allocated the error message is still posted, with lParam 0.
void VxTolvaInstaller::PostError(int code, const char *text)
{
    if (client_window.load() == nullptr) {
        return;
    }
    InstallerError *record = NewErrorRecord(code, text);
    if (!vkPostWindowMessage(client_window.load(), kVxTolvaMessage_InstallerReply, kVxTolvaInstaller_Error,
                             reinterpret_cast<LPARAM>(record))) {
        FreeErrorRecord(record);
    }
}

void VxTolvaInstaller::PostStep(WPARAM code, InstallRequest *request, int result, const char *text)
{
    if (client_window.load() == nullptr) {
        return;
    }
    InstallReply *reply = static_cast<InstallReply *>(vkAllocateZeroed(sizeof(InstallReply)));
    if (reply != nullptr) {
        // The reply takes its own reference before it is posted, because the receiver may handle
        // it after the worker has reset its list. ReleaseReply gives it back, also when posting
        // fails.
        InterlockedIncrement(&request->refCount);
        reply->request = request;
        reply->result = result;
        reply->text = vkDuplicateString(text);
    }
    if (!vkPostWindowMessage(client_window.load(), kVxTolvaMessage_InstallerReply, code,
                             reinterpret_cast<LPARAM>(reply))) {
        ReleaseReply(reply);
    }
}

std::string VxTolvaInstaller::GetPackageField(const InstallRequest *request, const char *field)
{
    if (request == nullptr || mPackageDatabase == nullptr || field == nullptr) {
        return "";
    }
    // The name is asked first, then the path. A name that is known but lacks the field does not
    // end the search: a package installed without the field can still get its value from the
    // package file.
    for (const char *name : {request->packageName, request->packagePath}) {
        if (name == nullptr) {
            continue;
        }
        try {
            if (mPackageDatabase->package_has_field(name_of(name), field)) {
                return mPackageDatabase->package_field_value(name_of(name), field);
            }
        } catch (const std::exception &) {
            // Not known under this name: the next one is asked.
        }
    }
    return "";
}

std::string VxTolvaInstaller::GetIndexedPackageField(const InstallRequest *request, const char *base, int index,
                                                     bool resolve)
{
    // Base "X-Item" with index 2 asks for the field "X-Item-2".
    const std::string name = std::string(base) + "-" + std::to_string(index);
    const std::string value = GetPackageField(request, name.c_str());
    if (value.empty() || !resolve) {
        return value;
    }
    const std::string found = FindInstalledFile(request, value);
    // A value that matches no installed file is returned as the package wrote it, so a caller
    // cannot tell from the result whether it was resolved.
    return found.empty() ? value : found;
}

bool VxTolvaInstaller::PackageHasField(const InstallRequest *request, const char *field)
{
    if (request == nullptr || mPackageDatabase == nullptr || field == nullptr) {
        return false;
    }
    try {
        // An answer under the name is final, even when it is false; the path is asked only if this
        // lookup throws. GetPackageField differs here and goes on to the path.
        return mPackageDatabase->package_has_field(name_of(request->packageName), field);
    } catch (const std::exception &) {
    }
    try {
        return request->packagePath != nullptr &&
               mPackageDatabase->package_has_field(name_of(request->packagePath), field);
    } catch (const std::exception &) {
        return false;
    }
}

std::string VxTolvaInstaller::FindInstalledFile(const InstallRequest *request, const std::string &text)
{
    if (request == nullptr || text.empty()) {
        return "";
    }
    constexpr std::size_t kResolveSize = 4096;
    char buffer[kResolveSize] = {};
    const char *second = request->packagePath != nullptr ? request->packagePath : request->packageName;
    // The lookup answers paths with '/' between folders; a field written with '\' is tried that way too.
    std::string slashed = text;
    for (char &c : slashed) {
        c = c == '\\' ? '/' : c;
    }
    // The text is tried as written first, then with its separators changed, so "bin\tool.exe" is
    // also looked up as "bin/tool.exe". Without a backslash both forms are equal and the second
    // lookup is left out.
    if (!vxInstallerFindInstalledFile(request->packageName, second, text.c_str(), buffer, sizeof(buffer)) &&
        (slashed == text ||
         !vxInstallerFindInstalledFile(request->packageName, second, slashed.c_str(), buffer, sizeof(buffer)))) {
        return "";
    }
    return buffer;
}

// Only joins the path and does not check that the file exists. The result is a heap copy for the
// caller, and an exception from the database becomes null.
char *VxTolvaInstaller::GetPackageFilePath(const char *packageName, const char *fileName)
{
    if (packageName == nullptr || fileName == nullptr || mPackageDatabase == nullptr) {
        return nullptr;
    }
    try {
        return vkDuplicateString(
            mPackageDatabase->package_folder(name_of(packageName)).joined_with(fileName).to_text(false).c_str());
    } catch (const std::exception &) {
        return nullptr;
    }
}

void VxTolvaInstaller::FetchPackageFile(const InstallRequest *request, memfile::memory_file &file, const char *fileName)
{
    std::string name = fileName;
    try {
        mPackageDatabase->fetch_control_file(file, name_of(request->packageName), name, false);
        return;
    } catch (const std::exception &) {
        // Without a path there is no second place to look, so the first lookup's exception goes on
        // to the caller.
        if (request->packagePath == nullptr) {
            throw;
        }
    }
    // Set again so that the second lookup starts from the requested name, whatever the first call
    // left in the string. Its exception is not caught here.
    name = fileName;
    mPackageDatabase->fetch_control_file(file, name_of(request->packagePath), name, false);
}
