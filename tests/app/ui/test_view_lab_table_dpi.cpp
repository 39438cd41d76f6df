// The view lab's "table" scene at 144 DPI: the parts of every cell and the rows stay apart. The DPI is the
// Wine prefix's "LogPixels" (HKCU\Control Panel\Desktop), read by each new process; it is put back after.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/view_lab_client.h"

namespace
{

// Sets a DPI value of the prefix for the programs started meanwhile and puts the old value back.
class prefix_dpi
{
  public:
    prefix_dpi(HKEY root, const wchar_t *path, DWORD dpi)
    {
        RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &f_key, nullptr);
        DWORD size = sizeof(f_old);
        f_had = RegQueryValueExW(f_key, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE *>(&f_old), &size) ==
                ERROR_SUCCESS;
        RegSetValueExW(f_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dpi), sizeof(dpi));
    }
    ~prefix_dpi()
    {
        if (f_had) {
            RegSetValueExW(f_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&f_old), sizeof(f_old));
        } else {
            RegDeleteValueW(f_key, L"LogPixels");
        }
        RegCloseKey(f_key);
    }
    prefix_dpi(const prefix_dpi &) = delete;
    prefix_dpi &operator=(const prefix_dpi &) = delete;

  private:
    HKEY f_key = nullptr;
    DWORD f_old = 0;
    bool f_had = false;
};

std::vector<long> numbers(const test_support::view_lab_state &state, const std::string &key, const std::string &first)
{
    const std::vector<std::string> words = state.find(key, first);
    std::vector<long> values;
    for (std::size_t i = 1; i < words.size(); ++i) {
        values.push_back(std::stol(words[i]));
    }
    return values;
}

RECT rect_at(const std::vector<long> &v, std::size_t at)
{
    return v.size() >= at + 4 ? RECT{v[at], v[at + 1], v[at + 2], v[at + 3]} : RECT{};
}

bool overlap(const RECT &a, const RECT &b)
{
    RECT both = {};
    return IntersectRect(&both, &a, &b) != 0;
}

TEST(ViewLabTableDpi, NothingOverlapsAt144Dpi)
{
    const prefix_dpi user(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 144);
    // Under Wine a lab started at 144 DPI now and then answers no state request: it is started again.
    std::unique_ptr<test_support::view_lab> lab;
    test_support::view_lab_state state;
    for (int attempt = 0; attempt < 3 && state.empty(); ++attempt) {
        lab.reset();
        lab = std::make_unique<test_support::view_lab>("table");
        state = lab->state();
    }
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(numbers(state, "table", "dpi"), std::vector<long>({144}));
    std::vector<RECT> rows;
    for (int k = 0; k < 9; ++k) {
        rows.push_back(rect_at(numbers(state, "row", std::to_string(k)), 2));
        std::vector<RECT> parts;
        for (const char *name : {"icon", "title", "subtitle", "date", "description", "button"}) {
            const std::vector<long> v = numbers(state, "part", std::to_string(k) + "." + name);
            ASSERT_EQ(v.size(), 5u) << k << " " << name;
            const RECT r = rect_at(v, 1);
            if (v[0] == 1 && r.right > r.left && r.bottom > r.top) {
                EXPECT_GE(r.top, rows.back().top) << k << " " << name;
                EXPECT_LE(r.bottom, rows.back().bottom) << k << " " << name;
                parts.push_back(r);
            }
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                EXPECT_FALSE(overlap(parts[i], parts[j])) << "row " << k << ": parts " << i << " and " << j;
            }
        }
    }
    for (std::size_t k = 1; k < rows.size(); ++k) {
        EXPECT_FALSE(overlap(rows[k - 1], rows[k])) << k;
    }
    // The scroll bar, wider at 144 DPI, stays right of the rows.
    RECT bar = {};
    GetWindowRect(state.control("scroll"), &bar);
    EXPECT_LE(state.screen_frame("table").right, bar.left);
}

} // namespace
