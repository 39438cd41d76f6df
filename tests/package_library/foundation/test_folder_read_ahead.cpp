/*
 * Checks that reading the files of a folder ahead of the caller gives the same results as reading
 * each one when asked. The first test drives folder_read_ahead directly: files are added while
 * there is room, taken in the same order, and their buffers handed back. The others go through
 * memory_file, with rewind_entries() followed by read_next_entry(), and compare with two
 * references: a walk that asks for no contents, and read_file() on a fresh memory_file. The
 * helpers turn entries, contents and failures into text, so that one string comparison covers
 * them.
 */
#include "package_library/foundation/folder_read_ahead.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "package_library/foundation/block_manager.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/shell_link.h"
#include "tests/support/temp_dir.h"

namespace {

using memfile::block_manager;
using memfile::folder_read_ahead;
using memfile::memory_file;
using zodu_filename::uri_filename;

// size bytes that differ from file to file.
std::string bytes_of(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // 131 * i repeats every 256 bytes; the i / 977 term breaks that period, so a block placed
        // at the wrong offset shows. The seed shifts the start: at i = 0, seed 0 gives 0 and seed
        // 1 gives 7919 & 0xFF = 239.
        bytes[i] = static_cast<char>((i * 131 + seed * 7919 + i / 977) & 0xFF);
    }
    return bytes;
}

// One conversion serves both the Win32 calls made here and the native path of the files given to
// the read-ahead.
std::wstring native(const std::string& path)
{
    return uri_filename(path).os_filename().native_text();
}

// Missing parents are made too, so a path of several levels takes one call.
void make_folder(const std::string& path)
{
    uri_filename(path).mkdir_p(0755);
}

// A handle that shares nothing: every other opening of the file fails with a sharing violation.
class exclusive_handle {
public:
    explicit exclusive_handle(const std::string& path)
        : f_handle(CreateFileW(native(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
        // If the file could not be opened, nothing is locked and the test around it proves
        // nothing. A constructor cannot use the ASSERT macros, which return from the function.
        EXPECT_NE(f_handle, INVALID_HANDLE_VALUE) << path;
    }
    ~exclusive_handle() { CloseHandle(f_handle); }
    // A copy would close the same handle a second time.
    exclusive_handle(const exclusive_handle&) = delete;
    exclusive_handle& operator=(const exclusive_handle&) = delete;

private:
    HANDLE f_handle;
};

// The size is the one a listing would have given; tests pass a wrong one on purpose to stand for a
// file changed since.
std::unique_ptr<folder_read_ahead::file> file_named(const std::string& path, std::int64_t size)
{
    auto file = std::make_unique<folder_read_ahead::file>();
    file->entry_name = path;
    file->native = native(path);
    file->size = size;
    return file;
}

// Files come back in the order given, through a full window; the ones that cannot be read as listed
// come back unread for the caller to read.
TEST(FolderReadAhead, FilesComeBackInOrderReadOrLeft)
{
    test_support::temp_dir dir;
    // The bytes are what is on disk, listed_size what the read-ahead is told, and read whether the
    // file is expected back with its contents.
    struct given {
        std::string name;
        std::string bytes;
        std::int64_t listed_size;
        bool read;
    };
    // A size that differs from the listing in either direction leaves the file unread: 100 bytes
    // or 300 against 200 listed. An empty file counts as read, and so does one of exactly
    // memory_limit bytes.
    std::vector<given> files = {
        {"empty", "", 0, true},
        {"shrunk", bytes_of(100, 1), 200, false},
        {"grown", bytes_of(300, 2), 200, false},
        {"locked", bytes_of(50, 3), 50, false},
        {"missing", "", 10, false},
        {"limit", bytes_of(block_manager::memory_limit, 4), block_manager::memory_limit, true},
    };
    for (unsigned i = 0; i < 120; ++i) {
        // The sizes climb in steps of 7717 and wrap below 300000: i = 38 gives 293246 and i = 39
        // gives 963, so large and small files follow each other.
        const std::string bytes = bytes_of(i * 7717 % 300000, i);
        files.insert(files.begin() + i % files.size(),
                     {"f" + std::to_string(i), bytes, static_cast<std::int64_t>(bytes.size()), true});
    }
    for (const given& file : files) {
        if (file.name != "missing") {
            test_support::write_file(dir.file(file.name), file.bytes);
        }
    }
    // The lock comes after the files are written, as it would stop the writing too, and it is held
    // until the test ends.
    const exclusive_handle lock(dir.file("locked"));
    folder_read_ahead ahead(2);
    std::size_t added = 0;
    for (const given& file : files) {
        // The window is filled as far as it allows before each file is taken, so adding runs ahead
        // of taking. Room is asked for with the listed size before every add.
        while (added < files.size() && ahead.has_room(files[added].listed_size)) {
            ASSERT_TRUE(ahead.add(file_named(dir.file(files[added].name), files[added].listed_size)));
            ++added;
        }
        // This looks at the head of the queue without removing it; take() then removes it.
        ASSERT_TRUE(ahead.is_next(dir.file(file.name)));
        const std::unique_ptr<folder_read_ahead::file> back = ahead.take();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->entry_name, dir.file(file.name));
        ASSERT_EQ(back->read, file.read) << file.name;
        // Buffers are reused and may be larger than the file, so the capacity is only a lower
        // bound and just the file's own length is compared. For an empty file the buffer is not
        // looked at.
        if (file.read && file.listed_size > 0) {
            EXPECT_GE(back->capacity, file.listed_size);
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(back->bytes.get()), file.bytes.size()) == file.bytes)
                << file.name;
        }
        // The buffer goes back for reuse, also when the file came back unread. Its capacity goes
        // with it, since the pointer does not carry a size.
        ahead.recycle(std::move(back->bytes), back->capacity);
    }
    // With nothing left, take() returns null instead of waiting.
    EXPECT_EQ(ahead.take(), nullptr);
}

