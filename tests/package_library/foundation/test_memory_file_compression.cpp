/*
 * Runs data through memory_file's gz and bz2 compression in both directions and compares the
 * results with the plain input, or the exceptions with their expected type and text. A typical
 * test fills or reads a source, calls compress_into, decompress_into or decompress_view with a
 * separate target, then checks that target's format and bytes. The host's gzip and bzip2 act as an
 * independent reference: they make the input of some tests and decode the output of another, so a
 * mistake shared by compressor and decompressor still shows. The last test also depends on a
 * process-wide peak memory counter, which it reads before and after its work.
 */
#include "package_library/foundation/memory_file.h"

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "package_library/foundation/decompressed_pieces.h"
#include "package_library/foundation/md5.h"
#include "tests/support/byte_strings.h"
#include "tests/support/child_process.h"
#include "tests/support/expect_throw.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::append;
using test_support::data_of;
using test_support::expect_throw_text;
using test_support::fill;
using test_support::random_bytes; // bytes that compress poorly: compressed data spans several 64 KiB pieces

using namespace memfile;
using zodu_filename::uri_filename;

// Compressed with the host's tool: "gzip -n" or "bzip2".
std::string host_compress(const test_support::temp_dir& dir, const std::string& bytes, const std::string& tool,
                          const std::string& name)
{
    // The input is stored under the given name and the result beside it with ".z" added, so a
    // second call with the same name in the same directory replaces both. The tool string is put
    // in front of "-c" and may carry its own options, as "gzip -n" does.
    test_support::write_file(dir.file(name), bytes);
    const auto r = test_support::run_host_shell(tool + " -c '" + test_support::linux_path(dir.file(name)) + "' >'" +
                                                test_support::linux_path(dir.file(name + ".z")) + "'");
    // An ASSERT macro would not compile here, because it returns void and this function returns a
    // string. After a failure the path is still returned and the caller goes on with it.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return dir.file(name + ".z");
}

TEST(MemoryFileCompression, DecompressesHostFixtures)
{
    test_support::temp_dir dir;
    // The random part keeps the compressed stream longer than one 64 KiB piece. The run of 'a'
    // shrinks to almost nothing, so a few input bytes at the end expand to a lot of output.
    const std::string text = random_bytes(200000, 7) + std::string(100000, 'a');
    for (const char* tool : {"gzip -n", "bzip2"}) {
        memory_file packed;
        packed.read_file(uri_filename(host_compress(dir, text, tool, "data")));
        // Both tools write to data.z, so the file name cannot tell the formats apart.
        EXPECT_EQ(packed.data_format(), std::string(tool) == "bzip2" ? format_bz2 : format_gz) << tool;
        EXPECT_TRUE(packed.is_compressed());
        memory_file plain;
        packed.decompress_into(plain);
        EXPECT_EQ(plain.data_format(), format_other) << tool;
        EXPECT_EQ(plain.content_size(), static_cast<std::int64_t>(text.size())) << tool;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing 300000 bytes of binary data.
        EXPECT_TRUE(data_of(plain) == text) << tool;
    }
}

TEST(MemoryFileCompression, DecompressedTarIsDetected)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("member.txt"), "inside\n");
    // Changing into the directory first makes the entry name plain "member.txt", without the path
    // of the temporary directory.
    const auto r = test_support::run_host_shell("cd '" + test_support::linux_path(dir.path()) +
                                                "' && tar --format=ustar -cf - member.txt | gzip -n >a.tar.gz");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    memory_file packed;
    packed.read_file(uri_filename(dir.file("a.tar.gz")));
    memory_file tar;
    packed.decompress_into(tar);
    // The gz header does not tell what the stream holds, so the tar format has to come from the
    // decoded bytes.
    EXPECT_EQ(tar.data_format(), format_tar);

    // The same tar goes through bz2 as well, so that its detection is shown not to depend on which
    // decoder produced the bytes.
    memory_file again;
    tar.compress_into(again, format_bz2, 9);
    memory_file back;
    again.decompress_into(back);
    EXPECT_EQ(back.data_format(), format_tar);
}

