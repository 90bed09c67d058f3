#include "quillmar/SourceIndex.h"

#include "CaseMap.h"
#include "Constants.h"
#include "IncludeFile.h"
#include "Lexer.h"
#include "Preprocessor.h"

#include "quillmar/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace quillmar {
namespace {

using bos::Tok;
using bos::Token;

// Far more tokens than the largest real unit holds; a hostile text is read
// no further.
constexpr std::size_t MaxTokens = std::size_t{1} << 22;
// The main file is at depth 0, so a file at depth 64 is still read and one at 65 is not. Cycles
// end at seen_ already; this bounds the recursion through a long chain of different files.
constexpr std::size_t MaxIncludeDepth = 64;

class QuietReporter final : public bos::Reporter {
public:
    SettingValues pragmas;
    void report(Severity, bos::SourcePoint, std::string) override {}
    void pragma(std::string_view text, bos::SourcePoint) override {
        // The text is applied to a copy, and the result of setAssignment decides whether the copy
        // replaces the kept values, so a discarded attempt leaves no trace in them.
        SettingValues one = pragmas;
        if (!one.setAssignment(text)) pragmas = one;
    }
};

// The directives of one file read on their own, for what the token stream
// leaves out: macro definitions, #include lines and the words that name
// macros. Conditional groups are not evaluated here: a macro defined in
// both arms of an #ifdef is listed twice.
class DirectiveScan {
public:
    DirectiveScan(SourceIndex& index, const CompileOptions& options) : index_(index), options_(options) {}

    // Reads each file name once, at its first inclusion, which also ends cycles. Only the main
    // file's words are kept, since occurrences are listed for that file alone; an included file
    // contributes its macros.
    void file(std::string_view text, const std::string& name, bool main, std::size_t depth) {
        if (depth > MaxIncludeDepth || !seen_.insert(name).second) return;
        QuietReporter quiet;
        bos::Lexer lexer(text, 0, quiet);
        std::size_t count = 0;
        for (Token t = lexer.next(false); t.kind != Tok::End && ++count < MaxTokens; t = lexer.next(false)) {
            // A hash counts as a directive only at the start of a line. The rest of the line is
            // then read with next(true), which reports the line's end as a token; without that the
            // directive would run on into the next line.
            if (t.kind == Tok::Hash && t.startsLine) {
                std::vector<Token> line;
                for (Token d = lexer.next(true); d.kind != Tok::EndOfLine && d.kind != Tok::End; d = lexer.next(true))
                    line.push_back(d);
                // The directive goes before its own words, so that a definition gets a lower order
                // number than its name. In a first line `#define A 1` the definition takes 0 and
                // the word A takes 1, and the name resolves to its own definition. Likewise,
                // macros of an included file come before the words that follow the #include.
                directive(line, name, main, depth);
                if (main)
                    for (std::size_t i = 1; i < line.size(); ++i) word(line[i]);
            } else if (main)
                word(t);
        }
    }

    // Each word of the main file that names a macro, case-sensitive,
    // resolved to the definition before it (else the first one).
    void resolveWords() {
        // Each list in byName_ ascends by order, so the last one below the word's order wins. With
        // definitions at 3 and 9, a word at 12 gets the second, one at 6 the first, and one at 1
        // also the first, as the fallback.
        for (const auto& [order, t] : words_) {
            const auto found = byName_.find(std::string(t.view()));
            if (found == byName_.end()) continue;
            int macro = found->second.front().second;
            for (const auto& [defined, index] : found->second)
                if (defined < order) macro = index;
            Occurrence o;
            o.place = {mainName_, t.at.line, t.at.column, static_cast<int>(t.length)};
            o.target = {SymbolRef::Kind::Macro, macro, -1};
            // The word is a declaration exactly when it stands at the name of a #define in the
            // main file; the same name inside a macro's body or an #ifdef is a use.
            o.declaration = defines_.count({t.at.line, t.at.column}) > 0;
            index_.occurrences.push_back(std::move(o));
        }
    }

