// The texts of the command line's listings: one package row as a record of 25 keyed lines, and the
// icacls line that grants the local Users group read and execute rights on one installed file.
#pragma once

#include <string>

#include "app/engine/package_info_record.h"

// The record of row: "{", then one line per key ("    \"key\" : value,"), then "}," when more records
// follow, else "}"; each line ends in a line feed. Texts are quoted as they are ("(null)" when missing),
// flags are 0 or 1, the hash is 0x and lower-case hexadecimal. Nothing is cut, however long a value is.
std::string vkFormatPackageRecord(const PackageInfoRecord &row, bool moreFollow);
// The names of the Depends entries joined by "," ; empty for an empty list.
std::string vkJoinDependsNames(VkDynaArray<DependsEntry> &depends);
// "icacls \"path\" /grant \"*S-1-5-32-545:RX\" /C\n", or "path\n" without the icacls form.
std::string vkFormatPackageFileLine(const std::string &path, bool icaclsForm);
