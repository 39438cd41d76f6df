// VxTolvaTableView: the package list's table, which asks a data source for its sections, rows, heights,
// titles and views, stacks the views, draws the separators and section titles and re-stacks rows that
// grew, shrank or were hidden. A scroll, a paint and the mouse cost only the rows in sight: the rows are
// found by their places, which the records keep in the table's own coordinates.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/ui/vx_tolva_nesting_view.h"

class VxTolvaTableView;
class VxTolvaTextView;

// Most sections a table holds; a data source's larger count is cut to it.
constexpr int kVxTolvaTable_MaxSections = 32;

// Requests of the data source.
constexpr int kVxTolvaTable_SectionCount = 0;
constexpr int kVxTolvaTable_RowCount = 1;
constexpr int kVxTolvaTable_RowHeight = 2;
constexpr int kVxTolvaTable_SectionHeaderHeight = 3;
constexpr int kVxTolvaTable_SectionTitle = 4;
constexpr int kVxTolvaTable_Cell = 5;
constexpr int kVxTolvaTable_HeaderView = 6;
constexpr int kVxTolvaTable_FooterHeight = 7;
constexpr int kVxTolvaTable_FooterView = 8;
constexpr int kVxTolvaTable_LayoutDone = 9;
constexpr int kVxTolvaTable_WillClear = 10;
constexpr int kVxTolvaTable_DidClear = 11;

// The data source: (table, request, section, row, user data) → a number, a UTF-8 text or a view (the
// table takes ownership of the views and copies the texts).
typedef std::int64_t (*VxTolvaTableDataSource)(VxTolvaTableView *table, int request, int section, int row,
                                               void *userData);

// One row of all sections, in order; view is the child placed for it (null for none), not owned here.
// frame is the row's place with its top and bottom measured from the table's top; a row that takes no
// room (no view, or a hidden one) has an empty frame where the next row starts, so the places of all
// records go down the table in order.
struct TableRowRecord {
    std::int32_t section;
    std::int32_t row;
    std::int32_t height;
    RECT frame;
    VxTolvaView *view;
};

class VxTolvaTableView : public VxTolvaNestingView
{
  public:
    explicit VxTolvaTableView(HWND window);
    // Clears through the data source (which forgets the children it made), then deletes the title view
    // and the section titles; the children go with the nesting view.
    ~VxTolvaTableView() override;

    // The background and the children that meet the paint's clip box, then the separators and section
    // titles there when they were invalidated.
    void Draw(bool force) override;
    // Its own dispatch first; then the rows in sight (for the wheel) or the rows at the point, the footer
    // and the header, in the order of the children, until one answers 0.
    std::int32_t HandleMouse(const ViewEvent *event) override;
    // Marks the separators for the next paint; the window is not invalidated.
    void Invalidate(const RECT *rect) override;
    // Stores the frame and, for a frame with a width, places the rows again.
    void SetFrame(const RECT *rect, bool force) override;
    // Lays the table out first when it needs it: {0, 0, 200, content height}.
    void GetPreferredSize(RECT *rect) override;

    void SetDataSource(VxTolvaTableDataSource source, void *userData);
    // Asks the data source for everything and rebuilds the children; nothing without a data source.
    void LayoutTable();
    // Places the rows again after a row changed its height or visibility, then lays the scroll view out.
    void UpdateLayout();
    // Places every visible row below the one before; hidden rows take no room; the footer follows, pinned
    // to the bottom while the content fits its scroll view.
    void RepositionRows();
    // A section in range whose rows show no visible cell (section 0 without rows stays); asked of the
    // cells, while the separators use what the last placing of the rows found.
    bool IsSectionHidden(int section);

    int GetSectionCount() const { return mSectionCount; }
    int GetRowCount(int section) const;
    int GetHeaderHeight(int section) const;
    const char *GetSectionTitle(int section) const;
    int GetRowRecordCount() const { return mRowRecordCount; }
    // The record of row index i over all sections; null out of range.
    const TableRowRecord *GetRowRecord(int i) const;
    // The place of row index i in the window's client coordinates; empty out of range.
    RECT GetRowFrame(int i) const;
    std::int32_t GetContentHeight() const { return mContentHeight; }
    bool NeedsLayout() const { return mNeedsLayout; }
    bool SeparatorsDirty() const { return mSeparatorsDirty; }
    VxTolvaView *GetHeaderView() const { return mHeaderView; }
    VxTolvaView *GetFooterView() const { return mFooterView; }

  private:
    std::int64_t Ask(int request, int section = 0, int row = 0);
    void Clear();
    void PlaceHeaderView(std::int32_t contentHeight);
    // Below the rows, or pinned to the bottom while the content fits its scroll view.
    void PlaceFooterView(std::int32_t rowsBottom);
    // After the frame moved down by dy: moves the views of the rows that were or come in sight to their
    // places; false (nothing finished) when the client area changed since the rows were placed or a
    // moved cell grew.
    bool MoveRows(std::int32_t dy);
    // Places the view of record k at its place in the window: false when the view took another height.
    bool PlaceRowView(int k);
    // The records [first, end) whose places meet the client rows from top to bottom (exclusive).
    void FindRows(std::int32_t top, std::int32_t bottom, int *first, int *end) const;
    // Notes which sections show no visible cell, for the separators.
    void NoteHiddenSections();
    std::int32_t TitleLineHeight(int section);
    bool IsIndented(int k);
    void DrawSeparators(HDC dc, const RECT &clip);

    int mSectionCount = 0;
    std::int32_t mRowCounts[kVxTolvaTable_MaxSections] = {};
    std::int32_t mHeaderHeights[kVxTolvaTable_MaxSections] = {};
    char *mSectionTitles[kVxTolvaTable_MaxSections] = {};
    bool mSectionHidden[kVxTolvaTable_MaxSections] = {};
    TableRowRecord *mRows = nullptr;
    int mRowRecordCount = 0;
    // The client area the rows were last placed in.
    RECT mPlacedIn = {};
    VxTolvaTableDataSource mDataSource = nullptr;
    void *mUserData = nullptr;
    bool mNeedsLayout = true;
    bool mSeparatorsDirty = true;
    std::int32_t mContentHeight = 0;
    std::int32_t mFooterHeight = 0;
    VxTolvaView *mHeaderView = nullptr;
    VxTolvaView *mFooterView = nullptr;
    VxTolvaTextView *mTitleView = nullptr;
};
