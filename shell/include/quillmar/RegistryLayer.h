#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmar {

// An open or predefined registry key. The predefined keys carry the values
// Windows gives them, so the Windows layer passes handles through unchanged.
using RegistryKey = std::uintptr_t;
inline constexpr RegistryKey ClassesRoot =
    static_cast<RegistryKey>(static_cast<std::intptr_t>(-0x7FFFFFFF - 1)); // 0x80000000

// Result codes are the registry's own: 0 for success, a Windows error code otherwise.
using RegistryResult = std::int32_t;
inline constexpr RegistryResult RegistrySuccess = 0;
inline constexpr RegistryResult RegistryNotFound = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr RegistryResult RegistryInvalidHandle = 6; // ERROR_INVALID_HANDLE
inline constexpr RegistryResult RegistryBadPath = 161;     // ERROR_BAD_PATHNAME
inline constexpr RegistryResult RegistryCorrupt = 1015;    // ERROR_REGISTRY_CORRUPT
inline constexpr RegistryResult RegistryIoFailed = 1016;   // ERROR_REGISTRY_IO_FAILED

inline constexpr std::uint32_t RegistryString = 1; // REG_SZ
inline constexpr std::uint32_t RegistryDword = 4;  // REG_DWORD

// The four registry operations the association needs. Key paths, value
// names and text data are in the code page of the platform's registry
// (ToRegistryCodePage); data are the raw bytes of the value.
class RegistryLayer {
public:
    virtual ~RegistryLayer() = default;
    virtual RegistryResult OpenKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                                   RegistryKey& key) = 0;
    // Creates the key and any missing keys above it, or opens it when it exists.
    virtual RegistryResult CreateKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                                     RegistryKey& key) = 0;
    virtual RegistryResult SetValue(RegistryKey key, const std::string& valueName, std::uint32_t type,
                                    std::string_view data) = 0;
    virtual void CloseKey(RegistryKey key) = 0;
};

// The system's registry: advapi32 on Windows, elsewhere the store in the
// user's configuration folder together with the desktop's own association
// (paths taken from the environment at first use).
RegistryLayer& PlatformRegistry();

// UTF-8 text in the code page the platform's registry takes: the ANSI code
// page on Windows (characters it lacks become '?'), UTF-8 elsewhere.
std::string ToRegistryCodePage(std::string_view utf8);

} // namespace quillmar
