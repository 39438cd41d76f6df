/*
 * Exercises memory_file and the block_manager beneath it: where the bytes live, who owns them and
 * what becomes of them on appending, saving, reading and failure. Content starts undefined and
 * becomes usable through create or read_file. Small content that was read in sits in memory, while
 * appended content sits in a temporary file. save_file hands that temporary file over to the
 * target, after which the object only reads. Tests that make Windows refuse an operation check
 * that the error is thrown and that files on disk keep their data.
 */
#include "package_library/foundation/memory_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "package_library/foundation/libutf8.h"
#include "tests/support/environment_override.h"
#include "tests/support/expect_throw.h"
#include "tests/support/memory_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::append;
using test_support::data_of;
using test_support::expect_throw_text;

using namespace memfile;
using zodu_filename::uri_filename;

bool exists(const std::wstring& name)
{
    // True for folders as well; each failure of the call, a refused access included, counts as
    // absent.
    return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(MemoryFile, UndefinedFileRefusesUse)
{
    // Size and format can be asked of an undefined file, while writing, reading, digest, copying
    // and saving each throw a text of their own.
    memory_file file;
    EXPECT_EQ(file.data_format(), format_undefined);
    EXPECT_EQ(file.content_size(), 0);
    expect_throw_text<memfile_exception_undefined>(
        [&] { file.append_bytes("x", 1); },
        "you cannot write data to an undefined file; use create() or read_file() first");
    std::int64_t offset = 0;
    std::string line;
    expect_throw_text<memfile_exception_undefined>([&] { file.read_text_line(offset, line); },
                                                   "you cannot read a line of data from an undefined file");
    expect_throw_text<memfile_exception_undefined>([&] { file.md5_hex_digest(); },
                                                   "you cannot compute an md5 sum from an undefined file");
    memory_file other;
    // file is the source here and other the target, so the complaint is about the object the call
    // is made on.
    expect_throw_text<memfile_exception_parameter>(
        [&] { file.copy(other); }, "the source file in a copy() call cannot be undefined or a directory");
    expect_throw_text<memfile_exception_undefined>(
        [&] { file.save_file(uri_filename("C:/x"), false, false); },
        "this memory file is still undefined and it cannot be written to C:/x");
}

TEST(MemoryFile, CreateResetsAndWritesTheArMagic)
{
    memory_file file;
    expect_throw_text<memfile_exception_parameter>([&] { file.create(format_undefined); },
                                                   "you cannot create an undefined file (use reset() instead?)");
    // Gives the second create() old data to drop: what remains is the eight-byte magic alone,
    // written by create() itself.
    file.create(format_other);
    append(file, "old data");
    file.create(format_ar);
    EXPECT_EQ(file.data_format(), format_ar);
    EXPECT_EQ(data_of(file), "!<arch>\n");
    file.reset();
    EXPECT_EQ(file.data_format(), format_undefined);
    EXPECT_EQ(file.content_size(), 0);
}

TEST(MemoryFile, AppendGrowsTheDataAfterAView)
{
    memory_file file;
    file.create(format_other);
    append(file, "abc");
    // Reading the data between two appends must not fix the size or the write position; def has to
    // land behind abc.
    EXPECT_EQ(data_of(file), "abc");
    append(file, "def");
    EXPECT_EQ(file.content_size(), 6);
    EXPECT_EQ(data_of(file), "abcdef");
    EXPECT_EQ(file.append_bytes("x", 0), 0);
    // Appending the file's own bytes to itself.
    EXPECT_EQ(file.append_bytes(file.buffer().mapped_data(), 6), 6);
    // The source pointer of that append lay in the file's own data, so append_bytes has to take
    // the bytes before it gives up the view they are in; six bytes become twelve.
    EXPECT_EQ(data_of(file), "abcdefabcdef");
}

TEST(MemoryFile, TemporaryFileIsAZovoverFileDeletedOnReset)
{
    memory_file file;
    file.create(format_other);
    append(file, "x");
    // Copied before reset(), as the name is needed afterwards to see that the file is gone.
    const std::wstring name = file.buffer().temp_name();
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // taken.
    const std::wstring base = name.substr(name.find_last_of(L"\\/") + 1);
    EXPECT_EQ(base.substr(0, 3), L"zov"); // GetTempFileNameW keeps the first three characters of the prefix
    EXPECT_TRUE(exists(name));
    file.reset();
    EXPECT_FALSE(exists(name));
}

TEST(MemoryFile, PrintfLimit)
{
    memory_file file;
    file.create(format_other);
    EXPECT_EQ(file.printf("%s=%d\n", "a", 12), 5);
    // 1022 characters are the most one call takes. The refused 1023 leave the size at 1027, so no
    // cut-off part was written.
    const std::string longest(1022, 'x');
    EXPECT_EQ(file.printf("%s", longest.c_str()), 1022);
    EXPECT_EQ(file.content_size(), 5 + 1022);
    const std::string too_long(1023, 'y');
    expect_throw_text<memfile_exception_parameter>([&] { file.printf("%s", too_long.c_str()); },
                                                   "buffer too small in memory_file::printf()");
    EXPECT_EQ(file.content_size(), 5 + 1022);
}

TEST(MemoryFile, ReadTextLines)
{
    memory_file file;
    file.create(format_other);
    // CR, LF and CR LF each end one line, and the final CR does not start an empty line behind it.
    // LF LF gives the one empty line in the list.
    append(file, "a\r\nb\rc\n\nd\r");
    std::int64_t offset = 0;
    std::string line = "junk";
    std::vector<std::string> lines;
    while (file.read_text_line(offset, line)) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(offset, file.content_size());
    // At the end line is emptied, so it does not keep the last text.
    EXPECT_EQ(line, "");
    // An offset equal to the size is a plain end of data; past it, or negative, it is an error.
    offset = file.content_size() + 1;
    expect_throw_text<memfile_exception_parameter>([&] { file.read_text_line(offset, line); },
                                                   "offset is out of bounds");
    offset = -1;
    EXPECT_THROW(file.read_text_line(offset, line), memfile_exception_parameter);
}

// Lines are found eight bytes at a time: every length and line end at every position of a word.
TEST(MemoryFile, LinesOfEveryLengthAsViews)
{
    std::string text;
    std::vector<std::string> expected;
    const char* const ends[] = {"\n", "\r", "\r\n"};
    for (int length = 0; length < 40; ++length) {
        expected.push_back(std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26)));
        // Length and line end both change from one line to the next, so the ends fall on shifting
        // positions of the eight-byte word.
        text += expected.back() + ends[length % 3];
    }
    // Bytes with the top bit set can upset a search that tests eight bytes in one word; they must
    // not pass for line ends, and the last line has none at all.
    text += "last\x80\xff";
    expected.push_back("last\x80\xff");
    memory_file file;
    file.create(format_other);
    append(file, text);
    std::int64_t offset = 0;
    std::string_view line;
    std::vector<std::string> lines;
    while (file.read_text_line(offset, line)) {
        // The view points into the file's data, so the text is copied before the next read.
        lines.emplace_back(line);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(offset, file.content_size());
    EXPECT_TRUE(line.empty());
}

