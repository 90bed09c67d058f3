#include "quillmar/CobWriter.h"

#include "quillmar/CobError.h"
#include "quillmar/CobHeader.h"

#include <algorithm>
#include <bit>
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

// The words as the file stores them, little-endian, at the end of `out`.
void appendWords(std::string& out, const std::vector<std::int32_t>& words) {
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char*>(words.data()), 4 * words.size());
    } else {
        for (const std::int32_t w : words) {
            char bytes[4];
            put32(bytes, w);
            out.append(bytes, 4);
        }
    }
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

    // Written once, front to back, into room taken at once: no byte is
    // zeroed first, and the words of a script go in as one copy where the
    // machine's order is the file's.
    std::string image;
    image.reserve(static_cast<std::size_t>(total));
    image.append(static_cast<std::size_t>(where.headerSize), '\0'); // the header, filled in last
    const auto at = [&] { return static_cast<std::int32_t>(image.size()); };

    where.codeOffset = at();
    where.scriptStarts.reserve(unit.scripts.size());
    std::int32_t index = 0;
    for (const auto& script : unit.scripts) {
        where.scriptStarts.push_back(index);
        appendWords(image, script.code);
        index += static_cast<std::int32_t>(script.code.size());
    }
    where.codeWords = index;

    where.scriptStartTable = at();
    appendWords(image, where.scriptStarts);
    where.scriptNameTable = at();
    where.pieceNameTable = where.scriptNameTable + 4 * static_cast<std::int32_t>(unit.scripts.size());
    if (soundTable) where.soundNameTable = where.pieceNameTable + 4 * static_cast<std::int32_t>(unit.pieces.size());
    // Every name's offset, in the order the names follow the tables.
    std::int32_t name = (soundTable ? where.soundNameTable + 4 * static_cast<std::int32_t>(unit.sounds.size())
                                    : where.pieceNameTable + 4 * static_cast<std::int32_t>(unit.pieces.size()));
    const auto offsets = [&](const auto& list, auto text, std::vector<std::int32_t>& out) {
        out.reserve(list.size());
        for (const auto& item : list) {
            out.push_back(name);
            name += static_cast<std::int32_t>(text(item).size()) + 1;
        }
        appendWords(image, out);
    };
    const auto scriptName = [](const CobUnit::Script& s) -> const std::string& { return s.name; };
    const auto itself = [](const std::string& s) -> const std::string& { return s; };
    offsets(unit.scripts, scriptName, where.scriptNameOffsets);
    offsets(unit.pieces, itself, where.pieceNameOffsets);
    if (soundTable) offsets(unit.sounds, itself, where.soundNameOffsets);
    const auto names = [&](const auto& list, auto text) {
        for (const auto& item : list) {
            image += text(item);
            image += '\0';
        }
    };
    names(unit.scripts, scriptName);
    names(unit.pieces, itself);
    if (soundTable) names(unit.sounds, itself);
    char* const base = image.data();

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
        where.scriptNameOffsets.empty() ? at() : where.scriptNameOffsets.front(),
        where.soundNameTable,
        static_cast<std::int32_t>(unit.sounds.size()),
    };
    for (int i = 0; i < where.headerSize / 4; ++i) put32(base + 4 * i, header[i]);
    if (layoutOut) *layoutOut = std::move(where);
    return image;
}

} // namespace quillmar