    // Has to be set before resolveWords(), which gives it to every occurrence as its file.
    std::string mainName_;

private:
    void word(const Token& t) {
        if (bos::isWord(t.kind)) words_.emplace_back(order_++, t);
    }

    // The directive's own word is matched without regard to case. Only #define and a quoted
    // #include are acted on; the words of other directives, such as the name after #ifdef, are
    // still recorded by file() as possible macro uses.
    void directive(const std::vector<Token>& line, const std::string& name, bool main, std::size_t depth) {
        if (line.empty()) return;
        const std::string word = asciiLowered(line[0].view());
        if (word == "define" && line.size() > 1 && bos::isWord(line[1].kind))
            define(line, name, main);
        else if (word == "include" && line.size() > 1 && line[1].kind == Tok::String)
            include(line[1], name, main, depth);
    }

    void define(const std::vector<Token>& line, const std::string& file, bool main) {
        IndexedMacro m;
        const Token& n = line[1];
        m.name = {std::string(n.view()), {file, n.at.line, n.at.column, static_cast<int>(n.length)}};
        std::size_t i = 2;
        // A parenthesis opens a parameter list only when it touches the name. `#define F(a) a` has
        // the parameter a and the body `a`, while `#define F (a)` has no parameters and the body
        // `(a)`.
        if (i < line.size() && line[i].kind == Tok::LParen && !line[i].spaceBefore) {
            m.functionLike = true;
            for (++i; i < line.size() && line[i].kind != Tok::RParen; ++i)
                if (bos::isWord(line[i].kind)) m.parameters.emplace_back(line[i].view());
            ++i;
        }
        // Any run of blanks between two tokens becomes one space, and blanks before the first
        // token are dropped. A string token's view leaves out its quotes, so they are put back
        // here.
        for (; i < line.size(); ++i) {
            if (!m.body.empty() && line[i].spaceBefore) m.body += ' ';
            if (line[i].kind == Tok::String)
                m.body.append("\"").append(line[i].view()).append("\"");
            else
                m.body.append(line[i].view());
        }
        // The index is taken before the push, so it is the position the new macro is about to get.
        const int index = static_cast<int>(index_.macros.size());
        byName_[m.name.name].emplace_back(order_++, index);
        if (main) defines_.insert({n.at.line, n.at.column});
        index_.macros.push_back(std::move(m));
    }

    void include(const Token& quoted, const std::string& from, bool main, std::size_t depth) {
        namespace fs = std::filesystem;
        const std::string name(quoted.view());
        // Searched as the preprocessor does: beside the including file, then
        // in each include folder.
        std::vector<std::string> candidates{(fs::path(from).parent_path() / name).lexically_normal().generic_string()};
        // The paths are normalised so that different spellings, such as `lib/../a.h` and `a.h`,
        // give one name to the read cache and to seen_.
        for (const std::string& dir : options_.includeDirs)
            candidates.push_back((fs::path(dir) / name).lexically_normal().generic_string());
        std::optional<std::string> text;
        std::string found;
        for (const std::string& candidate : candidates) {
            text = options_.readFile(candidate);
            if (text) {
                found = candidate;
                break;
            }
        }
        // An include that no candidate satisfies is listed too, with an empty resolved path. The
        // string's length leaves out its quotes, hence the 2: `"a.h"` has length 3 and takes 5
        // columns.
        if (main) {
            IndexedInclude inc;
            inc.name = name;
            inc.place = {from, quoted.at.line, quoted.at.column, static_cast<int>(quoted.length) + 2};
            inc.resolved = found;
            index_.includes.push_back(std::move(inc));
        }
        if (text) file(*text, found, false, depth + 1);
    }

    SourceIndex& index_;
    const CompileOptions& options_;
    std::set<std::string> seen_;
    std::map<std::string, std::vector<std::pair<std::size_t, int>>> byName_; // name: (order, macro)
    std::set<std::pair<int, int>> defines_;                                  // main-file places of #define names
    std::vector<std::pair<std::size_t, Token>> words_;
    // One counter for definitions and words together, so that their numbers can be compared in
    // resolveWords().
    std::size_t order_ = 0;
};

// A tolerant reader of the declarations in the preprocessed tokens: it
// takes what it can and passes over what it cannot read.
class DeclarationScan {
public:
    DeclarationScan(SourceIndex& index, bos::Preprocessor& pp) : index_(index), pp_(pp) {}

