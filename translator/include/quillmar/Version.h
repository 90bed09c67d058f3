/*
 * Supplies the version numbers for the translated text's first line.
 */
#pragma once

namespace quillmar {

inline constexpr int VersionMajor = 0;
inline constexpr int VersionMinor = 0;
inline constexpr int VersionRevision = 9;
// Not derived from the three numbers; change them together.
inline constexpr const char* VersionText = "0.0.9";
inline constexpr const char* ApplicationTitle = "Quillmar";

} // namespace quillmar
