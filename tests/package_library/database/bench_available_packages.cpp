// The program's start: the available packages of a downloaded index of Debian's size (one ".ctrl" member
// per stanza of the machine's largest package list), read by a fresh repository index from the database's
// "core/indexes" folder as a fetch leaves it: the gzip'ed file read, decompressed and every member loaded.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/counting_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/debian_repository.h"
#include "tests/support/temp_dir.h"

namespace {

void BM_AvailablePackagesOfDebianIndex(benchmark::State& state)
{
    test_support::temp_dir lists;
    if (const char* missing = test_support::make_debian_repository_folder(lists)) {
        state.SkipWithError(missing);
        return;
    }
    test_support::temp_dir dir;
    package_database db;
    test_support::make_database(db, dir.path());
    CreateDirectoryA(dir.file("admin/core/indexes").c_str(), nullptr);
    if (!CopyFileA(lists.file("repo/index.tar.gz").c_str(), dir.file("admin/core/indexes/update-1.index.gz").c_str(),
                   FALSE)) {
        state.SkipWithError("the index could not be copied into the database");
        return;
    }
    test_support::write_file(dir.file("admin/core/update.index"), "1 ok http://127.0.0.1/repo 1,1,1,0\n");
    test_support::counting_output out;
    std::size_t items = 0;
    double private_with_items = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        repository_index index(&db);
        items = index.available_packages().size();
        state.PauseTiming(); // the sample is not part of the reading
        private_with_items = test_support::private_mib();
        state.ResumeTiming();
    }
    const double seconds = test_support::seconds_since(start) / static_cast<double>(state.iterations());
    state.SetLabel(test_support::target_text("seconds", seconds, 1.5));
    state.counters["private_with_items_MiB"] = private_with_items;
    state.counters["items"] = static_cast<double>(items);
    state.counters["items_per_s"] =
        benchmark::Counter(static_cast<double>(items) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["messages"] = static_cast<double>(out.count());
}
BENCHMARK(BM_AvailablePackagesOfDebianIndex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
