// The lab's table and progress scenes:
//   table        three sections (updates with a 4-line description, installed with a bundle and two
//                sub-rows, available) and a fourth whose cells are all hidden, with the header and footer
//   table.many   40 sections of one row each
//   table.short  one section of one row: the footer is pinned to the bottom
//   table.tall   one section of 1,000 rows: a list taller than a 16-bit scroll position reaches
//   progress     a cell with paced fake download progress (400 MB resumed at 40 %, 1 MB/s), a spinner and
//                two rings (one at 50 %, one turning)
#include <windows.h>

#include <commctrl.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ui/vx_tolva_activity_indicator.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_circular_progress_view.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_linear_progress_view.h"
#include "app/ui/vx_tolva_scroll_view.h"
#include "app/ui/vx_tolva_table_footer_cell.h"
#include "app/ui/vx_tolva_table_header_cell.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_text_view.h"
#include "tests/app/ui/view_lab/view_lab_scene.h"

namespace
{

// The resumed part is 160,000,000 of 400,000,000 bytes, a fraction of 0.4. The other 240,000,000
// bytes take 240 s at 1,000,000 bytes a second, so a test that wants a moving bar has four minutes
// from the first tick.
constexpr std::int64_t kTotalBytes = 400'000'000;
constexpr std::int64_t kResumedBytes = 160'000'000;
constexpr std::int64_t kBytesPerSecond = 1'000'000;

const char *const kFourLines =
    "This update replaces the whole print pipeline. It brings a new driver model for network printers, "
    "faster spooling of large documents, colour profiles for every supported device and a long list of "
    "fixes reported by users of the previous release, which together need four lines of this text.";

// One row of the "table" fixture. The strings are literals, so MakeCell can hand the pointers on
// without copying or freeing them.
struct FixtureRow {
    const char *title;
    const char *description;
    bool subRow;
    // A hidden row still counts in the row count and still gets a cell; MakeCell only makes that
    // cell invisible.
    bool hidden;
};

// The outer index is the section and the inner one the row, and the sizes (4 sections of 3, 4, 2
// and 2 rows) are what Respond answers as counts. The static is built on the first call and lives
// to the end of the program, so the reference stays valid.
const std::vector<std::vector<FixtureRow>> &TableRows()
{
    static const std::vector<std::vector<FixtureRow>> rows = {
        {{"Print Studio", "Prints documents.", false, false},
         {"Print Pipeline", kFourLines, false, false},
         {"Scanner Tools", "Scans pages.", false, false}},
        {{"Office Bundle", "Everything for the office.", false, false},
         {"Office Writer", "Part of the bundle.", true, false},
         {"Office Sheets", "Part of the bundle.", true, false},
         {"Media Player", "Plays films.", false, false}},
        {{"Photo Viewer", "Shows pictures.", false, false}, {"Backup Agent", "Keeps copies.", false, false}},
        {{"Hidden One", "Never shown.", false, true}, {"Hidden Two", "Never shown.", false, true}},
    };
    return rows;
}

// Indexed by section without a check, so a section added to TableRows needs a title here too.
const char *const kSectionTitles[] = {
    "Available Updates:", "Installed Software:", "Available Software:", "Hidden Software:"};

// A null view gives an empty rectangle, which is dumped as "0 0 0 0".
RECT FrameOf(VxTolvaView *view)
{
    RECT r = {};
    if (view != nullptr) {
        view->GetFrame(&r);
    }
    return r;
}

// Left, top, right, bottom, parted by single spaces: {0, 0, 760, 110} becomes "0 0 760 110".
std::string Numbers(const RECT &r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// The scene is also the table's data source: the table's requests arrive in Answer and go on to
// Respond, which picks its answers by mKind, so one class serves all four table scenes. Build must
// run before Dump, which uses mTable and mScroll without a null check.
class TableScene : public ViewLabScene
{
  public:
    explicit TableScene(std::string kind) : mKind(std::move(kind)) {}

    void Build(ViewLabHost &host) override
    {
        mWindow = host.window();
        mScroll = new VxTolvaScrollView(mWindow);
        host.root()->AddSubview(mScroll);
        mTable = new VxTolvaTableView(mWindow);
        // The callback is a plain function, so the scene travels as the user data. It is a bare
        // pointer: the scene has to exist for as long as the table may ask.
        mTable->SetDataSource(Answer, this);
        // As the main view does: the table is laid out once, then placed in the scroll view.
        RECT size = {};
        mTable->GetPreferredSize(&size);
        mTable->SetFrame(&size, true);
        mScroll->AddSubview(mTable);
        RECT client = {};
        GetClientRect(mWindow, &client);
        mScroll->SetFrame(&client, true);
        host.Name(mScroll, "scroll", mScroll->GetBar());
        host.Name(mTable, "table");
        if (mTable->GetFooterView() != nullptr) {
            host.Name(mTable->GetFooterView(), "footer");
        }
        if (mTable->GetHeaderView() != nullptr) {
            host.Name(mTable->GetHeaderView(), "header");
        }
        // The index runs over the row records of all sections together, so "row.3" is the fourth
        // record and not row 3 of a section. The limit keeps a long list from filling the dump
        // with names.
        for (int k = 0; k < mTable->GetRowRecordCount() && k < kNamedRows; ++k) {
            // The record holds a general view; one that is null or of another type casts to null
            // and stays unnamed.
            auto *cell = dynamic_cast<VxTolvaTableViewCell *>(mTable->GetRowRecord(k)->view);
            if (cell != nullptr) {
                const std::string row = "row." + std::to_string(k);
                host.Name(cell, row);
                host.Name(cell->GetDescriptionView(), row + ".description");
                host.Name(cell->GetProcessButton(), row + ".button", cell->GetProcessButton()->GetControl());
            }
        }
    }

    void Dump(std::vector<std::string> &lines) override
    {
        HDC dc = GetDC(mWindow);
        lines.push_back("table dpi " + std::to_string(GetDeviceCaps(dc, LOGPIXELSY)));
        ReleaseDC(mWindow, dc);
        lines.push_back("table sections " + std::to_string(mTable->GetSectionCount()));
        // Shows how far down the table has asked its data source so far: -1 when no section was
        // asked about, 39 once the last of 40 sections was.
        lines.push_back("table asked " + std::to_string(mHighestSectionAsked));
        lines.push_back("table content " + std::to_string(mTable->GetContentHeight()));
        for (int s = 0; s < mTable->GetSectionCount(); ++s) {
            // The fields are the section's index, its row count, its header height and 1 when it
            // is hidden.
            lines.push_back("section " + std::to_string(s) + " " + std::to_string(mTable->GetRowCount(s)) + " " +
                            std::to_string(mTable->GetHeaderHeight(s)) + " " +
                            (mTable->IsSectionHidden(s) ? "1" : "0"));
        }
        for (int k = 0; k < mTable->GetRowRecordCount(); ++k) {
            const TableRowRecord *record = mTable->GetRowRecord(k);
            auto *cell = dynamic_cast<VxTolvaTableViewCell *>(record->view);
            // The fields are the record's index, its section, the row within it, the four frame
            // numbers, then visible and bundle sub-row as 1 or 0. A record without a table cell
            // reports 0 for both flags.
            lines.push_back("row " + std::to_string(k) + " " + std::to_string(record->section) + " " +
                            std::to_string(record->row) + " " + Numbers(mTable->GetRowFrame(k)) + " " +
                            (cell != nullptr && cell->IsVisible() ? "1" : "0") + " " +
                            (cell != nullptr && cell->IsBundleSubRow() ? "1" : "0"));
            // The same limit as in Build, so parts are listed just for rows that also have names.
            if (cell != nullptr && k < kNamedRows) {
                DumpParts(lines, k, cell);
            }
        }
        // The position, maximum and line step as the scroll view holds them, then 1 when the
        // content fits. DumpBar adds the control's own values, so a test can compare the two.
        lines.push_back("scrolling " + std::to_string(mScroll->GetPosition()) + " " +
                        std::to_string(mScroll->GetMaximum()) + " " + std::to_string(mScroll->GetLineStep()) + " " +
                        (mScroll->IsContentFitting() ? "1" : "0"));
        DumpBar(lines);
    }

  private:
    // Rows named and dumped with their parts: those of the small scenes.
    static constexpr int kNamedRows = 50;

    // "bar position page maximum" as the bar itself holds them, and "thumb top bottom" in screen
    // coordinates with the track's "track top bottom" (the bar less its arrows).
    void DumpBar(std::vector<std::string> &lines)
    {
        // The size must be set before the call, or Windows rejects the structure. SB_CTL is used
        // because the bar is a control with its own handle, not the standard bar of a window. The
        // structure starts zeroed, so a failed call dumps zeros.
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        GetScrollInfo(mScroll->GetBar(), SB_CTL, &info);
        lines.push_back("bar " + std::to_string(info.nPos) + " " + std::to_string(info.nPage) + " " +
                        std::to_string(info.nMax));
        SCROLLBARINFO bar = {};
        bar.cbSize = sizeof(bar);
        // OBJID_CLIENT is the value for a handle that is itself a scroll bar control. When the
        // call fails, the thumb and track lines are left out.
        if (GetScrollBarInfo(mScroll->GetBar(), OBJID_CLIENT, &bar)) {
            // The thumb offsets count from the top of the bar, while rcScrollBar is in screen
            // coordinates. With a bar from 100 to 500, arrows 17 high and a thumb at 17 to 60, the
            // lines read "thumb 117 160" and "track 117 483".
            const int arrow = GetSystemMetrics(SM_CYVSCROLL);
            lines.push_back("thumb " + std::to_string(bar.rcScrollBar.top + bar.xyThumbTop) + " " +
                            std::to_string(bar.rcScrollBar.top + bar.xyThumbBottom));
            lines.push_back("track " + std::to_string(bar.rcScrollBar.top + arrow) + " " +
                            std::to_string(bar.rcScrollBar.bottom - arrow));
        }
    }

    static void DumpParts(std::vector<std::string> &lines, int k, VxTolvaTableViewCell *cell)
    {
        const struct {
            const char *name;
            VxTolvaView *view;
        } parts[] = {{"icon", cell->GetIconView()},
                     {"title", cell->GetTitleView()},
                     {"subtitle", cell->GetSubtitleView()},
                     {"date", cell->GetDateView()},
                     {"description", cell->GetDescriptionView()},
                     {"button", cell->GetProcessButton()}};
        for (const auto &part : parts) {
            // Gives, for example, "part 0.title 1 " and the frame. IsVisible is called on every
            // part, so each getter in the list has to return a view.
            lines.push_back("part " + std::to_string(k) + "." + part.name + " " +
                            (part.view->IsVisible() ? "1 " : "0 ") + Numbers(FrameOf(part.view)));
        }
    }

    static std::int64_t Answer(VxTolvaTableView *, int request, int section, int row, void *userData)
    {
        auto *scene = static_cast<TableScene *>(userData);
        return scene->Respond(request, section, row);
    }

    // Answers are counts, heights or pointers cast to one 64-bit integer, wide enough for a
    // pointer in 32-bit and 64-bit builds. The request alone tells the caller how to read it.
    std::int64_t Respond(int request, int section, int row)
    {
        // The range test depends on the numeric order of the request constants: a request numbered
        // between RowCount and Cell counts as asking about its section, the others do not.
        if (request >= kVxTolvaTable_RowCount && request <= kVxTolvaTable_Cell && section > mHighestSectionAsked) {
            mHighestSectionAsked = section;
        }
        // At most one flag is true. Any other kind, "table" included, falls through to the rows of
        // TableRows.
        const bool many = mKind == "table.many";
        const bool brief = mKind == "table.short";
        const bool tall = mKind == "table.tall";
        const auto &rows = TableRows();
        static const FixtureRow plain = {"Package", "A package.", false, false};
        switch (request) {
        case kVxTolvaTable_SectionCount:
            return many ? 40 : (brief || tall ? 1 : static_cast<std::int64_t>(rows.size()));
        case kVxTolvaTable_RowCount:
            // Only the "table" kind indexes the fixture, so there the section must be from 0 to 3.
            return tall ? 1000 : many || brief ? 1 : static_cast<std::int64_t>(rows[section].size());
        case kVxTolvaTable_RowHeight:
            // One height for all rows, sub-rows and the long description included. In "table.tall"
            // the 1,000 rows make 110,000, beyond the 65,535 that 16 bits can hold.
            return 110;
        case kVxTolvaTable_SectionHeaderHeight:
            // In "table.many" the headers add up to 80 + 39 * 30 = 1,250, beside 40 * 110 = 4,400
            // for the rows.
            return section == 0 ? 80 : 30;
        case kVxTolvaTable_SectionTitle:
            return reinterpret_cast<std::int64_t>(many || brief || tall ? "Section:" : kSectionTitles[section]);
        case kVxTolvaTable_Cell:
            // Each request makes a new cell, and the scene keeps no pointer to it.
            return reinterpret_cast<std::int64_t>(MakeCell(many || brief || tall ? plain : rows[section][row]));
        case kVxTolvaTable_HeaderView: {
            auto *header = new VxTolvaTableHeaderCell(mWindow);
            header->SetTextVisible(true);
            // The text is fixed in every kind; its number matches the three rows of the first
            // section of "table".
            header->SetText("3 updates available");
            return reinterpret_cast<std::int64_t>(header);
        }
        case kVxTolvaTable_FooterHeight:
            return 30;
        case kVxTolvaTable_FooterView:
            return reinterpret_cast<std::int64_t>(new VxTolvaTableFooterCell(mWindow));
        // Zero also reads as a null pointer, so an unhandled request for a view or a text gets
        // none.
        default:
            return 0;
        }
    }

    VxTolvaTableViewCell *MakeCell(const FixtureRow &row)
    {
        auto *cell = new VxTolvaTableViewCell(mWindow);
        cell->SetTitle(row.title);
        cell->SetPackageName(row.title);
        cell->SetSubtitle("1.0.2");
        cell->SetDateText("2026-12-01");
        cell->SetDescription(row.description);
        cell->SetIconResource(kVxTolvaCell_DefaultIcon);
        cell->SetBundleSubRow(row.subRow);
        cell->SetCancelAllowed(true);
        if (row.hidden) {
            cell->SetVisible(false);
        }
        return cell;
    }

    std::string mKind;
    HWND mWindow = nullptr;
    VxTolvaScrollView *mScroll = nullptr;
    VxTolvaTableView *mTable = nullptr;
    int mHighestSectionAsked = -1;
};

// Drives the progress cell from the tick: a download resumed at 40 % going on at a steady rate.
class ProgressDriver : public VxTolvaView
{
  public:
    // The driver is a view only so that it can sit in the root and have its Tick called; it is
    // given no window. It borrows the cell, which must exist at every tick.
    explicit ProgressDriver(VxTolvaTableViewCell *cell) : VxTolvaView(nullptr), mCell(cell) {}
    void Tick() override
    {
        const std::uint32_t now = timeGetTime();
        // Zero stands for "not started". The clock starts at the first tick and not in Build, so
        // the first progress shown is exactly 0.4.
        if (mStart == 0) {
            mStart = now;
        }
        // The unsigned difference stays right when the 32-bit millisecond clock wraps. The product
        // is 64-bit, as 5 s already gives 1,000,000 * 5,000 = 5,000,000,000; divided by 1,000 and
        // added to the resumed bytes that is 165,000,000, a fraction of 0.4125.
        const std::int64_t done = kResumedBytes + kBytesPerSecond * static_cast<std::int64_t>(now - mStart) / 1000;
        mCell->SetProgress(static_cast<float>(static_cast<double>(done) / kTotalBytes), kTotalBytes);
        // The text within the first 2 s is kept here (between 0.5 and 1.95 s): a test under load may not ask in time.
        const std::uint32_t elapsed = now - mStart;
        const char *text = mCell->GetProgressView()->GetTextView()->GetText();
        // The first text that is not empty wins; later ticks leave it and its time alone. An empty
        // text does not end the search, so the next tick in the window tries again.
        if (mEarlyText.empty() && elapsed >= 500 && elapsed < 1950 && text != nullptr) {
            mEarlyText = text;
            mEarlyAt = elapsed;
        }
    }
    // Read from the clock at the time of the call, so it can be ahead of the time the last tick
    // used.
    std::uint32_t Elapsed() const { return mStart == 0 ? 0 : timeGetTime() - mStart; }
    const std::string &EarlyText() const { return mEarlyText; }
    std::uint32_t EarlyAt() const { return mEarlyAt; }

  private:
    VxTolvaTableViewCell *mCell;
    std::uint32_t mStart = 0;
    std::string mEarlyText;
    std::uint32_t mEarlyAt = 0;
};

// Build puts the driver and the cell side by side in the root: the driver's ticks feed the cell,
// and Dump reads back what the cell's progress view made of it. Dump needs Build to have run.
class ProgressScene : public ViewLabScene
{
  public:
    void Build(ViewLabHost &host) override
    {
        HWND window = host.window();
        mCell = new VxTolvaTableViewCell(window);
        mCell->SetTitle("Downloading Package");
        mCell->SetDescription("Fake progress, paced by the lab's clock.");
        mCell->SetIconResource(kVxTolvaCell_DefaultIcon);
        mCell->SetProgressVisible(true);
        mCell->SetActivityVisible(true);
        mDriver = new ProgressDriver(mCell);
        host.root()->AddSubview(mDriver);
        host.root()->AddSubview(mCell);
        mSpinner = new VxTolvaActivityIndicator(window, false);
        host.root()->AddSubview(mSpinner);
        mRing = new VxTolvaCircularProgressView(window);
        mRing->SetProgress(0.5f);
        host.root()->AddSubview(mRing);
        mTurning = new VxTolvaCircularProgressView(window);
        // A negative progress stands for an unknown amount, which makes this the turning ring
        // beside the fixed one at 0.5.
        mTurning->SetProgress(-1.0f);
        host.root()->AddSubview(mTurning);

        RECT cell = {0, 0, 760, 110};
        mCell->SetFrame(&cell, true);
        // The cell starts with no known progress or total; the driver's first tick replaces both.
        mCell->SetProgress(-1.0f, 0);
        const RECT spinner = {100, 200, 124, 224};
        mSpinner->SetFrame(&spinner, false);
        mSpinner->SetVisible(true);
        const RECT ring = {200, 200, 224, 224};
        mRing->SetFrame(&ring, false);
        mRing->SetVisible(true);
        const RECT turning = {300, 200, 324, 224};
        mTurning->SetFrame(&turning, false);
        mTurning->SetVisible(true);
        host.Name(mCell->GetProgressView(), "bar", mCell->GetProgressView()->GetBar());
        host.Name(mSpinner, "spinner", mSpinner->GetControl());
        host.Name(mRing, "ring", mRing->GetControl());
        host.Name(mTurning, "turning", mTurning->GetControl());
    }

    void Dump(std::vector<std::string> &lines) override
    {
        VxTolvaLinearProgressView *p = mCell->GetProgressView();
        const char *text = p->GetTextView()->GetText();
        lines.push_back(std::string("progress text ") + (text != nullptr ? text : ""));
        char number[64];
        // Fixed decimals keep the line's form the same for every value: 0.4125 is written as
        // "0.412500".
        std::snprintf(number, sizeof(number), "%.6f", static_cast<double>(p->GetFraction()));
        lines.push_back(std::string("progress fraction ") + number);
        std::snprintf(number, sizeof(number), "%.1f", p->GetRate());
        lines.push_back(std::string("progress rate ") + number);
        lines.push_back("progress elapsed " + std::to_string(mDriver->Elapsed()));
        lines.push_back("progress early_at " + std::to_string(mDriver->EarlyAt()));
        lines.push_back("progress early " + mDriver->EarlyText());
        // Asks the control itself for its position, so a test can hold it against the fraction
        // above.
        lines.push_back("progress bar " + std::to_string(SendMessageW(p->GetBar(), PBM_GETPOS, 0, 0)));
        // The order is spinner, ring at 50 %, turning ring. Two dumps taken apart show which of
        // them moved on.
        lines.push_back("frames " + std::to_string(mSpinner->GetFrameIndex()) + " " +
                        std::to_string(mRing->GetFrameIndex()) + " " + std::to_string(mTurning->GetFrameIndex()));
    }

  private:
    VxTolvaTableViewCell *mCell = nullptr;
    ProgressDriver *mDriver = nullptr;
    VxTolvaActivityIndicator *mSpinner = nullptr;
    VxTolvaCircularProgressView *mRing = nullptr;
    VxTolvaCircularProgressView *mTurning = nullptr;
};

} // namespace

// The Make functions stand outside the unnamed namespace because view_lab_scenes.cpp declares them
// itself and links to them. The string given here must match the one Respond compares with, or the
// scene shows the "table" rows.
std::unique_ptr<ViewLabScene> MakeTableScene()
{
    return std::make_unique<TableScene>("table");
}

std::unique_ptr<ViewLabScene> MakeManySectionsScene()
{
    return std::make_unique<TableScene>("table.many");
}

std::unique_ptr<ViewLabScene> MakeShortTableScene()
{
    return std::make_unique<TableScene>("table.short");
}

std::unique_ptr<ViewLabScene> MakeTallTableScene()
{
    return std::make_unique<TableScene>("table.tall");
}

std::unique_ptr<ViewLabScene> MakeProgressScene()
{
    return std::make_unique<ProgressScene>();
}
