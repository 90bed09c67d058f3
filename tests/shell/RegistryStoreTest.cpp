/*
 * Exercises RegistryStore, which keeps a registry as REGEDIT4 text in one file. The tests write
 * through AssociateFileType or through single handles, then read the file back as text or with
 * RegTree::Parse, so the result is judged by what reached the disk and not by what the store
 * remembers. A handle has to come from OpenKey or CreateKey before SetValue can use it, and goes
 * back through CloseKey. The last test changes environment variables of the whole process and puts
 * them back before it ends.
 */
#include "TempFolder.h"

#include "RegFile.h"

#include <quillmar/RegistryStore.h>
#include <quillmar/modRegistry.h>

#include <gtest/gtest.h>

#include <thread>

namespace quillmar {
namespace {

using test::ReadText;
using test::TempFolder;
using test::WriteText;

class RegistryStoreTest : public testing::Test {
protected:
    TempFolder folder;
    // The two folders above the file do not exist yet, so the store has to create them on its
    // first write.
    std::filesystem::path file = folder.path() / "config" / "quillmar" / "registry.reg";
};

TEST_F(RegistryStoreTest, AssociationIsWrittenAsRegedit4Text) {
    RegistryStore store(file);
    ASSERT_TRUE(AssociateFileType(store, "cob", "C:\\Q\\quillmar.exe", "", "Cob 2 Bos", "Cob \"->\" Bos"));
    // The expected text shows the derived parts: the icon is the program with ",0" added, the
    // command is the program with " %1" added, and backslashes and quotes inside values gain a
    // backslash. The parent keys shell and shell\open get sections of their own although they hold
    // no values.
    EXPECT_EQ(ReadText(file), "REGEDIT4\n\n"
                              "[HKEY_CLASSES_ROOT\\.cob]\n@=\"Cob 2 Bos\"\n\n"
                              "[HKEY_CLASSES_ROOT\\Cob 2 Bos]\n@=\"Cob \\\"->\\\" Bos\"\n\n"
                              "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\DefaultIcon]\n"
                              "@=\"C:\\\\Q\\\\quillmar.exe,0\"\n\n"
                              "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell]\n\n"
                              "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell\\open]\n\n"
                              "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell\\open\\command]\n"
                              "@=\"C:\\\\Q\\\\quillmar.exe %1\"\n\n");
    // The association must give back the handles it opened.
    EXPECT_EQ(store.OpenKeyCount(), 0u);

    // A second instance reads what the first wrote; calling again changes nothing.
    const std::string first = ReadText(file);
    RegistryStore again(file);
    RegistryKey key{};
    EXPECT_EQ(again.OpenKey(ClassesRoot, "cob 2 bos\\SHELL\\open\\command", 0x3F, key), 0)
        << "key names ignore letter case";
    again.CloseKey(key);
    ASSERT_TRUE(AssociateFileType(again, "cob", "C:\\Q\\quillmar.exe", "", "Cob 2 Bos", "Cob \"->\" Bos"));
    EXPECT_EQ(ReadText(file), first);
}

TEST_F(RegistryStoreTest, EveryValueFormSurvivesTheRoundTrip) {
    RegistryStore store(file);
    RegistryKey key{};
    ASSERT_EQ(store.CreateKey(ClassesRoot, "Forms", 0x3F, key), 0);
    // The explicit lengths keep the closing zero inside the string: "two", CR LF, "lines" and the
    // zero make 11 bytes. The unterminated text has no such zero and must come back without one,
    // so the file has to keep the two cases apart.
    const std::pair<std::string, RegValue> values[] = {
        {"text", {"text", 1, std::string("a\\b \"c\" ü\0", 11)}},
        {"lines", {"lines", 1, std::string("two\r\nlines\0", 11)}},
        {"unterminated", {"unterminated", 1, "no zero"}},
        {"dword", {"dword", 4, "\x01\x00\x00\x80"}},
        {"binary", {"binary", 3, std::string("\0\xFF", 2)}},
        {"expand", {"expand", 2, std::string("%PATH%\0", 7)}},
        {"empty", {"empty", 3, ""}},
    };
    for (const auto& [name, value] : values) ASSERT_EQ(store.SetValue(key, name, value.type, value.data), 0) << name;
    store.CloseKey(key);

    const auto tree = RegTree::Parse(ReadText(file));
    ASSERT_TRUE(tree);
    const RegKey* forms = tree->Find("HKEY_CLASSES_ROOT\\Forms");
    ASSERT_TRUE(forms);
    for (const auto& [name, value] : values) {
        const RegValue* read = forms->FindValue(name);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->type, value.type) << name;
        EXPECT_EQ(read->data, value.data) << name;
    }
}

TEST_F(RegistryStoreTest, KeysAndValuesOfOthersAreKept) {
    const std::string others = "REGEDIT4\r\n\r\n"
                               "; written by hand\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                               "\"Count\"=dword:0000002a\r\n"
                               "\"Path\"=hex(2):25,00,\\\r\n"
                               "  41,00\r\n\r\n"
                               "[HKEY_CLASSES_ROOT\\.COB]\r\n"
                               "@=\"Old.Program\"\r\n"
                               "\"Content Type\"=\"text/plain\"\r\n";
    WriteText(file, others);
    RegistryStore store(file);
    ASSERT_TRUE(AssociateFileType(store, "cob", "q", "q.ico", "P", "D"));

    const auto tree = RegTree::Parse(ReadText(file));
    ASSERT_TRUE(tree);
    const RegKey* other = tree->Find("HKEY_CURRENT_USER\\Software\\Other");
    ASSERT_TRUE(other);
    // The number is stored low byte first: 0000002a gives the bytes 2a 00 00 00. The lookup also
    // finds "Count" in another letter case.
    EXPECT_EQ(other->FindValue("count")->data, std::string("\x2a\0\0\0", 4));
    // The backslash at the line end joins both lines into one value of four bytes: 25, 00, 41, 00.
    EXPECT_EQ(other->FindValue("Path")->data, std::string("%\0A\0", 4));
    const RegKey* extension = tree->Find("HKEY_CLASSES_ROOT\\.cob");
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->path, "HKEY_CLASSES_ROOT\\.COB") << "the first spelling is kept";
    // The hand-written .COB section is the same key as .cob, so its default is replaced there and
    // the neighbouring Content Type stays.
    EXPECT_EQ(extension->DefaultText(), "P");
    EXPECT_EQ(extension->FindValue("Content Type")->data, std::string("text/plain\0", 11));
}

