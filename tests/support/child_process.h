// Runs a child process and collects its exit code and standard output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct process_result {
    int exit_code = -1;
    std::string output; // standard output and standard error, together
};

// Runs command_line (UTF-8) with the environment of this process plus the given variables
// (an empty value removes a variable); waits at most timeout_ms for it to end, when wait_for_exit.
process_result run_process(const std::string& command_line,
                           const std::vector<std::pair<std::string, std::string>>& environment = {},
                           unsigned timeout_ms = 300000, bool wait_for_exit = true);

// A child started by start_piped_process: its process handle and the read end of the pipe that holds its
// standard output and standard error; both null when it could not be started (a test failure is added).
struct piped_process {
    void* process = nullptr;
    void* read_end = nullptr; // not inherited by later children
    unsigned long process_id = 0;
};

// Starts command_line (UTF-8) with the environment of this process plus the given variables, its output
// going into a new pipe of pipe_size bytes (0: the system's default); the caller closes both handles.
piped_process start_piped_process(const std::string& command_line,
                                  const std::vector<std::pair<std::string, std::string>>& environment,
                                  unsigned pipe_size = 0);

// A child process started without waiting for it; its output goes to this process's output. The
// destructor kills it when it still runs.
class running_process {
public:
    // Starts command_line (UTF-8) with the environment of this process plus the given variables.
    explicit running_process(const std::string& command_line,
                             const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~running_process();
    running_process(const running_process&) = delete;
    running_process& operator=(const running_process&) = delete;

    bool started() const { return f_process != nullptr; }
    // The exit code once it ended within timeout_ms, else -1 (it goes on running).
    int wait(unsigned timeout_ms);
    // Ends it at once and waits for it to be gone.
    void kill();

private:
    void* f_process = nullptr;
};

// Path of the running test program, for tests that re-run themselves with another environment.
std::string self_path();

// Re-runs this test program on one test (a --gtest_filter pattern) with extra environment variables;
// the exit code is 0 when that test passed.
process_result run_self(const std::string& gtest_filter,
                        const std::vector<std::pair<std::string, std::string>>& environment = {});

// True in a test program started by run_self() or expect_child_passes().
bool in_child_test();

// Re-runs this test program on the one test test_name ("Suite.Test") with extra environment variables, and
// fails the test unless that test ran and passed there.
void expect_child_passes(const std::string& test_name,
                         const std::vector<std::pair<std::string, std::string>>& environment = {});

// Runs a script with the Linux /bin/sh (Wine starts native executables), for host tools such as
// dpkg-deb, ar, tar and gzip; paths in the script are Linux paths (see linux_path()). The output
// holds the script's standard output and error.
process_result run_host_shell(const std::string& script, unsigned timeout_ms = 120000);

// The Linux path of a Windows path (through wine_get_unix_file_name).
std::string linux_path(const std::string& windows_path);

} // namespace test_support
