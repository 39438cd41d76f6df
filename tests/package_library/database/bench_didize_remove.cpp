// Removing a package of 5,000 files (the shared 210 MB benchmark tree) and one of 20,000 files of 1 KiB,
// under Wine, beside the minimal Win32 remover of the same files (the floor under Wine, where every
// deletion goes through wineserver) and native `dpkg --root=DIR -r` of the same packages (the native
// reference); the three in turns, each from files written to disk.
#include "package_library/database/didize_remove.h"

// The benchmark library is linked statically.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "package_library/database/package_database.h"
#include "package_library/foundation/libutf8.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/installed_package.h"
#include "tests/support/minimal_remover.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::linux_path;
using test_support::run_host_shell;
using zodu_filename::uri_filename;

// The tree of a package: the shared 5,000-file tree of run-benchmarks.sh, or count files of 1 KiB in
// 100 folders, made natively under folder/tree.
std::string make_tree(const test_support::temp_dir& dir, int count)
{
    const std::string tree = linux_path(dir.path()) + "/tree";
    const char* shared = std::getenv("PARCELRY_BENCH_DATA");
    const std::string source = count == 5000 && shared != nullptr ? std::string(shared) + "/tree" : "";
    const std::string script =
        "import os, shutil, sys\n"
        "tree, count, source = sys.argv[1], int(sys.argv[2]), sys.argv[3]\n"
        "data = tree + '/usr/share/bench'\n"
        "os.makedirs(tree + '/DEBIAN')\n"
        "if source:\n"
        "    shutil.copytree(source, data)\n"
        "else:\n"
        "    kib = os.urandom(1024)\n"
        "    for i in range(count):\n"
        "        folder = data + '/d%02d' % (i % 100)\n"
        "        os.makedirs(folder, exist_ok=True)\n"
        "        open(folder + '/f%05d' % i, 'wb').write(kib)\n"
        "open(tree + '/DEBIAN/control', 'w').write('Package: bench\\nVersion: 1.0\\nArchitecture: all\\n"
        "Maintainer: Test Maker <maker@example.com>\\nDescription: benchmark package\\n')\n";
    test_support::write_file(dir.file("tree.py"), script);
    const auto made =
        run_host_shell("p=/usr/bin/python3; [ -x \"$p\" ] || p=python3; \"$p\" '" + linux_path(dir.file("tree.py")) +
                           "' '" + tree + "' " + std::to_string(count) + " '" + source + "'",
                       600000);
    if (made.exit_code != 0) {
        std::fprintf(stderr, "tree: %s\n", made.output.c_str());
    }
    return tree;
}

// The installed files and folders of the tree, as the loader names them ("/usr/...", folders with "/").
test_support::installed_package package_of_tree(const std::string& tree)
{
    const auto listed = run_host_shell(
        "cd '" + tree + "' && find usr -type d -printf '/%p/\\n' && find usr -type f -printf '/%p\\n'", 600000);
    test_support::installed_package package("bench");
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            continue;
        }
        (line.back() == '/' ? package.data_folders : package.data_files).push_back(line);
    }
    return package;
}

// Bytes in the files of a folder tree.
std::uint64_t tree_bytes(const std::wstring& folder)
{
    std::uint64_t total = 0;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            total += tree_bytes(folder + L"\\" + name);
        } else {
            total += (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return total;
}

// Measures the backup folder once, when the last record has been handled, and the seconds that took
// (left out of the removal's time).
struct backup_probe {
    std::wstring folder;
    std::uint64_t bytes = 0;
    double seconds = 0;
};

bool probe_backup(memfile::memory_file*, std::uint64_t done, std::uint64_t total, void* data)
{
    auto* probe = static_cast<backup_probe*>(data);
    if (done == total) {
        const auto start = std::chrono::steady_clock::now();
        probe->bytes = tree_bytes(probe->folder);
        probe->seconds += test_support::seconds_since(start);
    }
    return false;
}

// The package's files and folders in its index's order (by name, a folder before its contents).
std::vector<std::string> names_in_package_order(const test_support::installed_package& package)
{
    std::vector<std::string> names = package.data_files;
    names.insert(names.end(), package.data_folders.begin(), package.data_folders.end());
    std::sort(names.begin(), names.end());
    return names;
}

// One package's tree, its file list and (for dpkg) its .deb, made once and shared by all sides.
struct removal_fixture {
    explicit removal_fixture(int files)
        : count(files), tree(make_tree(dir, files)), package(package_of_tree(tree)),
          names(names_in_package_order(package))
    {
    }
    int count;
    test_support::temp_dir dir;
    std::string tree;
    test_support::installed_package package;
    std::vector<std::string> names;
    std::string deb;
    double backup_mib = 0;
};

// A fresh root with the package's files copied into it and written to disk (as dpkg's install leaves
// them for the native side).
std::string fresh_root(const removal_fixture& fixture)
{
    const std::string root = fixture.dir.file("root");
    test_support::remove_tree(root);
    CreateDirectoryW(libutf8::utf8_to_wide(root).c_str(), nullptr);
    const auto copied = run_host_shell("mkdir -p '" + linux_path(root) + "/usr' && cp -r '" + fixture.tree +
                                           "/usr/.' '" + linux_path(root) + "/usr/' && sync",
                                       600000);
    if (copied.exit_code != 0) {
        throw std::runtime_error("cannot copy the tree: " + copied.output);
    }
    return root;
}

// The library's removal of the package from a fresh root, in seconds.
double library_remove(removal_fixture& fixture)
{
    const std::string root = fresh_root(fixture);
    double seconds = 0;
    {
        package_database db;
        test_support::make_database(db, root);
        test_support::record_installed_package(root + "/admin", fixture.package);
        database_lock_guard lock(db, "bench");
        backup_probe probe{libutf8::utf8_to_wide(root + "/admin/tmp/backup")};
        db.set_progress_callback(probe_backup, &probe);

        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        didize_remove remove(db);
        remove.add_package("bench");
        const std::int32_t valid = remove.validate();
        const std::int32_t removed = valid == 0 ? remove.remove() : -1;
        QueryPerformanceCounter(&end);
        seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) -
                  probe.seconds;
        if (removed != 0) {
            throw std::runtime_error("the removal failed");
        }
        fixture.backup_mib = static_cast<double>(probe.bytes) / (1 << 20);
    }
    test_support::remove_tree(root);
    return seconds;
}

