/*
 * Describes the COB instructions and names the engine's unit values and axes. Both tables are
 * fixed at compile time and indexed there for quick lookup: instructions by a key computed from
 * their word, unit value names by length and first letter. Static assertions check what these
 * indexes rely on, so a row that breaks a rule stops the build instead of giving a wrong lookup.
 */
#include "quillmar/Instructions.h"

#include "quillmar/AsciiCase.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace quillmar {
namespace {

using K = OperandKind;
// Marks rows whose number of popped values is not fixed; the two that use it carry an argument
// count as an operand.
constexpr std::int8_t Var = InstructionInfo::VariablePops;

// A row holds the word, the name, the operand count and kinds, then how many values are popped and
// pushed: ADD has no operands, pops 2 and pushes 1. The last field is given for jumps and returns
// alone. Lookup goes by key, so the order of rows is free.
constexpr InstructionInfo Table[] = {
    {word::Move, "MOVE", 2, {K::Piece, K::Axis}, 2, 0},
    {word::Turn, "TURN", 2, {K::Piece, K::Axis}, 2, 0},
    {word::Spin, "SPIN", 2, {K::Piece, K::Axis}, 2, 0},
    {word::StopSpin, "STOP_SPIN", 2, {K::Piece, K::Axis}, 1, 0},
    {word::Show, "SHOW", 1, {K::Piece}, 0, 0},
    {word::Hide, "HIDE", 1, {K::Piece}, 0, 0},
    {word::Cache, "CACHE", 1, {K::Piece}, 0, 0},
    {word::DontCache, "DONT_CACHE", 1, {K::Piece}, 0, 0},
    {word::MoveNow, "MOVE_NOW", 2, {K::Piece, K::Axis}, 1, 0},
    {word::TurnNow, "TURN_NOW", 2, {K::Piece, K::Axis}, 1, 0},
    {word::Shade, "SHADE", 1, {K::Piece}, 0, 0},
    {word::DontShade, "DONT_SHADE", 1, {K::Piece}, 0, 0},
    {word::EmitSfx, "EMIT_SFX", 1, {K::Piece}, 1, 0},
    {word::WaitForTurn, "WAIT_FOR_TURN", 2, {K::Piece, K::Axis}, 0, 0},
    {word::WaitForMove, "WAIT_FOR_MOVE", 2, {K::Piece, K::Axis}, 0, 0},
    {word::Sleep, "SLEEP", 0, {}, 1, 0},
    {word::PushConstant, "PUSH_CONSTANT", 1, {K::Constant}, 0, 1},
    {word::PushLocal, "PUSH_LOCAL", 1, {K::Local}, 0, 1},
    {word::PushStatic, "PUSH_STATIC", 1, {K::Static}, 0, 1},
    {word::CreateLocalVar, "CREATE_LOCAL_VAR", 0, {}, 0, 0},
    {word::PopLocal, "POP_LOCAL", 1, {K::Local}, 1, 0},
    {word::PopStatic, "POP_STATIC", 1, {K::Static}, 1, 0},
    {word::PopStack, "POP_STACK", 0, {}, 1, 0},
    {word::Add, "ADD", 0, {}, 2, 1},
    {word::Sub, "SUB", 0, {}, 2, 1},
    {word::Mul, "MUL", 0, {}, 2, 1},
    {word::Div, "DIV", 0, {}, 2, 1},
    {word::Mod, "MOD", 0, {}, 2, 1},
    {word::BitwiseAnd, "BITWISE_AND", 0, {}, 2, 1},
    {word::BitwiseOr, "BITWISE_OR", 0, {}, 2, 1},
    {word::BitwiseXor, "BITWISE_XOR", 0, {}, 2, 1},
    {word::BitwiseNot, "BITWISE_NOT", 0, {}, 1, 1},
    {word::Rand, "RAND", 0, {}, 2, 1},
    {word::GetUnitValue, "GET_UNIT_VALUE", 0, {}, 1, 1},
    {word::Get, "GET", 0, {}, 5, 1},
    {word::Less, "LESS", 0, {}, 2, 1},
    {word::LessEqual, "LESS_EQUAL", 0, {}, 2, 1},
    {word::Greater, "GREATER", 0, {}, 2, 1},
    {word::GreaterEqual, "GREATER_EQUAL", 0, {}, 2, 1},
    {word::Equal, "EQUAL", 0, {}, 2, 1},
    {word::NotEqual, "NOT_EQUAL", 0, {}, 2, 1},
    {word::LogicalAnd, "LOGICAL_AND", 0, {}, 2, 1},
    {word::LogicalOr, "LOGICAL_OR", 0, {}, 2, 1},
    {word::LogicalXor, "LOGICAL_XOR", 0, {}, 2, 1},
    {word::LogicalNot, "LOGICAL_NOT", 0, {}, 1, 1},
    {word::StartScript, "START_SCRIPT", 2, {K::Script, K::ArgumentCount}, Var, 0},
    {word::CallScript, "CALL_SCRIPT", 2, {K::Script, K::ArgumentCount}, Var, 0},
    {word::Jump, "JUMP", 1, {K::Target}, 0, 0, Flow::Jump},
    {word::Return, "RETURN", 0, {}, 1, 0, Flow::Return},
    {word::JumpIfZero, "JUMP_IF_ZERO", 1, {K::Target}, 1, 0, Flow::JumpIfZero},
    {word::Signal, "SIGNAL", 0, {}, 1, 0},
    {word::SetSignalMask, "SET_SIGNAL_MASK", 0, {}, 1, 0},
    {word::Explode, "EXPLODE", 1, {K::Piece}, 1, 0},
    {word::PlaySound, "PLAY_SOUND", 1, {K::Sound}, 1, 0},
    {word::Set, "SET", 0, {}, 2, 0},
    {word::AttachUnit, "ATTACH_UNIT", 0, {}, 3, 0},
    {word::DropUnit, "DROP_UNIT", 0, {}, 1, 0},
    {word::Scale, "SCALE", 1, {K::Piece}, 2, 0},
    {word::ScaleNow, "SCALE_NOW", 1, {K::Piece}, 1, 0},
    {word::WaitForScale, "WAIT_FOR_SCALE", 1, {K::Piece}, 0, 0},
};

// Keys that no row uses stay null. When two rows have the same key the later one overwrites the
// earlier, which keysAreDistinct relies on.
constexpr std::array<const InstructionInfo*, detail::InstructionKeys> indexByKey() {
    std::array<const InstructionInfo*, detail::InstructionKeys> byKey{};
    for (const InstructionInfo& row : Table) byKey[detail::instructionKey(row.word)] = &row;
    return byKey;
}

// A row that finds another row's address under its own key has been overwritten, so comparing
// addresses reveals every clash.
constexpr bool keysAreDistinct() {
    const auto byKey = indexByKey();
    for (const InstructionInfo& row : Table)
        if (byKey[detail::instructionKey(row.word)] != &row) return false;
    return true;
}
static_assert(keysAreDistinct(), "every instruction needs a key of its own");

// A branch's target is its one operand, and only a branch has a target.
constexpr bool branchesNameTheirTargets() {
    for (const InstructionInfo& row : Table) {
        const bool hasTarget = row.operandCount > 0 && row.operands[0] == OperandKind::Target;
        if (hasTarget != row.isBranch() || (hasTarget && row.operandCount != 1)) return false;
        // The first operand was tested above; this rules out a target in any later position, where
        // code reading only the first would miss it.
        for (std::size_t k = 1; k < row.operandCount; ++k)
            if (row.operands[k] == OperandKind::Target) return false;
    }
    return true;
}
static_assert(branchesNameTheirTargets(), "a branch names its target in its only operand");

struct UnitValue {
    std::int32_t number;
    std::string_view name;
};
// The numbers have gaps, such as 20 to 29, so a row's position is not its number. Names must begin
// with a capital letter and be 4 to 23 characters long, as unitValueNumber depends on it.
constexpr UnitValue UnitValues[] = {
    {1, "ACTIVATION"},
    {2, "STANDINGMOVEORDERS"},
    {3, "STANDINGFIREORDERS"},
    {4, "HEALTH"},
    {5, "INBUILDSTANCE"},
    {6, "BUSY"},
    {7, "PIECE_XZ"},
    {8, "PIECE_Y"},
    {9, "UNIT_XZ"},
    {10, "UNIT_Y"},
    {11, "UNIT_HEIGHT"},
    {12, "XZ_ATAN"},
    {13, "XZ_HYPOT"},
    {14, "ATAN"},
    {15, "HYPOT"},
    {16, "GROUND_HEIGHT"},
    {17, "BUILD_PERCENT_LEFT"},
    {18, "YARD_OPEN"},
    {19, "BUGGER_OFF"},
    {20, "ARMORED"},
    {29, "CURRENT_SPEED"},
    {32, "VETERAN_LEVEL"},
    {70, "MAX_ID"},
    {71, "MY_ID"},
    {72, "UNIT_TEAM"},
    {73, "UNIT_BUILD_PERCENT_LEFT"},
    {74, "UNIT_ALLIED"},
    {82, "HEADING"},
};

} // namespace