TEST(MemoryFile, LastLineWithoutEnd)
{
    memory_file file;
    file.create(format_other);
    append(file, "one\ntwo");
    // Offset 4 is the t after one and its LF. The data has seven bytes, so the read ends at 7 and
    // the next returns false.
    std::int64_t offset = 4;
    std::string line;
    EXPECT_TRUE(file.read_text_line(offset, line));
    EXPECT_EQ(line, "two");
    EXPECT_EQ(offset, 7);
    EXPECT_FALSE(file.read_text_line(offset, line));
}

TEST(MemoryFile, CopyKeepsFormatAndBytes)
{
    memory_file ar;
    ar.create(format_ar);
    append(ar, "member");
    memory_file copy;
    // The source's data already begins with the magic; creating the target as ar and then adding
    // that data whole would give it twice.
    ar.copy(copy);
    EXPECT_EQ(copy.data_format(), format_ar);
    EXPECT_EQ(data_of(copy), "!<arch>\nmember"); // the ar magic once
    EXPECT_EQ(ar.md5_hex_digest(), copy.md5_hex_digest());
}

TEST(MemoryFile, Md5Digests)
{
    memory_file file;
    file.create(format_other);
    EXPECT_EQ(file.md5_hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
    append(file, "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(file.md5_hex_digest(), "9e107d9d372bb6826bd81d3542a419d6");
    unsigned char raw[16];
    file.md5_raw_digest(raw);
    // The raw digest holds the bytes in the order of the hex text, which begins 9e and ends d6.
    EXPECT_EQ(raw[0], 0x9e);
    EXPECT_EQ(raw[15], 0xd6);
}

TEST(MemoryFile, DirPosOnlyForArchives)
{
    memory_file file;
    file.create(format_gz);
    expect_throw_text<std::logic_error>([&] { file.dir_pos(); },
                                        "dir_pos() cannot be called with a file that is not an archive or a directory");
    file.create(format_tar);
    // rewind_entries() puts the position at the first entry: 0 for tar, and 8 for ar, behind the
    // magic.
    file.rewind_entries(uri_filename(), true);
    EXPECT_EQ(file.dir_pos(), 0);
    file.create(format_ar);
    file.rewind_entries(uri_filename(), true);
    EXPECT_EQ(file.dir_pos(), 8);
    file.create(format_ar);
    // Removes the magic while the format stays ar, so a fixed start of 8 would lie outside the
    // data.
    file.buffer().close_temp_file();
    file.rewind_entries(uri_filename(), true);
    EXPECT_EQ(file.dir_pos(), 0); // never past the data
}

TEST(MemoryFile, RewindingOnAFolderStartsADirectoryReading)
{
    test_support::temp_dir dir;
    memory_file file;
    // An undefined file is enough here, as the name alone makes it a directory. There are no bytes
    // to count, yet the size is 1, not 0.
    file.rewind_entries(uri_filename(dir.path()), false);
    EXPECT_EQ(file.data_format(), format_directory);
    EXPECT_EQ(file.dir_pos(), 0);
    EXPECT_EQ(file.content_size(), 1);
}

TEST(MemoryFile, SaveRenamesTheTemporaryFile)
{
    test_support::temp_dir dir;
    memory_file file;
    file.create(format_other);
    append(file, "saved bytes");
    // Saving moves the file away, so its temporary name has to be taken first.
    const std::wstring temp_name = file.buffer().temp_name();
    file.save_file(uri_filename(dir.file("out.txt")), false, false);
    EXPECT_FALSE(exists(temp_name));
    EXPECT_EQ(test_support::read_file(dir.file("out.txt")), "saved bytes");
    EXPECT_EQ(file.filename().input_text(), dir.file("out.txt"));

    // Refused before the saved file has been opened again, and once more below after reading has
    // opened it.
    expect_throw_text<memfile_exception_io>([&] { file.append_bytes("x", 1); },
                                            "file is opened read-only from previous owned fstream");
    EXPECT_EQ(data_of(file), "saved bytes"); // reopened read-only
    EXPECT_FALSE(file.buffer().is_temporary());
    expect_throw_text<memfile_exception_io>([&] { file.append_bytes("x", 1); },
                                            "file is opened read-only from previous owned fstream");

    // Saving again copies from the saved file; the saved file is never deleted.
    file.save_file(uri_filename(dir.file("second.txt")), false, false);
    EXPECT_EQ(test_support::read_file(dir.file("second.txt")), "saved bytes");
    // Writes to the first saved name again; reset() then lets go without deleting, as the file is
    // no longer a temporary one.
    file.save_file(uri_filename(dir.file("out.txt")), false, false);
    file.reset();
    EXPECT_EQ(test_support::read_file(dir.file("out.txt")), "saved bytes");
}

TEST(MemoryFile, SaveBeforeAnyAccessToAnotherName)
{
    test_support::temp_dir dir;
    memory_file file;
    file.create(format_other);
    append(file, "twice");
    file.save_file(uri_filename(dir.file("a")), false, false);
    // No read comes between the saves, so the second one itself has to open the saved file again
    // to get its bytes.
    file.save_file(uri_filename(dir.file("b")), false, false);
    EXPECT_EQ(test_support::read_file(dir.file("a")), "twice");
    EXPECT_EQ(test_support::read_file(dir.file("b")), "twice");
}

TEST(MemoryFile, SaveEmptyFileAndCreateFolders)
{
    test_support::temp_dir dir;
    memory_file file;
    file.create(format_other);
    const std::string target = dir.file("new/sub/empty.txt");
    // The first flag lets save_file make new and sub. Nothing was ever appended, and an empty file
    // still has to appear.
    file.save_file(uri_filename(target), true, false);
    EXPECT_TRUE(test_support::file_exists(target));
    EXPECT_EQ(test_support::read_file(target), "");
}

TEST(MemoryFile, SaveRefusesNamesThatAreNotDirect)
{
    memory_file file;
    file.create(format_other);
    expect_throw_text<memfile_exception_undefined>(
        [&] { file.save_file(uri_filename("http://127.0.0.1/x.deb"), false, false); },
        "the specified filename http://127.0.0.1/x.deb is not a direct path to a file or network file, write is not "
        "permitted");
}

TEST(MemoryFile, SaveIntoAMissingFolderFails)
{
    test_support::temp_dir dir;
    memory_file file;
    file.create(format_other);
    const std::string target = dir.file("missing/out.txt");
    // With no data the target itself is opened, with data the temporary file is moved there, hence
    // two texts.
    expect_throw_text<memfile_exception_io>([&] { file.save_file(uri_filename(target), false, false); },
                                            "failed opening the output file " + target);
    append(file, "data ");
    expect_throw_text<memfile_exception_io>([&] { file.save_file(uri_filename(target), false, false); },
                                            "failed writing the entire file to the output file " + target);
    // The data survives the failed move and can still be added to and saved.
    append(file, "kept");
    file.save_file(uri_filename(dir.file("out.txt")), false, false);
    EXPECT_EQ(test_support::read_file(dir.file("out.txt")), "data kept");
}

TEST(MemoryFile, ReadFileCopiesAndDetects)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("a.ar"), "!<arch>\nrest");
    memory_file file;
    file.read_file(uri_filename(dir.file("a.ar")));
    EXPECT_EQ(file.data_format(), format_ar);
    EXPECT_EQ(data_of(file), "!<arch>\nrest");
    EXPECT_TRUE(file.buffer().is_temporary()); // an own copy
    // The own copy changes and the source does not, as the next line shows.
    append(file, "+");
    EXPECT_EQ(test_support::read_file(dir.file("a.ar")), "!<arch>\nrest");

    test_support::write_file(dir.file("empty"), "");
    // Reading again into the same object replaces format and data; no bytes means format_other,
    // not undefined.
    file.read_file(uri_filename(dir.file("empty")));
    EXPECT_EQ(file.data_format(), format_other);
    EXPECT_EQ(file.content_size(), 0);

    expect_throw_text<memfile_exception_io>([&] { file.read_file(uri_filename(dir.file("missing"))); },
                                            "memory_file::read_file cannot open " + dir.file("missing"));
}

