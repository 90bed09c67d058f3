#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmar {

// A unit as the standard layout stores it. Each script's words stand as they
// will run: jump targets are indices into the whole code block.
struct CobUnit {
    struct Script {
        std::string name; // Windows-1252 bytes
        std::vector<std::int32_t> code;
    };
    std::vector<std::string> pieces;
    std::vector<Script> scripts;
    std::vector<std::string> sounds; // in order of first use
    std::int32_t staticCount = 0;
    // 4, or 6 for a file with a sound table; 0 chooses by whether there are sounds.
    std::int32_t version = 0;
};

// Where the writer put each part, for callers that move or break them.
struct CobLayout {
    std::int32_t headerSize = 44;
    std::int32_t codeOffset = 0;
    std::int32_t codeWords = 0;
    std::int32_t scriptStartTable = 0;
    std::int32_t scriptNameTable = 0;
    std::int32_t pieceNameTable = 0;
    std::int32_t soundNameTable = 0;
    std::vector<std::int32_t> scriptStarts; // start word indices as written
    std::vector<std::int32_t> scriptNameOffsets;
    std::vector<std::int32_t> pieceNameOffsets;
    std::vector<std::int32_t> soundNameOffsets;
};

// The standard layout: the header (44 bytes, or 52 for version 6), the code,
// the script start, script name, piece name (and sound name) tables, then
// every name with one NUL: scripts, pieces, sounds. Word 3 is the number of
// code words and word 10 the offset of the first script name. Throws
// CobError when the unit does not fit in 32-bit offsets.
std::string writeCob(const CobUnit& unit, CobLayout* layout = nullptr);

} // namespace quillmar
