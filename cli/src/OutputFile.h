#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmar::cli {

// Writes `bytes` to a fresh temporary file beside `target` in one write and
// renames it into place, so `target` is never left half-written or emptied.
// An existing `target` is replaced only when `replace` is set. Returns an
// empty text on success, otherwise what went wrong.
std::string writeFileInPlace(const std::filesystem::path& target, std::string_view bytes, bool replace);

// A device, FIFO or socket: written to directly, never renamed over (a
// rename would put a plain file in place of /dev/full or /dev/stdout).
bool isStreamTarget(const std::filesystem::path& target);

// The message for an output file that exists and may not be replaced.
std::string existsMessage(const std::filesystem::path& target);

} // namespace quillmar::cli
