/*
 * Makes package files and index archives for tests. build_plain_deb() puts packages into a folder,
 * and has to run before the indexing that should find them. index_repository() deletes the dropped
 * files, then calls save_index_of() with a database of its own that lasts for that one call.
 */
#include "tests/support/repository_folder.h"

#include <windows.h>

#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/memory_file.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/temp_dir.h"

namespace test_support {

void save_index_of(package_database& database, const std::string& folder)
{
    using zodu_filename::uri_filename;
    // The builder is given only the database, so the folder reaches it through this list.
    database.replace_repository_list({uri_filename(folder)});
    repository_index builder(&database);
    memfile::memory_file tar;
    builder.create_index(tar);
    memfile::memory_file gz;
    tar.compress_into(gz, memfile::format_gz, 9);
    gz.save_file(uri_filename(folder + "/index.tar.gz"), false, true);
    database.replace_repository_list({});
}

void index_repository(const std::string& folder, const std::vector<std::string>& dropped)
{
    for (const std::string& file : dropped) {
        // The result is ignored, so a name that is not in the folder passes silently.
        DeleteFileA((folder + "\\" + file).c_str());
    }
    // Declared before the database and so destroyed after it: the folder is removed once the
    // database object is gone.
    temp_dir scratch;
    package_database database;
    make_database(database, scratch.path());
    save_index_of(database, folder);
}

std::string build_plain_deb(const std::string& folder, const std::string& name, const std::string& version,
                            const std::string& payload)
{
    deb_contents contents;
    contents.control = control_text(name, version);
    contents.data_files = {{payload + "/" + name + ".txt", version}};
    return build_deb(folder, name + "_" + version + "_all.deb", contents);
}

} // namespace test_support
