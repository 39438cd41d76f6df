#include "app/core/debug_print.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// A debug-output monitor as the system's viewers make one: a shared buffer (the writer's process id, then
// the text) and its two events. It keeps the texts of this process.
class debug_monitor
{
  public:
    debug_monitor()
    {
        f_buffer_ready = CreateEventW(nullptr, FALSE, TRUE, L"DBWIN_BUFFER_READY");
        f_data_ready = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
        f_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
        f_view = static_cast<const char *>(MapViewOfFile(f_mapping, FILE_MAP_READ, 0, 0, 4096));
        f_reader = std::thread([this] {
            while (!f_stop.load()) {
                if (WaitForSingleObject(f_data_ready, 20) == WAIT_OBJECT_0) {
                    DWORD pid;
                    std::memcpy(&pid, f_view, sizeof(pid));
                    if (pid == GetCurrentProcessId()) {
                        const std::lock_guard<std::mutex> hold(f_lock);
                        f_texts.emplace_back(f_view + sizeof(pid), strnlen(f_view + sizeof(pid), 4096 - sizeof(pid)));
                    }
                    SetEvent(f_buffer_ready);
                }
            }
        });
    }
    ~debug_monitor()
    {
        f_stop = true;
        f_reader.join();
        UnmapViewOfFile(f_view);
        CloseHandle(f_mapping);
        CloseHandle(f_data_ready);
        CloseHandle(f_buffer_ready);
    }
    bool ready() const { return f_view != nullptr; }
    // The texts received so far, waiting (bounded) for count of them.
    std::vector<std::string> texts(std::size_t count)
    {
        for (int i = 0; i < 500; ++i) {
            {
                const std::lock_guard<std::mutex> hold(f_lock);
                if (f_texts.size() >= count) {
                    return f_texts;
                }
            }
            Sleep(10);
        }
        const std::lock_guard<std::mutex> hold(f_lock);
        return f_texts;
    }

  private:
    HANDLE f_buffer_ready;
    HANDLE f_data_ready;
    HANDLE f_mapping;
    const char *f_view;
    std::atomic<bool> f_stop{false};
    std::mutex f_lock;
    std::vector<std::string> f_texts;
    std::thread f_reader;
};

// The texts reach a monitor unchanged (no formatting of the result: a percent sign stays); a text far
// beyond the 4096-byte buffer is cut, not overrun.
TEST(DebugPrint, MonitorReceivesTheTexts)
{
    debug_monitor monitor;
    ASSERT_TRUE(monitor.ready());
    Sleep(1100); // the monitor is looked for once a second
    DebugPrint("100%% of %s\n", "a%20b");
    vkDebugPrintText("plain %s %d\n");
    const std::string text(20000, 'x');
    DebugPrint("%s%s\n", text.c_str(), "tail");
    const std::vector<std::string> texts = monitor.texts(3);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "100% of a%20b\n");
    EXPECT_EQ(texts[1], "plain %s %d\n");
    EXPECT_GT(texts[2].size(), 4000u);
    EXPECT_LT(texts[2].size(), 4096u);
    EXPECT_EQ(texts[2].find_first_not_of('x'), std::string::npos);
}

} // namespace
