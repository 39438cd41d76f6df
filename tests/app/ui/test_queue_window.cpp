// The queue in the real test build of the program in window mode (Wine, Xvfb): a click installs a package
// whose download nginx slows down, the cell shows its progress, a pause and a resume continue the file with
// a range request, and the row becomes an installed one with "Uninstall".
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_library/database/package_database.h"
#include "package_library/foundation/uri_filename.h"
#include "tests/support/byte_strings.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/program_fixture.h"
#include "tests/support/repository_folder.h"
#include "tests/support/screen_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vendor_tree.h"

namespace
{

using test_support::temp_dir;

const char kPayloadFolder[] = "C:\\parcelry-queue-window";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QR Slow";

// nginx on the vendor's port that sends every reply at a limited rate and logs each request's Range header
// (the shared vendor tree serves at full speed and logs nothing).
class slow_vendor
{
  public:
    slow_vendor()
    {
        const std::string d = test_support::linux_path(f_dir.path());
        const std::string root = test_support::linux_path(f_root.path());
        for (int attempt = 0; attempt < 40 && f_pid.empty(); ++attempt) {
            const std::string script =
                "d='" + d +
                "'; mkdir -p \"$d/tmp\"\n"
                "cat >\"$d/nginx.conf\" <<'EOF'\n"
                "daemon off; master_process off; worker_processes 1;\n"
                "pid " +
                d + "/nginx.pid; error_log " + d +
                "/error.log;\n"
                "events { worker_connections 64; }\n"
                "http { log_format ranges '$request_method $uri range=$http_range $status';\n"
                "  access_log " +
                d +
                "/access.log ranges; default_type application/octet-stream;\n"
                "  client_body_temp_path " +
                d + "/tmp; proxy_temp_path " + d + "/tmp; fastcgi_temp_path " + d + "/tmp;\n  uwsgi_temp_path " + d +
                "/tmp; scgi_temp_path " + d +
                "/tmp;\n"
                "  server { listen 127.0.0.1:" +
                std::to_string(test_support::kVendorPort) + "; root '" + root +
                "'; location /slow/ { limit_rate 96k; } } }\n"
                "EOF\n"
                "rm -f \"$d/nginx.pid\"\n"
                "timeout 600 /usr/sbin/nginx -p \"$d\" -e \"$d/error.log\" -c \"$d/nginx.conf\" </dev/null "
                ">\"$d/out.log\" 2>&1 &\n"
                "for i in $(seq 1 250); do [ -s \"$d/nginx.pid\" ] && break; sleep 0.02; done\n"
                "cat \"$d/nginx.pid\" 2>/dev/null\n";
            const auto r = test_support::run_host_shell(script);
            if (r.output.empty() || r.output[0] < '0' || r.output[0] > '9') {
                Sleep(250);
                continue;
            }
            f_pid = r.output.substr(0, r.output.find_first_not_of("0123456789"));
        }
        EXPECT_FALSE(f_pid.empty()) << "nginx did not start on the vendor's port";
    }
    ~slow_vendor()
    {
        if (!f_pid.empty()) {
            test_support::run_host_shell("kill " + f_pid + " 2>/dev/null");
        }
    }
    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(test_support::kVendorPort) + path;
    }
    std::string folder(const std::string &relative) const
    {
        const std::string path = f_root.file(relative);
        zodu_filename::uri_filename(path).mkdir_p(0755);
        return path;
    }
    void write(const std::string &relative, const std::string &bytes) const
    {
        folder(relative.substr(0, relative.rfind('/')));
        test_support::write_file(f_root.file(relative), bytes);
    }
    std::string access_log() const
    {
        return test_support::file_exists(f_dir.file("access.log")) ? test_support::read_file(f_dir.file("access.log"))
                                                                   : std::string();
    }

  private:
    temp_dir f_dir;
    temp_dir f_root;
    std::string f_pid;
};

struct find_state {
    std::wstring title;
    const wchar_t *window_class;
    HWND found;
};