// Every field of an entry, as text.
std::string described(const memory_file::file_info& info)
{
    return info.location().input_text() + "|" + info.entry_name() + "|" + std::to_string(info.file_type()) + "|" +
           info.link_target() + "|" + info.owner_name() + "|" + info.group_name() + "|" +
           std::to_string(info.owner_id()) + "|" + std::to_string(info.group_id()) + "|" +
           std::to_string(info.permissions()) + "|" + std::to_string(info.data_size()) + "|" +
           std::to_string(info.modified_time());
}

// What a memory file holds after reading a file: its name, format, package path, place and bytes.
std::string as_read(memory_file& file)
{
    // Whether the bytes are held in memory or in a file is part of the text, so equal bytes kept
    // in a different way still count as a difference.
    return file.filename().input_text() + "|" + std::to_string(file.data_format()) + "|" +
           file.package_path().input_text() + "|" + (file.buffer().in_memory() ? "memory" : "file") + "|" +
           test_support::data_of(file);
}

// What read_file() alone makes of the file now, or the message it throws.
std::string read_alone(const std::string& name)
{
    memory_file alone;
    // A failure becomes text with the same prefix that the walks use, so failures are compared
    // like contents, message included.
    try {
        alone.read_file(uri_filename(name));
    } catch (const memfile::memfile_exception_io& e) {
        return std::string("thrown: ") + e.what();
    }
    return as_read(alone);
}

// What as_read() gives always holds separators, so even an empty regular file has a non-empty
// content here; an empty one means that no contents were read.
struct walked {
    std::string name;
    std::string info;
    std::string counters;
    std::string content; // empty unless asked for a regular file
};

// The whole walk of folder, contents asked for on the calls that wants_content() chooses.
template <class Choice> std::vector<walked> walk(const std::string& folder, Choice wants_content)
{
    std::vector<walked> entries;
    memory_file walking;
    walking.rewind_entries(uri_filename(folder), true);
    memory_file::file_info info;
    memory_file content;
    for (;;) {
        // The choice is made from the number of entries so far, which is also the number of the
        // call, starting at 0.
        const bool with_content = wants_content(entries.size());
        walked entry;
        try {
            if (!walking.read_next_entry(info, with_content ? &content : nullptr)) {
                break;
            }
            if (with_content && info.file_type() == memfile::file_type_regular) {
                entry.content = as_read(content);
            }
        } catch (const memfile::memfile_exception_io& e) {
            // A failed read does not end the walk: the entry is recorded with its message and the
            // next call goes on after it.
            entry.content = std::string("thrown: ") + e.what();
        }
        entry.name = info.entry_name();
        entry.info = described(info);
        // These counters belong to the file being walked, not to the content read, and must not
        // depend on whether contents were asked for.
        entry.counters = std::to_string(walking.content_size()) + "/" + std::to_string(walking.dir_pos());
        entries.push_back(entry);
        // Keeps a walk that never reaches its end from filling memory.
        if (entries.size() > 1000) {
            ADD_FAILURE() << "the walk does not end";
            break;
        }
    }
    return entries;
}

void expect_as_read_alone(const std::vector<walked>& entries, const std::vector<walked>& without_contents)
{
    // The loop indexes both lists by the same position, so it must not run if their lengths
    // differ.
    ASSERT_EQ(entries.size(), without_contents.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].info, without_contents[i].info) << i;
        EXPECT_EQ(entries[i].counters, without_contents[i].counters) << entries[i].name;
        // The file is read again now, at the time of comparison, so it must not have changed since
        // the walk.
        if (!entries[i].content.empty()) {
            EXPECT_TRUE(entries[i].content == read_alone(entries[i].name)) << entries[i].name;
        }
    }
}

