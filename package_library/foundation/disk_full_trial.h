// A trial full disk for tests: the library's file writers (memory files saved, their temporary backing
// files) fail part-way as they would on a volume that fills up, without a small volume being needed. And
// a trial kill: the process ends before a chosen write, as a run killed at that very step.
#pragma once

#include <cstdint>

namespace memfile {

// Arms the trial: the write that takes the bytes written by the library's file writers from now on past
// bytes fails once with ERROR_DISK_FULL (what was written before it stays, as on a full disk), and the
// trial disarms itself. A negative count disarms it at once.
void fail_saves_after(std::int64_t bytes);
// As fail_saves_after(), but the disk stays full: every later write of one byte or more fails too,
// until the trial is disarmed by a negative count.
void fill_disk_after(std::int64_t bytes);

// The exit code of a process the trial kill ended.
constexpr unsigned trial_kill_exit_code = 0xDEAD;

// Arms the trial kill: the library's file writers end the process with trial_kill_exit_code (no
// destructor, no clean-up, as TerminateProcess does) when they are about to make their write number
// writes from now on (0: the next one). A negative count disarms it.
void end_process_before_write(std::int64_t writes);

// For the writers: true when the trial takes a write of bytes (always while it is not armed); false,
// with ERROR_DISK_FULL as the last error, for the write that fills it. The trial kill ends the process
// here.
bool disk_full_trial_takes(std::int64_t bytes);

} // namespace memfile
