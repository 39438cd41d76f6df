// The package downloader against nginx and the scripted server on 127.0.0.1: fresh, resumed, broken and
// redirected transfers, replies that must not corrupt a partial file, pause and cancel.
#include "app/engine/package_downloader.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/download_limits.h"
#include "tests/support/byte_strings.h"
#include "tests/support/http_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certificates.h"
#include "tests/support/window_fixture.h"

namespace
{

using test_support::read_file;
using test_support::write_file;

struct reply {
    WPARAM code;
    int result;
    int httpStatus;
    float progress;
    std::int64_t length; // the byte total of the progress
};

// Bytes 0..size-1 of the scripted server's pattern: byte i is i * 7 mod 251.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7) % 251);
    }
    return bytes;
}

using test_support::md5_of;
using test_support::random_bytes;

class Downloader : public ::testing::Test
{
  protected:
    Downloader() : f_downloader(new VxTolvaDownloader(f_client.get(), false)) {}
    ~Downloader() override
    {
        delete f_downloader;
        collect(0, 50);
    }

    // Pumps the client's queue until a reply of code until (bounded), or for timeout_ms when until is 0.
    std::vector<reply> collect(WPARAM until, DWORD timeout_ms = 60000)
    {
        std::vector<reply> replies;
        const ULONGLONG end = GetTickCount64() + timeout_ms;
        MSG message;
        while (f_client.next_message(kVxTolvaMessage_DownloaderReply, end, message)) {
            DownloadRequest *request = reinterpret_cast<DownloadRequest *>(message.lParam);
            replies.push_back(
                {message.wParam, request->result, request->httpStatus, request->progress, request->replyLength});
            VxTolvaDownloader::ReleaseRequest(request);
            if (until != 0 && message.wParam == until) {
                break;
            }
        }
        return replies;
    }

    // Downloads url into path and answers the replies up to Finished.
    std::vector<reply> fetch(const std::string &url, const std::string &path)
    {
        EXPECT_TRUE(f_downloader->DownloadPackage("pkg", url.c_str(), path.c_str(), this));
        std::vector<reply> replies = collect(kVxTolvaDownloader_Finished);
        EXPECT_FALSE(replies.empty());
        EXPECT_FALSE(f_downloader->IsBusy());
        return replies;
    }

    int result_of(const std::vector<reply> &replies)
    {
        return !replies.empty() && replies.back().code == kVxTolvaDownloader_Finished ? replies.back().result : -1;
    }

    test_support::temp_dir f_temp;
    test_support::window_fixture f_client;
    VxTolvaDownloader *f_downloader;
};

class DownloaderNginx : public Downloader
{
  protected:
    static void SetUpTestSuite()
    {
        s_root = new test_support::temp_dir();
        s_bytes = new std::string(random_bytes(64 * 1024 * 1024));
        write_file(s_root->file("big.bin"), *s_bytes);
        s_server = new test_support::nginx_http_server(s_root->path());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_bytes;
        delete s_root;
    }

    static test_support::temp_dir *s_root;
    static test_support::nginx_http_server *s_server;
    static std::string *s_bytes;
};

test_support::temp_dir *DownloaderNginx::s_root = nullptr;
test_support::nginx_http_server *DownloaderNginx::s_server = nullptr;
std::string *DownloaderNginx::s_bytes = nullptr;

TEST_F(DownloaderNginx, FreshDownloadIsWholeAndReportsStartedThenProgressToOne)
{
    ASSERT_NE(s_server->port(), 0);
    const std::string path = f_temp.file("big.bin");
    const std::vector<reply> replies = fetch(s_server->url("/big.bin"), path);
    ASSERT_EQ(result_of(replies), kVxTolvaDownload_Done);
    EXPECT_EQ(replies.front().code, kVxTolvaDownloader_Started);
    ASSERT_GE(replies.size(), 3u);
    EXPECT_FLOAT_EQ(replies[replies.size() - 2].progress, 1.0f);
    // About ten progress posts a second, not one per piece.
    EXPECT_LT(replies.size(), 200u);
    EXPECT_TRUE(read_file(path) == *s_bytes);
    EXPECT_EQ(f_downloader->GetRequestContext(), this);
}

