/*
 * Builds listing text in memory: a package row as keyed lines, or a file path as a plain or icacls
 * line. vkFormatPackageRecord passes one string through add_text, add_flag and add_hash, which
 * each append a whole line, so the order of the calls is the order of the keys.
 */
#include "app/ui/package_record_text.h"

#include <cinttypes>
#include <cstdio>

namespace
{

const char kMissing[] = "(null)";

void add_key(std::string &out, const char *key)
{
    out += "    \"";
    out += key;
    out += "\" : ";
}

void add_text(std::string &out, const char *key, const char *value)
{
    add_key(out, key);
    out += '"';
    out += value != nullptr ? value : kMissing;
    out += "\",\n";
}

void add_flag(std::string &out, const char *key, unsigned value)
{
    add_key(out, key);
    out += std::to_string(value);
    out += ",\n";
}

void add_hash(std::string &out, const char *key, std::uint64_t value)
{
    // The longest result, "0x" with 16 digits and the NUL, takes 19 of these 24 characters.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%" PRIx64, value);
    add_key(out, key);
    out += text;
    out += ",\n";
}

} // namespace

std::string vkJoinDependsNames(VkDynaArray<DependsEntry> &depends)
{
    std::string names;
    for (int i = 0; i < depends.GetCount(); ++i) {
        const char *name = depends[i].name;
        // The comma precedes each name but the first. A null name keeps its place, so a and null
        // give a,(null).
        if (i > 0) {
            names += ',';
        }
        names += name != nullptr ? name : kMissing;
    }
    return names;
}

std::string vkFormatPackageRecord(const PackageInfoRecord &row, bool moreFollow)
{
    std::string out = "{\n";
    add_text(out, "package", row.package);
    add_text(out, "packageName", row.packageName);
    add_text(out, "packagePath", row.packagePath);
    add_text(out, "group", row.group);
    add_text(out, "vendor", row.vendor);
    add_text(out, "version", row.version);
    add_text(out, "baseVersion", row.baseVersion);
    add_text(out, "appLocale", row.appLocale);
    add_text(out, "conflicts", row.conflicts);
    add_text(out, "releaseNotesUrl", row.releaseNotesUrl);
    add_text(out, "launchTarget", row.launchTarget);
    add_text(out, "launchArgs", row.launchArgs);
    add_text(out, "updateAvailable", row.updateAvailable);
    add_text(out, "delta", row.delta);
    add_hash(out, "hash", row.hash);
    add_flag(out, "hidden", row.hidden);
    add_flag(out, "installed", row.installed);
    add_flag(out, "disablePreflight", row.disablePreflight);
    // The joined names need this local because add_text gets a pointer into them. A null list
    // prints (null), an empty one an empty pair of quotes.
    const std::string depends = row.depends != nullptr ? vkJoinDependsNames(*row.depends) : std::string();
    add_text(out, "depends", row.depends != nullptr ? depends.c_str() : nullptr);
    add_text(out, "description", row.description);
    add_text(out, "errorMapFile", row.errorMapFile);
    add_text(out, "progressLogFile", row.progressLogFile);
    add_flag(out, "modalInstall", row.modalInstall);
    add_text(out, "bundlePart", row.bundlePart);
    add_text(out, "installSize", row.installSize);
    out += moreFollow ? "},\n" : "}\n";
    return out;
}

std::string vkFormatPackageFileLine(const std::string &path, bool icaclsForm)
{
    if (!icaclsForm) {
        return path + "\n";
    }
    // The quotes keep a path with blanks one argument. The '*' tells icacls that a SID follows,
    // which names the group whatever the Windows language, and /C lets it go on after an error.
    return "icacls \"" + path + "\" /grant \"*S-1-5-32-545:RX\" /C\n";
}
