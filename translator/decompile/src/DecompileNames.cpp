#include "DecompileNames.h"

#include "quillmar/EntryPoints.h"

#include "quillmar/AsciiCase.h"
#include "quillmar/CobError.h"
#include "quillmar/Codepage.h"
#include "quillmar/Instructions.h"
#include "quillmar/Language.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <new>
#include <unordered_map>

namespace quillmar {
namespace {

constexpr std::string_view CrLf = "\r\n";
// The most statics declared: 4096, or one per word of the file in a larger
// one. A header that claims more is taken as damaged, or its declaration
// alone would be most of the text.
std::size_t maxStatics(const CobView& view) { return std::max<std::size_t>(4096, view.image().size() / 4); }

// Whether each byte may stand in an identifier.
constexpr std::array<bool, 256> IdentifierBytes = [] {
    std::array<bool, 256> bytes{};
    for (int c = 0; c < 256; ++c)
        bytes[static_cast<std::size_t>(c)] =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return bytes;
}();

// A name's hash, letter case ignored, and whether it is an identifier, in
// one pass over its bytes.
struct HashedName {
    std::uint64_t hash;
    bool identifier;
};
HashedName hashed(std::string_view name) {
    std::uint64_t h = 1469598103934665603ull;
    bool identifier = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        identifier = identifier && IdentifierBytes[u];
        h = (h ^ static_cast<unsigned char>(asciiLower(c))) * 1099511628211ull;
    }
    return {h, identifier};
}

bool isKeyword(std::string_view name) {
    // A bit for each length of a reserved word, by its first letter, so
    // that most names are passed without comparing.
    static constexpr std::array<std::uint32_t, 26> Lengths = [] {
        std::array<std::uint32_t, 26> bits{};
        for (const language::Word& w : language::ReservedWords)
            bits[static_cast<std::size_t>(asciiLower(w.spelling[0]) - 'a')] |= std::uint32_t{1} << w.spelling.size();
        return bits;
    }();
    if (name.empty() || name.size() >= 32) return false;
    const char first = asciiLower(name[0]);
    if (first < 'a' || first > 'z' || !(Lengths[static_cast<std::size_t>(first - 'a')] >> name.size() & 1u))
        return false;
    return std::any_of(std::begin(language::ReservedWords), std::end(language::ReservedWords),
                       [&](const language::Word& w) { return equalsIgnoringAsciiCase(w.spelling, name); });
}

// A bit for each length of an engine's parameter name, which are shorter
// than 63, by its first letter in lower case.
const std::array<std::uint64_t, 256> ParameterLengths = [] {
    std::array<std::uint64_t, 256> bits{};
    for (const EntryPoint& e : entryPoints())
        for (std::size_t k = 0; k < e.parameterCount; ++k)
            bits[static_cast<unsigned char>(asciiLower(e.parameters[k][0]))] |= std::uint64_t{1}
                                                                                << e.parameters[k].size();
    return bits;
}();

// Whether a made-up name could ever equal `name`, letter case ignored: they
// are v or s and digits, or one of the engine's parameter names, with
// underscores after.
bool couldCollide(std::string_view name) {
    while (!name.empty() && name.back() == '_') name.remove_suffix(1);
    const char first = name.empty() ? '\0' : asciiLower(name[0]);
    if (name.size() >= 2 && (first == 'v' || first == 's') &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    if (!(ParameterLengths[static_cast<unsigned char>(first)] >> std::min<std::size_t>(name.size(), 63) & 1u))
        return false;
    for (const EntryPoint& e : entryPoints())
        for (std::size_t k = 0; k < e.parameterCount; ++k)
            if (equalsIgnoringAsciiCase(e.parameters[k], name)) return true;
    return false;
}

// A bit for each length an entry point's name may have, by its first letter
// in lower case: a name's own, and for a family any longer one (its names
// are its prefix and a suffix). Most scripts' names are passed by these
// without the search for their entry point.
const std::array<std::uint64_t, 256> EntryLengths = [] {
    std::array<std::uint64_t, 256> bits{};
    for (const EntryPoint& e : entryPoints()) {
        std::uint64_t& lengths = bits[static_cast<unsigned char>(asciiLower(e.name[0]))];
        lengths |= std::uint64_t{1} << e.name.size();
        if (e.family) lengths |= ~std::uint64_t{0} << e.name.size();
    }
    return bits;
}();

bool mayBeEntryPoint(std::string_view name) {
    return !name.empty() && name.size() < 64 &&
           (EntryLengths[static_cast<unsigned char>(asciiLower(name[0]))] >> name.size() & 1u);
}

} // namespace

UnitNames::UnitNames(const CobView& view) : UnitNames(view, InSteps{}) {
    look(0, view.pieceCount() + view.scriptCount());
    finish();
    freeLookTables();
}

void UnitNames::freeLookTables() {
    hashes_.reset();
    table_.reset();
    looked_.reset();
}

UnitNames::UnitNames(const CobView& view, InSteps) : view_(view) {
    const std::size_t names = view.pieceCount() + view.scriptCount();
    // Each written by look() before it is read: left unset, their memory is
    // first touched by the threads that look.
    hashes_ = std::make_unique_for_overwrite<std::uint64_t[]>(names);
    looked_ = std::make_unique_for_overwrite<std::uint8_t[]>(names);
    problems_.resize(names);
    scripts_ = std::make_unique_for_overwrite<ScriptInfo[]>(view.scriptCount());
    slots_ = 16;
    while (slots_ < 2 * names) slots_ *= 2;
    // Zeros from calloc: a large table comes as fresh pages, which the
    // threads that look touch first, so no thread clears it before they start.
    table_.reset(static_cast<std::uint32_t*>(std::calloc(slots_, sizeof(std::uint32_t))));
    if (!table_) throw std::bad_alloc();
}

std::size_t UnitNames::homeSlot(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash ^ hash >> 32) & (slots_ - 1);
}

