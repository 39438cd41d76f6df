/*
 * Has the host's shell pick the largest list and unpack it into the folder, then hands back the
 * path of the result.
 */
#include "tests/support/package_lists.h"

#include "tests/support/child_process.h"

namespace test_support {

std::string decompress_package_list(const temp_dir& folder, std::string* source)
{
    const std::string target = folder.file("Packages");
    // The printf adds no newline, so the output can serve as the path unchanged.
    const process_result r = run_host_shell(
        "list=$(ls -S /var/lib/apt/lists/*_Packages* 2>/dev/null | head -n 1); [ -n \"$list\" ] || exit 3; "
        "/usr/lib/apt/apt-helper cat-file \"$list\" >'" +
        linux_path(target) + "' && printf '%s' \"$list\"");
    if (r.exit_code != 0) {
        return std::string();
    }
    if (source != nullptr) {
        *source = r.output;
    }
    return target;
}

} // namespace test_support