TEST(MemoryFileCompression, RoundTripsAroundThePieceSize)
{
    // 65536 is the piece size, tried with one byte less and one more. 300000 is four whole pieces
    // and 37856 bytes, and size 0 must still give a stream that can be recognised and decoded.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{300000}}) {
        for (const std::int32_t format : {format_best_compression, format_gz, format_bz2}) {
            const std::string bytes = random_bytes(size, static_cast<std::uint32_t>(size));
            memory_file source;
            fill(source, format_other, bytes);
            memory_file packed;
            source.compress_into(packed, format, 6);
            // Asking for format_best_compression gives gz, so only format_bz2 itself leads to bz2.
            EXPECT_EQ(packed.data_format(), format == format_bz2 ? format_bz2 : format_gz);
            EXPECT_EQ(packed.detect_format(), packed.data_format()) << size;
            memory_file plain;
            packed.decompress_into(plain);
            EXPECT_EQ(plain.content_size(), static_cast<std::int64_t>(size)) << size << " " << format;
            EXPECT_TRUE(data_of(plain) == bytes) << size << " " << format;
        }
    }
}

// Bytes held by the caller decompress as the file holding them does, and readers read the same data in
// order beside the decoding: for sizes around the output piece and past the ring of pieces.
TEST(MemoryFileCompression, ViewsDecompressWithReadersBeside)
{
    // Taking the size from decompressed_pieces keeps the cases below on the piece boundary if that
    // constant changes.
    const std::size_t piece = decompressed_pieces::piece_size;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, 5 * piece + 7}) {
        for (const std::int32_t format : {format_gz, format_bz2}) {
            const std::string bytes = random_bytes(size, static_cast<std::uint32_t>(size) + 5);
            memory_file source;
            fill(source, format_other, bytes);
            memory_file packed;
            source.compress_into(packed, format, 1);
            // The expected digest is computed from the plain bytes directly, so it does not depend
            // on the decoder under test.
            md5_context md5;
            md5.add(bytes.data(), bytes.size());
            // MD5 depends on the order of its input, so a piece that a reader misses, gets twice
            // or gets out of order changes its digest. Both readers are new for every case because
            // a digest covers everything read so far.
            digest_reader first;
            digest_reader second;
            memory_file plain;
            // The view is only a pointer and a length, so packed has to stay alive and unchanged
            // during the call. The format is passed along because it is not taken from a
            // memory_file here.
            memory_file::decompress_view(packed.buffer().mapped_data(), packed.content_size(), format, plain,
                                         {&first, &second});
            EXPECT_TRUE(data_of(plain) == bytes) << size << " " << format;
            for (const digest_reader* reader : {&first, &second}) {
                unsigned char digest[16];
                reader->digest(digest);
                EXPECT_EQ(md5_hex_text(digest), md5.hex_digest()) << size << " " << format;
            }
            // With an empty reader list the decoded data must be the same, so the target does not
            // depend on somebody reading along.
            memory_file unread;
            memory_file::decompress_view(packed.buffer().mapped_data(), packed.content_size(), format, unread, {});
            EXPECT_TRUE(data_of(unread) == bytes) << size << " " << format;
        }
    }
    memory_file plain;
    // The format is refused before the data matters: a null pointer of length 0 still gets the
    // message about the format.
    expect_throw_text<memfile_exception_compatibility>(
        [&] { memory_file::decompress_view(nullptr, 0, format_tar, plain, {}); },
        "this memory file is not compressed, see is_compressed()");
}