// The minimal remover over the package's names in a fresh root, in seconds.
double minimal_remove(const removal_fixture& fixture)
{
    const std::string root = fresh_root(fixture);
    const std::wstring wide_root = libutf8::utf8_to_wide(root);
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t removed = test_support::remove_minimally(wide_root, fixture.names);
    const double seconds = test_support::seconds_since(start);
    test_support::remove_tree(root);
    if (removed != static_cast<std::int64_t>(fixture.names.size())) {
        throw std::runtime_error("the minimal remover deleted " + std::to_string(removed) + " of " +
                                 std::to_string(fixture.names.size()) + " names");
    }
    return seconds;
}

// Native dpkg in a scratch root: the package installed, then `dpkg -r` timed in the shell.
double native_dpkg_remove(removal_fixture& fixture)
{
    const std::string root = linux_path(fixture.dir.path()) + "/dpkg-root";
    if (fixture.deb.empty()) {
        const std::string deb = linux_path(fixture.dir.path()) + "/bench.deb";
        const auto built = run_host_shell(
            "dpkg-deb --root-owner-group -Znone --build '" + fixture.tree + "' '" + deb + "' >/dev/null", 600000);
        if (built.exit_code != 0) {
            throw std::runtime_error("dpkg-deb failed: " + built.output);
        }
        fixture.deb = deb;
    }
    const auto run = run_host_shell(
        "set -e; r='" + root +
            "'; rm -rf \"$r\"; mkdir -p \"$r/var/lib/dpkg/info\" \"$r/var/lib/dpkg/updates\" "
            "\"$r/var/lib/dpkg/triggers\"; touch \"$r/var/lib/dpkg/status\" \"$r/var/lib/dpkg/available\"; "
            "dpkg --root=\"$r\" -i '" +
            fixture.deb +
            "' >/dev/null 2>&1; sync; "
            "t0=$(date +%s.%N); dpkg --root=\"$r\" -r bench >/dev/null 2>&1; t1=$(date +%s.%N); "
            "echo \"$t1 - $t0\" | bc -l; rm -rf \"$r\"",
        600000);
    const double seconds = std::atof(run.output.c_str());
    if (run.exit_code != 0 || seconds <= 0) {
        throw std::runtime_error("dpkg failed: " + run.output);
    }
    return seconds;
}

constexpr int kRounds = 3;

// The packages of 5,000 and of 20,000 files, each made when its bodies first run.
std::unique_ptr<removal_fixture> fixtures[2];

removal_fixture& fixture_of(int which, int count)
{
    if (fixtures[which] == nullptr) {
        fixtures[which] = std::make_unique<removal_fixture>(count);
    }
    return *fixtures[which];
}

// The library's removal, the minimal remover's and dpkg's of a package of count files, in turns.
test_support::alternating_bodies& removals(int count)
{
    const auto of = [](int which, int files) {
        return std::vector<test_support::alternating_bodies::body>{
            [=] { return library_remove(fixture_of(which, files)); },
            [=] { return minimal_remove(fixture_of(which, files)); },
            [=] { return native_dpkg_remove(fixture_of(which, files)); }};
    };
    static test_support::alternating_bodies sets[2] = {{kRounds, of(0, 5000)}, {kRounds, of(1, 20000)}};
    return sets[count == 5000 ? 0 : 1];
}

void BM_LibraryRemove(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    removals(count).report(state, 0);
    state.counters["files"] = count;
    state.counters["backup_MiB"] = fixture_of(count == 5000 ? 0 : 1, count).backup_mib;
    state.counters["peak_private_MiB"] = test_support::peak_private_mib();
}

void BM_MinimalRemover(benchmark::State& state)
{
    removals(static_cast<int>(state.range(0))).report(state, 1);
}

// The fixture of a count goes once all its sides have been reported.
void BM_NativeDpkgRemove(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    removals(count).report(state, 2);
    fixtures[count == 5000 ? 0 : 1].reset();
}

BENCHMARK(BM_LibraryRemove)->Arg(5000)->Arg(20000)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalRemover)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeDpkgRemove)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The removal is held to the floor under Wine; dpkg's native time is printed as the reference.
    return test_support::run_benchmarks_with_ratios(
        argc, argv,
        {
            {"BM_LibraryRemove/5000/iterations:3/manual_time", "BM_MinimalRemover/5000/iterations:3/manual_time", 1.2},
            {"BM_LibraryRemove/20000/iterations:3/manual_time", "BM_MinimalRemover/20000/iterations:3/manual_time",
             1.2},
            {"BM_LibraryRemove/5000/iterations:3/manual_time", "BM_NativeDpkgRemove/5000/iterations:3/manual_time", 0},
            {"BM_LibraryRemove/20000/iterations:3/manual_time", "BM_NativeDpkgRemove/20000/iterations:3/manual_time",
             0},
            {"BM_MinimalRemover/5000/iterations:3/manual_time", "BM_NativeDpkgRemove/5000/iterations:3/manual_time", 0},
            {"BM_MinimalRemover/20000/iterations:3/manual_time", "BM_NativeDpkgRemove/20000/iterations:3/manual_time",
             0},
        });
}