TEST(MemoryFile, ReadFileFormatByName)
{
    test_support::temp_dir dir;
    // The content starts as bzip2 data does and the ending says gzip, but the name filesmetadata
    // wins.
    test_support::write_file(dir.file("filesmetadata.gz"), "BZh plain text");
    memory_file file;
    file.read_file(uri_filename(dir.file("filesmetadata.gz")));
    EXPECT_EQ(file.data_format(), format_meta);

    // The magic fills the first four bytes of 1024. The package path is then the folder that holds
    // the index.
    std::string index(1024, '\0');
    index.replace(0, 4, didize_index_magic);
    test_support::write_file(dir.file("index.didize"), index);
    file.read_file(uri_filename(dir.file("index.didize")));
    EXPECT_EQ(file.data_format(), format_didize);
    EXPECT_EQ(file.package_path().input_text(), dir.path());
}

TEST(MemoryFile, ReadFileWithoutCopyIsReadOnly)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("src"), "source bytes");
    memory_file file;
    // The null second argument asks for no copy: the object reads the source file directly and
    // refuses to write.
    file.read_file(uri_filename(dir.file("src")), nullptr);
    EXPECT_FALSE(file.buffer().is_temporary());
    EXPECT_EQ(data_of(file), "source bytes");
    expect_throw_text<memfile_exception_io>([&] { file.append_bytes("x", 1); },
                                            "file is opened read-only from previous owned fstream");
    file.save_file(uri_filename(dir.file("copy")), false, false);
    file.save_file(uri_filename(dir.file("src")), false, false); // its own file: left as it is
    file.reset();
    EXPECT_EQ(test_support::read_file(dir.file("copy")), "source bytes");
    EXPECT_EQ(test_support::read_file(dir.file("src")), "source bytes");
    EXPECT_THROW(file.read_file(uri_filename("ftp://127.0.0.1/x.deb"), nullptr), memfile_exception_parameter);
}

