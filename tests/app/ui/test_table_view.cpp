/*
 * Lays out real table views over a hidden-state-free callback source and compares the row frames,
 * content heights, button windows and key handling with numbers worked out by hand. The fixture
 * passes its source as the callback's data pointer, so a test first changes the source's fields
 * and then builds the table, whose requests read them and make the cells. The source keeps the
 * cells it made, which lets a test change a row behind the table's back and then ask for a new
 * layout. The later tests need no table: they drive single cells and compare a cell whose parts
 * exist from the start with one whose parts come later, or follow a button through a press and
 * release of Control.
 */
#include "app/ui/vx_tolva_table_view.h"

#include <windows.h>

#include <string>
#include <vector>

#include "app/core/vx_environment.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_hyperlink_view.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_linear_progress_view.h"
#include "app/ui/vx_tolva_text_button.h"
#include "app/ui/vx_tolva_text_view.h"
#include "app/ui/vx_tolva_scroll_view.h"
#include "app/ui/vx_tolva_table_footer_cell.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/window_fixture.h"

#include <gtest/gtest.h>

namespace
{

// A data source of plain rows: sections × rows cells of 110, a header area of 30 per section, an optional
// footer; cells listed in hidden are made hidden, the cell at long_row gets a long description.
struct fixture_source {
    // Parent for the cells and the footer that the source makes, so it must be set before a table
    // asks for its first row.
    HWND window = nullptr;
    int sections = 3;
    int rows = 2;
    int footer = 0;
    // Running cell numbers, section * rows + row, not row numbers within a section: with two rows
    // to a section, {2, 3} is the whole of section 1.
    std::vector<int> hidden;
    // A running cell number as well; -1 matches no cell, so every description stays short.
    int long_row = -1;
    // Rows of every kind of size: descriptions of several lengths, links, progress views and titles.
    bool varied = false;
    // Each cell gets its parts before its first frame.
    bool parts_first = false;
    // Highest section the table asked about in the requests for rows; -1 until the first such
    // request.
    int highest_section = -1;
    // Filled in the order of the requests, while the tests index it by running cell number. That
    // works as long as the table asks for its cells section by section and row by row.
    std::vector<VxTolvaTableViewCell *> cells;

    // One return type serves every request: counts and heights come back as numbers, cells and the
    // footer as pointers cast to the same integer. Requests not listed answer 0.
    static std::int64_t answer(VxTolvaTableView *, int request, int section, int row, void *data)
    {
        auto *f = static_cast<fixture_source *>(data);
        // Compares request codes as a range, so it depends on the order of the constants: a code
        // placed between the row count and the cell would be counted too.
        if (request >= kVxTolvaTable_RowCount && request <= kVxTolvaTable_Cell && section > f->highest_section) {
            f->highest_section = section;
        }
        switch (request) {
        case kVxTolvaTable_SectionCount:
            return f->sections;
        case kVxTolvaTable_RowCount:
            return f->rows;
        case kVxTolvaTable_RowHeight:
            return 110;
        case kVxTolvaTable_SectionHeaderHeight:
            return 30;
        case kVxTolvaTable_Cell: {
            auto *cell = new VxTolvaTableViewCell(f->window);
            // Numbers the cells through all sections: with two rows to a section, row 1 of section
            // 1 is cell 3.
            const int k = section * f->rows + row;
            cell->SetTitle(("Package " + std::to_string(k)).c_str());
            cell->SetDescription(k == f->long_row ? "A description long enough to need four lines of text when it is "
                                                    "wrapped at the width that the cell gives it: more words, and "
                                                    "more words again, until the fourth line is reached for sure."
                                                  : "Short.");
            for (int h : f->hidden) {
                if (h == k) {
                    cell->SetVisible(false);
                }
            }
            // Runs after the title and the description are set and replaces the description, so
            // long_row has no effect on a varied source.
            if (f->varied) {
                vary(cell, k);
            }
            // Called for its effect, the result is dropped. The setters above have already run, so
            // the parts made here must take over what those gave.
            if (f->parts_first) {
                cell->GetTitleView();
            }
            f->cells.push_back(cell);
            return reinterpret_cast<std::int64_t>(cell);
        }
        case kVxTolvaTable_FooterHeight:
            return f->footer;
        case kVxTolvaTable_FooterView:
            return reinterpret_cast<std::int64_t>(new VxTolvaTableFooterCell(f->window));
        // Empties the list so that cells made after a clear are numbered from 0 again and no
        // pointer from before it is used.
        case kVxTolvaTable_DidClear:
            f->cells.clear();
            return 0;
        default:
            return 0;
        }
    }

