// The package downloader from nginx on loopback: one 500 MB download beside a minimal WinSock client of the
// same run (the two in turns), 4 and 8 parallel downloads combined, icons a second in quiet mode, and the memory it
// keeps.
#include <windows.h>
#include <winsock2.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/package_downloader.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/child_process.h"
#include "tests/support/http_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_fixture.h"

namespace
{

constexpr long long kBigSize = 500LL * 1000 * 1000;
constexpr long long kParallelSize = 128LL * 1024 * 1024;
constexpr int kIcons = 1000;
constexpr int kIconSize = 4096;

// The served files, made once: in PARCELRY_BENCH_DATA (kept between runs) or in a folder of this run.
struct served_files {
    served_files()
    {
        const char *data = std::getenv("PARCELRY_BENCH_DATA");
        if (data == nullptr) {
            f_own = std::make_unique<test_support::temp_dir>();
        }
        root = data != nullptr ? std::string("Z:") + data + "/downloads" : f_own->path();
        const std::string dir = test_support::linux_path(root);
        const auto r = test_support::run_host_shell(
            "d='" + dir +
                "'; mkdir -p \"$d/icons\" || exit 1\n"
                "[ \"$(stat -c %s \"$d/big.bin\" 2>/dev/null)\" = " +
                std::to_string(kBigSize) +
                " ] || "
                "head -c " +
                std::to_string(kBigSize) +
                " /dev/urandom >\"$d/big.bin\" || exit 1\n"
                "[ \"$(stat -c %s \"$d/part.bin\" 2>/dev/null)\" = " +
                std::to_string(kParallelSize) +
                " ] || "
                "head -c " +
                std::to_string(kParallelSize) +
                " \"$d/big.bin\" >\"$d/part.bin\" || exit 1\n"
                "[ -f \"$d/icons/icon" +
                std::to_string(kIcons - 1) + ".png\" ] || for i in $(seq 0 " + std::to_string(kIcons - 1) +
                "); do head -c " + std::to_string(kIconSize) + " /dev/urandom >\"$d/icons/icon$i.png\"; done\n",
            600000);
        ok = r.exit_code == 0;
        if (ok) {
            server = std::make_unique<test_support::nginx_http_server>(root);
        }
    }

    std::unique_ptr<test_support::temp_dir> f_own;
    std::string root;
    bool ok = false;
    std::unique_ptr<test_support::nginx_http_server> server;
};

served_files &files()
{
    static served_files instance;
    return instance;
}

bool start_winsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The current private commit of this process in bytes.
double private_bytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return static_cast<double>(counters.PagefileUsage);
}

// The minimal client: one GET over a socket to 127.0.0.1, the body written to path as it comes, in
// receives of 1 MiB. The body's size, or -1.
long long minimal_get(int port, const std::string &target, const std::wstring &path)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        return -1;
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    static std::vector<char> buffer(1 << 20);
    std::size_t have = 0;
    bool body = false;
    long long total = 0;
    for (;;) {
        const int got = recv(s, buffer.data() + have, static_cast<int>(buffer.size() - have), 0);
        if (got <= 0) {
            break;
        }
        const char *start = buffer.data();
        std::size_t length = have + static_cast<std::size_t>(got);
        if (!body) {
            const std::string_view text(buffer.data(), length);
            const std::size_t end = text.find("\r\n\r\n");
            if (end == std::string_view::npos) {
                have = length;
                continue;
            }
            body = true;
            have = 0;
            start += end + 4;
            length -= end + 4;
        }
        DWORD written = 0;
        WriteFile(file, start, static_cast<DWORD>(length), &written, nullptr);
        total += written;
    }
    CloseHandle(file);
    closesocket(s);
    return total;
}