// A temporary file that cannot be made is an error, not a silently empty memory file.
TEST(MemoryFile, MissingTemporaryFolderThrows)
{
    test_support::temp_dir dir;
    const std::string missing = dir.file("no/such/folder");
    memory_file file;
    file.create(format_other);
    {
        // The block limits the change of TMP and TEMP; the same object has to work once the folder
        // can be found again.
        const test_support::environment_override no_temp({{"TMP", missing}, {"TEMP", missing}});
        EXPECT_THROW(file.append_bytes("x", 1), memfile_exception_io);
        EXPECT_EQ(file.content_size(), 0);
    }
    append(file, "x");
    EXPECT_EQ(data_of(file), "x");
}

TEST(MemoryFile, IndependentTemporaryFiles)
{
    memory_file one;
    memory_file two;
    one.create(format_other);
    two.create(format_other);
    append(one, "1");
    append(two, "2");
    EXPECT_NE(one.buffer().temp_name(), two.buffer().temp_name());
    EXPECT_EQ(data_of(one), "1");
    EXPECT_EQ(data_of(two), "2");
}

// A view that cannot be made is an error, not silently empty data.
TEST(MemoryFile, FailedMappingThrows)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("write-only"), "bytes");
    const std::wstring name = libutf8::utf8_to_wide(dir.file("write-only"));
    // Opened for writing only: the size can still be asked, but a view needs read access, so
    // mapping is sure to fail.
    zodu_compatibility::raii_handle_t file(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.is_valid());
    block_manager buffer;
    // The buffer takes the handle over by move, but not the right to delete the file.
    buffer.adopt_read_only_file(std::move(file), name);
    EXPECT_EQ(buffer.size(), 5);
    expect_throw_text<memfile_exception_io>([&] { buffer.mapped_data(); },
                                            "block_manager::map_temp_file(): cannot map the file");
    buffer.close_temp_file();
    EXPECT_TRUE(exists(name)); // somebody else's file is never deleted
}

