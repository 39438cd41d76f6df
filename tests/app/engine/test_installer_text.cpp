// The installer's text rules: delta names, manifest entries, the control rewrite, registry key texts,
// PATH list edits and the table of result codes.
#include "app/engine/installer_text.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/installer_codes.h"

namespace
{

TEST(InstallerText, DeltaNamesAndTheirBase)
{
    struct row {
        const char *name;
        bool delta;
        const char *base;
    };
    for (const row &r : std::vector<row>{{"tool-2.1-vxdelta", true, "tool"},
                                         {"tool-vxdelta", true, "tool"},
                                         {"tool-vxdelta-old", false, "tool"},
                                         {"my-tool-2.1-vxdelta", true, "my-tool"},
                                         {"tool-vxdeltax", false, "tool"},
                                         {"tool", false, ""}}) {
        EXPECT_EQ(vxIsDeltaName(r.name), r.delta) << r.name;
        EXPECT_EQ(vxDeltaBaseName(r.name), r.base) << r.name;
    }
    // With the delta's own version the name is read without guessing.
    struct versioned {
        const char *name;
        const char *version;
        const char *base;
    };
    for (const versioned &r : std::vector<versioned>{{"app-tools-vxdelta", "1.0", "app-tools"},
                                                     {"app-tools-1.0-vxdelta", "1.0", "app-tools"},
                                                     {"my-app-vxdelta", "2.0", "my-app"},
                                                     {"app-1.0-2-vxdelta", "1.0-2", "app"},
                                                     {"app-2.0-vxdelta", "1:2.0", "app"},
                                                     {"app-2.0-vxdelta", "", "app"},
                                                     {"app-vxdelta", "2.0", "app"},
                                                     {"app-2.0-vxdelta-old", "2.0", ""}}) {
        EXPECT_EQ(vxDeltaBaseName(r.name, r.version), r.base) << r.name << " " << r.version;
    }
    // The names the package collection gives: "<base>-<base version>.<version>-vxdelta".
    struct collected {
        const char *name;
        const char *version;
        const char *baseVersion;
        const char *base;
    };
    for (const collected &r : std::vector<collected>{{"tool-1.0.2.0-vxdelta", "2.0", "1.0", "tool"},
                                                     {"my-tool-1.0-1.2.0-3-vxdelta", "2.0-3", "1.0-1", "my-tool"},
                                                     {"tool-1.0.2.0-vxdelta", "1:2.0", "1:1.0", "tool"},
                                                     {"tool-1.0.2.0-vxdelta", "", "", "tool"},
                                                     {"tool-2.0-vxdelta", "2.0", "1.0", "tool"},
                                                     {"app-tools-vxdelta", "2.0", "1.0", "app-tools"},
                                                     {"tool-1.0.2.0-vxdelta-old", "2.0", "1.0", ""}}) {
        EXPECT_EQ(vxDeltaBaseName(r.name, r.version, r.baseVersion), r.base)
            << r.name << " " << r.version << " from " << r.baseVersion;
    }
}

TEST(InstallerText, ManifestEntries)
{
    const std::string text = "d bin/old.dll\r\nd share/olddocs/\nx bin/kept.dll\n\nd /\rd ../x\nd a/../b\n"
                             "d C:/Windows/x\nd \\bin\\sub\\\nd last.txt";
    const std::vector<VxManifestEntry> entries = vxParseManifest(text.data(), text.size());
    std::vector<std::string> seen;
    for (const VxManifestEntry &entry : entries) {
        seen.push_back(entry.path + (entry.folder ? " folder" : " file"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"bin/old.dll file", "share/olddocs folder", "bin/sub folder",
                                              "last.txt file"}));
}

TEST(InstallerText, ControlRewriteNamesTheBaseAndKeepsItsDepends)
{
    const std::string delta = "Package: tool-2.1-vxdelta\nVersion: 2.1\nDepends: libnew,\n libother\n"
                              "X-Delta-BaseVersion: 2.0\n more\nDescription: the tool\n long text\n";
    // Continuation lines of the replaced fields do not survive; those of other fields do.
    EXPECT_EQ(vxRewriteControlText(delta, "tool", "libfoo"),
              "Package: tool\nVersion: 2.1\nDepends: libfoo\nDescription: the tool\n long text\n");
    EXPECT_EQ(vxRewriteControlText("Package: tool-vxdelta\r\nVersion: 2.1\r\n", "tool", "libfoo"),
              "Package: tool\nVersion: 2.1\nDepends: libfoo\n");
    EXPECT_EQ(vxRewriteControlText("Package: tool-vxdelta\nVersion: 2.1", "tool", ""), "Package: tool\nVersion: 2.1\n");
    EXPECT_EQ(vxRewriteControlText("Package: t-vxdelta\n", "t", "a,\nb"), "Package: t\nDepends: a,\n b\n");
}

TEST(InstallerText, RegistryKeysAndPathFolders)
{
    EXPECT_EQ(vxSplitRegistryKey("Software/Acme/Tool/InstallDir"),
              (std::pair<std::string, std::string>{"Software\\Acme\\Tool", "InstallDir"}));
    EXPECT_EQ(vxSplitRegistryKey("Software\\Acme"), (std::pair<std::string, std::string>{"Software\\Acme", ""}));
    EXPECT_EQ(vxSystemPathFolder("C:/Program Files/Acme/bin/tool.exe"), "C:\\Program Files\\Acme\\bin");
    EXPECT_EQ(vxSystemPathFolder("C:\\Acme\\bin"), "C:\\Acme\\bin");
}

TEST(InstallerText, PathListAddsOnceAndRemovesEveryCopy)
{
    EXPECT_EQ(vxPathListWith(L"C:\\Windows;C:\\工具", L"C:\\Acme\\Tool"), L"C:\\Acme\\Tool;C:\\Windows;C:\\工具");
    EXPECT_EQ(vxPathListWith(L"C:\\Windows;C:\\Acme\\Tool", L"C:\\Acme\\Tool"), L"C:\\Windows;C:\\Acme\\Tool");
    EXPECT_EQ(vxPathListWith(L"", L"C:\\Acme"), L"C:\\Acme");
    EXPECT_EQ(vxPathListWithout(L"C:\\Acme\\Tool;C:\\Acme\\Tools;C:\\Acme\\Tool;C:\\Şirket\\bin", L"C:\\Acme\\Tool"),
              L"C:\\Acme\\Tools;C:\\Şirket\\bin");
    EXPECT_EQ(vxPathListWithout(L"C:\\Acme\\Tool", L"C:\\Acme\\Tool"), L"");
}

TEST(InstallerText, EveryCodeHasItsOwnText)
{
    const std::vector<int> codes = {kVxTolvaInstaller_ResultOk,
                                    kVxTolvaInstaller_ResultNoTransaction,
                                    kVxTolvaInstaller_ResultCanceled,
                                    kVxTolvaInstaller_ResultValidate,
                                    kVxTolvaInstaller_ResultPreconfigure,
                                    kVxTolvaInstaller_ResultUnpack,
                                    kVxTolvaInstaller_ResultConfigure,
                                    kVxTolvaInstaller_ResultRemove,
                                    kVxTolvaInstaller_ResultNoRequest,
                                    kVxTolvaInstaller_ResultAddException,
                                    kVxTolvaInstaller_ResultRunException,
                                    kVxTolvaInstaller_ResultShortcut,
                                    kVxTolvaInstaller_ResultRemoveShortcut,
                                    kVxTolvaInstaller_ResultService,
                                    kVxTolvaInstaller_ResultRemoveService,
                                    kVxTolvaInstaller_ResultSystemAdditions,
                                    kVxTolvaInstaller_ResultBlocked};
    std::set<int> unique(codes.begin(), codes.end());
    std::set<std::string> texts;
    for (const int code : codes) {
        ASSERT_NE(vxInstallerCodeText(code), nullptr) << code;
        texts.insert(vxInstallerCodeText(code));
    }
    EXPECT_EQ(unique.size(), codes.size());
    EXPECT_EQ(texts.size(), codes.size());
    EXPECT_EQ(vxInstallerCodeText(5), nullptr); // a maintainer script's exit code has no text of ours
}

} // namespace
