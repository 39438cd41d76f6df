/*
 * Checks that one holder at a time has the database lock, among objects of one process and among
 * real processes. The tests watch two files in admin/core: zodu.lck, which exists while the lock
 * is held and outlives a killed holder, and zodu-status, which names the owner and reads "Ready"
 * after the last unlock. The process tests start this same executable again with a test filter and
 * hand over their settings in environment variables; without these the child tests skip
 * themselves. A signal file, named events and semaphores tell parent and children how far the
 * other side has come.
 */
#include "package_library/database/package_database.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "package_library/foundation/libutf8.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/expect_throw.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::expect_throw_text;
using test_support::file_exists;
using test_support::read_file;
using test_support::temp_dir;
using zodu_filename::uri_filename;

// lock() gives this same text for a live holder and for a file left by a dead one, so the message
// alone does not tell the two apart. Trying remove_stale_lock() does.
const char kLockText[] =
    "the lock file could not be created, this usually means another process is already working on this installation. "
    "If you are sure that it is not the case, then you may use the --remove-database-lock command line option to "
    "force the release of the lock.";

std::string core_status(const temp_dir& dir)
{
    // The whole file is returned with its line end, so the comparisons also notice an extra or a
    // lost line.
    return read_file(dir.file("admin/core/zodu-status"));
}
bool lock_file_exists(const temp_dir& dir)
{
    return file_exists(dir.file("admin/core/zodu.lck"));
}

// A second database object over the same folder, as another process would have it.
void open_database(package_database& db, const std::string& folder)
{
    // Setting the directories does not require them to exist: MissingOrOddCore opens a database
    // without an admin folder and gets the error from lock() later.
    db.set_root_directory(uri_filename(folder));
    db.set_database_directory(uri_filename(folder + "/admin"));
}

std::string lock_error(package_database& db, const std::string& owner)
{
    // An empty result means that the lock was taken and db now holds it. Exceptions outside the
    // didize_exception family pass through and fail the test.
    try {
        db.lock(owner);
    } catch (const didize::didize_exception& e) {
        return e.what();
    }
    return "";
}

TEST(DatabaseLock, NestedLockAndUnlock)
{
    temp_dir dir;
    package_database db;
    test_support::make_database(db, dir.path());
    EXPECT_FALSE(db.is_locked());
    db.lock("VxTolvaManager");
    EXPECT_TRUE(db.is_locked());
    EXPECT_TRUE(lock_file_exists(dir));
    EXPECT_EQ(core_status(dir), "X-Status: VxTolvaManager\n");
    // A second lock by the same object raises the depth from 1 to 2. The owner text stays with the
    // outermost caller.
    db.lock("other");
    EXPECT_EQ(core_status(dir), "X-Status: VxTolvaManager\n");
    db.unlock();
    EXPECT_TRUE(db.is_locked());
    EXPECT_TRUE(lock_file_exists(dir));
    // The depth goes from 1 to 0 here, and this last step is the one that removes the file and
    // writes "Ready".
    db.unlock();
    EXPECT_FALSE(db.is_locked());
    EXPECT_FALSE(lock_file_exists(dir));
    EXPECT_EQ(core_status(dir), "X-Status: Ready\n");
    expect_throw_text<didize::didize_exception_locked>([&] { db.unlock(); },
                                                       "when the lock is not active you cannot call unlock()");
    // The refused unlock() must not have disturbed the depth: a new lock still works and names its
    // new owner.
    db.lock("again");
    EXPECT_EQ(core_status(dir), "X-Status: again\n");
    db.unlock();
}

