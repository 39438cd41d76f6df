#include "package_library/foundation/tar_data_digests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "package_library/foundation/file_info.h"
#include "package_library/foundation/md5.h"
#include "package_library/foundation/memory_file.h"
#include "tests/support/byte_strings.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace memfile;
using zodu_filename::uri_filename;

using test_support::md5_of;

// GNU tar's archives in its own and the pax format (long names as extension entries before their
// headers), fed in pieces of awkward sizes: every entry with data is found at the place and size the
// archive reader gives it, with the digest of those bytes; other places are not.
TEST(TarDataDigests, EveryEntryOfGnuTarArchivesIsFoundByItsPlace)
{
    test_support::temp_dir dir;
    const std::string long_name = std::string(120, 'n') + ".txt";
    const auto made = test_support::run_host_shell(
        "set -e; cd '" + test_support::linux_path(dir.path()) +
        "'; mkdir -p tree/sub\n"
        "head -c 1300 /dev/zero | tr '\\0' a >tree/sub/a.txt; head -c 512 /dev/zero | tr '\\0' b >tree/b.txt\n"
        ": >tree/empty; printf long >tree/sub/" +
        long_name +
        "; ln -s a.txt tree/sub/link; ln tree/b.txt tree/hard\n"
        "for f in gnu pax; do tar --format=$f --sort=name -cf $f.tar -C tree .; done\n");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    for (const char* format : {"gnu", "pax"}) {
        memory_file archive;
        archive.read_file(uri_filename(dir.file(std::string(format) + ".tar")));
        const std::uint8_t* bytes = archive.buffer().mapped_data();
        const std::int64_t size = archive.content_size();
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{511}, std::size_t{4096}}) {
            tar_data_digests digests;
            for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(piece)) {
                digests.read(bytes + at, static_cast<std::size_t>(std::min<std::int64_t>(piece, size - at)));
            }
            archive.rewind_entries(uri_filename(), false);
            memory_file::file_info info;
            const std::uint8_t* content = nullptr;
            int found = 0;
            while (archive.read_next_entry(info, content)) {
                if (content == nullptr || info.data_size() == 0) {
                    continue;
                }
                const std::int64_t offset = content - bytes;
                unsigned char digest[16];
                ASSERT_TRUE(digests.find(offset, info.data_size(), digest)) << format << " " << info.entry_name();
                EXPECT_EQ(md5_hex_text(digest), md5_of(content, info.data_size()))
                    << format << " " << info.entry_name();
                EXPECT_FALSE(digests.find(offset, info.data_size() + 1, digest));
                EXPECT_FALSE(digests.find(offset + 512, info.data_size(), digest));
                ++found;
            }
            EXPECT_EQ(found, 3) << format << " in pieces of " << piece;
        }
    }
}

} // namespace
