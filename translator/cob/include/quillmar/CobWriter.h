#pragma once

#include <cstdint>
#include <span>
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

// A unit whose code block its maker lays out itself, straight into the
// image: each script's name and its first word in the block.
struct CobTables {
    struct Script {
        std::string name; // Windows-1252 bytes
        std::int32_t start = 0;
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

// The header's size for a unit of `version` (0 as in CobUnit): 44 bytes, or
// 52 with a sound table.
std::int32_t cobHeaderSize(std::int32_t version, bool hasSounds);

// The words as the file stores them, little-endian, at the end of `out`.
void appendCobWords(std::string& out, std::span<const std::int32_t> words);

// The standard layout around a code block laid out already: `image` holds
// the header's room (cobHeaderSize bytes) and then the block, in which
// `tables.scripts` say where each script begins. Appends the tables and
// names and fills in the header, as writeCob does. Throws CobError when the
// unit does not fit in 32-bit offsets.
void finishCob(std::string& image, const CobTables& tables, CobLayout* layout = nullptr);

} // namespace quillmar
