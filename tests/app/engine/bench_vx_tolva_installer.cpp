// The installer thread's cost over the library's own transactions: installing and removing the shared
// 5,000-file package (210 MB) with the library's calls alone and through the installer's requests, over
// the manager's database, and the removal preflight of those 5,000 files. The library's and the
// installer's install run in turns, after a warm-up round of each, as do their removals: each side pays
// the same warm state.
#include "app/engine/vx_tolva_installer.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/engine/vx_tolva_manager.h"
#include "package_library/database/didize_install.h"
#include "package_library/database/didize_remove.h"
#include "package_library/database/package_database.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/install_runs.h"
#include "tests/support/window_fixture.h"

namespace
{

const char kName[] = "big";

std::string package_file()
{
    const char *dir = std::getenv("PARCELRY_BENCH_DATA");
    return dir != nullptr ? std::string("Z:") + dir + "/big_1.0_all.deb" : std::string();
}

// The manager over the prefix's database, the package listed in its table, a window for the replies.
struct installer_setup {
    installer_setup()
    {
        manager = VxTolvaManager::GetInstance();
        ready = manager != nullptr && manager->Initialize() && manager->HasLock() &&
                VxTolvaInstaller::GetInstance() != nullptr;
        if (ready) {
            VxPackageTable *table = VxTolvaManager::CreatePackageTable();
            PackageInfoRecord row = {};
            row.package = vkDuplicateString(kName);
            *table << row;
            manager->ReplacePackageTable(table);
            VxTolvaInstaller::SetClientWindow(client.get());
        }
    }
    package_database &database() { return *manager->GetDatabase(); }

    test_support::fake_app_services services{true};
    test_support::window_fixture client;
    VxTolvaManager *manager = nullptr;
    bool ready = false;
};

installer_setup &setup()
{
    static installer_setup *instance = new installer_setup();
    return *instance;
}

bool library_install()
{
    didize_install install(&setup().database());
    install.add_package(package_file());
    if (install.validate() != 0 || !install.pre_configure()) {
        return false;
    }
    const std::int32_t index = install.unpack();
    return index >= 0 && install.configure(index);
}

bool library_remove()
{
    didize_remove remove(setup().database());
    remove.add_package(kName);
    return remove.validate() == 0 && remove.remove() >= 0;
}

// One transaction through the installer's requests, waiting for its last reply: whether it succeeded.
bool installer_run(bool install)
{
    static const std::string path = package_file();
    VxTolvaInstaller::Cleanup();
    VxTolvaInstaller::Reset();
    if (!VxTolvaInstaller::AddPackage(install, kName, install ? path.c_str() : nullptr, nullptr)) {
        return false;
    }
    VxTolvaInstaller::StartInstall();
    MSG message;
    const ULONGLONG deadline = GetTickCount64() + 600000;
    while (setup().client.next_message(kVxTolvaMessage_InstallerReply, deadline, message)) {
        const WPARAM code = message.wParam;
        if (code >= kVxTolvaInstaller_UnpackStarted && code <= kVxTolvaInstaller_RemoveDone) {
            InstallReply *reply = reinterpret_cast<InstallReply *>(message.lParam);
            const int result = reply->result;
            VxTolvaInstaller::ReleaseReply(reply);
            if (code == kVxTolvaInstaller_Installed || code == kVxTolvaInstaller_RemoveDone) {
                return result == 0;
            }
            if (result != 0) {
                return false;
            }
        } else if (code == kVxTolvaInstaller_Error) {
            VxTolvaInstaller::FreeErrorRecord(reinterpret_cast<InstallerError *>(message.lParam));
            return false;
        } else if ((code == kVxTolvaInstaller_ValidateDone || code == kVxTolvaInstaller_PreconfigureDone) &&
                   message.lParam != 0) {
            return false;
        }
    }
    return false;
}

bool usable(benchmark::State &state)
{
    if (package_file().empty()) {
        state.SkipWithError("PARCELRY_BENCH_DATA is not set (run make bench)");
        return false;
    }
    if (!setup().ready) {
        state.SkipWithError("the manager did not start");
        return false;
    }
    return true;
}

// Each benchmark starts with the package removed (or installed, for the removals), untimed.
void prepare(bool installed)
{
    VxTolvaInstaller::Cleanup(); // a run that was cut short may have left the package half installed
    const bool present = setup().database().package_state_or_unknown(zodu_filename::uri_filename(std::string(kName))) ==
                         package_state_installed;
    if (present && !installed) {
        installer_run(false);
    } else if (!present && installed) {
        installer_run(true);
    }
}

// One transaction from the package's state before it (removed for an install, installed for a removal,
// made so untimed): its seconds; throws what of it failed.
double timed_transaction(bool install, bool through_installer)
{
    prepare(!install);
    const auto start = std::chrono::steady_clock::now();
    const bool done = through_installer ? installer_run(install) : install ? library_install() : library_remove();
    const double seconds = test_support::seconds_since(start);
    if (!done) {
        throw std::runtime_error(std::string(through_installer ? "the installer's " : "the library's ") +
                                 (install ? "install failed" : "removal failed"));
    }
    return seconds;
}

// An even number: each side runs first in as many rounds as the other.
constexpr int kRounds = 4;

// The library's and the installer's transactions of one kind in turns, after a round of each untimed.
test_support::alternating_bodies &transactions(bool install)
{
    static test_support::alternating_bodies kinds[2] = {
        {kRounds, {[] { return timed_transaction(true, false); }, [] { return timed_transaction(true, true); }}, 1},
        {kRounds, {[] { return timed_transaction(false, false); }, [] { return timed_transaction(false, true); }}, 1},
    };
    return kinds[install ? 0 : 1];
}

void BM_LibraryInstall(benchmark::State &state)
{
    if (usable(state)) {
        transactions(true).report(state, 0);
    }
}
BENCHMARK(BM_LibraryInstall)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

void BM_InstallerInstall(benchmark::State &state)
{
    if (usable(state)) {
        transactions(true).report(state, 1);
    }
}
BENCHMARK(BM_InstallerInstall)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

void BM_Preflight(benchmark::State &state)
{
    if (!usable(state)) {
        return;
    }
    prepare(true);
    for (auto _ : state) {
        if (!VxTolvaInstaller::PreflightRemove(kName)) {
            state.SkipWithError("a file counted as in use");
        }
    }
    state.counters["files"] = static_cast<double>(
        setup().database().package_file_map(zodu_filename::uri_filename(std::string(kName))).size());
}
BENCHMARK(BM_Preflight)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LibraryRemove(benchmark::State &state)
{
    if (usable(state)) {
        transactions(false).report(state, 0);
    }
}
BENCHMARK(BM_LibraryRemove)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

void BM_InstallerRemove(benchmark::State &state)
{
    if (usable(state)) {
        transactions(false).report(state, 1);
    }
}
BENCHMARK(BM_InstallerRemove)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    return test_support::run_benchmarks_with_ratios(
        argc, argv,
        {{"BM_InstallerInstall/iterations:4/manual_time", "BM_LibraryInstall/iterations:4/manual_time", 1.10},
         {"BM_InstallerRemove/iterations:4/manual_time", "BM_LibraryRemove/iterations:4/manual_time", 1.10}});
}