// The initializer is a constant expression, so the array is ready before any dynamic
// initialization runs. A null entry means that no instruction has that key.
const std::array<const InstructionInfo*, detail::InstructionKeys> detail::InstructionsByKey = indexByKey();

std::span<const InstructionInfo> instructionTable() { return Table; }

// An unknown number gives an empty view.
std::string_view unitValueName(std::int32_t number) {
    for (const UnitValue& value : UnitValues)
        if (value.number == number) return value.name;
    return {};
}

// The reverse of unitValueName, ignoring the case of letters; -1 means that the name is unknown.
// The length and first letter pick at most two candidate rows, which are then compared whole.
std::int32_t unitValueNumber(std::string_view name) {
    // The compiler asks for every name after `get`: the rows by length and
    // first letter, of which at most two share one.
    constexpr std::size_t Longest = 24;
    // Row numbers in UnitValues, with -1 for a free place.
    struct Slot {
        std::int8_t rows[2] = {-1, -1};
    };
    static constexpr auto slots = [] {
        std::array<Slot, Longest * 26> t{};
        for (std::size_t i = 0; i < std::size(UnitValues); ++i) {
            const std::string_view n = UnitValues[i].name;
            // STANDINGMOVEORDERS and STANDINGFIREORDERS both have 18 characters and begin with S,
            // so both land in slot 18 * 26 + 18 = 486 and fill its two places.
            Slot& slot = t[n.size() * 26 + static_cast<std::size_t>(n[0] - 'A')];
            // A third row would overwrite the second place; unitValueSlotsSuffice keeps that from
            // compiling.
            slot.rows[slot.rows[0] < 0 ? 0 : 1] = static_cast<std::int8_t>(i);
        }
        return t;
    }();
    // Each row's name, and the 0x20 bits in which a name may differ from it
    // (those of its letters), compared eight or four bytes at a time.
    struct Spelling {
        char name[Longest] = {}, folds[Longest] = {};
    };
    static constexpr auto spellings = [] {
        std::array<Spelling, std::size(UnitValues)> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            for (std::size_t k = 0; k < UnitValues[i].name.size(); ++k) {
                const char c = UnitValues[i].name[k];
                t[i].name[k] = c;
                // Upper and lower case letters differ in just this bit. An underscore gets 0,
                // since ignoring the bit there would let 0x7F pass for it.
                t[i].folds[k] = asciiLower(c) != asciiUpper(c) ? 0x20 : 0;
            }
        return t;
    }();
    // Together with the letter test below, this keeps the slot index inside the array.
    if (name.empty() || name.size() >= Longest) return -1;
    const char first = asciiLower(name[0]);
    if (first < 'a' || first > 'z') return -1;
    // A row found has the name's length, four bytes or more.
    const std::size_t n = name.size();
    const auto same = [&](const Spelling& s) {
        // The unnamed first argument only chooses the word's type. memcpy is used because the name
        // may start at any address, which need not suit a word of that size.
        const auto differ = [&]<typename Word>(Word, std::size_t at) {
            Word a, b, folds;
            std::memcpy(&a, name.data() + at, sizeof a);
            std::memcpy(&b, s.name + at, sizeof b);
            std::memcpy(&folds, s.folds + at, sizeof folds);
            // The xor leaves the bits that differ, and the mask drops those that are merely a
            // letter's case.
            return ((a ^ b) & ~folds) != 0;
        };
        // Two words of four bytes, overlapping where needed, cover 4 to 7 characters: for 6 they
        // are bytes 0 to 3 and 2 to 5. Nothing beyond the name is read, which matters as a view
        // need not be followed by more bytes.
        if (n < 8) return !differ(std::uint32_t{}, 0) && !differ(std::uint32_t{}, n - 4);
        // Whole words from the front, then one that ends with the name. For 18 characters they
        // start at 0, 8 and 10; for 8 the loop does nothing and the last word covers all.
        for (std::size_t at = 0; at + 8 < n; at += 8)
            if (differ(std::uint64_t{}, at)) return false;
        return !differ(std::uint64_t{}, n - 8);
    };
    for (const std::int8_t row : slots[n * 26 + static_cast<std::size_t>(first - 'a')].rows)
        if (row >= 0 && same(spellings[static_cast<std::size_t>(row)]))
            return UnitValues[static_cast<std::size_t>(row)].number;
    return -1;
}

// At most two rows share a length and a first letter, and every name fits
// the slots above and is compared in words of four bytes at least.
constexpr bool unitValueSlotsSuffice() {
    for (const UnitValue& a : UnitValues) {
        // The 4 is the smallest word compared and the 24 is Longest in unitValueNumber; change
        // them together.
        if (a.name.size() < 4 || a.name.size() >= 24 || a.name[0] < 'A' || a.name[0] > 'Z') return false;
        int sharing = 0;
        // The row counts itself too, so a limit of 2 allows one other row with the same length and
        // first letter.
        for (const UnitValue& b : UnitValues) sharing += a.name.size() == b.name.size() && a.name[0] == b.name[0];
        if (sharing > 2) return false;
    }
    return true;
}
static_assert(unitValueSlotsSuffice());

// Any axis other than 0, 1 or 2 gives an empty view, which the caller can test for.
std::string_view axisKeyword(std::int32_t axis) {
    switch (axis) {
    case 0: return "x-axis";
    case 1: return "y-axis";
    case 2: return "z-axis";
    default: return {};
    }
}

} // namespace quillmar
