// Installing and upgrading packages: 5,000 files (210 MB) and 20,000 files of 1 KiB, each unpacked
// and configured, beside the minimal Win32 extractor on the same data archives (an install or an
// upgrade and an extraction in turns) and dpkg-deb -x natively.
#include "package_library/database/didize_install.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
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

const char* const package_names[] = {"big", "small"};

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

// What the last install of a package left: the temporary folder's and the backup's MiB.
struct install_leftovers {
    double temporary = 0;
    double backups = 0;
};
install_leftovers leftovers[2];

// One install (upgrade: version 1.0 first, untimed, then 2.0) of package 0 (big) or 1 (small) into a
// fresh database, in seconds.
double timed_install(int package, bool upgrade)
{
    const std::string name = package_names[package];
    test_support::temp_dir dir;
    package_database database;
    test_support::make_database(database, dir.path());
    const database_lock_guard lock(database, "bench");
    if (upgrade && !test_support::install_and_configure(database, data_path(name + "_1.0_all.deb"))) {
        throw std::runtime_error("installing version 1.0 failed");
    }
    const auto start = std::chrono::steady_clock::now();
    const bool done = test_support::install_and_configure(
        database, data_path(name + (upgrade ? "_2.0_all.deb" : "_1.0_all.deb")), upgrade ? name : "");
    const double seconds = test_support::seconds_since(start);
    if (!done) {
        throw std::runtime_error("the install failed");
    }
    leftovers[package].temporary = folder_mib(uri_filename::temp_directory("packages", false));
    leftovers[package].backups = folder_mib(uri_filename(dir.file("admin/tmp/backup")));
    return seconds;
}

// The minimal extractor over the package's data archive into a fresh folder, in seconds.
double timed_extraction(int package)
{
    const std::wstring archive = libutf8::utf8_to_wide(data_path(std::string(package_names[package]) + "-data.tar.gz"));
    const test_support::temp_dir dir;
    const std::wstring root = libutf8::utf8_to_wide(dir.path());
    const auto start = std::chrono::steady_clock::now();
    test_support::extract_minimally(archive, root);
    return test_support::seconds_since(start);
}

constexpr int kRounds = 2;

// A package's install (or upgrade) and the extraction of its data archive, in turns.
test_support::alternating_bodies& install_and_extraction(int package, bool upgrade)
{
    static test_support::alternating_bodies pairs[4] = {
        {kRounds, [] { return timed_install(0, false); }, [] { return timed_extraction(0); }},
        {kRounds, [] { return timed_install(1, false); }, [] { return timed_extraction(1); }},
        {kRounds, [] { return timed_install(0, true); }, [] { return timed_extraction(0); }},
        {kRounds, [] { return timed_install(1, true); }, [] { return timed_extraction(1); }},
    };
    return pairs[package + (upgrade ? 2 : 0)];
}

bool have_data(benchmark::State& state)
{
    if (data_path("").empty()) {
        state.SkipWithError("PARCELRY_BENCH_DATA is not set (run make bench)");
        return false;
    }
    return true;
}

void report_leftovers(benchmark::State& state, int package)
{
    state.counters["temporary_mib"] = leftovers[package].temporary;
    state.counters["backup_mib_left"] = leftovers[package].backups;
    state.counters["peak_private_mib"] = test_support::peak_private_mib();
}

void BM_Install(benchmark::State& state)
{
    const int package = static_cast<int>(state.range(0));
    if (have_data(state)) {
        install_and_extraction(package, false).report(state, 0);
        report_leftovers(state, package);
    }
}
BENCHMARK(BM_Install)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

void BM_MinimalExtractor(benchmark::State& state)
{
    if (have_data(state)) {
        install_and_extraction(static_cast<int>(state.range(0)), false).report(state, 1);
    }
}
BENCHMARK(BM_MinimalExtractor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

// An upgrade also moves the old files into the backup and deletes them at the end.
void BM_Upgrade(benchmark::State& state)
{
    const int package = static_cast<int>(state.range(0));
    if (have_data(state)) {
        install_and_extraction(package, true).report(state, 0);
        report_leftovers(state, package);
    }
}
BENCHMARK(BM_Upgrade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

void BM_MinimalExtractorBesideUpgrade(benchmark::State& state)
{
    if (have_data(state)) {
        install_and_extraction(static_cast<int>(state.range(0)), true).report(state, 1);
    }
}
BENCHMARK(BM_MinimalExtractorBesideUpgrade)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return test_support::run_benchmarks_with_ratios(
        argc, argv,
        {
            {"BM_Install/0/iterations:2/manual_time", "BM_MinimalExtractor/0/iterations:2/manual_time", 1.0},
            {"BM_Install/1/iterations:2/manual_time", "BM_MinimalExtractor/1/iterations:2/manual_time", 1.0},
            {"BM_Upgrade/0/iterations:2/manual_time", "BM_MinimalExtractorBesideUpgrade/0/iterations:2/manual_time",
             1.5},
            {"BM_Upgrade/1/iterations:2/manual_time", "BM_MinimalExtractorBesideUpgrade/1/iterations:2/manual_time",
             1.5},
            {"BM_MinimalExtractor/0/iterations:2/manual_time", "env:PARCELRY_NATIVE_DPKG_BIG_SECONDS", 100.0},
            {"BM_MinimalExtractor/1/iterations:2/manual_time", "env:PARCELRY_NATIVE_DPKG_SMALL_SECONDS", 100.0},
        });
}