void UnitNames::look(std::size_t first, std::size_t end) {
    const std::size_t pieces = view_.pieceCount();
    // The names are hashed a few at a time, their slots asked for before
    // any is looked at: a large table's slots come from memory, and this
    // way they come side by side rather than one after the other.
    constexpr std::size_t Batch = 16;
    std::array<bool, Batch> identifiers{};
    for (std::size_t i = first; i < end; ++i) {
        if ((i - first) % Batch == 0) {
            for (std::size_t k = i; k < std::min(end, i + Batch); ++k) {
                const auto [hash, identifier] = hashed(fileName(k));
                hashes_[k] = hash;
                identifiers[k - i] = identifier;
                __builtin_prefetch(&table_[homeSlot(hash)], 1);
            }
        }
        const std::string_view name = fileName(i);
        const std::uint64_t hash = hashes_[i];
        const bool identifier = identifiers[(i - first) % Batch];
        problems_[i] = !identifier ? Problem::NotIdentifier : isKeyword(name) ? Problem::Keyword : Problem::None;
        // Made-up names start with v or s, or are the engine's parameter names.
        const char initial = name.empty() ? '\0' : asciiLower(name[0]);
        std::uint8_t looked = name.size() >= 2 &&
                                      std::string_view("vshpcaurt").find(initial) != std::string_view::npos &&
                                      identifier && couldCollide(name)
                                  ? CouldCollide
                                  : 0;
        // The table holds one name (its index + 1) of each hash; a name that
        // finds its hash there is marked and left out. Two names of one hash
        // try the same slots in the same order, so one of them finds the
        // other whichever comes first.
        for (std::size_t slot = homeSlot(hash);; slot = (slot + 1) & (slots_ - 1)) {
            const std::atomic_ref<std::uint32_t> cell(table_[slot]);
            std::uint32_t held = cell.load(std::memory_order_acquire);
            if (held == 0 && cell.compare_exchange_strong(held, static_cast<std::uint32_t>(i + 1),
                                                          std::memory_order_acq_rel, std::memory_order_acquire))
                break;
            if (hashes_[held - 1] == hash) {
                looked |= SharesHash;
                break;
            }
        }
        looked_[i] = looked;
        if (i < pieces) continue;
        const EntryPoint* e = mayBeEntryPoint(name) ? findEntryPoint(name) : nullptr;
        ScriptInfo& info = scripts_[i - pieces];
        std::copy_n(name.data(), std::min(name.size(), NamePadding), info.head.data());
        info.fileName = name.data();
        info.fileNameSize = name.size();
        info.entry = static_cast<std::int8_t>(e ? e - entryPoints().data() : -1);
        info.pieceParameter = e && e->pieceParameter;
    }
}

