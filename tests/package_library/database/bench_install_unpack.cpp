// Installing and upgrading packages: 5,000 files (210 MB) and 20,000 files of 1 KiB, each unpacked
// and configured, beside the minimal Win32 extractor on the same data archives and dpkg-deb -x natively.
#include "package_library/database/didize_install.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/os_dir.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/database_fixture.h"
#include "tests/support/install_runs.h"
#include "tests/support/minimal_extractor.h"
#include "tests/support/temp_dir.h"

namespace {

using zodu_filename::uri_filename;

// The packages made by scripts/run-benchmarks.sh: DATA/NAME_VERSION_all.deb and DATA/NAME-data.tar.gz.
std::string data_path(const std::string& name)
{
    const char* dir = std::getenv("PARCELRY_BENCH_DATA");
    return dir != nullptr ? std::string("Z:") + dir + "/" + name : std::string();
}

const char* package_name(const benchmark::State& state) { return state.range(0) == 0 ? "big" : "small"; }

// The bytes of the files under folder (0 when it is missing).
double folder_mib(const uri_filename& folder)
{
    std::int64_t bytes = 0;
    try {
        zodu_filename::os_dir listing(folder);
        uri_filename entry;
        zodu_filename::status_record status;
        while (listing.read_next_name(entry, status)) {
            bytes += (status.get_mode() & 0170000) == 040000 ? static_cast<std::int64_t>(folder_mib(entry) * (1 << 20))
                                                              : status.get_size();
        }
    } catch (...) {
    }
    return static_cast<double>(bytes) / (1 << 20);
}

// One install (upgrade: version 1.0 first, untimed, then 2.0) into a fresh database per iteration.
void run_install(benchmark::State& state, bool upgrade)
{
    const std::string name = package_name(state);
    if (data_path("").empty()) {
        state.SkipWithError("PARCELRY_BENCH_DATA is not set (run make bench)");
        return;
    }
    double temporary = 0;
    double backups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* dir = new test_support::temp_dir;
        {
            package_database database;
            test_support::make_database(database, dir->path());
            const database_lock_guard lock(database, "bench");
            if (upgrade && !test_support::install_and_configure(database, data_path(name + "_1.0_all.deb"))) {
                state.SkipWithError("installing version 1.0 failed");
                break;
            }
            state.ResumeTiming();
            const bool done = test_support::install_and_configure(database, data_path(name + (upgrade ? "_2.0_all.deb" : "_1.0_all.deb")),
                                                                  upgrade ? name : "");
            state.PauseTiming();
            if (!done) {
                state.SkipWithError("the install failed");
                break;
            }
            temporary = folder_mib(uri_filename::temp_directory("packages", false));
            backups = folder_mib(uri_filename(dir->file("admin/tmp/backup")));
        }
        delete dir;
        state.ResumeTiming();
    }
    state.counters["temporary_mib"] = temporary;
    state.counters["backup_mib_left"] = backups;
    state.counters["peak_private_mib"] = test_support::peak_private_mib();
}

void BM_Install(benchmark::State& state) { run_install(state, false); }
BENCHMARK(BM_Install)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Upgrade(benchmark::State& state) { run_install(state, true); }
BENCHMARK(BM_Upgrade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_MinimalExtractor(benchmark::State& state)
{
    const std::string name = package_name(state);
    if (data_path("").empty()) {
        state.SkipWithError("PARCELRY_BENCH_DATA is not set (run make bench)");
        return;
    }
    const std::wstring archive = libutf8::utf8_to_wide(data_path(name + "-data.tar.gz"));
    for (auto _ : state) {
        state.PauseTiming();
        auto* dir = new test_support::temp_dir;
        const std::wstring root = libutf8::utf8_to_wide(dir->path());
        state.ResumeTiming();
        state.counters["entries"] = static_cast<double>(test_support::extract_minimally(archive, root));
        state.PauseTiming();
        delete dir;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MinimalExtractor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return test_support::run_benchmarks_with_ratios(
        argc, argv,
        {
            {"BM_Install/0/iterations:1/real_time", "BM_MinimalExtractor/0/iterations:2/real_time", 1.0},
            {"BM_Install/1/iterations:1/real_time", "BM_MinimalExtractor/1/iterations:2/real_time", 1.0},
            // An upgrade also moves every old file into the backup and deletes it at the end: no target.
            {"BM_Upgrade/0/iterations:1/real_time", "BM_MinimalExtractor/0/iterations:2/real_time", 0},
            {"BM_Upgrade/1/iterations:1/real_time", "BM_MinimalExtractor/1/iterations:2/real_time", 0},
            {"BM_MinimalExtractor/0/iterations:2/real_time", "env:PARCELRY_NATIVE_DPKG_BIG_SECONDS", 100.0},
            {"BM_MinimalExtractor/1/iterations:2/real_time", "env:PARCELRY_NATIVE_DPKG_SMALL_SECONDS", 100.0},
        });
}