TEST(MemoryFile, SavedFileThatCannotBeReopened)
{
    test_support::temp_dir dir;
    memory_file file;
    file.create(format_other);
    append(file, "locked");
    file.save_file(uri_filename(dir.file("out")), false, false);
    const std::wstring name = libutf8::utf8_to_wide(dir.file("out"));
    // Share mode 0 makes each other open fail while the handle lives. Taking it succeeds only if
    // the saved file is not open at this point.
    zodu_compatibility::raii_handle_t lock(
        CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock.is_valid());
    expect_throw_text<memfile_exception_io>([&] { file.buffer().mapped_data(); },
                                            "block_manager::remap_file[%p]: cannot reopen file");
    EXPECT_EQ(file.content_size(), 0);
    // Released first, or the helper in the next line could not open the file either.
    lock.reset();
    EXPECT_EQ(test_support::read_file(dir.file("out")), "locked"); // the saved file stays
}

TEST(MemoryFile, SaveOfDataThatCannotBeReopenedKeepsTheTarget)
{
    test_support::temp_dir dir;
    memory_file file;
    file.create(format_other);
    append(file, "first");
    file.save_file(uri_filename(dir.file("out")), false, false);
    test_support::write_file(dir.file("other"), "precious");
    const std::wstring name = libutf8::utf8_to_wide(dir.file("out"));
    zodu_compatibility::raii_handle_t lock(
        CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock.is_valid());
    // The source cannot be opened, and this has to come out before the target is touched, or its
    // old bytes would be lost.
    EXPECT_THROW(file.save_file(uri_filename(dir.file("other")), false, true), memfile_exception_io);
    EXPECT_EQ(test_support::read_file(dir.file("other")), "precious");
}

} // namespace

