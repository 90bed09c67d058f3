#pragma once

#include "quillmar/Diagnostic.h"
#include "quillmar/TextLimit.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmar {

// Every word of every script: its index in the code block (as jumps count
// it), the word in hex, the instruction with its operands resolved (piece
// and script names, axes, jump targets with a label at each target) and the
// stack depth before it; words no instruction claims are shown as data.
// The text is Windows-1252 with CR LF line ends, as the listing's.
// Throws CobError when the file cannot be read at all, or when the text
// would grow beyond `textLimit` bytes; what it can read around is reported
// to `warnings`.
std::string disassembleCob(std::string_view image, DiagnosticSink* warnings = nullptr,
                           std::size_t textLimit = DefaultTextLimit);

} // namespace quillmar
