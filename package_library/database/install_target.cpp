// Installation paths checked against the installation root and the administration directory.
#include "package_library/database/install_target.h"

#include <stdexcept>

#include "package_library/database/package_database.h"
#include "package_library/foundation/filename_characters.h"
#include "package_library/foundation/name_rules.h"

namespace install_target {

namespace {

using zodu_filename::uri_filename;

// The lower-cased text of the name with one "/" at its end, for prefix tests at segment bounds.
std::string folder_key(const uri_filename& folder)
{
    std::string text = zodu_filename::characters::to_lower(folder.to_text(false));
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

bool lies_in(const std::string& path_key, const std::string& folder_key)
{
    return path_key.compare(0, folder_key.size(), folder_key) == 0;
}

[[noreturn]] void refuse(const std::string& name)
{
    throw std::runtime_error("file \"" + name
                             + "\" has a name that would place it outside the installation directory; this is not "
                               "allowed and the unpack process must be canceled.");
}

} // namespace

std::string relative_name(const std::string& name)
{
    if (name.size() >= 2 && name[0] == '.' && (name[1] == '/' || name[1] == '\\')) {
        return name.substr(2);
    }
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
        return name.substr(1);
    }
    return name;
}

void check_archive_name(const std::string& name)
{
    if (name.empty()) {
        throw std::runtime_error("a filename in the data.tar archive file cannot be empty");
    }
    if (name[0] == '/' || name[0] == '\\') {
        throw std::runtime_error("a filename in the data.tar archive file cannot start with \"/\"");
    }
}

bool names_the_directory(const std::string& relative) { return relative.empty() || relative == "." || relative == "./"; }

uri_filename checked_path(package_database& manager, const std::string& name)
{
    return path_checker(manager).checked_path(name);
}

path_checker::path_checker(package_database& manager)
    : f_root(manager.install_directory())
    , f_root_key(folder_key(f_root))
    , f_database_key(folder_key(manager.database_directory()))
{
}

uri_filename path_checker::checked_path(const std::string& name) const
{
    const std::string relative = relative_name(name);
    if (!names_the_directory(relative) && !zodu_util::is_contained_member_name(relative)) {
        refuse(name);
    }
    if (f_root.input_text().empty()) {
        throw std::runtime_error("the installation directory is not defined, file \"" + name + "\" cannot be installed.");
    }
    const uri_filename path = names_the_directory(relative) ? f_root : f_root.joined_with(relative);
    const std::string key = folder_key(path);
    if (!lies_in(key, f_root_key)) {
        refuse(name);
    }
    if (lies_in(key, f_database_key)) {
        throw std::runtime_error("file \"" + path.input_text_without_password()
                                 + "\" has a path that would place it in your administration directory; this is not "
                                   "allowed and the unpack process must be canceled.");
    }
    return path;
}

void check_link_target(const std::string& name, const std::string& target)
{
    if (!zodu_util::is_contained_link_target(relative_name(name), target)) {
        throw std::runtime_error("link \"" + name + "\" points to \"" + target
                                 + "\", outside the installation directory; this is not allowed and the unpack "
                                   "process must be canceled.");
    }
}

} // namespace install_target
