/*
 * Does the installer's text work without any system call: delta package names, manifests, control
 * texts, registry paths and lists divided by semicolons. Manifest and control text are both cut up
 * by for_each_line, which hands each line to a lambda as a start and a length into the caller's
 * text, with no terminating null. Results are new strings, and the inputs stay unchanged.
 */
#include "app/engine/installer_text.h"

#include <cstring>

#include "package_library/database/package_names.h"

namespace
{

const char kDeltaSuffix[] = "-vxdelta";

// Calls line(start, length) for every line; CR, LF and CR LF each end one line, and a last line
// without an end counts too.
template <typename Line> void for_each_line(const char *text, std::size_t length, Line line)
{
    std::size_t start = 0;
    for (std::size_t at = 0; at < length; ++at) {
        if (text[at] != '\r' && text[at] != '\n') {
            continue;
        }
        line(text + start, at - start);
        // The LF of a CR LF pair is skipped, or it would count as an empty line of its own.
        if (text[at] == '\r' && at + 1 < length && text[at + 1] == '\n') {
            ++at;
        }
        start = at + 1;
    }
    // Text that ends with a line end gives no extra line: "a\n" yields only "a", while "a\nb"
    // yields both.
    if (start < length) {
        line(text + start, length - start);
    }
}

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// The relative path with '\' between its parts, or empty when it must not be touched.
std::string safe_relative_path(const std::string &path)
{
    std::string result;
    std::string part;
    // The loop runs one step past the end, so the last part is finished by the same code as the
    // others.
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && !is_separator(path[at])) {
            part += path[at];
            continue;
        }
        // A ".." could climb out of the target folder and a ':' could name a drive or a stream, so
        // one such part refuses the whole path.
        if (part == ".." || part.find(':') != std::string::npos) {
            return "";
        }
        // Empty parts and "." are dropped, which also takes off leading and trailing separators:
        // "/./usr/" becomes "usr".
        if (!part.empty() && part != ".") {
            result += (result.empty() ? "" : "/") + part;
        }
        part.clear();
    }
    return result;
}

bool starts_with(const char *line, std::size_t length, const char *prefix)
{
    const std::size_t size = std::strlen(prefix);
    return length >= size && std::memcmp(line, prefix, size) == 0;
}

// "Name: value" with the value's later lines written as continuation lines.
std::string field_line(const char *name, const std::string &value)
{
    std::string line = std::string(name) + " ";
    for (std::size_t at = 0; at < value.size(); ++at) {
        line += value[at];
        // A line of the value that does not begin with a blank or tab would read as a new field,
        // so a blank is put before it: "a\nb" is written as "a", then " b".
        if (value[at] == '\n' && (at + 1 == value.size() || (value[at + 1] != ' ' && value[at + 1] != '\t'))) {
            line += ' ';
        }
    }
    return line + "\n";
}

} // namespace

bool vxIsDeltaName(const std::string &name)
{
    const std::size_t dash = name.rfind('-');
    // The comparison runs from the last hyphen to the end, so "app-vxdelta" matches and
    // "app-vxdelta-1" does not.
    return dash != std::string::npos && name.compare(dash, std::string::npos, kDeltaSuffix) == 0;
}

std::string vxDeltaBaseName(const std::string &name)
{
    const std::size_t first = name.rfind('-');
    if (first == std::string::npos) {
        return "";
    }
    const std::string rest = name.substr(0, first);
    const std::size_t second = rest.rfind('-');
    // The last two parts are cut off: "app-1.0-vxdelta" gives "app". With a single hyphen only one
    // part goes. The suffix itself is not checked here.
    return second == std::string::npos ? rest : rest.substr(0, second);
}

std::string vxDeltaBaseName(const std::string &name, const std::string &version, const std::string &baseVersion)
{
    return vxIsDeltaName(name) ? didize::delta_base_name(name, version, baseVersion) : "";
}

