#pragma once

// The bracket forms of constants in linear and angular places, `[x]` and
// `<x>`, under the settings a file was made with, and the choice of those
// settings from the constants a file holds.

#include "quillmar/Settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillmar {

// What a bracket's 1 is worth: `per` / `over` words ([1] is linear / 1,
// <1> is circle / 360).
struct BracketUnit {
    std::int64_t per = 1, over = 1;
};
BracketUnit linearUnit(const Settings& settings);
BracketUnit angularUnit(const Settings& settings);

// The most digits after the point a bracket constant is written with.
inline constexpr int MaxBracketPlaces = 6;

// The word a bracket constant of `scaled` / 10^places gives, as the compiler
// converts it: the exact product, truncated toward zero or rounded to the
// nearest with halves away from zero.
std::int64_t bracketWord(std::int64_t scaled, int places, BracketUnit unit, Rounding rounding);

// The decimal of the fewest places (at most MaxBracketPlaces) that converts
// back to `word`; among those the closest to word / unit, then the smaller.
// Appends it (sign, digits, point) to `out` when given and returns its
// places; -1, with nothing appended, when no such decimal exists.
int bracketDecimal(std::int32_t word, BracketUnit unit, Rounding rounding, std::string* out);

// The text of a constant in a linear or angular place under `settings`: a
// whole operand in brackets wherever a decimal gives its word back; one
// inside an expression there (not `whole`) only as a short decimal of at
// least one unit (`<25.035> * s / 100`, not `<0.01> * s`); else the number.
void appendPlaceConstant(std::int32_t word, bool linear, bool whole, const Settings& settings, std::string& out);

// A constant in a bracket place: its word and whether the place is linear.
struct BracketPlace {
    std::int32_t word = 0;
    bool linear = false;
    friend bool operator==(const BracketPlace&, const BracketPlace&) = default;
    friend bool operator<(const BracketPlace& a, const BracketPlace& b) {
        return a.word != b.word ? a.word < b.word : a.linear < b.linear;
    }
};

// The units are chosen as the linear, circle and rounding of real compilers
// under which the fewest of a file's places need more than three decimals
// (or have none); a tie keeps `given`'s. Values `fixed` gives are not
// changed. The places may be counted apart, list by list, and the counts
// summed.
inline constexpr std::size_t UnitChoices = 13;
using UnitCounts = std::array<std::size_t, UnitChoices>;
// The settings weighed, `given` first.
std::array<Settings, UnitChoices> unitChoices(const Settings& given, const SettingValues& fixed);
// Adds to hard[c] how many of `places` need more than three decimals (or
// have none) under choices[c]. `places` is sorted in place.
void countHardPlaces(std::span<BracketPlace> places, const std::array<Settings, UnitChoices>& choices,
                     UnitCounts& hard);
// The choice with the fewest, the first of a tie.
std::size_t fewestHard(const UnitCounts& hard);

} // namespace quillmar
