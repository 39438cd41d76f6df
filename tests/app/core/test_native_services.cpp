/*
 * Installs, starts, stops and deletes a real service through the helpers, then reads its state and
 * settings back with the Windows service calls themselves. The fixture copies a small program into
 * a folder of its own before a test and clears service, program and folder away afterwards.
 * Starting and deleting may finish after their calls return, so the tests poll with a time limit.
 * All of them use one service name, so they cannot run side by side.
 */
#include "app/core/native_services.h"

#include <windows.h>

#include <sddl.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "package_library/foundation/libutf8.h"
#include "tests/support/temp_dir.h"

namespace
{

// Both spellings must name the same service: the helpers get the first, the checks the second.
const char kName[] = "ParcelryTestService";
const wchar_t kWideName[] = L"ParcelryTestService";
// Spaces in the folder and program names make the quotes in the service's path necessary.
const char kFolder[] = "C:\\Program Files\\Parcelry X Y";
const char kProgram[] = "C:\\Program Files\\Parcelry X Y\\tiny service.exe";

// The service's state, or 0 when it cannot be queried (errorOut: the reason).
DWORD state_of(DWORD *errorOut = nullptr)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager == nullptr ? nullptr : OpenServiceW(manager, kWideName, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    const bool queried = service != nullptr && QueryServiceStatus(service, &status);
    // The error is read before the handles are closed, since closing may set another one. 0 cannot
    // be mistaken for a state, as the states start at 1.
    if (errorOut != nullptr) {
        *errorOut = queried ? 0 : GetLastError();
    }
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    if (manager != nullptr) {
        CloseServiceHandle(manager);
    }
    return queried ? status.dwCurrentState : 0;
}

bool wait_for_state(DWORD state)
{
    // Waits about 20 seconds, 200 times 100 ms. A service that cannot be queried counts as 0 and
    // is simply asked again.
    for (int i = 0; i < 200; ++i) {
        if (state_of() == state) {
            return true;
        }
        Sleep(100);
    }
    return false;
}

// The program path, description and access list of the service.
struct service_config {
    std::wstring path;
    std::wstring description;
    DWORD startType = 0;
    // The access list as SDDL text. Like the other fields, it keeps its initial value when its
    // query fails.
    std::wstring access;
};

service_config config_of()
{
    service_config config;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, kWideName, SERVICE_QUERY_CONFIG | READ_CONTROL);
    // The queries store structures here whose pointers lead into the same buffer, hence the
    // alignment. It is used three times over, so each text must be copied into config before the
    // next query.
    alignas(8) BYTE buffer[8192];
    DWORD needed = 0;
    if (service != nullptr &&
        QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer), sizeof(buffer), &needed)) {
        const auto *c = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer);
        config.path = c->lpBinaryPathName;
        config.startType = c->dwStartType;
    }
    if (service != nullptr &&
        QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer, sizeof(buffer), &needed)) {
        const auto *d = reinterpret_cast<SERVICE_DESCRIPTIONW *>(buffer);
        config.description = d->lpDescription == nullptr ? L"" : d->lpDescription;
    }
    if (service != nullptr &&
        QueryServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, buffer, sizeof(buffer), &needed)) {
        wchar_t *text = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                 &text, nullptr)) {
            config.access = text;
            LocalFree(text);
        }
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return config;
}

// Installs, retrying while the deleted service of the same name is still going away (1072).
bool install_when_gone(const char *path, const char *description)
{
    // Tries for about 20 seconds. Every failure is retried, not just 1072, so an install that can
    // never work takes the whole time to answer false.
    for (int i = 0; i < 100; ++i) {
        if (vkInstallService(path, kName, "Parcelry Test Service", description)) {
            return true;
        }
        Sleep(200);
    }
    return false;
}

