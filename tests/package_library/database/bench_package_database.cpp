/*
 * Times package_database on two jobs: loading one large .deb and listing about a thousand
 * installed packages with their states. For the first, a file tree is generated by a host script,
 * packed into a .deb and then loaded repeatedly by one shared function that two benchmarks call
 * with different file counts and sizes. For the second, the records of the installed packages are
 * written to an admin folder, which the loop then reads. This setup comes before the timed loops,
 * while creating and destroying the database objects inside them is part of the measured time. The
 * memory figures are peaks of the whole process, so a benchmark that runs later also shows the
 * peak of an earlier one.
 */
#include "package_library/database/package_database.h"

// The benchmark library is linked statically.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <psapi.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/installed_package.h"
#include "tests/support/temp_dir.h"

namespace {

using zodu_filename::uri_filename;

// The tree of a package of count files of size bytes each (incompressible), made natively so that this
// process's peak memory is the loader's alone.
std::string make_tree(const test_support::temp_dir& dir, const std::string& name, int count, int size)
{
    const std::string tree = dir.file(name);
    // Files are spread over 100 directories by i % 100, so 5,000 files give 50 in each and file
    // 4999 becomes d099/f04999. Each md5sums line is the digest, two spaces and the path relative
    // to the tree.
    const std::string script =
        "import hashlib, os, sys\n"
        "tree, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "os.makedirs(tree + '/DEBIAN')\n"
        "sums = []\n"
        "for i in range(count):\n"
        "    rel = 'usr/share/bench/d%03d/f%05d' % (i % 100, i)\n"
        "    os.makedirs(os.path.dirname(tree + '/' + rel), exist_ok=True)\n"
        "    data = os.urandom(size)\n"
        "    open(tree + '/' + rel, 'wb').write(data)\n"
        "    sums.append(hashlib.md5(data).hexdigest() + '  ' + rel + '\\n')\n"
        "open(tree + '/DEBIAN/md5sums', 'w').writelines(sums)\n"
        "open(tree + '/DEBIAN/control', 'w').write('Package: bench\\nVersion: 1.0\\nArchitecture: all\\n"
        "Maintainer: Test Maker <maker@example.com>\\nDescription: benchmark package\\n')\n";
    test_support::write_file(dir.file(name + ".py"), script);
    // The script runs on the Linux side, so both paths are converted first. The fixed interpreter
    // path is tried before the one found through PATH.
    const auto r = test_support::run_host_shell(
        "p=/usr/bin/python3; [ -x \"$p\" ] || p=python3; \"$p\" '" + test_support::linux_path(dir.file(name + ".py")) +
        "' '" + test_support::linux_path(tree) + "' " + std::to_string(count) + " " + std::to_string(size));
    if (r.exit_code != 0) {
        fprintf(stderr, "tree: %s\n", r.output.c_str());
    }
    return tree;
}

// PeakPagefileUsage is the peak of committed private memory, whether or not it was resident. If
// the query fails, the two counters are left out.
void report_peak_memory(benchmark::State& state)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        state.counters["peak_working_set_MiB"] = static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
        state.counters["peak_private_MiB"] = static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
    }
}

void load_package_file(benchmark::State& state, int count, int size)
{
    test_support::temp_dir dir;
    const std::string tree = make_tree(dir, "tree", count, size);
    const std::string deb = test_support::build_deb_from_tree(tree, dir.path(), "bench_1.0_all.deb", "gzip");
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    GetFileAttributesExA(deb.c_str(), GetFileExInfoStandard, &attributes);
    CreateDirectoryA(dir.file("db").c_str(), nullptr);
    for (auto _ : state) {
        // A new object for each pass keeps a package loaded by the previous pass from being
        // reused.
        package_database db;
        test_support::make_database(db, dir.file("db"));
        db.load_package(uri_filename(deb), false);
        benchmark::DoNotOptimize(db.package_file_map(uri_filename(deb)).size());
    }
    state.counters["deb_MiB"] = static_cast<double>(attributes.nFileSizeLow) / (1 << 20);
    // kIsRate divides the total by the elapsed time: 5,000 files in 3 iterations are 15,000 files
    // over the wall time of all three.
    state.counters["files_per_s"] = benchmark::Counter(
        static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    report_peak_memory(state);
}

void BM_LoadPackage5000FilesOf40KiB(benchmark::State& state)
{
    load_package_file(state, 5000, 40960);
}
BENCHMARK(BM_LoadPackage5000FilesOf40KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadPackage20000FilesOf1KiB(benchmark::State& state)
{
    load_package_file(state, 20000, 1024);
}
BENCHMARK(BM_LoadPackage20000FilesOf1KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A fresh database each time: listing the installed packages and reading every state loads each of them.
void BM_StatesOf1000InstalledPackages(benchmark::State& state)
{
    test_support::temp_dir dir;
    {
        package_database db;
        test_support::make_database(db, dir.path());
    }
    // Even numbers are Installed and odd ones Config-Files, 500 of each, which is the count the
    // loop checks.
    for (int i = 0; i < 1000; ++i) {
        test_support::installed_package package("pkg" + std::to_string(i), i % 2 == 0 ? "Installed" : "Config-Files");
        package.data_files = {"/usr/share/pkg/file1", "/usr/share/pkg/file2"};
        test_support::record_installed_package(dir.file("admin"), package);
    }
    for (auto _ : state) {
        package_database db;
        db.set_root_directory(uri_filename(dir.path()));
        db.set_database_directory(uri_filename(dir.file("admin")));
        std::vector<std::string> names;
        db.collect_package_names(names);
        int installed = 0;
        for (const std::string& name : names) {
            installed += db.package_state(uri_filename(name)) == package_state_installed;
        }
        if (installed != 500) {
            state.SkipWithError("wrong count of installed packages");
        }
    }
    state.counters["packages_per_s"] =
        benchmark::Counter(1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    report_peak_memory(state);
}
BENCHMARK(BM_StatesOf1000InstalledPackages)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
