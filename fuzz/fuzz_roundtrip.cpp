// Any bytes decompiled: where the self-check finds every script exact,
// compiling the text as a whole, under nothing but its own pragmas, gives
// each script's words again (jump targets from the script's start, sounds by
// name), and the text of each parses to the tree its words lift to. The
// check of the words here is its own, so a fault in the self-check cannot
// hide itself. A last byte of 0x80 or more is no part of the file: it gives the
// decompiler settings, as a user's --set does.
#include "FuzzLimits.h"
#include "quillmar/CobError.h"
#include "quillmar/CobView.h"
#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Instructions.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void differs(std::size_t script, std::size_t word, const char* what) {
    std::fprintf(stderr, "script %zu, word %zu: %s\n", script, word, what);
    std::abort();
}

// The first script the self-check's tree comparison reports.
class TreeDifference : public quillmar::DiagnosticSink {
public:
    std::int64_t script = -1;
    void report(quillmar::Diagnostic diagnostic) override {
        if (script < 0 && diagnostic.message.starts_with("the rebuilt source parses to another tree"))
            script = diagnostic.place.index;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quillmar::DecompileOptions options;
    options.compareTrees = true;
    if (size > 0 && quillmar::fuzz::isSettingsByte(data[size - 1]))
        options.settings = quillmar::fuzz::givenSettings(data[--size]);
    const std::string image(reinterpret_cast<const char*>(data), size);
    quillmar::DecompileResult result;
    TreeDifference trees;
    try {
        result = quillmar::decompileCob(image, options, &trees);
    } catch (const quillmar::CobError&) {
        return 0;
    }
    if (!result.verified || result.exact != result.scripts || result.scripts == 0) return 0;
    if (trees.script >= 0)
        differs(static_cast<std::size_t>(trees.script), 0, "the text parses to another tree than the words lift to");

    quillmar::DiagnosticList diagnostics;
    const quillmar::CompileResult compiled = quillmar::compileBos(result.text, "decompiled.bos", {}, diagnostics);
    if (!compiled.ok) differs(0, 0, "the text of an exact unit does not compile");
    const quillmar::CobView view = quillmar::CobView::read(image);
    if (compiled.unit.scripts.size() != view.scriptCount()) differs(0, 0, "the number of scripts differs");
    std::size_t compiledStart = 0;
    for (std::size_t i = 0; i < view.scriptCount(); ++i) {
        const auto range = view.scriptRange(i);
        const std::vector<std::int32_t> code = compiled.code(i);
        if (code.size() != range.size()) differs(i, 0, "the length differs");
        for (std::size_t at = 0; at < code.size();) {
            const std::int32_t w = view.codeWord(range.first + at);
            if (w != code[at]) differs(i, at, "an instruction differs");
            const quillmar::InstructionInfo* info = quillmar::findInstruction(w);
            if (!info) differs(i, at, "an unknown word in an exact script");
            if (at + static_cast<std::size_t>(info->length()) > code.size())
                differs(i, at, "operands cut off in an exact script");
            for (std::size_t k = 0; k < info->operandCount; ++k) {
                const std::int32_t mine = view.codeWord(range.first + at + 1 + k), theirs = code[at + 1 + k];
                bool same = mine == theirs;
                if (info->operands[k] == quillmar::OperandKind::Target)
                    same = std::int64_t{mine} - static_cast<std::int64_t>(range.first) ==
                           std::int64_t{theirs} - static_cast<std::int64_t>(compiledStart);
                else if (info->operands[k] == quillmar::OperandKind::Sound)
                    same = mine >= 0 && theirs >= 0 && static_cast<std::size_t>(mine) < view.soundCount() &&
                           static_cast<std::size_t>(theirs) < compiled.unit.sounds.size() &&
                           view.soundName(static_cast<std::size_t>(mine)) ==
                               compiled.unit.sounds[static_cast<std::size_t>(theirs)];
                if (!same) differs(i, at + 1 + k, "an operand differs");
            }
            at += static_cast<std::size_t>(info->length());
        }
        compiledStart += code.size();
    }
    return 0;
}
