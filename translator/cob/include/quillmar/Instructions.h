#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmar {

// The script machine's units: a linear value in [ ] brackets counts this many
// per unit, an angle in < > brackets this many per degree.
inline constexpr std::int32_t LinearUnit = 163840;
inline constexpr std::int32_t AngularUnit = 182;

// Instruction words by name.
namespace word {
inline constexpr std::int32_t Move = 0x10001000;
inline constexpr std::int32_t Turn = 0x10002000;
inline constexpr std::int32_t Spin = 0x10003000;
inline constexpr std::int32_t StopSpin = 0x10004000;
inline constexpr std::int32_t Show = 0x10005000;
inline constexpr std::int32_t Hide = 0x10006000;
inline constexpr std::int32_t Cache = 0x10007000;
inline constexpr std::int32_t DontCache = 0x10008000;
inline constexpr std::int32_t MoveNow = 0x1000B000;
inline constexpr std::int32_t TurnNow = 0x1000C000;
inline constexpr std::int32_t Shade = 0x1000D000;
inline constexpr std::int32_t DontShade = 0x1000E000;
inline constexpr std::int32_t EmitSfx = 0x1000F000;
inline constexpr std::int32_t WaitForTurn = 0x10011000;
inline constexpr std::int32_t WaitForMove = 0x10012000;
inline constexpr std::int32_t Sleep = 0x10013000;
inline constexpr std::int32_t PushConstant = 0x10021001;
inline constexpr std::int32_t PushLocal = 0x10021002;
inline constexpr std::int32_t PushStatic = 0x10021004;
inline constexpr std::int32_t CreateLocalVar = 0x10022000;
inline constexpr std::int32_t PopLocal = 0x10023002;
inline constexpr std::int32_t PopStatic = 0x10023004;
inline constexpr std::int32_t PopStack = 0x10024000;
inline constexpr std::int32_t Add = 0x10031000;
inline constexpr std::int32_t Sub = 0x10032000;
inline constexpr std::int32_t Mul = 0x10033000;
inline constexpr std::int32_t Div = 0x10034000;
inline constexpr std::int32_t Mod = 0x10034001;
inline constexpr std::int32_t BitwiseAnd = 0x10035000;
inline constexpr std::int32_t BitwiseOr = 0x10036000;
inline constexpr std::int32_t BitwiseXor = 0x10037000;
inline constexpr std::int32_t BitwiseNot = 0x10038000;
inline constexpr std::int32_t Rand = 0x10041000;
inline constexpr std::int32_t GetUnitValue = 0x10042000;
inline constexpr std::int32_t Get = 0x10043000;
inline constexpr std::int32_t Less = 0x10051000;
inline constexpr std::int32_t LessEqual = 0x10052000;
inline constexpr std::int32_t Greater = 0x10053000;
inline constexpr std::int32_t GreaterEqual = 0x10054000;
inline constexpr std::int32_t Equal = 0x10055000;
inline constexpr std::int32_t NotEqual = 0x10056000;
inline constexpr std::int32_t LogicalAnd = 0x10057000;
inline constexpr std::int32_t LogicalOr = 0x10058000;
inline constexpr std::int32_t LogicalXor = 0x10059000;
inline constexpr std::int32_t LogicalNot = 0x1005A000;
inline constexpr std::int32_t StartScript = 0x10061000;
inline constexpr std::int32_t CallScript = 0x10062000;
inline constexpr std::int32_t Jump = 0x10064000;
inline constexpr std::int32_t Return = 0x10065000;
inline constexpr std::int32_t JumpIfZero = 0x10066000;
inline constexpr std::int32_t Signal = 0x10067000;
inline constexpr std::int32_t SetSignalMask = 0x10068000;
inline constexpr std::int32_t Explode = 0x10071000;
inline constexpr std::int32_t PlaySound = 0x10072000;
inline constexpr std::int32_t Set = 0x10082000;
inline constexpr std::int32_t AttachUnit = 0x10083000;
inline constexpr std::int32_t DropUnit = 0x10084000;
// Newer engines' words.
inline constexpr std::int32_t Scale = 0x100A0000;
inline constexpr std::int32_t ScaleNow = 0x100A1000;
inline constexpr std::int32_t WaitForScale = 0x100A2000;
} // namespace word

