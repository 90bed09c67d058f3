/*
 * Runs the file type registration against a fake registry and compares the keys, values and calls
 * it leaves behind. AssociateFileType handles four keys in turn: the extension, the program id,
 * and the DefaultIcon and shell\open\command keys below the program id. It opens each key,
 * creating it first if it is missing, writes the default value and closes it; a failure stops the
 * run. The later tests take CreateRegistryKey and SetRegistryValue on their own.
 */
#include "FakeRegistry.h"

#include <quillmar/modRegistry.h>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

using test::FakeRegistry;

struct AssociationCase {
    const char* name;
    const char* extension;
    const char* command;
    const char* icon;
    const char* programId;
    const char* description;
    // What lands in the registry.
    const char* extensionKey;
    const char* programKey;
    const char* descriptionValue;
    // An empty or blank icon takes the command in its place. Text that then ends in .exe or .dll,
    // in capitals or not, gets ,0 added: C:\Q\Quillmar.EXE becomes C:\Q\Quillmar.EXE,0. Text such
    // as x.exe,2 or x.exe with a blank after it does not end that way and stays as it is.
    const char* iconValue;
    const char* commandValue;
};

// A dot goes before the extension only if it holds none: cob gives .cob, my.cob stays, and empty
// text gives a lone dot. An empty program id or description gets a default, but blanks are kept,
// unlike a blank icon.
const AssociationCase associationCases[] = {
    {"Bare", "cob", "C:\\Tools\\quillmar", "", "Cob 2 Bos", "Cob -> Bos", ".cob", "Cob 2 Bos", "Cob -> Bos",
     "C:\\Tools\\quillmar", "C:\\Tools\\quillmar %1"},
    {"LeadingDot", ".cob", "q", "q.ico", "P", "D", ".cob", "P", "D", "q.ico", "q %1"},
    {"InnerDotKept", "my.cob", "q", "q.ico", "P", "D", "my.cob", "P", "D", "q.ico", "q %1"},
    {"EmptyExtension", "", "q", "q.ico", "P", "D", ".", "P", "D", "q.ico", "q %1"},
    {"IconFromExeCommand", "cob", "C:\\Q\\Quillmar.EXE", "", "P", "D", ".cob", "P", "D", "C:\\Q\\Quillmar.EXE,0",
     "C:\\Q\\Quillmar.EXE %1"},
    {"BlankIconTakesCommand", "cob", "/usr/bin/quillmar", "   ", "P", "D", ".cob", "P", "D", "/usr/bin/quillmar",
     "/usr/bin/quillmar %1"},
    {"ExeIcon", "cob", "q", "x.exe", "P", "D", ".cob", "P", "D", "x.exe,0", "q %1"},
    {"UpperExeIcon", "cob", "q", "x.EXE", "P", "D", ".cob", "P", "D", "x.EXE,0", "q %1"},
    {"MixedDllIcon", "cob", "q", "icons.Dll", "P", "D", ".cob", "P", "D", "icons.Dll,0", "q %1"},
    {"IcoIcon", "cob", "q", "q.ico", "P", "D", ".cob", "P", "D", "q.ico", "q %1"},
    {"ExeWithTrailingBlank", "cob", "q", "x.exe ", "P", "D", ".cob", "P", "D", "x.exe ", "q %1"},
    {"IndexKept", "cob", "q", "x.exe,2", "P", "D", ".cob", "P", "D", "x.exe,2", "q %1"},
    {"Defaults", "cob", "q", "q.ico", "", "", ".cob", "Reg.Application", "RegDescription", "q.ico", "q %1"},
    {"BlankProgramIdIsKept", "cob", "q", "q.ico", "  ", " ", ".cob", "  ", " ", "q.ico", "q %1"},
};

class AssociationTable : public testing::TestWithParam<AssociationCase> {};

// Cases show by their names in test listings.
void PrintTo(const AssociationCase& c, std::ostream* os) { *os << c.name; }

