// The program under test: the test build tests/program/Parcelry.exe (vendor addresses on 127.0.0.1:28613)
// started with arguments and environment, its standard output read through an inherited pipe, its full
// exit code, its windows; and the reset of the machine state the program keeps. Every caller holds the
// CTest RESOURCE_LOCK vorlex_programdata.
//
// The program's language is that of the test process: Wine takes it from the Unix locale the process
// started with (for a CTest run, PARCELRY_TEST_LOCALE in tests/support/wine-run.sh); LANG or LC_ALL in the
// environment list given here do not change it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using environment_list = std::vector<std::pair<std::string, std::string>>;

// The Windows path of the test build of the program.
std::string program_path();
// The program's cache folder "C:\ProgramData\Vorlex\Cache\win32" (its database, lists and "state.queue").
std::string program_cache_folder();

// Puts the machine back to a first start: the cache folder (database, source lists, queue) and the
// preferences key HKLM "SOFTWARE\Vorlex\Parcelry" removed. The main log and the analytics logs stay.
void reset_program_state();

class program_process {
public:
    // Starts the program with the argument text (as typed after the program's name) and the environment of
    // this process plus the given variables (an empty value removes one); its standard output and error
    // go to one pipe that this object reads. A failed start fails the test (started() is false then).
    explicit program_process(const std::string& arguments, const environment_list& environment = {});
    // Kills the program when it still runs.
    ~program_process();
    program_process(const program_process&) = delete;
    program_process& operator=(const program_process&) = delete;

    bool started() const { return f_process != nullptr; }
    DWORD process_id() const { return f_process_id; }
    // The full exit code (GetExitCodeProcess) once it ended within timeout_ms; -1 while it still runs.
    long long wait(unsigned timeout_ms);
    // Whether it still runs.
    bool running() const;
    // Everything it wrote to its output so far.
    std::string output();
    // Waits at most timeout_ms until output() holds part: false when it did not.
    bool wait_for_output(const std::string& part, unsigned timeout_ms);
    // Its visible or hidden top-level window of the class (UTF-8, "VxTolva" by default) and, when given,
    // the caption, waited for at most timeout_ms: null when none appeared.
    HWND wait_for_window(unsigned timeout_ms, const std::string& window_class = "VxTolva",
                         const std::string& caption = std::string()) const;
    // Ends it at once (exit code 9) and waits for it to be gone.
    void kill();

private:
    void read_output();

    HANDLE f_process = nullptr;
    DWORD f_process_id = 0;
    HANDLE f_pipe = nullptr;
    std::string f_output;
};

// The bound of a wait for what only a fault keeps from happening (a start, a window, an end): generous,
// since a machine under load (a parallel build, the whole suite) starts Wine programs slowly.
constexpr unsigned kProgramPatience = 300000;

struct program_result {
    long long exit_code = -1; // -1: it did not end in time (it was killed, and the test failed)
    std::string output;
};

// Runs the program to its end: its full exit code and its output. A run that exceeds timeout_ms is killed
// and fails the test, with its output.
program_result run_program(const std::string& arguments, const environment_list& environment = {},
                           unsigned timeout_ms = kProgramPatience);

// Waits until nothing serves the vendor port 127.0.0.1:28613 (a connection is refused), for a test that
// needs the vendor unreachable: tests of other build trees on this machine may serve that port for a
// while. False (and a test failure) when it stayed served for timeout_ms.
bool wait_for_closed_vendor_port(unsigned timeout_ms = 60000);

// Presses the button of a message box (a "#32770" window): false when it has no such button.
bool click_box_button(HWND box, int button_id);
// The text of a message box (its Static control 65535), UTF-8; waited for a while when the box has no
// text yet.
std::string box_text(HWND box);

} // namespace test_support
