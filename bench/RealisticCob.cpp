/*
 * Builds COB images full of pseudo-random scripts that come out the same for the same arguments.
 * Both entry points declare their pieces and static variables on a CobBuilder, then have a
 * UnitWriter add scripts to it one unit at a time. The writer draws each choice from one
 * generator, so adding, removing or reordering a draw changes everything after it. It also keeps
 * the piece count, the current unit's range of scripts and the current script's number of locals,
 * and draws operands only within these bounds.
 */
#include "RealisticCob.h"

#include "CobBuilder.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace quillmar::bench {
namespace {

using namespace quillmar::test;

// The order matters, since pieceNames takes names from the front: a count of 36 ends at "dish".
const std::vector<std::string> PiecePool = {
    "base",    "body",    "turret", "sleeve",  "barrel",  "flare", "lturret", "rturret", "lsleeve", "rsleeve",
    "lbarrel", "rbarrel", "lflare", "rflare",  "door1",   "door2", "pad",     "nano1",   "nano2",   "beam1",
    "beam2",   "wing1",   "wing2",  "thrust1", "thrust2", "leg1",  "leg2",    "leg3",    "leg4",    "foot1",
    "foot2",   "foot3",   "foot4",  "antenna", "radar",   "dish",  "hinge1",  "hinge2",  "arm1",    "arm2"};

// The scripts a unit may have; the first two every unit has.
const std::vector<std::string> ScriptPool = {
    "Create",         "Killed",       "Activate",          "Deactivate",       "SmokeUnit",
    "StartMoving",    "StopMoving",   "MotionControl",     "AimPrimary",       "AimFromPrimary",
    "FirePrimary",    "QueryPrimary", "AimSecondary",      "FireSecondary",    "AimWeapon1",
    "AimWeapon2",     "AimWeapon3",   "RestoreAfterDelay", "StartBuilding",    "StopBuilding",
    "QueryNanoPiece", "SweetSpot",    "HitByWeapon",       "SetMaxReloadTime", "Go",
    "Stop",           "RequestState", "TargetCleared"};

// Goes into the file's header field and also bounds the PushStatic operands, so the two must stay
// the same value.
constexpr std::int32_t StaticVarCount = 8;

// Writes the scripts of units, one unit at a time, into a builder.
class UnitWriter {
public:
    // The piece count must be at least 1, because piece() takes a remainder by it.
    UnitWriter(std::uint32_t seed, std::size_t pieceCount) : rng_(seed), pieceCount_(pieceCount) {}

    // Adds one unit's scripts, named with `suffix`, and returns the number of
    // code words and name bytes added.
    std::size_t addUnit(CobBuilder& builder, const std::string& suffix, int minScripts, int maxScripts, int maxWords) {
        std::vector<std::string> names = {"Create", "Killed"};
        const int count = between(minScripts, maxScripts);
        // Names are drawn with replacement, so one unit can hold a name twice. A count below 2
        // still leaves Create and Killed.
        while (static_cast<int>(names.size()) < count)
            names.push_back(ScriptPool[2 + below(static_cast<int>(ScriptPool.size()) - 2)]);
        // Set before any body is written, because a script may start or call one that comes later
        // in its unit. If the first unit had 14 scripts and this one has 12, its bodies refer to
        // scripts 14 to 25.
        unitFirst_ = scriptsWritten_;
        unitCount_ = static_cast<std::int32_t>(names.size());

        std::size_t bytes = 0;
        for (std::string& name : names) {
            // Skewed towards short scripts, as in real units.
            const double u = std::generate_canonical<double, 32>(rng_);
            // Squaring u pulls the length down: with maxWords 2000, u = 0.5 gives 50 + 487 = 537
            // words, where a linear draw would give 1025.
            const int target = 50 + static_cast<int>(u * u * (maxWords - 50));
            Words code = scriptBody(target);
            name += suffix;
            // Counted after the suffix is added and before the moves below, which give up the
            // contents of both name and code.
            bytes += 4 * code.size() + 8 + name.size() + 1;
            builder.script(std::move(name), std::move(code));
            ++scriptsWritten_;
        }
        return bytes;
    }

private:
    enum Axis : std::int32_t { X = 0, Y = 1, Z = 2 };

    // Needs n above 0. The remainder is taken from mt19937's raw output, whose sequence the
    // standard fixes, while the results of the standard distributions may differ between
    // libraries.
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    // Both ends are included: between(8, 60) is 8 + below(53).
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }

