// The database lock: the file "core/zodu.lck" created exclusively, with the owner text in core's status.
#include "package_library/database/package_database.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "package_library/foundation/zodu_exception.h"
#include "package_library/foundation/zodu_output.h"
#include "package_library/metadata/control_fields.h"

namespace {

const char kStatusReady[] = "Ready";

std::string status_field_name()
{
    return zodu_control::field_xstatus_factory.factory_name();
}

} // namespace

// The lock file is opened without delete sharing and stays open while the lock is held, so no other
// process can delete it from under its holder.
void package_database::lock(const std::string& owner)
{
    // An open descriptor marks the lock as held, so a nested call only raises the count: its owner
    // text is dropped, and the status keeps the one written by the first lock().
    if (f_lock_descriptor != -1) {
        ++f_lock_count;
        return;
    }
    const uri_filename core = core_folder();
    zodu_filename::status_record status;
    if (core.os_file_status(status) != 0) {
        if (errno == ENOENT) {
            throw didize::didize_exception_locked("the database \"core\" package does not exist under \"" +
                                                  f_database_directory.input_text_without_password() +
                                                  "\"; did you run --create-admindir or use --admindir?");
        }
        throw didize::didize_exception_locked("the database \"core\" package is not accessible.");
    }
    if (!core.is_directory()) {
        throw didize::didize_exception_locked("the database \"core\" package is not a directory as expected.");
    }
    f_lock_file = core.joined_with("zodu.lck");
    // _O_EXCL with _O_CREAT makes the call fail when the file exists, so creating it is itself the
    // test: of two processes racing here, one gets a descriptor and the other -1.
    const int descriptor = _wopen(f_lock_file.os_filename().native_text().c_str(),
                                  _O_CREAT | _O_TRUNC | _O_EXCL | _O_RDONLY, _S_IREAD | _S_IWRITE);
    if (descriptor == -1) {
        throw didize::didize_exception_locked(
            "the lock file could not be created, this usually means another process is already working on this "
            "installation. If you are sure that it is not the case, then you may use the --remove-database-lock "
            "command line option to force the release of the lock.");
    }
    f_lock_descriptor = descriptor;
    try {
        load_package(uri_filename("core"), false);
    } catch (...) {
        // A core that cannot be read (a damaged index) leaves no lock file behind.
        _close(f_lock_descriptor);
        // Back to -1, or the next lock() would take the closed descriptor for a held lock and
        // count up instead of creating the file.
        f_lock_descriptor = -1;
        uri_filename(f_lock_file).os_delete_file();
        throw;
    }
    if (package_state(uri_filename("core")) != package_state_ready) {
        // unlock() refuses a count of 0; raising it to 1 first lets the call below bring it back
        // to 0 and release the file before the exception leaves.
        ++f_lock_count;
        unlock();
        throw didize::didize_exception_parameter("the packager environment is not ready");
    }
    set_field(uri_filename("core"), status_field_name(), owner, true);
    ++f_lock_count;
}

void package_database::unlock()
{
    if (f_lock_count <= 0) {
        throw didize::didize_exception_locked("when the lock is not active you cannot call unlock()");
    }
    // Pairs with lock(): after two lock() calls the count is 2, the first unlock() makes it 1 and
    // returns, the second makes it 0 and goes on to the release.
    --f_lock_count;
    if (f_lock_count > 0) {
        return;
    }
    // The status is written while the lock file still exists, so no other process can lock the
    // database and have its owner text overwritten by this "Ready".
    load_package(uri_filename("core"), false);
    set_field(uri_filename("core"), status_field_name(), kStatusReady, true);
    _close(f_lock_descriptor);
    f_lock_descriptor = -1;
    // Deleted after the close, since Windows refuses to delete a file that is open without delete
    // sharing, even for the process that opened it.
    uri_filename(f_lock_file).os_delete_file();
}

bool package_database::remove_stale_lock()
{
    const uri_filename core = core_folder();
    if (!core.path_exists()) {
        throw didize::didize_exception_locked(
            "the database \"core\" package does not exist; did you run --create-admindir?");
    }
    if (!core.is_directory()) {
        throw didize::didize_exception_locked("the database \"core\" package is not a directory as expected.");
    }
    uri_filename lock_file = core.joined_with("zodu.lck");
    zodu_filename::status_record status;
    if (lock_file.os_file_status(status) != 0) {
        // A missing lock file is an ordinary answer, false, and leaves the status untouched; with
        // any other errno value its presence is unknown, so the call throws.
        if (errno != ENOENT) {
            throw didize::didize_exception_locked("the database lock file cannot be accessed");
        }
        return false;
    }
    if (!lock_file.is_regular_file()) {
        throw didize::didize_exception_locked("the database lock file is not a regular file as expected.");
    }
    lock_file.os_delete_file();
    load_package(uri_filename("core"), false);
    set_field(uri_filename("core"), status_field_name(), kStatusReady, true);
    return true;
}

database_lock_guard::database_lock_guard(package_database& database, const std::string& owner) : f_database(&database)
{
    // When lock() throws, the constructor does not complete and the destructor does not run, so a
    // lock that was not taken is not released.
    database.lock(owner);
}

// A destructor cannot throw: a failed release is reported as an error message instead.
database_lock_guard::~database_lock_guard()
{
    if (f_database == nullptr) {
        return;
    }
    try {
        f_database->unlock();
    } catch (const std::exception& e) {
        zodu_output::log("the database lock could not be released: %1")
            .with_level(zodu_output::level_error)
            .with_action("unlock")
            .add_argument(e.what());
    }
    f_database = nullptr;
}
