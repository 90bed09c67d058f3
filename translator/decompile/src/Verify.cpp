#include "Verify.h"

#include "ScriptWalk.h"
#include "quillmar/Codepage.h"
#include "quillmar/Compiler.h"

#include <algorithm>

namespace quillmar {
namespace {

// The first word, counted from the script's start, where the compiled words
// differ from the file's; -1 when they are the same. Jump targets count from
// each script's own start, and scripts and sounds compare by name, so a
// script laid out elsewhere, compiled with other scripts, or a sound table in
// another order still compares equal.
std::int64_t firstDifference(const CobView& view, std::size_t script, const CobUnit& unit, std::size_t firstScript,
                             std::size_t stretchScripts, std::size_t compiledStart) {
    const std::size_t compiled = script - firstScript;
    const CobView::Range range = view.scriptRange(script);
    const std::vector<std::int32_t>& code = unit.scripts[compiled].code;
    std::int64_t differs = -1;
    walkScript(view, range, [&](std::size_t at, const InstructionInfo* info, std::size_t length) {
        if (differs >= 0) return;
        const std::size_t from = at - range.first;
        for (std::size_t k = 0; k < length; ++k) {
            if (from + k >= code.size()) {
                differs = static_cast<std::int64_t>(from + k);
                return;
            }
            const std::int32_t mine = view.codeWord(at + k), theirs = code[from + k];
            bool same = mine == theirs;
            if (k > 0 && info) {
                const auto m = static_cast<std::size_t>(mine), t = static_cast<std::size_t>(theirs);
                switch (info->operands[k - 1]) {
                case OperandKind::Target:
                    same = std::int64_t{mine} - static_cast<std::int64_t>(range.first) ==
                           std::int64_t{theirs} - static_cast<std::int64_t>(compiledStart);
                    break;
                case OperandKind::Script:
                    // The stretch's own scripts by number, the others by name.
                    if (theirs >= 0 && t < stretchScripts)
                        same = mine >= 0 && m == t + firstScript;
                    else
                        same = mine >= 0 && theirs >= 0 && m < view.scriptCount() && t < unit.scripts.size() &&
                               view.scriptName(m) == unit.scripts[t].name;
                    break;
                case OperandKind::Sound:
                    same = mine >= 0 && theirs >= 0 && m < view.soundCount() && t < unit.sounds.size() &&
                           view.soundName(m) == unit.sounds[t];
                    break;
                default: break;
                }
            }
            if (!same) {
                differs = static_cast<std::int64_t>(from + k);
                return;
            }
        }
    });
    if (differs >= 0) return differs;
    return code.size() == range.size() ? -1 : static_cast<std::int64_t>(range.size());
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

StretchCheck checkStretch(const CobView& view, std::string_view declarations, std::string_view scripts,
                          const std::size_t* starts, std::size_t first, std::size_t end,
                          std::span<const std::uint32_t> calls,
                          const std::function<void(std::size_t callee, std::string& out)>& stub, std::int64_t* differs,
                          std::string& source) {
    StretchCheck check;
    const std::size_t count = end - first;
    source.assign(declarations);
    source.append(scripts.substr(starts[0], starts[count] - starts[0]));
    std::vector<std::size_t> callees;
    for (const std::uint32_t callee : calls)
        if (callee < first || callee >= end) callees.push_back(callee);
    std::sort(callees.begin(), callees.end());
    callees.erase(std::unique(callees.begin(), callees.end()), callees.end());
    for (std::size_t callee : callees) stub(callee, source);

    FirstError error;
    CompileOptions options;
    options.readFile = [](const std::string&) { return std::optional<std::string>(); };
    options.errorLimit = 1;
    const CompileResult compiled = compileBos(source, "decompiled.bos", options, error);
    if (!compiled.ok || compiled.unit.scripts.size() != count + callees.size()) {
        check.error = error.error ? *error.error : Diagnostic{Severity::Error, {}, "the scripts came out otherwise"};
        std::fill(differs, differs + count, NotCompiled);
        // The script that holds the error's line, counted in the source.
        const auto lines = [](std::string_view part) {
            return static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n'));
        };
        const auto errorLine = static_cast<std::size_t>(std::max(check.error->place.line, 1));
        std::size_t line = 1 + lines(declarations);
        for (std::size_t k = 0; k < count && errorLine >= line; ++k) {
            check.errorScript = first + k;
            line += lines(scripts.substr(starts[k], starts[k + 1] - starts[k]));
        }
        return check;
    }
    std::size_t start = 0;
    for (std::size_t i = first; i < end; ++i) {
        differs[i - first] = firstDifference(view, i, compiled.unit, first, count, start);
        start += compiled.unit.scripts[i - first].code.size();
    }
    return check;
}

void reportChecks(const CobView& view, const std::vector<std::int64_t>& differs,
                  const std::vector<std::uint8_t>& rebuilt, const std::vector<std::vector<StretchCheck>>& checks,
                  DecompileResult& result, DiagnosticSink* warnings) {
    result.verified = true;
    result.exact = static_cast<std::size_t>(std::count(differs.begin(), differs.end(), -1));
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
