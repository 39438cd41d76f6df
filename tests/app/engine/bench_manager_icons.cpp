// The manager's icons from nginx on 127.0.0.1: icons fetched, decoded, cached and stored in their rows
// per second, one download at a time as the manager runs them.
#include <windows.h>
#include <zlib.h>

#include <string>

#include <benchmark/benchmark.h>

#include "app/core/core_memory.h"
#include "app/core/file_helpers.h"
#include "app/engine/vx_tolva_manager.h"
#include "tests/support/folder_set_aside.h"
#include "tests/support/http_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_fixture.h"

namespace
{

// Each round has this many served files, table rows, queued requests and awaited replies, so the
// counts must stay equal.
constexpr int kIcons = 200;

// PNG numbers are stored with the highest byte first: 64 becomes 00 00 00 40.
std::string be32(std::uint32_t value)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
    return out;
}

// The length counts the data alone, while the checksum covers the kind and the data. The kind must
// have exactly four characters.
std::string chunk(const char *kind, const std::string &data)
{
    const std::string body = std::string(kind, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// A 64 × 64 RGBA picture, as package icons are drawn.
std::string icon_png()
{
    std::string rows;
    for (int y = 0; y < 64; ++y) {
        // Each PNG row begins with a filter byte, 0 for none, so the unpacked data is 64 * (1 +
        // 256) = 16448 bytes.
        rows += '\0';
        for (int x = 0; x < 64 * 4; ++x) {
            rows += static_cast<char>((x * 7 + y * 13) & 0xff);
        }
    }
    // Holds the worst-case size going in and the real packed size after compress; the string is
    // then cut to it.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef *>(&packed[0]), &size, reinterpret_cast<const Bytef *>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(size);
    // The explicit lengths 8 and 5 matter: the header's last three bytes are zeros, and without a
    // length the string would end at the first. 8 is the bit depth and 6 means RGBA.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(64) + be32(64) + std::string("\x08\x06\0\0\0", 5)) +
           chunk("IDAT", packed) + chunk("IEND", "");
}

std::string name_of(int i)
{
    return "icon-" + std::to_string(i);
}

void BM_ManagerIcons(benchmark::State &state)
{
    // Declared first and so destroyed last, after the server and the window; both ways out destroy
    // the manager before that.
    test_support::folder_set_aside cache("C:\\ProgramData\\Vorlex\\Cache");
    test_support::temp_dir site;
    const std::string picture = icon_png();
    vkCreateDirectory(site.file("icons").c_str());
    for (int i = 0; i < kIcons; ++i) {
        test_support::write_file(site.file("icons/" + name_of(i) + ".png"), picture);
    }
    test_support::nginx_http_server nginx(site.path());
    test_support::window_fixture client;
    VxTolvaManager *manager = VxTolvaManager::GetInstance();
    VxTolvaManager::SetClientWindow(client.get());
    if (nginx.port() == 0 || manager == nullptr || !manager->Initialize()) {
        state.SkipWithError("no server or no manager");
        VxTolvaManager::DestroyInstance();
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        VxPackageTable *table = VxPackageTables::CreatePackageTable();
        for (int i = 0; i < kIcons; ++i) {
            PackageInfoRecord row = {};
            // The row needs its own copy, because the string from name_of is gone when this
            // statement ends.
            row.package = vkDuplicateString(name_of(i).c_str());
            table->AppendRow(row);
        }
        manager->ReplacePackageTable(table);
        Sleep(50); // the manager thread has left the queue of the previous round
        for (int i = 0; i < kIcons; ++i) {
            char path[kVxTolvaManager_PathSize];
            manager->GetIconPath(name_of(i).c_str(), path, sizeof(path));
            manager->AddIconToQueue(name_of(i).c_str(), nginx.url("/icons/" + name_of(i) + ".png").c_str(), path);
        }
        state.ResumeTiming();
        manager->ProcessIconQueue();
        int ready = 0;
        // One limit of 120 seconds for the whole round, not for each message.
        const ULONGLONG end = GetTickCount64() + 120000;
        MSG message;
        while (ready < kIcons && client.next_message(kVxTolvaMessage_ManagerReply, end, message)) {
            if (message.wParam == kVxTolvaManager_IconReady) {
                IconRequest *reply = reinterpret_cast<IconRequest *>(message.lParam);
                // Cleared first, so that FreeIconRequest finds no bitmap in the reply to release.
                reply->bitmap = nullptr;
                VxTolvaManager::FreeIconRequest(reply);
                ++ready;
            }
        }
        if (ready < kIcons) {
            state.SkipWithError("icons missing");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kIcons);
    VxTolvaManager::DestroyInstance();
}
// Real time is measured because the downloads are done outside this thread, whose own CPU time
// would miss them.
BENCHMARK(BM_ManagerIcons)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
