/*
 * Builds a COB image in one string: header, code words, script starts, name offset tables and,
 * last, the NUL-terminated names. There are two ways in: writeCob copies the code of a unit's
 * scripts itself, while finishCob takes an image that already holds header room and code. Both
 * settle the version, let imageSize refuse an oversized unit, then have layTables append the rest
 * and fill in the header. CobLayout gathers the offsets on the way; the header is written from it,
 * and a caller that passes a pointer receives it.
 */
#include "quillmar/CobWriter.h"

#include "quillmar/CobError.h"
#include "quillmar/CobHeader.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace quillmar {
namespace {

// Writes the low byte first whatever the machine's own order. The shifts work on an unsigned copy,
// so a negative value keeps its two's complement bits: -2 becomes FE FF FF FF.
void put32(char* at, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    at[0] = static_cast<char>(u & 0xFF);
    at[1] = static_cast<char>((u >> 8) & 0xFF);
    at[2] = static_cast<char>((u >> 16) & 0xFF);
    at[3] = static_cast<char>((u >> 24) & 0xFF);
}

// The tables and names after the code block, which ends `image`, and the
// header: `nameOf(i)` is script i's name, `where` holds the header's size
// and where the code and each script begin. `total` is the image's size.
template <typename NameOf>
void layTables(std::string& image, std::int32_t version, std::size_t scriptCount, NameOf nameOf,
               const std::vector<std::string>& pieces, const std::vector<std::string>& sounds, std::int32_t staticCount,
               CobLayout& where) {
    // Sound names go into the image for version 6 alone. imageSize gets the same condition from
    // its callers, and the two must agree or the size checked is not the size written.
    const bool soundTable = version == 6;
    const auto at = [&] { return static_cast<std::int32_t>(image.size()); };
    where.scriptStartTable = at();
    // The starts are word indices into the code, while the name tables below hold byte offsets
    // into the image.
    appendCobWords(image, where.scriptStarts);
    where.scriptNameTable = at();
    where.pieceNameTable = where.scriptNameTable + 4 * static_cast<std::int32_t>(scriptCount);
    if (soundTable) where.soundNameTable = where.pieceNameTable + 4 * static_cast<std::int32_t>(pieces.size());
    // Every name's offset, in the order the names follow the tables.
    std::int32_t name = (soundTable ? where.soundNameTable + 4 * static_cast<std::int32_t>(sounds.size())
                                    : where.pieceNameTable + 4 * static_cast<std::int32_t>(pieces.size()));
    // Hands out the running offset, then steps over the name and its NUL. With names starting at
    // byte 200, "Create" gets 200 and the next name 207.
    const auto offset = [&](std::size_t size, std::vector<std::int32_t>& out) {
        out.push_back(name);
        name += static_cast<std::int32_t>(size) + 1;
    };
    where.scriptNameOffsets.reserve(scriptCount);
    // Scripts, pieces, sounds: the offsets are given out in this order and the texts appended
    // below must follow it exactly, or the tables point at the wrong names.
    for (std::size_t i = 0; i < scriptCount; ++i) offset(nameOf(i).size(), where.scriptNameOffsets);
    appendCobWords(image, where.scriptNameOffsets);
    const auto offsets = [&](const std::vector<std::string>& list, std::vector<std::int32_t>& out) {
        out.reserve(list.size());
        for (const std::string& item : list) offset(item.size(), out);
        appendCobWords(image, out);
    };
    offsets(pieces, where.pieceNameOffsets);
    if (soundTable) offsets(sounds, where.soundNameOffsets);
    const auto append = [&](const std::string& text) {
        image += text;
        image += '\0';
    };
    for (std::size_t i = 0; i < scriptCount; ++i) append(nameOf(i));
    for (const std::string& piece : pieces) append(piece);
    if (soundTable)
        for (const std::string& sound : sounds) append(sound);
    // Taken after the last append, since growing the string may move its bytes.
    char* const base = image.data();

    // The order of these entries is the order of the words in the file. With no scripts there is
    // no first name offset, so the image's end stands in for it.
    const std::int32_t header[13] = {
        version,
        static_cast<std::int32_t>(scriptCount),
        static_cast<std::int32_t>(pieces.size()),
        where.codeWords,
        staticCount,
        0,
        where.scriptStartTable,
        where.scriptNameTable,
        where.pieceNameTable,
        where.codeOffset,
        where.scriptNameOffsets.empty() ? at() : where.scriptNameOffsets.front(),
        where.soundNameTable,
        static_cast<std::int32_t>(sounds.size()),
    };
    // The header's size decides how many words are written, so a header shorter than 13 words
    // leaves off the sound fields, which stand last for that reason.
    for (int i = 0; i < where.headerSize / 4; ++i) put32(base + 4 * i, header[i]);
}

// The image's size, in 64 bits, so that a unit too large for 32-bit offsets
// is refused before anything more is laid out.
template <typename NameOf>
std::int64_t imageSize(std::int32_t headerSize, std::int64_t codeWords, std::size_t scriptCount, NameOf nameOf,
                       const std::vector<std::string>& pieces, const std::vector<std::string>& sounds,
                       bool soundTable) {
    std::int64_t nameBytes = 0;
    for (std::size_t i = 0; i < scriptCount; ++i) nameBytes += static_cast<std::int64_t>(nameOf(i).size()) + 1;
    for (const auto& piece : pieces) nameBytes += static_cast<std::int64_t>(piece.size()) + 1;
    if (soundTable)
        for (const auto& sound : sounds) nameBytes += static_cast<std::int64_t>(sound.size()) + 1;
    // A script takes two table words, its start and its name's offset; a piece or a sound takes
    // one.
    const std::int64_t tableWords = 2 * static_cast<std::int64_t>(scriptCount) +
                                    static_cast<std::int64_t>(pieces.size()) +
                                    (soundTable ? static_cast<std::int64_t>(sounds.size()) : 0);
    // For 10 code words, one script "Create" and pieces "base" and "gun" without a sound table,
    // this is 4 * (10 + 4) + 7 + 5 + 4 = 72 bytes beyond the header.
    const std::int64_t total = headerSize + 4 * (codeWords + tableWords) + nameBytes;
    if (total > std::numeric_limits<std::int32_t>::max())
        throw CobError("the unit needs " + std::to_string(total) + " bytes, more than a COB file can address");
    return total;
}

// Zero asks for a choice by content: 6 with sounds, 4 without. Any other version is kept as given,
// even when there are sounds.
std::int32_t versionOf(std::int32_t version, bool hasSounds) { return version ? version : hasSounds ? 6 : 4; }

} // namespace