    // Reads top-level declarations until the end or a bound. After a name that no parenthesis
    // follows, the token behind it is left in cur_ and looked at afresh, so a declaration keyword
    // there is not missed.
    void run() {
        try {
            advance();
            while (cur_.kind != Tok::End && count_ < MaxTokens) {
                if (cur_.kind == Tok::Piece || cur_.kind == Tok::StaticVar) {
                    auto& list = cur_.kind == Tok::Piece ? index_.pieces : index_.statics;
                    advance();
                    nameList(list);
                } else if (cur_.kind == Tok::Identifier) {
                    const Token name = cur_;
                    advance();
                    if (cur_.kind == Tok::LParen) script(name);
                } else
                    advance();
            }
        } catch (const bos::Preprocessor::Stopped&) {
            // Past one of the preprocessor's bounds: what was read stands.
        }
        // Outside the try, so that names read before a stop are resolved as well.
        resolve();
    }

    // Call it after run(), once the settings are final. Until then a bracketed constant has no
    // value.
    void settle(const Settings& settings) {
        for (const Bracket& b : brackets_) {
            IndexedConstant& c = index_.constants[b.constant];
            c.value = bracketWord(b.digits, b.negative, c.unit == IndexedConstant::Unit::Linear, settings);
        }
    }

private:
    struct Use {
        Token token;
        int script;
    };

    // Every token passes through here, so count_ covers all that was read and end_ holds the last
    // token before cur_, which script() needs for the place where a script ends.
    void advance() {
        if (cur_.kind != Tok::End) end_ = cur_;
        pp_.next(cur_);
        ++count_;
    }

    bool mainFile(const Token& t) const { return t.at.file == pp_.mainFile(); }
    // Whether the token's text stands where its place says: not a macro's
    // replacement, which takes the place of the macro's name.
    bool spelled(const Token& t) const {
        // Compares addresses, not characters: a token from a macro's body points into the
        // definition, even if it happens to be spelled like the text at the place it reports.
        // Columns count from 1.
        const std::string_view line = pp_.file(t.at.file).lineText(t.at.line);
        return t.at.column >= 1 && static_cast<std::size_t>(t.at.column) <= line.size() &&
               line.data() + t.at.column - 1 == t.text;
    }
    SourcePlace placeOf(const Token& t) const {
        return {pp_.file(t.at.file).name, t.at.line, t.at.column, static_cast<int>(t.length)};
    }

    // Commas are passed over wherever they stand. The list ends at the first other token, which is
    // consumed only if it is a semicolon, so that a missing one does not cost the next
    // declaration.
    void nameList(std::vector<IndexedName>& list) {
        while (cur_.kind == Tok::Identifier || cur_.kind == Tok::Comma) {
            if (cur_.kind == Tok::Identifier) list.push_back({std::string(cur_.view()), placeOf(cur_)});
            advance();
        }
        if (cur_.kind == Tok::Semicolon) advance();
    }

    // Entered with cur_ at the opening parenthesis. The script is listed even if no body follows,
    // so a half-typed one can still be found.
    void script(const Token& name) {
        const int self = static_cast<int>(index_.scripts.size());
        index_.scripts.emplace_back();
        IndexedScript& s = index_.scripts.back();
        s.name = {std::string(name.view()), placeOf(name)};
        advance();
        while (cur_.kind == Tok::Identifier || cur_.kind == Tok::Comma) {
            if (cur_.kind == Tok::Identifier) s.parameters.push_back({std::string(cur_.view()), placeOf(cur_)});
            advance();
        }
        if (cur_.kind == Tok::RParen) advance();
        if (cur_.kind == Tok::LBrace) body(self);
        IndexedScript& done = index_.scripts[static_cast<std::size_t>(self)];
        done.endLine = end_.at.line;
        done.endColumn = end_.at.column + static_cast<int>(end_.length);
    }

