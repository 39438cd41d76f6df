// The unpacking's writing threads: a queue of new files in archive order.
#include "package_library/database/install_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "package_library/foundation/memory_file_in_place.h"

install_file_writer::install_file_writer(unsigned threads)
{
    try {
        for (unsigned i = 0; i < threads; ++i) {
            f_threads.emplace_back([this] { work_loop(); });
        }
    } catch (const std::system_error&) {
        // Fewer threads write, or none: add() then runs each job itself.
    }
}

install_file_writer::~install_file_writer()
{
    {
        const std::lock_guard<slim_lock::mutex> lock(f_mutex);
        f_stopping = true;
    }
    f_work_ready.notify_all();
    for (std::thread& thread : f_threads) {
        thread.join();
    }
}

// Files of one archive have names of their own, so jobs never touch the same file.
void install_file_writer::run(job& work)
{
    try {
        if (clear_target(work)) {
            work.created = memfile::write_new_file(work.bytes, work.size, work.target, true);
        }
        if (work.created) {
            memfile::apply_file_attributes(work.target, work.info, work.attribute_flags);
        }
    } catch (...) {
        work.error = std::current_exception();
    }
}

// Whether to try the creation. Without a backup the creation itself tells whether the target exists.
// With one, the target is looked at first: a missing one is listed as created before it is made (so that
// a killed run's recovery deletes it); an existing plain file is moved out when a copy name is given,
// which spares a creation bound to fail; anything else (an existing file without a copy name, a folder, a
// link, a move that fails) is left to the caller, unlisted, so that no recovery deletes what was there.
bool install_file_writer::clear_target(job& work)
{
    if (work.backup == nullptr) {
        return true;
    }
    zodu_filename::status_record status;
    if (work.target.os_file_attributes(status) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        work.backup->list_created(work.recorded_name);
        return true;
    }
    if (work.backup_copy.input_text().empty() || (status.get_mode() & 0170000) != 0100000) {
        return false;
    }
    work.moved = work.backup->move_to_copy(work.recorded_name, work.backup_copy);
    return work.moved;
}

void install_file_writer::work_loop()
{
    std::unique_lock<slim_lock::mutex> lock(f_mutex);
    for (;;) {
        ++f_idle;
        f_work_ready.wait(lock, [this] { return f_stopping || f_started < f_jobs.size(); });
        --f_idle;
        if (f_stopping) {
            return;
        }
        job& work = *f_jobs[f_started++];
        lock.unlock();
        run(work);
        lock.lock();
        work.f_finished = true;
        advance_finished_front();
    }
}

void install_file_writer::advance_finished_front()
{
    while (f_finished_front < f_jobs.size() && f_jobs[f_finished_front]->f_finished) {
        ++f_finished_front;
    }
    if (f_awaited != 0 && f_finished_front >= f_awaited) {
        f_awaited = 0;
        f_job_done.notify_one();
    }
}

void install_file_writer::add(std::unique_ptr<job> new_job)
{
    f_keys.insert(new_job->key);
    if (f_threads.empty()) {
        run(*new_job);
        new_job->f_finished = true;
        f_jobs.push_back(std::move(new_job));
        ++f_started;
        ++f_finished_front;
        return;
    }
    bool idle = false;
    {
        const std::lock_guard<slim_lock::mutex> lock(f_mutex);
        f_jobs.push_back(std::move(new_job));
        idle = f_idle > f_jobs.size() - f_started - 1;
    }
    if (idle) {
        f_work_ready.notify_one();
    }
}

void install_file_writer::wait_for_finished(std::size_t count)
{
    std::unique_lock<slim_lock::mutex> lock(f_mutex);
    const std::size_t awaited = std::min(count, f_jobs.size());
    while (f_finished_front < awaited) {
        f_awaited = awaited;
        f_job_done.wait(lock);
    }
    f_awaited = 0;
}

std::unique_ptr<install_file_writer::job> install_file_writer::take_finished(bool wait)
{
    if (wait) {
        wait_for_finished(1);
    }
    std::unique_lock<slim_lock::mutex> lock(f_mutex);
    if (f_finished_front == 0) {
        return nullptr;
    }
    std::unique_ptr<job> done = std::move(f_jobs.front());
    f_jobs.pop_front();
    --f_started;
    --f_finished_front;
    lock.unlock();
    f_keys.erase(done->key);
    return done;
}

void install_file_writer::cancel()
{
    const std::lock_guard<slim_lock::mutex> lock(f_mutex);
    for (std::size_t i = f_started; i < f_jobs.size(); ++i) {
        f_jobs[i]->f_finished = true;
    }
    f_started = f_jobs.size();
    advance_finished_front();
}
