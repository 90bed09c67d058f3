#pragma once

// The walk over one script's words that the disassembler and the decompiler
// share: instructions decoded through the one instruction table, and words
// no instruction claims kept as data.

#include "quillmar/CobView.h"
#include "quillmar/ImageReader.h"
#include "quillmar/Instructions.h"
#include "quillmar/TextLimit.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillmar {

// What an instruction does to the stack of values and to the flow, in the
// classes a walk over the instructions tells apart: one byte of each decoded
// instruction, so that the walk branches once on it rather than on the word
// and then on its row.
enum class InsnClass : std::uint8_t {
    Data,         // no instruction: a word the machine does not know, or one cut off
    PushConstant, //
    PushLocal,    //
    PushStatic,   //
    LogicalNot,   //
    BitwiseNot,   //
    GetUnitValue, // the one-operand form of `get`
    Binary,       // pops two values and pushes one: the operators
    Rand,         //
    Get,          // pops five values and pushes one
    OtherValue,   // pushes a value, and is none of the above
    CreateLocalVar,
    Jump,
    JumpIfZero,
    Return,
    Statement, // the rest: pops its values and pushes none
};

constexpr InsnClass insnClassOf(const InstructionInfo& info) {
    switch (info.word) {
    case word::PushConstant: return InsnClass::PushConstant;
    case word::PushLocal: return InsnClass::PushLocal;
    case word::PushStatic: return InsnClass::PushStatic;
    case word::LogicalNot: return InsnClass::LogicalNot;
    case word::BitwiseNot: return InsnClass::BitwiseNot;
    case word::GetUnitValue: return InsnClass::GetUnitValue;
    case word::Rand: return InsnClass::Rand;
    case word::Get: return InsnClass::Get;
    case word::CreateLocalVar: return InsnClass::CreateLocalVar;
    default: break;
    }
    if (info.flow == Flow::Jump) return InsnClass::Jump;
    if (info.flow == Flow::JumpIfZero) return InsnClass::JumpIfZero;
    if (info.flow == Flow::Return) return InsnClass::Return;
    if (info.pushes == 0) return InsnClass::Statement;
    return info.pushes == 1 && info.pops == 2 && info.operandCount == 0 ? InsnClass::Binary : InsnClass::OtherValue;
}

struct Insn {
    std::uint32_t at = 0;                  // word index in the code block
    std::uint8_t length = 1;               // words taken, itself included
    bool cut = false;                      // a known word whose operands run past the script's end
    InsnClass cls = InsnClass::Data;       // Data where info is null
    const InstructionInfo* info = nullptr; // null for a data word
    std::int32_t word = 0;
    // The operands, as many as length - 1; those beyond hold the words
    // after the instruction, where the script has them, and mean nothing.
    std::int32_t op[2] = {0, 0};
};

namespace detail {
// The decoder's row of an instruction word's key: the row of the table and
// the words it takes, in one place, so that each word's length is one load
// after the word rather than two (the index, then the row it points to).
// A key no instruction has holds no row and a length of 1.
struct DecodeRow {
    const InstructionInfo* info = nullptr;
    std::int32_t word = 0;
    std::uint8_t length = 1;
    InsnClass cls = InsnClass::Data;
};
const std::array<DecodeRow, InstructionKeys>& decodeRows();
} // namespace detail

// Decodes the script's words [range.first, range.end) into `out`, which has
// room for one instruction a word, and calls seen(k, insn) as each is
// decoded, so that a caller's own passes over them go along in the same
// loop; returns how many there are.
template <typename Seen>
std::size_t decodeScript(const CobView& view, CobView::Range range, Insn* out, Seen seen) {
    // No instruction takes more than three words: none is cut off before
    // the last two words of the script.
    static_assert(std::tuple_size_v<decltype(InstructionInfo::operands)> == 2);
    const char* code = view.image().data() + view.header().CodeOffset;
    const std::array<detail::DecodeRow, detail::InstructionKeys>& rows = detail::decodeRows();
    std::size_t k = 0;
    for (std::size_t at = range.first; at < range.end; ++k) {
        const std::int32_t word = ImageReader::load(code + 4 * at);
        const detail::DecodeRow& row = rows[detail::instructionKey(word)];
        const std::size_t left = range.end - at;
        Insn& insn = out[k];
        insn.at = static_cast<std::uint32_t>(at);
        insn.word = word;
        insn.length = row.length;
        insn.cut = false;
        insn.cls = row.cls;
        insn.info = row.info;
        std::size_t length = row.length;
        if (row.word == word && left >= 3) [[likely]] {
            // Both words whatever the length, which follows no pattern: an
            // operand the instruction does not have holds the next word.
            insn.op[0] = ImageReader::load(code + 4 * (at + 1));
            insn.op[1] = ImageReader::load(code + 4 * (at + 2));
        } else {
            // Rare, and kept off the chain from one word to the next: a word
            // that shares its key with an instruction's but is none is data,
            // and so is a known word whose operands the script's end cuts
            // off, with the words that are left.
            const bool known = row.word == word;
            length = known ? row.length : 1;
            const bool cut = length > left;
            if (cut) length = left;
            insn.length = static_cast<std::uint8_t>(length);
            insn.cut = cut;
            insn.cls = known && !cut ? row.cls : InsnClass::Data;
            insn.info = known && !cut ? row.info : nullptr;
            insn.op[0] = left > 1 ? ImageReader::load(code + 4 * (at + 1)) : 0;
            insn.op[1] = left > 2 ? ImageReader::load(code + 4 * (at + 2)) : 0;
        }
        seen(k, insn);
        at += length;
    }
    return k;
}

// Decodes the script's words [range.first, range.end) into `out` (cleared first).
void decodeScript(const CobView& view, CobView::Range range, std::vector<Insn>& out);

// Disassembly lines of script `script`, each starting with `linePrefix` and
// ending in CR LF, appended to `out`. Warnings go to `warnings` when given.
// Throws CobError once `out` grows beyond `limit` bytes.
void disassembleScript(const CobView& view, std::size_t script, std::string& out, std::string_view linePrefix,
                       DiagnosticSink* warnings, std::size_t limit = DefaultTextLimit);

// A name from the file made safe for one line of text: control bytes become '?'.
void appendLineSafe(std::string& out, std::string_view name);

} // namespace quillmar