    // Reads from the opening brace to just past the matching one. Cases that end in `continue`
    // have already moved cur_ to an unread token; those that `break` rely on the advance() at the
    // bottom. Mixing the two up would skip a token or loop without progress.
    void body(int self) {
        using Unit = IndexedConstant::Unit;
        int depth = 0;
        Unit statementUnit = Unit::None; // what `to` and `speed` measure in this statement
        Unit unit = Unit::None;          // where the current expression goes
        while (cur_.kind != Tok::End && count_ < MaxTokens) {
            switch (cur_.kind) {
            case Tok::LBrace: ++depth; break;
            case Tok::RBrace:
                if (--depth == 0) {
                    advance();
                    return;
                }
                break;
            // A declaration keyword inside a body: the script was left open.
            case Tok::Piece:
            case Tok::StaticVar: return;
            // The verb only notes the unit; a plain number takes it after `to`, `speed`,
            // `accelerate` or `decelerate`. In a turn statement the 40 of `speed 40` is Angular,
            // while a number in a statement with none of these verbs has no unit.
            case Tok::Move: statementUnit = Unit::Linear; break;
            case Tok::Turn:
            case Tok::Spin:
            case Tok::StopSpin: statementUnit = Unit::Angular; break;
            case Tok::To:
            case Tok::Speed:
            case Tok::Accelerate:
            case Tok::Decelerate: unit = statementUnit; break;
            case Tok::Now:
            case Tok::From:
            case Tok::Type: unit = Unit::None; break;
            case Tok::Var:
                advance();
                while (cur_.kind == Tok::Identifier || cur_.kind == Tok::Comma) {
                    if (cur_.kind == Tok::Identifier)
                        index_.scripts[static_cast<std::size_t>(self)].locals.push_back(
                            {std::string(cur_.view()), placeOf(cur_)});
                    advance();
                }
                continue;
            // Only noted here and resolved at the end, since a script may be named before the
            // place where it is declared.
            case Tok::Identifier: uses_.push_back({cur_, self}); break;
            case Tok::Number: number(unit); continue;
            case Tok::LBracket:
            case Tok::Lt: bracket(); continue;
            default: break;
            }
            if (cur_.kind == Tok::Semicolon || cur_.kind == Tok::LBrace || cur_.kind == Tok::RBrace)
                statementUnit = unit = Unit::None;
            advance();
        }
    }

    // A number at cur_, decimal or hexadecimal (`0x1F`, a 32-bit pattern);
    // cur_ ends after it.
    void number(IndexedConstant::Unit unit) {
        const Token digits = cur_;
        advance();
        if (bos::isHex(digits.view())) {
            // The digits are a bit pattern, so the upper half of the range becomes negative:
            // 0xFFFFFFFF is stored as -1.
            const std::optional<std::uint64_t> pattern = bos::hexValue(digits.view(), 8);
            add(digits, digits, {}, false, false, unit,
                pattern ? std::optional(static_cast<std::int32_t>(static_cast<std::uint32_t>(*pattern)))
                        : std::nullopt);
            return;
        }
        add(digits, digits, {}, false, false, unit, plainValue(digits.view()));
    }

    // A fraction outside brackets is read as its whole part.
    static std::optional<std::int32_t> plainValue(std::string_view digits) {
        // `12.75` gives 12, and `.5` has an empty whole part and gives 0. The length check keeps
        // std::stoll within its range, and the one after it turns away ten-digit numbers above
        // INT32_MAX, such as 2147483648.
        const std::string_view whole = digits.substr(0, digits.find('.'));
        if (whole.size() > 10) return std::nullopt;
        const long long v = whole.empty() ? 0 : std::stoll(std::string(whole));
        if (v > INT32_MAX) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }

