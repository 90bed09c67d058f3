#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmar {

// A script the engine starts by name: the parameters it passes, and what it
// does with them.
struct EntryPoint {
    std::string_view name;     // lower case; for a weapon family, the prefix of its names
    std::string_view spelling; // the name as sources write it (a family's prefix)
    bool family;               // named prefix + Primary, Secondary, Tertiary or Weapon1 ... Weapon16
    std::array<std::string_view, 2> parameters;
    std::uint8_t parameterCount;
    bool pieceParameter; // the engine reads the first parameter back as a piece number
    std::string_view what;
};

// Every entry point, the fixed names first, then the families (the longer
// prefix of two first).
std::span<const EntryPoint> entryPoints();

// The entry point a script of this name is, letter case ignored; nullptr
// for one the engine does not start.
const EntryPoint* findEntryPoint(std::string_view scriptName);

} // namespace quillmar
