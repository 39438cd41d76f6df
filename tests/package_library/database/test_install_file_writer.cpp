#include "package_library/database/install_file_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file;

class InstallFileWriter : public ::testing::Test {
protected:
    // A job writing "content-N" as file N of the folder.
    std::unique_ptr<install_file_writer::job> job_for(int n)
    {
        auto job = std::make_unique<install_file_writer::job>();
        job->target = zodu_filename::uri_filename(f_dir.file("f" + std::to_string(n)));
        job->key = "f" + std::to_string(n);
        f_contents.push_back(std::make_unique<std::string>("content-" + std::to_string(n)));
        job->bytes = reinterpret_cast<const std::uint8_t*>(f_contents.back()->data());
        job->size = static_cast<std::int64_t>(f_contents.back()->size());
        job->info.set_permissions(0644);
        return job;
    }

    test_support::temp_dir f_dir;
    std::vector<std::unique_ptr<std::string>> f_contents;
};

// The caller waits for many jobs at once and still takes every job back in the order given.
TEST_F(InstallFileWriter, JobsComeBackInTheOrderGivenAfterWaitsForMany)
{
    install_file_writer writer(3);
    int next_back = 0;
    const auto take_back_finished = [&] {
        while (const std::unique_ptr<install_file_writer::job> done = writer.take_finished(false)) {
            EXPECT_EQ(done->key, "f" + std::to_string(next_back++));
            EXPECT_TRUE(done->created);
            EXPECT_FALSE(done->error);
        }
    };
    for (int n = 0; n < 200; ++n) {
        if (writer.in_flight() >= 16) {
            writer.wait_for_finished(8);
            const std::size_t before = writer.in_flight();
            take_back_finished();
            EXPECT_LE(writer.in_flight(), before - 8);
        }
        writer.add(job_for(n));
    }
    // More than are in flight: every one of them.
    writer.wait_for_finished(1000);
    take_back_finished();
    EXPECT_EQ(next_back, 200);
    EXPECT_EQ(writer.in_flight(), 0u);
    EXPECT_EQ(read_file(f_dir.file("f0")), "content-0");
    EXPECT_EQ(read_file(f_dir.file("f199")), "content-199");
}

// After a cancel, waiting for every job ends: the jobs never started come back neither made nor failed.
TEST_F(InstallFileWriter, ACancelEndsTheWaitForJobsNeverStarted)
{
    install_file_writer writer(1);
    for (int n = 0; n < 64; ++n) {
        writer.add(job_for(n));
    }
    writer.cancel();
    writer.wait_for_finished(64);
    int taken = 0;
    while (const std::unique_ptr<install_file_writer::job> done = writer.take_finished(true)) {
        EXPECT_FALSE(done->error);
        EXPECT_EQ(done->created, test_support::file_exists(f_dir.file(done->key)));
        ++taken;
    }
    EXPECT_EQ(taken, 64);
}

} // namespace
