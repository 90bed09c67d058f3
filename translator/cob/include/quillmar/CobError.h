#pragma once

#include <stdexcept>
#include <string>

namespace quillmar {

// The one exception type the translator throws. Its message says what went
// wrong and where: the header field, table entry or offset, or for a code
// word the script, word index, instruction and operand involved.
class CobError : public std::runtime_error {
public:
    explicit CobError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace quillmar
