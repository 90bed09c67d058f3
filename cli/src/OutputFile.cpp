#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace quillmar::cli {

namespace fs = std::filesystem;

namespace {

// A name beside `target` that no other job or run picks: a per-run random
// part and a per-file counter.
fs::path temporaryNameFor(const fs::path& target)
{
    static const unsigned long long runId = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) ^ device();
    }();
    static std::atomic<unsigned long long> counter{0};
    std::string name = ".";
    name.append(target.filename().string()).append(".").append(std::to_string(runId));
    name.append("-").append(std::to_string(counter++)).append(".tmp");
    fs::path temporary = target;
    temporary.replace_filename(name);
    return temporary;
}

// A single write: the stream hands a block this large straight to the system.
std::string writeWhole(const fs::path& path, std::string_view bytes, const fs::path& shownName)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
    }
    if (!out)
        return "cannot write " + shownName.string() + ": " + std::generic_category().message(errno);
    return {};
}

} // namespace

std::string existsMessage(const fs::path& target)
{
    return target.string() + " exists; use --force to replace it";
}

bool isStreamTarget(const fs::path& target)
{
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    return fs::is_character_file(status) || fs::is_block_file(status) || fs::is_fifo(status) ||
           fs::is_socket(status);
}

std::string writeFileInPlace(const fs::path& target, std::string_view bytes, bool replace)
{
    if (isStreamTarget(target))
        return writeWhole(target, bytes, target);
    const fs::path temporary = temporaryNameFor(target);
    std::string failure = writeWhole(temporary, bytes, target);
    std::error_code error;
    // Checked again here, just before the rename, for files made meanwhile.
    if (failure.empty() && !replace && fs::exists(target, error))
        failure = existsMessage(target);
    if (failure.empty()) {
        fs::rename(temporary, target, error);
        if (error)
            failure = "cannot write " + target.string() + ": " + error.message();
    }
    if (!failure.empty())
        fs::remove(temporary, error);
    return failure;
}

} // namespace quillmar::cli