TEST(DatabaseLock, GuardReleasesOneLevel)
{
    temp_dir dir;
    package_database db;
    test_support::make_database(db, dir.path());
    {
        database_lock_guard guard(db, "VxTolvaManager");
        EXPECT_TRUE(db.is_locked());
    }
    EXPECT_FALSE(db.is_locked());
    EXPECT_FALSE(lock_file_exists(dir));
    db.lock("outer");
    {
        // The guard takes the depth from 1 to 2 and back to 1, so the outer lock and its file must
        // survive it.
        database_lock_guard guard(db, "inner");
    }
    EXPECT_TRUE(db.is_locked());
    EXPECT_TRUE(lock_file_exists(dir));
    db.unlock();

    // A release that fails in the guard's destructor is reported, never thrown out of it.
    test_support::capture_output output;
    {
        database_lock_guard guard(db, "x");
        // This uses up the level that the guard took, so its destructor finds no active lock.
        // Destructors are noexcept by default, and an exception leaving one would end the process.
        db.unlock();
    }
    // Comparing the whole list also proves that the failure is reported exactly once.
    EXPECT_EQ(output.texts_of_level(zodu_output::level_error),
              std::vector<std::string>{
                  "the database lock could not be released: when the lock is not active you cannot call unlock()"});
}

TEST(DatabaseLock, SecondObjectIsKeptOutAndCannotRemoveAHeldLock)
{
    temp_dir dir;
    package_database first;
    test_support::make_database(first, dir.path());
    first.lock("first");
    package_database second;
    open_database(second, dir.path());
    // The lock depth belongs to the object: a second object does not nest into the first one's
    // lock but is refused, and stays unlocked.
    EXPECT_EQ(lock_error(second, "second"), kLockText);
    EXPECT_FALSE(second.is_locked());
    // The held lock file is open without delete sharing: removing it fails and changes nothing.
    EXPECT_ANY_THROW(second.remove_stale_lock());
    EXPECT_TRUE(lock_file_exists(dir));
    EXPECT_EQ(core_status(dir), "X-Status: first\n");
    first.unlock();
    // The refused lock and the failed removal must leave the second object usable once the first
    // has let go.
    second.lock("second");
    EXPECT_EQ(core_status(dir), "X-Status: second\n");
    second.unlock();
}

TEST(DatabaseLock, StaleLockAndOwnerTextLeftBehind)
{
    temp_dir dir;
    package_database db;
    test_support::make_database(db, dir.path());
    // With no lock file there is nothing to remove. The call returns false and leaves the status
    // alone, which shows in the lower-case "ready" of a new database; an unlock would have written
    // "Ready".
    EXPECT_FALSE(db.remove_stale_lock());
    EXPECT_EQ(core_status(dir), "X-Status: ready\n");

    // An owner text without lock file: one refused attempt, which itself writes "Ready".
    test_support::write_file(dir.file("admin/core/zodu-status"), "X-Status: crashed\n");
    package_database later;
    open_database(later, dir.path());
    // Refused with a parameter exception and not a locked one, so a caller can tell an unready
    // core from a held lock.
    expect_throw_text<didize::didize_exception_parameter>([&] { later.lock("VxTolvaManager"); },
                                                          "the packager environment is not ready");
    EXPECT_FALSE(later.is_locked());
    EXPECT_FALSE(lock_file_exists(dir));
    EXPECT_EQ(core_status(dir), "X-Status: Ready\n");
    // The same object succeeds now, because the refused attempt has reset the status to "Ready".
    later.lock("VxTolvaManager");
    later.unlock();

    // A lock file left behind: removed, and core is ready again.
    test_support::write_file(dir.file("admin/core/zodu.lck"), "");
    // Both leftovers are present now. The expected text is the one for the lock file, so that file
    // is met before the owner text is judged.
    test_support::write_file(dir.file("admin/core/zodu-status"), "X-Status: crashed\n");
    package_database third;
    open_database(third, dir.path());
    EXPECT_EQ(lock_error(third, "x"), kLockText);
    // Removal also resets the owner text. Were "crashed" left in place, the next lock() would be
    // refused once more.
    EXPECT_TRUE(third.remove_stale_lock());
    EXPECT_FALSE(lock_file_exists(dir));
    EXPECT_EQ(core_status(dir), "X-Status: Ready\n");
}

