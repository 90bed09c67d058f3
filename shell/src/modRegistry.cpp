/*
 * Writes string and number values to the registry and, on top of that, ties a file extension to a
 * program. The work goes through a RegistryLayer passed by the caller; the overloads without one
 * use PlatformRegistry. Text is UTF-8 up to the point where a layer is called and is converted
 * there with ToRegistryCodePage. AssociateFileType completes its arguments first, then opens or
 * creates four keys in turn and sets one value in each.
 */
#include <quillmar/modRegistry.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quillmar {
namespace {

// KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS
// | KEY_NOTIFY | KEY_CREATE_LINK, and no standard rights.
constexpr std::uint32_t AssociationAccess = 0x3F;

// `upperSuffix` must be in upper case already, since only the characters of `text` are converted:
// "app.exe" matches ".EXE" but would not match ".exe".
bool EndsWithIgnoringCase(std::string_view text, std::string_view upperSuffix) {
    if (text.size() < upperSuffix.size()) return false;
    text.remove_prefix(text.size() - upperSuffix.size());
    return std::equal(text.begin(), text.end(), upperSuffix.begin(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

// True for empty text too, as nothing other than a space is found in it.
bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string TextOf(const RegistryData& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return std::to_string(std::get<std::int64_t>(value));
}

// Gives the number to store, or throws before anything is written. Text may have spaces around it,
// so " 42 " is 42, but "4 2", "42x" and "+42" are refused as not a number.
std::int32_t DwordOf(const RegistryData& value) {
    std::int64_t number = 0;
    if (const auto* text = std::get_if<std::string>(&value)) {
        const auto first = text->find_first_not_of(' ');
        const auto last = text->find_last_not_of(' ');
        if (first == std::string::npos)
            throw std::invalid_argument("registry value is not a number: \"" + *text + "\"");
        const char* begin = text->data() + first;
        const char* end = text->data() + last + 1;
        auto [stop, error] = std::from_chars(begin, end, number);
        if (error == std::errc::result_out_of_range)
            throw std::out_of_range("registry value out of range: \"" + *text + "\"");
        if (error != std::errc() || stop != end)
            throw std::invalid_argument("registry value is not a number: \"" + *text + "\"");
    } else {
        number = std::get<std::int64_t>(value);
    }
    // The range is that of a signed 32-bit number: -1 passes and is stored as four 0xFF bytes,
    // while 4294967295 throws.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("registry value out of range: " + std::to_string(number));
    return static_cast<std::int32_t>(number);
}

} // namespace

// A failure is not reported; AssociateFileType finds out by opening the key again. The new key is
// closed at once, so callers open it themselves.
void CreateRegistryKey(RegistryLayer& Registry, const std::string& SubKey, RegistryKey RootKey) {
    RegistryKey key{};
    if (Registry.CreateKey(RootKey, ToRegistryCodePage(SubKey), AssociationAccess, key) == RegistrySuccess)
        Registry.CloseKey(key);
}

void CreateRegistryKey(const std::string& SubKey, RegistryKey RootKey) {
    CreateRegistryKey(PlatformRegistry(), SubKey, RootKey);
}

std::int32_t SetRegistryValue(RegistryLayer& Registry, RegistryKey Key, const std::string& ValueName,
                              std::uint32_t ValueType, const RegistryData& Value) {
    switch (ValueType) {
    case RegistryString: {
        std::string data = ToRegistryCodePage(TextOf(Value));
        // The terminating NUL is part of the stored data: "abc" becomes four bytes.
        data.push_back('\0');
        return Registry.SetValue(Key, ToRegistryCodePage(ValueName), ValueType, data);
    }
    case RegistryDword: {
        const auto number = static_cast<std::uint32_t>(DwordOf(Value));
        // Lowest byte first, whatever the byte order of the machine: 258 becomes 2, 1, 0, 0.
        const char bytes[4] = {static_cast<char>(number & 0xFF), static_cast<char>((number >> 8) & 0xFF),
                               static_cast<char>((number >> 16) & 0xFF), static_cast<char>((number >> 24) & 0xFF)};
        return Registry.SetValue(Key, ToRegistryCodePage(ValueName), ValueType, std::string_view(bytes, sizeof bytes));
    }
    // Other types write nothing and still count as success.
    default: return RegistrySuccess;
    }
}

std::int32_t SetRegistryValue(RegistryKey Key, const std::string& ValueName, std::uint32_t ValueType,
                              const RegistryData& Value) {
    return SetRegistryValue(PlatformRegistry(), Key, ValueName, ValueType, Value);
}

bool AssociateFileType(RegistryLayer& Registry, std::string Extension, std::string Command, std::string Icon,
                       std::string ProgramId, std::string Description) {
    // "txt" becomes ".txt"; a dot anywhere in the text leaves it as it is.
    if (Extension.find('.') == std::string::npos) Extension = "." + Extension;
    // Must come before " %1" is added to the command, or the icon path would carry it too.
    if (IsBlank(Icon)) Icon = Command;
    // Picks the first icon inside a program or library: "app.exe" becomes "app.exe,0". Other
    // paths, such as an .ico file, stay as they are.
    if (EndsWithIgnoringCase(Icon, ".EXE") || EndsWithIgnoringCase(Icon, ".DLL")) Icon += ",0";
    if (ProgramId.empty()) ProgramId = "Reg.Application";
    if (Description.empty()) Description = "RegDescription";
    Command += " %1";

    // The values are references to the parameters, so every default and suffix has to be settled
    // above this point.
    const std::pair<std::string, const std::string&> entries[] = {
        {Extension, ProgramId},
        {ProgramId, Description},
        {ProgramId + "\\DefaultIcon", Icon},
        {ProgramId + "\\shell\\open\\command", Command},
    };
    // Stops at the first failure; entries written before it stay in the registry.
    for (const auto& [path, value] : entries) {
        const std::string keyPath = ToRegistryCodePage(path);
        RegistryKey key{};
        if (Registry.OpenKey(ClassesRoot, keyPath, AssociationAccess, key) != RegistrySuccess) {
            // Takes `path`, not `keyPath`: CreateRegistryKey converts the name itself, and a
            // second conversion would spoil characters beyond ASCII.
            CreateRegistryKey(Registry, path, ClassesRoot);
            if (Registry.OpenKey(ClassesRoot, keyPath, AssociationAccess, key) != RegistrySuccess) return false;
        }
        if (SetRegistryValue(Registry, key, "", RegistryString, value) != RegistrySuccess) {
            Registry.CloseKey(key);
            return false;
        }
        Registry.CloseKey(key);
    }
    return true;
}

bool AssociateFileType(std::string Extension, std::string Command, std::string Icon, std::string ProgramId,
                       std::string Description) {
    return AssociateFileType(PlatformRegistry(), std::move(Extension), std::move(Command), std::move(Icon),
                             std::move(ProgramId), std::move(Description));
}

} // namespace quillmar