// Every kind of file a walk meets, in folders of more files and bytes than the window holds: the
// entries, counters and contents are those of a walk without contents and of read_file().
TEST(FolderReadAhead, WalkWithContentsAsReadFileGivesThem)
{
    const test_support::com_apartment com;
    test_support::temp_dir dir;
    struct named {
        std::string name;
        std::string bytes;
    };
    // Names and leading bytes vary because the format is part of what is compared. "limit.bin" and
    // "over.bin" lie on the two sides of memory_limit, at it and one byte past it.
    std::vector<named> files = {
        {"top.txt", "top"},
        {"empty.dat", ""},
        {"packed.gz", "\x1F\x8B\x08" + bytes_of(40, 1)},
        {"filesmetadata.txt", "Package: x\n"},
        {"index.viz", "VIZA" + bytes_of(2000, 2)},
        {"limit.bin", bytes_of(block_manager::memory_limit, 3)},
        {"over.bin", bytes_of(block_manager::memory_limit + 1, 4)},
        {"many/inner/deep/leaf.txt", "leaf"},
        {"many/inner/after.txt", bytes_of(70000, 5)},
    };
    // The sizes wrap below 150000: i = 55 gives 149105 and i = 56 gives 1816.
    for (unsigned i = 0; i < 80; ++i) {
        files.push_back({"many/f" + std::to_string(i), bytes_of(i * 2711 % 150000, i)});
    }
    // Six files of 3 MiB make 18 MiB; their seeds start at 100, clear of those used above.
    for (unsigned i = 0; i < 6; ++i) {
        files.push_back({"big/b" + std::to_string(i), bytes_of(3 << 20, 100 + i)});
    }
    make_folder(dir.file("many/inner/deep"));
    make_folder(dir.file("big"));
    make_folder(dir.file("hollow"));
    for (const named& file : files) {
        test_support::write_file(dir.file(file.name), file.bytes);
    }
    std::string windows_link = dir.file("app.lnk");
    std::string windows_target = dir.file("top.txt");
    for (std::string* path : {&windows_link, &windows_target}) {
        for (char& c : *path) {
            c = c == '/' ? '\\' : c;
        }
    }
    test_support::make_shell_link(windows_link, windows_target);

    const std::vector<walked> without_contents = walk(dir.path(), [](std::size_t) { return false; });
    // The six entries beyond the files are the folders "many", "many/inner", "many/inner/deep",
    // "big" and "hollow", and the shell link.
    ASSERT_EQ(without_contents.size(), files.size() + 6);
    const std::vector<walked> with_contents = walk(dir.path(), [](std::size_t) { return true; });
    expect_as_read_alone(with_contents, without_contents);
    std::size_t regular = 0;
    for (const walked& entry : with_contents) {
        // Folders and the link have no content, so the count must equal the number of files
        // written.
        regular += entry.content.empty() ? 0 : 1;
    }
    EXPECT_EQ(regular, files.size());
    // The walks must leave the files on disk as they were written.
    for (const named& file : files) {
        EXPECT_TRUE(test_support::read_file(dir.file(file.name)) == file.bytes) << file.name;
    }
    // Calls without contents pass files read ahead.
    const std::vector<walked> mixed = walk(dir.path(), [](std::size_t call) { return call % 3 != 2; });
    // Calls 0 and 1 ask for contents, call 2 does not, and so on in threes. For the entries passed
    // over, only the fields and counters are compared.
    expect_as_read_alone(mixed, without_contents);
}

