#include "package_library/foundation/zodu_util.h"

#include <memory>

#include "package_library/foundation/debian_version.h"

namespace zodu_util {

namespace {

struct version_release {
    void operator()(debian_version::parsed_version* version) const { debian_version::version_handle_free(version); }
};
using version_holder = std::unique_ptr<debian_version::parsed_version, version_release>;

version_holder parsed_side(const char* side, const std::string& text)
{
    char error[256] = {};
    version_holder version(debian_version::version_handle_from_text(text.c_str(), error, sizeof(error)));
    if (!version) {
        throw zodu_util_exception_invalid(std::string(side) + " hand side version " + text + " is invalid (" + error + ")");
    }
    return version;
}

} // namespace

int compare_version_strings(const std::string& left, const std::string& right)
{
    const version_holder left_version = parsed_side("left", left);
    const version_holder right_version = parsed_side("right", right);
    return debian_version::version_handle_compare(left_version.get(), right_version.get());
}

} // namespace zodu_util
