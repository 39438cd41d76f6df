// Paragraphs read one after the other (the members of an index, a repository's candidates) by one
// control file, each as a binary control file of its own would read it alone.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "package_library/foundation/memory_file.h"
#include "package_library/foundation/output_log.h"
#include "package_library/metadata/control_file.h"

namespace zodu_control {

// Reuses one binary control file, and so its field objects (not the names it met), from one paragraph
// to the next, as long as nothing a read left behind beyond its fields (a sub-package name seen,
// variables) would change the next read; used by one thread at a time.
class paragraph_reader {
public:
    explicit paragraph_reader(control_file::control_state_pointer_t state);
    ~paragraph_reader();
    paragraph_reader(const paragraph_reader&) = delete;
    paragraph_reader& operator=(const paragraph_reader&) = delete;

    // Reads the paragraph of data (not owned, the file's input until the next read) and gives the file
    // that read it, valid until the next read; throws what the read throws.
    binary_control_file& read(memfile::memory_file& data);
    // The same for the content of an archive member as memory_file::read_next_entry() would put it in
    // a memory file (null: none, read as that file's undefined data is), here copied into one block
    // kept from read to read: a block per paragraph would leave the heap a hole per paragraph.
    binary_control_file& read(const std::uint8_t* content, std::int64_t size);
    // Runs read, which reads one paragraph with this reader, with the messages held back: empty when
    // the paragraph gives a package, its messages then delivered (their errors counted only with
    // count_errors); else why not, its messages dropped: the text of what read threw (a runtime error),
    // the first error of a read that refused a line (what followed was not stored), or the first of
    // Package, Version and Architecture that it lacks.
    template <class Read> std::string read_package(bool count_errors, Read&& read)
    {
        zodu_output::held_messages held;
        const std::uint64_t reads = f_reads;
        std::string why;
        try {
            read();
            why = why_not_a_package(held);
        } catch (const std::runtime_error& e) {
            // A refused line tells more than what failed for the want of what followed it.
            why = f_reads != reads ? why_not_a_package(held) : std::string();
            if (why.empty()) {
                why = e.what();
            }
        }
        if (why.empty()) {
            held.release(count_errors);
        }
        return why;
    }

private:
    class member_file;

    std::string why_not_a_package(const zodu_output::held_messages& held) const;

    control_file::control_state_pointer_t f_state;
    memfile::memory_file f_input;
    std::unique_ptr<std::uint8_t[]> f_block;
    std::int64_t f_capacity = 0;
    std::unique_ptr<member_file> f_control;
    // The reads begun, so that read_package() tells its paragraph from the one before.
    std::uint64_t f_reads = 0;
};

} // namespace zodu_control
