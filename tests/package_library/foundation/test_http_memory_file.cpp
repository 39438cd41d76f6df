#include "package_library/foundation/memory_file.h"

#include <gtest/gtest.h>

#include "tests/support/memory_file_bytes.h"

#include "package_library/foundation/file_info.h"
#include "package_library/foundation/uri_filename.h"
#include "package_library/foundation/zodu_exception.h"
#include "tests/support/child_process.h"
#include "tests/support/http_servers.h"

namespace {

using test_support::data_of;

using memfile::memory_file;
using zodu_filename::uri_filename;

class HttpMemoryFile : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new test_support::script_http_server; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_NE(server->port(), 0); }

    static test_support::script_http_server* server;
};

test_support::script_http_server* HttpMemoryFile::server = nullptr;

TEST_F(HttpMemoryFile, OtherSchemesGiveTheSchemeMessage)
{
    memory_file file;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://user:secret@127.0.0.1/x.deb", "\"https\" in https://user@127.0.0.1/x.deb"},
        {"ftp://127.0.0.1/x.deb", "\"ftp\" in ftp://127.0.0.1/x.deb"},
    };
    for (const auto& [name, tail] : cases) {
        file.create(memfile::format_other);
        file.append_bytes("old data", 8);
        try {
            file.read_file(uri_filename(name), nullptr);
            ADD_FAILURE() << name << " was read";
        } catch (const memfile::memfile_exception_parameter& e) {
            EXPECT_EQ(e.what(), "scheme not supported by derevuvazarodu at this point: " + tail);
        }
        // The refused read still starts with a reset: nothing of the earlier content is left.
        EXPECT_EQ(file.data_format(), memfile::format_undefined) << name;
        EXPECT_EQ(file.content_size(), 0) << name;
    }
}

TEST_F(HttpMemoryFile, EntryInformationDescribesTheReply)
{
    memory_file file;
    memory_file::file_info info;
    const uri_filename name(server->url("/until-close"));
    file.read_file(name, &info);
    EXPECT_EQ(info.file_type(), memfile::file_type_regular);
    EXPECT_EQ(info.permissions(), 0644);
    EXPECT_EQ(info.entry_name(), "/until-close");
    EXPECT_TRUE(info.is_defined(memory_file::file_info::field_modified_time));
    EXPECT_EQ(info.modified_time(), 1797365109); // Tue, 15 Dec 2026 20:05:09 GMT
    EXPECT_EQ(info.data_size(), 21);
    EXPECT_EQ(info.location().input_text(), name.input_text());
    EXPECT_EQ(data_of(file), "body without a length");
}

TEST_F(HttpMemoryFile, BodiesBecomeTheData)
{
    memory_file file;
    file.read_file(uri_filename(server->url("/empty")), nullptr);
    EXPECT_EQ(file.data_format(), memfile::format_other);
    EXPECT_EQ(file.content_size(), 0);
    EXPECT_EQ(file.filename().input_text(), server->url("/empty"));

    file.read_file(uri_filename(server->url("/chunked")), nullptr);
    EXPECT_EQ(file.data_format(), memfile::format_other);
    EXPECT_EQ(data_of(file).rfind("hello chunked world world", 0), 0u);
    EXPECT_EQ(file.content_size(), 13 + 6 * 20000);
}

bool cancel_at_once(memory_file*, std::uint64_t, std::uint64_t, void* data)
{
    ++*static_cast<int*>(data);
    return true;
}

TEST_F(HttpMemoryFile, FailuresLeaveTheFileReset)
{
    memory_file file;
    int calls = 0;
    file.set_progress_callback(cancel_at_once, &calls);
    try {
        file.read_file(uri_filename(server->url("/pattern/1000000")), nullptr);
        FAIL() << "not canceled";
    } catch (const memfile::memfile_exception_canceled& e) {
        EXPECT_STREQ(e.what(), "HTTP read canceled.");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(file.data_format(), memfile::format_undefined);
    EXPECT_EQ(file.content_size(), 0);

    file.set_progress_callback(nullptr, nullptr);
    try {
        file.read_file(uri_filename(server->url("/short")), nullptr);
        FAIL() << "a short body was taken";
    } catch (const memfile::memfile_exception_io& e) {
        EXPECT_EQ(e.what(), "HTTP connection closed after 10 of 100 bytes of " + server->url("/short"));
    }
    EXPECT_EQ(file.data_format(), memfile::format_undefined);
    EXPECT_EQ(file.content_size(), 0);
}

struct progress_record {
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    int calls = 0;
    bool monotonic = true;
};

bool record_progress(memory_file*, std::uint64_t so_far, std::uint64_t total, void* data)
{
    auto* record = static_cast<progress_record*>(data);
    record->monotonic = record->monotonic && so_far > record->last;
    record->last = so_far;
    record->total = total;
    ++record->calls;
    return false;
}

TEST(HttpMemoryFileNginx, LargeFileFormatsAndProgress)
{
    test_support::temp_dir root;
    const std::string dir = test_support::linux_path(root.path());
    const auto made = test_support::run_host_shell("cd '" + dir +
                                                   "' && head -c 52428800 /dev/urandom >big.bin"
                                                   " && md5sum big.bin | cut -c1-32 >big.md5"
                                                   " && printf 'hello' | gzip -n >small.gz"
                                                   " && mkdir pool && printf 'any text' >pool/filesmetadata");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    test_support::nginx_http_server server(root.path());
    ASSERT_NE(server.port(), 0);

    memory_file file;
    progress_record record;
    file.set_progress_callback(record_progress, &record);
    file.read_file(uri_filename(server.url("/big.bin")), nullptr);
    EXPECT_EQ(file.content_size(), 52428800);
    EXPECT_EQ(record.last, 52428800u);
    EXPECT_EQ(record.total, 52428800u);
    EXPECT_TRUE(record.monotonic);
    EXPECT_GE(record.calls, 800);
    EXPECT_EQ(file.md5_hex_digest() + "\n", test_support::read_file(root.file("big.md5")));

    file.read_file(uri_filename(server.url("/small.gz")), nullptr);
    EXPECT_EQ(file.data_format(), memfile::format_gz);
    file.read_file(uri_filename(server.url("/pool/filesmetadata")), nullptr);
    EXPECT_EQ(file.data_format(), memfile::format_meta);
}

} // namespace