    // `[x]` or `<x>` at cur_, when it is one (a `<` may be a comparison);
    // cur_ ends at the first token that is not part of it.
    void bracket() {
        const Token open = cur_;
        const bool linear = open.kind == Tok::LBracket;
        advance();
        bool negative = false;
        if (cur_.kind == Tok::Minus) {
            negative = true;
            advance();
        }
        // In `a < b` nothing has been added yet and cur_ is at b, which body() then records as a
        // use. In `a < 5)` the 5 is added below as a plain number without a unit, and cur_ stays
        // at the parenthesis.
        if (cur_.kind != Tok::Number) return;
        const Token digits = cur_;
        advance();
        if (cur_.kind != (linear ? Tok::RBracket : Tok::Gt)) { // a comparison
            add(digits, digits, {}, false, false, IndexedConstant::Unit::None, plainValue(digits.view()));
            return;
        }
        const Token close = cur_;
        advance();
        add(open, close, digits.view(), true, negative,
            linear ? IndexedConstant::Unit::Linear : IndexedConstant::Unit::Angular, std::nullopt);
    }

    void add(const Token& first, const Token& lastToken, std::string_view digits, bool bracketed, bool negative,
             IndexedConstant::Unit unit, std::optional<std::int32_t> value) {
        // The place and text are cut straight from the source line, so both end tokens must be
        // written there, in the main file and on one line. For `[2.5]` at column 10 the bracket
        // closes at column 14, end is 15 and the length is 5.
        if (!mainFile(first) || !spelled(first) || !spelled(lastToken) || lastToken.at.line != first.at.line) return;
        IndexedConstant c;
        const int end = lastToken.at.column + static_cast<int>(lastToken.length);
        c.place = {pp_.file(first.at.file).name, first.at.line, first.at.column, end - first.at.column};
        c.text = std::string(first.text, static_cast<std::size_t>(end - first.at.column));
        c.bracketed = bracketed;
        c.unit = unit;
        c.value = value;
        index_.constants.push_back(std::move(c));
        // Bracket values wait for the settings, which the pragmas may still
        // change until the first declaration.
        if (bracketed) brackets_.push_back({index_.constants.size() - 1, std::string(digits), negative});
    }

    void resolve() {
        using Kind = SymbolRef::Kind;
        bos::CaseMap<SymbolRef> globals;
        const auto declare = [&](const std::vector<IndexedName>& list, Kind kind) {
            for (std::size_t i = 0; i < list.size(); ++i)
                globals.emplace(list[i].name, {kind, static_cast<int>(i), -1});
        };
        declare(index_.statics, Kind::Static);
        declare(index_.pieces, Kind::Piece);
        for (std::size_t i = 0; i < index_.scripts.size(); ++i)
            globals.emplace(index_.scripts[i].name.name, {Kind::Script, static_cast<int>(i), -1});

        const std::string& main = pp_.file(pp_.mainFile()).name;
        // Declarations from included files stay in the index lists and can be targets, but get no
        // occurrence, because occurrences carry places in the main file only.
        const auto add = [&](const SourcePlace& place, SymbolRef target, bool declaration) {
            if (place.file == main && place.line > 0) index_.occurrences.push_back({place, target, declaration});
        };
        const auto addAll = [&](const std::vector<IndexedName>& list, Kind kind, int script) {
            for (std::size_t i = 0; i < list.size(); ++i) add(list[i].place, {kind, static_cast<int>(i), script}, true);
        };
        addAll(index_.pieces, Kind::Piece, -1);
        addAll(index_.statics, Kind::Static, -1);
        for (std::size_t s = 0; s < index_.scripts.size(); ++s) {
            const IndexedScript& script = index_.scripts[s];
            add(script.name.place, {Kind::Script, static_cast<int>(s), -1}, true);
            addAll(script.parameters, Kind::Parameter, static_cast<int>(s));
            addAll(script.locals, Kind::Local, static_cast<int>(s));
        }

        for (const Use& use : uses_) {
            if (!mainFile(use.token) || !spelled(use.token)) continue;
            const std::string_view name = use.token.view();
            std::optional<SymbolRef> target;
            if (use.script >= 0) {
                const IndexedScript& s = index_.scripts[static_cast<std::size_t>(use.script)];
                // The search stops once a target is set, so a parameter wins over a local of the
                // same name, and either wins over a global. A name found nowhere gets no
                // occurrence.
                const auto find = [&](const std::vector<IndexedName>& list, Kind kind) {
                    for (std::size_t i = 0; i < list.size() && !target; ++i)
                        if (equalsIgnoringAsciiCase(list[i].name, name))
                            target = SymbolRef{kind, static_cast<int>(i), use.script};
                };
                find(s.parameters, Kind::Parameter);
                find(s.locals, Kind::Local);
            }
            if (!target)
                if (const SymbolRef* g = globals.find(name)) target = *g;
            if (target) add(placeOf(use.token), *target, false);
        }
    }

