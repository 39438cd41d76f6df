// The package list: the sort, the delta and file name rules, the sections of a table, the cells and
// their buttons, hidden packages, bundles, the replaced table's lifetime, the sort's lock and the
// controls of a long list.
#include "app/ui/package_list_support.h"

#include <shlwapi.h>

#include <atomic>
#include <thread>

#include "app/core/utf16_text.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_table_header_cell.h"
#include "app/ui/vx_tolva_text_button.h"
#include "tests/app/ui/package_list_fixture.h"

using namespace package_list_test;

namespace
{

// Checks the pure rules first, on rows and paths made of literals: the row order, the names of
// deltas and package files, and which paths belong to a run's folders. The later tests hand rows
// to the fixture's apply() and then read what the layout made of them: sections, header, cells and
// buttons. A layout may replace cells and the header, so pointers taken before one are looked up
// again after it. The table lifetime, the rows lock and the control count are tested by setting
// controller fields, a second thread and a list of 3000 rows.
PackageInfoRecord record(const char *group, const char *name)
{
    PackageInfoRecord row = {};
    row.group = const_cast<char *>(group);
    row.packageName = const_cast<char *>(name);
    return row;
}

TEST(PackageListSort, GroupThenNameInNaturalOrder)
{
    // aFirst is the expected answer for (a, b) and bFirst the one for (b, a). In the sixth case a
    // null group equals the empty one, so the names decide and "a" goes before "b". In the last
    // case the group decides before the name, and 2 is less than 10 by value although "1" sorts
    // before "2" as text.
    struct {
        const char *groupA, *nameA, *groupB, *nameB;
        bool aFirst, bFirst;
    } const cases[] = {
        {"Tools", "pkg 2", "Tools", "pkg 10", true, false},
        {"Tools", "pkg 9", "Tools", "pkg 10", true, false},
        {"Tools", "alpha", "Tools", "Beta", true, false},
        {"Apps", "zeta", "Tools", "alpha", true, false},
        {nullptr, "zeta", "Apps", "alpha", true, false}, // no group is the empty group
        {nullptr, "b", "", "a", false, true},
        {"Tools", "same", "Tools", "same", false, false},
        {"Group 2", "x", "Group 10", "a", true, false},
    };
    for (const auto &c : cases) {
        const PackageInfoRecord a = record(c.groupA, c.nameA);
        const PackageInfoRecord b = record(c.groupB, c.nameB);
        // Both directions are asked because a sort needs a strict order: for two equal rows
        // neither may come first, which the "same" case pins with false twice.
        EXPECT_EQ(VxTolvaTableViewController::ComparePackageRows(a, b), c.aFirst) << c.nameA << " / " << c.nameB;
        EXPECT_EQ(VxTolvaTableViewController::ComparePackageRows(b, a), c.bFirst) << c.nameB << " / " << c.nameA;
    }
}

// The order skips the lead both names share; it stays the shell's order of the whole names, also when
// the lead ends inside a number, at a case difference or where one name ends.
TEST(PackageListSort, SharedLeadsKeepTheShellOrder)
{
    // The pair ending in 19 and 109 shows the risk of skipping a lead: both share the "1", and the
    // rests "9" and "09" have the same value, while the whole numbers differ. The comparison has
    // to step back to the start of the number.
    const char *const pairs[][2] = {
        {"libgolang-github-foo-2-dev", "libgolang-github-foo-10-dev"},
        {"libgolang-github-foo-12", "libgolang-github-foo-13"},
        {"libgolang-github-foo-19", "libgolang-github-foo-109"},
        {"pkg 100", "pkg 99"},
        {"node-abc", "node-Abd"},
        {"node-abc", "node-abc-dev"},
        {"node-abc", "node-abc"},
        {"python3-a", "python3-A"},
        {"x1y2", "x1y10"},
        {"", "a"},
        {"caf\xc3\xa9-2", "caf\xc3\xa9-10"},
        {"lib-\xc3\xa9", "lib-e"},
        {"ab", "a-b"},
        {"tea-ch", "tea-ca"},
    };
    // Reduces an order to -1, 0 or 1, so 5 and 1 count as the same answer and only the direction
    // is compared with the shell's.
    const auto sign = [](int order) { return (order > 0) - (order < 0); };
    for (const auto &pair : pairs) {
        // The second round swaps the two names, so an answer that is right one way round but not
        // reversed for the other is caught too.
        for (int flip = 0; flip < 2; ++flip) {
            const char *a = pair[flip];
            const char *b = pair[1 - flip];
            // The shell function takes UTF-16, so the UTF-8 names are converted first; the named
            // objects keep the buffers alive during the comparison.
            const VkWideText wideA(a);
            const VkWideText wideB(b);
            EXPECT_EQ(sign(vxCompareNatural(a, b)), sign(StrCmpLogicalW(wideA.get(), wideB.get()))) << a << " / " << b;
        }
    }
}

TEST(PackageListNames, DeltaBaseAndFileNames)
{
    // The base loses the suffix and the version in front of it, but keeps its own dashes:
    // "my-app-2.1-vxdelta" gives "my-app". Without a version only the suffix goes, and a name that
    // is no delta has an empty base, even when it ends in a number like "app-2".
    struct {
        const char *name;
        bool delta;
        const char *base;
    } const deltas[] = {
        {"app-2-vxdelta", true, "app"}, {"my-app-2.1-vxdelta", true, "my-app"},
        {"app-vxdelta", true, "app"},   {"app", false, ""},
        {"app-2", false, ""},
    };
    for (const auto &c : deltas) {
        EXPECT_EQ(vxIsDeltaPackageName(c.name), c.delta) << c.name;
        EXPECT_EQ(vxDeltaBasePackageName(c.name), c.base) << c.name;
    }
    EXPECT_FALSE(vxIsDeltaPackageName(nullptr));

    // The name runs from the last backslash to the first underscore after it: "tool_1.0_x64.deb"
    // gives "tool", and the underscore in the folder "a_b" does not count. Without an underscore
    // the whole file name stays, extension included; without a backslash the result is empty.
    struct {
        const char *path;
        const char *name;
    } const files[] = {
        {"C:\\pkgs\\tool_1.0_x64.deb", "tool"},
        {"C:\\pkgs\\tool.deb", "tool.deb"},
        {"C:\\a_b\\tool_2.deb", "tool"},
        {"tool_1.0.deb", ""},
    };
    for (const auto &c : files) {
        EXPECT_EQ(vxPackageNameOfFile(c.path), c.name) << c.path;
    }
}

TEST(PackageListNames, FilesOfThePerRunFolders)
{
    struct {
        const char *run;
        const char *path;
        bool ours;
    } const cases[] = {
        {"C:\\t\\7\\", "C:\\t\\7\\app_1.0.deb", true},
        {"C:\\t\\7\\", "C:\\t\\3\\app_1.0.deb", true}, // an earlier run's
        {"C:\\t\\7\\", "C:\\t\\12\\app_1.0.deb", true},
        {"C:\\t\\7\\", "C:\\t\\7\\..\\user.deb", false},
        {"C:\\t\\7\\", "C:\\t\\3\\..\\user.deb", false},
        {"C:\\t\\7\\", "C:\\t\\7..\\user.deb", false},
        {"C:\\t\\7\\", "C:\\t\\7\\sub\\app.deb", false},
        {"C:\\t\\7\\", "C:\\t\\7\\a/../../x.deb", false},
        {"C:\\t\\7\\", "C:\\t\\7\\app.deb:stream", false},
        {"C:\\t\\7\\", "C:\\t\\7\\", false},
        {"C:\\t\\7\\", "C:\\t\\user.deb", false},
        {"C:\\t\\7\\", "C:\\t\\x3\\app.deb", false},
        {"C:\\t\\7\\", "C:\\t\\3x\\app.deb", false},
        {"C:\\t\\7\\", "C:\\u\\3\\app.deb", false},
        {"C:\\t\\run\\", "C:\\t\\run\\app.deb", true},
        {"C:\\t\\run\\", "C:\\t\\3\\app.deb", false}, // beside a folder the program did not number
        {"", "C:\\t\\7\\app.deb", false},
        {"\\", "\\app.deb", false},
        {"C:\\t\\7", "C:\\t\\7\\app.deb", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vxIsRunFolderFile(c.run, c.path), c.ours) << c.run << " " << c.path;
    }
    // A null on either side is answered with false rather than read.
    EXPECT_FALSE(vxIsRunFolderFile(nullptr, "C:\\t\\7\\app.deb"));
    EXPECT_FALSE(vxIsRunFolderFile("C:\\t\\7\\", nullptr));
}

TEST_F(PackageList, SectionsOfATable)
{
    // titles and counts run in parallel, one entry for each section from the top. A package with
    // an update is counted under the updates only, so in the first case the installed section is
    // there with 0 rows, while no section is made for available software.
    struct {
        const char *what;
        std::vector<row_fixture> rows;
        std::vector<std::string> titles;
        std::vector<int> counts;
    } const cases[] = {
        {"only installed packages with updates",
         {{.name = "a", .installed = true, .update = "2.0.0"}, {.name = "b", .installed = true, .update = "2.0.0"}},
         {"Available Updates:", "Installed Software:"},
         {2, 0}},
        {"every kind",
         {{.name = "a", .installed = true, .update = "2.0.0"}, {.name = "b"}, {.name = "c", .installed = true}},
         {"Available Updates:", "Available Software:", "Installed Software:"},
         {1, 1, 1}},
        {"hidden rows count for nothing",
         {{.name = "a"}, {.name = "h", .installed = true, .update = "2.0.0", .hidden = true}},
         {"Available Software:"},
         {1}},
        {"available and installed",
         {{.name = "b"}, {.name = "c", .installed = true}},
         {"Available Software:", "Installed Software:"},
         {1, 1}},
    };
    for (const auto &c : cases) {
        apply(c.rows);
        // Has to stop the test on a mismatch, since the loop below asks for sections by index up
        // to the expected number.
        ASSERT_EQ(f_table->GetSectionCount(), static_cast<int>(c.titles.size())) << c.what;
        for (std::size_t s = 0; s < c.titles.size(); ++s) {
            EXPECT_STREQ(f_table->GetSectionTitle(static_cast<int>(s)), c.titles[s].c_str()) << c.what;
            EXPECT_EQ(f_table->GetRowCount(static_cast<int>(s)), c.counts[s]) << c.what;
        }
    }
}

// Until the first answer of the manager the header says the list is being looked for, without Update All;
// a failed collection leaves one empty section that says there is no software.
TEST_F(PackageList, WithoutATableOneEmptySectionSaysNoSoftware)
{
    // No rows were applied before this, so the layout runs without a package table.
    f_table->LayoutTable();
    EXPECT_EQ(f_table->GetSectionCount(), 1);
    EXPECT_EQ(f_table->GetRowCount(0), 0);
    auto *header = dynamic_cast<VxTolvaTableHeaderCell *>(f_table->GetHeaderView());
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->GetStatusText()->GetText(), "Looking for installed software");
    EXPECT_FALSE(header->GetButton()->IsVisible());
    f_controller->ManagerCallback(kVxTolvaManager_CollectionError, 0);
    f_table->LayoutTable();
    // The header is fetched again because the layout in between may have put another one in place.
    header = dynamic_cast<VxTolvaTableHeaderCell *>(f_table->GetHeaderView());
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->GetStatusText()->GetText(), "No software available");
    EXPECT_FALSE(header->GetButton()->IsVisible());
}