TEST_F(RegistryStoreTest, DamagedStoreFailsAndIsLeftAsItWas) {
    // Besides broken syntax, some well-formed variants are refused too: a section that deletes a
    // key, and the header of the later file format. An existing empty file also counts as damaged,
    // whereas a missing file is simply a new store.
    const std::string damaged[] = {
        "",
        "garbage",
        "REGEDIT4\n@=\"value before any key\"\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\.cob\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\.cob]\n@=\"unterminated\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\.cob]\n@=dword:123\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\.cob]\n@=hex:1,zz\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\.cob]\n@=hex:01,\\\n",
        "REGEDIT4\n[-HKEY_CLASSES_ROOT\\.cob]\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\.cob]\n",
    };
    for (const auto& text : damaged) {
        WriteText(file, text);
        RegistryStore store(file);
        EXPECT_FALSE(AssociateFileType(store, "cob", "q")) << text;
        // A failed association must not replace text it could not read, or the user's other
        // entries would be lost.
        EXPECT_EQ(ReadText(file), text);
        EXPECT_EQ(store.OpenKeyCount(), 0u);
    }
}

TEST_F(RegistryStoreTest, StoreThatCannotBeWrittenFails) {
    // With a regular file in place of the quillmar folder, neither the store nor its folder can be
    // created.
    WriteText(folder.path() / "config" / "quillmar", "a file where the folder should be");
    RegistryStore store(file);
    EXPECT_FALSE(AssociateFileType(store, "cob", "q"));
    RegistryStore nowhere{std::filesystem::path()};
    EXPECT_FALSE(AssociateFileType(nowhere, "cob", "q"));
}

