/*
 * Turns a script image into a text listing, all of it appended to one output string.
 * disassembleCob reads the image once, writes a summary and the numbered piece and sound names as
 * comment lines, then lists the scripts in index order. For each script the words are decoded
 * first, then branch targets are sorted into labels and faults, and only then are lines written,
 * since a forward jump needs its label known before the text reaches it. The size limit is tested
 * as the string grows, and exceeding it throws. Faults in a script never stop the listing: they
 * are counted and reported after its lines.
 */
#include "quillmar/Disassembler.h"

#include "ScriptWalk.h"
#include "quillmar/CobError.h"
#include "quillmar/Codepage.h"
#include "quillmar/ImageReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace quillmar {
namespace {

constexpr std::string_view CrLf = "\r\n";

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Writes eight digits, highest nibble first, leading zeros kept. The cast to unsigned makes the
// shift bring in zeros, so -1 gives FFFFFFFF.
void appendHex(std::string& out, std::int32_t value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) out += Digits[(static_cast<std::uint32_t>(value) >> shift) & 0xF];
}

// Columns count from lineStart, an offset into `out` that must not lie beyond its end. Text
// already at or past the column still gets one space, so neighbouring fields never run together.
void padTo(std::string& out, std::size_t lineStart, std::size_t column) {
    const std::size_t used = out.size() - lineStart;
    out.append(used < column ? column - used : 1, ' ');
}

// What one kind of fault in a script amounts to: the first place and how many.
struct FaultCount {
    // Stays -1 until the first add; later calls only raise the count.
    std::int64_t first = -1;
    std::size_t count = 0;
    void add(std::int64_t word) {
        if (count++ == 0) first = word;
    }
};

} // namespace

void appendLineSafe(std::string& out, std::string_view name) {
    // The unsigned cast matters where char is signed: bytes from 0x80 up would compare as negative
    // and be replaced, though they are ordinary letters in Windows-1252.
    for (char c : name) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
}

const std::array<detail::DecodeRow, detail::InstructionKeys>& detail::decodeRows() {
    // Built on the first call and shared by later ones; the language makes this initialization
    // safe between threads.
    static const std::array<DecodeRow, InstructionKeys> rows =
        rowsByKey<DecodeRow>([](const InstructionInfo& info, DecodeRow& row) {
            row.info = &info;
            row.cls = insnClassOf(info);
        });
    return rows;
}

void decodeScript(const CobView& view, CobView::Range range, std::vector<Insn>& out) {
    // At most one instruction a word: the room is made once and each
    // instruction written whole, without growing the vector word by word.
    out.resize(range.size());
    // The inner call is the template overload, which returns how many instructions it wrote; the
    // second resize drops the slots left over. Five words holding a three-word and a two-word
    // instruction shrink from 5 slots to 2.
    out.resize(decodeScript(view, range, out.data(), [](std::size_t, const Insn&) {}));
}

void checkLimit(const CobView& view, std::size_t script, const std::string& out, std::size_t limit) {
    // Text of exactly `limit` bytes passes.
    if (out.size() > limit)
        throw CobError("script " + std::to_string(script) + " (" + messageText(view.scriptName(script)) +
                       "): the text would exceed the limit of " + std::to_string(limit) + " bytes");
}

