// The menus of the package list's rows in the language of the run (CTest runs this program once per
// language, PARCELRY_TEST_LOCALE): for every kind of row, the items of its button's menu, their texts from
// the program's string table, and what each item and the button itself do. The rows' parts are made
// lazily, while the controller fills them: the texts handed to them must survive that.
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/utf16_text.h"
#include "tests/app/ui/package_list_fixture.h"

using namespace package_list_test;

namespace
{

// The table of the run's language: the languages whose tables the program carries.
LANGID table_language()
{
    switch (PRIMARYLANGID(GetUserDefaultLangID())) {
    case LANG_SPANISH:
        return MAKELANGID(LANG_SPANISH, SUBLANG_NEUTRAL);
    case LANG_TURKISH:
        return MAKELANGID(LANG_TURKISH, SUBLANG_DEFAULT);
    case LANG_CHINESE:
        return MAKELANGID(LANG_CHINESE, SUBLANG_NEUTRAL);
    default:
        return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    }
}

// The text of a string in exactly that language's table (empty when missing).
std::string string_in(LANGID language, UINT id)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    const auto *entry =
        found != nullptr ? static_cast<const WORD *>(LockResource(LoadResource(module, found))) : nullptr;
    if (entry == nullptr) {
        return {};
    }
    for (UINT i = 0; i < id % 16; ++i) {
        entry += 1 + *entry;
    }
    const std::wstring wide(reinterpret_cast<const wchar_t *>(entry + 1), *entry);
    char *text = vkUTF16ToUTF8(wide.c_str());
    std::string copy = text != nullptr ? text : "";
    vkFree(text);
    return copy;
}

// (command, text, enabled) of each item of a button's menu.
using menu_items = std::vector<std::tuple<UINT, std::string, bool>>;

menu_items items_of(HMENU menu)
{
    menu_items found;
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        char *utf8 = vkUTF16ToUTF8(text);
        found.emplace_back(GetMenuItemID(menu, i), utf8 != nullptr ? utf8 : "",
                           (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) == 0);
        vkFree(utf8);
    }
    return found;
}

// The run's language is the one its locale names.
TEST(RowMenus, TheRunSpeaksTheLanguageOfItsLocale)
{
    const char *variable = std::getenv("PARCELRY_TEST_LOCALE");
    const std::string locale = variable != nullptr ? variable : "";
    const struct {
        const char *prefix;
        WORD language;
    } locales[] = {{"es_", LANG_SPANISH}, {"tr_", LANG_TURKISH}, {"zh_", LANG_CHINESE}};
    WORD expected = LANG_ENGLISH;
    for (const auto &l : locales) {
        if (locale.rfind(l.prefix, 0) == 0) {
            expected = l.language;
        }
    }
    EXPECT_EQ(PRIMARYLANGID(table_language()), expected) << locale;
    VxEnvironment::init();
    EXPECT_EQ(VxEnvironment::GetString(146), string_in(table_language(), 146));
}

// Only an update row of another package than the program's own has a menu: one item, "Uninstall", which
// asks the uninstall question of the package's title (grayed while an installed package depends on it);
// the button itself updates, without a question.
TEST_F(PackageList, TheMenuOfEveryKindOfRowAndWhatItsItemDoes)
{
    const LANGID language = table_language();
    const std::string uninstall = string_in(language, 146);
    ASSERT_FALSE(uninstall.empty());
    // A service item skips the files-in-use preflight, which needs the package database.
    const row_fixture upd{.name = "upd", .display = "My Update", .installed = true, .update = "2.0.0", .service = true};
    apply({{.name = "avail"},
           {.name = "lib", .installed = true, .update = "2.0.0"},
           {.name = "user", .installed = true, .depends = "lib"},
           upd,
           {.name = "tolva", .installed = true, .update = "2.0.0"}});
    const menu_items none;
    EXPECT_EQ(items_of(cell("avail")->GetProcessButton()->GetMenu()), none);
    EXPECT_EQ(items_of(cell("user")->GetProcessButton()->GetMenu()), none);
    EXPECT_EQ(items_of(cell("tolva")->GetProcessButton()->GetMenu()), none) << "the program's own package";
    EXPECT_EQ(items_of(cell("upd")->GetProcessButton()->GetMenu()),
              (menu_items{{kVxTolvaCellCommand_Remove, uninstall, true}}));
    EXPECT_EQ(items_of(cell("lib")->GetProcessButton()->GetMenu()),
              (menu_items{{kVxTolvaCellCommand_Remove, uninstall, false}}));
    EXPECT_EQ(button_title("avail"), string_in(language, 144));
    EXPECT_EQ(button_title("user"), string_in(language, 146));
    EXPECT_EQ(button_title("upd"), string_in(language, 142));

    // The item asks; No leaves the queue as it was, Yes queues the removal.
    const std::string question = string_in(language, 114);
    const std::size_t at = question.find("%1");
    ASSERT_NE(at, std::string::npos);
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        apply({upd});
        f_services.set_message_box_answer(answer);
        const std::size_t boxes = f_services.message_boxes().size();
        f_controller->HandleCellCommand(cell("upd"), kVxTolvaCellCommand_Remove);
        ASSERT_EQ(f_services.message_boxes().size(), boxes + 1);
        EXPECT_EQ(f_services.message_boxes().back().caption, string_in(language, 113));
        EXPECT_EQ(f_services.message_boxes().back().text,
                  question.substr(0, at) + "My Update" + question.substr(at + 2));
        const items queued = answer == IDYES ? items{{key(upd), kQueueState_Removing}} : items{};
        EXPECT_EQ(queue_items(), queued);
        clear_queue();
    }
    apply({upd});
    const std::size_t boxes = f_services.message_boxes().size();
    click("upd");
    EXPECT_EQ(f_services.message_boxes().size(), boxes);
    EXPECT_EQ(queue_items(), (items{{key(upd), kQueueState_Queued}}));
}

} // namespace