// What a reader throws on its thread ends the decompression with that error.
TEST(MemoryFileCompression, AReaderThatThrowsEndsTheDecompression)
{
    struct failing_reader : decompressed_reader {
        void read(const std::uint8_t*, std::size_t) override { throw memfile_exception_io("the reader failed"); }
    } failing;
    memory_file source;
    // Three pieces leave the decoder with more data to hand on after the reader has failed at its
    // first piece. The call has to end then, not wait for a reader that takes nothing more.
    fill(source, format_other, random_bytes(3 * decompressed_pieces::piece_size));
    memory_file packed;
    source.compress_into(packed, format_gz, 1);
    memory_file plain;
    // The exception starts on the reader's thread, yet its type and text must reach the caller
    // unchanged.
    expect_throw_text<memfile_exception_io>(
        [&] {
            memory_file::decompress_view(packed.buffer().mapped_data(), packed.content_size(), format_gz, plain,
                                         {&failing});
        },
        "the reader failed");
}

TEST(MemoryFileCompression, HostToolsReadOurStreams)
{
    test_support::temp_dir dir;
    const std::string bytes = random_bytes(150000, 3);
    memory_file source;
    fill(source, format_other, bytes);
    for (const std::int32_t format : {format_gz, format_bz2}) {
        memory_file packed;
        source.compress_into(packed, format, 1);
        // The bz2 pass saves to the same out.z as the gz pass. The saves in the large data test go
        // to new names and pass false as the last argument.
        packed.save_file(uri_filename(dir.file("out.z")), false, true);
        const std::string tool = format == format_gz ? "gzip" : "bzip2";
        const auto r = test_support::run_host_shell(tool + " -dc '" + test_support::linux_path(dir.file("out.z")) +
                                                    "' >'" + test_support::linux_path(dir.file("out")) + "'");
        // Both tools verify the checksums stored in the stream, so exit code 0 also covers the
        // checksums, which comparing the output alone would not.
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(test_support::read_file(dir.file("out")) == bytes) << tool;
    }
}

TEST(MemoryFileCompression, GzipHeaderCarriesTheTimeAndNoName)
{
    memory_file source;
    fill(source, format_other, "text");
    memory_file packed;
    // Taken before compressing, so the time in the header cannot be earlier than this.
    const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
    source.compress_into(packed, format_gz, 9);
    const std::string bytes = data_of(packed);
    // The fixed part of a gzip header is 10 bytes long. The test stops here if there are fewer,
    // because bytes 3 to 9 are indexed below.
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0u); // no name, comment or extra field
    // The time is stored with its lowest byte first: 01 02 00 00 would give 1 + 2 * 256 = 513.
    // Each char is made unsigned first, otherwise a byte of 0x80 or more could be negative and set
    // all the higher bits. The top byte is widened to 32 unsigned bits so that its shift by 24
    // cannot reach a sign bit.
    const std::uint32_t mtime = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
                                static_cast<unsigned char>(bytes[6]) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[7])) << 24;
    EXPECT_GE(mtime, before);
    // Five seconds leave room for a slow machine.
    EXPECT_LE(mtime, before + 5);
    EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 0u); // operating system 0
}

TEST(MemoryFileCompression, CompressionChecksInOrder)
{
    memory_file undefined;
    memory_file target;
    expect_throw_text<memfile_exception_undefined>([&] { undefined.compress_into(target, format_gz, 9); },
                                                   "this memory file is still undefined and it cannot be compressed");
    memory_file gz;
    fill(gz, format_gz, "x");
    // This source is wrong in two ways, already compressed and given a bad level, and the level is
    // what gets reported. 0 and 10 are the values just outside the range.
    for (const std::int32_t level : {0, 10}) {
        expect_throw_text<memfile_exception_parameter>([&] { gz.compress_into(target, format_gz, level); },
                                                       "zlevel must be between 1 and 9");
    }
    // With a valid level the next check is reached, the one on the source's own format.
    expect_throw_text<memfile_exception_compatibility>([&] { gz.compress_into(target, format_gz, 9); },
                                                       "this memory file is already compressed");
    memory_file plain;
    fill(plain, format_other, "x");
    // Source and level are valid now, so only the output format can be the reason for the error.
    // lzma and xz are compressed formats too, but not ones that can be written.
    for (const std::int32_t format : {format_undefined, format_lzma, format_xz, format_tar}) {
        expect_throw_text<memfile_exception_compatibility>([&] { plain.compress_into(target, format, 9); },
                                                           "the output format must be a supported compressed format");
    }
    // Into itself, the source would be reset before it is read.
    fill(plain, format_other, "data to keep");
    expect_throw_text<memfile_exception_parameter>([&] { plain.compress_into(plain, format_gz, 9); },
                                                   "the target of compress_into() cannot be its source");
    // Content and format are both intact, which shows that the check comes before any change to
    // the target.
    EXPECT_EQ(data_of(plain), "data to keep");
    EXPECT_EQ(plain.data_format(), format_other);
}

