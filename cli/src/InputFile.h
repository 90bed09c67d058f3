#pragma once

#include <string>
#include <string_view>

namespace quillmar::cli {

// The bytes of one input file. A large regular file is mapped into memory
// where the system allows it, so it costs no copy; anything else is read as
// the translator reads files, with its checks and messages.
class InputFile {
public:
    explicit InputFile(const std::string& path); // throws CobError
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::string_view bytes() const { return bytes_; }

private:
    std::string copy_;
    void* mapping_ = nullptr;
    std::size_t mappedLength_ = 0;
    std::string_view bytes_;
};

} // namespace quillmar::cli
