// The package-list controller on a real table view in a hidden window, fed with package tables built
// here, with the stand-in application services recording the boxes; the queue it fills is the real one.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "app/core/core_memory.h"
#include "app/core/string_hash.h"
#include "app/core/vx_environment.h"
#include "app/engine/package_table.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_queue.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_linear_progress_view.h"
#include "app/ui/vx_tolva_table_view.h"
#include "app/ui/vx_tolva_table_view_cell.h"
#include "app/ui/vx_tolva_table_view_controller.h"
#include "app/ui/vx_tolva_text_view.h"
#include "tests/support/fake_app_services.h"
#include "tests/support/window_fixture.h"

#include <gtest/gtest.h>

namespace package_list_test
{

// One row of a table: what the tests vary.
struct row_fixture {
    std::string name;
    std::string display;
    bool installed = false;
    std::string update;  // available update version, empty for none
    std::string depends; // Depends text, empty for none
    std::string group;
    std::string version = "1.0.0";
    bool hidden = false;
    std::string delta;  // name of the delta package that replaces the download
    std::string bundle; // main package of a bundle part
    std::string size;   // installed-size text
    bool force = false;
    bool service = false;
    std::string description;
    std::string conflicts; // X-Conflicts text, empty for none
};

// The key of a row: an address for what is downloaded, the database folder of an installed package.
inline std::string key_of(const row_fixture &fixture)
{
    if (fixture.installed && fixture.update.empty()) {
        return "C:\\ProgramData\\Vorlex\\Cache\\win32\\" + fixture.name;
    }
    return "http://127.0.0.1:9/pool/" + fixture.name + "_" +
           (fixture.update.empty() ? fixture.version : fixture.update) + ".deb";
}

inline char *copy_or_null(const std::string &text)
{
    return text.empty() ? nullptr : vkDuplicateString(text.c_str());
}

// A table with one reference, as the manager hands it over.
inline VxPackageTable *make_table(const std::vector<row_fixture> &rows)
{
    VxPackageTable *table = VxPackageTables::CreatePackageTable();
    for (const row_fixture &fixture : rows) {
        PackageInfoRecord row = {};
        const std::string key = key_of(fixture);
        row.package = vkDuplicateString(fixture.name.c_str());
        row.packageName = vkDuplicateString((fixture.display.empty() ? fixture.name : fixture.display).c_str());
        row.packagePath = vkDuplicateString(key.c_str());
        row.group = copy_or_null(fixture.group);
        row.version = copy_or_null(fixture.version);
        row.updateAvailable = copy_or_null(fixture.update);
        row.delta = copy_or_null(fixture.delta);
        row.bundlePart = copy_or_null(fixture.bundle);
        row.installSize = copy_or_null(fixture.size);
        row.description = copy_or_null(fixture.description);
        row.depends = fixture.depends.empty() ? nullptr : VxPackageRecords::ParseDependsList(fixture.depends.c_str());
        row.conflicts =
            fixture.conflicts.empty() ? nullptr : VxPackageRecords::MakeConflictsText(fixture.conflicts.c_str());
        row.hash = vkHashString(key.c_str());
        row.installed = fixture.installed ? 1 : 0;
        row.hidden = fixture.hidden ? 1 : 0;
        row.forceUpdate = fixture.force ? 1 : 0;
        row.disablePreflight = fixture.service ? 1 : 0;
        EXPECT_TRUE(table->AppendRow(row));
    }
    return table;
}

inline std::vector<std::pair<std::string, std::uint32_t>> queue_items()
{
    std::vector<std::pair<std::string, std::uint32_t>> items;
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    for (int i = 0; i < queue->GetCount(); ++i) {
        const QueueItem &item = (*queue)[i];
        items.emplace_back(item.name, item.state);
    }
    return items;
}

inline void clear_queue()
{
    VxTolvaQueue *queue = VxTolvaQueue::GetInstance();
    while (queue->GetCount() > 0) {
        const std::string name = (*queue)[0].name;
        queue->PackageFinished(name.c_str());
    }
}

using item = std::pair<std::string, std::uint32_t>;
using items = std::vector<item>;

class PackageList : public testing::Test
{
  protected:
    void SetUp() override
    {
        VxEnvironment::init();
        f_ui.set_window(f_window.get());
        clear_queue();
        f_table = new VxTolvaTableView(f_window.get());
        RECT frame = {0, 0, 800, 600};
        f_table->SetFrame(&frame, true);
        f_controller = new VxTolvaTableViewController();
        f_controller->SetTableView(f_table);
    }

    void TearDown() override
    {
        clear_queue();
        f_controller->SetTableView(nullptr);
        delete f_table;
        delete f_controller;
    }

    // Makes a table of the rows the controller's, as the manager's reply does, and applies it.
    void apply(const std::vector<row_fixture> &rows)
    {
        VxTolvaManager::ReleasePackageTable(f_controller->mPackageTable);
        f_controller->mPackageTable = make_table(rows);
        f_controller->ApplyPackageTable();
    }
    VxTolvaTableViewCell *cell(const std::string &name) { return f_controller->FindCellByName(name.c_str()); }
    std::string button_title(const std::string &name)
    {
        VxTolvaTableViewCell *c = cell(name);
        const char *title =
            c != nullptr && c->GetProcessButton() != nullptr ? c->GetProcessButton()->GetTitle() : nullptr;
        return title != nullptr ? title : "";
    }
    bool button_enabled(const std::string &name)
    {
        VxTolvaTableViewCell *c = cell(name);
        return c != nullptr && c->GetProcessButton() != nullptr && c->GetProcessButton()->IsEnabled();
    }
    std::string progress_text(const std::string &name)
    {
        VxTolvaTableViewCell *c = cell(name);
        const char *text =
            c != nullptr && c->GetProgressView() != nullptr ? c->GetProgressView()->GetTextView()->GetText() : nullptr;
        return text != nullptr ? text : "";
    }
    std::vector<std::string> box_captions()
    {
        std::vector<std::string> captions;
        for (const auto &box : f_services.message_boxes()) {
            captions.push_back(box.caption);
        }
        return captions;
    }
    // A click on the cell's process button, as the main window hands it over.
    void click(const std::string &name) { f_controller->HandleViewEvent(cell(name)); }
    std::string key(const row_fixture &fixture) { return key_of(fixture); }

    test_support::window_fixture f_window{true};
    test_support::fake_app_services f_services;
    test_support::fake_ui_services f_ui;
    VxTolvaTableView *f_table = nullptr;
    VxTolvaTableViewController *f_controller = nullptr;
};

} // namespace package_list_test
