#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmar::cli {

// One output file, written as the text is made. A file is written under a
// short hidden temporary name beside the target and renamed into place on
// commit, so the target is never half-written, and a link in its place is
// replaced, never written through. Only a device, FIFO or socket that the
// user named with -o is written to directly.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks `target` and opens it for writing. `input` is the file it is
    // made from (refused as a target, also with `replace`); `named` says
    // the user gave `target` with -o. Returns an empty text or what is wrong.
    std::string open(const std::filesystem::path& target, const std::string& input, bool replace, bool named);
    std::string write(std::string_view bytes);
    // Puts the file in place; returns an empty text or what went wrong.
    std::string commit();
    // Drops what was written; a direct target keeps what it got.
    void discard();

private:
    std::string failure(int reason) const;

    std::filesystem::path target_, temporary_;
    int fd_ = -1;
    bool replace_ = false;
};

// The message for an output file that exists and may not be replaced.
std::string existsMessage(const std::filesystem::path& target);

// Removes temporary files of this program's naming in `folder` whose
// process is gone: what an earlier run left when it was killed.
void removeStaleTemporaries(const std::filesystem::path& folder);

} // namespace quillmar::cli
