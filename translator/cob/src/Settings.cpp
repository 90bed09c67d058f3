#include "quillmar/Settings.h"

#include <charconv>

namespace quillmar {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A positive whole number that fits a signed 32-bit word.
std::optional<std::int64_t> positive(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` rejects trailing text such as "12x", and empty text fails in from_chars.
    // Parsing into 64 bits lets 2147483648 be read whole and then refused by the range check.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > INT32_MAX)
        return std::nullopt;
    return value;
}

template <typename Enum, std::size_t N>
std::optional<Enum> named(std::string_view text, const std::string_view (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i]) return static_cast<Enum>(i);
    return std::nullopt;
}

// In these three tables a name's index is its enumerator's value: `named` casts the index to the
// enum and `spelling` indexes back. Reordering one without the other changes what a setting means.
constexpr std::string_view RoundingNames[] = {"truncate", "nearest"};
constexpr std::string_view LogicNames[] = {"levels", "flat"};
constexpr std::string_view TailNames[] = {"sound", "code-block", "per-script"};

template <std::size_t N>
std::string choices(const std::string_view (&names)[N]) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        // Three names give "sound, code-block or per-script", two give "truncate or nearest".
        if (i) text += i + 1 == N ? " or " : ", ";
        text += names[i];
    }
    return text;
}

} // namespace

std::string_view spelling(Rounding value) { return RoundingNames[static_cast<std::size_t>(value)]; }
std::string_view spelling(Logic value) { return LogicNames[static_cast<std::size_t>(value)]; }
std::string_view spelling(Tail value) { return TailNames[static_cast<std::size_t>(value)]; }

// Returns nullopt on success, otherwise the message to report; a refused value leaves the field as
// it was.
std::optional<std::string> SettingValues::set(std::string_view key, std::string_view value) {
    key = trimmed(key);
    value = trimmed(value);
    std::string bad = "'";
    bad.append(value).append("' is not a value of '").append(key).append("': ");
    if (key == "linear" || key == "circle") {
        const std::optional<std::int64_t> number = positive(value);
        if (!number) return bad + "expected a positive whole number";
        (key == "linear" ? linear : circle) = number;
    } else if (key == "rounding") {
        const auto v = named<Rounding>(value, RoundingNames);
        if (!v) return bad + "expected " + choices(RoundingNames);
        rounding = v;
    } else if (key == "logic") {
        const auto v = named<Logic>(value, LogicNames);
        if (!v) return bad + "expected " + choices(LogicNames);
        logic = v;
    } else if (key == "tail") {
        const auto v = named<Tail>(value, TailNames);
        if (!v) return bad + "expected " + choices(TailNames);
        tail = v;
    } else {
        std::string message = "unknown setting '";
        message.append(key).append("': expected ").append(choices(SettingKeys));
        return message;
    }
    return std::nullopt;
}

std::optional<std::string> SettingValues::setAssignment(std::string_view assignment) {
    // The first '=' splits, so in "tail=a=b" the value is "a=b", which `set` then refuses.
    const std::size_t eq = assignment.find('=');
    if (eq == std::string_view::npos) return "expected KEY=VALUE, found '" + std::string(trimmed(assignment)) + "'";
    return set(assignment.substr(0, eq), assignment.substr(eq + 1));
}

// A field counts as given when its optional holds something, whatever the value, so an explicit
// default here still beats `below`.
SettingValues SettingValues::over(const SettingValues& below) const {
    SettingValues merged;
    merged.linear = linear ? linear : below.linear;
    merged.circle = circle ? circle : below.circle;
    merged.rounding = rounding ? rounding : below.rounding;
    merged.logic = logic ? logic : below.logic;
    merged.tail = tail ? tail : below.tail;
    return merged;
}

Settings SettingValues::resolved(const Settings& defaults) const {
    // Filled by position: the order must stay that of the members of Settings.
    return {linear.value_or(defaults.linear), circle.value_or(defaults.circle), rounding.value_or(defaults.rounding),
            logic.value_or(defaults.logic), tail.value_or(defaults.tail)};
}

std::string pragmaLines(const Settings& settings) {
    // Settings equal to the defaults are left out, so all defaults give an empty string.
    const Settings defaults;
    std::string text;
    const auto line = [&](std::string_view key, std::string_view value) {
        text += "#pragma quillmar ";
        text += key;
        text += '=';
        text += value;
        text += "\r\n";
    };
    if (settings.linear != defaults.linear) line("linear", std::to_string(settings.linear));
    if (settings.circle != defaults.circle) line("circle", std::to_string(settings.circle));
    if (settings.rounding != defaults.rounding) line("rounding", spelling(settings.rounding));
    if (settings.logic != defaults.logic) line("logic", spelling(settings.logic));
    if (settings.tail != defaults.tail) line("tail", spelling(settings.tail));
    return text;
}

} // namespace quillmar
