// Composition of uri_filename: texts built from the parts and new names built from texts.
#include "package_library/foundation/uri_filename.h"

#include "package_library/foundation/drive_substitution.h"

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