TEST(MemoryFileCompression, DecompressionChecks)
{
    memory_file undefined;
    memory_file target;
    expect_throw_text<memfile_exception_undefined>([&] { undefined.decompress_into(target); },
                                                   "this memory file is still undefined and it cannot be decompressed");
    for (const std::int32_t format : {format_lzma, format_xz}) {
        memory_file file;
        // A single "x" is no lzma or xz stream, so the refusal rests on the format set for the
        // file and not on its content.
        fill(file, format, "x");
        expect_throw_text<memfile_exception_compatibility>([&] { file.decompress_into(target); },
                                                           "this compression (lzma, xz) is not yet supported by zodu");
    }
    memory_file plain;
    fill(plain, format_tar, "x");
    expect_throw_text<memfile_exception_compatibility>([&] { plain.decompress_into(target); },
                                                       "this memory file is not compressed, see is_compressed()");
    memory_file packed;
    fill(plain, format_other, "data to keep");
    plain.compress_into(packed, format_gz, 9);
    // This copy is needed because packed is both source and target below and could not serve as
    // its own reference.
    const std::string bytes = data_of(packed);
    expect_throw_text<memfile_exception_parameter>([&] { packed.decompress_into(packed); },
                                                   "the target of decompress_into() cannot be its source");
    EXPECT_EQ(data_of(packed), bytes);
    EXPECT_EQ(packed.data_format(), format_gz);
}

// Members joined as `cat a.gz b.gz` (or pbzip2) gives are decoded whole, as gzip -d and bzip2 -d do;
// NUL bytes after the last member are ignored, any other byte is an error.
TEST(MemoryFileCompression, SeveralMembersAreDecodedWhole)
{
    test_support::temp_dir dir;
    const std::string first = random_bytes(150000, 3);
    const std::string second = std::string(70000, 'b') + random_bytes(1000, 4);
    for (const char* tool : {"gzip -n", "bzip2"}) {
        // The results are read into strings at once, so the next tool can use the same file names
        // again.
        const std::string a = test_support::read_file(host_compress(dir, first, tool, "a"));
        const std::string b = test_support::read_file(host_compress(dir, second, tool, "b"));
        // Empty input still gives a complete stream with header and trailer. Placed between two
        // others, it checks that the decoder goes on after a member that yields no bytes.
        const std::string empty = test_support::read_file(host_compress(dir, "", tool, "e"));
        const std::int32_t format = std::string(tool) == "bzip2" ? format_bz2 : format_gz;
        const struct {
            const char* what;
            std::string bytes;
            std::string plain;
        } cases[] = {
            {"two members", a + b, first + second},
            {"an empty member between", a + empty + b, first + second},
            {"NUL bytes after the last", a + b + std::string(1000, '\0'), first + second},
        };
        for (const auto& c : cases) {
            memory_file packed;
            fill(packed, format, c.bytes);
            memory_file plain;
            packed.decompress_into(plain);
            EXPECT_TRUE(data_of(plain) == c.plain)
                << tool << ": " << c.what << ", " << plain.content_size() << " bytes";
        }
        // What gzip -d and bzip2 -d give for the joined members.
        test_support::write_file(dir.file("ab"), a + b);
        // The first five characters are "gzip " or "bzip2", which drops the -n option. The extra
        // blank after gzip does no harm in the command.
        const auto host = test_support::run_host_shell(std::string(tool).substr(0, 5) + " -dc <'" +
                                                       test_support::linux_path(dir.file("ab")) + "' | wc -c");
        // That is 150000 + 71000, so the expected output is "221000" and the line end that wc
        // adds.
        EXPECT_EQ(host.output, std::to_string(first.size() + second.size()) + "\n") << tool;

        const std::string message =
            format == format_gz ? "gz decompression failed: data that is not gzip follows the compressed data"
                                : "bz2 decompression failed: data that is not bzip2 follows the compressed data";
        // The second tail shows that NUL bytes are ignored only if nothing else follows them. The
        // third is the first byte of gzip's two-byte signature: alone it does not start a member,
        // so it is reported as foreign data and not as a cut-off stream.
        for (const std::string& tail : {std::string("x"), std::string(10, '\0') + "garbage", std::string("\x1f")}) {
            memory_file packed;
            fill(packed, format, a + tail);
            memory_file plain;
            expect_throw_text<memfile_exception_io>([&] { packed.decompress_into(plain); }, message);
        }
    }
}

