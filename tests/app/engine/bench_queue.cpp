// Saving and loading a queue of 1,000 items through the prefix's core folder.
#include <benchmark/benchmark.h>

#include <string>

#include "app/engine/vx_tolva_queue.h"
#include "tests/support/fake_app_services.h"

namespace
{

// Each address carries its own number, package-0 to package-999, so no two of the 1,000 entries
// are alike.
void fill(VxTolvaQueue *queue)
{
    for (int i = 0; i < 1000; ++i) {
        queue->AddPackage(true, ("http://127.0.0.1/pool/main/package-" + std::to_string(i) + "_1.0_win64.deb").c_str(),
                          false);
    }
}

void BM_QueueSave1000(benchmark::State &state)
{
    test_support::fake_app_services services;
    for (auto _ : state) {
        state.PauseTiming();
        fill(VxTolvaQueue::GetInstance());
        state.ResumeTiming();
        // Filling is paused, so the time measured is that of destroying the filled singleton,
        // which is where the queue gets saved.
        VxTolvaQueue::DestroyInstance();
    }
}
BENCHMARK(BM_QueueSave1000)->Unit(benchmark::kMillisecond);

void BM_QueueLoad1000(benchmark::State &state)
{
    test_support::fake_app_services services;
    fill(VxTolvaQueue::GetInstance());
    // Destroying the filled queue leaves the saved copy that each round's Load reads.
    VxTolvaQueue::DestroyInstance();
    for (auto _ : state) {
        VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
        queue->Load();
        benchmark::DoNotOptimize(queue->GetCount());
        state.PauseTiming();
        // The mode is on just for this untimed teardown and off again before the next round's
        // GetInstance and Load.
        services.set_command_line_mode(true);
        VxTolvaQueue::DestroyInstance();
        services.set_command_line_mode(false);
        state.ResumeTiming();
    }
    VxTolvaQueue::DestroyInstance();
}
BENCHMARK(BM_QueueLoad1000)->Unit(benchmark::kMillisecond);

} // namespace