TEST(DatabaseLock, MissingOrOddCore)
{
    temp_dir dir;
    package_database db;
    // Nothing has been created in the folder yet, so even admin does not exist.
    open_database(db, dir.path());
    EXPECT_EQ(lock_error(db, "x"), "the database \"core\" package does not exist under \"" + dir.file("admin") +
                                       "\"; did you run --create-admindir or use --admindir?");
    expect_throw_text<didize::didize_exception_locked>(
        [&] { db.remove_stale_lock(); },
        "the database \"core\" package does not exist; did you run --create-admindir?");
    CreateDirectoryW(libutf8::utf8_to_wide(dir.file("admin")).c_str(), nullptr);
    // A regular file takes the place of the core directory. This is a separate case from an absent
    // core and has its own message.
    test_support::write_file(dir.file("admin/core"), "");
    EXPECT_EQ(lock_error(db, "x"), "the database \"core\" package is not a directory as expected.");
    EXPECT_THROW(db.remove_stale_lock(), didize::didize_exception_locked);

    temp_dir other;
    package_database made;
    test_support::make_database(made, other.path());
    // A directory under the lock file's name is not taken for a stale lock: the removal refuses
    // it.
    CreateDirectoryW(libutf8::utf8_to_wide(other.file("admin/core/zodu.lck")).c_str(), nullptr);
    expect_throw_text<didize::didize_exception_locked>([&] { made.remove_stale_lock(); },
                                                       "the database lock file is not a regular file as expected.");
}

// A core whose index or status is damaged (the status with a field name of bytes that are not UTF-8,
// which every lookup of a field would meet): the lock names the file and leaves no lock file behind, so
// that every later attempt meets the same error and not a stale lock.
TEST(DatabaseLock, DamagedCoreNamesItsIndexAndLeavesNoLockFile)
{
    // Each pair is a file in core and the bytes that replace it: an index cut to nothing, and a
    // status with a byte that cannot occur in UTF-8. The colon is no hex digit, so the escape ends
    // at ff.
    const std::vector<std::pair<std::string, std::string>> damages = {
        {"index.didize", ""},
        {"zodu-status", "X-Status: ready\nX-\xff: x\n"},
    };
    for (const auto& [file, bytes] : damages) {
        SCOPED_TRACE(file);
        temp_dir dir;
        package_database db;
        test_support::make_database(db, dir.path());
        // Without this check a misspelled name would just create a new file that nothing reads,
        // and the damage would not be real.
        ASSERT_TRUE(file_exists(dir.file("admin/core/" + file)));
        test_support::write_file(dir.file("admin/core/" + file), bytes);
        // A lock file left by the first attempt would make the second fail with the stale-lock
        // error, which lands in the general handler below. A new object each time rules out
        // remembered state.
        for (int attempt = 0; attempt < 2; ++attempt) {
            package_database later;
            open_database(later, dir.path());
            try {
                later.lock("VxTolvaManager");
                ADD_FAILURE() << "a damaged core was locked";
            } catch (const didize::didize_exception_invalid& e) {
                // For the empty index the expected text ends in "is damaged (it is empty)". For
                // the status it stops at the opening bracket, so the exact reason is left open
                // there.
                const std::string damage =
                    "core/" + file + "\" of an installed package is damaged (" + (bytes.empty() ? "it is empty)" : "");
                EXPECT_NE(std::string(e.what()).find(damage), std::string::npos) << e.what();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "not named: " << e.what();
            }
            EXPECT_FALSE(later.is_locked());
            EXPECT_FALSE(lock_file_exists(dir)) << attempt;
        }
    }
}

// ---- Real processes ----

