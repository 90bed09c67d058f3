/*
 * Sorts a path by its file status first, and opens and reads it in chunks only if it is a regular
 * file within the limit.
 */
#include "IncludeFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quillmar::bos {

IncludeFile readIncludeFile(const std::string& path, std::uint64_t limit) {
    namespace fs = std::filesystem;
    using Kind = IncludeFile::Kind;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, which may be set for a missing path too.
    if (status.type() == fs::file_type::not_found) return {Kind::Missing, {}};
    if (ec) return {Kind::Unreadable, {}};
    if (fs::is_directory(status)) return {Kind::Folder, {}};
    if (!fs::is_regular_file(status)) return {Kind::NotRegular, {}};
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return {Kind::Unreadable, {}};
    if (size > limit) return {Kind::TooLarge, {}, size};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {Kind::Unreadable, {}};
    IncludeFile file{Kind::Read, {}};
    char chunk[65536];
    std::size_t n;
    // Never past the limit, whatever the file grows to while it is read.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        file.text.append(chunk, n);
        // Catches a file that grew after file_size(): with a limit of 100000, a second full chunk
        // makes 131072 and ends the loop.
        if (file.text.size() > limit) {
            file.kind = Kind::TooLarge;
            break;
        }
    }
    // fread() gives 0 at the end and on an error alike.
    if (std::ferror(f)) file.kind = Kind::Unreadable;
    std::fclose(f);
    // Taken before the clear, so TooLarge still tells the bytes found.
    file.size = file.text.size();
    if (file.kind != Kind::Read) file.text.clear();
    return file;
}

} // namespace quillmar::bos