    // Refers to its constant by index, because the vector may move its elements while it still
    // grows.
    struct Bracket {
        std::size_t constant;
        std::string digits;
        bool negative;
    };

    SourceIndex& index_;
    bos::Preprocessor& pp_;
    std::vector<Bracket> brackets_;
    Token cur_, end_; // end_: the last token read before cur_
    std::size_t count_ = 0;
    std::vector<Use> uses_;
};

// Looks at line and column alone, so it orders places within one file only.
bool before(const SourcePlace& a, const SourcePlace& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// Needs a list in ascending order of place, and returns a pointer into it, or null. Where several
// entries cover the place, the first in the list is returned.
template <typename List>
auto findAt(const List& list, int line, int column) -> decltype(&list.front()) {
    // The first entry that does not end before the place.
    auto it = std::lower_bound(list.begin(), list.end(), std::pair{line, column}, [](const auto& e, const auto& at) {
        // An entry at column 5 with length 3 ends at 8: a search for column 8 keeps it as a
        // candidate and leaves the decision to contains(), while one for column 9 passes it over.
        return e.place.line != at.first ? e.place.line < at.first : e.place.column + e.place.length < at.second;
    });
    for (; it != list.end() && it->place.line == line && it->place.column <= column; ++it)
        if (it->place.contains(line, column)) return &*it;
    return nullptr;
}

} // namespace

SourceIndex SourceIndex::build(std::string_view source, const std::string& fileName, const CompileOptions& given) {
    // Each file is read once, for the preprocessor and the directives.
    CompileOptions options = given;
    auto cache = std::make_shared<std::map<std::string, std::optional<std::string>>>();
    // Misses are cached as well, so both passes see the same files. The lambda refers to `given`,
    // so these options must not outlive this call. Without a reader of the caller's, files come
    // from readSourceFile().
    options.readFile = [cache, &given](const std::string& path) {
        auto found = cache->find(path);
        if (found == cache->end())
            found = cache->emplace(path, given.readFile ? given.readFile(path) : readSourceFile(path)).first;
        return found->second;
    };
    SourceIndex index;
    QuietReporter quiet;
    bos::Preprocessor pp(options, quiet);
    // An #error line stops the compile but not the index: a rebuilt source
    // marks each script it could not rebuild so, and the scripts after it
    // are still to be found. The line is blanked, every place kept.
    std::string text(source);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        // On a blank line this finds a character of a later line, or none at all, and the
        // comparison with end rules out both.
        const std::size_t first = text.find_first_not_of(" \t", at);
        if (first < end && text.compare(first, 1, "#") == 0) {
            const std::size_t word = text.find_first_not_of(" \t", first + 1);
            if (word + 5 <= end && equalsIgnoringAsciiCase(std::string_view(text).substr(word, 5), "error") &&
                (word + 5 == end || !std::isalnum(static_cast<unsigned char>(text[word + 5]))))
                std::fill(text.begin() + static_cast<std::ptrdiff_t>(first),
                          text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        }
        at = end + 1;
    }
    // The preprocessor and its tokens point into `text`, which therefore has to outlive them; the
    // index keeps copies of its own.
    pp.start(text, fileName);

    DeclarationScan scan(index, pp);
    scan.run();
    index.settings = quiet.pragmas.over(options.settings).resolved();
    scan.settle(index.settings);

    DirectiveScan directives(index, options);
    directives.mainName_ = pp.file(pp.mainFile()).name;
    directives.file(pp.file(pp.mainFile()).text, directives.mainName_, true, 0);
    directives.resolveWords();

    // findAt() depends on this order. The sort is stable, so at one place what the declaration
    // pass found stays ahead of a macro's occurrence.
    std::stable_sort(index.occurrences.begin(), index.occurrences.end(),
                     [](const Occurrence& a, const Occurrence& b) { return before(a.place, b.place); });
    return index;
}

const Occurrence* SourceIndex::occurrenceAt(int line, int column) const { return findAt(occurrences, line, column); }

const IndexedConstant* SourceIndex::constantAt(int line, int column) const { return findAt(constants, line, column); }

const IndexedInclude* SourceIndex::includeAt(int line, int column) const { return findAt(includes, line, column); }

int SourceIndex::scriptAt(int line, int column) const {
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const IndexedScript& s = scripts[i];
        const SourcePlace& p = s.name.place;
        const bool afterStart = line > p.line || (line == p.line && column >= p.column);
        // The end column counts as inside, so a cursor right behind the closing brace still
        // belongs to the script.
        const bool beforeEnd = line < s.endLine || (line == s.endLine && column <= s.endColumn);
        if (afterStart && beforeEnd) return static_cast<int>(i);
    }
    return -1;
}

