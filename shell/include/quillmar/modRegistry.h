#pragma once

#include <quillmar/RegistryLayer.h>

#include <cstdint>
#include <string>
#include <variant>

namespace quillmar {

// Registers a file extension with the desktop: the extension points at
// ProgramId, which gets Description, an icon and the open command (Command
// followed by " %1"). Texts are UTF-8. Returns true when all four entries
// were written, false at the first one that could not be.
bool AssociateFileType(std::string Extension, std::string Command, std::string Icon = {}, std::string ProgramId = {},
                       std::string Description = {});
bool AssociateFileType(RegistryLayer& Registry, std::string Extension, std::string Command, std::string Icon = {},
                       std::string ProgramId = {}, std::string Description = {});

// Creates SubKey under RootKey and closes it again at once. Reports nothing:
// callers find out by opening the key.
void CreateRegistryKey(const std::string& SubKey, RegistryKey RootKey);
void CreateRegistryKey(RegistryLayer& Registry, const std::string& SubKey, RegistryKey RootKey);

// A value as callers hand it over: a text or a whole number.
using RegistryData = std::variant<std::string, std::int64_t>;

// Writes one value of the open key Key; an empty ValueName names the default
// value. REG_SZ takes Value as UTF-8 text, REG_DWORD as a signed 32-bit number
// (a text that is no whole number throws std::invalid_argument, one out of
// range std::out_of_range); other types write nothing and give 0. Returns the
// registry's result code.
std::int32_t SetRegistryValue(RegistryKey Key, const std::string& ValueName, std::uint32_t ValueType,
                              const RegistryData& Value);
std::int32_t SetRegistryValue(RegistryLayer& Registry, RegistryKey Key, const std::string& ValueName,
                              std::uint32_t ValueType, const RegistryData& Value);

} // namespace quillmar
