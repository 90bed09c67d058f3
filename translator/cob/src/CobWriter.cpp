#include "quillmar/CobWriter.h"

#include "quillmar/CobError.h"
#include "quillmar/CobHeader.h"

#include <algorithm>
#include <limits>

namespace quillmar {
namespace {

void put32(char* at, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    at[0] = static_cast<char>(u & 0xFF);
    at[1] = static_cast<char>((u >> 8) & 0xFF);
    at[2] = static_cast<char>((u >> 16) & 0xFF);
    at[3] = static_cast<char>((u >> 24) & 0xFF);
}

} // namespace

std::string writeCob(const CobUnit& unit, CobLayout* layoutOut) {
    const std::int32_t version = unit.version ? unit.version : unit.sounds.empty() ? 4 : 6;
    const bool soundTable = version == 6;
    CobLayout where;
    where.headerSize = soundTable ? CobHeader::SoundSize : CobHeader::Size;

    // Sizes first, in 64 bits, so that a unit too large for 32-bit offsets
    // is refused before anything is laid out.
    std::int64_t codeWords = 0;
    for (const auto& script : unit.scripts) codeWords += static_cast<std::int64_t>(script.code.size());
    std::int64_t nameBytes = 0;
    for (const auto& script : unit.scripts) nameBytes += static_cast<std::int64_t>(script.name.size()) + 1;
    for (const auto& piece : unit.pieces) nameBytes += static_cast<std::int64_t>(piece.size()) + 1;
    if (soundTable)
        for (const auto& sound : unit.sounds) nameBytes += static_cast<std::int64_t>(sound.size()) + 1;
    const std::int64_t tableWords = 2 * static_cast<std::int64_t>(unit.scripts.size()) +
                                    static_cast<std::int64_t>(unit.pieces.size()) +
                                    (soundTable ? static_cast<std::int64_t>(unit.sounds.size()) : 0);
    const std::int64_t total = where.headerSize + 4 * (codeWords + tableWords) + nameBytes;
    if (total > std::numeric_limits<std::int32_t>::max())
        throw CobError("the unit needs " + std::to_string(total) + " bytes, more than a COB file can address");

    std::string image(static_cast<std::size_t>(total), '\0');
    char* const base = image.data();
    std::int32_t at = where.headerSize;

    where.codeOffset = at;
    std::int32_t index = 0;
    for (const auto& script : unit.scripts) {
        where.scriptStarts.push_back(index);
        for (const std::int32_t w : script.code) {
            put32(base + at, w);
            at += 4;
        }
        index += static_cast<std::int32_t>(script.code.size());
    }
    where.codeWords = index;

    where.scriptStartTable = at;
    for (const std::int32_t start : where.scriptStarts) {
        put32(base + at, start);
        at += 4;
    }
    where.scriptNameTable = at;
    at += 4 * static_cast<std::int32_t>(unit.scripts.size());
    where.pieceNameTable = at;
    at += 4 * static_cast<std::int32_t>(unit.pieces.size());
    if (soundTable) {
        where.soundNameTable = at;
        at += 4 * static_cast<std::int32_t>(unit.sounds.size());
    }
    const auto names = [&](const auto& list, auto name, std::vector<std::int32_t>& offsets, std::int32_t table) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string& text = name(list[i]);
            offsets.push_back(at);
            put32(base + table + 4 * static_cast<std::int32_t>(i), at);
            std::copy(text.begin(), text.end(), base + at); // the NUL is already there
            at += static_cast<std::int32_t>(text.size()) + 1;
        }
    };
    names(
        unit.scripts, [](const CobUnit::Script& s) -> const std::string& { return s.name; }, where.scriptNameOffsets,
        where.scriptNameTable);
    names(
        unit.pieces, [](const std::string& s) -> const std::string& { return s; }, where.pieceNameOffsets,
        where.pieceNameTable);
    if (soundTable)
        names(
            unit.sounds, [](const std::string& s) -> const std::string& { return s; }, where.soundNameOffsets,
            where.soundNameTable);

    const std::int32_t header[13] = {
        version,
        static_cast<std::int32_t>(unit.scripts.size()),
        static_cast<std::int32_t>(unit.pieces.size()),
        where.codeWords,
        unit.staticCount,
        0,
        where.scriptStartTable,
        where.scriptNameTable,
        where.pieceNameTable,
        where.codeOffset,
        where.scriptNameOffsets.empty() ? at : where.scriptNameOffsets.front(),
        where.soundNameTable,
        static_cast<std::int32_t>(unit.sounds.size()),
    };
    for (int i = 0; i < where.headerSize / 4; ++i) put32(base + 4 * i, header[i]);
    if (layoutOut) *layoutOut = std::move(where);
    return image;
}

} // namespace quillmar
