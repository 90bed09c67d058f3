// The registry layer on Windows: advapi32's ANSI entry points.
#include <quillmar/RegistryLayer.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quillmar {
namespace {

HKEY ToHandle(RegistryKey key) { return reinterpret_cast<HKEY>(key); }
RegistryKey FromHandle(HKEY key) { return reinterpret_cast<RegistryKey>(key); }

// Forwards each call to advapi32 and returns its result code unchanged. The output key is assigned
// only on success, so after a failure the caller has nothing to close.
class WindowsRegistry final : public RegistryLayer {
public:
    RegistryResult OpenKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                           RegistryKey& key) override {
        HKEY opened = nullptr;
        const LONG result = RegOpenKeyExA(ToHandle(root), subKey.c_str(), 0, access, &opened);
        if (result == ERROR_SUCCESS) key = FromHandle(opened);
        return result;
    }

    RegistryResult CreateKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                             RegistryKey& key) override {
        HKEY created = nullptr;
        DWORD disposition = 0;
        // Opens the key when it already exists, and creates missing parent keys along the path.
        const LONG result = RegCreateKeyExA(ToHandle(root), subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                            nullptr, &created, &disposition);
        if (result == ERROR_SUCCESS) key = FromHandle(created);
        return result;
    }

    RegistryResult SetValue(RegistryKey key, const std::string& valueName, std::uint32_t type,
                            std::string_view data) override {
        // The size is stored as given: for a string value the caller has to include the
        // terminating NUL in `data`, as SetRegistryValue does.
        return RegSetValueExA(ToHandle(key), valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                              static_cast<DWORD>(data.size()));
    }

    void CloseKey(RegistryKey key) override { RegCloseKey(ToHandle(key)); }
};

} // namespace

RegistryLayer& PlatformRegistry() {
    static WindowsRegistry registry;
    return registry;
}

std::string ToRegistryCodePage(std::string_view utf8) {
    // MultiByteToWideChar fails for a length of zero, so empty text never reaches it.
    if (utf8.empty()) return {};
    const int utf8Length = static_cast<int>(utf8.size());
    // The text goes through UTF-16, and each conversion runs twice: once without a buffer to learn
    // the length, once to fill a buffer of exactly that size. Since the input lengths are
    // explicit, no terminator is counted or written.
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, wide.data(), wideLength);
    const int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(ansiLength), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, ansi.data(), ansiLength, nullptr, nullptr);
    return ansi;
}

} // namespace quillmar
