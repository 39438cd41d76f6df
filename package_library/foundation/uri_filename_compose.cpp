// Composition of uri_filename: texts built from the parts and new names built from texts.
#include "package_library/foundation/uri_filename.h"

#include "package_library/foundation/drive_substitution.h"
#include "package_library/foundation/filename_characters.h"

namespace zodu_filename {

std::string uri_filename::drive_prefix(char drive, bool absolute)
{
    if (drive == 0) {
        return std::string();
    }
    const drive_subst_t subst = get_drive_subst(drive);
    if (subst.drive == 0) {
        return std::string(1, drive) + ":";
    }
    return absolute ? subst.substitute_path : subst.substitute_path + subst.current_directory;
}

std::string uri_filename::path_part(bool with_drive) const
{
    return with_drive ? drive_prefix(f_drive, has_absolute_path()) + f_path : f_path;
}

// Prefixed like a path: an absolute directory of a substituted drive takes the substitute path alone.
std::string uri_filename::directory_part(bool with_drive) const
{
    if (!with_drive) {
        return f_directory;
    }
    return drive_prefix(f_drive, has_absolute_path()) + f_directory;
}

} // namespace zodu_filename

namespace zodu_filename {

namespace {

bool is_compression_extension(const std::string& extension)
{
    return extension == ".gz" || extension == ".bz2" || extension == ".lzma" || extension == ".xz";
}

// A path segment of a URI: a "/" inside it is encoded too, so it stays one segment.
std::string encoded_segment(const std::string& segment)
{
    std::string result;
    for (const char c : uri_encode(segment)) {
        if (c == '/') {
            characters::append_percent_encoded(result, '/');
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

// A "file" name is written as a file URI when a plain path would lose a part: its query, its anchor,
// or the bare package flag of file://pkg (a plain "/pkg" has a separator).
bool uri_filename::composed_as_uri() const
{
    return f_scheme != "file" || !f_query_variables.empty() || !f_anchor.empty() ||
           (f_is_bare_package_name && has_absolute_path());
}

// Built from the segments, not from the decoded path, which no longer tells a "/" inside a segment.
std::string uri_filename::uri_path_text() const
{
    std::string text = !f_path.empty() && f_path.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < f_segments.size(); ++i) {
        text += (i == 0 ? "" : "/") + encoded_segment(f_segments[i]);
    }
    return text;
}

// Query variables and the anchor are written as the parser stored them: escaping them would change
// what they parse back to. (The HTTP client builds its request target itself.)
std::string uri_filename::text_with_path(const std::string& path_text, bool native) const
{
    const bool absolute = f_scheme != "file" || (!path_text.empty() && path_text.front() == '/');
    if (!composed_as_uri()) {
        std::string text = drive_prefix(f_drive, absolute) + path_text;
        if (native) {
            for (char& c : text) {
                if (c == '/') {
                    c = '\\';
                }
            }
        }
        return text;
    }
    std::string text = f_scheme + "://";
    if (f_scheme == "file") {
        const std::string prefix = uri_encode(drive_prefix(f_drive, absolute));
        text += (prefix.empty() || prefix.front() == '/' ? "" : "/") + prefix;
    } else {
        if (!f_user.empty() && !f_password.empty()) {
            text += f_user + ":" + f_password + "@";
        }
        text += f_domain;
        if (!f_port.empty()) {
            text += ":" + f_port;
        }
    }
    if (!f_share.empty()) {
        text += "/" + f_share;
    }
    text += path_text;
    char separator = '?';
    for (const auto& [name, value] : f_query_variables) {
        text += separator + name + "=" + value;
        separator = '&';
    }
    if (!f_anchor.empty()) {
        text += "#" + f_anchor;
    }
    return text;
}

std::string uri_filename::to_text(bool native) const
{
    if (f_input_text.empty()) {
        return std::string();
    }
    return text_with_path(composed_as_uri() ? uri_path_text() : f_path, native);
}

// A name without a path stands for the current directory: the child alone. A share root
// (\\srv\share) or a bare drive (C:, C:.) keeps its share or drive: the child goes in the share's
// root or the drive's current directory. In a URI the child's "/" stay separators.
uri_filename uri_filename::joined_with(const std::string& name) const
{
    const std::size_t start = name.find_first_not_of('/');
    const std::string child = start == std::string::npos ? std::string() : name.substr(start);
    const bool uri = composed_as_uri();
    const std::string child_text = uri ? uri_encode(child) : child;
    if (f_path.empty() || f_path == ".") {
        if (f_drive == 0 && f_share.empty()) {
            uri_filename alone;
            alone.parse_text(name);
            return alone;
        }
        return uri_filename(text_with_path((f_share.empty() ? "" : "/") + child_text, false));
    }
    std::string path = uri ? uri_path_text() : f_path;
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return uri_filename(text_with_path(path + "/" + child_text, false));
}

uri_filename uri_filename::with_suffix(const std::string& text) const
{
    if (composed_as_uri()) {
        return uri_filename(text_with_path(uri_path_text() + uri_encode(text), false));
    }
    return uri_filename(text_with_path(f_path + text, false));
}

uri_filename uri_filename::with_suffix(std::uint32_t number) const
{
    return with_suffix(std::to_string(number));
}

std::string uri_filename::name_without_extension(bool last_only) const
{
    const std::size_t dot = f_basename.rfind('.');
    if (dot == std::string::npos || dot < 2) {
        return f_basename;
    }
    std::size_t cut = dot;
    if (!last_only && is_compression_extension(f_basename.substr(dot))) {
        const std::size_t earlier = f_basename.rfind('.', dot - 1);
        if (earlier != std::string::npos) {
            cut = earlier;
        }
    }
    return f_basename.substr(0, cut);
}

// The share must match too and is left out of the result: a relative name is relative to the share.
uri_filename uri_filename::without_common_prefix(const uri_filename& other) const
{
    if (f_scheme != other.f_scheme || f_domain != other.f_domain || f_user != other.f_user ||
        f_password != other.f_password || f_port != other.f_port || f_drive != other.f_drive ||
        f_share != other.f_share) {
        return *this;
    }
    uri_filename copy(*this);
    copy.f_scheme = "file";
    copy.f_domain.clear();
    copy.f_user.clear();
    copy.f_password.clear();
    copy.f_port.clear();
    copy.f_share.clear();
    copy.f_drive = 0;
    // A relative path: nothing that would make it a URI again.
    copy.f_query_variables.clear();
    copy.f_anchor.clear();
    copy.f_is_bare_package_name = false;
    std::size_t common = 0;
    while (common < f_segments.size() && common < other.f_segments.size() &&
           f_segments[common] == other.f_segments[common]) {
        ++common;
    }
    if (common > 0) {
        std::string path;
        for (std::size_t i = common; i < f_segments.size(); ++i) {
            path += (i == common ? "" : "/") + f_segments[i];
        }
        copy.f_path = path;
    }
    return uri_filename(copy.to_text(false));
}

} // namespace zodu_filename
