// The package list's window: the processor time of one wheel notch (the scroll and every paint it
// causes) in a list of 30, 5,000 and 63,409 rows (the size of a table of Debian's packages), made by the
// real controller, table, scroll and main views in a window of this process painted as the main window
// paints; and the test build of the program from its start to a shown list of 5,000 packages served by
// the vendor's tree on loopback.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/core/vx_environment.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/ui/view_input.h"
#include "app/ui/vx_tolva_main_view.h"
#include "app/ui/vx_tolva_scroll_view.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "tests/app/ui/package_list_fixture.h"
#include "tests/support/bench_ratios.h"
#include "tests/support/debian_repository.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/program_fixture.h"
#include "tests/support/vendor_tree.h"

namespace
{

constexpr int kClientWidth = 960;
constexpr int kClientHeight = 740;
// Notches of one measured round: down, then as many up, so that every list has room for them.
constexpr int kNotchesEachWay = 20;

// The main window's parts as the program makes them, over a controller of this process.
class list_parts : public VxTolvaMainViewParts
{
  public:
    explicit list_parts(VxTolvaTableViewController *controller) : f_controller(controller) {}
    VxTolvaNestingView *MakeScrollView(HWND window) override { return new VxTolvaScrollView(window); }
    VxTolvaView *MakeTableView(HWND window) override { return new VxTolvaTableView(window); }
    void SetControllerTableView(VxTolvaView *table) override
    {
        f_controller->SetTableView(static_cast<VxTolvaTableView *>(table));
    }
    void ControllerIdleCommand() override {}
    char *GetRepositoryURLsText() override { return nullptr; }

  private:
    VxTolvaTableViewController *f_controller;
};

// Rows as a repository of that size gives them: mostly available packages in a few groups, some
// installed, a few updates, descriptions of one to three sentences.
std::vector<package_list_test::row_fixture> rows_of(int count)
{
    static const char *const sentences[] = {
        "Keeps the files of a small office in order and finds them again by their contents.",
        " Comes with a command-line tool, a service that runs in the background and a manual.",
        " This release brings faster start-up, fewer prompts and fixes for the issues users reported.",
    };
    static const char *const groups[] = {"Vorlex", "Utilities", "Office", "Development"};
    std::vector<package_list_test::row_fixture> rows;
    rows.reserve(count);
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof(name), "package-%05d", i);
        package_list_test::row_fixture row;
        row.name = name;
        row.display = "Package " + std::to_string(i);
        row.group = groups[i % 4];
        row.installed = i % 500 == 7;
        row.update = i % 1000 == 7 ? "2.0.0" : "";
        for (int s = 0; s <= i % 3; ++s) {
            row.description += sentences[s];
        }
        rows.push_back(row);
    }
    return rows;
}

class list_window;
list_window *g_window = nullptr;

// The list in a shown window of this process: its paint and input go to the main view as in the program.
class list_window
{
  public:
    explicit list_window(int rows)
    {
        VxEnvironment::init();
        WNDCLASSW window_class = {};
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = L"ParcelryBenchList";
        RegisterClassW(&window_class);
        RECT outer = {0, 0, kClientWidth, kClientHeight};
        const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
        AdjustWindowRect(&outer, style, FALSE);
        f_window = CreateWindowExW(0, L"ParcelryBenchList", L"Package list", style, 0, 0, outer.right - outer.left,
                                   outer.bottom - outer.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (f_window == nullptr) {
            return;
        }
        g_window = this;
        f_ui.set_window(f_window);
        package_list_test::clear_queue();
        f_controller = std::make_unique<VxTolvaTableViewController>();
        f_controller->mInitialCollectionDone = true; // no first-table analytics or self-update check
        f_parts = std::make_unique<list_parts>(f_controller.get());
        f_root = std::make_unique<VxTolvaMainView>(f_window, f_parts.get());
        RECT client = {};
        GetClientRect(f_window, &client);
        f_root->SetFrame(&client, false);
        f_controller->mPackageTable = package_list_test::make_table(rows_of(rows));
        f_controller->ApplyPackageTable();
        ShowWindow(f_window, SW_SHOW);
        UpdateWindow(f_window);
        pump();
        f_rows = f_controller->mTableView != nullptr ? f_controller->mTableView->GetRowRecordCount() : 0;
    }
    ~list_window()
    {
        if (f_controller != nullptr) {
            f_controller->SetTableView(nullptr);
        }
        f_root.reset();
        f_controller.reset();
        package_list_test::clear_queue();
        if (f_window != nullptr) {
            DestroyWindow(f_window);
        }
        g_window = nullptr;
    }

    bool ready() const { return f_window != nullptr && f_rows > 0; }
    int rows() const { return f_rows; }

    // One notch down (or up) over the middle of the list, and every message it leads to.
    void notch(bool down)
    {
        RECT r = {};
        GetWindowRect(f_window, &r);
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessageW(f_window, WM_MOUSEWHEEL, MAKEWPARAM(0, down ? -WHEEL_DELTA : WHEEL_DELTA), at);
        pump();
    }

    // The scroll position of the list.
    int position() const
    {
        auto *scroll = static_cast<VxTolvaScrollView *>(f_root->GetScrollView());
        return scroll != nullptr ? scroll->GetPosition() : -1;
    }

  private:
    static void pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        list_window *self = g_window;
        if (self == nullptr || self->f_root == nullptr) {
            return DefWindowProcW(window, message, wParam, lParam);
        }
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            self->f_ui.set_paint_dc(BeginPaint(window, &paint));
            self->f_root->Draw(true);
            EndPaint(window, &paint);
            self->f_ui.set_paint_dc(nullptr);
            return 0;
        }
        if (message == WM_CTLCOLORSTATIC) {
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        bool runDefault = true;
        self->f_input.Deliver(self->f_root.get(), true, message, wParam, lParam, &runDefault);
        return runDefault ? DefWindowProcW(window, message, wParam, lParam) : 0;
    }