    std::int32_t piece() { return below(static_cast<int>(pieceCount_)); }
    std::int32_t axis() { return below(3); }
    std::int32_t local() { return below(locals_); }
    // Script numbers count through the whole file, so the draw is shifted to where the current
    // unit begins.
    std::int32_t unitScript() { return unitFirst_ + below(unitCount_); }
    static std::int32_t distance(double units) { return static_cast<std::int32_t>(std::lround(units * MoveUnit)); }
    static std::int32_t angle(double degrees) { return static_cast<std::int32_t>(std::lround(degrees * AngleUnit)); }

    static void append(Words& code, const Words& run) { code.insert(code.end(), run.begin(), run.end()); }

    // One condition on the stack: a local, a static or a unit value against a
    // constant, now and then two of them joined.
    void condition(Words& code) {
        auto single = [&] {
            switch (below(3)) {
            case 0: append(code, {op::PushLocal, local()}); break;
            case 1: append(code, {op::PushStatic, below(StaticVarCount)}); break;
            default: append(code, words({push(between(1, 20)), {op::Get}})); break;
            }
            append(code, push(between(0, 100)));
            static constexpr std::int32_t Comparisons[] = {op::Less, op::LessEqual, op::Equal, op::NotEqual};
            code.push_back(Comparisons[below(4)]);
        };
        single();
        // Each single() leaves one result, so the joining instruction has to follow both of them.
        if (chance(20)) {
            single();
            code.push_back(chance(50) ? op::CompareAnd : op::CompareOr);
        }
        // Comes last, so that it negates the whole condition, joined or not.
        if (chance(10)) code.push_back(op::CompareNot);
    }

    // A simple statement, the constants it takes pushed first, the speed
    // before the target.
    void statement(Words& code) {
        static constexpr std::int32_t Explosions[] = {1, 4, 8, 16, 32, 4 | 8 | 16, 1 | 32};
        // The number of case labels sets the weights: a move or a turn comes up 3 times in 24,
        // each other kind once. The operands are drawn inside braces, which evaluate from left to
        // right; as plain function arguments their order would be unspecified, and the bytes could
        // differ between compilers.
        switch (below(24)) {
        case 0:
        case 1:
        case 2:
            append(code, words({push(distance(between(1, 200) / 4.0)),
                                push(distance(between(-80, 80) / 4.0)),
                                {op::Move, piece(), axis()}}));
            break;
        case 3:
        case 4:
        case 5:
            append(code, words({push(angle(between(10, 400))),
                                push(angle(between(-360, 360) / 2.0)),
                                {op::Turn, piece(), axis()}}));
            break;
        case 6: append(code, words({push(distance(between(-40, 40) / 4.0)), {op::MoveNow, piece(), axis()}})); break;
        case 7: append(code, words({push(angle(between(-180, 180))), {op::TurnNow, piece(), axis()}})); break;
        case 8: append(code, words({push(angle(between(30, 600))), {op::Spin, piece(), Y}})); break;
        case 9: append(code, words({push(angle(between(1, 10))), {op::StopSpin, piece(), Y}})); break;
        case 10: append(code, {op::WaitForTurn, piece(), axis()}); break;
        case 11: append(code, {op::WaitForMove, piece(), axis()}); break;
        case 12: append(code, {op::Show, piece()}); break;
        case 13: append(code, {op::Hide, piece()}); break;
        case 14: append(code, words({push(between(3, 200) * 10), {op::Sleep}})); break;
        case 15: {
            // Drawn once and pushed twice, so the script signals the same mask that it then takes
            // on. Signalling first is the usual order, by which a script ends earlier runs of
            // itself and not the current one.
            const std::int32_t mask = 1 << below(6);
            append(code, words({push(mask), {op::Signal}, push(mask), {op::SetSignalMask}}));
            break;
        }
        case 16: append(code, words({push(Explosions[below(7)]), {op::Explode, piece()}})); break;
        case 17: append(code, words({push(chance(50) ? 256 | 1 : 1024), {op::EmitSfx, piece()}})); break;
        case 18: append(code, words({push(between(0, 100)), {op::PopLocal, local()}})); break;
        case 19: {
            static constexpr std::int32_t Arithmetic[] = {op::Add, op::Subtract, op::Multiply, op::Divide};
            // The same local is read and written back. The constant is 1 to 10, so Divide never
            // gets a zero.
            const std::int32_t var = local();
            append(code,
                   words({{op::PushLocal, var}, push(between(1, 10)), {Arithmetic[below(4)], op::PopLocal, var}}));
            break;
        }
        case 20:
            // The ranges do not meet, so the first bound is always below the second.
            append(code, words({push(between(0, 5)), push(between(6, 100)), {op::Rand, op::PopLocal, local()}}));
            break;
        // Nothing is pushed beforehand, which agrees with the 0 in the last word. The target may
        // be the script itself.
        case 21: append(code, {chance(50) ? op::StartScript : op::CallScript, unitScript(), 0}); break;
        case 22: append(code, words({push(between(1, 20)), push(between(0, 1)), {op::SetValue}})); break;
        default: append(code, words({push(between(1, 20)), {op::Get, op::PopLocal, local()}})); break;
        }
    }

