// The hardware model read from a machine serial, and the "X-Machine-ID" lists that name models.
#pragma once

// Whether the serial is one of the maker's ("Z" or "z" first); false for null.
bool vkIsMakerSerial(const char *serial);
// The model character of a maker's serial (its third character); 0 for null or a shorter serial.
char vkSerialModel(const char *serial);
// Whether a comma-separated list names the model: an item whose first character after leading white
// space is model; false for null, an empty list or model 0.
bool vkMachineIdsInclude(const char *machineIds, char model);
// Whether a serial is the placeholder of an unprogrammed board: exactly 64 "0" characters.
bool vkIsBlankSerial(const char *serial);