TEST_P(AssociationTable, WritesTheFourDefaultValues) {
    const AssociationCase& c = GetParam();
    FakeRegistry registry;
    ASSERT_TRUE(AssociateFileType(registry, c.extension, c.command, c.icon, c.programId, c.description));
    const std::string program = c.programKey;
    EXPECT_EQ(registry.DefaultText(c.extensionKey), program);
    EXPECT_EQ(registry.DefaultText(program), c.descriptionValue);
    EXPECT_EQ(registry.DefaultText(program + "\\DefaultIcon"), c.iconValue);
    EXPECT_EQ(registry.DefaultText(program + "\\shell\\open\\command"), c.commandValue);
    std::size_t values = 0;
    // Counts over every key, so a value written to a parent key created on the way, such as
    // P\shell, would be noticed too.
    for (const auto& [path, named] : registry.keys) values += named.size();
    EXPECT_EQ(values, 4u) << "only the four default values are written";
    EXPECT_TRUE(registry.open.empty());
}

// GoogleTest takes only letters, digits and underscores in these names and wants each to be
// unique, so the case names have no blanks.
INSTANTIATE_TEST_SUITE_P(Cases, AssociationTable, testing::ValuesIn(associationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssociateFileType, OpensCreatesWritesAndClosesEachKeyInOrder) {
    FakeRegistry registry;
    ASSERT_TRUE(AssociateFileType(registry, "cob", "q", "q.ico", "P", "D"));
    // Each key is missing: open fails, CreateRegistryKey creates and closes
    // it, the second open succeeds, the value is written and the key closed.
    std::vector<std::string> expected;
    for (std::string key : {".cob", "P", "P\\DefaultIcon", "P\\shell\\open\\command"})
        for (const char* call : {"open ", "create ", "close ", "open ", "set ", "close "})
            expected.push_back(call + key);
    EXPECT_EQ(registry.calls, expected);
    EXPECT_EQ(registry.accessMasks, std::set<std::uint32_t>{0x3F});
}

TEST(AssociateFileType, SecondCallOverwritesInPlaceAndLeavesOtherValues) {
    FakeRegistry registry;
    ASSERT_TRUE(AssociateFileType(registry, "cob", "q", "", "P", "D"));
    // Plants a value that AssociateFileType does not write, to show that it survives. The length
    // 11 keeps the terminating zero, which the constructor without a length would drop.
    registry.keys[".cob"]["Content Type"] = {RegistryString, std::string("text/plain\0", 11)};
    const auto afterFirst = registry.keys;
    registry.calls.clear();
    ASSERT_TRUE(AssociateFileType(registry, "cob", "q", "", "P", "D"));
    EXPECT_EQ(registry.keys, afterFirst);
    for (const auto& call : registry.calls) EXPECT_EQ(call.rfind("create ", 0), std::string::npos) << call;
    EXPECT_TRUE(registry.open.empty());
}

// Creating a key reports nothing, so the failure shows at the second open, which is the last call
// logged. Nothing is undone: the two values written before remain.
TEST(AssociateFileType, ThirdKeyThatCannotBeCreatedStopsWithTheFirstTwoWritten) {
    FakeRegistry registry;
    registry.failCreate.insert("P\\DefaultIcon");
    EXPECT_FALSE(AssociateFileType(registry, "cob", "q", "q.ico", "P", "D"));
    EXPECT_EQ(registry.DefaultText(".cob"), "P");
    EXPECT_EQ(registry.DefaultText("P"), "D");
    EXPECT_FALSE(registry.keys.count("P\\DefaultIcon"));
    EXPECT_FALSE(registry.keys.count("P\\shell\\open\\command"));
    EXPECT_TRUE(registry.open.empty()) << "a key handle stayed open";
    EXPECT_EQ(registry.calls.back(), "open P\\DefaultIcon");
}

// Key P is created and opened before its write fails. The handle must still be closed, so close P
// is the last call, and P stays without a default value.
TEST(AssociateFileType, ValueThatCannotBeWrittenClosesItsKeyAndStops) {
    FakeRegistry registry;
    registry.failWrite.insert("P");
    EXPECT_FALSE(AssociateFileType(registry, "cob", "q", "q.ico", "P", "D"));
    EXPECT_EQ(registry.DefaultText(".cob"), "P");
    EXPECT_EQ(registry.DefaultText("P"), "(none)");
    EXPECT_FALSE(registry.keys.count("P\\DefaultIcon"));
    EXPECT_TRUE(registry.open.empty()) << "a key handle stayed open";
    EXPECT_EQ(registry.calls.back(), "close P");
}

// Missing parents are created too: A\B brings A with it. A failure gives no result, so a caller
// finds out by opening the key.
TEST(CreateRegistryKey, ClosesTheNewKeyAndSaysNothingOnFailure) {
    FakeRegistry registry;
    CreateRegistryKey(registry, "A\\B", ClassesRoot);
    EXPECT_TRUE(registry.keys.count("A"));
    EXPECT_TRUE(registry.keys.count("A\\B"));
    registry.failCreate.insert("C");
    CreateRegistryKey(registry, "C", ClassesRoot);
    EXPECT_FALSE(registry.keys.count("C"));
    EXPECT_TRUE(registry.open.empty());
}

class SetRegistryValueTest : public testing::Test {
protected:
    // The [] inserts an empty value if the name is missing, so the tests that expect nothing
    // written look at the keys map directly.
    FakeRegistry::Value Written(const std::string& name) { return registry.keys["K"][name]; }
    FakeRegistry registry;
    RegistryKey key{};
    void SetUp() override {
        registry.keys["K"];
        ASSERT_EQ(registry.OpenKey(ClassesRoot, "K", 0x3F, key), RegistrySuccess);
    }
};

TEST_F(SetRegistryValueTest, TextGetsOneTerminatingZero) {
    EXPECT_EQ(SetRegistryValue(registry, key, "Name", RegistryString, std::string("abc")), 0);
    EXPECT_EQ(Written("Name"), (FakeRegistry::Value{1, std::string("abc\0", 4)}));
    // A number becomes decimal text first: -7 is stored as three bytes, its two characters and the
    // zero. The empty name stands for the key's default value.
    EXPECT_EQ(SetRegistryValue(registry, key, "", RegistryString, std::int64_t{-7}), 0);
    EXPECT_EQ(Written(""), (FakeRegistry::Value{1, std::string("-7\0", 3)}));
}

// In 32 bits -2 is FFFFFFFE, stored as FE FF FF FF; 305419896 is 12345678 in hexadecimal, stored
// as 78 56 34 12. Blanks around the number text are accepted.
TEST_F(SetRegistryValueTest, DwordIsFourBytesLeastSignificantFirst) {
    EXPECT_EQ(SetRegistryValue(registry, key, "N", RegistryDword, std::int64_t{-2}), 0);
    EXPECT_EQ(Written("N"), (FakeRegistry::Value{4, "\xFE\xFF\xFF\xFF"}));
    EXPECT_EQ(SetRegistryValue(registry, key, "T", RegistryDword, std::string(" 305419896 ")), 0);
    EXPECT_EQ(Written("T"), (FakeRegistry::Value{4, "\x78\x56\x34\x12"}));
}

TEST_F(SetRegistryValueTest, DwordThatIsNoNumberThrowsAndWritesNothing) {
    EXPECT_THROW(SetRegistryValue(registry, key, "N", RegistryDword, std::string("12x")), std::invalid_argument);
    EXPECT_THROW(SetRegistryValue(registry, key, "N", RegistryDword, std::string("")), std::invalid_argument);
    // 1 << 31 is 2147483648, one above the largest signed 32-bit value, and is refused instead of
    // wrapping to a negative number. The text of twenty nines does not fit even 64 bits.
    EXPECT_THROW(SetRegistryValue(registry, key, "N", RegistryDword, std::int64_t{1} << 31), std::out_of_range);
    EXPECT_THROW(SetRegistryValue(registry, key, "N", RegistryDword, std::string("99999999999999999999")),
                 std::out_of_range);
    EXPECT_TRUE(registry.keys["K"].empty());
}

TEST_F(SetRegistryValueTest, OtherTypesWriteNothingAndSucceed) {
    EXPECT_EQ(SetRegistryValue(registry, key, "B", 3, std::string("abc")), 0);
    EXPECT_TRUE(registry.keys["K"].empty());
}

// The fake registry answers a failed write with 5, which comes back unchanged as a result, not as
// an exception.
TEST_F(SetRegistryValueTest, PassesTheRegistrysResultCode) {
    registry.failWrite.insert("K");
    EXPECT_EQ(SetRegistryValue(registry, key, "", RegistryString, std::string("x")), 5);
}

} // namespace
} // namespace quillmar
