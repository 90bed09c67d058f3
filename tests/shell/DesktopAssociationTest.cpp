/*
 * Registers a file type through AssociateFileType and reads back what a Linux desktop uses: the
 * MIME package, the desktop entry and mimeapps.list. The fixture keeps the registry file and the
 * data folder side by side in one temporary folder, so the user's own settings stay out of it. The
 * tests before the last look at the written text or at the result; the last asks the desktop's own
 * tools, where installed, whether they see the association.
 */
#include "TempFolder.h"

#include <quillmar/RegistryStore.h>
#include <quillmar/modRegistry.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace quillmar {
namespace {

using test::ReadText;
using test::TempFolder;
using test::WriteText;

bool Installed(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

class DesktopAssociationTest : public testing::Test {
protected:
    // Has to stay first: members are initialised in this order, the paths below are built from it,
    // and it is destroyed after the store that uses them.
    TempFolder folder;
    std::filesystem::path data = folder.path() / "data";
    std::filesystem::path config = folder.path() / "config";
    RegistryStore store{config / "quillmar" / "registry.reg", data};
    std::filesystem::path applications = data / "applications";
};

TEST_F(DesktopAssociationTest, InstallsMimeTypeDesktopEntryAndDefault) {
    // The path holds a space and is passed without quotes; the Exec line below must still carry it
    // as one quoted argument, followed by %f for the file to open.
    const auto program = folder.path() / "My Tools" / "quillmar";
    WriteText(program, "");
    ASSERT_TRUE(AssociateFileType(store, "cob", program.string(), "", "Cob 2 Bos", "Cob -> Bos"));

    // The package is named after the extension, the type after the program: "Cob 2 Bos" becomes
    // cob-2-bos. The > of the description is escaped here because this is XML, but stays plain in
    // the desktop entry.
    EXPECT_EQ(ReadText(data / "mime" / "packages" / "quillmar-cob.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-cob-2-bos\">\n"
              "    <comment>Cob -&gt; Bos</comment>\n"
              "    <glob pattern=\"*.cob\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
    EXPECT_EQ(ReadText(applications / "quillmar-cob-2-bos.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Cob 2 Bos\n"
              "Comment=Cob -> Bos\n"
              "Exec=\"" +
                  program.string() +
                  "\" %f\n"
                  "Icon=" +
                  program.string() +
                  "\n"
                  "MimeType=application/x-cob-2-bos;\n"
                  "Terminal=false\n"
                  "NoDisplay=true\n"); // not the installed app: no menu entry
    EXPECT_EQ(ReadText(applications / "mimeapps.list"),
              "[Default Applications]\napplication/x-cob-2-bos=quillmar-cob-2-bos.desktop;\n");
}

TEST_F(DesktopAssociationTest, ExecLineQuotesAndEscapesTheCommand) {
    // Two layers of escaping meet in the entry. Quoting an argument puts a backslash before a $ or
    // a backslash, and the entry's own string escaping then doubles each backslash, so $HOME is
    // written \\$HOME and the single backslash after C: is written as four. A literal % is
    // doubled, since a single one starts a field code such as %f.
    const std::pair<const char*, const char*> commands[] = {
        {"/usr/bin/quillmar", "/usr/bin/quillmar %f"},
        {"\"/opt/my app/q\" --open", "\"/opt/my app/q\" --open %f"},
        {"q --ratio=50% $HOME", "q --ratio=50%% \"\\\\$HOME\" %f"},
        {"C:\\Q\\quillmar.exe", "\"C:\\\\\\\\Q\\\\\\\\quillmar.exe\" %f"},
    };
    for (const auto& [command, exec] : commands) {
        ASSERT_TRUE(AssociateFileType(store, "cob", command, "q.png", "P", "D"));
        const std::string entry = ReadText(applications / "quillmar-p.desktop");
        EXPECT_NE(entry.find("\nExec=" + std::string(exec) + "\n"), std::string::npos) << command << "\n" << entry;
    }
}

TEST_F(DesktopAssociationTest, IconIndexIsDroppedAndOtherDefaultsKept) {
    WriteText(applications / "mimeapps.list", "[Added Associations]\ntext/plain=a.desktop;\n\n"
                                              "[Default Applications]\n"
                                              "text/plain=b.desktop;\n"
                                              "application/x-p=old.desktop;\n");
    // The extension may come with a dot and in capitals: the package is still named
    // quillmar-cob.xml, while its glob keeps the spelling *.COB.
    ASSERT_TRUE(AssociateFileType(store, ".COB", "q", "/icons/q.exe", "P", "D"));
    const std::string entry = ReadText(applications / "quillmar-p.desktop");
    EXPECT_NE(entry.find("\nIcon=/icons/q.exe\n"), std::string::npos) << entry;
    EXPECT_EQ(ReadText(applications / "mimeapps.list"), "[Added Associations]\ntext/plain=a.desktop;\n\n"
                                                        "[Default Applications]\n"
                                                        "text/plain=b.desktop;\n"
                                                        "application/x-p=quillmar-p.desktop;\n");
    EXPECT_NE(ReadText(data / "mime" / "packages" / "quillmar-cob.xml").find("*.COB"), std::string::npos);
}

TEST_F(DesktopAssociationTest, ExtensionMovedToAnotherProgramReplacesItsMimePackage) {
    ASSERT_TRUE(AssociateFileType(store, "cob", "q", "", "First", "D"));
    ASSERT_TRUE(AssociateFileType(store, "cob", "q", "", "Second", "D"));
    // The package name depends on the extension, not the program, so the second call overwrites
    // the first package and leaves *.cob with one type.
    const std::string package = ReadText(data / "mime" / "packages" / "quillmar-cob.xml");
    EXPECT_NE(package.find("application/x-second"), std::string::npos);
    EXPECT_EQ(package.find("application/x-first"), std::string::npos);
    EXPECT_NE(ReadText(applications / "mimeapps.list").find("application/x-second=quillmar-second.desktop;"),
              std::string::npos);
}

TEST_F(DesktopAssociationTest, UnwritableDataFolderMakesTheAssociationFail) {
    // A regular file at the data path keeps folders from being created below it. The registry file
    // lies under config and is not blocked, so the failure has to come from the desktop side.
    WriteText(data, "a file where the folder should be");
    EXPECT_FALSE(AssociateFileType(store, "cob", "q", "", "P", "D"));
}

TEST_F(DesktopAssociationTest, DesktopToolsSeeTheAssociation) {
    ASSERT_TRUE(AssociateFileType(store, "cob", "/usr/bin/quillmar", "", "Cob 2 Bos", "D"));
    bool checked = false;
    if (Installed("update-mime-database")) {
        // globs2 is built by update-mime-database, which this test does not call, so finding the
        // type there shows that the association had it run.
        EXPECT_NE(ReadText(data / "mime" / "globs2").find("application/x-cob-2-bos:*.cob"), std::string::npos);
        checked = true;
    }
    if (Installed("update-desktop-database")) {
        EXPECT_NE(ReadText(applications / "mimeinfo.cache").find("application/x-cob-2-bos=quillmar-cob-2-bos.desktop;"),
                  std::string::npos);
        checked = true;
    }
    if (Installed("desktop-file-validate")) {
        const auto entry = applications / "quillmar-cob-2-bos.desktop";
        EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0);
        checked = true;
    }
    if (Installed("xdg-mime")) {
        // The system search folders are redirected along with the user's, so a default set on the
        // machine cannot answer the query.
        const std::string query = "XDG_DATA_HOME='" + data.string() + "' XDG_CONFIG_HOME='" + config.string() +
                                  "' XDG_DATA_DIRS='" + data.string() + "' XDG_CONFIG_DIRS='" + config.string() +
                                  "' xdg-mime query default application/x-cob-2-bos";
        std::FILE* pipe = popen(query.c_str(), "r");
        ASSERT_TRUE(pipe);
        // Zeroed so that the comparison below sees an empty string when fgets reads nothing.
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        pclose(pipe);
        EXPECT_TRUE(read);
        EXPECT_STREQ(line, "quillmar-cob-2-bos.desktop\n");
        checked = true;
    }
    if (!checked) GTEST_SKIP() << "no desktop database tools installed";
}

} // namespace
} // namespace quillmar
