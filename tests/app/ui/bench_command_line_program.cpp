// The whole program (its test build) in command-line mode: from its start to the applied package table
// over a local repository made from Debian's own package list (about 60,000 packages), with the peak
// memory of the process; the full listing of that table; and the install of the 210 MB benchmark
// package from a local repository, to set beside the library's own install (bench_install_unpack); and
// the bytes that sixteen installs fetch from a remote repository of 5,000 packages.
#include <windows.h>

#include <psapi.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "package_library/database/package_database.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/debian_repository.h"
#include "tests/support/program_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

namespace
{

struct run_result {
    DWORD exit_code = 0;
    double peak_mib = 0;         // peak working set (mapped files included)
    double peak_private_mib = 0; // peak private memory
    bool ended = false;
};

// Runs the program at exe with the arguments, its output thrown away, for at most ten minutes.
run_result run(const std::string &exe, const std::string &arguments)
{
    run_result result;
    std::wstring line = libutf8::utf8_to_wide("\"" + exe + "\" " + arguments);
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(nul);
        return result;
    }
    CloseHandle(nul);
    // The peaks are sampled while the program runs: Wine cannot read them once it has ended.
    const ULONGLONG deadline = GetTickCount64() + 600000;
    while (!result.ended && GetTickCount64() < deadline) {
        PROCESS_MEMORY_COUNTERS memory = {};
        if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory))) {
            result.peak_mib = std::max(result.peak_mib, static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20));
            result.peak_private_mib =
                std::max(result.peak_private_mib, static_cast<double>(memory.PeakPagefileUsage) / (1 << 20));
        }
        result.ended = WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0;
    }
    if (!result.ended) {
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

// A run that did not end, or did not succeed, is no figure: the benchmark reports it as an error.
void report_failed_run(benchmark::State &state, const run_result &result)
{
    if (!result.ended) {
        state.SkipWithError("the program did not end within ten minutes");
    } else if (result.exit_code != 0) {
        static std::string message;
        message = "the program ended with exit code " + std::to_string(result.exit_code);
        state.SkipWithError(message.c_str());
    }
}

// A copy of the program in a folder of its own, whose "repo" folder it takes as its local repository.
struct program_beside_repository {
    program_beside_repository()
    {
        exe = dir.file("Parcelry.exe");
        copied = CopyFileW(libutf8::utf8_to_wide(test_support::program_path()).c_str(),
                           libutf8::utf8_to_wide(exe).c_str(), FALSE) != 0;
    }
    test_support::temp_dir dir;
    std::string exe;
    bool copied = false;
};

program_beside_repository &debian_program(const char **missing)
{
    static program_beside_repository program;
    // Relations the library can parse, as a repository of this library would hold them.
    static const char *why = program.copied ? test_support::make_debian_repository_folder(program.dir, true)
                                            : "the program could not be copied";
    *missing = why;
    return program;
}

// With target_seconds, the label tells the time and peak private memory against their targets.
void run_over_debian(benchmark::State &state, const char *arguments, double target_seconds = 0)
{
    const char *missing = nullptr;
    program_beside_repository &program = debian_program(&missing);
    if (missing != nullptr) {
        state.SkipWithError(missing);
        return;
    }
    run_result result;
    double run_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::reset_program_state();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        result = run(program.exe, arguments);
        run_seconds += test_support::seconds_since(start);
    }
    test_support::reset_program_state();
    report_failed_run(state, result);
    if (target_seconds > 0) {
        state.SetLabel(test_support::target_text("seconds", run_seconds / static_cast<double>(state.iterations()),
                                                 target_seconds) +
                       ", " + test_support::target_text("peak private MiB", result.peak_private_mib, 150.0));
    }
    state.counters["exit_code"] = result.exit_code;
    state.counters["peak_MiB"] = result.peak_mib;
    state.counters["peak_private_MiB"] = result.peak_private_mib;
}