namespace {

// A tar holding one regular entry of the given content, read back to its entry.
void read_one_entry(memory_file& content, const std::string& bytes)
{
    memory_file archive;
    archive.create(format_tar);
    memory_file source;
    source.create(format_other);
    // Left out for empty content, which gives an entry of size 0.
    if (!bytes.empty()) {
        append(source, bytes);
    }
    memory_file::file_info info;
    info.set_entry_name("a/entry.txt");
    info.set_file_type(file_type_regular);
    info.set_permissions(0644);
    info.set_modified_time(0);
    archive.append_file(info, source);
    archive.rewind_entries(uri_filename(), false);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(archive.read_next_entry(info, &content));
}

} // namespace

// Small entry contents are held in memory; appending or saving first gives them a temporary file, so
// they behave as contents that always had one.
TEST(MemoryFile, EntryContentInMemoryBehavesAsAFile)
{
    test_support::temp_dir dir;
    memory_file content;
    read_one_entry(content, "!<arch>\nmember");
    EXPECT_TRUE(content.buffer().in_memory());
    EXPECT_TRUE(content.buffer().temp_name().empty());
    EXPECT_EQ(content.data_format(), format_ar);
    EXPECT_EQ(data_of(content), "!<arch>\nmember");
    EXPECT_EQ(content.md5_hex_digest(), "cb7a2a6d2d8237c0e5f0fd78966989ae");

    // Its own bytes appended to it.
    EXPECT_EQ(content.append_bytes(content.buffer().mapped_data(), 8), 8);
    // Appending the first eight bytes, the magic, moved the content from memory to a temporary
    // file while the source pointer still led into that memory.
    EXPECT_FALSE(content.buffer().in_memory());
    const std::wstring temp = content.buffer().temp_name();
    EXPECT_TRUE(exists(temp));
    EXPECT_EQ(data_of(content), "!<arch>\nmember!<arch>\n");

    read_one_entry(content, "saved entry");
    EXPECT_FALSE(exists(temp)); // the earlier content's file went with it
    content.save_file(uri_filename(dir.file("out.txt")), false, false);
    EXPECT_EQ(test_support::read_file(dir.file("out.txt")), "saved entry");
    expect_throw_text<memfile_exception_io>([&] { content.append_bytes("x", 1); },
                                            "file is opened read-only from previous owned fstream");
    EXPECT_EQ(data_of(content), "saved entry");
    EXPECT_FALSE(content.buffer().is_temporary());

    read_one_entry(content, "");
    // No bytes need neither memory nor a file, and without a signature the format is format_other.
    EXPECT_FALSE(content.buffer().in_memory());
    EXPECT_EQ(content.content_size(), 0);
    EXPECT_EQ(content.data_format(), format_other);
}