const IndexedName* SourceIndex::declaration(const SymbolRef& ref) const {
    const auto in = [&](const auto& list) -> const IndexedName* {
        return ref.index >= 0 && static_cast<std::size_t>(ref.index) < list.size()
                   ? &list[static_cast<std::size_t>(ref.index)]
                   : nullptr;
    };
    // Parameters and locals are numbered within their script, so these kinds need a valid script
    // index too. An index out of range gives null.
    const bool scoped = ref.script >= 0 && static_cast<std::size_t>(ref.script) < scripts.size();
    switch (ref.kind) {
    case SymbolRef::Kind::Piece: return in(pieces);
    case SymbolRef::Kind::Static: return in(statics);
    case SymbolRef::Kind::Script:
        return ref.index >= 0 && static_cast<std::size_t>(ref.index) < scripts.size()
                   ? &scripts[static_cast<std::size_t>(ref.index)].name
                   : nullptr;
    case SymbolRef::Kind::Parameter:
        return scoped ? in(scripts[static_cast<std::size_t>(ref.script)].parameters) : nullptr;
    case SymbolRef::Kind::Local: return scoped ? in(scripts[static_cast<std::size_t>(ref.script)].locals) : nullptr;
    case SymbolRef::Kind::Macro:
        return ref.index >= 0 && static_cast<std::size_t>(ref.index) < macros.size()
                   ? &macros[static_cast<std::size_t>(ref.index)].name
                   : nullptr;
    }
    return nullptr;
}

std::vector<const Occurrence*> SourceIndex::occurrencesOf(const SymbolRef& ref) const {
    // Two definitions of A at indexes 0 and 1 therefore give the same list, whichever is asked
    // for. For a macro, ref.index must be a valid position in macros.
    std::vector<const Occurrence*> found;
    for (const Occurrence& o : occurrences) {
        // Every definition of a macro name is one symbol for its uses.
        const bool same = ref.kind == SymbolRef::Kind::Macro && o.target.kind == SymbolRef::Kind::Macro
                              ? macros[static_cast<std::size_t>(o.target.index)].name.name ==
                                    macros[static_cast<std::size_t>(ref.index)].name.name
                              : o.target == ref;
        if (same) found.push_back(&o);
    }
    return found;
}

const IndexedMacro* SourceIndex::macroNamed(std::string_view name) const {
    // Searched from the back, so that of several definitions the one listed last is returned.
    for (std::size_t i = macros.size(); i-- > 0;)
        if (macros[i].name.name == name) return &macros[i];
    return nullptr;
}

// Through the compiler's own reader: a FIFO or a device among the includes
// must not stall an editor's index, nor a sparse file fill its memory.
std::optional<std::string> readSourceFile(const std::string& path) {
    bos::IncludeFile file = bos::readIncludeFile(path, bos::Preprocessor::MaxIncludedBytes);
    if (file.kind != bos::IncludeFile::Kind::Read) return std::nullopt;
    return std::move(file.text);
}