void UnitNames::finish() {
    const std::size_t pieces = view_.pieceCount(), names = problems_.size();
    for (std::size_t i = 0; i < names; ++i)
        if (looked_[i] & CouldCollide) lowered_.push_back(asciiLowered(fileName(i)));
    madeUpClash_ = !lowered_.empty();
    for (const language::Word& w : language::ReservedWords) lowered_.push_back(asciiLowered(w.spelling));
    for (const std::string& s : lowered_) taken_.insert(s);

    for (const EntryPoint& e : entryPoints()) {
        std::array<std::string, 2>& names = parameterNames_.emplace_back();
        for (std::size_t k = 0; k < e.parameterCount; ++k) names[k] = unique(std::string(e.parameters[k]));
    }

    constexpr std::size_t ListedLocals = 64;
    for (MadeUpList* list : {&headList_, &stubList_}) {
        for (std::size_t k = 0; k < ListedLocals; ++k) {
            list->at.push_back(list->text.size());
            appendMadeUpLocal(k, list->text);
            list->text += list->separator;
        }
        list->at.push_back(list->text.size());
    }

    const std::size_t statics = std::min(static_cast<std::size_t>(std::max(view_.staticCount(), 0)), maxStatics(view_));
    std::vector<std::size_t> ends;
    ends.reserve(statics);
    for (std::size_t i = 0; i < statics; ++i) {
        staticText_ += unique(std::string("s").append(std::to_string(i)));
        ends.push_back(staticText_.size());
    }
    staticText_.append(NamePadding, ' ');
    statics_.reserve(statics);
    for (std::size_t i = 0, at = 0; i < statics; at = ends[i++])
        statics_.emplace_back(staticText_.data() + at, ends[i] - at);

    // Pieces and scripts share one space of names: a name is the same as the
    // first one before it equal to it, letter case ignored, looked for only
    // among the names of its hash.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> shared;
    for (std::size_t i = 0; i < names; ++i) {
        if (!(looked_[i] & SharesHash)) continue;
        shared.emplace_back(hashes_[i], static_cast<std::uint32_t>(i));
        std::size_t slot = homeSlot(hashes_[i]);
        while (hashes_[table_[slot] - 1] != hashes_[i]) slot = (slot + 1) & (slots_ - 1);
        shared.emplace_back(hashes_[i], table_[slot] - 1);
    }
    std::sort(shared.begin(), shared.end());
    shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
    if (!shared.empty()) sameAs_.assign(names, UINT32_MAX);
    for (std::size_t a = 0; a < shared.size();) {
        std::size_t b = a + 1;
        while (b < shared.size() && shared[b].first == shared[a].first) ++b;
        for (std::size_t x = a + 1; x < b; ++x)
            for (std::size_t y = a; y < x; ++y)
                if (equalsIgnoringAsciiCase(fileName(shared[x].second), fileName(shared[y].second))) {
                    sameAs_[shared[x].second] = shared[y].second;
                    break;
                }
        a = b;
    }
    bool any = false;
    for (std::size_t i = 0; i < names; ++i) {
        if (problems_[i] == Problem::None && !sameAs_.empty() && sameAs_[i] != UINT32_MAX)
            problems_[i] = Problem::Clash;
        any = any || problems_[i] != Problem::None;
    }
    if (!any) return padPieces();
    // Made-up names avoid every name of the file and each other.
    std::unordered_set<std::string> used;
    for (std::size_t i = 0; i < names; ++i) used.insert(asciiLowered(fileName(i)));
    renamed_.resize(names);
    for (std::size_t i = 0; i < names; ++i) {
        if (problems_[i] == Problem::None) continue;
        std::string name = (i < pieces ? std::string("piece") : std::string("script"))
                               .append(std::to_string(i < pieces ? i : i - pieces));
        while (used.contains(asciiLowered(name)) || taken_.contains(asciiLowered(name))) name += '_';
        used.insert(asciiLowered(name));
        renamed_[i] = std::move(name);
    }
    padPieces();
}

void UnitNames::padPieces() {
    const std::size_t pieces = view_.pieceCount();
    std::vector<std::size_t> ends;
    ends.reserve(pieces);
    for (std::size_t i = 0; i < pieces; ++i) {
        pieceText_ += renamed(i) ? std::string_view(renamed_[i]) : view_.pieceName(i);
        ends.push_back(pieceText_.size());
    }
    pieceText_.append(NamePadding, ' ');
    pieces_.reserve(pieces);
    for (std::size_t i = 0, at = 0; i < pieces; at = ends[i++])
        pieces_.emplace_back(pieceText_.data() + at, ends[i] - at);
}