// A request is the downloader's own from the moment it is handed out, before the thread runs; once finished
// it holds nothing to resume: asking to resume fetches nothing again.
TEST_F(DownloaderNginx, AHandedOutRequestIsHeldAtOnceAndAFinishedOneIsNotFetchedAgain)
{
    ASSERT_NE(s_server->port(), 0);
    const std::string path = f_temp.file("big.bin");
    const std::string before = s_server->access_log();
    ASSERT_TRUE(f_downloader->DownloadPackage("pkg", s_server->url("/big.bin").c_str(), path.c_str(), this));
    EXPECT_EQ(f_downloader->GetRequestContext(), this);
    EXPECT_TRUE(f_downloader->HoldsDownload(this));
    EXPECT_FALSE(f_downloader->DownloadPackage("other", s_server->url("/big.bin").c_str(), path.c_str(), nullptr));
    ASSERT_EQ(result_of(collect(kVxTolvaDownloader_Finished)), kVxTolvaDownload_Done);

    EXPECT_EQ(f_downloader->GetRequestContext(), this);
    EXPECT_FALSE(f_downloader->HoldsDownload(this));
    EXPECT_FALSE(f_downloader->PauseResume(false));
    EXPECT_FALSE(f_downloader->IsBusy());
    EXPECT_TRUE(collect(0, 1000).empty());
    const std::string log = s_server->access_log().substr(before.size());
    EXPECT_EQ(log, "GET /big.bin range=- 200\n");
}

TEST_F(DownloaderNginx, PartialFileIsResumedWithARange)
{
    ASSERT_NE(s_server->port(), 0);
    const std::string path = f_temp.file("big.bin");
    write_file(path, s_bytes->substr(0, 10 * 1024 * 1024 + 17));
    const std::vector<reply> replies = fetch(s_server->url("/big.bin"), path);
    ASSERT_EQ(result_of(replies), kVxTolvaDownload_Done);
    EXPECT_EQ(replies.front().code, kVxTolvaDownloader_Resumed);
    EXPECT_TRUE(read_file(path) == *s_bytes);
    // The byte total is the whole file's, not the rest that the range reply brings.
    int progressReplies = 0;
    for (const reply &r : replies) {
        if (r.code == kVxTolvaDownloader_Progress) {
            ++progressReplies;
            EXPECT_EQ(r.length, static_cast<std::int64_t>(s_bytes->size()));
        }
    }
    EXPECT_GT(progressReplies, 0);

    // The next fresh download starts anew.
    const std::string other = f_temp.file("other.bin");
    const std::vector<reply> fresh = fetch(s_server->url("/big.bin"), other);
    EXPECT_EQ(fresh.front().code, kVxTolvaDownloader_Started);
    ASSERT_GE(fresh.size(), 2u);
    EXPECT_LT(fresh[1].progress, 0.5f);
}