    // Derives everything from the cell number and nothing from chance, so two sources with the
    // same counts give identical rows and their layouts can be compared frame by frame.
    static void vary(VxTolvaTableViewCell *cell, int k)
    {
        std::string description;
        // The word count runs through 0 to 39 without a simple pattern: cell 0 has no words, cell
        // 5 has 35 and cell 6 has 42 % 40 = 2.
        for (int words = 0; words < (k * 7) % 40; ++words) {
            description += words % 5 == 0 ? "wrapped " : "text ";
        }
        cell->SetDescription(description.c_str());
        // The divisors 3, 4 and 5 share no factor, so every mix of long title, link and progress
        // view occurs within 60 cells. Cell 57 has all three, the longer button title and 39 words
        // of description.
        if (k % 3 == 0) {
            cell->SetTitle("A title long enough to be wrapped at the width of its frame");
        }
        if (k % 4 == 1) {
            cell->SetReleaseNotesURL("http://127.0.0.1/notes.html");
        }
        if (k % 5 == 2) {
            cell->SetProgressVisible(true);
        }
        cell->SetProcessButtonTitle(k % 2 == 0 ? "Install" : "Uninstall and then some more words");
    }
};

// Gives each test a window, the services and a source with default counts. Changes to f_source
// must come before table(), which reads them while it builds the rows.
class TableView : public testing::Test
{
  protected:
    void SetUp() override
    {
        VxEnvironment::init();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // window without checking it again.
        ASSERT_NE(f_window.get(), nullptr);
        f_ui.set_window(f_window.get());
        f_source.window = f_window.get();
    }
    // A table of 600 pixels' width laid out over the fixture.
    VxTolvaTableView *table()
    {
        auto *t = new VxTolvaTableView(f_window.get());
        f_owner.AddSubview(t);
        t->SetDataSource(fixture_source::answer, &f_source);
        // The width matters here, since descriptions wrap at it; the height is left at 0, and
        // tests that need the real one read GetContentHeight. The same frame is given once more
        // after the layout.
        const RECT frame = {0, 0, 600, 0};
        t->SetFrame(&frame, false);
        t->LayoutTable();
        t->SetFrame(&frame, false);
        return t;
    }
    // Counts rows through all sections, hidden ones included, and gives the frame in the
    // coordinates of the table's own frame, so it moves when that frame is scrolled.
    RECT row(VxTolvaTableView *t, int k) { return t->GetRowFrame(k); }

