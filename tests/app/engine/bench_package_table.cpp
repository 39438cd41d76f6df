// Listing the rows of a 60,000-row package table group by group, as the package list pages through them.
#include <benchmark/benchmark.h>

#include <string>

#include "app/core/core_memory.h"
#include "app/engine/package_table.h"

namespace
{

constexpr int kRows = 60000;

// Every third row installed, every fifth of those with an update, every seventh hidden.
VxPackageTable *make_table()
{
    VxPackageTable *table = VxPackageTables::CreatePackageTable();
    for (int i = 0; i < kRows; ++i) {
        const std::string name = "package-" + std::to_string(i);
        PackageInfoRecord row = {};
        row.package = vkDuplicateString(name.c_str());
        row.packageName = vkDuplicateString(name.c_str());
        row.installed = i % 3 == 0 ? 1 : 0;
        row.updateAvailable = i % 15 == 0 ? vkDuplicateString("2.0") : nullptr;
        row.hidden = i % 7 == 0 ? 1 : 0;
        table->AppendRow(row);
    }
    return table;
}

using Counter = int (*)(VxPackageTable *, bool);
using Indexer = int (*)(VxPackageTable *, int, bool);

// Counts each group and asks for every one of its rows in order, visible rows and all rows.
void BM_ListEveryRowOfEveryGroup(benchmark::State &state)
{
    VxPackageTable *table = make_table();
    const struct {
        Counter count;
        Indexer index;
    } groups[] = {{VxPackageTables::CountUpdatablePackages, VxPackageTables::GetUpdatablePackageIndex},
                  {VxPackageTables::CountInstalledPackages, VxPackageTables::GetInstalledPackageIndex},
                  {VxPackageTables::CountAvailablePackages, VxPackageTables::GetAvailablePackageIndex}};
    long long listed = 0;
    for (auto _ : state) {
        for (const auto &group : groups) {
            for (bool visibleOnly : {true, false}) {
                const int count = group.count(table, visibleOnly);
                for (int n = 0; n < count; ++n) {
                    benchmark::DoNotOptimize(group.index(table, n, visibleOnly));
                }
                listed += count;
            }
        }
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsRate);
    VxPackageTables::ReleasePackageTable(table);
}

BENCHMARK(BM_ListEveryRowOfEveryGroup)->Unit(benchmark::kMillisecond);

} // namespace
