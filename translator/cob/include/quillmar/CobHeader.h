#pragma once

#include <cstdint>

namespace quillmar {

// The header at the start of a COB file: eleven signed 32-bit little-endian
// fields in file order (44 bytes); version 6 files whose code starts at byte
// 52 or later add the sound table's two.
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
    std::int32_t Reserved2 = 0; // the offset of the first script name, which no reader uses
    std::int32_t SoundNameTableOffset = 0;
    std::int32_t SoundCount = 0;

    static constexpr int Size = 44;
    static constexpr int SoundSize = 52;

    bool hasSoundTable() const { return Version == 6 && CodeOffset >= SoundSize; }

    // Versions 4 and 6 are read (and read alike); every other one is refused.
    static constexpr bool isAcceptedVersion(std::int32_t version) { return version == 4 || version == 6; }
};

} // namespace quillmar
