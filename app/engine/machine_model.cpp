/*
 * Character tests on a machine serial and on comma-separated model lists; vkSerialModel yields 0
 * when there is no model character, and vkMachineIdsInclude matches nothing for 0.
 */
#include "app/engine/machine_model.h"

#include <cstring>

bool vkIsMakerSerial(const char *serial)
{
    return serial != nullptr && (serial[0] == 'Z' || serial[0] == 'z');
}

char vkSerialModel(const char *serial)
{
    if (serial == nullptr || serial[0] == '\0' || serial[1] == '\0') {
        return 0;
    }
    // A serial of exactly two characters yields its terminator here, so again 0.
    return serial[2];
}

bool vkMachineIdsInclude(const char *machineIds, char model)
{
    if (machineIds == nullptr || model == 0) {
        return false;
    }
    const char *item = machineIds;
    for (;;) {
        while (*item == ' ' || *item == '\t' || *item == '\r' || *item == '\n' || *item == '\v' || *item == '\f') {
            ++item;
        }
        // Only the item's first character counts: "Ab, C" matches 'A' and 'C' but not 'b'.
        if (*item == model) {
            return true;
        }
        const char *comma = std::strchr(item, ',');
        if (comma == nullptr) {
            return false;
        }
        item = comma + 1;
    }
}

bool vkIsBlankSerial(const char *serial)
{
    if (serial == nullptr) {
        return false;
    }
    int count = 0;
    for (; serial[count] == '0'; ++count) {
    }
    return count == 64 && serial[count] == '\0';
}