    // Members are destroyed in reverse order: the owner view goes first, while the source and the
    // window that its subviews were given still exist.
    test_support::window_fixture f_window{true};
    test_support::fake_ui_services f_ui;
    fixture_source f_source;
    VxTolvaNestingView f_owner{nullptr};
};

TEST_F(TableView, FortySectionsAreCutToThirtyTwo)
{
    f_source.sections = 40;
    f_source.rows = 1;
    VxTolvaTableView *t = table();
    EXPECT_EQ(t->GetSectionCount(), 32);
    // The source itself would answer for 40 sections. This catches a table that reports 32 but
    // still asks for the rows of section 32 and beyond.
    EXPECT_EQ(f_source.highest_section, 31);
    EXPECT_EQ(t->GetRowRecordCount(), 32);
}

TEST_F(TableView, RowsStackBelowTheirHeaders)
{
    VxTolvaTableView *t = table();
    EXPECT_EQ(row(t, 0).top, 30);
    EXPECT_EQ(row(t, 1).top, 140);
    // A section takes 30 + 2 * 110 = 250, so the first row of section 1 starts at 280, and three
    // sections make 750.
    EXPECT_EQ(row(t, 2).top, 250 + 30);
    EXPECT_EQ(t->GetContentHeight(), 3 * 30 + 6 * 110);
}

TEST_F(TableView, AHiddenSectionTakesNoRoom)
{
    // Both rows of section 1, so the section has nothing left to show and its header goes as well.
    f_source.hidden = {2, 3};
    VxTolvaTableView *t = table();
    EXPECT_TRUE(t->IsSectionHidden(1));
    EXPECT_FALSE(t->IsSectionHidden(0));
    EXPECT_FALSE(t->IsSectionHidden(2));
    // Numbers below and above the three sections are answered with false, not treated as hidden.
    EXPECT_FALSE(t->IsSectionHidden(-1));
    EXPECT_FALSE(t->IsSectionHidden(3));
    EXPECT_EQ(t->GetHeaderHeight(1), 0);
    // Hidden rows keep their numbers: row 4 is still the first row of section 2, but stands at
    // 280, where row 2 would be if section 1 were shown.
    EXPECT_EQ(row(t, 4).top, 30 + 220 + 30);
    EXPECT_EQ(t->GetContentHeight(), 2 * 30 + 4 * 110);
}

TEST_F(TableView, SectionZeroWithoutRowsKeepsItsHeader)
{
    // No section has rows now, yet section 0 is exempt from hiding, so its header of 30 is the
    // whole content.
    f_source.rows = 0;
    VxTolvaTableView *t = table();
    EXPECT_FALSE(t->IsSectionHidden(0));
    EXPECT_TRUE(t->IsSectionHidden(1));
    EXPECT_EQ(t->GetContentHeight(), 30);
}

TEST_F(TableView, ALongDescriptionGrowsItsCellAndMovesTheRowsBelow)
{
    f_source.long_row = 0;
    VxTolvaTableView *t = table();
    // The source still answers 110 for this row, so the extra height comes from measuring the
    // cell. The amount depends on the font, which is why it is read here and not written as a
    // number.
    const int grown = row(t, 0).bottom - row(t, 0).top;
    EXPECT_GT(grown, 110);
    EXPECT_EQ(row(t, 1).top, row(t, 0).bottom);
    EXPECT_EQ(t->GetContentHeight(), 3 * 30 + 5 * 110 + grown);
}

TEST_F(TableView, HiddenRowsAreSkippedWhenRowsAreReplaced)
{
    VxTolvaTableView *t = table();
    // Hides the cell after the table was laid out, so the new state reaches the row frames through
    // UpdateLayout. Row 0 stays visible and keeps the section's header: row 2 starts at 30 + 110 +
    // 30 = 170.
    f_source.cells[1]->SetVisible(false);
    t->UpdateLayout();
    EXPECT_EQ(row(t, 2).top, 30 + 110 + 30);
    EXPECT_EQ(t->GetContentHeight(), 3 * 30 + 5 * 110);
}

TEST_F(TableView, TheFooterIsPinnedWhileTheContentFits)
{
    f_source.sections = 1;
    f_source.rows = 1;
    f_source.footer = 30;
    auto *scroll = new VxTolvaScrollView(f_window.get());
    f_owner.AddSubview(scroll);
    auto *t = new VxTolvaTableView(f_window.get());
    t->SetDataSource(fixture_source::answer, &f_source);
    RECT size = {};
    // The table takes its own preferred size before it goes into the scroll view, whose frame then
    // decides whether the content fits.
    t->GetPreferredSize(&size);
    t->SetFrame(&size, true);
    scroll->AddSubview(t);
    const RECT frame = {0, 0, 600, 500};
    scroll->SetFrame(&frame, true);
    // Header, row and footer need 30 + 110 + 30 = 170 of 500 pixels. The checks below mean nothing
    // unless the content fits, hence the assertion.
    ASSERT_TRUE(scroll->IsContentFitting());
    RECT footer = {};
    t->GetFooterView()->GetFrame(&footer);
    // Directly below the row the footer would end at 170; pinned, it ends with the scroll view.
    EXPECT_EQ(footer.bottom, 500);
    EXPECT_EQ(footer.top, 470);
}

TEST_F(TableView, InvalidatingTheTableMarksOnlyItsSeparators)
{
    VxTolvaTableView *t = table();
    // Clears what the layout left to be painted, so an update region found below could only come
    // from the two Invalidate calls.
    ValidateRect(f_window.get(), nullptr);
    const RECT some = {0, 0, 50, 50};
    t->Invalidate(&some);
    t->Invalidate(nullptr);
    EXPECT_TRUE(t->SeparatorsDirty());
    EXPECT_FALSE(GetUpdateRect(f_window.get(), nullptr, FALSE));
}

TEST_F(TableView, ControlTurnsCancelAllowedButtonsIntoCancel)
{
    VxTolvaTableView *t = table();
    // Sets only the first cell up for cancelling and disables its button, so the test sees both
    // the title and the enabled state change and come back. The second cell shows that other rows
    // are left alone.
    f_source.cells[0]->SetCancelAllowed(true);
    f_source.cells[0]->SetProcessButtonEnabled(false);
    ViewEvent down = {};
    down.type = kVxTolvaView_KeyDown;
    down.value = VK_CONTROL;
    down.modifiers = kVxTolvaView_ControlKey;
    std::uint8_t handled = 0;
    // Control is looked at but not consumed: the result and the handled flag both stay 0.
    EXPECT_EQ(t->HandleKey(&down, &handled), 0);
    EXPECT_EQ(handled, 0);
    EXPECT_STREQ(f_source.cells[0]->GetProcessButton()->GetTitle(), "Cancel");
    EXPECT_TRUE(f_source.cells[0]->GetProcessButton()->IsEnabled());
    // Nothing gave this cell a button title, so "Update" is the one it starts with.
    EXPECT_STREQ(f_source.cells[1]->GetProcessButton()->GetTitle(), "Update");
    ViewEvent up = down;
    up.type = kVxTolvaView_KeyUp;
    // On release the modifier is already gone from the event, as the key is no longer down.
    up.modifiers = 0;
    t->HandleKey(&up, &handled);
    EXPECT_STREQ(f_source.cells[0]->GetProcessButton()->GetTitle(), "Update");
    EXPECT_FALSE(f_source.cells[0]->GetProcessButton()->IsEnabled());
}

// Scrolling moves the frame up: every record follows, the rows in sight are placed with their buttons,
// the rows out of sight have none (nor a button out of sight), and a row far out of sight is not moved on every step.
TEST_F(TableView, AScrollPlacesTheRowsInSightWithTheirButtons)
{
    // At most 400 pixels high, so about four of the 40 rows are in sight at once and most lie far
    // outside.
    SetWindowPos(f_window.get(), nullptr, 0, 0, 700, 400, SWP_NOMOVE | SWP_NOZORDER);
    f_source.sections = 1;
    f_source.rows = 40;
    VxTolvaTableView *t = table();
    RECT client = {};
    GetClientRect(f_window.get(), &client);
    const int height = t->GetContentHeight();
    const RECT top = {0, 0, 600, height};
    t->SetFrame(&top, false);
    RECT last = {};
    // The last cell's own frame before scrolling, kept to tell the cell from its record: the
    // record must follow every step, the cell need not.
    f_source.cells[39]->GetFrame(&last);
    // A small step, two large jumps, a small step back and a return to the start, so rows come
    // into sight from both ends. At 55 the first row stands at 30 - 55 = -25 and is cut by the top
    // edge.
    for (int offset : {55, 700, 3000, 2990, 0}) {
        SCOPED_TRACE(offset);
        const RECT frame = {0, -offset, 600, height - offset};
        t->SetFrame(&frame, false);
        for (int k = 0; k < 40; ++k) {
            const RECT r = row(t, k);
            // Checked for rows out of sight too. It is fatal because the checks below take this
            // frame to decide what should be visible.
            ASSERT_EQ(r.top, 30 + 110 * k - offset) << k;
            RECT common = {};
            HWND control = f_source.cells[k]->GetProcessButton()->GetControl();
            // IntersectRect gives FALSE for rectangles that merely touch, so a row ending exactly
            // at the window's edge counts as out of sight.
            if (!IntersectRect(&common, &r, &client)) {
                EXPECT_EQ(control, nullptr) << k;
                continue;
            }
            RECT placed = {};
            f_source.cells[k]->GetFrame(&placed);
            EXPECT_TRUE(EqualRect(&placed, &r)) << k;
            RECT button = {};
            f_source.cells[k]->GetProcessButton()->GetFrame(&button);
            // A row cut by the edge can be in sight while its button is beyond it; then the button
            // has no window either.
            if (!IntersectRect(&common, &button, &client)) {
                EXPECT_EQ(control, nullptr) << k;
                continue;
            }
            ASSERT_NE(control, nullptr) << k;
            RECT shown = {};
            GetWindowRect(control, &shown);
            // GetWindowRect answers in screen coordinates and the view frames are in the window's
            // client area. The rectangle is mapped as its two corner points, hence the count of 2.
            MapWindowPoints(nullptr, f_window.get(), reinterpret_cast<POINT *>(&shown), 2);
            EXPECT_TRUE(EqualRect(&shown, &button)) << k;
        }
        // At this step the last row starts at 30 + 39 * 110 - 55 = 4265, far below the window. Its
        // cell must still have the frame from before, although its record moved by 55.
        if (offset == 55) {
            RECT now = {};
            f_source.cells[39]->GetFrame(&now);
            EXPECT_TRUE(EqualRect(&now, &last)) << "the last row was moved while out of sight";
        }
    }
}

// A cell out of sight has no parts: it is measured on a shared cell that has them, and must come out as
// it would with its own.
TEST_F(TableView, CellsWithoutPartsTakeTheHeightsTheirPartsWouldGiveThem)
{
    f_source.sections = 2;
    f_source.rows = 30;
    f_source.varied = true;
    VxTolvaTableView *measured = table();
    // Copies of the frames, since the source behind the first table is overwritten before the
    // second one is built.
    std::vector<RECT> expected;
    for (int k = 0; k < measured->GetRowRecordCount(); ++k) {
        expected.push_back(row(measured, k));
    }
    fixture_source with_parts;
    with_parts.window = f_window.get();
    with_parts.sections = 2;
    with_parts.rows = 30;
    with_parts.varied = true;
    with_parts.parts_first = true;
    // Replaces the contents but not the address, which is what the tables hold. It also empties
    // the list of cells and brings its own window, without which the new cells would have no
    // parent.
    f_source = with_parts;
    VxTolvaTableView *t = table();
    ASSERT_EQ(t->GetRowRecordCount(), static_cast<int>(expected.size()));
    int grown = 0;
    for (int k = 0; k < t->GetRowRecordCount(); ++k) {
        const RECT r = row(t, k);
        // Rows stack, so one wrong height shifts every row after it; the first row reported is the
        // one to look at.
        EXPECT_TRUE(EqualRect(&r, &expected[k]))
            << k << ": " << r.top << "-" << r.bottom << " against " << expected[k].top << "-" << expected[k].bottom;
        grown += r.bottom - r.top > 110 ? 1 : 0;
    }
    // Guards the comparison above: if no row grew, both tables would agree on 110 everywhere and
    // prove nothing about measuring.
    EXPECT_GT(grown, 10) << "the fixture's rows grow";
}

// The parts a cell makes when it comes in sight hold what its setters gave before: the same as a cell
// whose parts took the setters at once.
TEST(TableViewCell, PartsMadeLaterHoldWhatTheSettersGave)
{
    VxEnvironment::init();
    test_support::window_fixture window{true};
    ASSERT_NE(window.get(), nullptr);
    // No bits are given, so the pixels are undefined; the test compares handles only. It is
    // deleted after the loop, when the cells that were given it are gone.
    HBITMAP bitmap = CreateBitmap(32, 32, 1, 32, nullptr);
    using steps = void (*)(VxTolvaTableViewCell &, HBITMAP);
    // Lambdas without captures convert to plain function pointers, so the same steps can run on
    // two cells. The order inside a case is part of what it tests, since later setters may
    // override earlier ones.
    const steps cases[] = {
        [](VxTolvaTableViewCell &c, HBITMAP) {
            c.SetTitle("Title");
            c.SetSubtitle("Group");
            c.SetDateText("1.0 - Vendor");
            c.SetDescription("Words");
            c.SetProcessButtonTitle("Install");
            c.SetProcessButtonEnabled(false);
        },
        [](VxTolvaTableViewCell &c, HBITMAP) {
            c.SetReleaseNotesURL("http://127.0.0.1/notes");
            c.SetVisible(false);
            c.SetVisible(true);
        },
        [](VxTolvaTableViewCell &c, HBITMAP) {
            // Progress and link are switched on while the cell is hidden, so what their parts show
            // must also agree in that state.
            c.SetVisible(false);
            c.SetProgressVisible(true);
            c.SetReleaseNotesURL("http://127.0.0.1/notes");
            c.SetBundleSubRow(true);
        },
        [](VxTolvaTableViewCell &c, HBITMAP) {
            c.SetBundleSubRow(true);
            c.SetMoreButtonVisible(true);
            c.SetProcessButtonVisible(false);
            c.SetProgressVisible(true);
            c.SetReleaseNotesURL(nullptr);
        },
        [](VxTolvaTableViewCell &c, HBITMAP) {
            // A null bitmap after a resource; the next two cases give a real bitmap after the
            // resource and before it, so both orders are covered.
            c.SetIconResource(kVxTolvaCell_DefaultIcon);
            c.SetIconBitmap(nullptr);
        },
        [](VxTolvaTableViewCell &c, HBITMAP b) {
            c.SetIconResource(kVxTolvaCell_DefaultIcon);
            c.SetIconBitmap(b);
        },
        [](VxTolvaTableViewCell &c, HBITMAP b) {
            c.SetIconBitmap(b);
            c.SetIconResource(kVxTolvaCell_DefaultIcon);
            c.SetProgressVisible(true);
            c.SetProgressVisible(false);
        },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        VxTolvaTableViewCell early(window.get());
        // Makes this cell's parts before any setter runs; the other cell gets the same setters
        // without them. This one call is the whole difference between the two.
        early.GetTitleView();
        VxTolvaTableViewCell late(window.get());
        cases[i](early, bitmap);
        cases[i](late, bitmap);
        // These comparisons come before the test asks the late cell for a part, so they cover the
        // answers a cell gives from the values it keeps.
        EXPECT_EQ(late.IsProgressVisible(), early.IsProgressVisible());
        EXPECT_EQ(late.GetIconBitmap(), early.GetIconBitmap());
        RECT a = {0, 0, 600, 0};
        RECT b = a;
        late.GetPreferredSize(&b);
        early.GetPreferredSize(&a);
        EXPECT_TRUE(EqualRect(&a, &b));
        // Constructing a std::string from null is undefined, so null becomes a marker. That also
        // keeps a missing text distinct from an empty one.
        auto text = [](const char *t) { return std::string(t != nullptr ? t : "(null)"); };
        EXPECT_EQ(text(late.GetTitle()), text(early.GetTitle()));
        // Both lists must name the parts in the same order, as they are compared by index; p in a
        // failure message is the position here.
        VxTolvaView *early_parts[] = {early.GetTitleView(),       early.GetSubtitleView(), early.GetDateView(),
                                      early.GetDescriptionView(), early.GetIconView(),     early.GetProcessButton(),
                                      early.GetProgressView(),    early.GetLinkView(),     early.GetMoreButton()};
        VxTolvaView *late_parts[] = {late.GetTitleView(),       late.GetSubtitleView(), late.GetDateView(),
                                     late.GetDescriptionView(), late.GetIconView(),     late.GetProcessButton(),
                                     late.GetProgressView(),    late.GetLinkView(),     late.GetMoreButton()};
        for (int p = 0; p < 9; ++p) {
            EXPECT_EQ(late_parts[p]->IsVisible(), early_parts[p]->IsVisible()) << "part " << p;
        }
        EXPECT_EQ(text(late.GetSubtitleView()->GetText()), text(early.GetSubtitleView()->GetText()));
        EXPECT_EQ(text(late.GetDateView()->GetText()), text(early.GetDateView()->GetText()));
        EXPECT_EQ(text(late.GetDescriptionView()->GetText()), text(early.GetDescriptionView()->GetText()));
        EXPECT_EQ(text(late.GetProcessButton()->GetTitle()), text(early.GetProcessButton()->GetTitle()));
        EXPECT_EQ(late.GetProcessButton()->IsEnabled(), early.GetProcessButton()->IsEnabled());
        EXPECT_EQ(text(late.GetLinkView()->GetURL()), text(early.GetLinkView()->GetURL()));
        EXPECT_EQ(late.GetIconView()->GetBitmap(), early.GetIconView()->GetBitmap());
    }
    DeleteObject(bitmap);
}

// The parts come when first needed, inside the setters and the layout; no text that a caller holds from
// the string table's two slots is taken from under it meanwhile.
TEST(TableViewCell, MakingAndMeasuringThePartsLeavesTheCallersTexts)
{
    VxEnvironment::init();
    test_support::window_fixture window{true};
    ASSERT_NE(window.get(), nullptr);
    using step = void (*)(VxTolvaTableViewCell &, const char *);
    // Each step makes the cell do work that may need texts of its own, while the caller still
    // holds two from the table.
    const step steps[] = {
        [](VxTolvaTableViewCell &c, const char *text) { c.AddProcessMenuItem(text, 1003); },
        [](VxTolvaTableViewCell &c, const char *text) { c.SetProgressText(text); },
        [](VxTolvaTableViewCell &c, const char *text) {
            c.SetTitle(text);
            RECT frame = {0, 0, 800, 110};
            c.SetFrame(&frame, false); // measured on the shared cell, then made
        },
        [](VxTolvaTableViewCell &c, const char *) {
            c.SetCancelAllowed(true);
            ViewEvent down = {};
            down.type = kVxTolvaView_KeyDown;
            down.modifiers = kVxTolvaView_ControlKey;
            c.HandleKey(&down, nullptr);
        },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        VxTolvaTableViewCell cell(window.get());
        // The two lookups occupy both slots, so a further lookup inside the step that used the
        // same slots would change one of these texts. The pointers are therefore read again after
        // the step.
        const char *uninstall = VxEnvironment::GetString(146);
        const char *waiting = VxEnvironment::GetString(155);
        steps[i](cell, uninstall);
        EXPECT_STREQ(uninstall, "Uninstall");
        EXPECT_STREQ(waiting, "Waiting...");
    }
    // The loop looks at the caller's texts; from here on the test looks at what arrived in the
    // cell when the argument itself comes straight from the string table.
    VxTolvaTableViewCell cell(window.get());
    cell.AddProcessMenuItem(VxEnvironment::GetString(146), 1003);
    // Zeroed, so a menu item that is not found leaves an empty text and the comparison fails
    // plainly.
    wchar_t item[64] = {};
    GetMenuStringW(cell.GetProcessButton()->GetMenu(), 1003, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(item, L"Uninstall");
    VxTolvaTableViewCell other(window.get());
    other.SetProgressText(VxEnvironment::GetString(155));
    EXPECT_STREQ(other.GetProgressView()->GetTextView()->GetText(), "Waiting...");
}

// What the controller shows while Control is held is what the release leaves: the release gives back
// only what Control itself changed, and a row that may no longer be cancelled loses its "Cancel" at once.
TEST(TableViewCell, APresentationWhileControlIsHeldOutlastsTheRelease)
{
    VxEnvironment::init();
    test_support::window_fixture window{true};
    ASSERT_NE(window.get(), nullptr);
    ViewEvent down = {};
    down.type = kVxTolvaView_KeyDown;
    down.value = VK_CONTROL;
    down.modifiers = kVxTolvaView_ControlKey;
    ViewEvent up = down;
    up.type = kVxTolvaView_KeyUp;
    up.modifiers = 0;
    auto title = [](VxTolvaTableViewCell &c) { return std::string(c.GetProcessButton()->GetTitle()); };
    // Brings a cell into the held state. The title and the disabled state are set before the key
    // goes down, so "Resume" and disabled are what a release would give back.
    auto held = [&](VxTolvaTableViewCell &c) {
        c.SetProcessButtonTitle("Resume");
        c.SetProcessButtonEnabled(false);
        c.SetCancelAllowed(true);
        c.HandleKey(&down, nullptr);
        EXPECT_EQ(title(c), "Cancel");
        EXPECT_TRUE(c.GetProcessButton()->IsEnabled());
    };

    VxTolvaTableViewCell cancelled(window.get());
    held(cancelled);
    // The row is finished meanwhile (its item cancelled): it offers its install again.
    cancelled.SetProcessButtonTitle("Install");
    // Title and state are both set while Control is down, so the release must keep them: giving
    // back the values from before the press would show "Resume" on a disabled button.
    cancelled.SetProcessButtonEnabled(true);
    EXPECT_EQ(title(cancelled), "Install");
    cancelled.HandleKey(&up, nullptr);
    EXPECT_EQ(title(cancelled), "Install");
    EXPECT_TRUE(cancelled.GetProcessButton()->IsEnabled());
    EXPECT_FALSE(cancelled.IsControlHeld());

    VxTolvaTableViewCell working(window.get());
    held(working);
    // Ends the hold without a key release: the old title and the disabled state return at once.
    working.SetCancelAllowed(false);
    EXPECT_EQ(title(working), "Resume");
    EXPECT_FALSE(working.GetProcessButton()->IsEnabled());
    EXPECT_FALSE(working.IsControlHeld());
    // Allowed again later, a release restores nothing older.
    working.SetProcessButtonTitle("Pause");
    working.SetCancelAllowed(true);
    // A release without a press since the permission came back. "Pause" must stay; "Resume" here
    // would mean that values from the ended hold were kept.
    working.HandleKey(&up, nullptr);
    EXPECT_EQ(title(working), "Pause");
}

} // namespace
