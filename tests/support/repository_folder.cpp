#include "tests/support/repository_folder.h"

#include "package_library/database/package_database.h"
#include "package_library/database/repository_index.h"
#include "package_library/foundation/memory_file.h"

namespace test_support {

void save_index_of(package_database& database, const std::string& folder)
{
    using zodu_filename::uri_filename;
    database.replace_repository_list({uri_filename(folder)});
    repository_index builder(&database);
    memfile::memory_file tar;
    builder.build_index(tar);
    memfile::memory_file gz;
    tar.compress_into(gz, memfile::format_gz, 9);
    gz.save_file(uri_filename(folder + "/index.tar.gz"), false, true);
    database.replace_repository_list({});
}

} // namespace test_support