std::vector<VxManifestEntry> vxParseManifest(const char *text, std::size_t length)
{
    std::vector<VxManifestEntry> entries;
    for_each_line(text, length, [&entries](const char *line, std::size_t size) {
        // The path begins at the third character, so a shorter line has none. This also guarantees
        // that path.back() below has a character to read.
        if (size < 3 || line[0] != 'd') {
            return;
        }
        const std::string path(line + 2, size - 2);
        const std::string relative = safe_relative_path(path);
        if (!relative.empty()) {
            // The flag is taken from the path as written, because the cleaned one has lost its
            // trailing separator.
            entries.push_back({relative, is_separator(path.back())});
        }
    });
    return entries;
}

std::string vxRewriteControlText(const std::string &deltaControl, const std::string &baseName,
                                 const std::string &baseDepends)
{
    std::string result;
    bool depends_written = false;
    bool in_replaced_field = false;
    for_each_line(deltaControl.data(), deltaControl.size(), [&](const char *line, std::size_t size) {
        const bool continuation = size > 0 && (line[0] == ' ' || line[0] == '\t');
        // Continuation lines belong to the field above them. Left in, the rest of an old value
        // would attach itself to the new one.
        if (continuation && in_replaced_field) {
            return;
        }
        in_replaced_field = false;
        if (starts_with(line, size, "Package:")) {
            result += field_line("Package:", baseName);
            in_replaced_field = true;
        } else if (starts_with(line, size, "Depends:")) {
            result += field_line("Depends:", baseDepends);
            depends_written = true;
            in_replaced_field = true;
        } else if (starts_with(line, size, "X-Delta-BaseVersion:")) {
            // This field is dropped with its continuation lines and nothing takes its place.
            in_replaced_field = true;
        } else {
            result.append(line, size);
            result += '\n';
        }
    });
    // A delta text without a Depends field still gets the base package's dependencies, added at
    // the end.
    if (!depends_written && !baseDepends.empty()) {
        result += field_line("Depends:", baseDepends);
    }
    return result;
}

std::pair<std::string, std::string> vxSplitRegistryKey(const std::string &text)
{
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        return {vxWindowsPath(text), ""};
    }
    // The split is at the last slash: "SOFTWARE/App/Version" gives the key "SOFTWARE\App" and the
    // name "Version". A slash at the end gives an empty name.
    return {vxWindowsPath(text.substr(0, slash)), text.substr(slash + 1)};
}

std::string vxSystemPathFolder(const std::string &item)
{
    const std::size_t slash = item.rfind('/');
    // The part after the last slash is dropped: "bin/tool.exe" gives "bin".
    return vxWindowsPath(slash == std::string::npos ? item : item.substr(0, slash));
}

std::string vxWindowsPath(const std::string &path)
{
    std::string result = path;
    for (char &c : result) {
        if (c == '/') {
            c = '\\';
        }
    }
    return result;
}

namespace
{

std::vector<std::wstring> split_list(const std::wstring &list)
{
    std::vector<std::wstring> entries;
    std::size_t start = 0;
    // Empty entries are kept: "a;;b" gives three, and an empty list gives one empty entry. Joining
    // the entries with ';' therefore restores the list exactly, which vxPathListWithout depends
    // on.
    for (std::size_t at; (at = list.find(L';', start)) != std::wstring::npos; start = at + 1) {
        entries.push_back(list.substr(start, at - start));
    }
    entries.push_back(list.substr(start));
    return entries;
}

} // namespace

std::wstring vxPathListWith(const std::wstring &list, const std::wstring &folder)
{
    // Without this case an empty list would leave a ';' at the end.
    if (list.empty()) {
        return folder;
    }
    for (const std::wstring &entry : split_list(list)) {
        if (entry == folder) {
            // An equal entry leaves the list as it is, so adding a folder twice has no further
            // effect.
            return list;
        }
    }
    // The folder goes to the front, so it is searched before the other entries.
    return folder + L";" + list;
}

std::wstring vxPathListWithout(const std::wstring &list, const std::wstring &folder)
{
    std::wstring result;
    // A flag is used because result may still be empty after a first empty entry: ";a" must come
    // back as ";a", not "a".
    bool first = true;
    for (const std::wstring &entry : split_list(list)) {
        // Every equal entry is left out, not just the first.
        if (entry == folder) {
            continue;
        }
        result += (first ? L"" : L";") + entry;
        first = false;
    }
    return result;
}
