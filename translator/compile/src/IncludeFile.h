#pragma once

#include <cstdint>
#include <string>

namespace quillmar::bos {

// What the disk holds at a path an #include names.
struct IncludeFile {
    enum class Kind { Missing, Read, Folder, NotRegular, TooLarge, Unreadable } kind;
    std::string text;       // when Read
    std::uint64_t size = 0; // the bytes found (TooLarge: at least this many)
};

// The one reader of included files from the disk, for whoever has no reader
// of their own (quillmar-cli, the app, the source index). Only a regular
// file is opened, and at most `limit` bytes are read: a FIFO would block for
// ever, a device or a sparse file of gigabytes would be read until memory
// ran out.
IncludeFile readIncludeFile(const std::string& path, std::uint64_t limit);

} // namespace quillmar::bos