// A .tar.gz made of two members that meet at an entry boundary lists every entry.
TEST(MemoryFileCompression, TarOfTwoMembersListsEveryEntry)
{
    test_support::temp_dir dir;
    // A ustar entry here takes 1024 bytes, a 512-byte header and 2 bytes of data padded to 512.
    // The first 2048 bytes are therefore f1 and f2 without the zero blocks that end an archive.
    // With those blocks left in, a tar reader would stop after f2 and not see f3 to f5.
    const auto r = test_support::run_host_shell("set -e; cd '" + test_support::linux_path(dir.path()) +
                                                "'; for i in 1 2 3 4 5; do echo $i >f$i; done\n"
                                                "tar --format=ustar -cf - f1 f2 | head -c 2048 | gzip -n >two.tar.gz\n"
                                                "tar --format=ustar -cf - f3 f4 f5 | gzip -n >>two.tar.gz\n"
                                                "tar --format=ustar -cf - f1 f2 | head -c 2048 | bzip2 >two.tar.bz2\n"
                                                "tar --format=ustar -cf - f3 f4 f5 | bzip2 >>two.tar.bz2\n");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const char* name : {"two.tar.gz", "two.tar.bz2"}) {
        memory_file packed;
        packed.read_file(uri_filename(dir.file(name)));
        memory_file tar;
        packed.decompress_into(tar);
        // Collecting everything in one string checks number, order, names and contents of the
        // entries together. The line ends come from the files themselves, as echo wrote them.
        std::string names;
        for (const test_support::entry& e : test_support::entries_of(tar)) {
            names += e.info.entry_name() + "=" + e.data;
        }
        EXPECT_EQ(names, "f1=1\nf2=2\nf3=3\nf4=4\nf5=5\n") << name;
    }
}

// A cut-off stream is reported; the target keeps the bytes decoded before the cut.
TEST(MemoryFileCompression, TruncatedStreamsThrow)
{
    const std::string bytes = random_bytes(400000, 11);
    for (const std::int32_t format : {format_gz, format_bz2}) {
        memory_file source;
        fill(source, format_other, bytes);
        memory_file packed;
        source.compress_into(packed, format, 9);
        const std::string whole = data_of(packed);
        // The cuts fall in the middle of the data, inside the trailer and before the first byte.
        // Empty input counts as a cut-off stream and not as empty data.
        for (const std::size_t cut : {whole.size() / 2, whole.size() - 1, std::size_t{0}}) {
            memory_file cut_file;
            fill(cut_file, format, whole.substr(0, cut));
            memory_file plain;
            const std::string text =
                format == format_gz ? "gz decompression failed: the compressed data ends before the end of its stream"
                                    : "bz2 decompression failed: the compressed data ends before the end of its stream";
            expect_throw_text<memfile_exception_io>([&] { cut_file.decompress_into(plain); }, text);
            // Without its last byte the data may be complete while the stream's trailer is not.
            EXPECT_LE(plain.content_size(), static_cast<std::int64_t>(bytes.size())) << cut;
            // The size is taken from the target itself, so this holds for any number of decoded
            // bytes, including none.
            EXPECT_TRUE(data_of(plain) == bytes.substr(0, plain.content_size())) << cut;
            // bzip2 decodes whole blocks of up to 900000 bytes, so these 400000 bytes can sit in a
            // single block and half the stream may yield nothing. gz gives output as it goes, so
            // half of it must have produced some.
            if (format == format_gz && cut == whole.size() / 2) {
                EXPECT_GT(plain.content_size(), 0);
            }
        }
    }
}

