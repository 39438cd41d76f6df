// The install validation over large lists: a dependency chain of depth 20 against a local repository of
// 5,000 packages with 3 versions each, a diamond lattice of depth 30, and Debian's real dependency graph
// (the machine's largest package list read as a repository). Reports time, the result and peak memory.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <string>

#include "package_library/database/didize_install.h"
#include "package_library/database/package_database.h"
#include "tests/support/child_process.h"
#include "tests/support/counting_output.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/debian_repository.h"
#include "tests/support/install_items.h"
#include "tests/support/temp_dir.h"

namespace {

void report_memory(benchmark::State& state)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    state.counters["peak_private_MiB"] = static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
    state.counters["peak_working_set_MiB"] = static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
}

// folder/index.tar.gz of 5,000 packages p0000..p4999 of architecture "all" in 3 versions each; the first
// 20 form a chain (each depends on the next), in chain_versions versions each.
bool make_chain_repository(const std::string& folder, int chain_versions)
{
    const std::string script =
        "import io, sys, tarfile\n"
        "index, chain_versions = sys.argv[1], int(sys.argv[2])\n"
        "with tarfile.open(index, 'w:gz', compresslevel=9, format=tarfile.USTAR_FORMAT) as out:\n"
        "    for i in range(5000):\n"
        "        for v in range(1, 1 + (chain_versions if i < 20 else 3)):\n"
        "            text = 'Package: p%04d\\nVersion: %d.0\\nArchitecture: all\\n' % (i, v)\n"
        "            text += 'Maintainer: Test Maker <maker@example.com>\\nDescription: a test package\\n'\n"
        "            text += 'Packager-Version: 0.9.4\\n'\n"
        "            if i < 19:\n"
        "                text += 'Depends: p%04d (>= 1.0)\\n' % (i + 1)\n"
        "            data = text.encode()\n"
        "            info = tarfile.TarInfo('pool/p%04d_%d.0_all.ctrl' % (i, v))\n"
        "            info.size, info.mtime, info.mode = len(data), 0, 0o644\n"
        "            out.addfile(info, io.BytesIO(data))\n";
    test_support::write_file(folder + "/make_index.py", script);
    const auto r = test_support::run_host_shell(
        "/usr/bin/python3 '" + test_support::linux_path(folder + "/make_index.py") + "' '" +
            test_support::linux_path(folder) + "/index.tar.gz' " + std::to_string(chain_versions),
        600000);
    return r.exit_code == 0;
}

// A database whose repository is make_chain_repository()'s, and app_1.0_all.deb depending on the chain.
struct chain_setup {
    explicit chain_setup(int chain_versions)
    {
        CreateDirectoryA(dir.file("repo").c_str(), nullptr);
        ready = make_chain_repository(dir.file("repo"), chain_versions);
        test_support::deb_contents contents;
        contents.control = test_support::control_text("app", "1.0", "Depends: p0000\nPackager-Version: 0.9.4\n");
        app = test_support::build_deb(dir.path(), "app_1.0_all.deb", contents);
        test_support::make_database(db, dir.path());
        db.add_repository_folder(zodu_filename::uri_filename(dir.file("repo")));
    }

    test_support::temp_dir dir;
    bool ready = false;
    std::string app;
    package_database db;
};

std::size_t implicit_count(const didize_install& install)
{
    std::size_t implicit = 0;
    for (const install_item_t& item : install.packages()) {
        implicit += item.get_type() == package_type_implicit ? 1 : 0;
    }
    return implicit;
}

