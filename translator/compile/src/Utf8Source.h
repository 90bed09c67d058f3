#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmar::bos {

// A source given in UTF-8 as the Windows-1252 text the lexer reads, line for
// line and column for column. A character Windows-1252 lacks, or a malformed
// byte, becomes '?'. In a comment that is all; anywhere else (a string,
// where a name stands) it is reported to `error` with its line and column:
// two sound names must never meet on one '?'.
using SourceError = std::function<void(std::int32_t line, std::int32_t column, std::string message)>;
std::string cp1252Source(std::string_view utf8, const SourceError& error);

} // namespace quillmar::bos