// A comment line saying the file's name: bytes outside printable ASCII, and
// the backslash, as \xNN escapes, so that no name can end the comment, join
// the next line to it or start a directive.
void UnitNames::appendOrigin(std::size_t i, std::string& out) const {
    const std::size_t pieces = view_.pieceCount();
    out += i < pieces ? "// piece " : "// script ";
    out += std::to_string(i < pieces ? i : i - pieces);
    out += " is named \"";
    for (const char c : fileName(i)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            constexpr char Hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += Hex[u >> 4];
            out += Hex[u & 15];
        }
    }
    out += "\" in the file, which the language cannot take";
    out += CrLf;
}

void UnitNames::reportProblems(DiagnosticSink* warnings) const {
    if (!warnings) return;
    const CobView& view = view_;
    const auto warn = [&](DiagnosticPlace place, std::string message) {
        warnings->report({Severity::Warning, std::move(place), std::move(message)});
    };
    const std::size_t pieces = view.pieceCount();
    const auto nameOf = [&](std::size_t i) { return i < pieces ? view.pieceName(i) : view.scriptName(i - pieces); };
    const auto placeOf = [&](std::size_t i) {
        return i < pieces
                   ? DiagnosticPlace::tableEntry("piece name table", static_cast<std::int64_t>(i),
                                                 view.header().PieceNameTableOffset + 4 * static_cast<std::int64_t>(i))
                   : DiagnosticPlace::scriptWord(static_cast<std::int64_t>(i - pieces), messageText(nameOf(i)));
    };
    const auto what = [&](std::size_t i) {
        return std::string(i < pieces ? "the piece name \"" : "the script name \"") + messageText(nameOf(i)) + "\" ";
    };

    for (std::size_t i = 0; i < problems_.size(); ++i) {
        if (problems_[i] == Problem::None) continue;
        const std::string as = "; it is written as " + renamed_[i];
        switch (problems_[i]) {
        case Problem::NotIdentifier: warn(placeOf(i), what(i) + "is not a name of the language" + as); break;
        case Problem::Keyword: warn(placeOf(i), what(i) + "is a word of the language" + as); break;
        default:
            warn(placeOf(i), what(i) + "is the same as " + (sameAs_[i] < pieces ? "piece " : "script ") +
                                 std::to_string(sameAs_[i] < pieces ? sameAs_[i] : sameAs_[i] - pieces) +
                                 "'s, letter case ignored" + as);
            break;
        }
    }

    for (std::size_t i = 0; i < view.soundCount(); ++i) {
        const std::string_view name = view.soundName(i);
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; }))
            warn(DiagnosticPlace::tableEntry("sound name table", static_cast<std::int64_t>(i),
                                             view.header().SoundNameTableOffset + 4 * static_cast<std::int64_t>(i)),
                 "the sound name \"" + messageText(name) +
                     "\" holds a quote or a control character, which a string cannot hold; the scripts that play it "
                     "are not rebuilt");
    }
    const auto statics = static_cast<std::size_t>(std::max(view.staticCount(), 0));
    if (statics > maxStatics(view))
        warn(DiagnosticPlace::headerField("StaticVarCount"),
             std::to_string(statics) + " statics are more than the " + std::to_string(maxStatics(view)) +
                 " the source declares; the code's uses of the rest cannot be rebuilt");
}

std::size_t UnitNames::entryParameters(std::size_t script, std::size_t leading) const {
    const ScriptInfo& info = scripts_[script];
    if (info.entry < 0) return 0;
    const auto row = static_cast<std::size_t>(info.entry);
    return std::min<std::size_t>(entryPoints()[row].parameterCount, leading);
}

std::size_t UnitNames::parameters(std::size_t script, std::size_t leading, std::int32_t calls) const {
    if (scripts_[script].entry >= 0) return entryParameters(script, leading);
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(calls, 0)), leading);
}

std::string UnitNames::unique(std::string name) const {
    for (;;) {
        const std::string lower = asciiLowered(name);
        if (!taken_.contains(lower)) return name;
        name += '_';
    }
}