// What an inline operand names.
enum class OperandKind : std::uint8_t { Piece, Axis, Constant, Local, Static, Script, ArgumentCount, Target, Sound };

// Where control goes after an instruction: on to the next word, to the
// target its operand names (always, or when the value it pops is zero), or
// back to the caller.
enum class Flow : std::uint8_t { Next, Jump, JumpIfZero, Return };

// One row of the instruction table. `pops` is the number of values taken from
// the stack, or VariablePops when the argument count operand says it.
struct InstructionInfo {
    std::int32_t word;
    std::string_view name;
    std::uint8_t operandCount;
    std::array<OperandKind, 2> operands;
    std::int8_t pops;
    std::int8_t pushes;
    Flow flow = Flow::Next;

    static constexpr std::int8_t VariablePops = -1;
    std::span<const OperandKind> operandKinds() const { return {operands.data(), operandCount}; }
    // Words the instruction takes, itself included.
    int length() const { return 1 + operandCount; }

    // A jump, whose first operand is its target.
    constexpr bool isBranch() const { return flow == Flow::Jump || flow == Flow::JumpIfZero; }
    constexpr bool isConditionalBranch() const { return flow == Flow::JumpIfZero; }
    constexpr bool isReturn() const { return flow == Flow::Return; }
    // Control never reaches the next word from here.
    constexpr bool isTerminator() const { return flow == Flow::Jump || flow == Flow::Return; }
};

// Every instruction the machine knows, in word order.
std::span<const InstructionInfo> instructionTable();

namespace detail {
// The instruction words differ in bits 12 to 20 and 0 to 2: those index the
// rows directly, which every walk over the code words relies on for speed.
constexpr std::size_t instructionKey(std::int32_t word) {
    const auto u = static_cast<std::uint32_t>(word);
    return ((u >> 12) & 0x1FF) << 3 | (u & 7);
}
// How many keys there are: the size of every table indexed by them.
inline constexpr std::size_t InstructionKeys = std::size_t{1} << 12;
extern const std::array<const InstructionInfo*, InstructionKeys> InstructionsByKey;
} // namespace detail

// A table of a walk's own rows by instruction key: each instruction's row
// holds its `word` and `length` (words taken, itself included) and what
// fill(info, row) adds, so that the walk reads all it needs of a word in
// one load. The rows of keys no instruction has stay as Row{} makes them.
template <typename Row, typename Fill>
std::array<Row, detail::InstructionKeys> rowsByKey(Fill fill) {
    std::array<Row, detail::InstructionKeys> rows{};
    for (const InstructionInfo& info : instructionTable()) {
        Row& row = rows[detail::instructionKey(info.word)];
        row.word = info.word;
        row.length = static_cast<std::uint8_t>(info.length());
        fill(info, row);
    }
    return rows;
}

// The row for `word`, or nullptr when the machine does not know it.
inline const InstructionInfo* findInstruction(std::int32_t word) {
    const InstructionInfo* row = detail::InstructionsByKey[detail::instructionKey(word)];
    return row && row->word == word ? row : nullptr;
}

// The unit value table of the language: "ACTIVATION" for 1, "PIECE_XZ" for
// 7, ..., "HEADING" for 82; empty for numbers it has no name for.
std::string_view unitValueName(std::int32_t number);
// The number of a unit value name, ignoring letter case; -1 when unknown.
std::int32_t unitValueNumber(std::string_view name);

// "x-axis", "y-axis", "z-axis" for 0, 1, 2; empty otherwise.
std::string_view axisKeyword(std::int32_t axis);

} // namespace quillmar
