/*
 * Turns words into the decimals written in brackets and weighs which units suit a set of
 * constants, all in exact integer arithmetic. bracketWord converts a decimal to its word, and
 * bracketDecimal works backwards by putting candidate decimals through it, so a decimal is
 * accepted only if it gives the word back. appendPlaceConstant writes that result as text, while
 * countHardPlaces asks only for the number of places. To choose settings, unitChoices lays out the
 * candidates, countHardPlaces adds to a tally under the same index, and fewestHard returns the
 * index to use.
 */
#include "Brackets.h"

#include <algorithm>
#include <charconv>

namespace quillmar {
namespace {

constexpr std::int64_t Powers[MaxBracketPlaces + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// The values real compilers used.
constexpr std::int64_t RealLinear[] = {163840, 65536, 81920};
constexpr std::int64_t RealCircle[] = {65520, 65535};
constexpr Rounding RealRounding[] = {Rounding::Truncate, Rounding::Nearest};
// 1 for the given settings + 3 * 2 * 2 combinations = 13; a value added to a list above must be
// matched in UnitChoices.
static_assert(UnitChoices == 1 + std::size(RealLinear) * std::size(RealCircle) * std::size(RealRounding));

// Decimals of more places than this make a constant hard to read.
constexpr int ReadablePlaces = 3;

} // namespace

BracketUnit linearUnit(const Settings& settings) { return {settings.linear, 1}; }
// 65535 / 360 is not whole, so the unit stays a fraction and nothing is rounded before bracketWord
// divides.
BracketUnit angularUnit(const Settings& settings) { return {settings.circle, 360}; }

std::int64_t bracketWord(std::int64_t scaled, int places, BracketUnit unit, Rounding rounding) {
    // |scaled| < 2^31 * 360 * 10^6 and unit.per < 2^31 keep every product
    // below 2^63.
    const std::int64_t q = unit.over * Powers[places];
    const std::int64_t product = scaled * unit.per;
    if (rounding == Rounding::Truncate) return product / q;
    // Doubling before the division keeps the half: 5 / 2 gives (5 + 1) / 2 = 3, and 5 / 4 gives (2
    // + 1) / 2 = 1. The magnitude is used so that negative halves also go away from zero.
    const std::int64_t rounded = (2 * magnitude(product) / q + 1) / 2;
    return product < 0 ? -rounded : rounded;
}

int bracketDecimal(std::int32_t word, BracketUnit unit, Rounding rounding, std::string* out) {
    for (int places = 0; places <= MaxBracketPlaces; ++places) {
        // The decimal closest to word / unit is word * over * 10^places / per
        // scaled; the nearest decimals that give the word back lie on either
        // side of it, where the word's range of products begins or ends.
        const std::int64_t ideal = std::int64_t{word} * unit.over * Powers[places];
        std::int64_t below = ideal / unit.per;
        // Division truncates toward zero, so a negative quotient with a remainder is moved down to
        // the floor: -7 / 2 gives -3, then -4. Otherwise the two candidates would not enclose the
        // ideal.
        if (ideal % unit.per != 0 && ideal < 0) --below;
        std::int64_t best = 0;
        bool found = false;
        // With 65536 to the unit, 98304 fails at no places (1 gives 65536, 2 gives 131072); at one
        // place 15 gives it back, hence 1.5.
        for (const std::int64_t candidate : {below, below + 1}) {
            if (bracketWord(candidate, places, unit, rounding) != word) continue;
            if (found) {
                const std::int64_t a = magnitude(candidate * unit.per - ideal), b = magnitude(best * unit.per - ideal);
                if (a > b || (a == b && magnitude(candidate) >= magnitude(best))) continue;
            }
            best = candidate;
            found = true;
        }
        if (!found) continue;
        if (out) {
            // The sign is written apart because the whole part of -0.5 is 0 and would lose it.
            if (best < 0) *out += '-';
            char digits[24];
            const std::int64_t m = magnitude(best);
            out->append(digits, std::to_chars(digits, digits + sizeof digits, m / Powers[places]).ptr);
            if (places > 0) {
                *out += '.';
                // A leading 1 keeps the zeros after the point.
                const char* end =
                    std::to_chars(digits, digits + sizeof digits, m % Powers[places] + Powers[places]).ptr;
                // For 1005 at three places, 5 + 1000 prints as "1005" and its tail "005" follows
                // the point.
                out->append(digits + 1, static_cast<std::size_t>(end - digits - 1));
            }
        }
        return places;
    }
    return -1;
}

void appendPlaceConstant(std::int32_t word, bool linear, bool whole, const Settings& settings, std::string& out) {
    const std::size_t mark = out.size();
    out += linear ? '[' : '<';
    const BracketUnit unit = linear ? linearUnit(settings) : angularUnit(settings);
    const int places = bracketDecimal(word, unit, settings.rounding, &out);
    // The last test is |word| / unit >= 1 without a division: at circle 65520, 182 * 360 = 65520
    // passes and 181 stays a plain number.
    if (places >= 0 && (whole || (places <= ReadablePlaces && magnitude(word) * unit.over >= unit.per))) {
        out += linear ? ']' : '>';
        return;
    }
    // The bracket and perhaps digits are already in `out`; cutting back to the mark leaves the
    // caller's earlier text alone.
    out.resize(mark);
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, word).ptr);
}

std::array<Settings, UnitChoices> unitChoices(const Settings& given, const SettingValues& fixed) {
    std::array<Settings, UnitChoices> choices;
    choices.fill(given);
    // Slot 0 keeps `given` untouched, so the combinations start at 1.
    std::size_t c = 1;
    for (const std::int64_t linear : RealLinear)
        for (const std::int64_t circle : RealCircle)
            for (const Rounding rounding : RealRounding) {
                Settings& s = choices[c++];
                // A fixed value makes several slots equal; they tie, and the first is taken.
                s.linear = fixed.linear.value_or(linear);
                s.circle = fixed.circle.value_or(circle);
                s.rounding = fixed.rounding.value_or(rounding);
            }
    return choices;
}

void countHardPlaces(std::span<BracketPlace> places, const std::array<Settings, UnitChoices>& choices,
                     UnitCounts& hard) {
    // Sorting brings equal places together, so each distinct one is converted once per choice and
    // counted j - i times.
    std::sort(places.begin(), places.end());
    for (std::size_t c = 0; c < UnitChoices; ++c) {
        const Settings& s = choices[c];
        for (std::size_t i = 0; i < places.size();) {
            std::size_t j = i + 1;
            while (j < places.size() && places[j] == places[i]) ++j;
            const BracketPlace& p = places[i];
            const int needs = bracketDecimal(p.word, p.linear ? linearUnit(s) : angularUnit(s), s.rounding, nullptr);
            if (needs < 0 || needs > ReadablePlaces) hard[c] += j - i;
            i = j;
        }
    }
}

std::size_t fewestHard(const UnitCounts& hard) {
    std::size_t best = 0;
    for (std::size_t c = 1; c < UnitChoices; ++c)
        if (hard[c] < hard[best]) best = c;
    return best;
}

} // namespace quillmar