// `hasSounds` matters only when `version` is 0, which is why the writers below pass false once
// they have settled the version.
std::int32_t cobHeaderSize(std::int32_t version, bool hasSounds) {
    return versionOf(version, hasSounds) == 6 ? CobHeader::SoundSize : CobHeader::Size;
}

void appendCobWords(std::string& out, std::span<const std::int32_t> words) {
    // On a little-endian machine the words already lie in memory as the file wants them, so one
    // copy does; elsewhere they go through put32.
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

std::string writeCob(const CobUnit& unit, CobLayout* layoutOut) {
    const std::int32_t version = versionOf(unit.version, !unit.sounds.empty());
    CobLayout where;
    where.headerSize = cobHeaderSize(version, false);
    const auto nameOf = [&](std::size_t i) -> const std::string& { return unit.scripts[i].name; };
    std::int64_t codeWords = 0;
    // Summed in 64 bits so that the total can exceed 32 bits and still reach the check in
    // imageSize intact.
    for (const auto& script : unit.scripts) codeWords += static_cast<std::int64_t>(script.code.size());
    const std::int64_t total =
        imageSize(where.headerSize, codeWords, unit.scripts.size(), nameOf, unit.pieces, unit.sounds, version == 6);

    // Written once, front to back, into room taken at once: no byte is
    // zeroed first, and the words of a script go in as one copy where the
    // machine's order is the file's.
    std::string image;
    // imageSize counts every byte appended from here on, so the string does not have to grow
    // again.
    image.reserve(static_cast<std::size_t>(total));
    image.append(static_cast<std::size_t>(where.headerSize), '\0'); // the header, filled in last
    where.codeOffset = where.headerSize;
    where.scriptStarts.reserve(unit.scripts.size());
    // Counts words, not bytes: scripts of 3 and 5 words start at 0 and 3, and the code is 8 words
    // long. The narrowing is covered by the size check above.
    std::int32_t index = 0;
    for (const auto& script : unit.scripts) {
        where.scriptStarts.push_back(index);
        appendCobWords(image, script.code);
        index += static_cast<std::int32_t>(script.code.size());
    }
    where.codeWords = index;
    layTables(image, version, unit.scripts.size(), nameOf, unit.pieces, unit.sounds, unit.staticCount, where);
    // Moved out last, because layTables still fills in `where` and reads it for the header.
    if (layoutOut) *layoutOut = std::move(where);
    return image;
}

// `image` must begin with cobHeaderSize bytes of room for the same version and sounds, followed by
// whole code words and nothing else. The header bytes are overwritten and the tables appended in
// place.
void finishCob(std::string& image, const CobTables& tables, CobLayout* layoutOut) {
    const std::int32_t version = versionOf(tables.version, !tables.sounds.empty());
    CobLayout where;
    where.headerSize = cobHeaderSize(version, false);
    where.codeOffset = where.headerSize;
    const auto nameOf = [&](std::size_t i) -> const std::string& { return tables.scripts[i].name; };
    // The code's length is taken from the image itself: whatever follows the header room, in words
    // of four bytes.
    const std::int64_t codeWords =
        static_cast<std::int64_t>(image.size() - static_cast<std::size_t>(where.headerSize)) / 4;
    const std::int64_t total = imageSize(where.headerSize, codeWords, tables.scripts.size(), nameOf, tables.pieces,
                                         tables.sounds, version == 6);
    image.reserve(static_cast<std::size_t>(total));
    where.codeWords = static_cast<std::int32_t>(codeWords);
    where.scriptStarts.reserve(tables.scripts.size());
    // The caller's starts are written unchanged, so they must already be word indices counted from
    // the beginning of the code.
    for (const CobTables::Script& script : tables.scripts) where.scriptStarts.push_back(script.start);
    layTables(image, version, tables.scripts.size(), nameOf, tables.pieces, tables.sounds, tables.staticCount, where);
    if (layoutOut) *layoutOut = std::move(where);
}

} // namespace quillmar
