#include "tests/support/view_lab_client.h"

#include <cstdlib>
#include <sstream>

#include "package_library/foundation/libutf8.h"
#include "tests/support/view_lab_protocol.h"

namespace test_support {

namespace {

std::vector<std::string> words_of(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> read_lines(const std::string& path)
{
    // Opened with every sharing mode, so that the lab can move its next state over the file meanwhile.
    HANDLE file =
        CreateFileW(libutf8::utf8_to_wide(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string build_path(const std::string& relative)
{
    const char* build = std::getenv("PARCELRY_BUILD_DIR");
    return build != nullptr ? std::string(build) + "/" + relative : relative;
}

} // namespace

std::vector<std::string> view_lab_state::find(const std::string& key, const std::string& first) const
{
    for (const std::string& line : f_lines) {
        std::vector<std::string> words = words_of(line);
        if (words.empty() || words[0] != key || (!first.empty() && (words.size() < 2 || words[1] != first))) {
            continue;
        }
        words.erase(words.begin());
        return words;
    }
    return {};
}

std::vector<std::vector<std::string>> view_lab_state::all(const std::string& key) const
{
    std::vector<std::vector<std::string>> found;
    for (const std::string& line : f_lines) {
        std::vector<std::string> words = words_of(line);
        if (!words.empty() && words[0] == key) {
            words.erase(words.begin());
            found.push_back(words);
        }
    }
    return found;
}

std::string view_lab_state::text(const std::string& key, const std::string& first) const
{
    const std::string start = key + " " + first + " ";
    for (const std::string& line : f_lines) {
        if (line.compare(0, start.size(), start) == 0) {
            return line.substr(start.size());
        }
    }
    return "";
}

RECT view_lab_state::frame(const std::string& view) const
{
    const std::vector<std::string> w = find("view", view);
    if (w.size() < 5) {
        return {};
    }
    return {std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4])};
}

RECT view_lab_state::screen_frame(const std::string& view) const
{
    RECT r = frame(view);
    const std::vector<std::string> origin = find("origin");
    if (origin.size() == 2) {
        OffsetRect(&r, std::stoi(origin[0]), std::stoi(origin[1]));
    }
    return r;
}

POINT view_lab_state::screen_point(const std::string& view, double fx, double fy) const
{
    const RECT r = screen_frame(view);
    return {r.left + static_cast<LONG>((r.right - r.left) * fx), r.top + static_cast<LONG>((r.bottom - r.top) * fy)};
}

HWND view_lab_state::control(const std::string& view) const
{
    const std::vector<std::string> w = find("view", view);
    return w.size() < 6 ? nullptr : reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(w[5])));
}

view_lab::view_lab(const std::string& scene, const std::vector<std::pair<std::string, std::string>>& inputs,
                   const std::string& locale, const std::vector<std::pair<std::string, std::string>>& environment)
{
    f_state_file = f_dir.file("state.txt");
    std::vector<std::pair<std::string, std::string>> variables = environment;
    variables.emplace_back(kViewLab_StateFileVariable, f_state_file);
    for (const auto& input : inputs) {
        variables.emplace_back(kViewLab_InputVariablePrefix + input.first, input.second);
    }
    const std::string lab = build_path("tests/view_lab.exe");
    if (locale.empty()) {
        f_process = std::make_unique<running_process>("\"" + lab + "\" " + scene, variables);
    } else {
        // Through the Linux shell, so that Wine starts the lab in that locale.
        const char* display = std::getenv("DISPLAY");
        const std::string command = "LANG=" + locale + " LC_ALL=" + locale + " WINEPREFIX='" + build_path("wine") +
                                    "' DISPLAY='" + (display != nullptr ? display : "") +
                                    "' WINEDEBUG=-all exec /usr/bin/wine '" + lab + "' " + scene;
        f_process = std::make_unique<running_process>("Z:\\bin\\sh -c \"" + command + "\"", variables);
    }
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetTickCount64() < deadline) {
        const std::vector<std::string> lines = read_lines(f_state_file);
        if (!lines.empty() && lines[0] == "serial 0" && lines.back() == "end") {
            // The lab names its window: another lab's window may still be closing.
            const std::vector<std::string> window = view_lab_state(lines).find("window");
            f_window =
                window.size() == 1 ? reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(window[0]))) : nullptr;
            break;
        }
        Sleep(50);
    }
}

view_lab::~view_lab()
{
    if (f_window != nullptr) {
        PostMessageW(f_window, WM_CLOSE, 0, 0);
        const ULONGLONG deadline = GetTickCount64() + 15000;
        while (IsWindow(f_window) && GetTickCount64() < deadline) {
            Sleep(50);
        }
    }
}

view_lab_state view_lab::state()
{
    if (f_window == nullptr) {
        return view_lab_state();
    }
    const unsigned serial = ++f_serial;
    PostMessageW(f_window, kViewLab_DumpState, serial, 0);
    const std::string first = "serial " + std::to_string(serial);
    const ULONGLONG deadline = GetTickCount64() + 15000;
    while (GetTickCount64() < deadline) {
        std::vector<std::string> lines = read_lines(f_state_file);
        if (!lines.empty() && lines[0] == first && lines.back() == "end") {
            return view_lab_state(std::move(lines));
        }
        Sleep(20);
    }
    return view_lab_state();
}

void view_lab::activate()
{
    if (f_window != nullptr) {
        SetForegroundWindow(f_window);
        SetActiveWindow(f_window);
        state(); // the lab has handled what the activation sent it
    }
}

void click_at(POINT point)
{
    SetCursorPos(point.x, point.y);
    Sleep(50);
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
    Sleep(100);
}

void drag(POINT from, POINT to)
{
    SetCursorPos(from.x, from.y);
    Sleep(50);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &input, sizeof(INPUT));
    Sleep(100);
    constexpr int kSteps = 10;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    for (int step = 1; step <= kSteps; ++step) {
        INPUT move = {};
        move.type = INPUT_MOUSE;
        move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        move.mi.dx = (from.x + (to.x - from.x) * step / kSteps) * 65535 / (width - 1);
        move.mi.dy = (from.y + (to.y - from.y) * step / kSteps) * 65535 / (height - 1);
        SendInput(1, &move, sizeof(INPUT));
        Sleep(50);
    }
    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof(INPUT));
    Sleep(100);
}

void key_input(WORD virtual_key, bool down)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(INPUT));
    Sleep(50);
}

void wheel_input(int delta)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    input.mi.mouseData = static_cast<DWORD>(delta);
    SendInput(1, &input, sizeof(INPUT));
    Sleep(50);
}

void pump_messages(DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    MSG message;
    while (GetTickCount64() < deadline) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

} // namespace test_support
