// Lists the entries of a disk directory as full names.
#pragma once

#include <cstddef>
#include <memory>

#include "package_library/foundation/uri_filename.h"

namespace zodu_filename {

class os_dir_impl;

class os_dir {
public:
    // One entry of the listing: its full name and its status as read_next_name() gives them.
    struct entry {
        uri_filename name;
        status_record status;
    };

    // Opens a listing; a missing directory lists nothing. Throws zodu_filename_exception_parameter for an
    // empty name and zodu_filename_exception_io when the directory cannot be read.
    explicit os_dir(const uri_filename& directory);
    ~os_dir();

    // True and the next entry ("." and ".." skipped) joined to the directory; false at the end.
    // Throws zodu_filename_exception_io "I/O error while reading directory".
    bool read_next_name(uri_filename& name);
    // The same, with the entry's status from the listing as os_file_attributes would give it.
    bool read_next_name(uri_filename& name, status_record& status);
    // The entry that many places after the one the next read_next_name() gives (0: that one), read from
    // the listing and kept for it; valid until that call. Null when the listing ends before it, or when
    // reading it failed: read_next_name() throws that failure when it gets there. Never throws itself.
    const entry* upcoming(std::size_t ahead);

private:
    std::shared_ptr<os_dir_impl> f_impl;
};

} // namespace zodu_filename
