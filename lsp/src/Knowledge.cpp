#include "Knowledge.h"

#include "quillmar/AsciiCase.h"

#include <array>

namespace quillmar::lsp {
namespace {

struct EntryPoint {
    std::string_view name; // lower case; a family's prefix when `family`
    bool family;
    std::string_view signature;
    std::string_view what;
};

// Families take a weapon's name after the prefix: Primary, Secondary,
// Tertiary or Weapon1 to Weapon16. The longer prefix comes first.
constexpr EntryPoint EntryPoints[] = {
    {"create", false, "Create()", "Started once when the unit comes into the world."},
    {"startmoving", false, "StartMoving()", "Started when the unit begins to move."},
    {"stopmoving", false, "StopMoving()", "Started when the unit comes to a halt."},
    {"activate", false, "Activate()", "Started when the unit is switched on."},
    {"deactivate", false, "Deactivate()", "Started when the unit is switched off."},
    {"go", false, "Go()", "Started when the unit is ordered to start its work."},
    {"stopbuilding", false, "StopBuilding()", "Started when the unit stops building."},
    {"killed", false, "Killed(severity, corpsetype)",
     "Started when the unit dies, with how hard it was hit; the engine reads `corpsetype` back to choose what "
     "the unit leaves behind."},
    {"startbuilding", false, "StartBuilding(heading, pitch)",
     "Started when the unit begins to build, with the direction of what it builds."},
    {"querynanopiece", false, "QueryNanoPiece(piecenum)",
     "The engine reads `piecenum` back: the piece the build beam comes from."},
    {"querybuildinfo", false, "QueryBuildInfo(piecenum)",
     "The engine reads `piecenum` back: the piece new units are built at."},
    {"querytransport", false, "QueryTransport(piecenum, height)",
     "The engine reads `piecenum` back: the piece a unit being picked up is attached to."},
    {"setmaxreloadtime", false, "SetMaxReloadTime(reloadtime)",
     "Started once with the longest reload time of the unit's weapons."},
    {"rockunit", false, "RockUnit(anglex, anglez)", "Started when the unit fires, with the direction to rock it in."},
    {"hitbyweapon", false, "HitByWeapon(anglex, anglez)",
     "Started when a weapon hits the unit, with the direction the hit came from."},
    {"transportpickup", false, "TransportPickup(unitid)", "Started when the transport is to pick up a unit."},
    {"transportdrop", false, "TransportDrop(unitid, position)",
     "Started when the transport is to set a unit down at a position."},
    {"begintransport", false, "BeginTransport(height)", "Started when a unit is being loaded, with its height."},
    {"setsfxoccupy", false, "SetSFXOccupy(terrain)", "Started when the kind of ground under the unit changes."},
    {"setdirection", false, "SetDirection(heading)", "Started with the unit's new heading."},
    {"setspeed", false, "SetSpeed(speed)", "Started with the unit's new speed."},
    {"sweetspot", false, "SweetSpot(piecenum)", "The engine reads `piecenum` back: the piece other units aim at."},
    {"aimfrom", true, "AimFrom…(piecenum)", "The engine reads `piecenum` back: the piece the weapon aims from."},
    {"aim", true, "Aim…(heading, pitch)",
     "Started when the weapon is to aim at a target, with its heading and pitch; the weapon fires once the "
     "script returns 1 (TRUE)."},
    {"query", true, "Query…(piecenum)", "The engine reads `piecenum` back: the piece the weapon's shot leaves from."},
    {"fire", true, "Fire…()", "Started when the weapon has fired."},
};

bool isWeaponName(std::string_view s) {
    if (s == "primary" || s == "secondary" || s == "tertiary") return true;
    if (!s.starts_with("weapon")) return false;
    s.remove_prefix(6);
    if (s.empty() || s.size() > 2 || s[0] == '0') return false;
    int n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n <= 16;
}

} // namespace

std::string entryPointText(std::string_view scriptName) {
    const std::string lower = asciiLowered(scriptName);
    for (const EntryPoint& e : EntryPoints) {
        const bool match =
            e.family ? lower.starts_with(e.name) && isWeaponName(std::string_view(lower).substr(e.name.size()))
                     : lower == e.name;
        if (match) return "Entry point `" + std::string(e.signature) + "`: " + std::string(e.what);
    }
    return {};
}

} // namespace quillmar::lsp
