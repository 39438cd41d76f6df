/*
 * Copies one file on a worker thread that records its outcome in f_error and f_done; finish()
 * reads them only after join(), or makes the copy itself when no thread could be started.
 */
#include "package_library/database/background_copy.h"

#include <system_error>

#include "package_library/foundation/memory_file_in_place.h"

background_copy::background_copy(const zodu_filename::uri_filename& source,
                                 const zodu_filename::uri_filename& destination)
    : f_source(source), f_destination(destination)
{
    try {
        f_thread = std::thread([this] { copy(); });
    } catch (const std::system_error&) {
        // finish() copies.
    }
}

background_copy::~background_copy()
{
    if (f_thread.joinable()) {
        f_thread.join();
    }
}

void background_copy::copy()
{
    try {
        memfile::copy_file(f_source, f_destination);
    } catch (...) {
        f_error = std::current_exception();
    }
    f_done = true;
}

void background_copy::finish()
{
    if (f_thread.joinable()) {
        f_thread.join();
    } else if (!f_done) {
        copy();
    }
    if (f_error) {
        std::exception_ptr error = f_error;
        // Cleared before the rethrow, so a second finish() neither throws again nor, f_done being
        // true by then, copies again.
        f_error = nullptr;
        std::rethrow_exception(error);
    }
}
