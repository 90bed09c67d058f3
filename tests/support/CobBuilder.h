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

#include "quillmar/CobWriter.h"
#include "quillmar/Instructions.h"

namespace quillmar::test {

// Code words of the script machine under the names the tests use. The first
// group is what the listing recognises; the second are common words it
// passes over without text.
namespace op {
inline constexpr std::int32_t Move = word::Move;
inline constexpr std::int32_t Turn = word::Turn;
inline constexpr std::int32_t Spin = word::Spin;
inline constexpr std::int32_t StopSpin = word::StopSpin;
inline constexpr std::int32_t Show = word::Show;
inline constexpr std::int32_t Hide = word::Hide;
inline constexpr std::int32_t Cache = word::Cache;
inline constexpr std::int32_t DontCache = word::DontCache;
inline constexpr std::int32_t MoveNow = word::MoveNow;
inline constexpr std::int32_t TurnNow = word::TurnNow;
inline constexpr std::int32_t DontShade = word::DontShade;
inline constexpr std::int32_t EmitSfx = word::EmitSfx;
inline constexpr std::int32_t WaitForTurn = word::WaitForTurn;
inline constexpr std::int32_t WaitForMove = word::WaitForMove;
inline constexpr std::int32_t Sleep = word::Sleep;
inline constexpr std::int32_t Add = word::Add;
inline constexpr std::int32_t Subtract = word::Sub;
inline constexpr std::int32_t Multiply = word::Mul;
inline constexpr std::int32_t Divide = word::Div;
inline constexpr std::int32_t BitwiseOr = word::BitwiseOr;
inline constexpr std::int32_t Rand = word::Rand;
inline constexpr std::int32_t Get = word::GetUnitValue;
inline constexpr std::int32_t Less = word::Less;
inline constexpr std::int32_t LessEqual = word::LessEqual;
inline constexpr std::int32_t Equal = word::Equal;
inline constexpr std::int32_t NotEqual = word::NotEqual;
inline constexpr std::int32_t CompareAnd = word::LogicalAnd;
inline constexpr std::int32_t CompareOr = word::LogicalOr;
inline constexpr std::int32_t CompareNot = word::LogicalNot;
inline constexpr std::int32_t StartScript = word::StartScript;
inline constexpr std::int32_t CallScript = word::CallScript;
inline constexpr std::int32_t Jump = word::Jump;
inline constexpr std::int32_t IfNot = word::JumpIfZero;
inline constexpr std::int32_t Signal = word::Signal;
inline constexpr std::int32_t SetSignalMask = word::SetSignalMask;
inline constexpr std::int32_t Explode = word::Explode;
inline constexpr std::int32_t SetValue = word::Set;
inline constexpr std::int32_t AttachUnit = word::AttachUnit;
inline constexpr std::int32_t DropUnit = word::DropUnit;
inline constexpr std::int32_t Build = 0x6C697542; // the bytes "Buil"

inline constexpr std::int32_t PushConstant = word::PushConstant;
inline constexpr std::int32_t PushLocal = word::PushLocal;
inline constexpr std::int32_t PushStatic = word::PushStatic;
inline constexpr std::int32_t CreateLocal = word::CreateLocalVar;
inline constexpr std::int32_t PopLocal = word::PopLocal;
inline constexpr std::int32_t PopStatic = word::PopStatic;
inline constexpr std::int32_t PopStack = word::PopStack;
inline constexpr std::int32_t Return = word::Return;
} // namespace op

// Motion units: a MOVE value is stored times 163840, a TURN value times 182.
inline constexpr std::int32_t MoveUnit = LinearUnit;
inline constexpr std::int32_t AngleUnit = AngularUnit;

using Words = std::vector<std::int32_t>;

// Joins runs of words: words({push(5), {op::Sleep}}).
Words words(std::initializer_list<Words> runs);
// A constant push: the push word and its value.
Words push(std::int32_t value);

// Header fields by their place in the 44-byte header.
enum class Field : int {
    Version,
    ScriptCount,
    PieceCount,
    CodeEnd,
    StaticVarCount,
    Reserved1,
    ScriptStartTableOffset,
    ScriptNameTableOffset,
    PieceNameTableOffset,
    CodeOffset,
    Reserved2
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

using quillmar::CobLayout;

// The library's standard layout (header, code, script start table, script
// name table, piece name table, script names, piece names). Every header
// field comes from that layout unless set with field(); a patch runs last
// and may change any byte.
class CobBuilder {
public:
    CobBuilder& version(std::int32_t value);
    CobBuilder& pieces(std::vector<std::string> names);
    CobBuilder& statics(std::int32_t count);
    CobBuilder& sounds(std::vector<std::string> names);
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
    std::vector<std::string> sounds_;
    std::int32_t statics_ = 0;
    std::vector<Script> scripts_;
    std::vector<std::pair<Field, std::int32_t>> fields_;
    std::vector<std::function<void(CobImage&, const CobLayout&)>> patches_;
};

} // namespace quillmar::test
