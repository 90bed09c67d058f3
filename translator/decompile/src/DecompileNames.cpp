#include "DecompileNames.h"

#include "quillmar/AsciiCase.h"
#include "quillmar/Codepage.h"
#include "quillmar/Instructions.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace quillmar {
namespace {

constexpr std::string_view CrLf = "\r\n";
// Beyond this many statics the declaration would be most of the text; a
// header that claims more is taken as damaged.
constexpr std::size_t MaxStatics = std::size_t{1} << 20;

// The words the language reserves (the hyphenated ones cannot be names anyway).
constexpr std::string_view Keywords[] = {
    "var", "if", "else", "while", "move", "turn", "spin", "show", "hide", "cache", "shade", "sleep", "signal",
    "explode", "set", "return", "piece", "get", "rand", "to", "speed", "now", "around", "along", "accelerate",
    "decelerate", "from", "type",
};

struct EntryPoint {
    std::string_view name;
    std::array<std::string_view, 2> parameters;
    std::uint8_t count;
    bool pieceParameter;
};

// The scripts the engine starts by name, with the parameters it passes and
// reads back; the weapon families are matched by prefix below.
constexpr EntryPoint Fixed[] = {
    {"create", {}, 0, false},          {"startmoving", {}, 0, false},      {"stopmoving", {}, 0, false},
    {"activate", {}, 0, false},        {"deactivate", {}, 0, false},       {"go", {}, 0, false},
    {"stopbuilding", {}, 0, false},    {"killed", {"severity", "corpsetype"}, 2, false},
    {"startbuilding", {"heading", "pitch"}, 2, false},
    {"querynanopiece", {"piecenum"}, 1, true}, {"querybuildinfo", {"piecenum"}, 1, true},
    {"querytransport", {"piecenum", "height"}, 2, true}, {"setmaxreloadtime", {"reloadtime"}, 1, false},
    {"rockunit", {"anglex", "anglez"}, 2, false}, {"hitbyweapon", {"anglex", "anglez"}, 2, false},
    {"transportpickup", {"unitid"}, 1, false}, {"transportdrop", {"unitid", "position"}, 2, false},
    {"begintransport", {"height"}, 1, false},  {"setsfxoccupy", {"terrain"}, 1, false},
    {"setdirection", {"heading"}, 1, false},   {"setspeed", {"speed"}, 1, false},
};
constexpr EntryPoint Families[] = {
    {"aimfrom", {"piecenum"}, 1, true}, {"aim", {"heading", "pitch"}, 2, false},
    {"query", {"piecenum"}, 1, true},   {"fire", {}, 0, false},
};

bool isWeaponSuffix(std::string_view s) {
    if (s == "primary" || s == "secondary" || s == "tertiary") return true;
    if (s.substr(0, 6) != "weapon") return false;
    s.remove_prefix(6);
    if (s.empty() || s.size() > 2 || s[0] == '0') return false;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 16;
}

const EntryPoint* entryPoint(std::string_view name) {
    const std::string lower = asciiLowered(name);
    for (const EntryPoint& e : Fixed)
        if (lower == e.name) return &e;
    for (const EntryPoint& e : Families)
        if (lower.size() > e.name.size() && lower.compare(0, e.name.size(), e.name) == 0 &&
            isWeaponSuffix(std::string_view(lower).substr(e.name.size())))
            return &e;
    return nullptr;
}

bool isIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool isKeyword(std::string_view lower) {
    return std::find(std::begin(Keywords), std::end(Keywords), lower) != std::end(Keywords);
}

} // namespace

