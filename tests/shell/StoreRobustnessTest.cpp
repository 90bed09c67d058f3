// Hostile and foreign files where the store and the desktop's files live:
// each must give a prompt answer, and what others wrote must come back as it was.
#include "TempFolder.h"

#include "DesktopAssociation.h"
#include "RegFile.h"

#include <quillmar/RegistryStore.h>
#include <quillmar/modRegistry.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace quillmar {
namespace {

using test::ReadText;
using test::TempFolder;
using test::WriteText;
namespace fs = std::filesystem;

// Lays out a store, a desktop data folder and a file outside both. The outside file is the
// witness: tests let planted links point at it and then check that its text has not changed.
class StoreRobustnessTest : public testing::Test {
protected:
    TempFolder folder;
    fs::path data = folder.path() / "data";
    fs::path store = folder.path() / "config" / "quillmar" / "registry.reg";
    fs::path mimeapps = data / "applications" / "mimeapps.list";
    fs::path outside = folder.path() / "outside" / "precious.txt";

    // The folders are made in advance so that a test can plant something at a path before the
    // store or mimeapps.list exists.
    void SetUp() override {
        WriteText(outside, "not the store's\n");
        fs::create_directories(store.parent_path());
        fs::create_directories(mimeapps.parent_path());
    }
    // Builds a new RegistryStore on each call, so nothing is remembered from an earlier one, as
    // when the program starts anew.
    bool Associate() {
        RegistryStore registry(store, data);
        return AssociateFileType(registry, "cob", "/usr/bin/quillmar", "", "Cob 2 Bos", "Cob -> Bos");
    }
    // Looks at the path itself without following a link, so a planted link is reported as a link
    // and not as its target.
    fs::file_status Status(const fs::path& file) { return fs::symlink_status(file); }
};

// What is planted in place of one of the files, and whether the association
// can still succeed (the lock file only locks, so a planted link there fails).
struct Plant {
    const char* name;
    const char* place; // store, lock or mimeapps
    const char* what;  // fifo, zero (a link to /dev/zero), link (to a file outside), folder
};

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
const Plant plants[] = {
    {"FifoStore", "store", "fifo"},       {"ZeroStore", "store", "zero"},       {"LinkedStore", "store", "link"},
    {"FolderStore", "store", "folder"},   {"FifoLock", "lock", "fifo"},         {"LinkedLock", "lock", "link"},
    {"FifoMimeapps", "mimeapps", "fifo"}, {"ZeroMimeapps", "mimeapps", "zero"}, {"LinkedMimeapps", "mimeapps", "link"},
};

class PlantedFile : public StoreRobustnessTest, public testing::WithParamInterface<Plant> {};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Plant; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const Plant& plant, std::ostream* os) { *os << plant.name; }