// The whole validation of app (depending on the chain's head) against the repository; range(0) is the
// number of versions of the chain's packages: 1 validates, 3 leaves 3^19 trees, over the bound.
void BM_ValidateAChainOfDepth20Against5000PackagesOf3Versions(benchmark::State& state)
{
    chain_setup setup(static_cast<int>(state.range(0)));
    if (!setup.ready) {
        state.SkipWithError("the repository could not be made");
        return;
    }
    test_support::counting_output out;
    std::uint32_t result = 0;
    std::size_t implicit = 0;
    for (auto _ : state) {
        didize_install install(&setup.db);
        install.add_package(setup.app);
        database_lock_guard lock(setup.db, "bench");
        out.clear_error_count();
        result = install.validate();
        implicit = implicit_count(install);
    }
    state.counters["result"] = result;
    state.counters["implicit"] = static_cast<double>(implicit);
    report_memory(state);
}
BENCHMARK(BM_ValidateAChainOfDepth20Against5000PackagesOf3Versions)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The part of the above that reads the repository's candidates, to tell it from the validation's own work.
void BM_ReadTheChainRepositorysCandidates(benchmark::State& state)
{
    chain_setup setup(1);
    if (!setup.ready) {
        state.SkipWithError("the repository could not be made");
        return;
    }
    test_support::counting_output out;
    for (auto _ : state) {
        didize_install install(&setup.db);
        install.set_target_architecture("all");
        install.read_repository_packages();
    }
}
BENCHMARK(BM_ReadTheChainRepositorysCandidates)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Thirty layers of two packages, each depending on both of the next layer (2^30 paths), in memory.
void BM_DependencyTreesOfADiamondLatticeOfDepth30(benchmark::State& state)
{
    test_support::temp_dir dir;
    package_database db;
    test_support::make_database(db, dir.path());
    test_support::counting_output out;
    std::size_t implicit = 0;
    for (auto _ : state) {
        didize_install install(&db);
        install.packages().push_back(
            test_support::repository_item(&db, "app", "1.0", package_type_explicit, "Depends: l0p0, l0p1\n"));
        for (int layer = 0; layer < 30; ++layer) {
            const std::string next = "l" + std::to_string(layer + 1);
            const std::string depends = layer + 1 < 30 ? "Depends: " + next + "p0, " + next + "p1\n" : "";
            for (int p = 0; p < 2; ++p) {
                install.packages().push_back(
                    test_support::repository_item(&db, "l" + std::to_string(layer) + "p" + std::to_string(p), "1.0",
                                                  package_type_available, depends));
            }
        }
        install.collect_installed_packages();
        install.validate_dependencies();
        implicit = implicit_count(install);
    }
    state.counters["implicit"] = static_cast<double>(implicit);
    state.counters["errors"] = out.get_error_count();
    report_memory(state);
}
BENCHMARK(BM_DependencyTreesOfADiamondLatticeOfDepth30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dependency step for one package depending on libreoffice-writer, against the machine's Debian list
// read as a repository, Conflicts and Breaks as they stand. Debian's virtual packages (Provides) are no
// packages here, so the missing ones are errors; the figure is the cost of the walk and the verification.
void BM_DependencyTreesOverDebiansGraph(benchmark::State& state)
{
    test_support::temp_dir dir;
    if (const char* missing = test_support::make_debian_repository_folder(dir, true)) {
        state.SkipWithError(missing);
        return;
    }
    package_database db;
    test_support::make_database(db, dir.path());
    db.add_repository_folder(zodu_filename::uri_filename(dir.file("repo")));
    test_support::counting_output out;
    std::size_t implicit = 0;
    std::size_t items = 0;
    std::uint32_t depth = 0;
    for (auto _ : state) {
        didize_install install(&db);
        install.set_target_architecture("amd64");
        install.packages().push_back(
            test_support::repository_item(&db, "app", "1.0", package_type_explicit, "Depends: libreoffice-writer\n"));
        install.collect_installed_packages();
        out.clear_error_count();
        install.validate_dependencies();
        items = install.packages().size();
        depth = install.tree_max_depth();
        implicit = implicit_count(install);
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["implicit"] = static_cast<double>(implicit);
    state.counters["max_depth"] = depth;
    state.counters["errors"] = out.get_error_count();
    report_memory(state);
}
BENCHMARK(BM_DependencyTreesOverDebiansGraph)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