BOOL CALLBACK find_child(HWND window, LPARAM data)
{
    auto *state = reinterpret_cast<find_state *>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (_wcsicmp(name, state->window_class) != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (state->title.empty() || state->title == text) {
        state->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible child of the main window of the class (and title, when given), or null.
HWND find_child_window(HWND main, const wchar_t *window_class, const std::wstring &title)
{
    find_state state{title, window_class, nullptr};
    EnumChildWindows(main, find_child, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

// Waits at most timeout_ms for the visible button of that title.
HWND wait_for_button(HWND main, const std::wstring &title, unsigned timeout_ms)
{
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
        if (HWND button = find_child_window(main, L"Button", title)) {
            return button;
        }
        if (GetTickCount64() > end) {
            return nullptr;
        }
        Sleep(100);
    }
}

void click(HWND button)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
}

using test_support::random_bytes;

class QueueWindow : public ::testing::Test
{
  protected:
    QueueWindow()
    {
        test_support::reset_program_state();
        test_support::remove_tree(kPayloadFolder);
    }
    ~QueueWindow() override
    {
        test_support::reset_program_state();
        test_support::remove_tree(kPayloadFolder);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
    }
};

// The repository of one package whose download lasts seconds; the window shows its "Install" button.
HWND publish_and_start(slow_vendor &vendor, test_support::program_process &program)
{
    vendor.write("parcelry/sources/remote-sources.list", "zodu " + vendor.url("/slow/main") + " stable\n");
    vendor.write("slow/main/stable/repo.list", "zodu " + vendor.url("/slow/qr") + " stable\n");
    const std::string repository = vendor.folder("slow/qr/stable");
    test_support::deb_contents contents;
    contents.control = test_support::control_text("qr-slow", "1.0", "X-Human-Readable-Name: QR Slow\n");
    contents.data_files = {{"parcelry-queue-window/slow.bin", random_bytes(1536 * 1024)}};
    test_support::build_deb(repository, "qr-slow_1.0_all.deb", contents);
    {
        temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, repository);
    }
    EXPECT_TRUE(program.started());
    const HWND main = program.wait_for_window(test_support::kProgramPatience);
    EXPECT_NE(main, nullptr);
    return main;
}

TEST_F(QueueWindow, ClickPauseResumeAndInstall)
{
    slow_vendor vendor;
    test_support::program_process program("");
    const HWND main = publish_and_start(vendor, program);
    ASSERT_NE(main, nullptr);
    HWND install = wait_for_button(main, L"Install", test_support::kProgramPatience);
    ASSERT_NE(install, nullptr) << program.output();
    click(install);

    // The download shows in the cell: "Pause" on the button, the bar moving.
    HWND pause = wait_for_button(main, L"Pause", 30000);
    ASSERT_NE(pause, nullptr);
    int position = 0;
    for (ULONGLONG end = GetTickCount64() + 30000; position < 5 && GetTickCount64() < end; Sleep(100)) {
        if (HWND bar = find_child_window(main, PROGRESS_CLASSW, L"")) {
            position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
        }
    }
    EXPECT_GE(position, 5);
    EXPECT_LT(position, 100);
    click(pause);
    HWND resume = wait_for_button(main, L"Resume", 20000);
    ASSERT_NE(resume, nullptr);
    EXPECT_EQ(vendor.access_log().find("qr-slow_1.0_all.deb range=bytes="), std::string::npos) << vendor.access_log();
    click(resume);

    // The resumed download asks for the rest of the file only; then the package installs.
    HWND uninstall = wait_for_button(main, L"Uninstall", 120000);
    EXPECT_NE(uninstall, nullptr) << program.output();
    const std::string log = vendor.access_log();
    EXPECT_NE(log.find("GET /slow/qr/stable/qr-slow_1.0_all.deb range=bytes="), std::string::npos) << log;
    EXPECT_TRUE(test_support::file_exists(std::string(kPayloadFolder) + "\\slow.bin"));
    wchar_t value[1024] = {};
    DWORD size = sizeof(value);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString", RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_NE(std::wstring(value).find(L"-remove qr-slow"), std::wstring::npos);

    // Nothing is busy any more: closing the window ends the run.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();
}

// While a download runs the program is busy: the end of the session is refused when the user cancels the
// question, and closing the window asks, holds the queue and quits at once; the download waits in the saved
// queue for the next start.
TEST_F(QueueWindow, BusyDownloadAsksBeforeTheSessionOrTheWindowEnds)
{
    slow_vendor vendor;
    test_support::program_process program("");
    const HWND main = publish_and_start(vendor, program);
    ASSERT_NE(main, nullptr);
    HWND install = wait_for_button(main, L"Install", test_support::kProgramPatience);
    ASSERT_NE(install, nullptr) << program.output();
    click(install);
    ASSERT_NE(wait_for_button(main, L"Pause", 30000), nullptr);

    test_support::running_process end_session("wineboot.exe --end-session");
    ASSERT_TRUE(end_session.started());
    HWND box = program.wait_for_window(test_support::kProgramPatience, "#32770", "Vorlex Parcelry Busy");
    ASSERT_NE(box, nullptr) << program.output();
    EXPECT_TRUE(test_support::click_box_button(box, IDCANCEL));
    end_session.wait(test_support::kProgramPatience);
    Sleep(500);
    EXPECT_TRUE(program.running()) << "the session's end was refused";

    PostMessageW(main, WM_CLOSE, 0, 0);
    box = program.wait_for_window(test_support::kProgramPatience, "#32770", "Vorlex Parcelry Busy");
    ASSERT_NE(box, nullptr) << program.output();
    EXPECT_TRUE(test_support::click_box_button(box, IDOK));
    EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();
    const std::string queue = test_support::program_cache_folder() + "\\core\\state.queue";
    ASSERT_TRUE(test_support::file_exists(queue));
    EXPECT_NE(test_support::read_file(queue).find("/slow/qr/stable/qr-slow_1.0_all.deb"), std::string::npos);
}

struct top_level_state {
    DWORD process;
    HWND skip;
    HWND found;
};

BOOL CALLBACK find_top_level(HWND window, LPARAM data)
{
    auto *state = reinterpret_cast<top_level_state *>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (process == state->process && window != state->skip && IsWindowVisible(window) &&
        wcscmp(name, L"VxTolva") == 0) {
        state->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program's visible window of class "VxTolva" other than the main window (the progress window), or null.
HWND progress_window(const test_support::program_process &program, HWND main)
{
    top_level_state state{program.process_id(), main, nullptr};
    EnumWindows(find_top_level, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

// The bytes of a file another process is writing; empty while it is missing.
std::string shared_read(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::string bytes(65536, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

bool wait_for_text(const std::string &path, const std::string &part, unsigned timeout_ms)
{
    for (const ULONGLONG end = GetTickCount64() + timeout_ms; GetTickCount64() < end; Sleep(100)) {
        if (shared_read(path).find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The progress window's pixels, once the log watcher (polling once a second) has shown the latest line.
test_support::screen_region settled_picture(HWND window)
{
    Sleep(2000);
    RECT frame = {};
    GetWindowRect(window, &frame);
    return test_support::screen_region(frame);
}

// A package configured with "X-Modal-Install" and its own progress log: the progress window shows the log's
// lines while the postinst writes them (paced by a helper program: WScript.Sleep is a stub under Wine).
TEST_F(QueueWindow, AModalPackageShowsItsProgressLogInTheProgressWindow)
{
    const char *build = std::getenv("PARCELRY_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string pace = test_support::read_file(std::string("Z:") + build + "/tests/pace_fixture.exe");
    const std::string log = "C:\\parcelry-queue-log\\progress.log";
    const std::string script = "@echo 20 Preparing>>" + log + "\r\n@C:\\parcelry-queue-log\\pace.exe 4000\r\n" +
                               "@echo 70 Writing the settings of the package, please wait>>" + log +
                               "\r\n@C:\\parcelry-queue-log\\pace.exe 4000\r\n@echo 100 Done>>" + log + "\r\n";
    test_support::vendor_tree vendor;
    ASSERT_TRUE(vendor.serving());
    vendor.write("parcelry/sources/remote-sources.list", "zodu " + vendor.url("/fast/main") + " stable\n");
    vendor.write("fast/main/stable/repo.list", "zodu " + vendor.url("/fast/qr") + " stable\n");
    const std::string repository = vendor.folder("fast/qr/stable");
    test_support::deb_contents contents;
    contents.control = test_support::control_text(
        "qr-modal", "1.0", "X-Human-Readable-Name: QR Modal\nX-Modal-Install: yes\nX-Progress-LogFile: " + log + "\n");
    contents.data_files = {{"parcelry-queue-log/pace.exe", pace}};
    contents.control_files = {{"postinst.bat", script}};
    test_support::build_deb(repository, "qr-modal_1.0_all.deb", contents);
    {
        temp_dir scratch;
        package_database database;
        test_support::make_database(database, scratch.path());
        test_support::save_index_of(database, repository);
    }

    test_support::program_process program("");
    const HWND main = program.wait_for_window(test_support::kProgramPatience);
    ASSERT_NE(main, nullptr) << "exit code " << program.wait(0) << ", output:\n" << program.output();
    HWND install = wait_for_button(main, L"Install", test_support::kProgramPatience);
    ASSERT_NE(install, nullptr) << program.output();
    click(install);

    ASSERT_TRUE(wait_for_text(log, "20 Preparing", 60000)) << program.output();
    HWND dialog = progress_window(program, main);
    ASSERT_NE(dialog, nullptr) << "the progress window is shown while the package configures";
    const test_support::screen_region first = settled_picture(dialog);
    ASSERT_TRUE(wait_for_text(log, "70 Writing", 30000));
    const test_support::screen_region second = settled_picture(dialog);
    ASSERT_FALSE(first.empty());
    const std::uint32_t background = first.dominant_colour();
    // The second line is longer and the ring further on: the window shows more than for the first.
    EXPECT_GT(second.fraction_unlike(background), first.fraction_unlike(background) + 0.005);

    EXPECT_NE(wait_for_button(main, L"Uninstall", 60000), nullptr) << program.output();
    EXPECT_EQ(progress_window(program, main), nullptr) << "hidden once the package is configured";
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(test_support::kProgramPatience), 0) << program.output();
    test_support::remove_tree("C:\\parcelry-queue-log");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QR Modal");
}

} // namespace