TEST_F(RegistryStoreTest, HandlesAreCheckedAndPathsValidated) {
    RegistryStore store(file);
    RegistryKey key{};
    EXPECT_EQ(store.OpenKey(ClassesRoot, "Missing", 0x3F, key), RegistryNotFound);
    // The literal stands for A\\B, whose doubled backslash leaves a key name without characters
    // between the two.
    EXPECT_EQ(store.CreateKey(ClassesRoot, "A\\\\B", 0x3F, key), RegistryBadPath);
    // 12345 is neither a root nor a handle this store has given out.
    EXPECT_EQ(store.CreateKey(12345, "A", 0x3F, key), RegistryInvalidHandle);
    EXPECT_EQ(store.SetValue(12345, "", 1, std::string("x\0", 2)), RegistryInvalidHandle);
    RegistryKey parent{};
    ASSERT_EQ(store.CreateKey(ClassesRoot, "A", 0x3F, parent), 0);
    ASSERT_EQ(store.CreateKey(parent, "B", 0x3F, key), 0) << "keys open relative to open keys";
    EXPECT_EQ(SetRegistryValue(store, key, "", RegistryString, std::string("b")), 0);
    store.CloseKey(key);
    store.CloseKey(parent);
    EXPECT_EQ(RegTree::Parse(ReadText(file))->Find("HKEY_CLASSES_ROOT\\A\\B")->DefaultText(), "b");
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int writers = 4;
    constexpr int keysEach = 12;
    std::vector<std::thread> threads;
    // One slot for each thread, sized before the threads start, so they can count without a lock.
    std::vector<int> failures(writers, 0);
    for (int w = 0; w < writers; ++w) {
        // w is captured by value because the loop changes it while the threads run; the rest
        // outlives them, as they are joined before the function ends.
        threads.emplace_back([&, w] {
            RegistryStore store(file); // a separate instance, as another process would have
            for (int i = 0; i < keysEach; ++i) {
                const std::string id = std::to_string(w) + "-" + std::to_string(i);
                // Each association reads, changes and rewrites the shared file. If two instances
                // did so without excluding each other, the later write would drop the keys of the
                // earlier one.
                if (!AssociateFileType(store, "ext" + id, "q" + id, "", "Program" + id, "D"))
                    ++failures[static_cast<std::size_t>(w)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(writers, 0));
    const auto tree = RegTree::Parse(ReadText(file));
    ASSERT_TRUE(tree);
    // All 4 * 12 = 48 associations must be present, checked at both ends: the extension key and
    // the command it leads to.
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < keysEach; ++i) {
            const std::string id = std::to_string(w) + "-" + std::to_string(i);
            const RegKey* key = tree->Find("HKEY_CLASSES_ROOT\\.ext" + id);
            ASSERT_TRUE(key) << id;
            EXPECT_EQ(key->DefaultText(), "Program" + id);
            const RegKey* command = tree->Find("HKEY_CLASSES_ROOT\\Program" + id + "\\shell\\open\\command");
            ASSERT_TRUE(command) << id;
            EXPECT_EQ(command->DefaultText(), "q" + id + " %1");
        }
    }
}

TEST(RegistryStoreFolders, FollowTheXdgVariablesAndFallBackToHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copies are needed because setenv may invalidate what getenv returned. After this the
    // pointers serve only to tell a variable that was unset from one that was empty.
    const std::string config = savedConfig ? savedConfig : "";
    const std::string data = savedData ? savedData : "";
    const std::string home = savedHome ? savedHome : "";

    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(RegistryStore::UserStoreFile(), "/x/config/quillmar/registry.reg");
    EXPECT_EQ(RegistryStore::UserDataHome(), "/x/data");
    // The XDG rules accept absolute paths only, so the store file falls back to .config below
    // HOME.
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(RegistryStore::UserStoreFile(), "/home/u/.config/quillmar/registry.reg");
    EXPECT_EQ(RegistryStore::UserDataHome(), "/home/u/.local/share");
    // Without HOME there is no base left for the fallback either.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(RegistryStore::UserStoreFile(), "");

    auto restore = [](const char* name, const char* saved, const std::string& value) {
        if (saved)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    };
    restore("XDG_CONFIG_HOME", savedConfig, config);
    restore("XDG_DATA_HOME", savedData, data);
    restore("HOME", savedHome, home);
}

} // namespace
} // namespace quillmar
