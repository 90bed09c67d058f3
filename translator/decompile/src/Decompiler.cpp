#include "quillmar/Decompiler.h"

#include "Brackets.h"
#include "DecompileNames.h"
#include "ScriptTree.h"
#include "Verify.h"
#include "quillmar/CobError.h"
#include "quillmar/CobView.h"
#include "quillmar/ImageReader.h"
#include "quillmar/Instructions.h"
#include "quillmar/RunTasks.h"
#include "quillmar/SyntaxTree.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace quillmar {
namespace {

using decompile::CrLf;
using decompile::Hint;
using decompile::ScriptContext;
using decompile::textLimitError;
using decompile::unitHint;

// Rebuilds one script after another into `out`: each is lifted into a
// tree, then printed; the tree and the buffers are reused.
class ScriptWriter {
public:
    ScriptWriter(const CobView& view, const UnitNames& names, std::size_t limit)
        : names_(names), lift_(view, names), printer_(view, names, limit) {}

    struct Summary {
        bool rebuilt = false;    // false: the script stands as a comment of its words
        bool equivalent = false; // rebuilt, but its source compiles to other words that do the same
    };
    // Appends the statements of the script's body, without its head and
    // closing brace, under `settings`. When the source is equivalent, `expected`
    // holds the words it compiles to (jump targets counted from the
    // script's start).
    Summary write(std::size_t script, const ScriptContext& context, const Settings& settings, std::string& out,
                  std::vector<Diagnostic>& warnings, std::vector<std::int32_t>& expected) {
        if (!lift_.lift(script, context, settings, tree_, lifted_)) {
            printer_.printBroken(tree_, lifted_, settings, lift_.broken(), out);
            const decompile::LiftFailure& f = lift_.failure();
            printer_.printFailure(script, lift_.scriptWordOf(f.insn), f.reason, out, warnings);
            return {false, false};
        }
        printer_.print(tree_, lifted_, settings, out);
        const bool otherWords = lifted_.dead || lifted_.bareReturns;
        if (otherWords) lift_.expectWords(expected);
        return {true, otherWords || names_.scriptRenamed(script)};
    }
    // Keeps the tree of the script written last for the tree comparison.
    void keep(bool rebuilt, std::uint32_t head, LiftedTrees& kept) const {
        keepLifted(tree_, rebuilt ? lifted_.body : syntax::NoNode, lift_, head, kept);
    }

private:
    const UnitNames& names_;
    decompile::ScriptLift lift_;
    decompile::ScriptPrinter printer_;
    syntax::Tree tree_;
    decompile::LiftedScript lifted_;
};

// Contiguous runs of scripts of about equal words, many per thread so that
// the threads, taking the next as they come free, finish close together;
// never fewer than a few dozen, so that the join frees each part as it goes.
constexpr unsigned PartsPerThread = 32;
// The self-check compiles a part in stretches of about this much text, so
// that only a little of the compiled words is held at once.
constexpr std::size_t StretchBytes = 128 * 1024;
constexpr std::size_t MinParts = 32;
// How much text a part makes before it adds it to the count of all parts'.
constexpr std::size_t PublishBytes = 64 * 1024;

// Whether a script may be an empty one whose words depend on the script
// before it (no words or the tail alone): the self-check compiles it with
// that one, never at the start of a stretch.
constexpr std::size_t MaxFollowingWords = 2;
bool followsItsPredecessor(const CobView& view, std::size_t i) {
    return i > 0 && view.scriptRange(i).size() <= MaxFollowingWords;
}

std::vector<std::size_t> splitScripts(const CobView& view, unsigned threads) {
    const std::size_t parts = std::max<std::size_t>(std::size_t{threads} * PartsPerThread, MinParts);
    std::vector<std::size_t> bounds{0};
    const std::size_t scripts = view.scriptCount();
    std::size_t total = 0;
    for (std::size_t i = 0; i < scripts; ++i) total += view.scriptRange(i).size() + 8;
    // Each script's size read once: the next one's tells whether a part may
    // end before it.
    std::size_t sum = 0, size = scripts > 0 ? view.scriptRange(0).size() : 0;
    for (std::size_t i = 0; i < scripts && bounds.size() < parts; ++i) {
        const std::size_t next = i + 1 < scripts ? view.scriptRange(i + 1).size() : 0;
        sum += size + 8;
        if (sum * parts >= total * bounds.size() && !(i + 1 < scripts && next <= MaxFollowingWords))
            bounds.push_back(i + 1);
        size = next;
    }
    if (bounds.back() != scripts) bounds.push_back(scripts);
    return bounds;
}

// Why a file whose every script compiles back to its words still does not
// come back the same, or "": the compiler names the pieces as the text does,
// and lists each sound once, in the order the code first plays them, in a
// version 6 file only when one is played.
std::string layoutDifference(const CobView& view, const UnitNames& names,
                             const std::vector<std::vector<std::uint32_t>>& partSounds) {
    if (const std::size_t renamed = names.renamedPieces())
        return std::to_string(renamed) + " piece name" + (renamed == 1 ? "" : "s") +
               " of the file the language cannot take; the rebuilt file names them otherwise";
    std::vector<std::uint8_t> played(view.soundCount(), 0);
    std::vector<std::string_view> order;
    std::unordered_set<std::string_view> named;
    for (const auto& sounds : partSounds)
        for (const std::uint32_t sound : sounds)
            if (sound < played.size() && !played[sound]) {
                played[sound] = 1;
                if (const std::string_view name = view.soundName(sound); named.insert(name).second)
                    order.push_back(name);
            }
    const bool version6 = view.header().Version == 6;
    if (version6 && order.empty()) return "a version 6 file that plays no sound; the rebuilt file is version 4";
    bool same = order.size() == view.soundCount();
    for (std::size_t i = 0; same && i < order.size(); ++i) same = order[i] == view.soundName(i);
    if (same) return {};
    return "the sound table lists " + std::to_string(view.soundCount()) +
           " sounds; the rebuilt file lists each sound the code plays once, " + std::to_string(order.size()) +
           " in the order the code first plays them";
}

// What the first walk over the words finds of each script; left unset
// where it is kept, until its part's walk writes it.
struct ScriptFacts {
    std::uint32_t leading;
    bool endsInReturn;
    bool jumpsToEnd; // a jump to the first word after the script
    bool noWords;
    bool bareTail; // its words are the tail alone: PUSH_CONSTANT 0, RETURN
};

// What the first walk does with a word, by the instruction table's key: one
// load and one compare per word, where the table's row and the statement
// forms would each take their own.
enum class WalkKind : std::uint8_t { Other, Push, Sound, Jump, Call };
struct WalkRow {
    std::int32_t word = 0;
    std::uint8_t length = 1; // words taken, itself included
    WalkKind kind = WalkKind::Other;
    Hint unit = Hint::Plain; // Linear or Angular where it takes an operand in such a place
    bool popsTwo = false;
    // Nothing to find in it or in its operand's place: most words.
    bool plain = true;
};

const std::array<WalkRow, detail::InstructionKeys>& walkRows() {
    static const std::array<WalkRow, detail::InstructionKeys> rows =
        rowsByKey<WalkRow>([](const InstructionInfo& info, WalkRow& row) {
            row.unit = unitHint(info.word);
            row.popsTwo = info.pops == 2;
            switch (info.word) {
            case word::PushConstant: row.kind = WalkKind::Push; break;
            case word::PlaySound: row.kind = WalkKind::Sound; break;
            case word::Jump:
            case word::JumpIfZero: row.kind = WalkKind::Jump; break;
            case word::CallScript:
            case word::StartScript: row.kind = WalkKind::Call; break;
            default: break;
            }
            row.plain = row.kind == WalkKind::Push || (row.kind == WalkKind::Other && row.unit == Hint::Plain);
        });
    return rows;
}

// What one part's walk keeps beside each script's facts.
struct PartFinds {
    std::vector<std::uint32_t>* called;   // the scripts called, in order; null: not kept
    std::vector<std::uint32_t>& callsEnd; // by script, where its calls end among them
    std::vector<std::uint32_t>& sounds;   // the sounds played, in order
    std::vector<BracketPlace>* places;    // the constants in linear and angular places; null: not looked for
};

// The first walk over scripts [first, end): each one's facts, and in
// `calls` the most arguments any call passes each script (-1 where none).
//
// Each script is walked twice. The first pass only steps from instruction
// to instruction and notes, without a branch, those with something to find
// (a call, a jump, a sound, an operand in a linear or angular place) with
// the places of the two instructions before each; the second looks at the
// few it noted. Stepping is then one chain of loads, not a branch on each
// instruction's kind that the processor guesses wrong about every third word.
void walkScripts(const CobView& view, std::size_t first, std::size_t end, std::atomic<std::int32_t>* calls,
                 ScriptFacts* facts, PartFinds finds) {
    // The values of the two instructions before one in a linear or angular
    // place, where they pushed a constant: an operand there is a constant
    // exactly where its one instruction is such a push (a longer expression
    // ends in an operator); the one below a longer top operand is not
    // looked for.
    constexpr std::int64_t NotConstant = INT64_MIN;
    const std::array<WalkRow, detail::InstructionKeys>& rows = walkRows();
    static constexpr WalkRow DataWord{};
    const std::size_t scripts = view.scriptCount();
    const char* const code = view.image().data() + view.header().CodeOffset;
    // A script's range lies within the code in the file.
    const auto load = [code](std::size_t at) { return ImageReader::load(code + 4 * at); };
    const auto rowOf = [&rows](std::int32_t w) -> const WalkRow& {
        const WalkRow& found = rows[detail::instructionKey(w)];
        return found.word == w ? found : DataWord;
    };
    // An instruction noted by the first pass, and the two before it in the
    // script's walk (NoPlace where there are fewer). The code's words are
    // counted in 31 bits.
    constexpr std::uint32_t NoPlace = UINT32_MAX;
    struct Noted {
        std::uint32_t at, before, beforeThat;
    };
    std::vector<Noted> noted;
    for (std::size_t i = first; i < end; ++i) {
        ScriptFacts fact{};
        const CobView::Range range = view.scriptRange(i);
        const std::size_t stop = range.end;
        std::size_t at = range.first;
        fact.noWords = range.size() == 0;
        fact.bareTail =
            range.size() == 3 && load(at) == word::PushConstant && load(at + 1) == 0 && load(at + 2) == word::Return;
        // Its leading CREATE_LOCAL_VARs; CREATE_LOCAL_VAR, RETURN is one
        // compiler's bare return.
        while (at < stop && load(at) == word::CreateLocalVar) ++fact.leading, ++at;
        if (at < stop && load(at) == word::Return && fact.leading > 0) --fact.leading;

        // Room for every instruction to be noted, and one more written past
        // the last.
        if (noted.size() < stop - at + 1) noted.resize(stop - at + 1);
        Noted* note = noted.data();
        std::uint32_t before = NoPlace, beforeThat = NoPlace;
        while (at < stop) {
            const WalkRow& row = rowOf(load(at));
            *note = {static_cast<std::uint32_t>(at), before, beforeThat};
            note += !row.plain;
            beforeThat = before;
            before = static_cast<std::uint32_t>(at);
            // One cut short by the script's end ends the walk all the same.
            at += row.length;
        }
        // The value an instruction pushed, where it was a whole push.
        const auto pushed = [&](std::uint32_t place) -> std::int64_t {
            if (place == NoPlace || rowOf(load(place)).kind != WalkKind::Push || place + 2 > stop) return NotConstant;
            return load(place + 1);
        };
        for (const Noted* n = noted.data(); n != note; ++n) {
            const WalkRow& row = rowOf(load(n->at));
            const std::size_t length = std::min<std::size_t>(row.length, stop - n->at);
            if (row.unit != Hint::Plain && finds.places) {
                if (const std::int64_t last = pushed(n->before); last != NotConstant) {
                    finds.places->push_back({static_cast<std::int32_t>(last), row.unit == Hint::Linear});
                    if (const std::int64_t beforeLast = row.popsTwo ? pushed(n->beforeThat) : NotConstant;
                        beforeLast != NotConstant)
                        finds.places->push_back({static_cast<std::int32_t>(beforeLast), row.unit == Hint::Linear});
                }
            }
            switch (row.kind) {
            case WalkKind::Sound:
                if (length == 2) finds.sounds.push_back(static_cast<std::uint32_t>(load(n->at + 1)));
                break;
            case WalkKind::Jump:
                if (length == 2 && std::int64_t{load(n->at + 1)} == static_cast<std::int64_t>(stop))
                    fact.jumpsToEnd = true;
                break;
            case WalkKind::Call: {
                if (length != 3) break;
                const std::int32_t callee = load(n->at + 1), count = load(n->at + 2);
                if (callee < 0 || static_cast<std::size_t>(callee) >= scripts) break;
                if (finds.called) finds.called->push_back(static_cast<std::uint32_t>(callee));
                std::atomic<std::int32_t>& most = calls[static_cast<std::size_t>(callee)];
                std::int32_t seen = most.load(std::memory_order_relaxed);
                while (count > seen && !most.compare_exchange_weak(seen, count, std::memory_order_relaxed)) {}
                break;
            }
            default: break;
            }
        }
        // A RETURN takes one word: the script ends in one where its last
        // word starts an instruction and is one.
        fact.endsInReturn = before != NoPlace && before + 1 == stop && load(before) == word::Return;
        facts[i] = fact;
        finds.callsEnd.push_back(finds.called ? static_cast<std::uint32_t>(finds.called->size()) : 0);
    }
}

} // namespace

