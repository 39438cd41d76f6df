#include <cstring>

#include <benchmark/benchmark.h>

#include "app/core/dyna_array.h"
#include "app/core/main_log.h"

namespace
{

struct Row {
    char bytes[200];
};

// 60,000 appends of 200-byte rows, the size of a large package table.
void BM_DynaArrayAppendRows(benchmark::State &state)
{
    Row row;
    std::memset(row.bytes, 'r', sizeof(row.bytes));
    for (auto _ : state) {
        VkDynaArray<Row> table;
        for (int i = 0; i < 60000; ++i) {
            table << row;
        }
        benchmark::DoNotOptimize(table.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * 60000);
}
BENCHMARK(BM_DynaArrayAppendRows)->Unit(benchmark::kMillisecond);

// Main-log lines through the lock, the file and the debugger output.
void BM_MainLogLines(benchmark::State &state)
{
    int line = 0;
    for (auto _ : state) {
        LogMessage("BenchCore::MainLogLines: line %d of the benchmark, https://example.invalid/pool/a%%20b.deb\n",
                   ++line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainLogLines)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
