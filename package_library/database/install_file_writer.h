// The new files of an unpacking, written by a few threads while the archive is walked and handed back
// in the order they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "package_library/database/install_backup.h"
#include "package_library/foundation/file_info.h"
#include "package_library/foundation/slim_lock.h"
#include "package_library/foundation/uri_filename.h"

// Each job creates one file where none exists yet (or where the old one moved into the backup), with the
// standard access list, then gives it the entry's attributes. The caller gives jobs in archive order from one thread,
// takes them back in that order and does everything else (backups, messages, other entries) itself.
class install_file_writer {
public:
    struct job {
        zodu_filename::uri_filename target;
        // The target's name in the backup, and that name lower-cased (the backup's key).
        std::string recorded_name;
        std::string key;
        memfile::memory_file::file_info info;
        // The content: a view that must outlive the job.
        const std::uint8_t* bytes = nullptr;
        std::int64_t size = 0;
        // memfile::apply_file_attributes()'s flags, with the errors it tolerated once the job ran.
        std::int32_t attribute_flags = 0;
        // With a backup, a missing target is listed as created there before it is made, and one that
        // exists is left to the caller unless backup_copy (from install_backup::reserve_copy_name()) is
        // set too and it is a plain file: it is then moved to the backup as backup_copy and made again.
        install_backup* backup = nullptr;
        zodu_filename::uri_filename backup_copy;
        // The file was made new, where none was or after the old one moved (also when error is set
        // afterwards).
        bool created = false;
        // The old file moved to backup_copy (also when error is set afterwards).
        bool moved = false;
        // What the creation or the attributes threw.
        std::exception_ptr error;

    private:
        friend class install_file_writer;
        bool f_finished = false;
    };

    // threads writing threads (fewer when they cannot be started); with none, add() runs each job itself.
    explicit install_file_writer(unsigned threads);
    // Cancels the jobs not started, waits for the running ones and drops every job.
    ~install_file_writer();
    install_file_writer(const install_file_writer&) = delete;
    install_file_writer& operator=(const install_file_writer&) = delete;

    unsigned threads() const { return static_cast<unsigned>(f_threads.size()); }
    // The jobs given and not taken back yet.
    std::size_t in_flight() const { return f_jobs.size(); }
    // A job given and not taken back yet has this key.
    bool holds(const std::string& key) const { return f_keys.count(key) != 0; }
    void add(std::unique_ptr<job> new_job);
    // The oldest job not taken back once it has run, waiting for it when asked; null when there is none,
    // or when it has not run and wait is false.
    std::unique_ptr<job> take_finished(bool wait);
    // Waits until the count oldest jobs not taken back (all of them, when fewer) have run: one wake for
    // many jobs, where waiting for each in turn costs a wake each.
    void wait_for_finished(std::size_t count);
    // The jobs not started yet are never run: they come back neither created nor failed.
    void cancel();

private:
    static void run(job& work);
    static bool clear_target(job& work);
    void work_loop();
    // Counts the jobs after f_finished_front that have run; the caller is woken once its wait is over.
    void advance_finished_front();

    slim_lock::mutex f_mutex;
    slim_lock::condition f_work_ready;
    slim_lock::condition f_job_done;
    // The jobs not taken back, in the order given; the first f_started of them have been handed out and
    // the first f_finished_front of them have run.
    std::deque<std::unique_ptr<job>> f_jobs;
    std::size_t f_started = 0;
    std::size_t f_finished_front = 0;
    // The threads waiting for work, and the count of finished jobs the caller waits for (0: none).
    unsigned f_idle = 0;
    std::size_t f_awaited = 0;
    bool f_stopping = false;
    // Touched by the caller's thread only.
    std::unordered_set<std::string> f_keys;
    std::vector<std::thread> f_threads;
};
