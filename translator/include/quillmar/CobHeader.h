#pragma once

#include <cstdint>

namespace quillmar {

// The 44-byte header at the start of a COB file: eleven signed 32-bit
// little-endian fields, in file order.
struct CobHeader {
    std::int32_t Version = 0;
    std::int32_t ScriptCount = 0;
    std::int32_t PieceCount = 0;
    std::int32_t CodeEnd = 0;
    std::int32_t StaticVarCount = 0;
    std::int32_t Reserved1 = 0;
    std::int32_t ScriptStartTableOffset = 0;
    std::int32_t ScriptNameTableOffset = 0;
    std::int32_t PieceNameTableOffset = 0;
    std::int32_t CodeOffset = 0;
    std::int32_t Reserved2 = 0;

    static constexpr int Size = 44;

    // Versions 4 and 6 are read (and read alike); every other one is refused.
    static constexpr bool isAcceptedVersion(std::int32_t version) { return version == 4 || version == 6; }
};

} // namespace quillmar