// Gives 0 for a column outside the line, and 1 where no token starts, as on a blank. The lexer
// skips blanks, so the token's address is checked against the column asked for; a string's text
// starts after its quote, hence the offset of 1. At column 1 of `"ab" x` the result is 2 + 2 = 4.
int tokenLength(std::string_view line, int column) {
    if (column < 1 || static_cast<std::size_t>(column) > line.size()) return 0;
    QuietReporter quiet;
    const std::string_view rest = line.substr(static_cast<std::size_t>(column - 1));
    bos::Lexer lexer(rest, 0, quiet);
    const Token t = lexer.next(true);
    if (t.kind == Tok::End || t.kind == Tok::EndOfLine || t.text != rest.data() + (t.kind == Tok::String ? 1 : 0))
        return 1;
    return static_cast<int>(t.length) + (t.kind == Tok::String ? 2 : 0);
}

// Linear digits are multiplied by settings.linear, angular ones by circle / 360. With a circle of
// 65536, <90> becomes 90 * 65536 / 360 = 16384.
std::optional<std::int32_t> bracketWord(std::string_view digits, bool negative, bool linear, const Settings& settings) {
    return bos::scaledConstant(digits, linear ? settings.linear : settings.circle, linear ? 1 : 360, settings.rounding,
                               negative);
}

// The inverse of bracketWord(): finds the fewest decimal places, up to six, whose text converts
// back to exactly this word. Returns an empty string if none does or the unit is not positive.
// With a circle of 65536 and rounding to nearest, word 100 is about 0.549 degrees; no candidate
// with zero or one place gives 100, but 0.55 does, so the result is `<0.55>`.
std::string bracketForm(std::int32_t word, bool linear, const Settings& settings) {
    const double unit = linear ? static_cast<double>(settings.linear) : static_cast<double>(settings.circle) / 360.0;
    if (unit <= 0) return {};
    const double exact = word / unit;
    long long scale = 1;
    for (int places = 0; places <= 6; ++places, scale *= 10) {
        const auto centre = static_cast<long long>(std::llround(exact * static_cast<double>(scale)));
        std::optional<long long> best;
        // The nearest decimal need not convert back under every rounding setting, so its
        // neighbours are tried too.
        for (long long n = centre - 2; n <= centre + 2; ++n) {
            const unsigned long long m = static_cast<unsigned long long>(n < 0 ? -n : n);
            std::string digits = std::to_string(m / static_cast<unsigned long long>(scale));
            if (places > 0) {
                std::string fraction = std::to_string(m % static_cast<unsigned long long>(scale));
                digits += '.';
                // Restores the leading zeros that to_string drops: with two places, 205 becomes
                // `2.05` and not `2.5`.
                digits.append(static_cast<std::size_t>(places) - fraction.size(), '0');
                digits += fraction;
            }
            if (bracketWord(digits, n < 0, linear, settings) != word) continue;
            const auto distance = [&](long long v) {
                return std::fabs(static_cast<double>(v) / static_cast<double>(scale) - exact);
            };
            // Of the candidates that convert back, the one closest to the exact quotient wins, and
            // on a tie the one nearer to zero.
            if (!best || distance(n) < distance(*best) ||
                (distance(n) == distance(*best) && std::llabs(n) < std::llabs(*best)))
                best = n;
        }
        if (!best) continue;
        const unsigned long long m = static_cast<unsigned long long>(*best < 0 ? -*best : *best);
        std::string text = *best < 0 ? "-" : "";
        text += std::to_string(m / static_cast<unsigned long long>(scale));
        if (places > 0) {
            const std::string fraction = std::to_string(m % static_cast<unsigned long long>(scale));
            text += "." + std::string(static_cast<std::size_t>(places) - fraction.size(), '0') + fraction;
        }
        return (linear ? "[" : "<") + text + (linear ? "]" : ">");
    }
    return {};
}

} // namespace quillmar
