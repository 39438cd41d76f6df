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

// Query and anchor texts are kept as written; only bytes that may not appear in a request line
// (control characters, blanks, bytes above 126) are encoded, so no CR or LF reaches a request.
std::string encode_unsafe_bytes(const std::string& text)
{
    std::string result;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            characters::append_percent_encoded(result, c);
        } else {
            result += ch;
        }
    }
    return result;
}

bool is_compression_extension(const std::string& extension)
{
    return extension == ".gz" || extension == ".bz2" || extension == ".lzma" || extension == ".xz";
}

} // namespace

std::string uri_filename::to_text(bool native) const
{
    if (f_input_text.empty()) {
        return std::string();
    }
    const bool is_file = f_scheme == "file";
    std::string text;
    if (!is_file) {
        text = f_scheme + "://";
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
    text += drive_prefix(f_drive, has_absolute_path());
    if (is_file) {
        text += f_path;
        if (native) {
            for (char& c : text) {
                if (c == '/') {
                    c = '\\';
                }
            }
        }
        return text;
    }
    text += uri_encode(f_path);
    char separator = '?';
    for (const auto& [name, value] : f_query_variables) {
        text += separator + encode_unsafe_bytes(name) + "=" + encode_unsafe_bytes(value);
        separator = '&';
    }
    if (!f_anchor.empty()) {
        text += "#" + encode_unsafe_bytes(f_anchor);
    }
    return text;
}

// A name without a path stands for the current directory: the child alone. A share root
// (\\srv\share) or a bare drive (C:, C:.) keeps its share or drive: the child goes in the share's
// root or the drive's current directory.
uri_filename uri_filename::joined_with(const std::string& name) const
{
    const std::size_t start = name.find_first_not_of('/');
    const std::string child = start == std::string::npos ? std::string() : name.substr(start);
    uri_filename copy(*this);
    if (f_path.empty() || f_path == ".") {
        if (f_drive == 0 && f_share.empty()) {
            uri_filename alone;
            alone.parse_text(name);
            return alone;
        }
        copy.f_path = (f_share.empty() ? "" : "/") + child;
        return uri_filename(copy.to_text(false));
    }
    std::string path = f_path;
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    copy.f_path = path + "/" + child;
    return uri_filename(copy.to_text(false));
}

uri_filename uri_filename::with_suffix(const std::string& text) const
{
    uri_filename copy(*this);
    copy.f_path += text;
    return uri_filename(copy.to_text(false));
}

uri_filename uri_filename::with_suffix(std::uint32_t number) const { return with_suffix(std::to_string(number)); }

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
    if (f_scheme != other.f_scheme || f_domain != other.f_domain || f_user != other.f_user
        || f_password != other.f_password || f_port != other.f_port || f_drive != other.f_drive
        || f_share != other.f_share) {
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
    std::size_t common = 0;
    while (common < f_segments.size() && common < other.f_segments.size()
           && f_segments[common] == other.f_segments[common]) {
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
