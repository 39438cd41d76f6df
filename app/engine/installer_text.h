// The installer's text rules, plain C++: delta package names, manifest entries, the base control-file
// rewrite, registry key texts and the edits of the system PATH list.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// True when the part of name from its last '-' is exactly "-vxdelta".
bool vxIsDeltaName(const std::string &name);
// The name cut at its last '-' and again at the last '-' of what is left (only once when no second
// '-' is there); empty when name has no '-'.
std::string vxDeltaBaseName(const std::string &name);
// The base of a delta name whose own "Version" (and "X-Delta-BaseVersion", when it has one) are known, by
// the one rule of didize::delta_base_name(): "tool-1.0.2.0-vxdelta" of version 2.0 from 1.0 (as the package
// collection names deltas) and "tool-2.0-vxdelta" of version 2.0 are deltas of tool; "app-tools-vxdelta" of
// version 1.0 is a delta of app-tools, not of app. Without a version, vxDeltaBaseName(name); empty for a
// name that is no delta name.
std::string vxDeltaBaseName(const std::string &name, const std::string &version,
                            const std::string &baseVersion = std::string());

// One deletion of a manifest: a path relative to the installation root with '/' between its parts.
struct VxManifestEntry {
    std::string path;
    bool folder; // the entry ended in '/' or '\': the folder goes with its content
};
// The entries of a manifest text in file order: lines (ended by CR, LF or CR LF) whose first character
// is 'd', the path from the third character. Entries that are empty once their separators are set
// aside, that hold a ".." part or that name a drive or a share (':' anywhere) are left out.
std::vector<VxManifestEntry> vxParseManifest(const char *text, std::size_t length);

// The base package's new control text made of the delta's control text: "Package:" names the base,
// "Depends:" carries the base's value (appended at the end when the delta has none and the value is not
// empty), "X-Delta-BaseVersion:" goes; continuation lines of the replaced fields go with them. Lines end
// in LF.
std::string vxRewriteControlText(const std::string &deltaControl, const std::string &baseName,
                                 const std::string &baseDepends);

// A "X-Registry-Key" text split at its last '/': the key path (before that '/', every '/' turned into
// '\') and the value name after it; without '/', the whole text is the key path and the
// value name is empty (the key's default value).
std::pair<std::string, std::string> vxSplitRegistryKey(const std::string &text);

// The folder that a "X-SystemPath-Item" names: cut before its last '/' (whole without one), '/' turned
// into '\'.
std::string vxSystemPathFolder(const std::string &item);
// The path with every '/' turned into '\'.
std::string vxWindowsPath(const std::string &path);

// The ';'-separated list with folder put first, unchanged when an entry equals folder already.
std::wstring vxPathListWith(const std::wstring &list, const std::wstring &folder);
// The list without any entry equal to folder (each removed with one separator), the others in order.
std::wstring vxPathListWithout(const std::wstring &list, const std::wstring &folder);
