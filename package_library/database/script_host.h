// Runs one command hidden through a generated Windows Script Host file and collects its exit code.
#pragma once

#include <cstdint>
#include <string>

namespace didize {

// The VBScript text that runs the command (quoted script, one blank, argument text) hidden, waits
// for it and quits with its exit code, or with -1 when the Run call raises an error.
std::string script_host_text(const std::string& quoted_script, const std::string& arguments);

// What became of one run: ran is false when the host could not be prepared or started, or its exit
// code not read (failure then says why); exit_code is the host's exit code when it ran.
struct script_host_result {
    bool ran = false;
    std::uint32_t exit_code = 0;
    std::string failure;
};

// Writes the host text (ASCII: other letters are written as ChrW calls) as "zoduScript.vbs" into a folder of its own
// under the process's temporary folder (created anew), runs it with the system's wscript.exe in batch mode, waits for
// it without a time limit and deletes the file. Never throws.
script_host_result run_script_host(const std::string& host_text);

} // namespace didize
