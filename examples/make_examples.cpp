// Writes the bundled example COB files: small unit scripts laid out the way
// the script compiler lays them out (operands pushed as constants before the
// instruction that takes them, the speed before the target).
//
//   quillmar_make_examples DIR   writes DIR/tank.cob, DIR/factory.cob, ...

#include "CobBuilder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace quillmar::test;

namespace {

enum Axis : std::int32_t { X = 0, Y = 1, Z = 2 };

std::int32_t distance(double units) { return static_cast<std::int32_t>(std::lround(units * MoveUnit)); }
std::int32_t angle(double degrees) { return static_cast<std::int32_t>(std::lround(degrees * AngleUnit)); }

Words moveTo(std::int32_t piece, Axis axis, double target, double speed)
{
    return words({push(distance(speed)), push(distance(target)), {op::Move, piece, axis}});
}
Words moveNow(std::int32_t piece, Axis axis, double target)
{
    return words({push(distance(target)), {op::MoveNow, piece, axis}});
}
Words turnTo(std::int32_t piece, Axis axis, double degrees, double speed)
{
    return words({push(angle(speed)), push(angle(degrees)), {op::Turn, piece, axis}});
}
Words turnNow(std::int32_t piece, Axis axis, double degrees)
{
    return words({push(angle(degrees)), {op::TurnNow, piece, axis}});
}
Words spin(std::int32_t piece, Axis axis, double speed)
{
    return words({push(angle(speed)), {op::Spin, piece, axis}});
}
Words stopSpin(std::int32_t piece, Axis axis, double deceleration)
{
    return words({push(angle(deceleration)), {op::StopSpin, piece, axis}});
}
Words sleep(std::int32_t milliseconds) { return words({push(milliseconds), {op::Sleep}}); }
Words signal(std::int32_t mask) { return words({push(mask), {op::Signal}}); }
Words signalMask(std::int32_t mask) { return words({push(mask), {op::SetSignalMask}}); }
Words explode(std::int32_t piece, std::int32_t type) { return words({push(type), {op::Explode, piece}}); }
Words emitSfx(std::int32_t piece, std::int32_t type) { return words({push(type), {op::EmitSfx, piece}}); }
Words get(std::int32_t unitValue) { return words({push(unitValue), {op::Get}}); }
Words setValue(std::int32_t unitValue, std::int32_t value)
{
    return words({push(unitValue), push(value), {op::SetValue}});
}
Words startScript(std::int32_t script) { return {op::StartScript, script, 0}; }
Words callScript(std::int32_t script) { return {op::CallScript, script, 0}; }
Words returnValue(std::int32_t value) { return words({push(value), {op::Return}}); }

// Unit values and explosion types of the script language.
constexpr std::int32_t Activation = 1, Health = 4, InBuildStance = 5, BuildPercentLeft = 17, YardOpen = 18,
                       BuggerOff = 19;
constexpr std::int32_t Shatter = 1, Fall = 4, Smoke = 8, Fire = 16, BitmapOnly = 32;
constexpr std::int32_t BlackSmoke = 257;

std::string tank()
{
    enum Piece { base, turret, sleeve, barrel, flare };
    enum Script { Create, SmokeUnit, AimPrimary, FirePrimary, Killed };
    return CobBuilder()
        .pieces({"base", "turret", "sleeve", "barrel", "flare"})
        .script("Create", words({{op::Hide, flare}, startScript(SmokeUnit), returnValue(0)}))
        .script("SmokeUnit",
                words({get(BuildPercentLeft), {op::IfNot, 7}, sleep(400), {op::Jump, 0},
                       get(Health), push(66), {op::Less}, {op::IfNot, 28}, emitSfx(base, BlackSmoke),
                       sleep(250), {op::Jump, 9}, returnValue(0)}))
        .script("AimPrimary",
                words({signal(2), signalMask(2), turnTo(turret, Y, 35, 90), turnTo(sleeve, X, -12.5, 45),
                       {op::WaitForTurn, turret, Y}, {op::WaitForTurn, sleeve, X}, returnValue(1)}))
        .script("FirePrimary",
                words({{op::Show, flare}, moveNow(barrel, Z, -2.5), sleep(150), {op::Hide, flare},
                       moveTo(barrel, Z, 0, 5), returnValue(0)}))
        .script("Killed",
                words({{op::PushLocal, 0}, push(25), {op::LessEqual}, {op::IfNot, 15},
                       explode(barrel, BitmapOnly), explode(turret, BitmapOnly), returnValue(1),
                       explode(barrel, Fall | Smoke | Fire), explode(turret, Shatter), returnValue(2)}))
        .build();
}

std::string factory()
{
    enum Piece { base, pad, door1, door2, nano1, nano2, beam1, beam2 };
    enum Script { Create, Activate, Deactivate, StartBuilding, StopBuilding, OpenYard };
    return CobBuilder()
        .version(6)
        .pieces({"base", "pad", "door1", "door2", "nano1", "nano2", "beam1", "beam2"})
        .script("Create", words({{op::Hide, beam1}, {op::Hide, beam2}, {op::DontCache, door1},
                                 {op::DontCache, door2}, returnValue(0)}))
        .script("Activate", words({signal(1), signalMask(1), moveTo(door1, X, -12, 20), moveTo(door2, X, 12, 20),
                                   {op::WaitForMove, door1, X}, callScript(OpenYard),
                                   setValue(InBuildStance, 1), returnValue(0)}))
        .script("Deactivate", words({signal(1), signalMask(1), setValue(YardOpen, 0), setValue(BuggerOff, 1),
                                     moveTo(door1, X, 0, 20), moveTo(door2, X, 0, 20),
                                     setValue(InBuildStance, 0), returnValue(0)}))
        .script("StartBuilding", words({{op::Show, beam1}, {op::Show, beam2}, spin(pad, Y, 30), returnValue(0)}))
        .script("StopBuilding", words({{op::Hide, beam1}, {op::Hide, beam2}, stopSpin(pad, Y, 2), returnValue(0)}))
        .script("OpenYard", words({setValue(YardOpen, 1), get(YardOpen), push(0), {op::Equal}, {op::IfNot, 20},
                                   sleep(1500), {op::Jump, 0}, returnValue(0)}))
        .build();
}

std::string aircraft()
{
    enum Piece { base, wing1, wing2, thrust, jet };
    enum Script { Create, Activate, Deactivate, Killed };
    return CobBuilder()
        .pieces({"base", "wing1", "wing2", "thrust", "jet"})
        .script("Create", words({{op::Hide, jet}, get(Activation), push(0), {op::NotEqual}, {op::IfNot, 11},
                                 callScript(Activate), returnValue(0)}))
        .script("Activate", words({{op::Show, jet}, turnTo(wing1, Z, -90, 60), turnTo(wing2, Z, 90, 60),
                                   moveTo(thrust, Y, 1.25, 3), returnValue(0)}))
        .script("Deactivate", words({{op::Hide, jet}, turnNow(wing1, Z, 0), turnNow(wing2, Z, 0),
                                     moveNow(thrust, Y, 0), returnValue(0)}))
        .script("Killed", words({push(1), push(3), {op::Rand}, {op::PopLocal, 1}, {op::PushLocal, 1}, push(2),
                                 {op::Equal}, {op::IfNot, 16}, explode(wing1, Fall | Fire),
                                 explode(wing2, Shatter), explode(base, Fall | Smoke | Fire), returnValue(3)}))
        .build();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: quillmar_make_examples DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::vector<std::pair<const char*, std::string>> examples = {
        {"tank.cob", tank()}, {"factory.cob", factory()}, {"aircraft.cob", aircraft()}};
    for (const auto& [name, bytes] : examples) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "quillmar_make_examples: %s: cannot write\n", (dir / name).string().c_str());
            return 1;
        }
    }
    return 0;
}