// Files changed after the listing: the walk gives what read_file() gives, failures included, at the
// same entry, and goes on after them.
TEST(FolderReadAhead, ChangesAfterTheListingMetAsReadFileMeetsThem)
{
    test_support::temp_dir dir;
    for (unsigned i = 0; i < 20; ++i) {
        test_support::write_file(dir.file("n" + std::to_string(i)), bytes_of(10000 + i, i));
    }
    for (const char* name : {"locked.dat", "gone.dat", "grown.dat", "same.dat"}) {
        test_support::write_file(dir.file(name), bytes_of(5000, 50));
    }
    memory_file walking;
    // The folder is listed here, before the changes below, so "gone.dat" still comes up as an
    // entry.
    walking.rewind_entries(uri_filename(dir.path()), true);
    // The lock is held to the end, so that reading the file alone fails in the same way as the
    // walk.
    const exclusive_handle lock(dir.file("locked.dat"));
    ASSERT_TRUE(DeleteFileW(native(dir.file("gone.dat")).c_str()));
    // "grown.dat" changes its size from 5000 to 9000, while "same.dat" keeps its size and changes
    // only its bytes, which a check of sizes could not notice.
    test_support::write_file(dir.file("grown.dat"), bytes_of(9000, 51));
    test_support::write_file(dir.file("same.dat"), bytes_of(5000, 52));

    memory_file::file_info info;
    memory_file content;
    std::vector<std::string> thrown;
    std::size_t entries = 0;
    for (;; ++entries) {
        std::string got;
        try {
            if (!walking.read_next_entry(info, &content)) {
                break;
            }
            got = as_read(content);
        } catch (const memfile::memfile_exception_io& e) {
            got = std::string("thrown: ") + e.what();
            // After a failure the record already describes the entry that failed, so its name can
            // be used.
            thrown.push_back(info.entry_name().substr(dir.path().size()));
        }
        EXPECT_TRUE(got == read_alone(info.entry_name())) << info.entry_name();
        // The rewritten files are also compared with the disk directly, not only with another
        // reading by the library.
        if (info.entry_name() == dir.file("grown.dat") || info.entry_name() == dir.file("same.dat")) {
            EXPECT_TRUE(test_support::data_of(content) == test_support::read_file(info.entry_name()));
        }
    }
    // 20 numbered files and 4 named ones; entries that throw are counted too, since the loop's
    // increment runs after them.
    EXPECT_EQ(entries, 24u);
    // Sorted because the order within a folder is the operating system's.
    std::sort(thrown.begin(), thrown.end());
    EXPECT_EQ(thrown, (std::vector<std::string>{"/gone.dat", "/locked.dat"}));
}

// A walk left midway by a rewind, a reset or its end stops its threads and keeps no file open; the
// content taken last stays the caller's.
TEST(FolderReadAhead, WalkLeftMidwayStopsReading)
{
    enum class leaving { rewind, reset, destruction };
    for (const leaving how : {leaving::rewind, leaving::reset, leaving::destruction}) {
        SCOPED_TRACE(static_cast<int>(how));
        test_support::temp_dir dir;
        make_folder(dir.file("tree/sub"));
        make_folder(dir.file("other"));
        std::vector<std::string> names;
        for (unsigned i = 0; i < 100; ++i) {
            // Half of the files lie in the top folder and half in the one below it, each slightly
            // over 64 KiB and of a different size.
            names.push_back(dir.file((i < 50 ? "tree/f" : "tree/sub/f") + std::to_string(i)));
            test_support::write_file(names.back(), bytes_of(65536 + i, i));
        }
        test_support::write_file(dir.file("other/one"), "one");
        test_support::write_file(dir.file("other/two"), bytes_of(20000, 7));

        auto walking = std::make_unique<memory_file>();
        walking->rewind_entries(uri_filename(dir.file("tree")), true);
        memory_file::file_info info;
        memory_file content;
        // The walk goes on until the last entry is a regular file and the position is at least 5,
        // so it is left with many files still to come.
        do {
            ASSERT_TRUE(walking->read_next_entry(info, &content));
        } while (info.file_type() != memfile::file_type_regular || walking->dir_pos() < 5);
        const std::string taken = test_support::data_of(content);
        ASSERT_TRUE(taken == test_support::read_file(info.entry_name()));
        switch (how) {
        case leaving::rewind: {
            // Only the two files of the new folder may appear; nothing read ahead from the old one
            // may slip in.
            walking->rewind_entries(uri_filename(dir.file("other")), true);
            std::vector<std::string> contents;
            while (walking->read_next_entry(info, &content)) {
                contents.push_back(test_support::data_of(content));
            }
            std::sort(contents.begin(), contents.end());
            EXPECT_EQ(contents, (std::vector<std::string>{"one", bytes_of(20000, 7)}));
            break;
        }
        case leaving::reset:
            // This resets the memory_file, which becomes undefined, so reading on is refused.
            walking->reset();
            EXPECT_THROW(walking->read_next_entry(info, &content), memfile::memfile_exception_undefined);
            break;
        case leaving::destruction:
            // This is the pointer's own reset(), which destroys the memory_file. The content must
            // still hold its bytes, so it cannot depend on the walk it came from.
            walking.reset();
            EXPECT_TRUE(test_support::data_of(content) == taken);
            break;
        }
        // Deleting fails while a file is held open without delete sharing, so every file is tried,
        // whether or not the walk had reached it.
        for (const std::string& name : names) {
            EXPECT_TRUE(DeleteFileW(native(name).c_str())) << name << " error " << GetLastError();
        }
    }
}

} // namespace
