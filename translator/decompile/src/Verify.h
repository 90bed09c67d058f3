#pragma once

// The self-check: the rebuilt text compiled again and compared, script by
// script, with the file's words.

#include "quillmar/CobView.h"
#include "quillmar/Decompiler.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillmar {

// Fills result.exact and result.verified, and reports each script that does
// not compile back to its words, naming the first word that differs; those
// not `rebuilt` were reported already. Script i's text is
// text[scriptStarts[i], scriptStarts[i + 1]), after the declarations.
void verifyRebuilt(const CobView& view, std::string_view text, const std::vector<std::size_t>& scriptStarts,
                   const std::vector<std::uint8_t>& rebuilt, unsigned threads, DecompileResult& result,
                   DiagnosticSink* warnings);

} // namespace quillmar