// Start, source lists, database, collection of the 60,000 rows, the table applied, an empty listing
// of the installed packages, exit.
void BM_StartToPackageTable(benchmark::State &state)
{
    run_over_debian(state, "-listInstalled", 4.0);
}
BENCHMARK(BM_StartToPackageTable)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The same with every row written as a listing record.
void BM_ListAvailable(benchmark::State &state)
{
    run_over_debian(state, "-listAvailable");
}
BENCHMARK(BM_ListAvailable)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// "-install big" of the benchmark package (5,000 files, 210 MB) from a local repository: collection,
// the MD5 check of the local file, the transaction and the collection after it.
void BM_InstallBigPackage(benchmark::State &state)
{
    const char *data = std::getenv("PARCELRY_BENCH_DATA");
    if (data == nullptr) {
        state.SkipWithError("PARCELRY_BENCH_DATA is not set (run make bench)");
        return;
    }
    program_beside_repository program;
    const std::string repo = program.dir.file("repo");
    CreateDirectoryW(libutf8::utf8_to_wide(repo).c_str(), nullptr);
    const std::string deb = repo + "/big_1.0_all.deb";
    if (!program.copied || !CopyFileW(libutf8::utf8_to_wide(std::string("Z:") + data + "/big_1.0_all.deb").c_str(),
                                      libutf8::utf8_to_wide(deb).c_str(), FALSE)) {
        state.SkipWithError("the program or big_1.0_all.deb could not be copied");
        return;
    }
    {
        test_support::temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, repo);
    }
    run_result result;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::reset_program_state();
        test_support::remove_tree("C:/usr/share/big");
        state.ResumeTiming();
        result = run(program.exe, "-install big");
    }
    test_support::reset_program_state();
    test_support::remove_tree("C:/usr/share/big");
    report_failed_run(state, result);
    state.counters["exit_code"] = result.exit_code;
    state.counters["peak_MiB"] = result.peak_mib;
    state.counters["peak_private_MiB"] = result.peak_private_mib;
}
BENCHMARK(BM_InstallBigPackage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// "-install" of 16 packages from a repository of 5,000 served by nginx on loopback, in one run: the
// package information is collected once and after each of the 16 transactions. The bytes the server sent
// (reply bodies), the index's among them, and how often the index was sent in full (200) or found
// unchanged (304).
void BM_SixteenRemoteInstalls(benchmark::State &state)
{
    test_support::vendor_tree vendor;
    if (!vendor.serving()) {
        state.SkipWithError("the vendor's port is taken");
        return;
    }
    const std::string source = "zodu " + vendor.url("/repos/main") + " stable\n";
    vendor.write("parcelry/sources/remote-sources.list", source);
    vendor.write("repos/main/stable/repo.list", source);
    const std::string folder = vendor.folder("repos/main/stable");
    std::vector<test_support::tar_entry> members;
    std::string line = "-install";
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "bench" + std::to_string(10000 + i);
        const std::string control = test_support::control_text(
            name, "1.0", "X-Human-Readable-Name: Bench " + std::to_string(i) + "\nInstalled-Size: 12\n");
        members.push_back({name + "_1.0_all.ctrl", control});
        if (i < 16) {
            test_support::deb_contents contents;
            contents.control = control;
            test_support::build_deb(folder, name + "_1.0_all.deb", contents);
            line += " " + name;
        }
    }
    const std::string index = test_support::build_tar(folder, "index.tar.gz", members, "gzip");
    run_result result;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::reset_program_state();
        state.ResumeTiming();
        result = run(test_support::program_path(), line);
    }
    test_support::reset_program_state();
    report_failed_run(state, result);
    // Lines "/path status bytes".
    double index_bytes = 0;
    double other_bytes = 0;
    double full = 0;
    double unchanged = 0;
    const std::string sizes = vendor.sizes_log();
    for (std::size_t start = 0; start < sizes.size();) {
        std::size_t end = sizes.find('\n', start);
        end = end == std::string::npos ? sizes.size() : end;
        const std::string entry = sizes.substr(start, end - start);
        start = end + 1;
        const std::size_t first = entry.find(' ');
        const std::size_t second = entry.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const double bytes = std::atof(entry.c_str() + second + 1);
        if (entry.compare(0, first, "/repos/main/stable/index.tar.gz") == 0) {
            index_bytes += bytes;
            full += entry.compare(first + 1, 3, "200") == 0 ? 1 : 0;
            unchanged += entry.compare(first + 1, 3, "304") == 0 ? 1 : 0;
        } else {
            other_bytes += bytes;
        }
    }
    state.counters["exit_code"] = result.exit_code;
    state.counters["index_KiB"] = static_cast<double>(test_support::read_file(index).size()) / 1024;
    state.counters["index_sent_KiB"] = index_bytes / 1024;
    state.counters["index_200"] = full;
    state.counters["index_304"] = unchanged;
    state.counters["other_sent_KiB"] = other_bytes / 1024;
    state.counters["fetched_KiB"] = (index_bytes + other_bytes) / 1024;
}
BENCHMARK(BM_SixteenRemoteInstalls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