DecompileResult decompileCob(std::string_view image, const DecompileOptions& options, DiagnosticSink* warnings) {
    const CobView view = CobView::read(image, warnings);
    DecompileResult result;
    result.scripts = view.scriptCount();
    const std::size_t scripts = view.scriptCount();
    const std::vector<std::size_t> bounds = splitScripts(view, std::max(1u, options.threads));
    const std::size_t partCount = bounds.size() - 1;
    // The order the parts are walked in: the threads that walk side by side
    // take parts far apart in the file. The walk is the first to read the
    // file's pages, and threads that fault in pages of one page table wait
    // on each other for its lock.
    std::vector<std::size_t> walkOrder;
    walkOrder.reserve(partCount);
    const std::size_t walkers = std::max(1u, options.threads), rows = (partCount + walkers - 1) / walkers;
    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < walkers; ++column)
            if (const std::size_t part = column * rows + row; part < partCount) walkOrder.push_back(part);

    // First the parameters, which depend on every call in the file: each
    // script's leading CREATE_LOCAL_VARs and the most arguments passed to it.
    // Each part looks at its scripts' names meanwhile, and one more task at
    // the pieces'. Each part's calls are kept for its check: the scripts
    // called, in order, and where each script's end among them.
    UnitNames foundNames(view, UnitNames::InSteps{});
    std::vector<std::vector<std::uint32_t>> partCalls(partCount), callsEnd(partCount), partSounds(partCount);
    // The constants that stand whole in linear and angular places, by which
    // the units are found: each part counts its own under every choice.
    const bool detectUnitSettings = !options.settings.linear || !options.settings.circle || !options.settings.rounding;
    Settings settings = options.settings.resolved();
    const std::array<Settings, UnitChoices> unitSettings = unitChoices(settings, options.settings);
    std::vector<UnitCounts> partHard(detectUnitSettings ? partCount : 0);
    const std::unique_ptr<ScriptFacts[]> facts = std::make_unique_for_overwrite<ScriptFacts[]>(scripts);
    std::vector<std::atomic<std::int32_t>> calls(scripts);
    for (auto& c : calls) c.store(-1, std::memory_order_relaxed);
    // The names, and what depends on every script's facts, are settled by
    // whichever task ends last.
    std::vector<ScriptContext> contexts;
    // What the parts are rebuilt and checked into, taken by the pieces' task
    // while the walk goes on: fresh memory costs time where it is first
    // touched.
    std::vector<std::string> parts;
    std::vector<std::vector<Diagnostic>> partWarnings;
    std::vector<std::uint8_t> rebuilt, equivalent;
    std::vector<std::vector<std::int32_t>> expected;
    std::vector<std::size_t> starts;
    std::vector<std::int64_t> differs;
    std::vector<std::vector<StretchCheck>> checks;
    const auto reserveRoom = [&](std::size_t part) {
        std::size_t words = 0;
        for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) words += view.scriptRange(i).size();
        parts[part].reserve(words * 5 + 256);
    };
    const auto takeRoom = [&] {
        contexts.resize(scripts);
        parts.resize(partCount);
        partWarnings.resize(partCount);
        rebuilt.assign(scripts, 0);
        equivalent.assign(scripts, 0);
        expected.resize(scripts);
        starts.resize(scripts + partCount);
        differs.assign(scripts, -1);
        checks.resize(options.verify ? partCount : 0);
        // For a whole text each part's room is taken before any is freed, so
        // that the allocator gives it back to the system when the join frees
        // it; else each thread takes its own.
        if (options.wholeText)
            for (std::size_t part = 0; part < partCount; ++part) reserveRoom(part);
    };
    const auto settle = [&] {
        bool lastReturned = false, faultTails = false, zeroWords = false, ownTailAfterReturn = false;
        for (std::size_t i = 0; i < scripts; ++i) {
            const ScriptFacts& fact = facts[i];
            contexts[i] = {fact.leading, lastReturned};
            if (!fact.noWords) lastReturned = fact.endsInReturn;
            zeroWords = zeroWords || (fact.noWords && contexts[i].afterReturn);
            faultTails = faultTails || fact.jumpsToEnd || zeroWords;
            // An empty script without parameters that has its own tail after a
            // RETURN: the tail rule looked at the script, not the code block.
            ownTailAfterReturn = ownTailAfterReturn || (contexts[i].afterReturn && fact.bareTail);
        }
        // Scripts that run on into the next one, or have no words at all, come
        // only from compilers that leave out the tail after a RETURN: after any
        // in the code block, or, where an empty script keeps its tail after
        // one, after the script's own.
        if (!options.settings.tail && faultTails)
            settings.tail = ownTailAfterReturn && !zeroWords ? Tail::PerScript : Tail::CodeBlock;
        if (detectUnitSettings) {
            UnitCounts hard{};
            for (const UnitCounts& counts : partHard)
                for (std::size_t c = 0; c < UnitChoices; ++c) hard[c] += counts[c];
            const Settings& units = unitSettings[fewestHard(hard)];
            settings.linear = units.linear;
            settings.circle = units.circle;
            settings.rounding = units.rounding;
        }
    };
    // Then each part is rebuilt and checked, on the same threads: one that
    // comes to the parts before the walk is settled waits for it.
    const UnitNames& names = foundNames;
    const auto parameters = [&](std::size_t i) {
        return names.parameters(i, facts[i].leading, calls[i].load(std::memory_order_relaxed));
    };
    std::string layoutNote, declarations;
    std::atomic<std::size_t> produced{0};
    const auto stub = [&](std::size_t script, bool called, std::string& out) {
        if (called) return names.writeStub(script, parameters(script), facts[script].leading, out);
        out += CrLf;
        names.writeHead(script, parameters(script), facts[script].leading, out);
        out += "}\r\n";
    };
    std::optional<const StretchContext> context;
    const auto prepare = [&] {
        // The check compiles its stretches under the settings themselves, so
        // that a source without directives keeps the compiler's quick path.
        names.writeDeclarations(declarations, options.textLimit);
        if (declarations.size() > options.textLimit)
            throw CobError("declarations: the text would exceed the limit of " + std::to_string(options.textLimit) +
                           " bytes");
        produced.store(declarations.size(), std::memory_order_relaxed);
        context.emplace(
            StretchContext{view, names, declarations, settings, expected, rebuilt, StretchContext::Stub(stub)});
    };
    // A mutex and a condition, not an atomic's wait: the Windows build's
    // library makes that without a futex, and there a waiting thread was
    // seen never to wake.
    enum class Stage { Walking, Settled, Failed };
    std::mutex stageLock;
    std::condition_variable stageChanged;
    Stage stage = Stage::Walking;
    const auto release = [&](Stage to) {
        {
            const std::lock_guard lock(stageLock);
            stage = to;
        }
        stageChanged.notify_all();
    };
    std::atomic<std::size_t> walking{partCount + 1};
    const auto walked = [&] {
        if (walking.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        foundNames.finish();
        settle();
        prepare();
        release(Stage::Settled);
    };
    const auto walk = [&](std::size_t task) {
        if (task == 0) {
            foundNames.look(0, view.pieceCount());
            takeRoom();
            return walked();
        }
        const std::size_t part = walkOrder[task - 1];
        foundNames.look(view.pieceCount() + bounds[part], view.pieceCount() + bounds[part + 1]);
        std::vector<BracketPlace> places;
        walkScripts(view, bounds[part], bounds[part + 1], calls.data(), facts.get(),
                    {options.verify ? &partCalls[part] : nullptr, callsEnd[part], partSounds[part],
                     detectUnitSettings ? &places : nullptr});
        if (detectUnitSettings) countHardPlaces(places, unitSettings, partHard[part]);
        walked();
    };

    // Each part rebuilt, then checked while its text is at hand.
    // The names' problems and the layout's difference are one more task,
    // taken first.
    DiagnosticList nameWarnings;
    // Each thread's writer and room, reused from part to part: fresh memory
    // costs more than the work done in it.
    struct Room {
        ScriptWriter writer;
        std::vector<std::int32_t> expected;
        std::string source;
        LiftedTrees lifted;
    };
    std::vector<std::optional<Room>> rooms(std::max(1u, options.threads));
    const auto roomOf = [&](unsigned worker) -> Room& {
        if (!rooms[worker]) rooms[worker].emplace(Room{ScriptWriter(view, names, options.textLimit), {}, {}, {}});
        return *rooms[worker];
    };
    const auto rebuild = [&](std::size_t task, unsigned worker) {
        if (task == 0) {
            // Needed only once the parts are done, so found beside them.
            layoutNote = layoutDifference(view, names, partSounds);
            foundNames.freeLookTables();
            return names.reportProblems(warnings ? &nameWarnings : nullptr);
        }
        const std::size_t part = task - 1;
        Room& room = roomOf(worker);
        // The text grows in a string of this thread's own: the parts' string
        // objects lie side by side, and threads writing the sizes of
        // neighbours on every append would fight over their cache lines.
        std::string out;
        if (!options.wholeText) reserveRoom(part);
        out.swap(parts[part]);
        std::size_t* partStarts = starts.data() + bounds[part] + part;
        std::size_t* start = partStarts;
        const bool compareTrees = options.verify && options.compareTrees;
        if (compareTrees) room.lifted.clear(bounds[part]);
        // The text made by every part is told in steps, so that the threads
        // seldom write its shared count: on one thread the limit is found at
        // the same script, on several at most a step per thread later.
        std::size_t published = produced.load(std::memory_order_relaxed), unpublished = 0;
        for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) {
            out += CrLf;
            *start++ = out.size();
            names.writeHead(i, parameters(i), facts[i].leading, out);
            const std::size_t before = out.size();
            const ScriptWriter::Summary summary =
                room.writer.write(i, contexts[i], settings, out, partWarnings[part], room.expected);
            rebuilt[i] = summary.rebuilt;
            equivalent[i] = summary.equivalent;
            if (compareTrees) room.writer.keep(summary.rebuilt, facts[i].leading, room.lifted);
            if (summary.equivalent) expected[i].swap(room.expected);
            room.expected.clear();
            out += "}\r\n";
            unpublished += out.size() - before;
            if (unpublished >= PublishBytes) {
                published = produced.fetch_add(unpublished, std::memory_order_relaxed) + unpublished;
                unpublished = 0;
            }
            if (published + unpublished > options.textLimit) throw textLimitError(view, i, options.textLimit);
        }
        produced.fetch_add(unpublished, std::memory_order_relaxed);
        *start = out.size();
        for (std::size_t first = bounds[part]; options.verify && first < bounds[part + 1];) {
            std::size_t end = first + 1;
            while (end < bounds[part + 1] &&
                   (partStarts[end + 1 - bounds[part]] - partStarts[first - bounds[part]] <= StretchBytes ||
                    followsItsPredecessor(view, end)))
                ++end;
            const std::vector<std::uint32_t>& ends = callsEnd[part];
            const std::size_t from = first == bounds[part] ? 0 : ends[first - 1 - bounds[part]];
            const std::span<const std::uint32_t> called(partCalls[part].data() + from,
                                                        ends[end - 1 - bounds[part]] - from);
            checks[part].push_back(checkStretch(*context, out, partStarts + (first - bounds[part]), first, end, called,
                                                differs.data() + first, room.source,
                                                compareTrees ? &room.lifted : nullptr));
            first = end;
        }
        parts[part].swap(out);
    };
    runTasks(2 * (partCount + 1), options.threads, [&](std::size_t task, unsigned worker) {
        if (task <= partCount) {
            try {
                walk(task);
            } catch (...) {
                release(Stage::Failed);
                throw;
            }
            return;
        }
        {
            std::unique_lock lock(stageLock);
            stageChanged.wait(lock, [&] { return stage != Stage::Walking; });
            if (stage == Stage::Failed) return;
        }
        rebuild(task - partCount - 1, worker);
    });
    result.settings = settings;

    // Joined in order, each part freed once copied, so that the text and
    // its parts are never both held whole.
    declarations.insert(0, pragmaLines(settings));
    if (options.wholeText) {
        std::size_t total = declarations.size();
        for (const std::string& part : parts) total += part.size();
        result.text.reserve(total);
        result.text += declarations;
        for (std::string& part : parts) {
            result.text += part;
            std::string().swap(part);
        }
    } else {
        result.parts.reserve(partCount + 1);
        result.parts.push_back(std::move(declarations));
        for (std::string& part : parts) result.parts.push_back(std::move(part));
    }
    // Reported in the order of the file: names, each script, the check.
    for (Diagnostic& d : nameWarnings.items) warnings->report(std::move(d));
    for (auto& list : partWarnings)
        for (Diagnostic& d : list)
            if (warnings) warnings->report(std::move(d));
    result.notRebuilt = static_cast<std::size_t>(std::count(rebuilt.begin(), rebuilt.end(), 0));
    // Scripts whose words come back in a file that does not are not exact.
    if (!layoutNote.empty()) {
        std::fill(equivalent.begin(), equivalent.end(), 1);
        if (warnings) warnings->report({Severity::Warning, {}, layoutNote});
    }
    if (options.verify)
        reportChecks(view, differs, rebuilt, equivalent, checks, result, warnings);
    else
        result.equivalent = static_cast<std::size_t>(std::count(equivalent.begin(), equivalent.end(), 1));
    return result;
}