void disassembleScript(const CobView& view, std::size_t script, std::string& out, std::string_view linePrefix,
                       DiagnosticSink* warnings, std::size_t limit) {
    const CobView::Range range = view.scriptRange(script);
    std::vector<Insn> insns;
    decodeScript(view, range, insns);
    // Which words of the script begin an instruction, and which are jumped to.
    std::vector<std::uint8_t> starts(range.size(), 0), labels(range.size(), 0);
    // insn.at counts from the start of the code block, while both arrays count from the script's
    // first word, hence the subtraction here and below.
    for (const Insn& insn : insns) starts[insn.at - range.first] = 1;
    const auto inScript = [&](std::int32_t target) {
        return target >= 0 && static_cast<std::size_t>(target) >= range.first &&
               static_cast<std::size_t>(target) < range.end;
    };
    FaultCount unknown, cut, outside, intoOperand;
    for (const Insn& insn : insns) {
        // Data words have no row to ask about branching, so they are counted and left before
        // isBranch is reached.
        if (!insn.info) {
            (insn.cut ? cut : unknown).add(insn.at - range.first);
            continue;
        }
        if (!insn.info->isBranch()) continue;
        const std::int32_t target = insn.op[0];
        // With a script at words 100 to 120, a target of 110 gets a label if an instruction begins
        // there and counts as intoOperand if not; 121 counts as outside. 120, the exclusive end,
        // is neither labelled nor reported. A negative target wraps to a huge value in the last
        // test and so also lands in outside.
        if (inScript(target) && starts[static_cast<std::size_t>(target) - range.first])
            labels[static_cast<std::size_t>(target) - range.first] = 1;
        else if (inScript(target))
            intoOperand.add(insn.at - range.first);
        else if (static_cast<std::size_t>(target) != range.end)
            outside.add(insn.at - range.first);
    }

    out += linePrefix;
    out += "script ";
    appendNumber(out, static_cast<std::int64_t>(script));
    out += ' ';
    appendLineSafe(out, view.scriptName(script));
    out += ": words ";
    appendNumber(out, static_cast<std::int64_t>(range.first));
    out += " to ";
    appendNumber(out, static_cast<std::int64_t>(range.end));
    out += CrLf;

    // The depth is carried from line to line in listing order; jumps are not followed, and data
    // words leave it unchanged.
    std::int64_t depth = 0;
    for (const Insn& insn : insns) {
        // Tested before each instruction, so the text can pass the limit by little more than one
        // instruction's lines before this throws. The last instruction is left to the caller's own
        // check.
        checkLimit(view, script, out, limit);
        if (labels[insn.at - range.first]) {
            out += linePrefix;
            out += 'L';
            appendNumber(out, insn.at);
            out += ':';
            out += CrLf;
        }
        const std::size_t lineStart = out.size();
        out += linePrefix;
        out.append(2, ' ');
        // Includes the prefix, so the columns shift with it and stay aligned among themselves.
        const std::size_t column = out.size() - lineStart;
        char index[24];
        const auto indexEnd = std::to_chars(index, index + sizeof index, insn.at).ptr;
        // Right-aligns the index in eight places. The subtraction is signed and held at 0 because
        // a negative count would turn into a huge size for append.
        out.append(std::max<std::ptrdiff_t>(0, 8 - (indexEnd - index)), ' ');
        out.append(index, indexEnd);
        out += "  ";
        appendHex(out, insn.word);
        // Bounded by the length, not by the size of `op`, whose unused entries hold words of the
        // next instruction.
        for (int k = 0; k + 1 < insn.length; ++k) {
            out += ' ';
            appendHex(out, insn.op[k]);
        }
        // The widest word field takes 8 + 2 + 8 + 9 + 9 = 36 places: index, gap, word and two
        // operands. Column 38 therefore leaves at least two spaces while the index fits its eight.
        padTo(out, lineStart, column + 38);
        if (!insn.info) {
            out += "DATA ";
            appendNumber(out, insn.word);
            out += insn.cut ? " (operands cut off by the end of the script)" : " (unknown word)";
            out += CrLf;
            continue;
        }
        const InstructionInfo& info = *insn.info;
        out += info.name;
        for (int k = 0; k < info.operandCount; ++k) {
            out += k ? ", " : " ";
            const std::int32_t v = insn.op[k];
            const bool known = v >= 0;
            const auto index = static_cast<std::size_t>(v);
            // A piece, script or sound by its name, or its number when the file has none such.
            const auto named = [&](std::size_t count, auto name, std::string_view quote, const char* what) {
                // The name is fetched only behind this test, so the view is never asked for an
                // index out of range. `known` has to be part of it, since a negative operand makes
                // `index` meaningless.
                if (known && index < count) {
                    out += quote;
                    appendLineSafe(out, name());
                    out += quote;
                    return;
                }
                out += "#";
                appendNumber(out, v);
                out.append(" (no such ").append(what).append(")");
            };
            switch (info.operands[static_cast<std::size_t>(k)]) {
            case OperandKind::Piece:
                named(
                    view.pieceCount(), [&] { return view.pieceName(index); }, "", "piece");
                break;
            case OperandKind::Axis:
                // An empty keyword means the value names no axis, and the number is shown instead.
                if (!axisKeyword(v).empty())
                    out += axisKeyword(v);
                else {
                    out += "axis ";
                    appendNumber(out, v);
                }
                break;
            case OperandKind::Constant: appendNumber(out, v); break;
            case OperandKind::Local:
                out += "local ";
                appendNumber(out, v);
                break;
            case OperandKind::Static:
                out += "static ";
                appendNumber(out, v);
                break;
            case OperandKind::Script:
                named(
                    view.scriptCount(), [&] { return view.scriptName(index); }, "", "script");
                break;
            case OperandKind::ArgumentCount:
                appendNumber(out, v);
                out += v == 1 ? " argument" : " arguments";
                break;
            case OperandKind::Target:
                // The same test that set the labels, so a branch shows an L name only where a
                // label line is written. inScript must come first: it keeps the lookup in `starts`
                // within bounds.
                if (inScript(v) && starts[index - range.first]) {
                    out += 'L';
                    appendNumber(out, v);
                } else if (static_cast<std::size_t>(v) == range.end && known) {
                    appendNumber(out, v);
                    out += " (the script's end)";
                } else if (inScript(v)) {
                    appendNumber(out, v);
                    out += " (inside an instruction)";
                } else {
                    appendNumber(out, v);
                    out += " (outside the script)";
                }
                break;
            case OperandKind::Sound:
                named(
                    view.soundCount(), [&] { return view.soundName(index); }, "\"", "sound");
                break;
            }
        }
        // Leaves 44 places for the instruction text; a longer one pushes the depth right by a
        // single space.
        padTo(out, lineStart, column + 38 + 44);
        out += "depth ";
        appendNumber(out, depth);
        out += CrLf;
        // With a variable pop count the second operand gives the number, and a negative one counts
        // as 0.
        const std::int64_t pops =
            info.pops == InstructionInfo::VariablePops ? std::max<std::int32_t>(insn.op[1], 0) : info.pops;
        // Held at 0 before the pushes are added, so an underflow does not carry into later lines:
        // depth 1 with two pops and one push becomes 1, not 0.
        depth = std::max<std::int64_t>(depth - pops, 0) + info.pushes;
    }

    if (!warnings) return;
    // One warning for each kind of fault, placed at its first occurrence. That place counts from
    // the script's start, while the listing prints indices in the code block. Three unknown words
    // give one message ending in "(3 in the script)".
    const auto warn = [&](const FaultCount& fault, const char* what) {
        if (!fault.count) return;
        std::string message = what;
        if (fault.count > 1) message += " (" + std::to_string(fault.count) + " in the script)";
        warnings->report({Severity::Warning,
                          DiagnosticPlace::scriptWord(static_cast<std::int64_t>(script),
                                                      messageText(view.scriptName(script)), fault.first),
                          std::move(message)});
    };
    warn(unknown, "an unknown word, shown as data");
    warn(cut, "an instruction whose operands are cut off by the end of the script, shown as data");
    warn(outside, "a jump to a word outside the script");
    warn(intoOperand, "a jump into the operands of an instruction");
}

