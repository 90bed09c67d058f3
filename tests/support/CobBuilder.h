#pragma once

// Lays out COB files for tests, benchmarks, fuzz seeds and the bundled
// examples: piece names and scripts of code words in, file bytes out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::test {

// Code words of the script machine. The first group is what the translator
// recognises; the second are common words it passes over without text.
namespace op {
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
inline constexpr std::int32_t DontShade = 0x1000E000;
inline constexpr std::int32_t EmitSfx = 0x1000F000;
inline constexpr std::int32_t WaitForTurn = 0x10011000;
inline constexpr std::int32_t WaitForMove = 0x10012000;
inline constexpr std::int32_t Sleep = 0x10013000;
inline constexpr std::int32_t Add = 0x10031000;
inline constexpr std::int32_t Subtract = 0x10032000;
inline constexpr std::int32_t Multiply = 0x10033000;
inline constexpr std::int32_t Divide = 0x10034000;
inline constexpr std::int32_t BitwiseOr = 0x10036000;
inline constexpr std::int32_t Rand = 0x10041000;
inline constexpr std::int32_t Get = 0x10042000;
inline constexpr std::int32_t Less = 0x10051000;
inline constexpr std::int32_t LessEqual = 0x10052000;
inline constexpr std::int32_t Equal = 0x10055000;
inline constexpr std::int32_t NotEqual = 0x10056000;
inline constexpr std::int32_t CompareAnd = 0x10057000;
inline constexpr std::int32_t CompareOr = 0x10058000;
inline constexpr std::int32_t CompareNot = 0x1005A000;
inline constexpr std::int32_t StartScript = 0x10061000;
inline constexpr std::int32_t CallScript = 0x10062000;
inline constexpr std::int32_t Jump = 0x10064000;
inline constexpr std::int32_t IfNot = 0x10066000;
inline constexpr std::int32_t Signal = 0x10067000;
inline constexpr std::int32_t SetSignalMask = 0x10068000;
inline constexpr std::int32_t Explode = 0x10071000;
inline constexpr std::int32_t SetValue = 0x10082000;
inline constexpr std::int32_t AttachUnit = 0x10083000;
inline constexpr std::int32_t DropUnit = 0x10084000;
inline constexpr std::int32_t Build = 0x6C697542; // the bytes "Buil"

inline constexpr std::int32_t PushConstant = 0x10021001;
inline constexpr std::int32_t PushLocal = 0x10021002;
inline constexpr std::int32_t PushStatic = 0x10021004;
inline constexpr std::int32_t CreateLocal = 0x10022000;
inline constexpr std::int32_t PopLocal = 0x10023002;
inline constexpr std::int32_t PopStatic = 0x10023004;
inline constexpr std::int32_t PopStack = 0x10024000;
inline constexpr std::int32_t Return = 0x10065000;
} // namespace op

// Motion units: a MOVE value is stored times 163840, a TURN value times 182.
inline constexpr std::int32_t MoveUnit = 163840;
inline constexpr std::int32_t AngleUnit = 182;

using Words = std::vector<std::int32_t>;

// Joins runs of words: words({push(5), {op::Sleep}}).
Words words(std::initializer_list<Words> runs);
// A constant push: the push word and its value.
Words push(std::int32_t value);

// Header fields by their place in the 44-byte header.
enum class Field : int {
    Version, ScriptCount, PieceCount, CodeEnd, StaticVarCount, Reserved1,
    ScriptStartTableOffset, ScriptNameTableOffset, PieceNameTableOffset, CodeOffset, Reserved2
};

// A little-endian byte image that grows with zeros where it is written to.
class CobImage {
public:
    std::string bytes;

    void put32(std::size_t offset, std::int32_t value);
    void putBytes(std::size_t offset, std::string_view data); // no terminator
    void putName(std::size_t offset, std::string_view name);  // zero-terminated
    void setField(Field field, std::int32_t value) { put32(static_cast<std::size_t>(field) * 4, value); }
    std::int32_t field(Field field) const;
};

// Where the builder put each part, for tests that move or break them.
struct CobLayout {
    std::int32_t codeOffset = 0;
    std::int32_t codeEnd = 0;
    std::int32_t scriptStartTable = 0;
    std::int32_t scriptNameTable = 0;
    std::int32_t pieceNameTable = 0;
    std::vector<std::int32_t> scriptStarts; // start word indices as written
    std::vector<std::int32_t> scriptNameOffsets;
    std::vector<std::int32_t> pieceNameOffsets;
};

// The usual layout: header, code (scripts one after another), script start
// table, script name table, piece name table, script names, piece names.
// Every header field comes from that layout unless set with field(); a
// patch runs last and may change any byte.
class CobBuilder {
public:
    CobBuilder& version(std::int32_t value);
    CobBuilder& pieces(std::vector<std::string> names);
    CobBuilder& script(std::string name, Words code);
    CobBuilder& field(Field field, std::int32_t value);
    CobBuilder& patch(std::function<void(CobImage&, const CobLayout&)> edit);

    std::string build() const;
    CobLayout layout() const;

private:
    struct Script {
        std::string name;
        Words code;
    };
    CobImage lay(CobLayout& where) const;

    std::int32_t version_ = 4;
    std::vector<std::string> pieces_;
    std::vector<Script> scripts_;
    std::vector<std::pair<Field, std::int32_t>> fields_;
    std::vector<std::function<void(CobImage&, const CobLayout&)>> patches_;
};

} // namespace quillmar::test