    test_support::fake_app_services f_services;
    test_support::fake_ui_services f_ui;
    HWND f_window = nullptr;
    std::unique_ptr<VxTolvaTableViewController> f_controller;
    std::unique_ptr<list_parts> f_parts;
    std::unique_ptr<VxTolvaMainView> f_root;
    VxTolvaViewInput f_input;
    int f_rows = 0;
};

// The processor time (user and kernel) of this process so far, in seconds.
double processor_seconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        return 0;
    }
    auto seconds = [](const FILETIME &t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Rounds of notches down and back up; each iteration's time is the processor time of one notch.
void BM_WheelNotch(benchmark::State &state)
{
    list_window list(static_cast<int>(state.range(0)));
    if (!list.ready()) {
        state.SkipWithError("the list could not be made");
        return;
    }
    double wall = 0;
    int down = 0;
    for (auto _ : state) {
        const double before = processor_seconds();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2 * kNotchesEachWay; ++i) {
            list.notch(i < kNotchesEachWay);
            if (i == kNotchesEachWay - 1) {
                down = list.position();
            }
        }
        wall += test_support::seconds_since(start);
        state.SetIterationTime((processor_seconds() - before) / (2 * kNotchesEachWay));
    }
    state.counters["rows"] = list.rows();
    state.counters["wall_ms_per_notch"] =
        1000.0 * wall / (2.0 * kNotchesEachWay * static_cast<double>(state.iterations()));
    state.counters["pixels_per_notch"] = static_cast<double>(down) / kNotchesEachWay;
    state.counters["position_after"] = list.position();
}
BENCHMARK(BM_WheelNotch)
    ->Arg(30)
    ->Arg(5000)
    ->Arg(63409)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseManualTime();

BOOL CALLBACK note_install_button(HWND window, LPARAM data)
{
    wchar_t name[16] = {};
    wchar_t text[32] = {};
    GetClassNameW(window, name, 16);
    GetWindowTextW(window, text, 32);
    if (lstrcmpiW(name, L"Button") == 0 && lstrcmpW(text, L"Install") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<bool *>(data) = true;
        return FALSE;
    }
    return TRUE;
}

// The vendor's tree naming one source, whose repository holds 5,000 packages.
struct served_repository {
    served_repository()
    {
        if (!vendor.serving()) {
            missing = "nginx could not serve the vendor's port";
            return;
        }
        vendor.write("parcelry/sources/remote-sources.list", "zodu " + vendor.url("/repos/main") + " stable\n");
        vendor.write("repos/main/stable/repo.list", "zodu " + vendor.url("/repos/big") + " stable\n");
        if (!test_support::make_generated_repository(vendor.folder("repos/big/stable"), 5000, "bench")) {
            missing = "the repository could not be made";
        }
    }
    test_support::vendor_tree vendor;
    const char *missing = nullptr;
};

// From the start of the program (a first start: no database, lists or preferences) until its list shows
// the packages' Install buttons; then the program is closed.
void BM_StartToShownList(benchmark::State &state)
{
    served_repository repository;
    if (repository.missing != nullptr) {
        state.SkipWithError(repository.missing);
        return;
    }
    bool shown = false;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::reset_program_state();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        test_support::program_process program("");
        HWND window = program.wait_for_window(test_support::kProgramPatience);
        shown = false;
        while (window != nullptr && !shown && program.running() &&
               test_support::seconds_since(start) < test_support::kProgramPatience / 1000.0) {
            EnumChildWindows(window, note_install_button, reinterpret_cast<LPARAM>(&shown));
            if (!shown) {
                Sleep(10);
            }
        }
        const double seconds = test_support::seconds_since(start);
        total += seconds;
        state.SetIterationTime(seconds);
        state.PauseTiming();
        if (window != nullptr) {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        if (program.wait(60000) < 0) {
            program.kill();
        }
        state.ResumeTiming();
        if (!shown) {
            static std::string message;
            message = "no list was shown; the program's output:\n" + program.output();
            state.SkipWithError(message.c_str());
            break;
        }
    }
    test_support::reset_program_state();
    if (shown) {
        state.SetLabel(test_support::target_text("seconds", total / static_cast<double>(state.iterations()), 3.0));
    }
}
BENCHMARK(BM_StartToShownList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    return test_support::run_benchmarks_with_ratios(
        argc, argv,
        {
            {"BM_WheelNotch/5000/iterations:10/manual_time", "BM_WheelNotch/30/iterations:10/manual_time", 1.5},
            {"BM_WheelNotch/63409/iterations:10/manual_time", "BM_WheelNotch/30/iterations:10/manual_time", 1.5},
        });
}