TEST(MemoryFile, LargeEntryContentHasATemporaryFile)
{
    // One byte over the limit is the smallest size that goes to a file. The first letter differs,
    // so lost or shifted bytes at the start show.
    std::string big(static_cast<std::size_t>(block_manager::memory_limit) + 1, 'z');
    big[0] = 'B';
    memory_file content;
    read_one_entry(content, big);
    EXPECT_FALSE(content.buffer().in_memory());
    EXPECT_TRUE(exists(content.buffer().temp_name()));
    EXPECT_EQ(data_of(content), big);
}

// Without a temporary folder the content cannot leave memory: the append fails and loses nothing.
TEST(MemoryFile, ContentInMemoryKeptWhenNoTemporaryFileCanBeMade)
{
    memory_file content;
    read_one_entry(content, "kept");
    test_support::temp_dir dir;
    const std::string missing = dir.file("no/such/folder");
    {
        const test_support::environment_override no_temp({{"TMP", missing}, {"TEMP", missing}});
        EXPECT_THROW(content.append_bytes("x", 1), memfile_exception_io);
        EXPECT_EQ(data_of(content), "kept");
        // The target folder exists, so this failure also comes from the temporary file that cannot
        // be made.
        expect_throw_text<memfile_exception_io>([&] { content.save_file(uri_filename(dir.file("out")), false, false); },
                                                "failed writing the entire file to the output file " + dir.file("out"));
        EXPECT_EQ(data_of(content), "kept");
    }
    append(content, "+");
    EXPECT_EQ(data_of(content), "kept+");
}

// A copy read from disk is the reader's own: held in memory when small, in a temporary file when large.
TEST(MemoryFile, ReadFileCopiesSmallFilesIntoMemory)
{
    test_support::temp_dir dir;
    test_support::write_file(dir.file("small.gz"), "\x1F\x8B\x08 rest");
    memory_file file;
    file.read_file(uri_filename(dir.file("small.gz")));
    EXPECT_TRUE(file.buffer().in_memory());
    // is_temporary() is about ownership, so it is true for bytes in memory too.
    EXPECT_TRUE(file.buffer().is_temporary());
    EXPECT_EQ(file.data_format(), format_gz);
    EXPECT_EQ(data_of(file), "\x1F\x8B\x08 rest");

    std::string big(static_cast<std::size_t>(block_manager::memory_limit) + 10, 'q');
    big.replace(0, 3, "BZh");
    test_support::write_file(dir.file("big.bz2"), big);
    file.read_file(uri_filename(dir.file("big.bz2")));
    EXPECT_FALSE(file.buffer().in_memory());
    EXPECT_EQ(file.data_format(), format_bz2);
    EXPECT_EQ(data_of(file), big);
}

// The format of a file read without a copy comes from its leading bytes; the data is the whole file,
// and an own temporary file read that way keeps its appends at its end.
TEST(MemoryFile, FormatFromTheLeadingBytes)
{
    test_support::temp_dir dir;
    std::string tar(2048, '\0');
    // A tar header keeps ustar at offset 257 of its first block, so detection has to read well
    // past the first few bytes.
    tar.replace(257, 5, "ustar");
    test_support::write_file(dir.file("x.tar"), tar);
    memory_file file;
    file.read_file(uri_filename(dir.file("x.tar")), nullptr);
    EXPECT_EQ(file.data_format(), format_tar);
    EXPECT_EQ(data_of(file), tar);

    memory_file own;
    own.create(format_other);
    const std::string bytes = "BZh" + std::string(2000, 'b');
    append(own, bytes);
    // Detection looks at the start of the file; if that moved the write position, +more would land
    // over the b bytes.
    EXPECT_EQ(own.detect_format(), format_bz2);
    append(own, "+more");
    EXPECT_EQ(data_of(own), bytes + "+more");
    EXPECT_EQ(own.detect_format(), format_bz2);
}