class Services : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Clears what an interrupted run may have left. The answers are ignored, as normally there
        // is no such service.
        vkStopService(kName);
        vkDeleteService(kName);
        CreateDirectoryW(libutf8::utf8_to_wide(kFolder).c_str(), nullptr);
        // Z: is Wine's drive for the Unix root, so PARCELRY_BUILD_DIR has to be set and hold an
        // absolute Unix path.
        const std::string fixture =
            std::string("Z:") + std::getenv("PARCELRY_BUILD_DIR") + "/tests/tiny_service_fixture.exe";
        ASSERT_TRUE(CopyFileW(libutf8::utf8_to_wide(fixture).c_str(), libutf8::utf8_to_wide(kProgram).c_str(), FALSE))
            << fixture;
    }
    void TearDown() override
    {
        vkStopService(kName);
        vkDeleteService(kName);
        // A program that is still running cannot be deleted, so this tries for about 5 seconds.
        // The folder comes last because only an empty one can be removed.
        for (int i = 0; i < 50 && !DeleteFileW(libutf8::utf8_to_wide(kProgram).c_str()); ++i) {
            Sleep(100);
        }
        RemoveDirectoryW(libutf8::utf8_to_wide(kFolder).c_str());
    }
};

TEST_F(Services, InstallStartStopDeleteAndAgain)
{
    const std::string quoted = std::string("\"") + kProgram + "\" -run";
    ASSERT_TRUE(vkInstallService(quoted.c_str(), kName, "Parcelry Test Service", "Tests caf\xC3\xA9 services"));
    service_config config = config_of();
    EXPECT_EQ(config.path, libutf8::utf8_to_wide(quoted));
    EXPECT_EQ(config.description, L"Tests caf\u00e9 services");
    EXPECT_EQ(config.startType, static_cast<DWORD>(SERVICE_AUTO_START));
    // Wine accepts the access list but reads back an empty one ("D:"): only Windows can show it.
    if (config.access != L"D:") {
        // The entry allows Authenticated Users to query the service. RP and WP, the rights to
        // start and stop it, are not among its letters.
        EXPECT_NE(config.access.find(L"(A;;CCLCSWLOCRRC;;;AU)"), std::wstring::npos) << config.access;
    }
    EXPECT_FALSE(vkInstallService(quoted.c_str(), kName, "Parcelry Test Service", nullptr)); // exists

    ASSERT_TRUE(vkStartService(kName, 0, nullptr));
    ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
    // Stopping waits until the service has stopped, so its program may be replaced at once.
    EXPECT_TRUE(vkStopService(kName));
    EXPECT_EQ(state_of(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_FALSE(vkStopService(kName)); // not running
    EXPECT_TRUE(vkDeleteService(kName));

    // Created again from scratch, without a description, and started with arguments.
    ASSERT_TRUE(install_when_gone(quoted.c_str(), nullptr));
    config = config_of();
    EXPECT_EQ(config.description, L"");
    const char *arguments[] = {"one", "tw\xC3\xB6"};
    EXPECT_TRUE(vkStartService(kName, 2, arguments));
    ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
    EXPECT_TRUE(vkStopService(kName));
    EXPECT_TRUE(vkDeleteService(kName));
}

TEST(ServiceErrors, MissingServiceAndNullTexts)
{
    EXPECT_FALSE(vkStopService("ParcelryNoSuchService"));
    EXPECT_FALSE(vkStartService("ParcelryNoSuchService", 0, nullptr));
    EXPECT_FALSE(vkDeleteService("ParcelryNoSuchService"));
    EXPECT_FALSE(vkStopService(nullptr));
    // Each of these three calls leaves out one required text. The null description is not the
    // cause, as the second install in the test above succeeds with one.
    EXPECT_FALSE(vkInstallService(nullptr, kName, "x", nullptr));
    EXPECT_FALSE(vkInstallService("x.exe", nullptr, "x", nullptr));
    EXPECT_FALSE(vkInstallService("x.exe", kName, nullptr, nullptr));
}

} // namespace
