// What a click, a menu command or a by-name request puts into the queue: dependencies with their
// question and version check, missing dependencies, deltas, the disk check, the uninstall question and
// its preflight, cancel, Update All, the self-update and the deletion of downloaded files.
#include <string>

#include "app/core/file_helpers.h"
#include "app/ui/vx_tolva_table_header_cell.h"
#include "tests/app/ui/package_list_fixture.h"
#include "tests/support/temp_dir.h"

using namespace package_list_test;

namespace
{

// Acts as the user or the command line and then compares the queue, item by item and in order,
// with the expected pairs of key and state. A test applies rows, sets the answer that the next
// message boxes will get, and clicks a cell or calls the controller; the recorded boxes show what
// was asked. The queue is one shared instance, so a loop whose cases may leave items clears it
// first. Tests that register other services have to put the fixture's back before those objects
// are gone.
constexpr std::uint32_t kQueued = kQueueState_Queued;
// The state of a package that names dependencies. It stands behind the ones it brings along, and
// has this state also when all of them are installed already.
constexpr std::uint32_t kDeps = kQueueState_Dependencies;
constexpr std::uint32_t kRemoving = kQueueState_Removing;
constexpr std::uint32_t kPaused = kQueueState_Paused;

// Not installed and on offer as 1.2.0, so it meets a wish up to that version and fails one for
// 3.0.0.
const row_fixture kLib{.name = "lib", .version = "1.2.0"};
const row_fixture kOldLib{.name = "oldlib", .installed = true, .version = "1.0.0"};
// Installed at exactly the version that the tests ask for, which pins that ">=" includes equality.
const row_fixture kGoodLib{.name = "goodlib", .installed = true, .version = "2.0.0"};

TEST_F(PackageList, APackageWithoutDependenciesIsQueuedAndWaits)
{
    const row_fixture app{.name = "app"};
    apply({app});
    click("app");
    EXPECT_EQ(queue_items(), (items{{key(app), kQueued}}));
    EXPECT_EQ(progress_text("app"), "Waiting...");
    // A waiting package cannot be clicked a second time, so it cannot enter the queue twice.
    EXPECT_FALSE(button_enabled("app"));
    EXPECT_EQ(button_title("app"), "Installing");
    EXPECT_TRUE(box_captions().empty());
}

TEST_F(PackageList, DependenciesAreAskedForAndQueuedFirst)
{
    // Three wishes with three outcomes: lib 1.2.0 is on offer and meets 1.1.0, so it is queued;
    // the installed goodlib 2.0.0 is enough, so it is left out; the installed oldlib 1.0.0 is
    // below 1.5.0, but its update 1.6.0 meets it and is queued.
    const row_fixture app{.name = "app", .depends = "lib (>= 1.1.0), goodlib (>= 2.0.0), oldlib (>= 1.5.0)"};
    const row_fixture old{.name = "oldlib", .installed = true, .update = "1.6.0", .version = "1.0.0"};
    struct {
        int answer;
        items queued;
    } const cases[] = {
        {IDOK, {{key(kLib), kQueued}, {key(old), kQueued}, {key(app), kDeps}}},
        {IDCANCEL, {}},
    };
    for (const auto &c : cases) {
        clear_queue();
        apply({app, kLib, kGoodLib, old});
        // The answer has to be set before the click, because the box opens and closes within it.
        f_services.set_message_box_answer(c.answer);
        click("app");
        // The captions of earlier cases stay in the record, so only the last one belongs to this
        // click.
        EXPECT_EQ(box_captions().back(), "Package Dependencies");
        EXPECT_EQ(queue_items(), c.queued) << c.answer;
        // Either answer has to clear the flag; while it is set, a new package table is not applied
        // to the cells.
        EXPECT_FALSE(f_controller->mPromptOpen);
    }
}

TEST_F(PackageList, ADependencyWhoseVersionCannotBeHadQueuesNothing)
{
    const row_fixture app{.name = "app", .depends = "lib (>= 3.0.0)"};
    apply({app, kLib});
    click("app");
    // The single caption also shows that the question about dependencies is not asked once a
    // version cannot be met.
    EXPECT_EQ(box_captions(), (std::vector<std::string>{"Package Version Problem"}));
    EXPECT_TRUE(queue_items().empty());
}

TEST_F(PackageList, ADependencyMissingFromTheListIsReportedAndQueuesNothing)
{
    // Directly and one level down.
    for (const std::vector<row_fixture> &rows :
         {std::vector<row_fixture>{{.name = "app", .depends = "ghost"}},
          std::vector<row_fixture>{{.name = "app", .depends = "lib"},
                                   {.name = "lib", .depends = "ghost (>= 1.0.0)"}}}) {
        clear_queue();
        apply(rows);
        // The record keeps the boxes of the round before, so the number of new ones is taken as a
        // difference.
        const std::size_t before = box_captions().size();
        click("app");
        ASSERT_EQ(box_captions().size(), before + 1);
        EXPECT_EQ(box_captions().back(), "Missing Package");
        EXPECT_EQ(f_services.message_boxes().back().text, "A dependency is missing from the repository!");
        EXPECT_TRUE(queue_items().empty());
    }
}

// A set the library would not install is refused with one box before anything is queued: packages that
// need each other, a version a later link wants that no package has (its name met before with another
// wish), X-Conflicts between the set's packages or with an installed one.
TEST_F(PackageList, ASetThatCannotBeInstalledQueuesNothing)
{
    // In the loop of three the clicked app is outside the circle, which runs from lib to tool and
    // back, so looking only for a way back to app would miss it. The two conflicts are declared by
    // the other side, lib against app and the installed package against lib, so the declarations
    // of the clicked package alone are not enough.
    struct {
        const char *title;
        std::vector<row_fixture> rows;
        const char *caption;
    } const cases[] = {
        {"loop", {{.name = "app", .depends = "lib"}, {.name = "lib", .depends = "app"}}, "Installation Error - app"},
        {"loop of three",
         {{.name = "app", .depends = "lib"}, {.name = "lib", .depends = "tool"}, {.name = "tool", .depends = "lib"}},
         "Installation Error - app"},
        {"later wish",
         {{.name = "app", .depends = "lib, tool"}, {.name = "lib"}, {.name = "tool", .depends = "lib (>= 3.0.0)"}},
         "Package Version Problem"},
        {"conflict within",
         {{.name = "app", .depends = "lib"}, {.name = "lib", .conflicts = "app"}},
         "Installation Error - app"},
        {"conflict with installed",
         {{.name = "app", .depends = "lib"}, {.name = "lib"}, {.name = "old", .installed = true, .conflicts = "lib"}},
         "Installation Error - app"},
    };
    for (const auto &c : cases) {
        clear_queue();
        apply(c.rows);
        const std::size_t before = box_captions().size();
        click("app");
        // One new box and no more: the refusal comes instead of the question about dependencies,
        // not after it.
        ASSERT_EQ(box_captions().size(), before + 1) << c.title;
        EXPECT_EQ(box_captions().back(), c.caption) << c.title;
        EXPECT_TRUE(queue_items().empty()) << c.title;
    }
}

// A package is installed together with the dependencies it brings along, once all are downloaded; a
// dependency another queued package brings along does not install on its own.
TEST_F(PackageList, APackageWaitsForItsWholeSet)
{
    // app brings lib along and lib brings base, while goodlib is installed already; the set to
    // wait for is therefore three packages, not four.
    const row_fixture app{.name = "app", .depends = "lib, goodlib"};
    const row_fixture lib{.name = "lib", .depends = "base"};
    const row_fixture base{.name = "base"};
    apply({app, lib, base, kGoodLib});
    click("app");
    ASSERT_EQ(queue_items().size(), 3u);
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    std::vector<VxTolvaTableViewCell *> members;
    queue->SetDownloaded(key(app).c_str());
    queue->SetDownloaded(key(lib).c_str());
    EXPECT_FALSE(f_controller->IsInstallSetReady(cell("app"), &members)) << "base is not downloaded";
    // The list is filled even when the answer is no. It holds the packages brought along, the
    // nearer one first, and leaves out the asked package itself.
    EXPECT_EQ(members, (std::vector<VxTolvaTableViewCell *>{cell("lib"), cell("base")}));
    queue->SetDownloaded(key(base).c_str());
    // The list is optional: null asks for the answer alone.
    EXPECT_TRUE(f_controller->IsInstallSetReady(cell("app"), nullptr));
    // lib and its own dependency are both downloaded by now, so the answer is no only because app
    // will install them as part of its set.
    EXPECT_FALSE(f_controller->IsInstallSetReady(cell("lib"), nullptr));
    EXPECT_FALSE(f_controller->IsInstallSetReady(cell("base"), nullptr));
}

TEST_F(PackageList, AHiddenDependencyIsQueuedThroughItsWindowlessCell)
{
    const row_fixture app{.name = "app", .depends = "helper"};
    const row_fixture helper{.name = "helper", .hidden = true};
    apply({app, helper});
    click("app");
    // The package without a visible row is queued like any other dependency, before the package
    // that needs it.
    EXPECT_EQ(queue_items(), (items{{key(helper), kQueued}, {key(app), kDeps}}));
}

TEST_F(PackageList, APackageWithItsDependencyInstalledAsksNothing)
{
    // goodlib is met by the installed version, and the package's own name must neither count as a
    // loop nor be queued a second time.
    const row_fixture app{.name = "app", .depends = "goodlib (>= 2.0.0), app"};
    apply({app, kGoodLib});
    click("app");
    EXPECT_TRUE(box_captions().empty()) << "itself among its dependencies is ignored";
    EXPECT_EQ(queue_items(), (items{{key(app), kDeps}}));
}

TEST_F(PackageList, AnUpdateInstallsThroughItsDeltaAndShowsOnTheBase)
{
    const row_fixture app{.name = "app", .installed = true, .update = "2.0.0", .delta = "app-2-vxdelta"};
    const row_fixture delta{.name = "app-2-vxdelta", .hidden = true};
    apply({app, delta});
    click("app");
    // Only the delta is queued: the key of the base package never appears, so whoever looks for
    // the item has to use the delta's key.
    EXPECT_EQ(queue_items(), (items{{key(delta), kQueued}}));
    // The hidden delta has no row to show its progress, so the text goes to the cell of its base.
    EXPECT_EQ(progress_text("app"), "Waiting...");
    EXPECT_EQ(f_controller->GetBasePackageCell(cell("app-2-vxdelta")), cell("app"));
}

TEST_F(PackageList, CancellingADeltaFinishesTheDeltasOwnItem)
{
    const row_fixture app{.name = "app", .installed = true, .update = "2.0.0", .delta = "app-2-vxdelta"};
    const row_fixture delta{.name = "app-2-vxdelta", .hidden = true};
    apply({app, delta});
    click("app");
    ASSERT_EQ(queue_items().size(), 1u);
    // Control held over the cell (cancel is allowed while it waits), then the click and a Yes.
    ViewEvent keyDown = {};
    keyDown.type = kVxTolvaView_KeyDown;
    keyDown.modifiers = 2;
    cell("app")->HandleKey(&keyDown, nullptr);
    // Without the held key the next click would not be taken as a cancel, and the rest of the test
    // would prove nothing.
    ASSERT_TRUE(cell("app")->IsControlHeld());
    f_services.set_message_box_answer(IDYES);
    click("app");
    EXPECT_EQ(box_captions(), (std::vector<std::string>{"Cancel"}));
    // The click was on the base package, while the queued item has the delta's key. A cancel that
    // used the key of the clicked cell would find nothing to take out.
    EXPECT_TRUE(queue_items().empty()) << "the delta stayed queued";
    EXPECT_EQ(button_title("app"), "Update");
    EXPECT_TRUE(button_enabled("app"));
}

TEST_F(PackageList, ACancelForTheRunningTransactionIsIgnored)
{
    const row_fixture app{.name = "app"};
    apply({app});
    click("app");
    // Marks the package as the one being installed at this moment, without starting a real
    // transaction.
    f_controller->mCurrentCell = cell("app");
    ViewEvent keyDown = {};
    keyDown.type = kVxTolvaView_KeyDown;
    keyDown.modifiers = 2;
    cell("app")->HandleKey(&keyDown, nullptr);
    // The answer is Yes, so if the item stays it is because the cancel was refused and not because
    // the user declined.
    f_services.set_message_box_answer(IDYES);
    click("app");
    EXPECT_EQ(queue_items(), (items{{key(app), kQueued}}));
    // The test set the pointer by hand, so it also clears it before the fixture is torn down.
    f_controller->mCurrentCell = nullptr;
}

TEST_F(PackageList, NotEnoughRoomQueuesNothing)
{
    // The requirement is twice the size, as the largest archive is held as a copy during the
    // installation: 2 times 2,000,000,000,000,000,000 bytes is 4,000,000 TB, counted in powers of
    // ten.
    const row_fixture app{.name = "app", .display = "Big App", .size = "2000000000000000000"};
    apply({app});
    click("app");
    ASSERT_EQ(box_captions(), (std::vector<std::string>{"Installation Error"}));
    const std::string text = f_services.message_boxes()[0].text;
    // Compares the beginning only; the free space that follows differs from machine to machine.
    EXPECT_EQ(text.rfind("There is not enough room on the volume to install this package. \"Big App\" requires "
                         "4000000.00 TB, available ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(queue_items().empty());
}

TEST_F(PackageList, TheDiskCheckCountsTheDependenciesToInstall)
{
    // Each fits alone; together they are far over any volume. The largest data-archive copy an
    // installation holds meanwhile comes on top.
    const row_fixture app{.name = "app", .depends = "lib", .size = "1"};
    const row_fixture lib{.name = "lib", .size = "9000000000000000000"};
    apply({app, lib});
    std::uint64_t needed = 0, available = 0;
    // True means that the room is not enough. Both amounts are handed back for the message.
    EXPECT_TRUE(f_controller->CheckDiskSpace(cell("app"), nullptr, &needed, &available));
    // 1 for app, 9,000,000,000,000,000,000 for lib and as much again for the copy of the largest
    // archive. The sum fits an unsigned 64-bit number but not a signed one, so a signed step on
    // the way would break it.
    EXPECT_EQ(needed, 18000000000000000001ull);
    EXPECT_GT(available, 0u) << "the installation volume's free space";
}

TEST_F(PackageList, UninstallAsksAndQueuesTheRemoval)
{
    // A service item skips the files-in-use preflight, which needs the package database.
    const row_fixture app{.name = "app", .display = "My App", .installed = true, .service = true};
    struct {
        int answer;
        items queued;
    } const cases[] = {{IDNO, {}}, {IDYES, {{key(app), kRemoving}}}};
    // The No comes first and leaves the queue empty, so the Yes that follows needs no clearing; in
    // the other order the removal would still be there.
    for (const auto &c : cases) {
        apply({app});
        f_services.set_message_box_answer(c.answer);
        click("app");
        ASSERT_FALSE(f_services.message_boxes().empty());
        EXPECT_EQ(f_services.message_boxes().back().caption, "Uninstall");
        EXPECT_EQ(f_services.message_boxes().back().text,
                  "Are you sure you would like to uninstall \"My App\" from your system?");
        EXPECT_EQ(queue_items(), c.queued);
    }
    EXPECT_EQ(button_title("app"), "Removing");
}

TEST_F(PackageList, TheRemovalPreflightWaitsForTheRunningTransaction)
{
    const row_fixture app{.name = "app", .installed = true, .service = true};
    const row_fixture other{.name = "other"};
    apply({app, other});
    f_controller->mCurrentCell = cell("other"); // its transaction runs
    f_services.set_message_box_answer(IDYES);
    click("app");
    EXPECT_EQ(box_captions(), (std::vector<std::string>{"Uninstall"})) << "asked at once";
    EXPECT_TRUE(queue_items().empty()) << "queued while the installer was busy";
    // The button changes as soon as the user agrees, although the item is not queued yet, so the
    // wait is visible and the question is not asked twice.
    EXPECT_EQ(button_title("app"), "Removing");
    // A tick alone must not release the waiting removal as long as the other package is the
    // current one.
    f_controller->Tick();
    EXPECT_TRUE(queue_items().empty());
    // The transaction ends: the table its success asked for comes.
    f_controller->mTransactionAwaitsTable = true;
    apply({app, other});
    EXPECT_EQ(queue_items(), (items{{key(app), kRemoving}}));
    // The list has to be empty once the removal is queued, or a later release would queue it
    // again.
    EXPECT_EQ(f_controller->mDeferredRemovals.GetCount(), 0);
}

TEST_F(PackageList, TheUninstallMenuCommandRemovesAnUpdatablePackage)
{
    const row_fixture app{.name = "app", .installed = true, .update = "2.0.0", .service = true};
    apply({app});
    f_services.set_message_box_answer(IDYES);
    // A click on the button would update this package, so the removal has to come through the menu
    // command.
    f_controller->HandleCellCommand(cell("app"), kVxTolvaCellCommand_Remove);
    EXPECT_EQ(queue_items(), (items{{key(app), kRemoving}}));
}

TEST_F(PackageList, UpdateAllAsksForMoreThanOneAndQueuesEveryUpdate)
{
    const row_fixture a{.name = "a", .installed = true, .update = "2.0.0"};
    const row_fixture b{.name = "b", .installed = true, .update = "2.0.0"};
    const row_fixture c{.name = "c", .installed = true};
    apply({a, b, c});
    f_services.set_message_box_answer(IDNO);
    // The event is handed straight to the controller, because the header's button is hidden while
    // no server can be reached, as in this fixture.
    f_controller->HandleViewEvent(f_table->GetHeaderView());
    EXPECT_EQ(box_captions(), (std::vector<std::string>{"Update All"}));
    // Three packages are installed, but c has no update and is not counted.
    EXPECT_EQ(f_services.message_boxes()[0].text,
              "There are 2 packages that need updating, would you like to proceed?");
    EXPECT_TRUE(queue_items().empty());
    f_services.set_message_box_answer(IDYES);
    // The No before left nothing behind, so the same press asks again from the start.
    f_controller->HandleViewEvent(f_table->GetHeaderView());
    EXPECT_EQ(queue_items(), (items{{key(a), kQueued}, {key(b), kQueued}}));
}

TEST_F(PackageList, OneUpdateGoesOnWithoutAQuestion)
{
    const row_fixture a{.name = "a", .installed = true, .update = "2.0.0"};
    apply({a});
    f_controller->HandleViewEvent(f_table->GetHeaderView());
    // With a single update the press itself is clear enough, so the question for several is left
    // out.
    EXPECT_TRUE(box_captions().empty());
    EXPECT_EQ(queue_items(), (items{{key(a), kQueued}}));
}

TEST_F(PackageList, PausedUpdatesStayPausedWhenTheUserSaysNo)
{
    const row_fixture a{.name = "a", .installed = true, .update = "2.0.0"};
    const row_fixture b{.name = "b", .installed = true, .update = "2.0.0"};
    struct {
        int answer;
        std::uint32_t first;
    } const cases[] = {{IDNO, kPaused}, {IDYES, kQueued}};
    for (const auto &c : cases) {
        clear_queue();
        apply({a, b});
        // The package has to be in the queue before it can be paused. It is also the reason why a
        // stays in front of b below.
        VxTolvaQueue::GetInstance()->AddPackage(true, key(a).c_str(), false);
        VxTolvaQueue::GetInstance()->SetPaused(key(a).c_str());
        f_services.set_message_box_answer(c.answer);
        f_controller->HandleViewEvent(f_table->GetHeaderView());
        EXPECT_EQ(box_captions().back(), "Paused Updates");
        // The answer decides about the paused item only; b is queued in both cases.
        EXPECT_EQ(queue_items(), (items{{key(a), c.first}, {key(b), kQueued}}));
    }
}

TEST_F(PackageList, ByNameRequestsRefuseWhatTheyCannotDo)
{
    const row_fixture avail{.name = "avail"};
    const row_fixture inst{.name = "inst", .installed = true, .service = true};
    const row_fixture upd{.name = "upd", .installed = true, .update = "2.0.0"};
    apply({avail, inst, upd});
    // While this is set, the requests report through their return code and open no question, not
    // even for the removal.
    f_controller->mProcessingCommandLine = true;
    struct {
        // A pointer to a member function lets one loop call three different requests.
        int (VxTolvaTableViewController::*request)(const char *);
        const char *name;
        int code;
    } const cases[] = {
        {&VxTolvaTableViewController::InstallPackageByName, "ghost", 25},
        {&VxTolvaTableViewController::InstallPackageByName, "inst", 25},
        {&VxTolvaTableViewController::UpdatePackageByName, "avail", 25},
        {&VxTolvaTableViewController::RemovePackageByName, "avail", 25},
        {&VxTolvaTableViewController::InstallPackageByName, "avail", 0},
        {&VxTolvaTableViewController::UpdatePackageByName, "upd", 0},
        {&VxTolvaTableViewController::RemovePackageByName, "inst", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ((f_controller->*c.request)(c.name), c.code) << c.name;
    }
    f_controller->mProcessingCommandLine = false;
    EXPECT_TRUE(box_captions().empty()) << "a command line asks nothing";
    // The items stand in the order of the accepted requests, and the four refused ones left
    // nothing.
    EXPECT_EQ(queue_items(), (items{{key(avail), kQueued}, {key(upd), kQueued}, {key(inst), kRemoving}}));
}

TEST_F(PackageList, APackageFileIsInstalledByItsPath)
{
    apply({{.name = "other"}});
    test_support::temp_dir folder;
    std::string path = folder.path() + "/tool.deb";
    // The name of a package file is taken from behind the last backslash, so forward slashes would
    // leave it without a name.
    for (char &ch : path) {
        ch = ch == '/' ? '\\' : ch;
    }
    // A path without a file is refused and leaves no item, as the queue checked below holds one
    // entry only.
    EXPECT_EQ(f_controller->InstallPackageByPath((path + ".missing").c_str()), 25);
    // The first line of an ar archive, the container format of a Debian package, and nothing after
    // it: enough for queueing, not for installing.
    test_support::write_file(path, "!<arch>\n");
    f_controller->HoldQueue(); // no transaction here: a local file is downloaded at once
    EXPECT_EQ(f_controller->InstallPackageByPath(path.c_str()), 0);
    // A local file has its path as its key and skips the waiting state, as there is nothing to
    // fetch.
    EXPECT_EQ(queue_items(), (items{{path, kQueueState_Downloaded}}));
    EXPECT_STREQ(VxTolvaQueue::GetInstance()->GetPath(path.c_str()), path.c_str());
    // The file name has no underscore, so the whole of it serves as the package name.
    EXPECT_NE(f_controller->FindCellByName("tool.deb"), nullptr);
    // The file got a row of its own in the current table, behind the one that was applied.
    EXPECT_EQ(f_controller->mPackageTable->FindRow("tool.deb"), 1);
}

// The stand-in services with a per-run folder whose text is empty.
class no_temp_services : public test_support::fake_app_services
{
  public:
    const char *GetTempPath() override { return ""; }
};

TEST_F(PackageList, AUsersOwnPackageFileIsNeverDeleted)
{
    test_support::temp_dir folder;
    std::string path = folder.path() + "/tool_1.0.deb";
    for (char &ch : path) {
        ch = ch == '/' ? '\\' : ch;
    }
    test_support::write_file(path, "!<arch>\n");
    apply({{.name = "other"}});
    // Keeps the queue from starting a transaction, so the test decides itself when and how the
    // item ends.
    f_controller->HoldQueue();
    f_controller->InstallPackageByPath(path.c_str());
    VxTolvaTableViewCell *tool = cell("tool");
    ASSERT_NE(tool, nullptr);
    // Makes sure that the queue points at the user's file; otherwise its survival would say
    // nothing about the deletion.
    ASSERT_STREQ(VxTolvaQueue::GetInstance()->GetPath(path.c_str()), path.c_str());
    {
        no_temp_services empty; // registers itself over the fixture's services
        f_controller->DeleteDownloadedFile(tool);
        EXPECT_TRUE(test_support::file_exists(path)) << "an empty per-run folder matched every path";
    }
    // The object registered in the block is destroyed by now, so the fixture's services have to be
    // back before the controller asks for a path again.
    vkSetAppServices(&f_services);
    // A success drops the item from the queue but leaves the file, because it lies outside the
    // run's folder.
    f_controller->ShowFinished(tool, 0);
    EXPECT_TRUE(test_support::file_exists(path)) << "not in the per-run folder";
    EXPECT_TRUE(queue_items().empty());
}

// The stand-in services of a run numbered 7 whose downloads were made by the earlier run 3.
class earlier_run_services : public test_support::fake_app_services
{
  public:
    // The root has to exist and be written with backslashes: CreateDirectoryA makes one level
    // only, and the paths made here are later compared as text.
    explicit earlier_run_services(const std::string &root) : f_run(root + "\\7\\"), f_earlier(root + "\\3\\")
    {
        CreateDirectoryA(f_run.c_str(), nullptr);
        CreateDirectoryA(f_earlier.c_str(), nullptr);
    }
    // The pointer stays valid only as long as this object, which must therefore outlive its use as
    // the registered services.
    const char *GetTempPath() override { return f_run.c_str(); }
    // Puts new downloads into folder 3 although the run is 7. The joined text is a temporary, so
    // the caller gets a copy that outlives it.
    char *MakeTempPath(const char *name) override { return vkDuplicateString((f_earlier + name).c_str()); }

  private:
    std::string f_run;
    std::string f_earlier;
};

TEST_F(PackageList, DownloadsOfAnEarlierRunGoWhenTheirItemsEndAndAUsersFileBesideStays)
{
    test_support::temp_dir folder;
    std::string root = folder.path();
    for (char &ch : root) {
        ch = ch == '/' ? '\\' : ch;
    }
    // As text this path begins with the run's folder, but it leads to the file beside it, which
    // the next line writes.
    const std::string user = root + "\\7\\..\\user_1.0.deb";
    test_support::write_file(root + "\\user_1.0.deb", "!<arch>\n");
    const row_fixture app{.name = "app"};
    const row_fixture tool{.name = "tool"};
    const row_fixture other{.name = "other"};
    apply({app, tool, other});
    {
        // Has to be registered before the clicks, as the local path of a download is settled when
        // it is queued.
        earlier_run_services services(root);
        f_controller->HoldQueue();
        click("app");
        click("tool");
        click("other");
        ASSERT_EQ(f_controller->InstallPackageByPath(user.c_str()), 0);
        std::vector<std::string> files;
        for (const row_fixture &row : {app, tool, other}) {
            files.push_back(VxTolvaQueue::GetInstance()->GetPath(key(row).c_str()));
            // Confirms that each path is in the earlier run's folder, so the deletions below are
            // not those of the current one.
            ASSERT_EQ(files.back().rfind(root + "\\3\\", 0), 0u) << files.back();
            // No download runs here, so the file is put in place by hand to have something to
            // delete.
            test_support::write_file(files.back(), "!<arch>\n");
        }
        // Three ways for an item to end follow: a success, a reported install error and a failed
        // step. Each has to take its download along.
        f_controller->ShowFinished(cell("app"), 0); // installed
        EXPECT_FALSE(test_support::file_exists(files[0]));
        f_controller->mCurrentCell = cell("tool"); // its install fails: the report drops the item
        f_controller->ShowInstallError("tool", "it failed", 0);
        EXPECT_FALSE(test_support::file_exists(files[1]));
        f_controller->ShowFinished(cell("other"), 5); // a failed step that ends the item
        EXPECT_FALSE(test_support::file_exists(files[2]));
        ASSERT_NE(cell("user"), nullptr);
        // Ends the user's item with a success, the same way as app above; only the origin and the
        // path of the file differ.
        f_controller->ShowFinished(cell("user"), 0);
        EXPECT_TRUE(test_support::file_exists(root + "\\user_1.0.deb")) << "\"..\" leaves the per-run folder";
        EXPECT_TRUE(queue_items().empty());
    }
    vkSetAppServices(&f_services);
}

// A package file the user opened from a numbered folder of the temporary folder (an earlier run's name) is
// the user's: neither its install nor its failure deletes it.
TEST_F(PackageList, AUsersPackageInANumberedTemporaryFolderStays)
{
    test_support::temp_dir folder;
    std::string root = folder.path();
    for (char &ch : root) {
        ch = ch == '/' ? '\\' : ch;
    }
    apply({{.name = "other"}});
    earlier_run_services services(root);
    f_controller->HoldQueue();
    // One round ends with success and one with the result 5. Each has its own name, so the second
    // finds no cell or item of the first.
    for (const auto &[name, result] : {std::pair<std::string, int>{"mine", 0}, {"yours", 5}}) {
        // By its path alone this file would count as a download, since folder 3 is a numbered
        // sibling of the run's folder 7. What has to keep it is that the user opened it by path
        // and the program did not fetch it.
        const std::string file = root + "\\3\\" + name + "_1.0.deb";
        test_support::write_file(file, "!<arch>\n");
        ASSERT_EQ(f_controller->InstallPackageByPath(file.c_str()), 0);
        ASSERT_NE(cell(name), nullptr);
        f_controller->ShowFinished(cell(name), result);
        EXPECT_TRUE(test_support::file_exists(file)) << "deleted after the result " << result;
    }
    EXPECT_TRUE(queue_items().empty());
    vkSetAppServices(&f_services);
}

TEST_F(PackageList, ADownloadInThePerRunFolderIsDeletedWhenFinished)
{
    const row_fixture app{.name = "app"};
    apply({app});
    click("app");
    // Copied into a string of its own, so the path can still be checked after the controller has
    // dealt with the item.
    const std::string local = VxTolvaQueue::GetInstance()->GetPath(key(app).c_str());
    ASSERT_EQ(local.rfind(f_services.GetTempPath(), 0), 0u);
    // Stands for the part of the file that had arrived when the download broke off.
    test_support::write_file(local, "partial");
    f_controller->ShowDownloadFailed(cell("app"), 39, 0);
    EXPECT_FALSE(test_support::file_exists(local));
    // Unlike a finished item, a failed download stays in the queue as paused, so the user can
    // resume it; only the partial file is gone.
    EXPECT_EQ(queue_items(), (items{{key(app), kPaused}}));
    EXPECT_EQ(progress_text("app"), "Error...");
    EXPECT_EQ(button_title("app"), "Resume");
}

TEST_F(PackageList, AFailedSelfUpdateNoLongerHoldsBackTheOtherInstalls)
{
    const row_fixture own{.name = "tolva", .installed = true, .update = "9.0.0", .force = true};
    const row_fixture app{.name = "app"};
    apply({own, app}); // the first table: the forced self-update is queued at once
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    ASSERT_EQ(queue->GetState(key(own).c_str()), kQueued);
    EXPECT_TRUE(f_controller->mSelfUpdateActive);
    click("app");
    // app is ready to install from here on, so the refusal below comes from the waiting
    // self-update and not from a missing download.
    queue->SetDownloaded(key(app).c_str());
    const char *name = nullptr;
    std::uint32_t state = 0;
    EXPECT_FALSE(queue->GetNextPackageForInstall(&name, &state, nullptr, nullptr)) << "the own package goes first";
    // The failure has to clear the self-update flag, not just pause the item. If the flag stayed,
    // no other package would be handed out for as long as the item is paused.
    f_controller->ShowDownloadFailed(cell("tolva"), 42, 0);
    EXPECT_FALSE(f_controller->mSelfUpdateActive);
    EXPECT_EQ(queue->GetState(key(own).c_str()), kPaused) << "still resumable";
    ASSERT_TRUE(queue->GetNextPackageForInstall(&name, &state, nullptr, nullptr));
    // Compares the texts; two plain pointers would be compared by address.
    EXPECT_EQ(std::string(name), key(app));
}

TEST_F(PackageList, ASelfUpdateThatQueuesNothingEndsAtOnce)
{
    // The size is beyond any volume, so the forced update that starts with the first table stops
    // at the disk check.
    const row_fixture own{
        .name = "tolva", .installed = true, .update = "9.0.0", .size = "9000000000000000000", .force = true};
    apply({own});
    EXPECT_EQ(box_captions(), (std::vector<std::string>{"Installation Error"}));
    EXPECT_TRUE(queue_items().empty());
    // With no item queued, no later failure or success could clear the flag, and the other
    // installs would be held back for good.
    EXPECT_FALSE(f_controller->mSelfUpdateActive);
}

} // namespace
