#include "package_library/foundation/folder_read_ahead.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package_library/foundation/block_manager.h"
#include "tests/support/temp_dir.h"

namespace {

using memfile::block_manager;
using memfile::folder_read_ahead;
using zodu_filename::uri_filename;

// size bytes that differ from file to file.
std::string bytes_of(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + seed * 7919 + i / 977) & 0xFF);
    }
    return bytes;
}

std::wstring native(const std::string& path) { return uri_filename(path).os_filename().native_text(); }

// A handle that shares nothing: every other opening of the file fails with a sharing violation.
class exclusive_handle {
public:
    explicit exclusive_handle(const std::string& path)
        : f_handle(CreateFileW(native(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
        EXPECT_NE(f_handle, INVALID_HANDLE_VALUE) << path;
    }
    ~exclusive_handle() { CloseHandle(f_handle); }
    exclusive_handle(const exclusive_handle&) = delete;
    exclusive_handle& operator=(const exclusive_handle&) = delete;

private:
    HANDLE f_handle;
};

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
    struct given {
        std::string name;
        std::string bytes;
        std::int64_t listed_size;
        bool read;
    };
    std::vector<given> files = {
        {"empty", "", 0, true},
        {"shrunk", bytes_of(100, 1), 200, false},
        {"grown", bytes_of(300, 2), 200, false},
        {"locked", bytes_of(50, 3), 50, false},
        {"missing", "", 10, false},
        {"limit", bytes_of(block_manager::memory_limit, 4), block_manager::memory_limit, true},
    };
    for (unsigned i = 0; i < 120; ++i) {
        const std::string bytes = bytes_of(i * 7717 % 300000, i);
        files.insert(files.begin() + i % files.size(),
                     {"f" + std::to_string(i), bytes, static_cast<std::int64_t>(bytes.size()), true});
    }
    for (const given& file : files) {
        if (file.name != "missing") {
            test_support::write_file(dir.file(file.name), file.bytes);
        }
    }
    const exclusive_handle lock(dir.file("locked"));
    folder_read_ahead ahead(2);
    std::size_t added = 0;
    for (const given& file : files) {
        while (added < files.size() && ahead.has_room(files[added].listed_size)) {
            ASSERT_TRUE(ahead.add(file_named(dir.file(files[added].name), files[added].listed_size)));
            ++added;
        }
        ASSERT_TRUE(ahead.is_next(dir.file(file.name)));
        const std::unique_ptr<folder_read_ahead::file> back = ahead.take();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->entry_name, dir.file(file.name));
        ASSERT_EQ(back->read, file.read) << file.name;
        if (file.read && file.listed_size > 0) {
            EXPECT_GE(back->capacity, file.listed_size);
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(back->bytes.get()), file.bytes.size()) == file.bytes)
                << file.name;
        }
        ahead.recycle(std::move(back->bytes), back->capacity);
    }
    EXPECT_EQ(ahead.take(), nullptr);
}

} // namespace
