#include "app/ui/vx_tolva_table_view.h"

#include "app/core/core_memory.h"
#include "app/core/debug_print.h"
#include "app/ui/vx_tolva_scroll_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_text_view.h"

namespace
{

constexpr COLORREF kSeparatorColour = RGB(215, 215, 215);

VxTolvaTableViewCell *as_cell(VxTolvaView *view)
{
    return dynamic_cast<VxTolvaTableViewCell *>(view);
}

} // namespace

VxTolvaTableView::VxTolvaTableView(HWND window) : VxTolvaNestingView(window)
{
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
    for (char *&title : mSectionTitles) {
        vkFree(title);
        title = nullptr;
    }
    vkFree(mRows);
}

int VxTolvaTableView::GetRowCount(int section) const
{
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
    return i >= 0 && i < mRowRecordCount ? &mRows[i] : nullptr;
}

void VxTolvaTableView::SetDataSource(VxTolvaTableDataSource source, void *userData)
{
    mDataSource = source;
    mUserData = userData;
}

std::int64_t VxTolvaTableView::Ask(int request, int section, int row)
{
    return mDataSource(this, request, section, row, mUserData);
}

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
        frame.bottom -= TitleLineHeight(0) + 7;
    }
    mHeaderView->SetFrame(&frame, false);
}

void VxTolvaTableView::LayoutTable()
{
    if (mDataSource == nullptr) {
        return;
    }
    if (mWindow != nullptr) {
        LockWindowUpdate(mWindow);
    }
    Clear();

    std::int64_t sections = Ask(kVxTolvaTable_SectionCount);
    if (sections <= 0) {
        DebugPrint("VxTolvaTableView::LayoutTable: no sections\n");
        sections = 0;
    }
    mSectionCount = static_cast<int>(sections > kVxTolvaTable_MaxSections ? kVxTolvaTable_MaxSections : sections);
    std::int64_t rowTotal = 0;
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
            record.frame = frame;
            record.view = view;
            if (view->IsVisible()) {
                content += frame.bottom - frame.top;
            }
        }
    }

    mFooterHeight = static_cast<std::int32_t>(Ask(kVxTolvaTable_FooterHeight));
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
        AddSubview(mHeaderView);
    }
    for (int s = 0; s < mSectionCount; ++s) {
        if (IsSectionHidden(s)) {
            content -= mHeaderHeights[s];
            mHeaderHeights[s] = 0;
        }
    }
    mContentHeight = content;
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
                continue;
            }
            RECT frame = {mFrame.left, mFrame.top + content, mFrame.right, mFrame.top + content + record.height};
            record.view->SetFrame(&frame, false);
            record.view->GetFrame(&frame);
            record.frame = frame;
            content += frame.bottom - frame.top;
        }
    }
    PlaceFooterView(content);
    content += mFooterHeight;
    mContentHeight = content;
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
    if (scroll != nullptr && scroll->IsContentFitting()) {
        frame = RECT{mFrame.left, mFrame.bottom - mFooterHeight, mFrame.right, mFrame.bottom};
    }
    mFooterView->SetFrame(&frame, false);
}

bool VxTolvaTableView::MoveRows(std::int32_t dy)
{
    RECT client = {};
    if (!GetClientArea(&client) || !EqualRect(&client, &mPlacedIn)) {
        return false;
    }
    // Every record holds its row's place; a view is moved only when it was or comes in sight, so a view
    // out of sight may keep an older place, which is out of sight too.
    RECT common = {};
    for (int k = 0; k < mRowRecordCount; ++k) {
        TableRowRecord &record = mRows[k];
        if (record.view == nullptr || !record.view->IsVisible()) {
            continue;
        }
        const RECT was = record.frame;
        OffsetRect(&record.frame, 0, dy);
        if (!IntersectRect(&common, &was, &client) && !IntersectRect(&common, &record.frame, &client)) {
            continue;
        }
        RECT placed = record.frame;
        record.view->SetFrame(&placed, false);
        record.view->GetFrame(&placed);
        if (placed.bottom - placed.top != record.frame.bottom - record.frame.top) {
            return false; // a cell grew: the rows below it move too
        }
        record.frame = placed;
    }
    PlaceHeaderView(mHeaderHeights[0]);
    PlaceFooterView(mContentHeight - mFooterHeight);
    return true;
}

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
    if (mFrame.left == mFrame.right) {
        return;
    }
    // A scroll only moves the frame up or down: the rows in sight move, the others wait.
    const std::int32_t dy = mFrame.top - before.top;
    const bool moved = dy != 0 && mFrame.left == before.left && mFrame.right == before.right &&
                       mFrame.bottom - before.bottom == dy;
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
    if (record.row + 1 >= mRowCounts[record.section] || k + 1 >= mRowRecordCount || mRows[k + 1].view == nullptr) {
        return false;
    }
    VxTolvaTableViewCell *next = as_cell(mRows[k + 1].view);
    return next == nullptr || next->IsBundleSubRow();
}

void VxTolvaTableView::DrawSeparators(HDC dc)
{
    HPEN pen = CreatePen(PS_SOLID, 1, kSeparatorColour);
    const HGDIOBJ old = SelectObject(dc, pen);
    for (int k = 0; k < mRowRecordCount; ++k) {
        const TableRowRecord &record = mRows[k];
        if (record.view == nullptr) {
            continue;
        }
        const RECT f = record.frame;
        if (record.row == 0 && !IsSectionHidden(record.section)) {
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
    SelectObject(dc, old);
    DeleteObject(pen);
}

void VxTolvaTableView::Draw(bool force)
{
    VxTolvaNestingView::Draw(force);
    if (!mSeparatorsDirty) {
        return;
    }
    HDC dc = GetPaintDC();
    if (dc == nullptr) {
        return;
    }
    DrawSeparators(dc);
    mSeparatorsDirty = false;
}