// Each fails at once and leaves the planted thing and what it points to as they were.
TEST_P(PlantedFile, FailsPromptlyAndTouchesNothing) {
    const Plant& plant = GetParam();
    const std::string place = plant.place;
    // Any place other than store or mimeapps means the lock file, which is the store's path with
    // ".lock" added.
    fs::path target = place == "store" ? store : place == "mimeapps" ? mimeapps : fs::path(store.string() + ".lock");
    const std::string what = plant.what;
    // A plain open of a FIFO for reading waits until a writer comes, and /dev/zero never reaches
    // an end, so code that just opens and reads would hang on either. As below, any other word
    // plants a folder.
    if (what == "fifo")
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    else if (what == "zero")
        fs::create_symlink("/dev/zero", target);
    else if (what == "link")
        fs::create_symlink(outside, target);
    else
        fs::create_directory(target);
    const fs::file_type before = Status(target).type();

    const auto start = std::chrono::steady_clock::now();
    // The parts that are not planted are in order, so the one planted file is enough to make the
    // whole association fail.
    EXPECT_FALSE(Associate());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "no wait on the plant";
    EXPECT_EQ(Status(target).type(), before);
    EXPECT_EQ(ReadText(outside), "not the store's\n");
    // A failed write must also clean up: no temporary file may stay beside the store.
    for (const auto& entry : fs::directory_iterator(store.parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

// The generator replaces the running numbers with the plant's name, giving test names that end in
// FifoStore or LinkedLock.
INSTANTIATE_TEST_SUITE_P(Cases, PlantedFile, testing::ValuesIn(plants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreRobustnessTest, HugeStoreIsRefusedWithoutReadingIt) {
    { std::ofstream(store) << "REGEDIT4\n"; }
    // The stream above is closed by its own block, so the nine bytes of the header are written
    // before the file grows to 1073741824 bytes.
    fs::resize_file(store, std::uintmax_t{1} << 30); // sparse: costs no disk
    EXPECT_FALSE(Associate());
    // The unchanged size shows that the refused store was not replaced by a fresh one either.
    EXPECT_EQ(fs::file_size(store), std::uintmax_t{1} << 30);
}

TEST_F(StoreRobustnessTest, LockHeldByAHungInstanceFailsAfterABoundedWait) {
    const fs::path lock = store.string() + ".lock";
    // flock belongs to the open file, not to the process, so this descriptor shuts out the one the
    // store opens even though both live in the same process.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Associate());
    // Only an upper limit: the store may wait for the lock for a while, but has to give up by
    // itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ::close(fd);
    // The lock file itself is still there; what counts is whether someone holds the lock, not
    // whether the file exists.
    EXPECT_TRUE(Associate()) << "free again once the other instance lets go";
}

TEST_F(StoreRobustnessTest, PlantedTemporaryNamesAreNotFollowed) {
    // The names the store used to write through: the pid's and a fixed one.
    for (const std::string& suffix : {".tmp-" + std::to_string(::getpid()), std::string(".tmp")}) {
        // If the store or the mimeapps.list writer opened such a name for writing, the text would
        // go through the link into the outside file.
        fs::create_symlink(outside, store.string() + suffix);
        fs::create_symlink(outside, mimeapps.string() + suffix);
    }
    // The planted names may not stop the association either, so the files have to be written under
    // other names.
    ASSERT_TRUE(Associate());
    EXPECT_EQ(ReadText(outside), "not the store's\n");
    // Checked without following links, so a planted link moved into the store's place would be
    // noticed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store)));
}

TEST_F(StoreRobustnessTest, OthersTextModeAndLineEndsComeBackAsTheyWere) {
    // A byte-order mark, comments, CR LF, single backslashes, odd spacing, a
    // value over several lines and the same key twice, with our key among them.
    const std::string others = "\xEF\xBB\xBFREGEDIT4\r\n"
                               "; kept by another program\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                               "\"Path\"=\"C:\\Games\\TA\"\r\n"
                               "\"Quote\"=\"say \\\"hi\\\"\"   \r\n"
                               "\"Bytes\"=hex:01,02,\\\r\n"
                               "   03\r\n"
                               ";   a comment inside a key\r\n"
                               "[HKEY_CLASSES_ROOT\\.cob]\r\n"
                               "@=\"Old.Program\"\r\n"
                               "\"Content Type\"=\"text/plain\"\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                               "\"Second\"=dword:00000001";
    WriteText(store, others);
    // Mode 0640 differs from what a newly created private file would have, so a store replaced by
    // a fresh file shows unless its mode is carried over.
    fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Associate());

    std::string expected = others;
    // 15 is the length of @="Old.Program" with its quotes. The default is exchanged within its own
    // line, and everything around it, the Content Type included, stays.
    expected.replace(expected.find("@=\"Old.Program\""), 15, "@=\"Cob 2 Bos\"");
    // The first CR LF ends the last line of the original, which had none. The added sections use
    // CR LF as well, following the line ends already in the file.
    expected += "\r\n"
                "[HKEY_CLASSES_ROOT\\Cob 2 Bos]\r\n@=\"Cob -> Bos\"\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\DefaultIcon]\r\n@=\"/usr/bin/quillmar\"\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell]\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell\\open]\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell\\open\\command]\r\n"
                "@=\"/usr/bin/quillmar %1\"\r\n\r\n";
    EXPECT_EQ(ReadText(store), expected);
    EXPECT_EQ(fs::status(store).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const auto tree = RegTree::Parse(ReadText(store));
    ASSERT_TRUE(tree);
    // The key has two sections in the file but is one key when read: Path comes from the first
    // section and Second from the later one.
    const RegKey* other = tree->Find("HKEY_CURRENT_USER\\Software\\Other");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->FindValue("Path")->data, std::string("C:\\Games\\TA\0", 12)) << "a lone backslash is itself";
    // Backslash and quote together stand for a quote, so the text is eight characters and the zero
    // makes nine.
    EXPECT_EQ(other->FindValue("Quote")->data, std::string("say \"hi\"\0", 9));
    EXPECT_EQ(other->FindValue("Bytes")->data, "\x01\x02\x03");
    EXPECT_EQ(other->FindValue("Second")->data, std::string("\x01\0\0\0", 4));

    // A second start changes nothing, and reads nothing it wrote itself.
    RegistryStore again(store, data);
    ASSERT_TRUE(AssociateFileType(again, "cob", "/usr/bin/quillmar", "", "Cob 2 Bos", "Cob -> Bos"));
    EXPECT_EQ(ReadText(store), expected);
    // One association opens, creates and sets several keys, yet the file is loaded once; the later
    // calls work on what is already in memory.
    EXPECT_EQ(again.LoadCount(), 1u);
}

TEST_F(StoreRobustnessTest, LastLineWithoutItsLineEndGetsOneBeforeWhatIsAdded) {
    // No line end, and a lone CR: what is added starts on a line of its own.
    for (const std::string last : {"\"N\"=dword:00000001", "\"N\"=dword:00000001\r"}) {
        const std::string others = "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\.cob]\r\n" + last;
        WriteText(store, others);
        ASSERT_TRUE(Associate()) << last;
        const std::string text = ReadText(store);
        // The original must remain as an exact prefix, including the lone CR: the missing line end
        // is added after it and nothing is rewritten.
        EXPECT_TRUE(text.starts_with(others)) << text;
        const auto tree = RegTree::Parse(text);
        ASSERT_TRUE(tree) << text;
        // The new default went into the existing .cob section. Had it been glued to the last line,
        // neither it nor the value N would be readable.
        EXPECT_EQ(tree->Find("HKEY_CLASSES_ROOT\\.cob")->DefaultText(), "Cob 2 Bos");
        EXPECT_EQ(tree->Find("HKEY_CLASSES_ROOT\\.cob")->FindValue("N")->data, std::string("\1\0\0\0", 4));
    }
}

TEST_F(StoreRobustnessTest, LargeStoreIsReadOncePerStart) {
    std::string text = "REGEDIT4\n\n";
    constexpr int keys = 20000;
    for (int i = 0; i < keys; ++i)
        text += "[HKEY_CLASSES_ROOT\\Other.Program" + std::to_string(i) + "\\shell\\open]\n@=\"x\"\n\n";
    WriteText(store, text);
    RegistryStore registry(store, data);
    ASSERT_TRUE(AssociateFileType(registry, "cob", "/usr/bin/quillmar", "", "Cob 2 Bos", "D"));
    EXPECT_EQ(registry.LoadCount(), 1u);
    const std::string written = ReadText(store);
    // The new sections are appended, so 20000 foreign keys keep their exact bytes and order.
    EXPECT_EQ(written.substr(0, text.size()), text);
    const auto tree = RegTree::Parse(written);
    ASSERT_TRUE(tree);
    // The six new keys are .cob, Cob 2 Bos and, below it, DefaultIcon, shell, shell\open and
    // shell\open\command. Parents that have no section of their own, such as Other.Program0\shell,
    // are not counted.
    EXPECT_EQ(tree->Keys().size(), keys + 6u);
    EXPECT_TRUE(tree->Find("hkey_classes_root\\other.program19999\\SHELL\\open"));

    // Another program's change is seen: the store is read again then.
    WriteText(store, text + "[HKEY_CLASSES_ROOT\\Late]\n@=\"y\"\n");
    RegistryKey key{};
    EXPECT_EQ(registry.OpenKey(ClassesRoot, "Late", 0x3F, key), RegistrySuccess);
    registry.CloseKey(key);
    // One load at the start and one for the foreign change; the object's own write in between did
    // not cost another.
    EXPECT_EQ(registry.LoadCount(), 2u);
}

TEST_F(StoreRobustnessTest, MimeappsWithCrLfKeepsOneDefaultsGroup) {
    // The group header is followed by a CR here. If that were taken as part of the name, the group
    // would not be recognised and a second one would be added at the end.
    WriteText(mimeapps, "[Added Associations]\r\ntext/plain=a.desktop;\r\n\r\n"
                        "[Default Applications]\r\ntext/plain=b.desktop;\r\n"
                        "application/x-cob-2-bos=old.desktop;\r\n");
    ASSERT_TRUE(Associate());
    EXPECT_EQ(ReadText(mimeapps), "[Added Associations]\r\ntext/plain=a.desktop;\r\n\r\n"
                                  "[Default Applications]\r\ntext/plain=b.desktop;\r\n"
                                  "application/x-cob-2-bos=quillmar-cob-2-bos.desktop;\r\n");
}

TEST_F(StoreRobustnessTest, ForeignControlCharactersAndBrokenUtf8MakeValidXmlAndEntries) {
    // The .bad association belongs to someone else, yet associating cob writes its desktop files
    // too, so text from the store reaches XML and desktop entries.
    WriteText(store, "REGEDIT4\n\n"
                     "[HKEY_CLASSES_ROOT\\.bad]\n@=\"Bad\"\n\n"
                     "[HKEY_CLASSES_ROOT\\Bad]\n@=\"tab\there \x01\x1b[31m red \xff\xc3 caf\xc3\xa9\"\n\n"
                     "[HKEY_CLASSES_ROOT\\Bad\\shell\\open\\command]\n@=\"bad\x07 %1\"\n\n");
    ASSERT_TRUE(Associate());
    // The control characters 01 and 1b vanish, as XML 1.0 does not allow them, while the tab
    // stays. The bytes ff and c3 are not valid UTF-8 here and each becomes U+FFFD (EF BF BD); the
    // c3 a9 of the last word is a valid pair and is kept.
    EXPECT_NE(ReadText(data / "mime" / "packages" / "quillmar-bad.xml")
                  .find("<comment>tab\there [31m red \xEF\xBF\xBD\xEF\xBF\xBD caf\xc3\xa9</comment>"),
              std::string::npos);
    const std::string entry = ReadText(data / "applications" / "quillmar-bad.desktop");
    // The same text in a desktop entry, where the tab is written as the escape \t.
    EXPECT_NE(entry.find("\nComment=tab\\there [31m red \xEF\xBF\xBD\xEF\xBF\xBD caf\xc3\xa9\n"), std::string::npos)
        << entry;
    // The control character is dropped from the command, and %1 turns into %f, the desktop's
    // placeholder for one file.
    EXPECT_NE(entry.find("\nExec=bad %f\n"), std::string::npos) << entry;
    // The desktop's own tools take both files.
    if (std::system("command -v update-mime-database >/dev/null 2>&1") == 0) {
        // The tool has to parse the package to list its glob, so this also proves that the XML is
        // well formed.
        EXPECT_NE(ReadText(data / "mime" / "globs2").find("application/x-bad:*.bad"), std::string::npos);
    }
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
        const auto file = data / "applications" / "quillmar-bad.desktop";
        EXPECT_EQ(std::system(("desktop-file-validate '" + file.string() + "'").c_str()), 0);
    }
}

TEST_F(StoreRobustnessTest, InstalledAppGetsTheInstalledEntryAndIcon) {
    const fs::path program = folder.path() / "prefix" / "bin" / "quillmar";
    WriteText(program, "");
    const InstalledApp app{program, "quillmar.desktop", "Quillmar", "quillmar"};
    // The tree is built by hand and passed straight to InstallDesktopAssociations, so no store
    // file takes part in this test.
    auto tree = RegTree::Parse("REGEDIT4\n");
    ASSERT_TRUE(tree);
    // The length includes the closing zero that registry text carries: nine characters and the
    // zero.
    tree->Ensure("HKEY_CLASSES_ROOT\\.cob").SetValue("", 1, std::string("Cob 2 Bos\0", 10));
    tree->Ensure("HKEY_CLASSES_ROOT\\Cob 2 Bos").SetValue("", 1, std::string("Cob -> Bos\0", 11));
    tree->Ensure("HKEY_CLASSES_ROOT\\Cob 2 Bos\\DefaultIcon").SetValue("", 1, program.string() + std::string(1, '\0'));
    tree->Ensure("HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell\\open\\command")
        .SetValue("", 1, program.string() + " %1" + std::string(1, '\0'));
    ASSERT_TRUE(InstallDesktopAssociations(*tree, data, app));
    // The command in the tree runs the installed program, so the entry takes the app's file name,
    // its Name and its themed icon. It also has no NoDisplay line, so it may appear in menus.
    EXPECT_EQ(ReadText(data / "applications" / "quillmar.desktop"),
              "[Desktop Entry]\nType=Application\nName=Quillmar\nComment=Cob -> Bos\n"
              "Exec=" +
                  program.string() +
                  " %f\nIcon=quillmar\n"
                  "MimeType=application/x-cob-2-bos;\nTerminal=false\n");
    // The type is served by the app's own entry, so a separate hidden one would be a duplicate.
    EXPECT_FALSE(fs::exists(data / "applications" / "quillmar-cob-2-bos.desktop"));
    EXPECT_EQ(ReadText(mimeapps), "[Default Applications]\napplication/x-cob-2-bos=quillmar.desktop;\n");

    // The same program elsewhere (a build folder) is not the installed one.
    const InstalledApp elsewhere{folder.path() / "usr" / "bin" / "quillmar", "quillmar.desktop", "Quillmar",
                                 "quillmar"};
    // The tree is the same, but its command now differs from the app's path, so the entry is named
    // after the registered program.
    ASSERT_TRUE(InstallDesktopAssociations(*tree, data, elsewhere));
    const std::string entry = ReadText(data / "applications" / "quillmar-cob-2-bos.desktop");
    EXPECT_NE(entry.find("\nName=Cob 2 Bos\n"), std::string::npos) << entry;
    // The icon comes from DefaultIcon in the tree this time, not from the app's icon name.
    EXPECT_NE(entry.find("\nIcon=" + program.string() + "\n"), std::string::npos) << entry;
}

} // namespace
} // namespace quillmar
