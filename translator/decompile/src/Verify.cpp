#include "Verify.h"

#include "ScriptWalk.h"
#include "quillmar/Codepage.h"
#include "quillmar/Compiler.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace quillmar {
namespace {

// Scripts compiled together: several stretches per thread keep only a part
// of the compiled words in memory at once.
constexpr std::size_t StretchesPerThread = 16;
constexpr std::size_t MinStretchBytes = 64 * 1024;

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
                    if (theirs >= 0 && t < stretchScripts) same = mine >= 0 && m == t + firstScript;
                    else same = mine >= 0 && theirs >= 0 && m < view.scriptCount() && t < unit.scripts.size() &&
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

// A script of a stretch that did not compile, reported as the stretch.
constexpr std::int64_t NotCompiled = -2;

struct Stretch {
    std::size_t first = 0, end = 0; // scripts
};

} // namespace

void verifyRebuilt(const CobView& view, std::string_view text, const std::vector<std::size_t>& scriptStarts,
                   const std::vector<std::uint8_t>& rebuilt, unsigned threads, DecompileResult& result,
                   DiagnosticSink* warnings) {
    result.verified = true;
    result.exact = 0;
    const std::size_t scripts = view.scriptCount();
    const std::string_view declarations = text.substr(0, scripts ? scriptStarts[0] : text.size());

    // Contiguous stretches of about equal text.
    std::vector<Stretch> stretches;
    const std::size_t body = text.size() - declarations.size();
    const std::size_t wanted = std::max<std::size_t>(1, std::max(1u, threads) * StretchesPerThread);
    const std::size_t size = std::max(MinStretchBytes, body / wanted + 1);
    for (std::size_t i = 0; i < scripts;) {
        Stretch s{i, i};
        while (s.end < scripts && (s.end == s.first || scriptStarts[s.end + 1] - scriptStarts[s.first] <= size)) ++s.end;
        stretches.push_back(s);
        i = s.end;
    }

    std::vector<std::int64_t> differs(scripts, -1);
    std::vector<std::optional<Diagnostic>> errors(stretches.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::string source;
        for (std::size_t k; (k = next.fetch_add(1)) < stretches.size();) {
            const Stretch s = stretches[k];
            // The declarations, the stretch's scripts, and an empty script for
            // each one they call elsewhere, so that every name is known.
            source.assign(declarations);
            source.append(text.substr(scriptStarts[s.first], scriptStarts[s.end] - scriptStarts[s.first]));
            std::vector<std::size_t> callees;
            for (std::size_t i = s.first; i < s.end; ++i)
                walkScript(view, view.scriptRange(i), [&](std::size_t at, const InstructionInfo* info, std::size_t length) {
                    if (!info || length != 3 || (info->word != word::CallScript && info->word != word::StartScript)) return;
                    const std::int32_t callee = view.codeWord(at + 1);
                    if (callee >= 0 && static_cast<std::size_t>(callee) < scripts &&
                        (static_cast<std::size_t>(callee) < s.first || static_cast<std::size_t>(callee) >= s.end))
                        callees.push_back(static_cast<std::size_t>(callee));
                });
            std::sort(callees.begin(), callees.end());
            callees.erase(std::unique(callees.begin(), callees.end()), callees.end());
            for (std::size_t callee : callees) {
                // The callee's own head, so its parameters are as many.
                const std::string_view script = text.substr(scriptStarts[callee], scriptStarts[callee + 1] - scriptStarts[callee]);
                source += "\r\n";
                source += script.substr(0, script.find('\n') + 1);
                source += "{\r\n}\r\n";
            }
            FirstError error;
            CompileOptions options;
            options.readFile = [](const std::string&) { return std::optional<std::string>(); };
            options.errorLimit = 1;
            const CompileResult compiled = compileBos(source, "decompiled.bos", options, error);
            if (!compiled.ok || compiled.unit.scripts.size() != s.end - s.first + callees.size()) {
                errors[k] = error.error ? *error.error : Diagnostic{Severity::Error, {}, "the scripts came out otherwise"};
                for (std::size_t i = s.first; i < s.end; ++i) differs[i] = NotCompiled;
                continue;
            }
            std::size_t start = 0;
            for (std::size_t i = s.first; i < s.end; ++i) {
                differs[i] = firstDifference(view, i, compiled.unit, s.first, s.end - s.first, start);
                start += compiled.unit.scripts[i - s.first].code.size();
            }
        }
    };
    const std::size_t pool = std::min<std::size_t>(std::max(1u, threads), stretches.size());
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < pool; ++t) helpers.emplace_back(work);
    if (pool > 0) work();
    for (std::thread& t : helpers) t.join();

    const auto warn = [&](DiagnosticPlace place, std::string message) {
        if (warnings) warnings->report({Severity::Warning, std::move(place), std::move(message)});
    };
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        if (!errors[k]) continue;
        // Name the script that holds the error's line, counted in the source.
        const Diagnostic& e = *errors[k];
        const Stretch s = stretches[k];
        const auto lines = [](std::string_view part) { return static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n')); };
        const auto errorLine = static_cast<std::size_t>(std::max(e.place.line, 1));
        std::size_t line = 1 + lines(declarations);
        std::size_t holder = SIZE_MAX;
        for (std::size_t i = s.first; i < s.end && errorLine >= line; ++i) {
            holder = i;
            line += lines(text.substr(scriptStarts[i], scriptStarts[i + 1] - scriptStarts[i]));
        }
        if (holder == SIZE_MAX)
            warn({}, "the self-check could not compile the rebuilt declarations: " + e.message);
        else
            warn(DiagnosticPlace::scriptWord(static_cast<std::int64_t>(holder), messageText(view.scriptName(holder))),
                 "the self-check could not compile the rebuilt script: " + e.message);
    }
    for (std::size_t i = 0; i < scripts; ++i) {
        if (differs[i] == -1) {
            ++result.exact;
            continue;
        }
        if (!rebuilt[i] || differs[i] == NotCompiled) continue;
        warn(DiagnosticPlace::scriptWord(static_cast<std::int64_t>(i), messageText(view.scriptName(i)), differs[i]),
             "the rebuilt source does not compile back to the same words; the first that differs is word " +
                 std::to_string(differs[i]) + " of the script");
    }
}

} // namespace quillmar
