// Reading the candidates of a repository of Debian's size for one install: a local folder whose
// index.tar.gz holds one ".ctrl" member per stanza of the machine's largest Debian package list
// (about 63,000 on bookworm amd64). Reports time, peak memory and the open handles while the list lives.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "package_library/database/didize_install.h"
#include "package_library/database/package_database.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/child_process.h"
#include "tests/support/counting_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/debian_repository.h"
#include "tests/support/temp_dir.h"

namespace {

// Wine answers GetProcessHandleCount with 0, so the handles are counted by probing: a new handle takes
// the lowest free slot (values step by 4), so the slot of a probe event tells how many are held.
double probe_handle_slot()
{
    const HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const double slot = static_cast<double>(reinterpret_cast<std::uintptr_t>(probe)) / 4;
    CloseHandle(probe);
    return slot;
}

// The file descriptors of this process on the Linux side (Wine runs the process as one Linux process).
double linux_descriptor_count()
{
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(L"Z:\\proc\\self\\fd\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return -1;
    }
    double count = 0;
    do {
        count += entry.cFileName[0] != L'.';
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return count;
}

using test_support::private_mib;

void BM_CandidatesOfADebianSizedRepository(benchmark::State& state)
{
    test_support::temp_dir dir;
    if (const char* missing = test_support::make_debian_repository_folder(dir)) {
        state.SkipWithError(missing);
        return;
    }
    package_database db;
    test_support::make_database(db, dir.path());
    db.add_repository_folder(zodu_filename::uri_filename(dir.file("repo")));
    test_support::counting_output out;
    std::size_t candidates = 0;
    double slot_before = 0;
    double slot_with_list = 0;
    double fds_before = 0;
    double fds_with_list = 0;
    double private_before = 0;
    double private_with_list = 0;
    double reading_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        slot_before = probe_handle_slot();
        fds_before = linux_descriptor_count();
        private_before = private_mib();
        didize_install install(&db);
        install.set_target_architecture("amd64");
        install.read_repository_packages();
        candidates = install.packages().size();
        state.PauseTiming(); // the probes and the list's release are not part of the reading
        reading_seconds += test_support::seconds_since(start);
        slot_with_list = probe_handle_slot();
        fds_with_list = linux_descriptor_count();
        private_with_list = private_mib();
        install.packages().clear();
        state.ResumeTiming();
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    const double seconds = reading_seconds / static_cast<double>(state.iterations());
    state.SetLabel(test_support::target_text("seconds", seconds, 3.0) + ", " +
                   test_support::target_text("MiB with the list", private_with_list, 150.0));
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["candidates_per_s"] = benchmark::Counter(
        static_cast<double>(candidates) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["messages"] = static_cast<double>(out.count());
    state.counters["handle_slot_before"] = slot_before;
    state.counters["handle_slot_with_list"] = slot_with_list;
    state.counters["linux_fds_before"] = fds_before;
    state.counters["linux_fds_with_list"] = fds_with_list;
    state.counters["private_before_MiB"] = private_before;
    state.counters["private_with_list_MiB"] = private_with_list;
    state.counters["peak_working_set_MiB"] = static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
}
BENCHMARK(BM_CandidatesOfADebianSizedRepository)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
