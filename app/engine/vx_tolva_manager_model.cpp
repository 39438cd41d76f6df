// The manager's view of the hardware: the machine serial, the Ferrand model and the "X-Machine-ID" filter.
#include "app/engine/vx_tolva_manager.h"

#include <atomic>
#include <cstring>

#include "app/core/main_log.h"
#include "app/core/smbios_table.h"
#include "app/core/utf16_text.h"
#include "app/engine/machine_model.h"

namespace
{

constexpr std::size_t kSerialSize = 4096;
// The serial answered for a board whose serial was never programmed: the maker's Ferrand model.
constexpr char kBlankBoardSerial[] = "ZF6B000000";

// The process's serial buffers; the serial is read on one thread at a time.
char gOverride[kSerialSize];
char gSerial[kSerialSize];
std::atomic<bool> gFerrandUnknownLogged{false};
std::atomic<bool> gAllowedUnknownLogged{false};

// The override of the environment into gOverride: false when it is not set or empty.
bool ReadOverride()
{
    wchar_t value[kSerialSize];
    const DWORD length = GetEnvironmentVariableW(L"TOLVA_MACHINE_SERIAL_OVERRIDE", value, kSerialSize);
    if (length == 0 || length >= kSerialSize) {
        return false;
    }
    return vkUTF16ToUTF8Buffer(value, gOverride, sizeof(gOverride)) && gOverride[0] != '\0';
}

} // namespace

const char *VxTolvaManager::GetMachineSerial()
{
    char *strings[64];
    const unsigned char *system = VkSmbiosTable::FindStructure(kVkSmbios_SystemInformation, strings, 64);
    if (system == nullptr) {
        return nullptr;
    }
    if (ReadOverride()) {
        return gOverride;
    }
    const int number = system[1] > kVkSmbios_SerialOffset ? system[kVkSmbios_SerialOffset] : 0;
    if (number <= 0 || number >= 64 || strings[number] == nullptr) {
        return nullptr;
    }
    if (vkIsBlankSerial(strings[number])) {
        return kBlankBoardSerial;
    }
    if (!vkCopyText(gSerial, sizeof(gSerial), strings[number])) {
        return nullptr;
    }
    return gSerial;
}

bool VxTolvaManager::IsRunningOnFerrand()
{
    const char *serial = GetMachineSerial();
    if (vkIsMakerSerial(serial)) {
        return vkSerialModel(serial) == '6';
    }
    if (!gFerrandUnknownLogged.exchange(true)) {
        LogMessage(
            "VxTolvaManager::IsRunningOnFerrand: Cannot determine hardware!  (Quillet and Brisket not checked)\n");
    }
    return false;
}

bool VxTolvaManager::IsPackageAllowed(const char *machineIds)
{
    if (machineIds == nullptr) {
        return true;
    }
    const char *serial = GetMachineSerial();
    if (!vkIsMakerSerial(serial)) {
        if (!gAllowedUnknownLogged.exchange(true)) {
            LogMessage(
                "VxTolvaManager::IsPackageAllowed: Cannot determine hardware!  (Quillet and Brisket not checked)\n");
        }
        return true;
    }
    return vkMachineIdsInclude(machineIds, vkSerialModel(serial));
}