std::string environment(const char* name)
{
    // getenv() returns null for an unset variable, and a std::string must not be built from null.
    // Unset and empty therefore look the same to the callers.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Child: takes the lock, says so with a file, and waits to be killed.
TEST(DatabaseLockChild, Hold)
{
    // The variable is set by the parent test alone, so an ordinary run of the whole suite does not
    // sit through the long sleep below.
    if (environment("PARCELRY_LOCK_DB").empty()) {
        GTEST_SKIP() << "run by DatabaseLockProcesses only";
    }
    package_database db;
    open_database(db, environment("PARCELRY_LOCK_DB"));
    db.lock("holder");
    // Written after lock() has returned, so a parent that sees the file knows that the lock is
    // held.
    test_support::write_file(environment("PARCELRY_LOCK_SIGNAL"), "held");
    // The parent normally kills this process first. If it cannot, the child ends by itself after
    // two minutes.
    Sleep(120000);
}

std::string self_command(const std::string& filter)
{
    // The quotes allow for spaces in the path. The filter is not quoted and must contain none.
    return "\"" + test_support::self_path() + "\" --gtest_filter=" + filter;
}

bool wait_for_file(const std::string& path, unsigned timeout_ms)
{
    // Checks every 20 ms, so 60,000 ms allow up to 3,000 checks. Time spent in the checks is not
    // counted, and a timeout of 0 returns false without looking.
    for (unsigned waited = 0; waited < timeout_ms; waited += 20) {
        if (file_exists(path)) {
            return true;
        }
        Sleep(20);
    }
    return false;
}

TEST(DatabaseLockProcesses, KilledHolderThenStartUpSequence)
{
    temp_dir dir;
    {
        package_database db;
        test_support::make_database(db, dir.path());
    }
    test_support::running_process holder(
        self_command("DatabaseLockChild.Hold"),
        {{"PARCELRY_LOCK_DB", dir.path()}, {"PARCELRY_LOCK_SIGNAL", dir.file("held")}});
    // Without a proven holder the following checks would mean nothing, so the test stops here.
    ASSERT_TRUE(wait_for_file(dir.file("held"), 60000));

    package_database db;
    open_database(db, dir.path());
    EXPECT_EQ(lock_error(db, "VxTolvaManager"), kLockText);
    // A live holder's lock is never taken away.
    EXPECT_ANY_THROW(db.remove_stale_lock());
    EXPECT_TRUE(lock_file_exists(dir));
    EXPECT_EQ(core_status(dir), "X-Status: holder\n");

    holder.kill();
    // A killed process runs no destructors. Windows closes its handles, but the file itself stays
    // behind and blocks the next lock.
    EXPECT_TRUE(lock_file_exists(dir));
    // The start-up sequence: the lock fails, the stale lock is removed, the lock is taken.
    EXPECT_EQ(lock_error(db, "VxTolvaManager"), kLockText);
    // The removal that failed a moment ago works now, as the handle without delete sharing is
    // gone.
    EXPECT_TRUE(db.remove_stale_lock());
    db.lock("VxTolvaManager");
    EXPECT_EQ(core_status(dir), "X-Status: VxTolvaManager\n");
    db.unlock();
    EXPECT_FALSE(lock_file_exists(dir));
}

// Also the maximum count of both semaphores, since a racer releases each of them at most once per
// round. Parent and children run the same executable and so agree on both constants.
constexpr int kRacers = 8;
constexpr int kRounds = 25;

std::wstring race_object(const std::string& id, const std::string& stem, int round)
{
    // The id is the parent's process id, which keeps two simultaneous runs apart. Semaphores use
    // round 0 and events rounds 1 to 25, for example Local\parcelry-race-1234-go-3.
    return libutf8::utf8_to_wide("Local\\parcelry-race-" + id + "-" + stem + "-" + std::to_string(round));
}

// Child: in every round, waits for the start, tries the lock once and writes what happened; the winner
// holds the lock until every racer has tried.
TEST(DatabaseLockChild, Race)
{
    if (environment("PARCELRY_RACE_ID").empty()) {
        GTEST_SKIP() << "run by DatabaseLockProcesses only";
    }
    const std::string folder = environment("PARCELRY_LOCK_DB");
    const std::string racer = environment("PARCELRY_RACER");
    const std::string id = environment("PARCELRY_RACE_ID");
    package_database db;
    open_database(db, folder);
    // Opened and not created: the parent makes the objects before it starts a racer, so a null
    // handle means that the set-up failed.
    HANDLE attempted = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, race_object(id, "attempted", 0).c_str());
    HANDLE released = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, race_object(id, "released", 0).c_str());
    ASSERT_TRUE(attempted != nullptr && released != nullptr);
    for (int round = 1; round <= kRounds; ++round) {
        HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, race_object(id, "go", round).c_str());
        HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, race_object(id, "release", round).c_str());
        ASSERT_TRUE(go != nullptr && release != nullptr);
        ASSERT_EQ(WaitForSingleObject(go, 120000), WAIT_OBJECT_0);
        // Being locked out is the one expected failure and leaves this value as it is. Any other
        // exception is recorded as an error, which the parent reports.
        std::string result = "lost";
        try {
            db.lock("racer-" + racer);
            result = "won";
        } catch (const didize::didize_exception_locked&) {
        } catch (const std::exception& e) {
            result = std::string("error: ") + e.what();
        }
        // The result must be on disk before the semaphore is released, because the parent reads
        // the files as soon as it has counted all racers.
        test_support::write_file(folder + "/r" + std::to_string(round) + "-" + racer, result);
        ReleaseSemaphore(attempted, 1, nullptr);
        // If the winner unlocked at once, a slower racer could take the lock in the same round and
        // there would be two winners.
        if (result == "won") {
            EXPECT_EQ(WaitForSingleObject(release, 120000), WAIT_OBJECT_0);
            db.unlock();
            // Released after unlock(), so the parent can then expect the lock file to be gone.
            ReleaseSemaphore(released, 1, nullptr);
        }
        CloseHandle(go);
        CloseHandle(release);
    }
    CloseHandle(attempted);
    CloseHandle(released);
}

