/*
 * Stacks the views a data source hands out into one scrollable column and keeps a record of each
 * row's place, measured from the table's top. LayoutTable rebuilds the records and children from
 * the data source; later changes of height or visibility go through RepositionRows, which reuses
 * the records. A scroll changes only mFrame.top, so MoveRows moves just the views near the visible
 * strip. Painting and the mouse find their rows by the binary search in FindRows, which needs the
 * records sorted from top to bottom. The table draws the separators and section titles itself,
 * after the child views and only while mSeparatorsDirty is set.
 */
#include "app/ui/vx_tolva_table_view.h"

#include <algorithm>

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/ui/view_fonts.h"
#include "app/ui/vx_tolva_scroll_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_text_view.h"

namespace
{

constexpr COLORREF kSeparatorColour = RGB(215, 215, 215);

// Null both for a null view and for a view that is not a cell, so callers that must tell the two
// apart test the view first.
VxTolvaTableViewCell *as_cell(VxTolvaView *view)
{
    return dynamic_cast<VxTolvaTableViewCell *>(view);
}

// A row that takes no room: an empty place at top.
RECT empty_place(const RECT &frame, std::int32_t top)
{
    // With top at 120 a hidden row gets 120 to 120 and the next row starts at 120 too, which keeps
    // the order FindRows relies on.
    return RECT{frame.left, top, frame.right, top};
}

// Keeps a shown window from painting while the list is rebuilt (LockWindowUpdate alone does not under
// Wine): the rows whose controls go are not erased before the new ones are there. The window is painted
// anew at the end, in one go (the views paint their own background).
class PaintingHeld
{
  public:
    // A hidden window is left alone, because WM_SETREDRAW with TRUE makes a window visible and
    // ending the hold would bring it on screen.
    explicit PaintingHeld(HWND window) : mWindow(window != nullptr && IsWindowVisible(window) ? window : nullptr)
    {
        if (mWindow != nullptr) {
            SendMessageW(mWindow, WM_SETREDRAW, FALSE, 0);
        }
    }
    ~PaintingHeld()
    {
        if (mWindow != nullptr) {
            SendMessageW(mWindow, WM_SETREDRAW, TRUE, 0);
            // The window does not make up for painting it dropped while redraw was off, so all of
            // it is invalidated here. RDW_UPDATENOW has it painted before the destructor returns.
            RedrawWindow(mWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        }
    }
    PaintingHeld(const PaintingHeld &) = delete;
    PaintingHeld &operator=(const PaintingHeld &) = delete;

  private:
    HWND mWindow;
};

} // namespace

VxTolvaTableView::VxTolvaTableView(HWND window) : VxTolvaNestingView(window)
{
    // Not added as a subview: this one view measures and draws all section titles in turn, and the
    // destructor deletes it separately.
    mTitleView = new VxTolvaTextView(window);
}

VxTolvaTableView::~VxTolvaTableView()
{
    // The data source forgets the cells it made for this table (and deletes its hidden ones) before the
    // children go: it outlives the table, and a later table must not find cells of this one.
    if (mDataSource != nullptr) {
        Clear();
    }
    delete mTitleView;
    // After Clear the titles are already null; the loop matters when the data source was set back
    // to null after a layout.
    for (char *&title : mSectionTitles) {
        vkFree(title);
        title = nullptr;
    }
    vkFree(mRows);
}

int VxTolvaTableView::GetRowCount(int section) const
{
    // Entries past mSectionCount are zero after a Clear, so a section inside the array but beyond
    // the last one reads as having no rows.
    return section >= 0 && section < kVxTolvaTable_MaxSections ? mRowCounts[section] : 0;
}

int VxTolvaTableView::GetHeaderHeight(int section) const
{
    return section >= 0 && section < kVxTolvaTable_MaxSections ? mHeaderHeights[section] : 0;
}

const char *VxTolvaTableView::GetSectionTitle(int section) const
{
    return section >= 0 && section < kVxTolvaTable_MaxSections ? mSectionTitles[section] : nullptr;
}

const TableRowRecord *VxTolvaTableView::GetRowRecord(int i) const
{
    // The pointer goes into mRows, which LayoutTable frees and allocates anew, so it must not be
    // held across a layout.
    return i >= 0 && i < mRowRecordCount ? &mRows[i] : nullptr;
}

RECT VxTolvaTableView::GetRowFrame(int i) const
{
    if (i < 0 || i >= mRowRecordCount) {
        return RECT{};
    }
    RECT frame = mRows[i].frame;
    // Only top and bottom are relative to the table: a row at 120 in a table scrolled to -300
    // lands at -180, while left and right are client coordinates already.
    OffsetRect(&frame, 0, mFrame.top);
    return frame;
}

// The first search skips records that end at or above the strip, the second stops at the first one
// that starts at or below its end. With mFrame.top at 0 and rows at 0-50, 50-100 and 100-150, a
// strip from 50 to 100 gives first 1 and end 2. Empty places inside the strip are returned too, so
// callers still test the view and its visibility.
void VxTolvaTableView::FindRows(std::int32_t top, std::int32_t bottom, int *first, int *end) const
{
    // The places go down the table in order: their bottoms and tops never decrease.
    const TableRowRecord *rows = mRows;
    const TableRowRecord *rowsEnd = mRows + mRowRecordCount;
    const std::int32_t from = top - mFrame.top;
    const std::int32_t to = bottom - mFrame.top;
    const TableRowRecord *a =
        std::partition_point(rows, rowsEnd, [from](const TableRowRecord &r) { return r.frame.bottom <= from; });
    const TableRowRecord *b =
        std::partition_point(a, rowsEnd, [to](const TableRowRecord &r) { return r.frame.top < to; });
    *first = static_cast<int>(a - rows);
    *end = static_cast<int>(b - rows);
}

// The record must have a view. The height compared is that of the recorded place, which includes
// earlier growth, and not record.height, which is what the data source asked for.
bool VxTolvaTableView::PlaceRowView(int k)
{
    TableRowRecord &record = mRows[k];
    RECT placed = record.frame;
    OffsetRect(&placed, 0, mFrame.top);
    const std::int32_t height = placed.bottom - placed.top;
    record.view->SetFrame(&placed, false);
    record.view->GetFrame(&placed);
    return placed.bottom - placed.top == height;
}

void VxTolvaTableView::NoteHiddenSections()
{
    // IsSectionHidden of every section, in one pass over the records.
    for (int s = 0; s < kVxTolvaTable_MaxSections; ++s) {
        // A section in use starts as hidden until a visible cell is found, so one without rows
        // stays hidden. Section 0 without rows starts as shown and keeps its header height.
        mSectionHidden[s] = s < mSectionCount && !(s == 0 && mRowCounts[0] == 0);
    }
    for (int i = 0; i < mRowRecordCount; ++i) {
        const TableRowRecord &record = mRows[i];
        if (record.section >= 0 && record.section < kVxTolvaTable_MaxSections && mSectionHidden[record.section] &&
            record.view != nullptr) {
            VxTolvaTableViewCell *cell = as_cell(record.view);
            // Reached only while the flag is still true, so one visible cell settles the section
            // and a later hidden row cannot turn it back. A view that is not a cell leaves it
            // hidden.
            mSectionHidden[record.section] = cell == nullptr || !cell->IsVisible();
        }
    }
}

// Stores the pair and nothing more. On a table that is already laid out, the rows of a new source
// appear only after LayoutTable is called.
void VxTolvaTableView::SetDataSource(VxTolvaTableDataSource source, void *userData)
{
    mDataSource = source;
    mUserData = userData;
}

// Calls mDataSource without a test, so callers make sure it is set. Texts and views come back as
// pointers in the 64-bit result and are cast by the caller.
std::int64_t VxTolvaTableView::Ask(int request, int section, int row)
{
    return mDataSource(this, request, section, row, mUserData);
}

// WillClear goes out while the children are still in place, DidClear once they are removed and no
// record points at them. The records themselves stay, with null views, until LayoutTable replaces
// them.
void VxTolvaTableView::Clear()
{
    for (int s = 0; s < kVxTolvaTable_MaxSections; ++s) {
        vkFree(mSectionTitles[s]);
        mSectionTitles[s] = nullptr;
        mRowCounts[s] = 0;
        mHeaderHeights[s] = 0;
    }
    Ask(kVxTolvaTable_WillClear);
    RemoveAllSubviews();
    mHeaderView = nullptr;
    mFooterView = nullptr;
    for (int i = 0; i < mRowRecordCount; ++i) {
        mRows[i].view = nullptr;
    }
    Ask(kVxTolvaTable_DidClear);
}

// Leaves the section's text and style in mTitleView; DrawSeparators relies on that and draws right
// after this call without setting them again.
std::int32_t VxTolvaTableView::TitleLineHeight(int section)
{
    mTitleView->SetStyle(1);
    mTitleView->SetText(mSectionTitles[section]);
    return mTitleView->GetLineHeight();
}

void VxTolvaTableView::PlaceHeaderView(std::int32_t contentHeight)
{
    if (mHeaderView == nullptr) {
        return;
    }
    RECT frame = {mFrame.left, mFrame.top, mFrame.right, mFrame.top + contentHeight};
    if (mSectionTitles[0] != nullptr) {
        // Section 0's title is drawn just above its first row, so the header view gives up that
        // strip: a header of 60 with a title line of 16 leaves it 60 - 23 = 37. The 7 has to match
        // the one in DrawSeparators.
        frame.bottom -= TitleLineHeight(0) + 7;
    }
    mHeaderView->SetFrame(&frame, false);
}

void VxTolvaTableView::LayoutTable()
{
    if (mDataSource == nullptr) {
        return;
    }
    // held lives to the end of the function, so its repaint comes after LockWindowUpdate is
    // released and the scroll view has been laid out.
    const PaintingHeld held(GetPaintDC() == nullptr ? mWindow : nullptr); // not inside a paint
    if (mWindow != nullptr) {
        LockWindowUpdate(mWindow);
    }
    Clear();

    std::int64_t sections = Ask(kVxTolvaTable_SectionCount);
    if (sections <= 0) {
        DebugPrint("VxTolvaTableView::LayoutTable: no sections\n");
        sections = 0;
    }
    // The cut is made while the count is still 64 bits wide, so a huge answer cannot wrap when it
    // becomes an int.
    mSectionCount = static_cast<int>(sections > kVxTolvaTable_MaxSections ? kVxTolvaTable_MaxSections : sections);
    std::int64_t rowTotal = 0;
    // Counts, header heights and titles of all sections are read before any row is placed: the
    // record array is sized from the sum, and PlaceHeaderView needs section 0's title.
    for (int s = 0; s < mSectionCount; ++s) {
        const std::int64_t rows = Ask(kVxTolvaTable_RowCount, s);
        if (rows <= 0) {
            DebugPrint("VxTolvaTableView::LayoutTable: no row for section: %d\n", s);
        }
        mRowCounts[s] = rows > 0 ? static_cast<std::int32_t>(rows) : 0;
        mHeaderHeights[s] = static_cast<std::int32_t>(Ask(kVxTolvaTable_SectionHeaderHeight, s));
        mSectionTitles[s] = vkDuplicateString(reinterpret_cast<const char *>(Ask(kVxTolvaTable_SectionTitle, s)));
        rowTotal += mRowCounts[s];
    }
    if (rowTotal == 0) {
        DebugPrint("VxTolvaTableView::LayoutTable: no table cells!\n");
    }

    vkFree(mRows);
    // At least one record is asked for, so a null mRows means the allocation failed; the count is
    // then 0 and the row loops end at once. The zeroed memory gives rows skipped below their null
    // view.
    mRows = static_cast<TableRowRecord *>(vkAllocateZeroed(sizeof(TableRowRecord) * (rowTotal > 0 ? rowTotal : 1)));
    mRowRecordCount = mRows != nullptr ? static_cast<int>(rowTotal) : 0;

    std::int32_t content = 0;
    int k = 0;
    for (int s = 0; s < mSectionCount; ++s) {
        content += mHeaderHeights[s];
        if (s == 0) {
            mHeaderView = reinterpret_cast<VxTolvaView *>(Ask(kVxTolvaTable_HeaderView));
            PlaceHeaderView(content);
        }
        for (int r = 0; r < mRowCounts[s] && k < mRowRecordCount; ++r, ++k) {
            TableRowRecord &record = mRows[k];
            record.section = s;
            record.row = r;
            record.height = static_cast<std::int32_t>(Ask(kVxTolvaTable_RowHeight, s, r));
            record.frame = empty_place(mFrame, content);
            // A height of 0 means that no cell is asked for. RepositionRows skips such a record as
            // well, so only another LayoutTable can bring the row back.
            if (record.height == 0) {
                continue;
            }
            auto *view = reinterpret_cast<VxTolvaView *>(Ask(kVxTolvaTable_Cell, s, r));
            if (view == nullptr) {
                continue;
            }
            RECT frame = {mFrame.left, mFrame.top + content, mFrame.right, mFrame.top + content + record.height};
            AddSubview(view);
            view->SetFrame(&frame, false);
            view->GetFrame(&frame); // a cell may have grown
            record.view = view;
            // The next row starts below the height the view really took: a row asked for 110 that
            // grew to 134 moves content by 134. A hidden view keeps its empty place but remains a
            // child, so RepositionRows can give it room later.
            if (view->IsVisible()) {
                record.frame = RECT{frame.left, content, frame.right, content + frame.bottom - frame.top};
                content += frame.bottom - frame.top;
            }
        }
    }

    mFooterHeight = static_cast<std::int32_t>(Ask(kVxTolvaTable_FooterHeight));
    // Without a height no footer view is asked for, while a height without a view still keeps its
    // room at the bottom.
    if (mFooterHeight != 0) {
        mFooterView = reinterpret_cast<VxTolvaView *>(Ask(kVxTolvaTable_FooterView));
        if (mFooterView != nullptr) {
            AddSubview(mFooterView);
            RECT frame = {mFrame.left, mFrame.top + content, mFrame.right, mFrame.top + content + mFooterHeight};
            mFooterView->SetFrame(&frame, false);
        }
        content += mFooterHeight;
    }
    if (mHeaderView != nullptr) {
        // Draw and HandleMouse go through rows, footer and header in the same order in which they
        // are added here.
        AddSubview(mHeaderView);
    }
    NoteHiddenSections();
    for (int s = 0; s < mSectionCount; ++s) {
        // The zero stored in mHeaderHeights makes RepositionRows leave the header out too, until
        // the next LayoutTable asks for the heights again.
        if (mSectionHidden[s]) {
            content -= mHeaderHeights[s];
            mHeaderHeights[s] = 0;
        }
    }
    mContentHeight = content;
    // Cleared before the scroll view is laid out, so a GetPreferredSize call from there returns
    // mContentHeight instead of starting another layout.
    mNeedsLayout = false;
    Ask(kVxTolvaTable_LayoutDone);
    if (mWindow != nullptr) {
        LockWindowUpdate(nullptr);
    }
    if (auto *scroll = dynamic_cast<VxTolvaScrollView *>(GetParent())) {
        scroll->Relayout();
    }
}

bool VxTolvaTableView::IsSectionHidden(int section)
{
    if (section < 0 || section >= mSectionCount) {
        return false;
    }
    // The same exception as in NoteHiddenSections; the two have to agree, or callers and
    // separators would disagree about section 0.
    if (section == 0 && mRowCounts[0] == 0) {
        return false;
    }
    for (int i = 0; i < mRowRecordCount; ++i) {
        const TableRowRecord &record = mRows[i];
        if (record.section != section || record.view == nullptr) {
            continue;
        }
        VxTolvaTableViewCell *cell = as_cell(record.view);
        if (cell != nullptr && cell->IsVisible()) {
            return false;
        }
    }
    return true;
}

void VxTolvaTableView::RepositionRows()
{
    std::int32_t content = 0;
    int k = 0;
    for (int s = 0; s < mSectionCount; ++s) {
        content += mHeaderHeights[s];
        if (s == 0) {
            PlaceHeaderView(content);
        }
        for (int r = 0; r < mRowCounts[s] && k < mRowRecordCount; ++r, ++k) {
            TableRowRecord &record = mRows[k];
            if (record.view == nullptr || !record.view->IsVisible()) {
                record.frame = empty_place(mFrame, content);
                continue;
            }
            // The view is offered the data source's height, not its last grown one, so a cell that
            // once grew to 134 can fall back to 110.
            RECT frame = {mFrame.left, mFrame.top + content, mFrame.right, mFrame.top + content + record.height};
            record.view->SetFrame(&frame, false);
            record.view->GetFrame(&frame);
            record.frame = RECT{frame.left, content, frame.right, content + frame.bottom - frame.top};
            content += frame.bottom - frame.top;
        }
    }
    NoteHiddenSections();
    PlaceFooterView(content);
    content += mFooterHeight;
    mContentHeight = content;
    // Remembers the client area these places were made for, which MoveRows compares. It is emptied
    // first so that no older area remains if GetClientArea fills nothing in.
    mPlacedIn = {};
    GetClientArea(&mPlacedIn);
}

void VxTolvaTableView::PlaceFooterView(std::int32_t rowsBottom)
{
    if (mFooterView == nullptr) {
        return;
    }
    RECT frame = {mFrame.left, mFrame.top + rowsBottom, mFrame.right, mFrame.top + rowsBottom + mFooterHeight};
    auto *scroll = dynamic_cast<VxTolvaScrollView *>(GetParent());
    // While the content fits, the footer hangs from the frame's bottom edge: in a frame from 0 to
    // 600 a footer of 40 takes 560 to 600, even if the rows end at 300.
    if (scroll != nullptr && scroll->IsContentFitting()) {
        frame = RECT{mFrame.left, mFrame.bottom - mFooterHeight, mFrame.right, mFrame.bottom};
    }
    mFooterView->SetFrame(&frame, false);
}

bool VxTolvaTableView::MoveRows(std::int32_t dy)
{
    RECT client = {};
    // The strip that was in sight before is worked out below from the present client area, which
    // is right only if that area has not changed.
    if (!GetClientArea(&client) || !EqualRect(&client, &mPlacedIn)) {
        return false;
    }
    // The records keep their places in the table; only the views of the rows that were or come in sight
    // move, so a view out of sight may keep an older place, which is out of sight too.
    int now = 0;
    int nowEnd = 0;
    FindRows(client.top, client.bottom, &now, &nowEnd);
    int was = 0;
    int wasEnd = 0;
    // mFrame already has its new top here. After a move from 0 to -100, dy is -100, and a client
    // area of 0 to 500 shows 100 to 600 of the table now and showed 0 to 500 before.
    FindRows(client.top + dy, client.bottom + dy, &was, &wasEnd);
    // Overlapping ranges are joined so that no row is placed twice: 10-20 now and 5-15 before
    // become 5-20. After a long jump both ranges are walked and the rows between them are left
    // alone.
    const bool overlap = was < nowEnd && now < wasEnd;
    const int ranges[2][2] = {{overlap ? std::min(was, now) : now, overlap ? std::max(wasEnd, nowEnd) : nowEnd},
                              {overlap ? 0 : was, overlap ? 0 : wasEnd}};
    for (const auto &range : ranges) {
        for (int k = range[0]; k < range[1]; ++k) {
            const TableRowRecord &record = mRows[k];
            if (record.view == nullptr || !record.view->IsVisible()) {
                continue;
            }
            if (!PlaceRowView(k)) {
                return false; // a cell grew: the rows below it move too
            }
        }
    }
    PlaceHeaderView(mHeaderHeights[0]);
    PlaceFooterView(mContentHeight - mFooterHeight);
    return true;
}

// Works from the stored counts and heights without asking the data source, so new rows or new row
// heights need LayoutTable instead.
void VxTolvaTableView::UpdateLayout()
{
    RepositionRows();
    mSeparatorsDirty = true;
    if (auto *scroll = dynamic_cast<VxTolvaScrollView *>(GetParent())) {
        scroll->Relayout();
    }
}

void VxTolvaTableView::Invalidate(const RECT * /*rect*/)
{
    mSeparatorsDirty = true;
}

void VxTolvaTableView::SetFrame(const RECT *rect, bool force)
{
    const RECT before = mFrame;
    VxTolvaView::SetFrame(rect, force);
    // A frame without width is stored but places no rows. The next frame with a width differs from
    // it in left or right, so the rows are then placed in full.
    if (mFrame.left == mFrame.right) {
        return;
    }
    // A scroll only moves the frame up or down: the rows in sight move, the others wait.
    const std::int32_t dy = mFrame.top - before.top;
    // Both edges must move by the same dy: 0-800 to -100-700 is a scroll, but with the bottom
    // still at 800 the height has changed and all rows are placed again.
    const bool moved =
        dy != 0 && mFrame.left == before.left && mFrame.right == before.right && mFrame.bottom - before.bottom == dy;
    if (!moved || !MoveRows(dy)) {
        RepositionRows();
    }
    mSeparatorsDirty = true;
}

void VxTolvaTableView::GetPreferredSize(RECT *rect)
{
    if (mNeedsLayout) {
        LayoutTable();
    }
    if (rect != nullptr) {
        *rect = RECT{0, 0, 200, mContentHeight};
    }
}

bool VxTolvaTableView::IsIndented(int k)
{
    const TableRowRecord &record = mRows[k];
    VxTolvaTableViewCell *cell = as_cell(record.view);
    if (cell == nullptr || !cell->IsVisible() || !cell->IsBundleSubRow()) {
        return false;
    }
    // The row is checked against its section's count because record k + 1 may already belong to
    // the next section.
    if (record.row + 1 >= mRowCounts[record.section] || k + 1 >= mRowRecordCount || mRows[k + 1].view == nullptr) {
        return false;
    }
    VxTolvaTableViewCell *next = as_cell(mRows[k + 1].view);
    return next == nullptr || next->IsBundleSubRow();
}

void VxTolvaTableView::DrawSeparators(HDC dc, const RECT &clip)
{
    // A row's line lies on its bottom edge, its section's title above its top.
    const std::int32_t titleReach = GetFontLineHeight(1) + 7;
    int first = 0;
    int end = 0;
    // The search starts one pixel early to catch the row that ends exactly at the clip's top,
    // whose line lies there, and goes on below the clip for a row whose title reaches up into it.
    FindRows(clip.top - 1, clip.bottom + titleReach, &first, &end);
    HPEN pen = CreatePen(PS_SOLID, 1, kSeparatorColour);
    const HGDIOBJ old = SelectObject(dc, pen);
    for (int k = first; k < end; ++k) {
        const TableRowRecord &record = mRows[k];
        if (record.view == nullptr) {
            continue;
        }
        const RECT f = GetRowFrame(k);
        const bool sectionShown =
            record.section >= 0 && record.section < kVxTolvaTable_MaxSections && !mSectionHidden[record.section];
        // Title and top line hang on the section's first row even when that row is hidden, because
        // its empty place still marks where the section starts.
        if (record.row == 0 && sectionShown) {
            if (mSectionTitles[record.section] != nullptr) {
                const std::int32_t lh = TitleLineHeight(record.section);
                RECT title = {f.left + 10, f.top - (lh + 7), f.right, f.top};
                mTitleView->SetFrame(&title, false);
                mTitleView->Draw(true);
            }
            MoveToEx(dc, f.left + 4, f.top, nullptr);
            LineTo(dc, f.right - 14, f.top);
        }
        if (as_cell(record.view) != nullptr && record.view->IsVisible()) {
            MoveToEx(dc, IsIndented(k) ? f.left + 285 : f.left + 14, f.bottom, nullptr);
            LineTo(dc, f.right - 14, f.bottom);
        }
    }
    // The old pen goes back first, since a pen must not be deleted while it is selected into a DC.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void VxTolvaTableView::Draw(bool force)
{
    VxTolvaView::Draw(force);
    HDC dc = GetPaintDC();
    if (dc == nullptr) {
        return;
    }
    RECT clip = {};
    if (GetClipBox(dc, &clip) == ERROR) {
        GetClientArea(&clip);
    }
    int first = 0;
    int end = 0;
    FindRows(clip.top, clip.bottom, &first, &end);
    for (int k = first; k < end && k < mRowRecordCount; ++k) {
        if (VxTolvaView *view = mRows[k].view) {
            view->Draw(force);
        }
    }
    // The footer and then the header were added after the rows.
    for (VxTolvaView *view : {mFooterView, mHeaderView}) {
        if (view != nullptr) {
            view->Draw(force);
        }
    }
    if (!mSeparatorsDirty) {
        return;
    }
    // Comes after the views, whose backgrounds would otherwise paint over the lines on the row
    // edges.
    DrawSeparators(dc, clip);
    mSeparatorsDirty = false;
}

std::int32_t VxTolvaTableView::HandleMouse(const ViewEvent *event)
{
    std::int32_t result = VxTolvaView::HandleMouse(event);
    if (result == kVxTolvaView_Taken || event == nullptr) {
        return result;
    }
    const bool wheel = event->type == kVxTolvaView_MouseWheel;
    int first = 0;
    int end = 0;
    // The wheel is offered to the rows in sight wherever the pointer is; other events go only to
    // rows at the pointer.
    if (wheel) {
        RECT client = {};
        GetClientArea(&client);
        FindRows(client.top, client.bottom, &first, &end);
    } else {
        // Both edges of a frame hold the point, as for every view.
        const auto y = static_cast<std::int32_t>(event->y);
        // The strip is a little wider than the point so that rows merely touching it are found: at
        // y = 100 both 50-100 and 100-150 are, and PointInside then decides.
        FindRows(y - 1, y + 2, &first, &end);
    }
    // Writes into result, so when no child takes the event the answer of the last child asked is
    // returned.
    auto offer = [&](VxTolvaView *child) {
        RECT frame;
        child->GetFrame(&frame);
        if (wheel || PointInside(frame, event->x, event->y)) {
            result = child->HandleMouse(event);
        }
        return result == kVxTolvaView_Taken;
    };
    // A child may lay the table out again: the records are read anew at each step.
    for (int k = first; k < end && k < mRowRecordCount; ++k) {
        if (mRows[k].view != nullptr && offer(mRows[k].view)) {
            return result;
        }
    }
    for (VxTolvaView *view : {mFooterView, mHeaderView}) {
        if (view != nullptr && offer(view)) {
            return result;
        }
    }
    return result;
}