// The next reply to window, waking as soon as it is posted (the tests' pump sleeps 5 ms between looks,
// which alone would hold icons below 200 a second): false at the deadline.
bool next_reply(HWND window, ULONGLONG deadline, MSG &out)
{
    for (;;) {
        while (PeekMessageW(&out, window, 0, 0, PM_REMOVE)) {
            if (out.message == kVxTolvaMessage_DownloaderReply) {
                return true;
            }
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 1000)),
                                  QS_ALLPOSTMESSAGE);
    }
}

// Waits for count Finished replies on client (bounded): how many came with result 0.
int wait_finished(test_support::window_fixture &client, int count)
{
    int done = 0;
    const ULONGLONG deadline = GetTickCount64() + 600000;
    MSG message;
    while (count > 0 && next_reply(client.get(), deadline, message)) {
        DownloadRequest *request = reinterpret_cast<DownloadRequest *>(message.lParam);
        if (message.wParam == kVxTolvaDownloader_Finished) {
            --count;
            done += request->result == kVxTolvaDownload_Done ? 1 : 0;
        }
        VxTolvaDownloader::ReleaseRequest(request);
    }
    return done;
}

// count downloaders fetching target at once, each into its own file.
void run_parallel(benchmark::State &state, int count, const std::string &target, long long size)
{
    if (!files().ok || files().server->port() == 0) {
        state.SkipWithError("no server");
        return;
    }
    test_support::window_fixture client;
    test_support::temp_dir out;
    std::vector<std::unique_ptr<VxTolvaDownloader>> downloaders;
    for (int i = 0; i < count; ++i) {
        downloaders.push_back(std::make_unique<VxTolvaDownloader>(client.get(), false));
    }
    Sleep(200); // the workers' windows
    const std::string url = files().server->url(target);
    double growth = 0;
    for (auto _ : state) {
        const double before = private_bytes();
        for (int i = 0; i < count; ++i) {
            const std::string path = out.file("d" + std::to_string(i));
            if (!downloaders[i]->DownloadPackage("bench", url.c_str(), path.c_str(), nullptr)) {
                state.SkipWithError("not started");
                return;
            }
        }
        if (wait_finished(client, count) != count) {
            state.SkipWithError("a download failed");
            return;
        }
        growth = std::max(growth, private_bytes() - before);
        state.PauseTiming();
        for (int i = 0; i < count; ++i) {
            DeleteFileA(out.file("d" + std::to_string(i)).c_str());
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * count * size);
    // Private memory added while the downloads ran: stays near 0 whatever the file size.
    state.counters["memory_growth_MiB"] = growth / (1 << 20);
}

// One downloader fetching big.bin round after round, and the private memory its downloads added.
struct single_download {
    single_download() { Sleep(200); } // the worker's window

    double round()
    {
        const std::string path = out.file("d0");
        const std::string url = files().server->url("/big.bin");
        const double before = private_bytes();
        const auto start = std::chrono::steady_clock::now();
        if (!downloader.DownloadPackage("bench", url.c_str(), path.c_str(), nullptr)) {
            throw std::runtime_error("not started");
        }
        if (wait_finished(client, 1) != 1) {
            throw std::runtime_error("a download failed");
        }
        const double seconds = test_support::seconds_since(start);
        growth = std::max(growth, private_bytes() - before);
        DeleteFileW(libutf8::utf8_to_wide(path).c_str());
        return seconds;
    }

    test_support::window_fixture client;
    test_support::temp_dir out;
    VxTolvaDownloader downloader{client.get(), false};
    double growth = 0;
};

double minimal_round()
{
    static test_support::temp_dir out;
    const std::wstring path = libutf8::utf8_to_wide(out.file("big.bin"));
    const auto start = std::chrono::steady_clock::now();
    const long long size = minimal_get(files().server->port(), "/big.bin", path);
    const double seconds = test_support::seconds_since(start);
    DeleteFileW(path.c_str());
    if (size != kBigSize) {
        throw std::runtime_error("short download");
    }
    return seconds;
}

constexpr int kBigRounds = 8;
// Private memory added while the downloader's rounds ran.
double big_download_growth = 0;

// The downloader and the minimal client in turns.
test_support::alternating_bodies &big_downloads()
{
    static test_support::alternating_bodies pair(
        kBigRounds,
        [run = std::make_shared<single_download>()] {
            const double seconds = run->round();
            big_download_growth = run->growth;
            return seconds;
        },
        minimal_round);
    return pair;
}

bool have_server(benchmark::State &state)
{
    if (!start_winsock() || !files().ok || files().server->port() == 0) {
        state.SkipWithError("no server");
        return false;
    }
    return true;
}

void BM_MinimalWinSockClient500MB(benchmark::State &state)
{
    if (have_server(state)) {
        big_downloads().report(state, 1);
        state.SetBytesProcessed(state.iterations() * kBigSize);
    }
}
BENCHMARK(BM_MinimalWinSockClient500MB)->Unit(benchmark::kMillisecond)->Iterations(kBigRounds)->UseManualTime();

void BM_Downloader500MB(benchmark::State &state)
{
    if (have_server(state)) {
        big_downloads().report(state, 0);
        state.SetBytesProcessed(state.iterations() * kBigSize);
        // Private memory added while the downloads ran: stays near 0 whatever the file size.
        state.counters["memory_growth_MiB"] = big_download_growth / (1 << 20);
    }
}
BENCHMARK(BM_Downloader500MB)->Unit(benchmark::kMillisecond)->Iterations(kBigRounds)->UseManualTime();

void BM_DownloaderParallel128MiB(benchmark::State &state)
{
    run_parallel(state, static_cast<int>(state.range(0)), "/part.bin", kParallelSize);
}
BENCHMARK(BM_DownloaderParallel128MiB)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The minimal client on the same icons: what the machine allows.
// The file name of icon i, served from "/icons/" and saved under the same name.
std::string icon_name(int i)
{
    return "icon" + std::to_string(i) + ".png";
}

// Deletes the icons a run saved into the folder, so the next run writes them afresh.
void delete_icons(const test_support::temp_dir &out)
{
    for (int i = 0; i < kIcons; ++i) {
        DeleteFileA(out.file(icon_name(i)).c_str());
    }
}

void BM_MinimalWinSockClientIcons(benchmark::State &state)
{
    if (!start_winsock() || !files().ok || files().server->port() == 0) {
        state.SkipWithError("no server");
        return;
    }
    test_support::temp_dir out;
    for (auto _ : state) {
        for (int i = 0; i < kIcons; ++i) {
            const std::string name = out.file(icon_name(i));
            if (minimal_get(files().server->port(), "/icons/" + icon_name(i), std::wstring(name.begin(), name.end())) !=
                kIconSize) {
                state.SkipWithError("short icon");
                return;
            }
        }
        state.PauseTiming();
        delete_icons(out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kIcons);
}
BENCHMARK(BM_MinimalWinSockClientIcons)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_QuietIcons(benchmark::State &state)
{
    if (!files().ok || files().server->port() == 0) {
        state.SkipWithError("no server");
        return;
    }
    test_support::window_fixture client;
    VxTolvaDownloader downloader(client.get(), true);
    Sleep(200);
    test_support::temp_dir out;
    for (auto _ : state) {
        for (int i = 0; i < kIcons; ++i) {
            const std::string url = files().server->url("/icons/" + icon_name(i));
            const std::string path = out.file(icon_name(i));
            if (!downloader.DownloadPackage("icon", url.c_str(), path.c_str(), nullptr) ||
                wait_finished(client, 1) != 1) {
                state.SkipWithError("an icon failed");
                return;
            }
        }
        state.PauseTiming();
        delete_icons(out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kIcons);
}
BENCHMARK(BM_QuietIcons)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The downloader's time over the minimal client's: at most 1 / 0.9.
    return test_support::run_benchmarks_with_ratios(
        argc, argv,
        {
            {"BM_Downloader500MB/iterations:8/manual_time", "BM_MinimalWinSockClient500MB/iterations:8/manual_time",
             1.0 / 0.9},
        });
}