std::string describeResult(const DecompileResult& result, bool settings) {
    std::string text = std::to_string(result.scripts) + (result.scripts == 1 ? " script, " : " scripts, ");
    if (result.verified)
        text += std::to_string(result.exact) + " exact, " + std::to_string(result.equivalent) + " equivalent, ";
    else
        text += "not verified, ";
    text += std::to_string(result.notRebuilt) + " not rebuilt";
    // Rebuilt, but their text does not compile back to their words: the
    // counts always sum up to the scripts.
    const std::size_t counted = result.exact + result.equivalent + result.notRebuilt;
    if (result.verified && result.scripts > counted)
        text += ", " + std::to_string(result.scripts - counted) + " differing";
    if (!settings) return text;
    text += "; ";
    // The pragma lines' settings, without their directive.
    const std::string pragmas = pragmaLines(result.settings);
    if (pragmas.empty()) return text + "default settings";
    text += "settings ";
    constexpr std::string_view Directive = "#pragma quillmar ";
    for (std::size_t at = 0; at < pragmas.size();) {
        const std::size_t end = pragmas.find(CrLf, at);
        if (at > 0) text += ", ";
        text.append(pragmas, at + Directive.size(), end - at - Directive.size());
        at = end + CrLf.size();
    }
    return text;
}

} // namespace quillmar