TEST(MemoryFileCompression, CorruptStreamsThrow)
{
    const std::string bytes = std::string(100000, 'q') + random_bytes(100000, 5);
    struct corrupt_case {
        std::int32_t format;
        std::string text;
    };
    // -3 is zlib's Z_DATA_ERROR, its code for invalid compressed data.
    for (const auto& c : std::vector<corrupt_case>{{format_gz, "gz compression failed with error code -3"},
                                                   {format_bz2, "bz2 compression failed"}}) {
        memory_file source;
        fill(source, format_other, bytes);
        memory_file packed;
        source.compress_into(packed, c.format, 9);
        std::string broken = data_of(packed);
        // Byte 12 lies behind the 10-byte gzip header and the 4-byte bzip2 header, so the
        // signatures survive and the error has to come from decoding. XOR with a nonzero value
        // changes every byte it touches, whatever the byte was.
        for (std::size_t i = 12; i < 40; ++i) {
            broken[i] = static_cast<char>(broken[i] ^ 0x55);
        }
        memory_file broken_file;
        fill(broken_file, c.format, broken);
        memory_file plain;
        expect_throw_text<memfile_exception_io>([&] { broken_file.decompress_into(plain); }, c.text);
    }
}

std::uint64_t peak_private_bytes()
{
    // PeakPagefileUsage is the highest amount of private memory the process has committed so far.
    // Views of mapped files do not count towards it, which is what lets the test below tell file
    // storage from heap. The structure's size has to be set in cb before the call.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    return counters.PeakPagefileUsage;
}

// Large data lives in files, not on the heap: a round trip of 96 MiB, its digest and its save
// raise the process's peak private memory by far less than the data.
TEST(MemoryFileCompression, LargeDataStaysOutOfTheHeap)
{
    test_support::temp_dir dir;
    // The peak never falls during the life of the process, so the difference at the end counts
    // only what goes beyond the peak reached up to here.
    const std::uint64_t before = peak_private_bytes();
    // Half of each 64 KiB block is random and half is one repeated letter. The random half recurs
    // 65536 bytes later, beyond the 32 KiB that gzip can look back, so the compressed data stays
    // near 48 MiB and is large as well.
    const std::string block = random_bytes(65536, 9).substr(0, 32768) + std::string(32768, 'z');
    memory_file source;
    source.create(format_other);
    // Sixteen blocks of 64 KiB make 1 MiB, so 1536 of them make 96 MiB.
    for (int i = 0; i < 96 * 16; ++i) {
        source.append_bytes(block.data(), static_cast<std::int64_t>(block.size()));
    }
    memory_file packed;
    source.compress_into(packed, format_gz, 1);
    memory_file plain;
    packed.decompress_into(plain);
    EXPECT_EQ(plain.content_size(), source.content_size());
    // Digests are compared because data_of would bring the whole 96 MiB into a string and break
    // the limit checked below.
    EXPECT_EQ(plain.md5_hex_digest(), source.md5_hex_digest());
    plain.save_file(uri_filename(dir.file("large")), false, false);
    packed.save_file(uri_filename(dir.file("large.gz")), false, false);
    // The limit is 24 MiB, a quarter of the plain data and about half of the compressed data, so
    // keeping either of them on the heap would exceed it.
    EXPECT_LT(peak_private_bytes() - before, std::uint64_t{24} << 20);
}

} // namespace
