/*
 * Puts the manager singleton through one test's life: the constructor registers the test's program
 * folder before VxEnvironment::init(), start() creates and initialises the manager, and the
 * destructor destroys it while the fixture's members still exist. The folder helpers take both
 * cache paths from the path VxTolvaFile reports.
 */
#include "tests/support/manager_fixture.h"

#include <algorithm>

#include "app/core/vx_environment.h"
#include "app/core/vx_tolva_file.h"
#include "app/engine/vx_tolva_manager.h"
#include "app/engine/vx_tolva_prefs.h"
#include "package_library/foundation/uri_filename.h"

namespace test_support {

std::string backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string manager_core_folder()
{
    VxTolvaFile file(nullptr, kVkFile_Read);
    EXPECT_TRUE(file.SetCachePath(kVxTolvaFile_Core, "x"));
    const std::string path = file.GetPath();
    // Cutting at the last backslash drops the file name "x"; manager_cache_folder() cuts once more
    // to drop the core folder.
    return path.substr(0, path.rfind('\\'));
}

std::string manager_cache_folder()
{
    const std::string core = manager_core_folder();
    return core.substr(0, core.rfind('\\'));
}

manager_test::manager_test() : f_aside(manager_cache_folder())
{
    f_services.set_module_directory(program_folder());
    VxEnvironment::init();
    VxTolvaPrefs::SetLastRepoURL(nullptr);
}

manager_test::~manager_test()
{
    VxTolvaManager::DestroyInstance();
    VxTolvaPrefs::SetLastRepoURL(nullptr);
}

VxTolvaManager* manager_test::start()
{
    VxTolvaManager* manager = VxTolvaManager::GetInstance();
    EXPECT_NE(manager, nullptr);
    if (manager != nullptr) {
        EXPECT_TRUE(manager->Initialize());
    }
    return manager;
}

void manager_test::write_core_file(const std::string& name, const std::string& bytes) const
{
    zodu_filename::uri_filename(manager_core_folder()).mkdir_p(0755);
    write_file(core_file(name), bytes);
}

} // namespace test_support
