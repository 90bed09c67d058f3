#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

enum class ReadStatus { Read, Missing, Failed };

// What the file system says about a file's content: any write through
// ReplaceFile changes it.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The store and the desktop's files are small; anything larger is not one.
inline constexpr std::size_t MaxFileSize = 16 * 1024 * 1024;

// Reads the whole file into `content`. Only a regular file is read, and not
// through a symbolic link: a FIFO, a device or a link (to /dev/zero, say) is
// Failed at once instead of blocking or reading forever, and so is a file of
// more than `limit` bytes.
ReadStatus ReadWholeFile(const std::filesystem::path& file, std::string& content, FileStamp* stamp = nullptr,
                         std::size_t limit = MaxFileSize);

// The stamp of a regular file (not followed through a link); nothing when
// there is none.
std::optional<FileStamp> StampOf(const std::filesystem::path& file);

// Writes the file through a synced temporary file beside it that is then
// renamed over it, so readers and crashes see either the old or the new file.
// The temporary file has a random name and is created anew (O_EXCL, no
// links followed); the file keeps its permission bits.
bool ReplaceFile(const std::filesystem::path& file, std::string_view content, FileStamp* written = nullptr);

} // namespace quillmar
