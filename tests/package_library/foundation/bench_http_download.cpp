// A 500 MB download from nginx on 127.0.0.1 saved to a file, beside a minimal WinSock client, the two
// measured in turns.
#include "package_library/foundation/memory_file.h"

#include <winsock2.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/uri_filename.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/byte_strings.h"
#include "tests/support/http_servers.h"
#include "tests/support/temp_dir.h"

namespace {

using memfile::memory_file;
using zodu_filename::uri_filename;

// 500 x 2^20 is 524,288,000 bytes, a whole number of the 1 MiB blocks written below, so the loop
// ends exactly at this size.
constexpr std::int64_t kSize = 500LL << 20;

// The served folder with one 500 MB file, and nginx serving it; made once.
struct served_file {
    // Declared before the server, so it is destroyed after it and the folder outlives the nginx
    // that serves it.
    test_support::temp_dir dir;
    std::unique_ptr<test_support::nginx_http_server> server;

    served_file()
    {
        const std::string block = test_support::random_bytes(1 << 20, 7);
        HANDLE file = CreateFileW(libutf8::utf8_to_wide(dir.file("big.bin")).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        for (std::int64_t done = 0; done < kSize; done += static_cast<std::int64_t>(block.size())) {
            DWORD written = 0;
            WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
        }
        CloseHandle(file);
        // Started once the file is complete and closed, so no request can meet a partly written
        // one.
        server = std::make_unique<test_support::nginx_http_server>(dir.path());
    }
};

served_file& served()
{
    // Built on the first call rather than at program start.
    static served_file file;
    return file;
}

void delete_file(const std::string& name)
{
    DeleteFileW(libutf8::utf8_to_wide(name).c_str());
}

// The library's download of the file saved under a new name, in seconds.
double library_download(const test_support::temp_dir& target, int round)
{
    // Asking for the URL before the clock starts keeps the making of the 500 MB file out of the
    // time if this is the first call.
    const uri_filename url(served().server->url("/big.bin"));
    const std::string name = target.file("copy" + std::to_string(round) + ".bin");
    const auto start = std::chrono::steady_clock::now();
    memory_file file;
    file.read_file(url, nullptr);
    file.save_file(uri_filename(name), false, true);
    const double seconds = test_support::seconds_since(start);
    // Read before the reset; the copy is then deleted before a short download is reported, so it
    // is not left behind.
    const bool whole = file.content_size() == kSize;
    file.reset();
    delete_file(name);
    if (!whole) {
        throw std::runtime_error("short download");
    }
    return seconds;
}

// GET over one socket, 1 MiB receives, the body written to a new file as it comes.
std::int64_t download_minimally(int port, const std::wstring& target)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        closesocket(s);
        // Differs from kSize, so minimal_download turns a failed connection into its exception.
        return -1;
    }
    // "Connection: close" makes the server end the connection after the body, so the loop can stop
    // there without reading a Content-Length.
    const std::string request = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<char> buffer(1 << 20);
    std::string header;
    bool in_body = false;
    std::int64_t body = 0;
    for (;;) {
        const int got = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (got <= 0) {
            break;
        }
        const char* data = buffer.data();
        int size = got;
        if (!in_body) {
            // Collected over several receives, because the blank line that ends the header may be
            // split between two of them.
            header.append(data, static_cast<std::size_t>(size));
            const std::size_t end = header.find("\r\n\r\n");
            if (end == std::string::npos) {
                continue;
            }
            in_body = true;
            const std::size_t rest = header.size() - (end + 4);
            // Skips the header's share of this receive. With 150 bytes kept from before, 850
            // received now and a header of 200, header.size() is 1000, rest is 800 and data moves
            // on by 50.
            data += size - static_cast<int>(rest);
            size = static_cast<int>(rest);
        }
        DWORD written = 0;
        WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
        body += size;
    }
    CloseHandle(file);
    closesocket(s);
    return body;
}

// The minimal client's download into a new file, in seconds.
double minimal_download(const test_support::temp_dir& target, int round)
{
    // The file is opened with CREATE_NEW, which fails on an existing name, hence the round number.
    const std::string name = target.file("minimal" + std::to_string(round) + ".bin");
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t body = download_minimally(served().server->port(), libutf8::utf8_to_wide(name));
    const double seconds = test_support::seconds_since(start);
    delete_file(name);
    if (body != kSize) {
        throw std::runtime_error("short download");
    }
    return seconds;
}

// Also written out as "iterations:15" in the names in main, so the two must change together.
constexpr int kRounds = 15;

// The two downloads in turns.
test_support::alternating_bodies& downloads()
{
    // Static, so the lambdas use them without capturing and they last across both benchmarks,
    // which share one pair.
    static test_support::temp_dir target;
    static int library_round = 0;
    static int minimal_round = 0;
    static test_support::alternating_bodies pair(
        kRounds, [] { return library_download(target, library_round++); },
        [] { return minimal_download(target, minimal_round++); });
    return pair;
}

void BM_LibraryDownload(benchmark::State& state)
{
    // The times come from the shared pair, the library being body 0 and the minimal client body 1,
    // which is why both benchmarks are registered with UseManualTime.
    downloads().report(state, 0);
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_LibraryDownload)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

void BM_MinimalClient(benchmark::State& state)
{
    downloads().report(state, 1);
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_MinimalClient)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // The names must carry the suffixes that Iterations and UseManualTime add.
    return test_support::run_benchmarks_with_ratios(
        argc, argv,
        {{"BM_LibraryDownload/iterations:15/manual_time", "BM_MinimalClient/iterations:15/manual_time", 1.1}});
}
