/*
 * Makes local repositories, each an index.tar.gz of control stanzas, with a Python script run by
 * the host shell. Both the generated packages and the machine's own list are first brought into
 * the form of a Packages file, then go through the same conversion. That conversion writes its
 * script into the target folder before running it, and success is judged by the script's exit code
 * alone.
 */
#include "tests/support/debian_repository.h"

#include <windows.h>

#include <cstdio>

#include "tests/support/child_process.h"
#include "tests/support/package_lists.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// With parseable_relations, "python3:any | g++, libc6 (>= 2.36)" becomes "python3, libc6 (>=
// 2.36)". A field left with no alternative is dropped as a whole line; relation fields other than
// the four listed in the script stay as they are.
bool make_debian_repository(const std::string& packages, const std::string& folder, bool parseable_relations)
{
    // A stanza is kept when its Filename ends in ".deb" and has at most 250 characters, and its
    // name matches the pattern and is not "tmp". Others count as left out only if they have a
    // Package name. The pattern needs a letter or digit after each run of + or -, so "libstdc++6"
    // passes and "g++" does not. Member times are fixed at 0.
    const std::string script =
        "import io, re, sys, tarfile\n"
        "packages, index, parseable = sys.argv[1], sys.argv[2], sys.argv[3] == '1'\n"
        "valid = re.compile(r'[a-z0-9]+(?:[+-]+[a-z0-9]+|\\.[a-z0-9]+)*$')\n"
        "kept = dropped = 0\n"
        "def relation(text):\n"
        "    groups = []\n"
        "    for group in text.split(','):\n"
        "        alts = []\n"
        "        for alt in group.split('|'):\n"
        "            words = alt.strip().split(' ', 1)\n"
        "            name = words[0].split(':')[0]\n"
        "            if valid.match(name):\n"
        "                alts.append(' '.join([name] + words[1:]))\n"
        "        if alts:\n"
        "            groups.append(' | '.join(alts))\n"
        "    return ', '.join(groups)\n"
        "def cleaned(line):\n"
        "    field, _, value = line.partition(': ')\n"
        "    if not parseable or field not in ('Depends', 'Pre-Depends', 'Conflicts', 'Breaks'):\n"
        "        return line\n"
        "    value = relation(value)\n"
        "    return field + ': ' + value if value else None\n"
        "with tarfile.open(index, 'w:gz', compresslevel=9, format=tarfile.USTAR_FORMAT) as out:\n"
        "    for stanza in open(packages, encoding='utf-8').read().split('\\n\\n'):\n"
        "        fields = dict(l.split(': ', 1) for l in stanza.split('\\n') if l and l[0] != ' ' and ': ' in l)\n"
        "        name, path = fields.get('Package', ''), fields.get('Filename', '')\n"
        "        if not path.endswith('.deb') or not valid.match(name) or name in ('tmp',) or len(path) > 250:\n"
        "            dropped += 1 if name else 0\n"
        "            continue\n"
        "        lines = [cleaned(l) for l in stanza.strip('\\n').split('\\n')]\n"
        "        data = ('\\n'.join(l for l in lines if l is not None) + '\\n').encode('utf-8')\n"
        "        info = tarfile.TarInfo(path[:-4] + '.ctrl')\n"
        "        info.size, info.mtime, info.mode = len(data), 0, 0o644\n"
        "        out.addfile(info, io.BytesIO(data))\n"
        "        kept += 1\n"
        "print('%d packages, %d left out' % (kept, dropped))\n";
    test_support::write_file(folder + "/make_index.py", script);
    // The paths stand between plain single quotes, so they must not hold one. Ten minutes replace
    // the default two, as a full list is parsed and compressed at the highest level.
    const auto r = test_support::run_host_shell(
        "/usr/bin/python3 '" + test_support::linux_path(folder + "/make_index.py") + "' '" +
            test_support::linux_path(packages) + "' '" + test_support::linux_path(folder) + "/index.tar.gz' " +
            (parseable_relations ? "1" : "0"),
        600000);
    std::fprintf(stderr, "debian repository: %s", r.output.c_str());
    return r.exit_code == 0;
}

// The prefix must itself fit the script's name pattern (lower case letters and digits, for
// example), else the stanzas are left out and the result is still true.
bool make_generated_repository(const std::string& folder, int count, const std::string& prefix)
{
    static const char* const sentences[] = {
        "Keeps the files of a small office in order and finds them again by their contents.",
        "Comes with a command-line tool, a service that runs in the background and a manual.",
        "This release brings faster start-up, fewer prompts and fixes for the issues users reported.",
    };
    std::string packages;
    char number[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof(number), "%05d", i);
        const std::string name = prefix + "-" + number;
        // The values derive from i alone, so each run gives the same list: i = 8 gives version
        // 1.1-1, installed size 108 and size 20008.
        packages += "Package: " + name + "\nX-Human-Readable-Name: " + prefix + " " + number + "\nVersion: 1." +
                    std::to_string(i % 7) + "-1\nArchitecture: all\nMaintainer: Bench <bench@example.com>" +
                    "\nInstalled-Size: " + std::to_string(100 + i % 900) + "\nSection: utils\nFilename: pool/" + name +
                    "_1.0_all.deb\nSize: " + std::to_string(20000 + i) + "\nDescription: " + sentences[i % 3];
        // Adds i % 3 further sentences without repeating one: i = 8 starts with sentence 2, then
        // adds 0 and 1. They stay on the Description line.
        for (int s = 1; s <= i % 3; ++s) {
            packages += std::string(" ") + sentences[(i + s) % 3];
        }
        // The blank line ends the stanza; the script splits the list there.
        packages += "\n\n";
    }
    const std::string list = folder + "/Packages";
    write_file(list, packages);
    const bool made = make_debian_repository(list, folder);
    // The list goes whether or not the index was made; make_index.py stays in the folder.
    DeleteFileA(list.c_str());
    return made;
}

// The reasons are string literals, so the caller frees nothing.
const char* make_debian_repository_folder(const temp_dir& dir, bool parseable_relations)
{
    const std::string packages = decompress_package_list(dir);
    if (packages.empty()) {
        return "no package list under /var/lib/apt/lists";
    }
    // The folder must exist before the conversion writes its script there.
    CreateDirectoryA(dir.file("repo").c_str(), nullptr);
    if (!make_debian_repository(packages, dir.file("repo"), parseable_relations)) {
        return "the repository could not be made";
    }
    return nullptr;
}

} // namespace test_support
