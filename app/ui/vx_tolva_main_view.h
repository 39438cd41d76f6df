// VxTolvaMainView: the root view of the main window, holding the package list's scroll view (its only
// child) with the table view inside, and answering two keyboard commands.
#pragma once

#include "app/ui/vx_tolva_nesting_view.h"

// What the main view needs of the package list (its scroll view, table view and controller) and of the
// manager, which are built on top of this view: the main window hands an implementation to the main view.
class VxTolvaMainViewParts
{
  public:
    virtual ~VxTolvaMainViewParts() = default;

    // A new scroll view on window, or null; the main view owns it.
    virtual VxTolvaNestingView *MakeScrollView(HWND window) = 0;
    // A new table view on window, or null; the main view owns it (inside the scroll view).
    virtual VxTolvaView *MakeTableView(HWND window) = 0;
    // Gives the package-list controller its table view (it becomes the table's data source).
    virtual void SetControllerTableView(VxTolvaView *tableView) = 0;
    // The controller's operation that does nothing (the one after its Tick), called for the D key.
    virtual void ControllerIdleCommand() = 0;
    // New text (core block, freed by the caller): the repository URLs one per line, unescaped; null for none.
    virtual char *GetRepositoryURLsText() = 0;
};

// Virtual-key codes of the main view's commands.
constexpr std::int64_t kVxTolvaMainView_IdleKey = 0x44;           // D
constexpr std::int64_t kVxTolvaMainView_RepositoryInfoKey = 0x52; // R, with Control and Shift

class VxTolvaMainView : public VxTolvaNestingView
{
  public:
    // Makes the scroll view (the only child) and the table view through parts (not owned, may be null:
    // then the main view stays empty); when both exist the controller gets the table view, the table is
    // laid out once and goes inside the scroll view.
    VxTolvaMainView(HWND window, VxTolvaMainViewParts *parts);

    // D: the controller's idle command; Control+Shift+R: the "Repository Info" box; others to the children.
    std::int32_t HandleKey(const ViewEvent *event, std::uint8_t *handled) override;
    // Stores the frame and gives it to the scroll view with the force flag.
    void SetFrame(const RECT *frame, bool force) override;

    // The scroll view and the table view, or null.
    VxTolvaNestingView *GetScrollView() const { return mScrollView; }
    VxTolvaView *GetTableView() const { return mTableView; }

  private:
    void ShowRepositoryInfo();

    VxTolvaMainViewParts *mParts;
    VxTolvaNestingView *mScrollView = nullptr;
    VxTolvaView *mTableView = nullptr;
};
