#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// The five settings in which the compilers of real files differ. The
// defaults are the standard layout's.
enum class Rounding : std::uint8_t { Truncate, Nearest };
enum class Logic : std::uint8_t { Levels, Flat };
enum class Tail : std::uint8_t { Sound, CodeBlock, PerScript };

struct Settings {
    std::int64_t linear = 163840; // the word of [1]
    std::int64_t circle = 65520;  // <x> is x * circle / 360
    Rounding rounding = Rounding::Truncate;
    Logic logic = Logic::Levels;
    Tail tail = Tail::Sound;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// Settings some of which are given: one layer of where they come from (a
// source's pragmas, the user's run, a project file).
struct SettingValues {
    std::optional<std::int64_t> linear, circle;
    std::optional<Rounding> rounding;
    std::optional<Logic> logic;
    std::optional<Tail> tail;

    friend bool operator==(const SettingValues&, const SettingValues&) = default;

    // Sets one KEY from its VALUE as written ("linear", "65536"); on failure
    // the message says what is wrong and leaves the values as they were.
    // A key already given with another value is not checked here.
    std::optional<std::string> set(std::string_view key, std::string_view value);
    // "KEY=VALUE", blanks around either allowed.
    std::optional<std::string> setAssignment(std::string_view assignment);

    // Each value of this layer, else the one of `below`.
    SettingValues over(const SettingValues& below) const;
    Settings resolved(const Settings& defaults = {}) const;
    bool empty() const { return *this == SettingValues{}; }
};

// The keys in their order, and each value's spelling, for messages, pragmas
// and preference pages.
inline constexpr std::string_view SettingKeys[] = {"linear", "circle", "rounding", "logic", "tail"};
std::string_view spelling(Rounding value);
std::string_view spelling(Logic value);
std::string_view spelling(Tail value);

// `#pragma quillmar KEY=VALUE` lines, in key order, for each setting of
// `settings` that differs from the defaults; CR LF after each.
std::string pragmaLines(const Settings& settings);

} // namespace quillmar
