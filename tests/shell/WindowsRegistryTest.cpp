// The association against the real registry, read back with the registry's
// own query functions.
#include <quillmar/modRegistry.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

// What one query brought back; type and data count only when result is ERROR_SUCCESS.
struct ReadValue {
    LONG result = 0;
    DWORD type = 0;
    std::string data; // as stored, the terminating zero included
};

// Opens path below HKEY_CLASSES_ROOT and reads one value in two passes: the first, without a
// buffer, asks for the size, the second fetches the bytes. A null name reads the key's default
// value.
ReadValue QueryA(const std::string& path, const char* name = nullptr) {
    ReadValue value;
    HKEY key = nullptr;
    value.result = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (value.result != ERROR_SUCCESS) return value;
    DWORD size = 0;
    value.result = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
    value.data.resize(size);
    if (value.result == ERROR_SUCCESS)
        value.result =
            RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(value.data.data()), &size);
    value.data.resize(size);
    RegCloseKey(key);
    return value;
}

// REG_SZ data is compared with its stored zero, so a value written without one fails the test.
std::string Terminated(const std::string& text) { return text + '\0'; }

TEST(WindowsRegistry, AssociationLandsInClassesRoot) {
    ASSERT_TRUE(
        AssociateFileType("qmtest", "C:\\Program Files\\Quillmar\\quillmar.exe", "", "Quillmar.Test", "Cob -> Bos"));
    // The extension was passed without a dot; the first row expects the key to have one.
    const std::pair<std::string, std::string> expected[] = {
        {".qmtest", "Quillmar.Test"},
        {"Quillmar.Test", "Cob -> Bos"},
        {"Quillmar.Test\\DefaultIcon", "C:\\Program Files\\Quillmar\\quillmar.exe,0"},
        {"Quillmar.Test\\shell\\open\\command", "C:\\Program Files\\Quillmar\\quillmar.exe %1"},
    };
    for (const auto& [path, text] : expected) {
        const ReadValue value = QueryA(path);
        ASSERT_EQ(value.result, ERROR_SUCCESS) << path;
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << path;
        EXPECT_EQ(value.data, Terminated(text)) << path;
    }
}

TEST(WindowsRegistry, SecondCallKeepsOtherValuesOfTheKeys) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".qmkeep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char contentType[] = "text/plain";
    // sizeof counts the terminating zero, so 11 bytes are stored for 10 characters.
    RegSetValueExA(key, "Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(contentType), sizeof contentType);
    RegCloseKey(key);
    ASSERT_TRUE(AssociateFileType(".qmkeep", "quillmar", "q.ico", "Quillmar.Keep", "D"));
    // By now both keys exist, so this call meets them already filled and must leave Content Type
    // alone.
    ASSERT_TRUE(AssociateFileType(".qmkeep", "quillmar", "q.ico", "Quillmar.Keep", "D"));
    EXPECT_EQ(QueryA(".qmkeep").data, Terminated("Quillmar.Keep"));
    EXPECT_EQ(QueryA(".qmkeep", "Content Type").data, Terminated("text/plain"));
    EXPECT_EQ(QueryA("Quillmar.Keep\\shell\\open\\command").data, Terminated("quillmar %1"));
}

TEST(WindowsRegistry, TextsGoThroughTheAnsiCodePage) {
    ASSERT_TRUE(AssociateFileType("qmansi", "q", "q.ico", "Quillmar.Ansi", "B\xC3\xB6s"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Quillmar.Ansi", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    wchar_t text[16] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    // The wide query shows what the bytes became. The match needs C3 B6 to be decoded as UTF-8,
    // which gives one character; code page 1252 would make two of it, hence the code page in the
    // message.
    EXPECT_STREQ(text, L"B\u00F6s") << "code page " << GetACP();
}

TEST(WindowsRegistry, DwordIsStoredAsANumber) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Quillmar.Dword", 0, nullptr, 0, 0x3F, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetRegistryValue(reinterpret_cast<RegistryKey>(key), "Count", RegistryDword, std::int64_t{-2}), 0);
    RegCloseKey(key);
    const ReadValue value = QueryA("Quillmar.Dword", "Count");
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD));
    // -2 narrowed to 32 bits is 0xFFFFFFFE, stored low byte first. No byte is zero, so the plain
    // literal compares whole.
    EXPECT_EQ(value.data, "\xFE\xFF\xFF\xFF");
}

TEST(WindowsRegistry, KeyThatCannotBeCreatedStopsAfterTheValuesBefore) {
    // Key names are limited to 255 characters; values are not.
    const std::string longId(300, 'x');
    // longId serves first as the value text of .qmlong, then as a key name, where 300 characters
    // exceed the limit. The call reports failure, yet the value written earlier stays.
    EXPECT_FALSE(AssociateFileType("qmlong", "q", "q.ico", longId, "D"));
    EXPECT_EQ(QueryA(".qmlong").data, Terminated(longId));
    EXPECT_NE(QueryA(longId).result, ERROR_SUCCESS);
}

} // namespace
} // namespace quillmar