UnitNames::UnitNames(const CobView& view, const std::vector<std::int32_t>& leading,
                     const std::vector<std::int32_t>& calls, DiagnosticSink* warnings)
    : view_(view) {
    const auto warn = [&](DiagnosticPlace place, std::string message) {
        if (warnings) warnings->report({Severity::Warning, std::move(place), std::move(message)});
    };
    const WordTable pieceTable{view.image(), view.header().PieceNameTableOffset, view.pieceCount()};
    const auto placeOf = [&](bool isPiece, std::size_t i) {
        return isPiece ? DiagnosticPlace::tableEntry("piece name table", static_cast<std::int64_t>(i),
                                                     pieceTable.offset + 4 * static_cast<std::int64_t>(i))
                       : DiagnosticPlace::scriptWord(static_cast<std::int64_t>(i), messageText(view.scriptName(i)));
    };

    // Pieces and scripts share one space of names.
    std::unordered_map<std::string, std::pair<bool, std::size_t>> seen;
    lowered_.reserve(view.pieceCount() + view.scriptCount() + std::size(Keywords) + 32);
    const auto check = [&](bool isPiece, std::size_t i, std::string_view name) {
        const char* what = isPiece ? "piece" : "script";
        std::string lower = asciiLowered(name);
        if (!isIdentifier(name))
            warn(placeOf(isPiece, i), std::string("the ") + what + " name \"" + messageText(name) +
                                          "\" is not a name of the language; it is written as it stands");
        else if (isKeyword(lower))
            warn(placeOf(isPiece, i), std::string("the ") + what + " name \"" + messageText(name) +
                                          "\" is a word of the language; it is written as it stands");
        const auto [it, fresh] = seen.try_emplace(lower, isPiece, i);
        if (!fresh)
            warn(placeOf(isPiece, i), std::string("the ") + what + " name \"" + messageText(name) + "\" is the same as " +
                                          (it->second.first ? "piece " : "script ") + std::to_string(it->second.second) +
                                          "'s, letter case ignored");
    };
    for (std::size_t i = 0; i < view.pieceCount(); ++i) check(true, i, view.pieceName(i));
    for (std::size_t i = 0; i < view.scriptCount(); ++i) check(false, i, view.scriptName(i));
    for (auto& [lower, where] : seen) lowered_.push_back(lower);
    for (std::string_view k : Keywords) lowered_.emplace_back(k);
    for (const std::string& s : lowered_) taken_.insert(s);

    for (std::size_t i = 0; i < view.soundCount(); ++i) {
        const std::string_view name = view.soundName(i);
        if (std::any_of(name.begin(), name.end(), [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; }))
            warn(DiagnosticPlace::tableEntry("sound name table", static_cast<std::int64_t>(i),
                                             view.header().SoundNameTableOffset + 4 * static_cast<std::int64_t>(i)),
                 "the sound name \"" + messageText(name) + "\" holds a quote or a control character; it is written as it stands");
    }

    std::size_t statics = static_cast<std::size_t>(std::max(view.staticCount(), 0));
    if (statics > MaxStatics) {
        warn(DiagnosticPlace::headerField("StaticVarCount"),
             std::to_string(statics) + " statics are more than the " + std::to_string(MaxStatics) +
                 " the source declares; the code's uses of the rest cannot be rebuilt");
        statics = MaxStatics;
    }
    statics_.reserve(statics);
    for (std::size_t i = 0; i < statics; ++i) statics_.push_back(unique(std::string("s").append(std::to_string(i))));

    scripts_.resize(view.scriptCount());
    for (std::size_t i = 0; i < view.scriptCount(); ++i) {
        ScriptInfo& info = scripts_[i];
        std::int64_t wanted = 0;
        if (const EntryPoint* e = entryPoint(view.scriptName(i))) {
            info.entry = static_cast<std::int8_t>(e >= std::begin(Fixed) && e < std::end(Fixed) ? e - Fixed
                                                                                                  : std::ssize(Fixed) + (e - Families));
            info.pieceParameter = e->pieceParameter;
            wanted = e->count;
        } else if (calls[i] > 0) {
            wanted = calls[i];
        }
        info.parameters = static_cast<std::size_t>(std::min<std::int64_t>(wanted, leading[i]));
        if (info.parameters == 0) info.pieceParameter = false;
    }
}

std::string UnitNames::unique(std::string name) const {
    for (;;) {
        const std::string lower = asciiLowered(name);
        if (!taken_.contains(lower)) return name;
        name += '_';
    }
}

std::string UnitNames::localName(std::size_t script, std::size_t index) const {
    const ScriptInfo& info = scripts_[script];
    if (info.entry >= 0 && index < info.parameters) {
        const auto row = static_cast<std::size_t>(info.entry);
        const EntryPoint& e = row < std::size(Fixed) ? Fixed[row] : Families[row - std::size(Fixed)];
        return unique(std::string(e.parameters[index]));
    }
    return unique(std::string("v").append(std::to_string(index)));
}

void UnitNames::writeDeclarations(std::string& out) const {
    const auto list = [&](std::string_view keyword, std::size_t count, auto nameOf) {
        if (count == 0) return;
        out += keyword;
        out += ' ';
        for (std::size_t i = 0; i < count; ++i) {
            if (i) out += ',';
            if (i) out += i % 8 == 0 ? "\r\n\t" : " ";
            out += nameOf(i);
        }
        out += ';';
        out += CrLf;
    };
    list("piece", view_.pieceCount(), [&](std::size_t i) { return view_.pieceName(i); });
    list("static-var", statics_.size(), [&](std::size_t i) { return std::string_view(statics_[i]); });
}

} // namespace quillmar