TEST(DatabaseLockProcesses, EightRacersOneWinnerEachRound)
{
    temp_dir dir;
    {
        package_database db;
        test_support::make_database(db, dir.path());
    }
    const std::string id = std::to_string(GetCurrentProcessId());
    HANDLE attempted = CreateSemaphoreW(nullptr, 0, kRacers, race_object(id, "attempted", 0).c_str());
    HANDLE released = CreateSemaphoreW(nullptr, 0, kRacers, race_object(id, "released", 0).c_str());
    std::vector<HANDLE> go, release;
    for (int round = 1; round <= kRounds; ++round) {
        // Manual-reset events: one SetEvent() lets all eight racers through, including those that
        // arrive late, where an auto-reset event would wake just one. New events for each round
        // make resetting unnecessary. Round 1 is at index 0.
        go.push_back(CreateEventW(nullptr, TRUE, FALSE, race_object(id, "go", round).c_str()));
        release.push_back(CreateEventW(nullptr, TRUE, FALSE, race_object(id, "release", round).c_str()));
    }
    std::vector<std::unique_ptr<test_support::running_process>> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.push_back(std::make_unique<test_support::running_process>(
            self_command("DatabaseLockChild.Race"),
            std::vector<std::pair<std::string, std::string>>{
                {"PARCELRY_LOCK_DB", dir.path()}, {"PARCELRY_RACER", std::to_string(i)}, {"PARCELRY_RACE_ID", id}}));
    }
    for (int round = 1; round <= kRounds; ++round) {
        SetEvent(go[round - 1]);
        int tried = 0;
        // Stops at eight attempts or when none arrives for a minute; the assertion then names the
        // round.
        while (tried < kRacers && WaitForSingleObject(attempted, 60000) == WAIT_OBJECT_0) {
            ++tried;
        }
        ASSERT_EQ(tried, kRacers) << "round " << round;
        int winners = 0;
        for (int i = 0; i < kRacers; ++i) {
            const std::string result = read_file(dir.file("r" + std::to_string(round) + "-" + std::to_string(i)));
            EXPECT_TRUE(result == "won" || result == "lost") << "round " << round << ": " << result;
            winners += result == "won";
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        SetEvent(release[round - 1]);
        // Waits for as many releases as there were winners. With none it does not block, and with
        // two it takes both counts, so none is left over for the next round.
        for (int i = 0; i < winners; ++i) {
            ASSERT_EQ(WaitForSingleObject(released, 120000), WAIT_OBJECT_0);
        }
        // The winner has unlocked and the next start is not yet given, so nobody can hold the lock
        // at this point.
        EXPECT_FALSE(lock_file_exists(dir));
    }
    for (auto& racer : racers) {
        // A googletest process exits with 0 only if its checks passed, so this carries the
        // children's own failures over to the parent.
        EXPECT_EQ(racer->wait(120000), 0);
    }
    EXPECT_EQ(core_status(dir), "X-Status: Ready\n");
    for (HANDLE h : go) {
        CloseHandle(h);
    }
    for (HANDLE h : release) {
        CloseHandle(h);
    }
    CloseHandle(attempted);
    CloseHandle(released);
}

} // namespace
