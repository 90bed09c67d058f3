#include "Verify.h"

#include "ScriptTree.h"
#include "quillmar/CobWriter.h"
#include "quillmar/Codepage.h"
#include "quillmar/Compiler.h"
#include "quillmar/ImageReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

namespace quillmar {
namespace {

// Where two runs of `count` little-endian words first differ, counted from
// their start; `count` when they do not. Most runs are the same throughout.
std::size_t firstMismatch(const char* a, const char* b, std::size_t count) {
    if (std::memcmp(a, b, 4 * count) == 0) return count;
    std::size_t k = 0;
    while (std::memcmp(a + 4 * k, b + 4 * k, 4) == 0) ++k;
    return k;
}

// The first word, counted from the script's start, where the compiled words
// differ from the `size` little-endian words `mine` (whose targets count
// from `base`); -1 when they are the same. The compiled script begins at
// `from` in its code block, from which its targets count and `layout`, the
// places of its instructions with an operand that depends on the layout:
// every other word compares as it is. Jump targets count from each script's
// own start, and scripts and sounds compare by name, so a script laid out
// elsewhere, compiled with other scripts, or a sound table in another order
// still compares equal.
std::int64_t firstDifference(const StretchContext& context, const char* mine, std::size_t size, std::int64_t base,
                             const CobTables& unit, const char* compiled, std::size_t compiledSize, std::size_t from,
                             std::span<const std::uint32_t> layout, std::size_t firstScript,
                             std::size_t stretchScripts) {
    const CobView& view = context.view;
    const auto load = [](const char* words, std::size_t k) { return ImageReader::load(words + 4 * k); };
    const std::size_t common = std::min(size, compiledSize);
    // Up to the first difference the words are the same instructions, so
    // the compiled words' layout places are the file's too.
    std::size_t at = 0;
    for (const std::uint32_t inBlock : layout) {
        const std::size_t place = inBlock - from;
        if (place >= common) break;
        if (const std::size_t same = firstMismatch(mine + 4 * at, compiled + 4 * at, place - at); same < place - at)
            return static_cast<std::int64_t>(at + same);
        const std::int32_t w = load(mine, place);
        if (w != load(compiled, place)) return static_cast<std::int64_t>(place);
        const InstructionInfo* info = findInstruction(w);
        at = place + 1;
        for (std::size_t k = 0; k < info->operandCount && at < size; ++k, ++at) {
            if (at >= compiledSize) return static_cast<std::int64_t>(at);
            const std::int32_t m = load(mine, at), theirs = load(compiled, at);
            const auto um = static_cast<std::size_t>(m), t = static_cast<std::size_t>(theirs);
            bool same = m == theirs;
            switch (info->operands[k]) {
            case OperandKind::Target:
                same = std::int64_t{m} - base == std::int64_t{theirs} - static_cast<std::int64_t>(from);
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
    if (at < common) {
        if (const std::size_t same = firstMismatch(mine + 4 * at, compiled + 4 * at, common - at); same < common - at)
            return static_cast<std::int64_t>(at + same);
        at = common;
    }
    if (at < size) return static_cast<std::int64_t>(at); // the compiled words end first
    return compiledSize == size ? -1 : static_cast<std::int64_t>(size);
}

// Keeps the compiler's first error.
class FirstError : public DiagnosticSink {
public:
    std::optional<Diagnostic> error;
    void report(Diagnostic diagnostic) override {
        if (diagnostic.severity == Severity::Error && !error) error = std::move(diagnostic);
    }
};

using syntax::Kind;
using syntax::NodeId;
using syntax::NoNode;

// The body a script's text parses to, copied without the declarations of
// its head, which the lift leaves to the head: the Vars in front that
// declare no local beyond the head's.
NodeId parsedBody(const syntax::Tree& tree, NodeId root, std::uint32_t head, syntax::Tree& to) {
    const auto kids = tree.kids(root);
    std::size_t skip = 0;
    while (skip < kids.size() && tree[kids[skip]].kind == Kind::Var &&
           std::int64_t{tree[kids[skip]].value} + tree[kids[skip]].extra <= std::int64_t{head})
        ++skip;
    const std::size_t mark = to.open();
    for (std::size_t k = skip; k < kids.size(); ++k) to.push(syntax::copyTree(tree, kids[k], to));
    return to.close(mark, tree[root]);
}

// A subtree's dump for a message, cut short where it is long.
std::string shortDump(const syntax::Tree& tree, NodeId id) {
    constexpr std::size_t Most = 160;
    std::string text = syntax::dump(tree, id);
    if (text.size() > Most) text.replace(Most, std::string::npos, " ...");
    return text;
}

// Has the compile keep the tree of each of the stretch's rebuilt scripts,
// which come first in the text, in the order of the text.
void keepParsed(CompileOptions& options, LiftedTrees& lifted, std::size_t first, std::size_t count) {
    lifted.parsed.clear();
    lifted.parsedRoots.assign(count, NoNode);
    options.scriptTree = [&lifted, first, count, k = std::size_t{0}](const syntax::Tree& tree, NodeId root,
                                                                     std::string_view) mutable {
        const std::size_t script = k++;
        if (script >= count) return;
        const LiftedTrees::Script& kept = lifted.scripts[first + script - lifted.first];
        if (kept.root != NoNode) lifted.parsedRoots[script] = parsedBody(tree, root, kept.head, lifted.parsed);
    };
}

// Compares the trees of a stretch's rebuilt scripts, once its text has
// compiled. Scripts and sounds are numbered by what they stand for in the
// file on both sides: a script of the stretch by its place, another by the
// one its stub stands for, a name left for later by the script it names;
// a sound by the file's first of its name.
void compareTrees(const CobView& view, const CobTables& unit, std::size_t first, std::size_t count,
                  const std::vector<std::size_t>& callees, LiftedTrees& lifted, std::vector<TreeDifference>& out) {
    std::unordered_map<std::string_view, std::int32_t> soundByName, scriptByName;
    const auto sound = [&](std::string_view name) {
        if (soundByName.empty())
            for (std::size_t s = view.soundCount(); s-- > 0;)
                soundByName[view.soundName(s)] = static_cast<std::int32_t>(s);
        const auto it = soundByName.find(name);
        return it == soundByName.end() ? -1 : it->second;
    };
    const auto script = [&](std::int64_t t) -> std::int32_t {
        if (t < 0) return -1;
        const auto at = static_cast<std::size_t>(t);
        if (at < count) return static_cast<std::int32_t>(first + at);
        return at - count < callees.size() ? static_cast<std::int32_t>(callees[at - count]) : -1;
    };
    syntax::Tree& parsed = lifted.parsed;
    for (NodeId id = 0; id < parsed.size(); ++id) {
        syntax::Node& n = parsed[id];
        if (n.kind == Kind::Script) {
            n.value = script(n.value);
        } else if (n.kind == Kind::PlaySound) {
            const auto t = static_cast<std::size_t>(n.value);
            n.value = n.value >= 0 && t < unit.sounds.size() ? sound(unit.sounds[t]) : -1;
        } else if (n.kind == Kind::Name) {
            if (scriptByName.empty())
                for (std::size_t t = 0; t < unit.scripts.size(); ++t)
                    scriptByName.emplace(unit.scripts[t].name, static_cast<std::int32_t>(t));
            if (const auto it = scriptByName.find(parsed.names[static_cast<std::size_t>(n.value)]);
                it != scriptByName.end()) {
                n.kind = Kind::Script;
                n.value = script(it->second);
            }
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        LiftedTrees::Script& kept = lifted.scripts[first + k - lifted.first];
        if (kept.root == NoNode) continue;
        for (NodeId id = kept.begin; id <= kept.root; ++id)
            if (syntax::Node& n = lifted.tree[id]; n.kind == Kind::PlaySound)
                n.value = sound(view.soundName(static_cast<std::size_t>(n.value)));
        const NodeId parsedRoot = lifted.parsedRoots[k];
        const auto [x, y] = syntax::firstDifference(lifted.tree, kept.root, parsed, parsedRoot);
        if (x == NoNode) continue;
        out.push_back({first + k, lifted.tree[x].origin,
                       "the rebuilt source parses to another tree than its words lift to; where they part, the "
                       "words give " +
                           shortDump(lifted.tree, x) + " and the text " + shortDump(parsed, y)});
    }
}

} // namespace

void keepLifted(const syntax::Tree& tree, NodeId body, const decompile::ScriptLift& lift, std::uint32_t head,
                LiftedTrees& kept) {
    LiftedTrees::Script script{.head = head};
    if (body != NoNode) {
        script.begin = static_cast<NodeId>(kept.tree.size());
        script.root = syntax::copyTree(tree, body, kept.tree);
        // The lift's origins are its instructions, a message's place a word.
        for (NodeId id = script.begin; id <= script.root; ++id)
            kept.tree[id].origin = static_cast<std::uint32_t>(lift.scriptWordOf(kept.tree[id].origin));
    }
    kept.scripts.push_back(script);
}

namespace {

// With the tree comparison or without it, each compiled by itself, so that
// the check of the words is compiled without it as it always was.
template <bool CompareTrees>
StretchCheck checkStretchOf(const StretchContext& context, std::string_view scripts, const std::size_t* starts,
                            std::size_t first, std::size_t end, std::span<const std::uint32_t> calls,
                            std::int64_t* differs, std::string& source, LiftedTrees* lifted) {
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
            context.stub(first + k, false, source);
    }
    std::vector<std::size_t> callees;
    for (const std::uint32_t callee : calls)
        if (callee < first || callee >= end) callees.push_back(callee);
    std::sort(callees.begin(), callees.end());
    callees.erase(std::unique(callees.begin(), callees.end()), callees.end());
    // The scripts called from elsewhere are declared to the compile by name,
    // without text to read: after the stretch's own, in that order. Only the
    // words are compared, so the compile's warnings about their arguments
    // would go unread.
    std::vector<std::string_view> later(callees.size());
    for (std::size_t k = 0; k < callees.size(); ++k) later[k] = context.names.script(callees[k]);

    FirstError error;
    std::vector<std::uint32_t> layout;
    CompileOptions options;
    options.layoutPlaces = &layout;
    options.readFile = [](const std::string&) { return std::optional<std::string>(); };
    options.errorLimit = 1;
    options.settings = SettingValues{context.settings.linear, context.settings.circle, context.settings.rounding,
                                     context.settings.logic, context.settings.tail};
    options.laterScripts = later;
    if constexpr (CompareTrees) keepParsed(options, *lifted, first, count);
    CompileResult compiled = compileBos(source, "decompiled.bos", options, error);
    const auto failed = [&] { return !compiled.ok || compiled.unit.scripts.size() != count + callees.size(); };
    if (failed()) {
        // Compiled again with each of them declared by the text of a script
        // with an empty body after the stretch's, which is what the check's
        // errors are told from: the same but where the stretch's text ends
        // inside a script, which then reads on into that text.
        for (const std::size_t callee : callees) context.stub(callee, true, source);
        options.laterScripts = {};
        layout.clear();
        error.error.reset();
        if constexpr (CompareTrees) keepParsed(options, *lifted, first, count);
        compiled = compileBos(source, "decompiled.bos", options, error);
    }
    if (failed()) {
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
    // The compiled words are read in place from the image, in the standard
    // layout: its code block's start, then each script's from the table.
    const ImageReader image(compiled.image);
    const char* const compiledCode = compiled.image.data() + image.word(36);
    const auto codeWords = static_cast<std::size_t>(image.word(12));
    const std::uint32_t* place = layout.data();
    const std::uint32_t* const placesEnd = place + layout.size();
    std::string words; // the words given instead, as the file would store them
    for (std::size_t i = first; i < end; ++i) {
        const auto& scripts = compiled.unit.scripts;
        const auto from = static_cast<std::size_t>(scripts[i - first].start);
        const std::size_t to =
            i + 1 - first < scripts.size() ? static_cast<std::size_t>(scripts[i + 1 - first].start) : codeWords;
        const char* const code = compiledCode + 4 * from;
        const std::size_t codeSize = to - from;
        // The script's layout places.
        const std::uint32_t* const scriptPlaces = place;
        while (place != placesEnd && *place < to) ++place;
        const std::span<const std::uint32_t> places(scriptPlaces, place);
        const std::vector<std::int32_t>& mine = context.expected[i];
        if (mine.empty()) {
            const CobView::Range range = view.scriptRange(i);
            // Read in place: a script's range lies within the code in the file.
            const char* const fileWords = view.image().data() + view.header().CodeOffset + 4 * range.first;
            differs[i - first] =
                firstDifference(context, fileWords, range.size(), static_cast<std::int64_t>(range.first), compiled.unit,
                                code, codeSize, from, places, first, count);
        } else {
            const char* given = reinterpret_cast<const char*>(mine.data());
            if constexpr (std::endian::native != std::endian::little) {
                words.clear();
                appendCobWords(words, mine);
                given = words.data();
            }
            differs[i - first] = firstDifference(context, given, mine.size(), 0, compiled.unit, code, codeSize, from,
                                                 places, first, count);
        }
    }
    if constexpr (CompareTrees) compareTrees(view, compiled.unit, first, count, callees, *lifted, check.trees);
    return check;
}

} // namespace

StretchCheck checkStretch(const StretchContext& context, std::string_view scripts, const std::size_t* starts,
                          std::size_t first, std::size_t end, std::span<const std::uint32_t> calls,
                          std::int64_t* differs, std::string& source, LiftedTrees* lifted) {
    return lifted ? checkStretchOf<true>(context, scripts, starts, first, end, calls, differs, source, lifted)
                  : checkStretchOf<false>(context, scripts, starts, first, end, calls, differs, source, nullptr);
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
    for (const auto& part : checks)
        for (const StretchCheck& check : part)
            for (const TreeDifference& d : check.trees)
                warn(DiagnosticPlace::scriptWord(static_cast<std::int64_t>(d.script),
                                                 messageText(view.scriptName(d.script)), d.word),
                     d.message);
}

} // namespace quillmar