TEST_F(DownloaderNginx, CompleteFileTakes416AsDoneAndAStaleLargerFileStartsOver)
{
    ASSERT_NE(s_server->port(), 0);
    const std::string path = f_temp.file("big.bin");
    write_file(path, *s_bytes);
    EXPECT_EQ(result_of(fetch(s_server->url("/big.bin"), path)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(path) == *s_bytes);

    write_file(path, *s_bytes + std::string(1000, 'x'));
    EXPECT_EQ(result_of(fetch(s_server->url("/big.bin"), path)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(path) == *s_bytes);
}

class DownloaderScript : public Downloader
{
  protected:
    test_support::script_http_server f_server;
};

TEST_F(DownloaderScript, WholeReplyToARangeRequestReplacesThePartialFile)
{
    ASSERT_NE(f_server.port(), 0);
    const std::string path = f_temp.file("p.bin");
    write_file(path, std::string(1000, 'x'));
    EXPECT_EQ(result_of(fetch(f_server.url("/pattern/300000"), path)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(path) == pattern(300000));
}

TEST_F(DownloaderScript, RangeThatDoesNotContinueTheFileStartsOver)
{
    ASSERT_NE(f_server.port(), 0);
    const std::string path = f_temp.file("p.bin");
    write_file(path, pattern(5000));
    EXPECT_EQ(result_of(fetch(f_server.url("/wrong-range/a/100000"), path)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(path) == pattern(100000));
}

TEST_F(DownloaderScript, BodyCutTwiceIsResumedFromTheFileSizeEachTime)
{
    ASSERT_NE(f_server.port(), 0);
    const std::string path = f_temp.file("p.bin");
    EXPECT_EQ(result_of(fetch(f_server.url("/cut/fresh/3000000/2"), path)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(path) == pattern(3000000));

    write_file(path, pattern(1000));
    EXPECT_EQ(result_of(fetch(f_server.url("/cut/resumed/3000000/2"), path)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(path) == pattern(3000000));
}

TEST_F(DownloaderScript, RepliesThatEndTheRequest)
{
    ASSERT_NE(f_server.port(), 0);
    struct row {
        std::string url;
        int result;
        int status;
        bool file;
        std::string body;
    };
    const std::string base = f_server.url("");
    const row rows[] = {
        {base, kVxTolvaDownload_BadRequest, 0, false, ""},
        {base + "/a\r\nX: y", kVxTolvaDownload_BadRequest, 0, false, ""},
        {base + "/empty", kVxTolvaDownload_Done, 0, true, ""},
        {base + "/lower-case", kVxTolvaDownload_Done, 0, true, "hello"},
        {base + "/not-found", kVxTolvaDownload_UnhandledStatus, 404, false, ""},
        {base + "/no-location", kVxTolvaDownload_NoLocation, 0, false, ""},
        // The status of a redirect loop is the last redirect's.
        {base + "/loop/0", kVxTolvaDownload_UnhandledStatus, 302, false, ""},
        {base + "/gzip-coding", kVxTolvaDownload_UnhandledStatus, 200, false, ""},
        {base + "/bad-chunk", kVxTolvaDownload_UnhandledStatus, 200, false, ""},
        {base + "/bad-chunk-after", kVxTolvaDownload_UnhandledStatus, 200, false, ""},
        {base + "/bad-length", kVxTolvaDownload_UnhandledStatus, 200, false, ""},
        {"http://127.0.0.1:1/x", kVxTolvaDownload_NoConnection, 0, false, ""},
    };
    int index = 0;
    for (const row &r : rows) {
        const std::string path = f_temp.file("r" + std::to_string(index++));
        const std::vector<reply> replies = fetch(r.url, path);
        EXPECT_EQ(result_of(replies), r.result) << r.url;
        EXPECT_EQ(replies.back().httpStatus, r.status) << r.url;
        EXPECT_EQ(test_support::file_exists(path), r.file) << r.url;
        if (r.file) {
            EXPECT_EQ(read_file(path), r.body) << r.url;
        }
    }
}

// A range reply whose body runs past its Content-Range (announced by the close of the connection, by its
// chunks or by a Content-Length that says more) is a broken attempt: the partial file is put back as it
// was and the retry gives the file, never a longer one, with progress that never passes the whole.
TEST_F(DownloaderScript, RangeBodyPastItsContentRangeIsABrokenAttempt)
{
    ASSERT_NE(f_server.port(), 0);
    for (const char *coding : {"close", "chunked", "length"}) {
        SCOPED_TRACE(coding);
        const std::string path = f_temp.file(std::string("p-") + coding);
        write_file(path, pattern(10));
        const std::vector<reply> replies = fetch(f_server.url(std::string("/overlong/") + coding + "/a/15/1"), path);
        EXPECT_EQ(result_of(replies), kVxTolvaDownload_Done);
        EXPECT_TRUE(read_file(path) == pattern(15)) << read_file(path).size();
        for (const reply &r : replies) {
            if (r.code == kVxTolvaDownloader_Progress) {
                EXPECT_LE(r.progress, 1.0f);
                EXPECT_EQ(r.length, 15);
            }
        }
    }
}

// Ranges that end before the file does are asked for again from where they ended.
TEST_F(DownloaderScript, RangesShorterThanTheRestAreContinued)
{
    ASSERT_NE(f_server.port(), 0);
    const std::string path = f_temp.file("short-ranges");
    write_file(path, pattern(1000));
    EXPECT_EQ(result_of(fetch(f_server.url("/short-ranges/100000/40000"), path)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(path) == pattern(100000));
}

TEST_F(DownloaderScript, ChunkedBodiesAreDecodedAlsoWhenCutAndResumed)
{
    ASSERT_NE(f_server.port(), 0);
    // Transfer-Encoding wins over the Content-Length beside it; the trailer is not part of the file.
    std::string world;
    for (int i = 0; i < 20000; ++i) {
        world += " world";
    }
    const std::string path = f_temp.file("c");
    EXPECT_EQ(result_of(fetch(f_server.url("/chunked"), path)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(path) == "hello chunked" + world);

    const std::string cut = f_temp.file("cut");
    EXPECT_EQ(result_of(fetch(f_server.url("/chunked-cut/a/1000000/2"), cut)), kVxTolvaDownload_Done);
    EXPECT_TRUE(read_file(cut) == pattern(1000000));
}

TEST_F(DownloaderScript, MalformedChunkLeavesThePartialFileAsItWas)
{
    ASSERT_NE(f_server.port(), 0);
    const std::string path = f_temp.file("p.bin");
    write_file(path, pattern(1000));
    const std::vector<reply> replies = fetch(f_server.url("/bad-chunk-after"), path);
    EXPECT_EQ(result_of(replies), kVxTolvaDownload_UnhandledStatus);
    EXPECT_EQ(replies.back().httpStatus, 206);
    EXPECT_TRUE(read_file(path) == pattern(1000));
}

TEST_F(DownloaderScript, RedirectsKeepHostAndPortAndRequestLinesAreEncoded)
{
    ASSERT_NE(f_server.port(), 0);
    const std::string path = f_temp.file("echo");
    EXPECT_EQ(result_of(fetch(f_server.url("/hops/3"), path)), kVxTolvaDownload_Done);
    const std::string echoed = read_file(path);
    EXPECT_EQ(echoed.rfind("GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0), 0u) << echoed;
    EXPECT_NE(echoed.find("Connection: close\r\n"), std::string::npos);

    const std::string spaced = f_temp.file("spaced");
    EXPECT_EQ(result_of(fetch(f_server.url("/echo/a b"), spaced)), kVxTolvaDownload_Done);
    EXPECT_EQ(read_file(spaced).rfind("GET /echo/a%20b HTTP/1.1\r\n", 0), 0u);
}

TEST_F(DownloaderScript, CancelOfAStalledTransferReturnsWithinHalfASecond)
{
    ASSERT_NE(f_server.port(), 0);
    ASSERT_TRUE(
        f_downloader->DownloadPackage("pkg", f_server.url("/stall-body").c_str(), f_temp.file("s").c_str(), nullptr));
    EXPECT_FALSE(
        f_downloader->DownloadPackage("pkg", f_server.url("/empty").c_str(), f_temp.file("t").c_str(), nullptr));
    Sleep(500);
    const ULONGLONG asked = GetTickCount64();
    ASSERT_TRUE(f_downloader->Cancel());
    const std::vector<reply> replies = collect(kVxTolvaDownloader_Finished, 5000);
    EXPECT_LT(GetTickCount64() - asked, 700u);
    EXPECT_EQ(result_of(replies), kVxTolvaDownload_Cancelled);
}

TEST_F(DownloaderScript, PauseKeepsThePartialFileAndCancelOfAPausedDownloadFinishesAtOnce)
{
    ASSERT_NE(f_server.port(), 0);
    EXPECT_FALSE(f_downloader->PauseResume(true));
    const std::string path = f_temp.file("s");
    ASSERT_TRUE(f_downloader->DownloadPackage("pkg", f_server.url("/stall-body").c_str(), path.c_str(), nullptr));
    ASSERT_EQ(collect(kVxTolvaDownloader_Started, 5000).size(), 1u);
    EXPECT_TRUE(f_downloader->PauseResume(true));
    EXPECT_FALSE(f_downloader->PauseResume(true));
    const std::vector<reply> paused = collect(kVxTolvaDownloader_Paused, 5000);
    ASSERT_FALSE(paused.empty());
    EXPECT_EQ(paused.back().code, kVxTolvaDownloader_Paused);
    EXPECT_EQ(read_file(path), "abc");
    ASSERT_TRUE(f_downloader->Cancel());
    const std::vector<reply> finished = collect(kVxTolvaDownloader_Finished, 1000);
    EXPECT_EQ(result_of(finished), kVxTolvaDownload_Cancelled);
}

TEST_F(DownloaderScript, BrokenTransferIsRetried32TimesHalfASecondApart)
{
    ASSERT_NE(f_server.port(), 0);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(result_of(fetch(f_server.url("/short"), f_temp.file("short"))), kVxTolvaDownload_Broken);
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_GE(elapsed, 32u * 500u - 200u);
    EXPECT_LT(elapsed, 40000u);
}

// The limits shortened for one test, restored after it.
class shortened_limits
{
  public:
    explicit shortened_limits(const VxDownloadLimits &limits) { vkSetDownloadLimitsForTesting(&limits); }
    ~shortened_limits() { vkSetDownloadLimitsForTesting(nullptr); }
};

// A server that stops sending, or sends a byte now and then, ends the download within the limits (here
// shortened to seconds): silence after the request, a stall after the header retried until the retry
// period is over, and a trickle that keeps the silence limit away but not the lowest rate.
TEST_F(DownloaderScript, StalledAndTricklingServersEndWithinTheLimits)
{
    ASSERT_NE(f_server.port(), 0);
    VxDownloadLimits limits = vkDownloadLimits();
    limits.receiveTimeout = 1000;
    limits.rateWindow = 1500;
    limits.rateMinimum = 64;
    limits.retryPeriod = 3000;
    limits.retryDelay = 100;
    const shortened_limits shortened(limits);
    struct row {
        const char *path;
        int result;
    };
    const row rows[] = {
        // No reply header: a reply without a status, not retried.
        {"/silent", kVxTolvaDownload_UnhandledStatus},
        // Three body bytes, then nothing: broken, and retried (32 retries took 33 silences).
        {"/stall-body", kVxTolvaDownload_Broken},
        // A byte every 200 ms, for 100000 bytes.
        {"/trickle", kVxTolvaDownload_Broken},
    };
    // The bound: a first attempt, the retry period and a last attempt, with room for a loaded machine.
    constexpr ULONGLONG kBound = 1500 + 3000 + 1500 + 4000;
    for (const row &r : rows) {
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(result_of(fetch(f_server.url(r.path), f_temp.file(r.path + 1))), r.result) << r.path;
        EXPECT_LT(GetTickCount64() - start, kBound) << r.path;
    }
}

// https through Schannel against openssl s_server, with a test CA made now and trusted in HKLM's ROOT store
// for the suite (the CTest lock hklm_root_certificates), a second CA that is not trusted, and a trusted
// certificate for another name.
class DownloaderTls : public Downloader
{
  protected:
    static void SetUpTestSuite()
    {
        s_files = new test_support::temp_dir();
        s_certificates = new test_support::temp_dir();
        s_bytes = new std::string(random_bytes(8 * 1024 * 1024 + 123));
        write_file(s_files->file("tls.bin"), *s_bytes);
        test_support::test_ca trusted(s_certificates->path(), "trusted");
        test_support::test_ca untrusted(s_certificates->path(), "untrusted");
        s_root = new test_support::trusted_root(trusted.der_path());
        s_good = new test_support::tls_http_server(s_files->path(), trusted.issue("localhost", "good"));
        s_unknown_ca = new test_support::tls_http_server(s_files->path(), untrusted.issue("localhost", "unknown-ca"));
        s_other_name = new test_support::tls_http_server(s_files->path(), trusted.issue("wrong.example", "other"));
    }
    static void TearDownTestSuite()
    {
        delete s_other_name;
        delete s_unknown_ca;
        delete s_good;
        delete s_root;
        delete s_bytes;
        delete s_certificates;
        delete s_files;
    }

    static test_support::temp_dir *s_files;
    static test_support::temp_dir *s_certificates;
    static std::string *s_bytes;
    static test_support::trusted_root *s_root;
    static test_support::tls_http_server *s_good;
    static test_support::tls_http_server *s_unknown_ca;
    static test_support::tls_http_server *s_other_name;
};

test_support::temp_dir *DownloaderTls::s_files = nullptr;
test_support::temp_dir *DownloaderTls::s_certificates = nullptr;
std::string *DownloaderTls::s_bytes = nullptr;
test_support::trusted_root *DownloaderTls::s_root = nullptr;
test_support::tls_http_server *DownloaderTls::s_good = nullptr;
test_support::tls_http_server *DownloaderTls::s_unknown_ca = nullptr;
test_support::tls_http_server *DownloaderTls::s_other_name = nullptr;

TEST_F(DownloaderTls, TrustedServerDeliversTheWholeFile)
{
    ASSERT_TRUE(s_root->ok());
    ASSERT_NE(s_good->port(), 0);
    const std::string path = f_temp.file("tls.bin");
    EXPECT_EQ(result_of(fetch(s_good->url("/tls.bin"), path)), kVxTolvaDownload_Done);
    EXPECT_EQ(md5_of(read_file(path)), md5_of(*s_bytes));
}

TEST_F(DownloaderTls, UntrustedChainOrAnotherNameIsNoConnection)
{
    ASSERT_TRUE(s_root->ok());
    ASSERT_NE(s_good->port(), 0);
    ASSERT_NE(s_unknown_ca->port(), 0);
    ASSERT_NE(s_other_name->port(), 0);
    const std::string rows[] = {
        // Under Wine the SSL policy accepts this chain: only its trust status tells.
        s_unknown_ca->url("/tls.bin"),
        s_other_name->url("/tls.bin"),
        // The certificate names localhost, not the address.
        "https://127.0.0.1:" + std::to_string(s_good->port()) + "/tls.bin",
    };
    int index = 0;
    for (const std::string &url : rows) {
        const std::string path = f_temp.file("refused" + std::to_string(index++));
        EXPECT_EQ(result_of(fetch(url, path)), kVxTolvaDownload_NoConnection) << url;
        EXPECT_FALSE(test_support::file_exists(path)) << url;
    }
}

} // namespace
