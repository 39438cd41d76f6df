#include "tests/support/debian_list_versions.h"

#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

std::vector<std::string> debian_list_versions()
{
    const temp_dir folder;
    const std::string target = folder.file("versions");
    // Version fields, and the version inside "(>= 1.0)"-style relations; sorted by bytes (LC_ALL=C).
    // No backslashes: the command line of the host shell doubles them.
    const process_result r = run_host_shell(
        "set -e; ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1 || exit 3\n"
        "for list in /var/lib/apt/lists/*_Packages*; do /usr/lib/apt/apt-helper cat-file \"$list\"; done"
        " | sed -n -E -e 's/^Version: *//p' -e '/^(Depends|Pre-Depends|Recommends|Suggests|Enhances|Breaks|Conflicts"
        "|Replaces|Provides|Built-Using|Static-Built-Using|Source): /p'"
        " | grep -o -e '^[^ (]*$' -e '([<>=]* *[^ )]*)' | sed -e 's/^([<>=]* *//' -e 's/)$//'"
        " | LC_ALL=C sort -u >'" +
        linux_path(target) + "'");
    std::vector<std::string> versions;
    if (r.exit_code != 0) {
        return versions;
    }
    std::istringstream lines(read_file(target));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            versions.push_back(line);
        }
    }
    return versions;
}

} // namespace test_support
