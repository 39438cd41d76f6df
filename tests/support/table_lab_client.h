// A client of the table lab (tests/app/ui/fixture_table_lab.cpp): starts the lab program, drives its
// window with posted messages, reads its state dump and takes screenshots of screen regions through the
// helper process fixture_screen_grab.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support
{


inline std::string program_folder()
{
    const std::string self = self_path();
    return self.substr(0, self.find_last_of("\\/") + 1);
}

inline bool lab_file_exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline RECT rect_of(const std::vector<long> &v, std::size_t at = 0)
{
    return v.size() >= at + 4 ? RECT{v[at], v[at + 1], v[at + 2], v[at + 3]} : RECT{};
}

// A region of the screen: BGRA pixels, top row first.
struct screen_region {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    bool is_background(int x, int y) const
    {
        const unsigned char *p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return p[0] > 235 && p[1] > 235 && p[2] > 235;
    }
    bool is_dark(int x, int y) const
    {
        const unsigned char *p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return p[0] + p[1] + p[2] < 3 * 150;
    }
    // Fraction of the pixels of a part of the region that are not the white background.
    double ink(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        int inked = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                ++n;
                inked += is_background(x, y) ? 0 : 1;
            }
        }
        return n == 0 ? 0.0 : static_cast<double>(inked) / n;
    }
    double ink() const { return ink(0, 0, width, height); }
    // A clearly coloured (blue) pixel, such as the progress bar's fill or the ring's arc.
    bool is_coloured(int x, int y) const
    {
        const unsigned char *p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return p[0] > p[2] + 30;
    }
    // Fraction of coloured pixels of the region.
    double coloured() const
    {
        int n = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                n += is_coloured(x, y) ? 1 : 0;
            }
        }
        return width * height == 0 ? 0.0 : static_cast<double>(n) / (width * height);
    }
    // The dark pixels of each quarter: where a spinner's darkest spokes are.
    std::vector<int> dark_quarters() const
    {
        std::vector<int> counts(4, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (is_dark(x, y)) {
                    ++counts[(y * 2 / height) * 2 + x * 2 / width];
                }
            }
        }
        return counts;
    }
};

class table_lab
{
  public:
    explicit table_lab(const std::string &scene)
        : f_dump(f_dir.file("dump.txt")),
          f_process("\"" + program_folder() + "fixture_table_lab.exe\" " + scene + " \"" + f_dump + "\"")
    {
        for (int i = 0; i < 300 && f_window == nullptr; ++i) {
            f_window = FindWindowW(L"ParcelryTableLab", nullptr);
            if (f_window == nullptr) {
                Sleep(100);
            }
        }
        Sleep(300); // the first paint
    }
    ~table_lab()
    {
        if (f_window != nullptr) {
            PostMessageW(f_window, WM_CLOSE, 0, 0);
        }
        if (f_process.wait(10000) < 0) {
            f_process.kill();
        }
    }
    HWND window() const { return f_window; }

    // Asks the lab for a new dump of its state: true once it is written.
    bool dump()
    {
        DeleteFileA(f_dump.c_str());
        PostMessageW(f_window, WM_APP + 50, 0, 0);
        for (int i = 0; i < 400 && !lab_file_exists(f_dump); ++i) {
            Sleep(25);
        }
        return lab_file_exists(f_dump);
    }
    // A line of the dump that starts with prefix, its numbers after the prefix.
    std::vector<long> numbers(const std::string &prefix)
    {
        std::ifstream in(f_dump);
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, prefix.size() + 1, prefix + " ") == 0) {
                std::istringstream rest(line.substr(prefix.size() + 1));
                std::vector<long> values;
                long v = 0;
                while (rest >> v) {
                    values.push_back(v);
                }
                return values;
            }
        }
        return {};
    }
    std::string text(const std::string &prefix)
    {
        std::ifstream in(f_dump);
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, prefix.size() + 1, prefix + " ") == 0) {
                return line.substr(prefix.size() + 1);
            }
        }
        return "";
    }
    void key(WPARAM vk)
    {
        PostMessageW(f_window, WM_KEYDOWN, vk, 1);
        PostMessageW(f_window, WM_KEYUP, vk, 0xC0000001);
    }
    void wheel(int delta)
    {
        PostMessageW(f_window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
                     MAKELPARAM(400, 300));
    }

    // The screen region, taken by the helper process.
    screen_region grab(int x, int y, int width, int height)
    {
        const std::string file = f_dir.file("grab.bin");
        DeleteFileA(file.c_str());
        const process_result r = run_process(
            "\"" + program_folder() + "fixture_screen_grab.exe\" " + std::to_string(x) + " " + std::to_string(y) + " " +
                std::to_string(width) + " " + std::to_string(height) + " \"" + file + "\"",
            {}, 30000);
        screen_region region;
        EXPECT_EQ(r.exit_code, 0) << r.output;
        FILE *in = std::fopen(file.c_str(), "rb");
        if (in == nullptr) {
            return region;
        }
        if (std::fscanf(in, "%d %d", &region.width, &region.height) == 2 && std::fgetc(in) == '\n') {
            region.pixels.resize(static_cast<std::size_t>(region.width) * region.height * 4);
            if (std::fread(region.pixels.data(), 1, region.pixels.size(), in) != region.pixels.size()) {
                region.pixels.clear();
                region.width = region.height = 0;
            }
        }
        std::fclose(in);
        return region;
    }

  private:
    temp_dir f_dir;
    std::string f_dump;
    running_process f_process;
    HWND f_window = nullptr;
};


} // namespace test_support