TEST_F(PackageList, OfflineTheHeaderSaysSoAndHidesUpdateAll)
{
    // Without a repository index fetched (no manager here), the list cannot reach its server.
    apply({{.name = "a", .installed = true, .update = "2.0.0"}});
    auto *header = dynamic_cast<VxTolvaTableHeaderCell *>(f_table->GetHeaderView());
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->GetStatusText()->GetText(), "Can't connect to Application Server");
    // Hidden although one update is there: being offline outweighs the update count.
    EXPECT_FALSE(header->GetButton()->IsVisible());
}

TEST_F(PackageList, RowsAreSortedAndCellsAreLaidOutInOrder)
{
    // The names and the titles would sort differently, so the result shows that the titles are
    // used. "Alpha" would be first by title alone; its group "Z tools" puts it last, and "pkg 2"
    // precedes "pkg 10" by number.
    apply({{.name = "p10", .display = "pkg 10"},
           {.name = "p2", .display = "pkg 2"},
           {.name = "b", .display = "Beta"},
           {.name = "z", .display = "Alpha", .group = "Z tools"}});
    std::vector<std::string> titles;
    // The row records are read by index, so the titles collect in the order in which the layout
    // placed the rows.
    for (int i = 0; i < f_table->GetRowRecordCount(); ++i) {
        auto *c = dynamic_cast<VxTolvaTableViewCell *>(f_table->GetRowRecord(i)->view);
        ASSERT_NE(c, nullptr);
        titles.push_back(c->GetTitle());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Beta", "pkg 2", "pkg 10", "Alpha"}));
}

TEST_F(PackageList, ButtonsOfEachSection)
{
    // One row for each kind of button: "lib" is needed by the installed "user", "upd" can be
    // updated or removed, and "tolva" is the program's own package, which has an update but offers
    // no menu.
    apply({{.name = "avail"},
           {.name = "lib", .installed = true},
           {.name = "user", .installed = true, .depends = "lib"},
           {.name = "upd", .installed = true, .update = "2.0.0"},
           {.name = "tolva", .installed = true, .update = "2.0.0"}});
    EXPECT_EQ(button_title("avail"), "Install");
    EXPECT_EQ(button_title("lib"), "Uninstall");
    EXPECT_FALSE(button_enabled("lib")) << "an installed package depends on it";
    EXPECT_EQ(button_title("user"), "Uninstall");
    EXPECT_TRUE(button_enabled("user"));
    EXPECT_EQ(button_title("upd"), "Update");
    EXPECT_TRUE(cell("upd")->IsUpdateAvailable());
    HMENU menu = cell("upd")->GetProcessButton()->GetMenu();
    ASSERT_NE(menu, nullptr);
    // GetMenuState answers -1 for a command the menu lacks, and that value has the grayed bit set,
    // so this line fails for a missing command as well as for a grayed one.
    EXPECT_EQ(GetMenuState(menu, kVxTolvaCellCommand_Remove, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(cell("tolva")->GetProcessButton()->GetMenu(), nullptr) << "the program's own package";
}

TEST_F(PackageList, AHiddenPackageHasAWindowlessCellOutsideTheSections)
{
    apply({{.name = "app", .depends = "helper"}, {.name = "helper", .hidden = true}});
    VxTolvaTableViewCell *helper = cell("helper");
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->GetTitle(), nullptr);
    EXPECT_FALSE(helper->IsVisible());
    // The lookup by key has to find a hidden package too, as a package in view may depend on it.
    EXPECT_EQ(f_controller->FindCellByURL(key_of({.name = "helper"}).c_str()), helper);
    EXPECT_EQ(f_table->GetSectionCount(), 1);
    EXPECT_EQ(f_table->GetRowCount(0), 1);
    // The next layout deletes the window-less cells and makes new ones.
    f_table->LayoutTable();
    // The pointer taken above is dead after the layout, so the cell is looked up by name again.
    EXPECT_NE(cell("helper"), nullptr);
    // One cell for each package: a window-less cell left over from the first layout would raise
    // the count above 2.
    EXPECT_EQ(f_controller->mCells.GetCount(), 2);
}

TEST_F(PackageList, BundlePartsAfterTheirMainPackageAreGrouped)
{
    // Sorted by name: "main" comes before "part", "apart" before "main".
    apply({{.name = "main", .display = "Main"},
           {.name = "part", .display = "Part", .version = "1.2.0", .bundle = "main"},
           {.name = "apart", .display = "Apart", .bundle = "main"}});
    VxTolvaTableViewCell *main = cell("main");
    VxTolvaTableViewCell *part = cell("part");
    VxTolvaTableViewCell *early = cell("apart");
    ASSERT_TRUE(main && part && early);
    EXPECT_TRUE(main->HasBundleParts());
    EXPECT_TRUE(part->IsBundleSubRow());
    EXPECT_FALSE(part->IsVisible());
    // The subtitle of a part is its title, two spaces and its version.
    EXPECT_STREQ(part->GetSubtitleView()->GetText(), "Part  1.2.0");
    EXPECT_TRUE(main->GetMoreButton()->IsVisible());
    EXPECT_FALSE(early->IsBundleSubRow()) << "laid out before its main package";
    EXPECT_TRUE(early->IsVisible());

    // Expanding shows the parts and hides the button that offered them, at once and without a
    // layout.
    f_controller->ExpandBundle(main);
    EXPECT_TRUE(part->IsVisible());
    EXPECT_FALSE(main->GetMoreButton()->IsVisible());
    // An expanded bundle stays expanded in the next layout.
    f_table->LayoutTable();
    // The cells are asked for again by name, because the layout may have made new ones.
    EXPECT_TRUE(cell("part")->IsVisible());
    EXPECT_FALSE(cell("main")->GetMoreButton()->IsVisible());
}

TEST_F(PackageList, AReplacedTableLivesUntilTheDeferredApplyRebuiltTheCells)
{
    apply({{.name = "app", .depends = "lib"}, {.name = "lib"}});
    VxPackageTable *old = f_controller->mPackageTable;
    // Points at dependency data of the old table, so it may be read only as long as that table
    // lives.
    VkDynaArray<DependsEntry> *depends = cell("app")->GetDepends();
    ASSERT_NE(depends, nullptr);
    // A new table arrives while a box is open: the cells still point into the old one.
    VxPackageTables::RetainPackageTable(old); // the test's own look at it
    // The controller's reference moves from the current table to the retired one without a new
    // retain. With the test's own reference the count is therefore 2.
    f_controller->mRetiredPackageTable = old;
    f_controller->mPackageTable = make_table({{.name = "app"}, {.name = "lib"}});
    f_controller->mPromptOpen = true;
    f_controller->mDeferredTableUpdate = true;
    // With a prompt open the tick must leave the cells and the retired table alone, since the code
    // waiting behind the box still uses them.
    f_controller->Tick();
    EXPECT_EQ(*old->GetRefCountAddress(), 2) << "still the controller's while the prompt is open";
    EXPECT_STREQ((*depends)[0].name, "lib");
    f_controller->mPromptOpen = false;
    // Now the deferred update runs: the cells are rebuilt on the new table first, and only then is
    // the old one let go, leaving the test's reference.
    f_controller->Tick();
    EXPECT_EQ(f_controller->mRetiredPackageTable, nullptr);
    EXPECT_EQ(*old->GetRefCountAddress(), 1) << "released once the cells were rebuilt";
    // In the new table "app" has no dependencies, so a null here shows that the cell was really
    // rebuilt.
    EXPECT_EQ(cell("app")->GetDepends(), nullptr);
    VxPackageTables::ReleasePackageTable(old);
}

TEST_F(PackageList, SortingTakesTheRowsLockThatTheIconStoreHolds)
{
    apply({{.name = "b"}, {.name = "a"}});
    VxPackageTable *table = f_controller->mPackageTable;
    // Atomic because the sorter thread writes it while this thread reads it.
    std::atomic<bool> sorted{false};
    table->LockRows();
    std::thread sorter([&] {
        f_controller->SortPackageTable();
        sorted = true;
    });
    // Gives the other thread time to start and reach the lock; a sort that took no lock would be
    // done with two rows long before.
    Sleep(200);
    // An expectation rather than an assertion: returning here would leave the rows locked and
    // destroy a thread not yet joined, which ends the whole process.
    EXPECT_FALSE(sorted.load()) << "the sort ran while another thread held the rows";
    // The unlock has to come before the join, or both threads would wait for each other.
    table->UnlockRows();
    sorter.join();
    EXPECT_TRUE(sorted.load());
}

TEST_F(PackageList, LookupsByName)
{
    apply({{.name = "a", .display = "Alpha", .installed = true, .update = "2.0.0", .size = "1234"},
           {.name = "b", .size = "x"}});
    EXPECT_STREQ(f_controller->GetDisplayName("a"), "Alpha");
    EXPECT_STREQ(f_controller->GetVersion("a"), "1.0.0");
    EXPECT_STREQ(f_controller->GetAvailableVersion("a"), "2.0.0");
    EXPECT_EQ(f_controller->GetInstalledSize("a"), 1234);
    // A size that is no number reads as 0 instead of failing.
    EXPECT_EQ(f_controller->GetInstalledSize("b"), 0);
    // An unknown name and a null name both give null, so callers have to check before they use the
    // text.
    EXPECT_EQ(f_controller->GetDisplayName("nothing"), nullptr);
    EXPECT_EQ(f_controller->GetDisplayName(nullptr), nullptr);
    EXPECT_EQ(f_controller->FindCellByName(nullptr), nullptr);
}

} // namespace

namespace
{

int child_windows(HWND parent)
{
    int count = 0;
    // The callback captures nothing, as it must to become a plain function pointer, so the counter
    // travels through the LPARAM. Returning TRUE keeps the enumeration going; it also visits
    // children of children.
    EnumChildWindows(
        parent,
        [](HWND, LPARAM counter) {
            ++*reinterpret_cast<int *>(counter);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

} // namespace

// A process has at most 10,000 windows and 10,000 GDI objects: a list of thousands of packages makes
// controls for the rows in sight only, and its rows share their brushes, cursors and spinner frames.
TEST_F(PackageList, ALongListHasControlsForTheRowsInSightOnly)
{
    // The count belongs to the whole process, so only the growth from here on is the list's.
    const DWORD objects_before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    std::vector<row_fixture> rows;
    for (int i = 0; i < 3000; ++i) {
        // Starting at 10000 gives all names the same number of digits, so the first and the last
        // row are known: "package10000" and "package12999".
        rows.push_back({.name = "package" + std::to_string(10000 + i)});
    }
    apply(rows);
    ASSERT_EQ(f_table->GetRowRecordCount(), 3000);
    EXPECT_LT(child_windows(f_window.get()), 30);
    if (objects_before != 0) { // Wine answers 0 where it does not count
        EXPECT_LT(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) - objects_before, 300u);
    }
    VxTolvaTableViewCell *first = cell("package10000");
    VxTolvaTableViewCell *last = cell("package12999");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(first->GetIconView()->GetControl(), nullptr) << "the first row's icon is in the window";
    EXPECT_EQ(last->GetIconView()->GetControl(), nullptr);
    EXPECT_EQ(last->GetProcessButton()->GetControl(), nullptr);

    // Scrolled to the end, as the scroll view moves its content, and made as wide as the window: the
    // last row gets its controls, the first loses them and keeps its title.
    RECT client = {};
    GetClientRect(f_window.get(), &client);
    const std::int32_t height = f_table->GetContentHeight();
    // Puts the bottom of the content on the bottom of the window. With a client height of 600 and
    // a content height of 60000 the top is at -59400, and the last row is in sight.
    RECT scrolled = {0, client.bottom - height, client.right, client.bottom};
    f_table->SetFrame(&scrolled, false);
    EXPECT_NE(last->GetIconView()->GetControl(), nullptr);
    HWND button = last->GetProcessButton()->GetControl();
    ASSERT_NE(button, nullptr);
    wchar_t text[32] = {};
    // The text is read from the window itself, to show that the newly made control was given the
    // title its view had kept.
    GetWindowTextW(button, text, 32);
    EXPECT_STREQ(text, L"Install");
    EXPECT_EQ(first->GetIconView()->GetControl(), nullptr);
    EXPECT_EQ(first->GetProcessButton()->GetControl(), nullptr);
    EXPECT_STREQ(first->GetProcessButton()->GetTitle(), "Install");
    // Counted again after scrolling: if the rows that left kept their controls, the number would
    // grow with the distance scrolled.
    EXPECT_LT(child_windows(f_window.get()), 30);
}
