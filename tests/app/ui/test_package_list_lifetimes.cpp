// What outlives a new layout of the package list's cells, in a test build whose freed blocks and deleted
// objects are filled with a pattern and never reused: the replaced table the cells still point into, the
// running transaction's cell, and the texts handed to the installer.
#include <gtest/gtest.h>

#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "tests/app/ui/package_list_fixture.h"

namespace package_list_test
{
namespace
{

class Lifetimes : public PackageList
{
  protected:
    void TearDown() override
    {
        f_controller->mCurrentCell = nullptr;
        f_controller->mPromptOpen = false;
        PackageList::TearDown();
    }
};

// A table reply that arrives while a box is open keeps the replaced table until the deferred apply has
// rebuilt the cells that point into its rows.
TEST_F(Lifetimes, ATableReplyWhileABoxIsOpenRetiresTheReplacedTable)
{
    apply({{.name = "app", .depends = "lib"}, {.name = "lib"}});
    VxPackageTable *old = f_controller->mPackageTable;
    VxPackageTables::RetainPackageTable(old); // the test's own look at it
    VkDynaArray<DependsEntry> *depends = cell("app")->GetDepends();
    ASSERT_NE(depends, nullptr);
    f_controller->mPromptOpen = true;
    f_controller->ManagerCallback(kVxTolvaManager_PackageInfoReady,
                                  reinterpret_cast<LPARAM>(make_table({{.name = "app"}, {.name = "lib"}})));
    EXPECT_EQ(*old->GetRefCountAddress(), 2) << "the controller's until the cells are rebuilt";
    EXPECT_STREQ((*depends)[0].name, "lib");
    f_controller->mPromptOpen = false;
    f_controller->Tick();
    EXPECT_EQ(f_controller->mRetiredPackageTable, nullptr);
    EXPECT_EQ(*old->GetRefCountAddress(), 1);
    EXPECT_EQ(cell("app")->GetDepends(), nullptr);
    VxPackageTables::ReleasePackageTable(old);
}

// A report that leaves the running transaction be lays the cells out again: the transaction's cell is
// then the new cell of its package.
TEST_F(Lifetimes, AReportBesideARunningTransactionKeepsItsCellInTheNewLayout)
{
    apply({{.name = "app", .installed = true}, {.name = "other"}});
    VxTolvaTableViewCell *before = cell("app");
    f_controller->mCurrentCell = before;
    f_controller->ReportError("Files in Use", "other is in use", false);
    ASSERT_NE(f_controller->mCurrentCell, nullptr);
    ASSERT_TRUE(f_controller->IsCellListed(f_controller->mCurrentCell)) << "a deleted cell";
    EXPECT_NE(f_controller->mCurrentCell, before);
    EXPECT_STREQ(f_controller->mCurrentCell->GetPackageName(), "app");
}

// The installer keeps the request's texts without copying them: the name and the key of a removal stay
// readable after the layout that deletes the cell they were taken from, and the name and package file of
// an installation also after its queue item is gone.
TEST_F(Lifetimes, TheTextsHandedToTheInstallerOutliveTheCells)
{
    apply({{.name = "app", .installed = true}, {.name = "new"}});
    const std::string removed = cell("app")->GetPackagePath();
    f_controller->DoRemove(cell("app"));
    ASSERT_NE(f_controller->mTransactionName, nullptr);
    ASSERT_NE(f_controller->mTransactionPath, nullptr);
    f_table->LayoutTable();
    EXPECT_STREQ(f_controller->mTransactionName, "app");
    EXPECT_STREQ(f_controller->mTransactionPath, removed.c_str());

    f_controller->mCurrentCell = nullptr;
    const std::string key = cell("new")->GetPackagePath();
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    ASSERT_TRUE(queue->AddPackage(true, key.c_str(), false));
    const std::string file = queue->GetPath(key.c_str());
    f_controller->DoInstall(cell("new"));
    ASSERT_NE(f_controller->mTransactionPath, nullptr);
    queue->PackageFinished(key.c_str());
    f_table->LayoutTable();
    EXPECT_STREQ(f_controller->mTransactionName, "new");
    EXPECT_STREQ(f_controller->mTransactionPath, file.c_str());
}

} // namespace
} // namespace package_list_test
