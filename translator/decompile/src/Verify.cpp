#include "Verify.h"

#include "ScriptWalk.h"
#include "quillmar/Codepage.h"
#include "quillmar/Compiler.h"
#include "quillmar/ImageReader.h"

#include <algorithm>

namespace quillmar {
namespace {

// The first word, counted from the script's start, where the compiled words
// differ from `size` words `mine(k)` (whose targets count from `base`); -1
// when they are the same. Jump targets count from each script's own start,
// and scripts and sounds compare by name, so a script laid out elsewhere,
// compiled with other scripts, or a sound table in another order still
// compares equal.
template <typename Mine>
std::int64_t firstDifference(const StretchContext& context, std::size_t size, Mine mine, std::int64_t base,
                             const CobTables& unit, const std::vector<std::int32_t>& code, std::size_t firstScript,
                             std::size_t stretchScripts, std::size_t compiledStart) {
    const CobView& view = context.view;
    const std::size_t common = std::min(size, code.size());
    std::size_t at = 0;
    while (at < common) {
        // The instruction word itself compares as it is; most have no
        // operand, or operands that do too (constants, locals, pieces).
        const std::int32_t w = mine(at);
        if (w != code[at]) return static_cast<std::int64_t>(at);
        ++at;
        const InstructionInfo* info = findInstruction(w);
        if (!info) continue;
        for (std::size_t k = 0; k < info->operandCount && at < size; ++k, ++at) {
            if (at >= code.size()) return static_cast<std::int64_t>(at);
            const std::int32_t m = mine(at), theirs = code[at];
            const auto um = static_cast<std::size_t>(m), t = static_cast<std::size_t>(theirs);
            bool same = m == theirs;
            switch (info->operands[k]) {
            case OperandKind::Target:
                same = std::int64_t{m} - base == std::int64_t{theirs} - static_cast<std::int64_t>(compiledStart);
                break;
            case OperandKind::Script:
                // The stretch's own scripts by number, the others by name.
                if (theirs >= 0 && t < stretchScripts)
                    same = m >= 0 && um == t + firstScript;
                else
                    same = m >= 0 && theirs >= 0 && um < view.scriptCount() && t < unit.scripts.size() &&
                           context.names.script(um) == unit.scripts[t].name;
                break;
            case OperandKind::Sound:
                same = m >= 0 && theirs >= 0 && um < view.soundCount() && t < unit.sounds.size() &&
                       view.soundName(um) == unit.sounds[t];
                break;
            default: break;
            }
            if (!same) return static_cast<std::int64_t>(at);
        }
    }
    if (at < size) return static_cast<std::int64_t>(at); // the compiled words end first
    return code.size() == size ? -1 : static_cast<std::int64_t>(size);
}

// Keeps the compiler's first error.
class FirstError : public DiagnosticSink {
public:
    std::optional<Diagnostic> error;
    void report(Diagnostic diagnostic) override {
        if (diagnostic.severity == Severity::Error && !error) error = std::move(diagnostic);
    }
};

} // namespace

StretchCheck checkStretch(const StretchContext& context, std::string_view scripts, const std::size_t* starts,
                          std::size_t first, std::size_t end, std::span<const std::uint32_t> calls,
                          std::int64_t* differs, std::string& source) {
    const CobView& view = context.view;
    StretchCheck check;
    const std::size_t count = end - first;
    source.assign(context.declarations);
    // A script left as its words is compiled empty: its line that stops the
    // compile must not stop the check of the others. Where each script's
    // text begins in the source, for an error's line.
    std::vector<std::size_t> at(count);
    for (std::size_t k = 0; k < count; ++k) {
        at[k] = source.size();
        if (context.rebuilt[first + k])
            source.append(scripts.substr(starts[k], starts[k + 1] - starts[k]));
        else
            context.stub(first + k, source);
    }
    std::vector<std::size_t> callees;
    for (const std::uint32_t callee : calls)
        if (callee < first || callee >= end) callees.push_back(callee);
    std::sort(callees.begin(), callees.end());
    callees.erase(std::unique(callees.begin(), callees.end()), callees.end());
    for (std::size_t callee : callees) context.stub(callee, source);

    FirstError error;
    CompileOptions options;
    options.readFile = [](const std::string&) { return std::optional<std::string>(); };
    options.errorLimit = 1;
    options.settings = SettingValues{context.settings.linear, context.settings.circle, context.settings.rounding,
                                     context.settings.logic, context.settings.tail};
    const CompileResult compiled = compileBos(source, "decompiled.bos", options, error);
    if (!compiled.ok || compiled.unit.scripts.size() != count + callees.size()) {
        check.error = error.error ? *error.error : Diagnostic{Severity::Error, {}, "the scripts came out otherwise"};
        std::fill(differs, differs + count, NotCompiled);
        // The script that holds the error's line, counted in the source.
        const auto errorLine = static_cast<std::size_t>(std::max(check.error->place.line, 1));
        std::size_t line = 1, counted = 0;
        for (std::size_t k = 0; k < count; ++k) {
            line += static_cast<std::size_t>(std::count(source.begin() + static_cast<std::ptrdiff_t>(counted),
                                                        source.begin() + static_cast<std::ptrdiff_t>(at[k]), '\n'));
            counted = at[k];
            if (errorLine < line) break;
            check.errorScript = first + k;
        }
        return check;
    }
    std::size_t start = 0;
    for (std::size_t i = first; i < end; ++i) {
        const std::vector<std::int32_t> code = compiled.code(i - first);
        const std::vector<std::int32_t>& mine = context.expected[i];
        if (mine.empty()) {
            const CobView::Range range = view.scriptRange(i);
            // Read in place: a script's range lies within the code in the file.
            const char* const words = view.image().data() + view.header().CodeOffset + 4 * range.first;
            differs[i - first] = firstDifference(
                context, range.size(), [&](std::size_t k) { return ImageReader::load(words + 4 * k); },
                static_cast<std::int64_t>(range.first), compiled.unit, code, first, count, start);
        } else {
            differs[i - first] = firstDifference(
                context, mine.size(), [&](std::size_t k) { return mine[k]; }, 0, compiled.unit, code, first, count,
                start);
        }
        start += code.size();
    }
    return check;
}

void reportChecks(const CobView& view, const std::vector<std::int64_t>& differs,
                  const std::vector<std::uint8_t>& rebuilt, const std::vector<std::uint8_t>& equivalent,
                  const std::vector<std::vector<StretchCheck>>& checks, DecompileResult& result,
                  DiagnosticSink* warnings) {
    result.verified = true;
    for (std::size_t i = 0; i < differs.size(); ++i)
        if (differs[i] == -1) ++(equivalent[i] ? result.equivalent : result.exact);
    if (!warnings) return;
    const auto warn = [&](DiagnosticPlace place, std::string message) {
        warnings->report({Severity::Warning, std::move(place), std::move(message)});
    };
    for (const auto& part : checks)
        for (const StretchCheck& check : part) {
            if (!check.error) continue;
            if (check.errorScript == SIZE_MAX)
                warn({}, "the self-check could not compile the rebuilt declarations: " + check.error->message);
            else
                warn(DiagnosticPlace::scriptWord(static_cast<std::int64_t>(check.errorScript),
                                                 messageText(view.scriptName(check.errorScript))),
                     "the self-check could not compile the rebuilt script: " + check.error->message);
        }
    for (std::size_t i = 0; i < differs.size(); ++i) {
        if (differs[i] < 0 || !rebuilt[i]) continue;
        warn(DiagnosticPlace::scriptWord(static_cast<std::int64_t>(i), messageText(view.scriptName(i)), differs[i]),
             "the rebuilt source does not compile back to the same words; the first that differs is word " +
                 std::to_string(differs[i]) + " of the script");
    }
}

} // namespace quillmar