    // IF blocks and WHILE loops around statements; jump targets are word
    // indices in the script.
    void block(Words& code, std::size_t until, int depth) {
        // The limit is tested only between items, so a block can run a little past it. An inner
        // block that starts at or past its limit stays empty, and its jump then leads straight on.
        while (code.size() < until) {
            // At depth 2 the kind is fixed to a plain statement without a draw, which ends the
            // recursion. Above that, 2 in 12 are IF blocks and 1 in 12 is a loop.
            const int kind = depth < 2 ? below(12) : 11;
            if (kind == 0 || kind == 1) {
                condition(code);
                code.push_back(op::IfNot);
                // The end of the block is not known yet, so a 0 holds its place. The place is kept
                // as an index because the vector may move its words as it grows. With the 0 at
                // word 16 and a body of 20 words, word 16 becomes 37.
                const std::size_t target = code.size();
                code.push_back(0);
                block(code, std::min(until, code.size() + between(8, 60)), depth + 1);
                code[target] = static_cast<std::int32_t>(code.size());
            } else if (kind == 2) {
                // Taken before the condition, so that each round tests it again.
                const auto start = static_cast<std::int32_t>(code.size());
                condition(code);
                code.push_back(op::IfNot);
                const std::size_t target = code.size();
                code.push_back(0);
                block(code, std::min(until, code.size() + between(8, 60)), depth + 1);
                // The loop sleeps 50 to 500 before it jumps back. The exit target is filled in
                // after the Jump, so that leaving the loop skips it.
                append(code, words({push(between(5, 50) * 10), {op::Sleep, op::Jump, start}}));
                code[target] = static_cast<std::int32_t>(code.size());
            } else {
                statement(code);
            }
        }
    }

    Words scriptBody(int targetWords) {
        Words code;
        // Must be set before block() runs, since local() draws below it; one CreateLocal follows
        // for each local.
        locals_ = between(1, 4);
        for (int i = 0; i < locals_; ++i) code.push_back(op::CreateLocal);
        // Three words are held back for the closing return. The target must be at least 3, or the
        // unsigned conversion would wrap to a huge limit.
        block(code, static_cast<std::size_t>(targetWords - 3), 0);
        // A block that ends the body has its jump target here, so some instruction must always
        // follow.
        append(code, words({push(between(0, 1)), {op::Return}}));
        return code;
    }

    std::mt19937 rng_;
    std::size_t pieceCount_;
    // Runs on across units and is never reset, as the next unit's first script number comes from
    // it.
    std::int32_t scriptsWritten_ = 0;
    std::int32_t unitFirst_ = 0;
    std::int32_t unitCount_ = 1;
    int locals_ = 1;
};

std::vector<std::string> pieceNames(std::size_t count) {
    // A count above the pool's 40 names gives all 40.
    return {PiecePool.begin(), PiecePool.begin() + static_cast<std::ptrdiff_t>(std::min(count, PiecePool.size()))};
}

} // namespace

std::string realisticCob(std::size_t minBytes, std::uint32_t seed) {
    const std::vector<std::string> pieces = pieceNames(36);
    CobBuilder builder;
    builder.pieces(pieces).field(Field::StaticVarCount, StaticVarCount);
    UnitWriter writer(seed, pieces.size());
    std::size_t bytes = 44;
    for (const std::string& p : pieces) bytes += 4 + p.size() + 1;
    // The running count is compared once per unit, so the file can pass minBytes by up to a whole
    // unit's scripts. If the pieces alone reach minBytes, no script is written.
    for (int unit = 0; bytes < minBytes; ++unit) {
        std::string suffix;
        // The first unit keeps the plain names and later ones get "_1", "_2" and so on, which
        // keeps names apart between units.
        if (unit > 0) suffix.append("_").append(std::to_string(unit));
        bytes += writer.addUnit(builder, suffix, 12, 20, 2000);
    }
    return builder.build();
}

std::string smallUnitCob(std::uint32_t seed) {
    std::mt19937 pick(seed);
    // Gives 8 to 20 pieces. The writer's generator starts from the same seed, so its first draw,
    // the script count, uses the same number: 100 would give 8 + 9 = 17 pieces and 6 + 1 = 7
    // scripts.
    const std::vector<std::string> pieces = pieceNames(8 + pick() % 13);
    CobBuilder builder;
    builder.pieces(pieces).field(Field::StaticVarCount, StaticVarCount);
    UnitWriter(seed, pieces.size()).addUnit(builder, {}, 6, 14, 300);
    return builder.build();
}

} // namespace quillmar::bench
