// Collecting the package table of a repository made from Debian's own package list (about 60,000
// packages) as a local repository of the program folder, beside the library's own reading of its index.
#include <benchmark/benchmark.h>

#include <string>

#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "tests/support/counting_output.h"
#include "tests/support/debian_repository.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/folder_set_aside.h"
#include "tests/support/manager_fixture.h"
#include "tests/support/temp_dir.h"

namespace
{

// The manager over the prefix's cache folder (set aside meanwhile), whose program folder holds the
// Debian-sized repository: the source rebuild chooses it as the local repository.
struct debian_manager {
    debian_manager() : aside(test_support::manager_cache_folder())
    {
        missing = test_support::make_debian_repository_folder(lists);
        if (missing != nullptr) {
            return;
        }
        services.set_module_directory(test_support::backslashed(lists.path()) + "\\");
        VxEnvironment::init();
        VxTolvaPrefs::SetLastRepoURL(nullptr);
        manager = VxTolvaManager::GetInstance();
        if (manager == nullptr || !manager->Initialize()) {
            missing = "the manager could not be started";
        }
    }
    ~debian_manager() { VxTolvaManager::DestroyInstance(); }

    test_support::folder_set_aside aside;
    test_support::fake_app_services services;
    test_support::fake_ui_services ui;
    test_support::temp_dir lists;
    const char *missing = nullptr;
    VxTolvaManager *manager = nullptr;
};

debian_manager &shared_manager()
{
    static debian_manager instance;
    return instance;
}

// The library alone: the repository's index fetched and its items listed against the installed packages.
void BM_LibraryIndexReading(benchmark::State &state)
{
    debian_manager &m = shared_manager();
    if (m.missing != nullptr) {
        state.SkipWithError(m.missing);
        return;
    }
    std::size_t items = 0;
    for (auto _ : state) {
        repository_index index(m.manager->GetDatabase());
        index.fetch_all_indexes();
        index.read_update_index();
        items = index.available_packages().size();
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_LibraryIndexReading)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole collection (icons skipped; cached icons looked up), the library's reading included.
void BM_CollectDebianSizedTable(benchmark::State &state)
{
    debian_manager &m = shared_manager();
    if (m.missing != nullptr) {
        state.SkipWithError(m.missing);
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        m.manager->CollectPackageInfoInternal(true);
        state.PauseTiming();
        VxPackageTable *table = m.manager->RetainCurrentPackageTable();
        rows = table != nullptr ? table->GetCount() : 0;
        VxTolvaManager::ReleasePackageTable(table);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CollectDebianSizedTable)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