std::string disassembleCob(std::string_view image, DiagnosticSink* warnings, std::size_t textLimit) {
    const CobView view = CobView::read(image, warnings);
    const CobHeader& h = view.header();
    std::string out;
    // Only a first guess to spare reallocations, capped so that a large image does not reserve
    // more than the limit allows.
    out.reserve(std::min(image.size() * 4, textLimit));
    out += "// Disassembly: version ";
    appendNumber(out, h.Version);
    out += ", ";
    appendNumber(out, static_cast<std::int64_t>(view.scriptCount()));
    out += " scripts, ";
    appendNumber(out, static_cast<std::int64_t>(view.pieceCount()));
    out += " pieces, ";
    appendNumber(out, view.staticCount());
    out += " static variables, ";
    appendNumber(out, static_cast<std::int64_t>(view.soundCount()));
    out += " sounds, ";
    appendNumber(out, static_cast<std::int64_t>(view.codeWordCount()));
    out += " code words";
    out += CrLf;
    // Tests the limit after each name, so a long name table is stopped before any script is
    // decoded.
    const auto names = [&](std::string_view what, std::size_t count, auto nameOf) {
        for (std::size_t i = 0; i < count; ++i) {
            out += "// ";
            out += what;
            out += ' ';
            appendNumber(out, static_cast<std::int64_t>(i));
            out += ": ";
            appendLineSafe(out, nameOf(i));
            out += CrLf;
            if (out.size() > textLimit)
                throw CobError(std::string(what) + " names: the text would exceed the limit of " +
                               std::to_string(textLimit) + " bytes");
        }
    };
    names("piece", view.pieceCount(), [&](std::size_t i) { return view.pieceName(i); });
    names("sound", view.soundCount(), [&](std::size_t i) { return view.soundName(i); });
    for (std::size_t i = 0; i < view.scriptCount(); ++i) {
        out += CrLf;
        disassembleScript(view, i, out, {}, warnings, textLimit);
        // Catches what the test inside disassembleScript cannot: the script's last instruction, or
        // the heading of a script with no words.
        checkLimit(view, i, out, textLimit);
    }
    return out;
}

} // namespace quillmar
