#include "Verify.h"

#include "ScriptWalk.h"
#include "quillmar/Codepage.h"
#include "quillmar/Compiler.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace quillmar {
namespace {

// The first word, counted from the script's start, where the compiled words
// differ from the file's; -1 when they are the same. Jump targets count from
// each script's own start and sounds compare by name, so a script laid out
// elsewhere or a sound table in another order still compares equal.
std::int64_t firstDifference(const CobView& view, std::size_t script, const CobUnit& unit, std::size_t compiledStart,
                             std::vector<Insn>& insns) {
    const CobView::Range range = view.scriptRange(script);
    const std::vector<std::int32_t>& code = unit.scripts[script].code;
    decodeScript(view, range, insns);
    for (const Insn& insn : insns) {
        const std::size_t at = insn.at - range.first;
        for (std::size_t k = 0; k < insn.length; ++k) {
            if (at + k >= code.size()) return static_cast<std::int64_t>(at + k);
            const std::int32_t mine = view.codeWord(insn.at + k), theirs = code[at + k];
            bool same = mine == theirs;
            if (k > 0 && insn.info) {
                switch (insn.info->operands[k - 1]) {
                case OperandKind::Target:
                    same = std::int64_t{mine} - static_cast<std::int64_t>(range.first) ==
                           std::int64_t{theirs} - static_cast<std::int64_t>(compiledStart);
                    break;
                case OperandKind::Sound:
                    same = mine >= 0 && theirs >= 0 && static_cast<std::size_t>(mine) < view.soundCount() &&
                           static_cast<std::size_t>(theirs) < unit.sounds.size() &&
                           view.soundName(static_cast<std::size_t>(mine)) == unit.sounds[static_cast<std::size_t>(theirs)];
                    break;
                default: break;
                }
            }
            if (!same) return static_cast<std::int64_t>(at + k);
        }
    }
    return code.size() == range.size() ? -1 : static_cast<std::int64_t>(range.size());
}

// Keeps the compiler's diagnostics until the first error.
class FirstError : public DiagnosticSink {
public:
    std::string error;
    void report(Diagnostic diagnostic) override {
        if (diagnostic.severity == Severity::Error && error.empty()) error = diagnostic.describe();
    }
};

} // namespace

void verifyRebuilt(const CobView& view, std::string_view text, const std::vector<std::uint8_t>& rebuilt, unsigned threads, DecompileResult& result,
                   DiagnosticSink* warnings) {
    result.verified = true;
    result.exact = 0;
    FirstError compileErrors;
    CompileOptions options;
    options.readFile = [](const std::string&) { return std::optional<std::string>(); };
    options.errorLimit = 1;
    const CompileResult compiled = compileBos(text, "decompiled.bos", options, compileErrors);
    const auto warn = [&](DiagnosticPlace place, std::string message) {
        if (warnings) warnings->report({Severity::Warning, std::move(place), std::move(message)});
    };
    if (!compiled.ok || compiled.unit.scripts.size() != view.scriptCount()) {
        warn({}, compiled.ok ? "the self-check compiled the rebuilt text to " +
                                   std::to_string(compiled.unit.scripts.size()) + " scripts instead of " +
                                   std::to_string(view.scriptCount())
                             : "the self-check could not compile the rebuilt text: " + compileErrors.error);
        return;
    }
    std::vector<std::size_t> starts(view.scriptCount() + 1, 0);
    for (std::size_t i = 0; i < view.scriptCount(); ++i) starts[i + 1] = starts[i] + compiled.unit.scripts[i].code.size();

    std::vector<std::int64_t> differs(view.scriptCount(), -1);
    const std::size_t parts = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(view.scriptCount(), 1));
    const auto work = [&](std::size_t part) {
        std::vector<Insn> insns;
        for (std::size_t i = part; i < view.scriptCount(); i += parts)
            differs[i] = firstDifference(view, i, compiled.unit, starts[i], insns);
    };
    std::vector<std::thread> pool;
    for (std::size_t p = 1; p < parts; ++p) pool.emplace_back(work, p);
    work(0);
    for (std::thread& t : pool) t.join();

    for (std::size_t i = 0; i < view.scriptCount(); ++i) {
        if (differs[i] < 0) {
            ++result.exact;
            continue;
        }
        if (!rebuilt[i]) continue;
        warn(DiagnosticPlace::scriptWord(static_cast<std::int64_t>(i), messageText(view.scriptName(i)), differs[i]),
             "the rebuilt source does not compile back to the same words; the first that differs is word " +
                 std::to_string(differs[i]) + " of the script");
    }
}

} // namespace quillmar