void UnitNames::appendLocalName(std::size_t script, std::size_t index, std::size_t entryParameters,
                                std::string& out) const {
    const ScriptInfo& info = scripts_[script];
    if (info.entry >= 0 && index < entryParameters) {
        out += parameterNames_[static_cast<std::size_t>(info.entry)][index];
        return;
    }
    appendMadeUpLocal(index, out);
}

void UnitNames::appendMadeUpLocal(std::size_t index, std::string& out) const {
    if (madeUpClash_) {
        out += unique(std::string("v").append(std::to_string(index)));
        return;
    }
    out += 'v';
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
}

void UnitNames::appendLocals(std::size_t script, std::size_t first, std::size_t end, std::size_t entryParameters,
                             const MadeUpList& list, std::string& out) const {
    for (std::size_t k = first; k < end;) {
        if (k > first) out += list.separator;
        if (k >= entryParameters && k + 1 < list.at.size()) {
            const std::size_t last = std::min(end, list.at.size() - 1);
            out.append(list.text, list.at[k], list.at[last] - list.separator.size() - list.at[k]);
            k = last;
            continue;
        }
        appendLocalName(script, k, entryParameters, out);
        ++k;
    }
}

void UnitNames::appendCall(std::size_t script, std::size_t parameters, std::size_t entryParameters,
                           const MadeUpList& list, std::string& out) const {
    out += this->script(script);
    out += '(';
    appendLocals(script, 0, parameters, entryParameters, list, out);
    out += ')';
}

void UnitNames::writeHead(std::size_t script, std::size_t parameters, std::size_t leading, std::string& out) const {
    const std::size_t entry = entryParameters(script, leading);
    if (scriptRenamed(script)) appendOrigin(view_.pieceCount() + script, out);
    // Most heads name made-up locals only, runs of the list: the text after
    // the name is put together in one piece and appended at once. (A list
    // of made-up names that had to step aside from many of the file's may
    // be longer than the room.)
    constexpr std::size_t Room = 1024;
    if (entry == 0 && leading < headList_.at.size() && headList_.text.size() + 32 <= Room) {
        const auto run = [&](std::size_t first, std::size_t end) {
            return first < end ? std::string_view(headList_.text)
                                     .substr(headList_.at[first], headList_.at[end] - 2 - headList_.at[first])
                               : std::string_view();
        };
        const std::string_view named = run(0, parameters), declared = run(parameters, leading);
        constexpr std::string_view Open = ")\r\n{\r\n", Var = "\tvar ", End = ";\r\n";
        char text[Room];
        char* at = text;
        const auto add = [&at](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); };
        *at++ = '(';
        add(named);
        add(Open);
        if (!declared.empty()) {
            add(Var);
            add(declared);
            add(End);
        }
        out += this->script(script);
        out.append(text, static_cast<std::size_t>(at - text));
        return;
    }
    appendCall(script, parameters, entry, headList_, out);
    out += "\r\n{\r\n";
    if (leading <= parameters) return;
    out += "\tvar ";
    appendLocals(script, parameters, leading, entry, headList_, out);
    out += ";\r\n";
}

void UnitNames::writeStub(std::size_t script, std::size_t parameters, std::size_t leading, std::string& out) const {
    const std::size_t entry = entryParameters(script, leading);
    appendCall(script, parameters, entry, stubList_, out);
    out += "{}";
}

void UnitNames::writeDeclarations(std::string& out, std::size_t limit) const {
    const auto list = [&](std::string_view keyword, std::size_t count, auto nameOf) {
        if (count == 0) return;
        out += keyword;
        out += ' ';
        for (std::size_t i = 0; i < count; ++i) {
            if (i) out += ',';
            if (i) out += i % 8 == 0 ? "\r\n\t" : " ";
            out += nameOf(i);
            if (out.size() > limit)
                throw CobError(std::string(keyword) + " declaration: the text would exceed the limit of " +
                               std::to_string(limit) + " bytes");
        }
        out += ';';
        out += CrLf;
    };
    for (std::size_t i = 0; i < view_.pieceCount() && !renamed_.empty(); ++i)
        if (renamed(i)) appendOrigin(i, out);
    list("piece", view_.pieceCount(), [&](std::size_t i) { return piece(i); });
    list("static-var", statics_.size(), [&](std::size_t i) { return statics_[i]; });
}

} // namespace quillmar
