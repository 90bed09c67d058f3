/*
 * Recognises the script names that the engine calls by itself and gives the table row describing
 * each, whatever the case of the name. Rows are of two kinds: fixed names, found through a hash
 * map, and families, whose name is a prefix followed by a weapon suffix. findEntryPoint lowers the
 * name, tries the map, then the families. The map and the family list are built from the table on
 * first use and point into it, so the returned rows live as long as the program.
 */
#include "quillmar/EntryPoints.h"

#include "quillmar/AsciiCase.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace quillmar {
namespace {

// The first string of a row is the key that lowered names are compared with, so it must be in
// lower case; the second is the spelling to show. The third field marks a family. The number after
// the parameter names is how many of them there are.
constexpr EntryPoint Table[] = {
    {"create", "Create", false, {}, 0, false, "Started once when the unit comes into the world."},
    {"startmoving", "StartMoving", false, {}, 0, false, "Started when the unit begins to move."},
    {"stopmoving", "StopMoving", false, {}, 0, false, "Started when the unit comes to a halt."},
    {"activate", "Activate", false, {}, 0, false, "Started when the unit is switched on."},
    {"deactivate", "Deactivate", false, {}, 0, false, "Started when the unit is switched off."},
    {"go", "Go", false, {}, 0, false, "Started when the unit is ordered to start its work."},
    {"stopbuilding", "StopBuilding", false, {}, 0, false, "Started when the unit stops building."},
    {"killed",
     "Killed",
     false,
     {"severity", "corpsetype"},
     2,
     false,
     "Started when the unit dies, with how hard it was hit; the engine reads `corpsetype` back to choose what the "
     "unit leaves behind."},
    {"startbuilding",
     "StartBuilding",
     false,
     {"heading", "pitch"},
     2,
     false,
     "Started when the unit begins to build, with the direction of what it builds."},
    {"querynanopiece",
     "QueryNanoPiece",
     false,
     {"piecenum"},
     1,
     true,
     "The engine reads `piecenum` back: the piece the build beam comes from."},
    {"querybuildinfo",
     "QueryBuildInfo",
     false,
     {"piecenum"},
     1,
     true,
     "The engine reads `piecenum` back: the piece new units are built at."},
    {"querytransport",
     "QueryTransport",
     false,
     {"piecenum", "height"},
     2,
     true,
     "The engine reads `piecenum` back: the piece a unit being picked up is attached to."},
    {"setmaxreloadtime",
     "SetMaxReloadTime",
     false,
     {"reloadtime"},
     1,
     false,
     "Started once with the longest reload time of the unit's weapons."},
    {"rockunit",
     "RockUnit",
     false,
     {"anglex", "anglez"},
     2,
     false,
     "Started when the unit fires, with the direction to rock it in."},
    {"hitbyweapon",
     "HitByWeapon",
     false,
     {"anglex", "anglez"},
     2,
     false,
     "Started when a weapon hits the unit, with the direction the hit came from."},
    {"transportpickup",
     "TransportPickup",
     false,
     {"unitid"},
     1,
     false,
     "Started when the transport is to pick up a unit."},
    {"transportdrop",
     "TransportDrop",
     false,
     {"unitid", "position"},
     2,
     false,
     "Started when the transport is to set a unit down at a position."},
    {"begintransport",
     "BeginTransport",
     false,
     {"height"},
     1,
     false,
     "Started when a unit is being loaded, with its height."},
    {"setsfxoccupy",
     "SetSFXOccupy",
     false,
     {"terrain"},
     1,
     false,
     "Started when the kind of ground under the unit changes."},
    {"setdirection", "SetDirection", false, {"heading"}, 1, false, "Started with the unit's new heading."},
    {"setspeed", "SetSpeed", false, {"speed"}, 1, false, "Started with the unit's new speed."},
    {"sweetspot",
     "SweetSpot",
     false,
     {"piecenum"},
     1,
     true,
     "The engine reads `piecenum` back: the piece other units aim at."},
    {"aimfrom",
     "AimFrom",
     true,
     {"piecenum"},
     1,
     true,
     "The engine reads `piecenum` back: the piece the weapon aims from."},
    {"aim",
     "Aim",
     true,
     {"heading", "pitch"},
     2,
     false,
     "Started when the weapon is to aim at a target, with its heading and pitch; the weapon fires once the script "
     "returns 1 (TRUE)."},
    {"query",
     "Query",
     true,
     {"piecenum"},
     1,
     true,
     "The engine reads `piecenum` back: the piece the weapon's shot leaves from."},
    {"fire", "Fire", true, {}, 0, false, "Started when the weapon has fired."},
};

// Expects lowered text. Accepts primary, secondary, tertiary and weapon1 to weapon16.
bool isWeaponSuffix(std::string_view s) {
    if (s == "primary" || s == "secondary" || s == "tertiary") return true;
    if (!s.starts_with("weapon")) return false;
    s.remove_prefix(6);
    // At most two digits, so the number below cannot overflow, and no leading zero: "weapon0" and
    // "weapon01" are refused here, "weapon17" by the range at the end.
    if (s.empty() || s.size() > 2 || s[0] == '0') return false;
    int n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 16;
}

} // namespace

std::span<const EntryPoint> entryPoints() { return Table; }

// Every script's name of a file is looked up: the fixed ones by a hash of
// the name lowered on the stack, the families by their first letters.
const EntryPoint* findEntryPoint(std::string_view name) {
    // No entry point's name is longer than 20 letters ("AimFromSecondary"
    // and the like).
    constexpr std::size_t Longest = 20;
    // Must come before the copy into `lowered`, which has room for just this many characters. A
    // longer entry point added to the table needs a larger Longest.
    if (name.size() > Longest) return nullptr;
    static const std::unordered_map<std::string_view, const EntryPoint*> fixed = [] {
        std::unordered_map<std::string_view, const EntryPoint*> map;
        // Families stay out of the map, so a bare "aim" is not an entry point: it misses here and
        // then fails the test of its last letter.
        for (const EntryPoint& e : Table)
            if (!e.family) map.emplace(e.name, &e);
        return map;
    }();
    char lowered[Longest];
    std::transform(name.begin(), name.end(), lowered, asciiLower);
    // The buffer has no NUL at its end, so the view carries the length. It points to the stack and
    // must not outlive this call; what is returned comes from the table.
    const std::string_view lower(lowered, name.size());
    if (const auto found = fixed.find(lower); found != fixed.end()) return found->second;
    // A family's names end in Primary, Secondary, Tertiary or WeaponN: most
    // scripts' names are passed on their last letter, and the rest are tried
    // against the families alone.
    if (lower.empty()) return nullptr;
    const char last = lower.back();
    // 'y' ends all three worded suffixes and a digit ends the numbered ones. A new kind of suffix
    // in isWeaponSuffix has to pass this test too.
    if (last != 'y' && (last < '0' || last > '9')) return nullptr;
    static const std::vector<const EntryPoint*> families = [] {
        std::vector<const EntryPoint*> list;
        for (const EntryPoint& e : Table)
            if (e.family) list.push_back(&e);
        return list;
    }();
    // The whole rest of the name must be a suffix, so the order of the families does not matter:
    // "aimfromweapon2" starts with "aim" as well, but "fromweapon2" is no weapon suffix, and only
    // "aimfrom" matches.
    for (const EntryPoint* e : families)
        if (lower.size() > e->name.size() && lower.starts_with(e->name) && isWeaponSuffix(lower.substr(e->name.size())))
            return e;
    return nullptr;
}

} // namespace quillmar
