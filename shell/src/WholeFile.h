#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

enum class ReadStatus { Read, Missing, Failed };

// Reads the whole file into `content`.
ReadStatus ReadWholeFile(const std::filesystem::path& file, std::string& content);

// Writes the file through a synced temporary file beside it that is then
// renamed over it, so readers and crashes see either the old or the new file.
bool ReplaceFile(const std::filesystem::path& file, std::string_view content);

} // namespace quillmar
