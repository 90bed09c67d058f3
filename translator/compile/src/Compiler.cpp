#include "quillmar/Compiler.h"

#include "CaseMap.h"
#include "CodeGen.h"
#include "Constants.h"
#include "Lexer.h"
#include "Preprocessor.h"

#include "quillmar/CobError.h"
#include "quillmar/CobHeader.h"
#include "quillmar/Codepage.h"
#include "quillmar/ImageReader.h"
#include "quillmar/Instructions.h"
#include "quillmar/Language.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace quillmar {
namespace bos {
namespace {

using syntax::NodeId;

// A word of the image, little-endian, in place.
void putWord(char* at, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

struct Recover {}; // after a reported error: go on at the next ';' or '}'
struct Stop {};    // the error limit was passed

// Nesting of statements and expressions, far beyond what a script needs and
// well within the stack.
constexpr int MaxNesting = 256;

std::string describe(const Token& t) {
    switch (t.kind) {
    case Tok::End: return "the end of the file";
    case Tok::String: return "\"" + messageText(t.view()) + "\"";
    default: return "'" + messageText(t.view()) + "'";
    }
}

// The tokens of the binary operators.
struct OperatorToken {
    std::string_view spelling;
    Tok kind;
};
constexpr OperatorToken OperatorTokens[] = {
    {"||", Tok::OrOr},     {"OR", Tok::OrWord}, {"^^", Tok::XorXor}, {"XOR", Tok::XorWord}, {"&&", Tok::AndAnd},
    {"AND", Tok::AndWord}, {"|", Tok::Or},      {"^", Tok::Xor},     {"&", Tok::And},       {"==", Tok::Eq},
    {"!=", Tok::Ne},       {"<", Tok::Lt},      {"<=", Tok::Le},     {">", Tok::Gt},        {">=", Tok::Ge},
    {"+", Tok::Plus},      {"-", Tok::Minus},   {"*", Tok::Star},    {"/", Tok::Slash},     {"%", Tok::Percent},
};

// How a token binds as a binary operator under one `logic` setting; level 0
// for tokens that are none.
struct OperatorRule {
    int level = 0;
    bool groupsFromRight = false;
    std::int32_t instruction = 0;
};
using OperatorRules = std::array<OperatorRule, static_cast<std::size_t>(Tok::LastKeyword) + 1>;

constexpr OperatorRules operatorRules(Logic logic) {
    OperatorRules rules{};
    for (const language::BinaryOperator& op : language::BinaryOperators) {
        const OperatorToken* token = nullptr;
        for (const OperatorToken& t : OperatorTokens)
            if (t.spelling == op.spelling) token = &t;
        if (!token) continue;
        const bool flat = logic == Logic::Flat && op.level <= 2;
        rules[static_cast<std::size_t>(token->kind)] = {flat ? 1 : op.level, !flat && op.groupsFromRight,
                                                        op.instruction};
    }
    return rules;
}
constexpr bool everyOperatorHasAToken() {
    for (const language::BinaryOperator& op : language::BinaryOperators)
        if (std::none_of(std::begin(OperatorTokens), std::end(OperatorTokens),
                         [&](const OperatorToken& t) { return t.spelling == op.spelling; }))
            return false;
    return true;
}
static_assert(everyOperatorHasAToken(), "each binary operator of the language needs its token");
constexpr OperatorRules LevelsRules = operatorRules(Logic::Levels);
constexpr OperatorRules FlatRules = operatorRules(Logic::Flat);

// Within this edit distance, ignoring case, a declared name is offered for
// an unknown one; names of one or two letters are too short to guess from.
std::size_t closeEnough(std::string_view name) {
    return name.size() <= 2 ? 0 : name.size() <= 4 ? 1 : name.size() <= 8 ? 2 : 3;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            const bool same = asciiLower(a[i - 1]) == asciiLower(b[j - 1]);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The closest of the names offered to `name`, if any is close enough.
struct Suggestion {
    std::string_view name, best;
    std::size_t distance = SIZE_MAX;
    void offer(std::string_view candidate) {
        if (candidate.empty() || candidate.size() > name.size() + 3 || name.size() > candidate.size() + 3) return;
        const std::size_t d = editDistance(name, candidate);
        if (d > 0 && d <= closeEnough(name) && d < distance) {
            best = candidate;
            distance = d;
        }
    }
};

constexpr std::string_view MissingHeader = "; is a header's #include or a -D definition missing?";

// What unknown() says is unknown; unit values are offered only for one.
constexpr std::string_view UnitValue = "unit value";

bool allCaps(std::string_view name) {
    bool letter = false;
    for (const char c : name) {
        if (c >= 'a' && c <= 'z') return false;
        letter = letter || (c >= 'A' && c <= 'Z');
    }
    return letter;
}

// The statements that are one instruction, as the language's table writes
// them, by the word that begins them: each form's words, with the token
// each keyword is read as. Two forms share a word where they part later on
// (move ... speed, move ... now).
struct FormWords {
    const language::StatementForm* form = nullptr;
    const language::PatternWords* words = nullptr;
    std::array<Tok, 10> tokens{};
    // Each word as the parser reads it, side by side.
    struct Step {
        language::PatternSlot slot;
        bool optional;
    };
    std::array<Step, 10> steps{};
};
struct FormsOfWord {
    std::array<FormWords, 2> forms;
    std::size_t count = 0;
    // The first word at which the two forms' tokens differ, where the next
    // token says which form this is; none where there is one form.
    std::size_t parting = SIZE_MAX;
};

Tok keywordToken(std::string_view spelling) {
    for (std::size_t i = 0; i < std::size(language::ReservedWords); ++i)
        if (equalsIgnoringAsciiCase(language::ReservedWords[i].spelling, spelling))
            return static_cast<Tok>(static_cast<std::size_t>(Tok::FirstKeyword) + i);
    return Tok::Identifier; // scale, which is no reserved word
}

struct StatementWords {
    std::array<FormsOfWord, static_cast<std::size_t>(Tok::LastKeyword) + 1> byToken;
    FormsOfWord scale; // begun by an identifier
};

// Built before main: every statement asks for it, so no guard on each look.
const StatementWords StatementTable = [] {
    StatementWords table;
    for (const language::StatementForm& form : language::StatementForms) {
        FormWords f{&form, &language::patternOf(form), {}, {}};
        for (std::size_t k = 0; k < f.words->count; ++k) {
            if (f.words->words[k].slot == language::PatternSlot::Keyword)
                f.tokens[k] = keywordToken(f.words->words[k].text);
            f.steps[k] = {f.words->words[k].slot, f.words->words[k].optional};
        }
        FormsOfWord& group =
            f.tokens[0] == Tok::Identifier ? table.scale : table.byToken[static_cast<std::size_t>(f.tokens[0])];
        group.forms[group.count++] = f;
        if (group.count == 2)
            for (std::size_t k = 1; k < f.tokens.size() && group.parting == SIZE_MAX; ++k)
                if (group.forms[0].tokens[k] != group.forms[1].tokens[k]) group.parting = k;
    }
    return table;
}();

class Compiler final : public Reporter {
public:
    explicit Compiler(const CompileOptions& options)
        : options_(options), pp_(options, *this), gen_(options.previousEndsInReturn, options.layoutPlaces) {}

    CompileResult run(std::string_view source, const std::string& fileName, DiagnosticSink& sink);
    // The same compile with the scripts read and lowered on other threads,
    // or nullopt where it would give any diagnostic or the source is unusual
    // in its shape: then only run() gives the file and its diagnostics.
    std::optional<CompileResult> runSideBySide(std::string_view source, const std::string& fileName);
    void report(Severity severity, SourcePoint at, std::string message) override {
        add(severity, at, pp_.seq(), std::move(message));
    }
    void pragma(std::string_view text, SourcePoint at) override;

private:
    enum class Kind : std::uint8_t { Piece, Static, Script };
    struct Global {
        Kind kind;
        std::int32_t index;
    };
    struct PieceRef {
        std::int32_t index = 0;
        bool pending = false;
        Token at;
    };
    // A name used before its declaration, in the order the names are read;
    // a script's names are its tree's `names` in the same order.
    struct Fixup {
        enum class Kind : std::uint8_t { Value, Piece, Script } kind;
        std::uint32_t script;
        std::uint32_t pos; // of its word in the script's code; NoWord when none was written
        std::string_view name;
        SourcePoint at;
        std::uint32_t seq;
        std::size_t argCount = 0;
        std::string_view closestLocal; // of the script it stands in, for messages
    };
    // A script that can run on past its end, which the old tail rules allow.
    struct TailFault {
        std::uint32_t script;
        Token name;
        bool zeroWords;
    };
    // What a name is read from and written to.
    struct Variable {
        syntax::Kind kind; // Local or Static
        std::int32_t number;
    };
    struct Pending {
        std::uint32_t seq;
        Severity severity;
        SourcePoint at;
        std::string message;
    };
    // An operand of a chain of operators that group from the right, and the
    // operator before it.
    struct ChainLink {
        NodeId operand;
        std::int32_t instruction;
        std::uint32_t seq;
    };

    void add(Severity severity, SourcePoint at, std::uint32_t seq, std::string message) {
        if (batch_) throw Stop{}; // a batch gives no diagnostic: run() gives them all
        pending_.push_back({seq, severity, at, std::move(message)});
        if (severity == Severity::Error && ++errors_ > options_.errorLimit) throw Stop{};
    }
    void error(const Token& at, std::string message) { add(Severity::Error, at.at, at.seq, std::move(message)); }
    void warning(const Token& at, std::string message) { add(Severity::Warning, at.at, at.seq, std::move(message)); }
    [[noreturn]] void fail(const Token& at, std::string message) {
        error(at, std::move(message));
        throw Recover{};
    }
    Diagnostic toDiagnostic(const Pending& p) const;

    // Every token passes here: a token read ahead is taken in place, the
    // rest by a call.
    [[gnu::always_inline]] void advance() {
        if (const Token* t = pp_.nextReadAhead()) [[likely]] {
            cur_ = t;
            kind_ = t->kind;
        } else {
            advanceByCall();
        }
    }
    [[gnu::noinline]] void advanceByCall() {
        // A compile takes its tokens either from a batch or from the
        // preprocessor, which has none read ahead in a batch's.
        if (nextToken_) {
            const BatchToken& t = *nextToken_++;
            batchToken_.text = t.text;
            batchToken_.length = t.length;
            batchToken_.kind = t.kind;
            batchToken_.spaceBefore = t.spaceBefore;
            cur_ = &batchToken_;
        } else {
            cur_ = pp_.next();
        }
        kind_ = cur_->kind;
    }
    [[gnu::always_inline]] bool accept(Tok kind) {
        if (kind_ != kind) return false;
        advance();
        return true;
    }
    [[gnu::always_inline]] void expect(Tok kind, std::string_view what) {
        if (kind_ == kind) [[likely]]
            advance();
        else
            expected(what);
    }
    [[noreturn, gnu::cold, gnu::noinline]] void expected(std::string_view what) {
        fail(*cur_, "expected " + std::string(what) + ", found " + describe(*cur_));
    }
    void skipToRecovery(bool topLevel);

    // The tree of the script being read. Every node but a block has words
    // of its own, so each one counts as words begun.
    NodeId add(const syntax::Node& node, std::span<const NodeId> kids = {}) {
        if (node.kind != syntax::Kind::Block) ++wordsBegun_;
        return tree_.add(node, kids);
    }
    NodeId add(const syntax::Node& node, std::initializer_list<NodeId> kids) {
        return add(node, std::span<const NodeId>(kids.begin(), kids.size()));
    }
    // A node without children, which has words of its own.
    [[gnu::always_inline]] NodeId leaf(const syntax::Node& node) {
        ++wordsBegun_;
        return tree_.leaf(node);
    }
    [[gnu::always_inline]] NodeId constantNode(std::int32_t value, syntax::Form form, std::uint32_t origin) {
        return leaf({.kind = syntax::Kind::Constant, .form = form, .value = value, .origin = origin});
    }
    // A name not declared yet: a `Name` node and its fixup.
    NodeId pendingName(Fixup::Kind kind, const Token& at, std::size_t argCount, std::string_view closest);

    // Declarations.
    void topLevel();
    void declareGlobals(Kind kind);
    void script();
    void declareLocal(const Token& name);
    // At the first declaration: the settings hold from here on.
    void settle();
    void declareLaterScripts();
    void reportTailFaults();
    // Pieces and statics, which most names are, stand apart from the many
    // scripts of a large unit, so that their map stays small.
    // A name is hashed once for the locals, the globals and the scripts.
    [[gnu::always_inline]] static HashedName hashed(std::string_view name) { return CaseMap<Global>::hashed(name); }
    const Global* global(const HashedName& name) const {
        if (const Global* g = values_.find(name)) return g;
        return scripts_.find(name);
    }
    const Global* global(std::string_view name) const { return global(hashed(name)); }

    // Statements: each returns its node, or NoNode for one that has none
    // (an empty statement, or one an error cut short before any words).
    NodeId statement();
    NodeId guardedStatement();
    NodeId body();
    // `endsInReturn`, when given, says whether its last statement is a
    // return; `first`, when given, is its first statement.
    NodeId block(bool* endsInReturn = nullptr, NodeId first = syntax::NoNode);
    // The piece at cur_, into `ref`, which a statement keeps until it is read.
    void piece(PieceRef& ref);
    NodeId pieceNode(const PieceRef& ref);
    std::int32_t axis() {
        static_assert(static_cast<int>(Tok::YAxis) == static_cast<int>(Tok::XAxis) + 1 &&
                      static_cast<int>(Tok::ZAxis) == static_cast<int>(Tok::XAxis) + 2);
        const int a = static_cast<int>(kind_) - static_cast<int>(Tok::XAxis);
        if (a < 0 || a > 2) fail(*cur_, "expected x-axis, y-axis or z-axis, found " + describe(*cur_));
        advance();
        return a;
    }
    NodeId call(std::int32_t instruction);
    void checkArguments(const Token& at, std::string_view name, std::size_t given, std::size_t params);
    Variable variable(const Token& name);
    NodeId variableNode(const Variable& v, const Token& at) {
        return leaf({.kind = v.kind, .value = v.number, .origin = at.seq});
    }
    // A statement that is one instruction, its first word read: by the forms
    // its row of the language's table gives.
    NodeId oneInstruction(const FormsOfWord& forms, std::uint32_t origin);
    // "unknown X 'name'" with a close declared name offered, or a missing
    // header asked about.
    std::string unknown(std::string_view what, std::string_view name, std::string_view closestLocal = {}) const;
    std::string_view closestLocal(std::string_view name) const;

    // Expressions: each returns its node.
    NodeId expression() { return binary(1); }
    // An operand and the operators after it that bind at least as tightly
    // as `minLevel` (at least 1).
    NodeId binary(int minLevel) { return binaryRest(operand(), minLevel); }
    // The operators after a left operand that has been read: most operands
    // have none that binds here, which one look at the table settles.
    [[gnu::always_inline]] NodeId binaryRest(NodeId left, int minLevel) {
        if ((*rules_)[static_cast<std::size_t>(kind_)].level < minLevel) return left;
        return operators(left, minLevel);
    }
    NodeId operators(NodeId left, int minLevel);
    // Most operands are a whole number or a name: read here, with the depth
    // unary() would count, rather than through it.
    [[gnu::always_inline]] NodeId operand() {
        if (kind_ == Tok::Number) {
            if (nesting_ >= MaxNesting) expressionTooDeep();
            if (std::int32_t value = 0; wholeNumber(cur_->view(), false, value)) {
                const NodeId n = constantNode(value, syntax::Form::Plain, cur_->seq);
                advance();
                return n;
            }
            markConstant();
            return constant(false);
        }
        if (kind_ == Tok::Identifier) {
            if (nesting_ >= MaxNesting) expressionTooDeep();
            return name();
        }
        if (kind_ == Tok::Get) return getOperand();
        if (kind_ == Tok::LParen) return parenthesizedOperand();
        return unary();
    }
    [[noreturn]] void expressionTooDeep() { fail(*cur_, "expression nested too deeply"); }
    NodeId unary();
    NodeId primary();
    // A get, and a value in parentheses, at cur_; as an operand (the most
    // common after a number and a name), each with the depth unary() would
    // count for it, without going through unary().
    NodeId get();
    [[gnu::noinline]] NodeId getOperand();
    NodeId parenthesized() {
        advance();
        const NodeId value = expression();
        expect(Tok::RParen, "')'");
        return value;
    }
    [[gnu::noinline]] NodeId parenthesizedOperand();
    // A number or bracket constant at cur_, starting at `where_`.
    NodeId constant(bool negated);
    void markConstant() {
        where_.at = cur_->at;
        where_.seq = cur_->seq;
    }
    NodeId unitValue();
    NodeId name();

    void resolve();
    // A sound's name, first used here. The first one gives the file its
    // sound table, and so the header its longer room.
    void addSound(std::string_view name) {
        const std::size_t room = headerRoom();
        unit_.sounds.emplace_back(name);
        image_.insert(0, headerRoom() - room, '\0');
    }

    const CompileOptions& options_;
    Preprocessor pp_;
    // The token being read: the preprocessor's, which stands until the next
    // is asked for, or a batch's.
    Token batchToken_;
    const Token* cur_ = &batchToken_;
    // Its kind, which the parser asks for most, kept here so that it is
    // read without going through cur_.
    Tok kind_ = Tok::End;
    CobTables unit_;
    // The image: the header's room, then the code block as it is written,
    // script by script. It is the only copy of the words.
    std::string image_;
    std::size_t headerRoom() const { return static_cast<std::size_t>(cobHeaderSize(0, !unit_.sounds.empty())); }
    std::size_t codeWords() const { return (image_.size() - headerRoom()) / 4; }
    std::size_t wordsOf(std::size_t script) const {
        const std::size_t end =
            script + 1 < unit_.scripts.size() ? static_cast<std::size_t>(unit_.scripts[script + 1].start) : codeWords();
        return end - static_cast<std::size_t>(unit_.scripts[script].start);
    }
    CaseMap<Global> values_, scripts_;
    std::vector<std::size_t> paramCounts_;
    std::vector<std::string_view> staticNames_, localNames_;
    CaseMap<std::int32_t> locals_;
    std::int32_t nextLocal_ = 0;
    std::unordered_map<std::string, std::int32_t> sounds_; // compared exactly
    std::vector<Fixup> fixups_;
    std::size_t scriptFixups_ = 0; // the first fixup of the script being read
    syntax::Tree tree_;
    CodeGen gen_;
    std::vector<std::uint32_t> namePositions_;
    std::vector<Token> params_;     // of the script being read
    std::vector<NodeId> arguments_; // of the call being read
    std::vector<ChainLink> chain_;  // of the chains being read, innermost last
    // Nodes with words of their own begun in the script being read: a
    // statement that an error cuts short keeps its place when it had begun
    // some, since whether a script has words and ends in RETURN decides its
    // tail and the tail rule's warnings, errors or not.
    std::size_t wordsBegun_ = 0;
    // A script whose reading the error limit cut short when it had begun
    // words: it is never lowered, but it is no script without words.
    std::size_t cutShort_ = SIZE_MAX;
    int control_ = 0; // inside if and while bodies
    int loops_ = 0;   // inside while bodies
    std::vector<TailFault> tailFaults_;
    SettingValues pragmas_;
    Settings settings_;
    const OperatorRules* rules_ = &LevelsRules;
    bool declared_ = false;
    int nesting_ = 0;
    bool endReported_ = false;
    std::vector<Pending> pending_;

    // The side-by-side compile. One thread reads the source, declares the
    // pieces, statics and scripts and hands the tokens of a few whole
    // scripts at a time to the others, which read and lower them into a
    // code block of their own; the batches join in order, their words moved
    // into the image. The tokens keep only what the reading needs: a batch
    // that would report anything stops, and the whole compile with it.
    struct BatchToken {
        const char* text;
        std::uint32_t length;
        Tok kind;
        bool spaceBefore;
    };
    struct Batch {
        std::size_t number = 0; // in the order of the unit
        std::size_t firstScript = 0;
        std::vector<BatchToken> tokens;    // each script's, then an End
        std::vector<std::uint32_t> begins; // where each script's tokens begin
        std::vector<std::int32_t> sounds;  // the sound of each play-sound, in order
        // What the reading made: the words as the file stores them, where
        // each script begins among them, the words that are jump targets
        // (both counting from the batch's first word), and the names used
        // before their declaration (scripts counting from firstScript).
        std::string words;
        std::vector<std::uint32_t> starts, targets;
        std::vector<Fixup> fixups;
        // Read by the worker from this stretch of the main file's text rather
        // than from `tokens`; declaring nothing, it brings back its scripts'
        // names and parameter counts, its sounds by name and where their
        // numbers stand (from the batch's first word), and what macros put
        // in place.
        bool lexes = false;
        std::string_view text;
        std::vector<std::string> names, soundNames;
        std::vector<std::size_t> paramCounts;
        std::vector<std::uint32_t> soundsAt;
        std::uint64_t spent = 0;
        bool endsInReturn = false;
        // Its first script has no words of its own under tail=code-block:
        // its tail was written as if the words before did not end in RETURN.
        bool firstWasEmpty = false;
        bool failed = false;
        bool done = false; // under the pool's lock
    };
    struct Pool;
    // The declarations a batch is read with, from the thread that reads the
    // source; a worker's own state otherwise.
    void becomeWorker(const Compiler& reader, bool lexes);
    void compileBatch(Batch& batch);
    // The script at cur_, its tokens to `batch`; false where it is unusual.
    bool scanScript(Batch& batch);
    // False where the batch's scripts cannot be declared as they stand.
    bool joinBatch(Batch& batch);
    Batch* batch_ = nullptr;                // the batch being read, on a worker
    const BatchToken* nextToken_ = nullptr; // of a batch of tokens being read
    std::size_t nextSound_ = 0;
    std::uint64_t stretchesSpent_ = 0; // what macros put in place in the stretches joined
    std::size_t errors_ = 0;
    struct {
        SourcePoint at;
        std::uint32_t seq = 0;
    } where_;
};

// Counts nesting for the scope of a statement or operand.
struct NestingGuard {
    int& depth;
    NestingGuard(int& d, auto&& tooDeep) : depth(d) {
        if (++depth > MaxNesting) {
            --depth;
            tooDeep();
        }
    }
    ~NestingGuard() { --depth; }
};

NodeId Compiler::getOperand() {
    NestingGuard guard(nesting_, [&] { expressionTooDeep(); });
    return get();
}

NodeId Compiler::parenthesizedOperand() {
    NestingGuard guard(nesting_, [&] { expressionTooDeep(); });
    return parenthesized();
}

Diagnostic Compiler::toDiagnostic(const Pending& p) const {
    const SourceFile& file = pp_.file(p.at.file);
    Diagnostic d;
    d.severity = p.severity;
    d.message = p.message;
    d.place = DiagnosticPlace::source(file.name, p.at.line, p.at.column, cp1252ToUtf8(file.lineText(p.at.line)));
    for (const SourceFile* f = &file; f->parent != SourceFile::None; f = &pp_.file(f->parent))
        d.place.includedFrom.emplace_back(pp_.file(f->parent).name, f->includeLine);
    if (p.at.macro != 0) {
        const MacroOrigin o = pp_.origin(p.at.macro);
        d.notes.push_back(inQuotes(cp1252ToUtf8(o.token)) + " comes from the macro " + inQuotes(o.macro) +
                          " defined at " + pp_.file(o.defined.file).name + ":" + std::to_string(o.defined.line));
    }
    return d;
}

void Compiler::skipToRecovery(bool topLevel) {
    int depth = 0;
    for (;;) {
        switch (kind_) {
        case Tok::End: return;
        case Tok::Semicolon:
            advance();
            if (depth == 0) return;
            break;
        case Tok::LBrace:
            ++depth;
            advance();
            break;
        case Tok::RBrace:
            if (depth == 0 && !topLevel) return;
            advance();
            if (depth <= 1) return;
            --depth;
            break;
        default: advance(); break;
        }
    }
}

CompileResult Compiler::run(std::string_view source, const std::string& fileName, DiagnosticSink& sink) {
    CompileResult result;
    bool stopped = false;
    // Room for the image at once, untouched until written: the words of a
    // unit come to about one byte of code for each byte of its source, so
    // that it seldom grows, and so seldom holds two copies while it does.
    image_.reserve(static_cast<std::size_t>(CobHeader::SoundSize) + 2 * source.size());
    image_.assign(headerRoom(), '\0');
    try {
        pp_.start(source, fileName);
        advance();
        while (kind_ != Tok::End) {
            try {
                topLevel();
            } catch (const Recover&) {
                skipToRecovery(true);
            }
        }
        declareLaterScripts();
    } catch (const Stop&) {
    } catch (Preprocessor::Stopped& s) {
        // An #error or a bound: what it cut short says nothing.
        std::erase_if(pending_, [&](const Pending& p) { return p.seq >= s.seq; });
        pending_.push_back({s.seq, Severity::Error, s.at, std::move(s.message)});
        stopped = true;
    }
    try {
        if (!stopped) {
            settle();
            localNames_.clear(); // the last script's, which no fixup below stands in
            resolve();
            reportTailFaults();
        }
        // Found at the end, so reported last, at the top of the main file.
        const SourcePoint start{pp_.mainFile(), 1, 1};
        if (!stopped && unit_.scripts.empty()) add(Severity::Error, start, UINT32_MAX, "the unit defines no script");
    } catch (const Stop&) {}

    // Diagnostics in source order, the late ones (names used before their
    // declaration) among them; at most errorLimit errors.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.seq < b.seq; });
    std::size_t errors = 0;
    for (const Pending& p : pending_) {
        if (p.severity == Severity::Error && ++errors > options_.errorLimit) {
            Diagnostic d = toDiagnostic(p);
            d.message = "too many errors; stopping after " + std::to_string(options_.errorLimit);
            sink.report(std::move(d));
            break;
        }
        sink.report(toDiagnostic(p));
    }
    result.settings = settings_;
    if (errors > 0) return result;

    unit_.version = unit_.sounds.empty() ? 4 : 6;
    try {
        finishCob(image_, unit_);
        result.image = std::move(image_);
    } catch (const CobError& e) {
        Diagnostic d;
        d.place = DiagnosticPlace::source(fileName, 0, 0);
        d.message = e.what();
        sink.report(std::move(d));
        return result;
    }
    result.unit = std::move(unit_);
    result.ok = true;
    return result;
}

// The names a `get` reads as unit values, whatever their case: a script so
// named changes how get(NAME) reads once it is declared, which a batch,
// knowing no script, cannot tell.
const CaseMap<std::int32_t>& unitValueNames() {
    static const CaseMap<std::int32_t> names = [] {
        CaseMap<std::int32_t> map;
        for (std::int32_t n = 1; n < 128; ++n)
            if (!unitValueName(n).empty()) map.emplace(unitValueName(n), n);
        return map;
    }();
    return names;
}

struct Compiler::Pool {
    std::mutex lock;
    std::condition_variable work, done;
    std::deque<Batch*> queue;
    bool closing = false;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    bool lexes = false; // the workers read stretches of the text

    ~Pool() { close(); }
    void close() {
        {
            const std::lock_guard guard(lock);
            closing = true;
        }
        work.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
    }
    // A worker: batches in the order they come until the pool closes.
    void serve(const Compiler& reader) {
        std::unique_ptr<Compiler> worker;
        try {
            worker = std::make_unique<Compiler>(reader.options_);
            worker->becomeWorker(reader, lexes);
        } catch (...) {
            worker.reset();
        }
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock guard(lock);
                work.wait(guard, [&] { return closing || !queue.empty(); });
                if (queue.empty()) return;
                batch = queue.front();
                queue.pop_front();
            }
            if (worker && !failed.load(std::memory_order_relaxed)) {
                try {
                    worker->compileBatch(*batch);
                } catch (...) {
                    batch->failed = true;
                }
            } else {
                batch->failed = true;
            }
            if (batch->failed) failed.store(true, std::memory_order_relaxed);
            {
                const std::lock_guard guard(lock);
                batch->done = true;
            }
            done.notify_all();
        }
    }
};

void Compiler::becomeWorker(const Compiler& reader, bool lexes) {
    if (lexes) pp_.adoptMacros(reader.pp_);
    values_ = reader.values_;
    settings_ = reader.settings_;
    rules_ = reader.rules_;
    declared_ = true;
}

void Compiler::compileBatch(Batch& batch) {
    batch.targets.clear();
    batch.starts.clear();
    batch.soundsAt.clear();
    gen_.restart(batch.number == 0 && options_.previousEndsInReturn, &batch.targets,
                 batch.lexes ? &batch.soundsAt : nullptr);
    unit_.scripts.clear();
    unit_.sounds.clear();
    sounds_.clear();
    paramCounts_.clear();
    image_.assign(headerRoom(), '\0');
    fixups_.clear();
    tailFaults_.clear();
    nextSound_ = 0;
    batch.firstWasEmpty = false;
    batch_ = &batch;
    // A fault of the tail rule is a warning.
    const auto scriptRead = [&](std::size_t k) {
        if (!tailFaults_.empty()) throw Stop{};
        if (k == 0) batch.firstWasEmpty = settings_.tail == Tail::CodeBlock && gen_.lastWasEmpty();
    };
    try {
        if (batch.lexes) {
            pp_.readStretch(batch.text);
            advance();
            for (std::size_t k = 0; kind_ != Tok::End; ++k) {
                if (kind_ != Tok::Identifier) throw Stop{};
                script();
                scriptRead(k);
            }
            batch.spent = pp_.spent();
        } else {
            for (std::size_t k = 0; k < batch.begins.size(); ++k) {
                nextToken_ = batch.tokens.data() + batch.begins[k];
                advance();
                script();
                // The script must end where the reading thread found its end.
                if (kind_ != Tok::End) throw Stop{};
                scriptRead(k);
            }
            if (nextSound_ != batch.sounds.size()) throw Stop{};
        }
    } catch (const Stop&) {
        batch.failed = true;
    } catch (const Recover&) {
        batch.failed = true;
    } catch (const Preprocessor::Stopped&) {
        batch.failed = true;
    }
    batch_ = nullptr;
    nextToken_ = nullptr;
    if (batch.failed) return;
    for (const CobTables::Script& script : unit_.scripts)
        batch.starts.push_back(static_cast<std::uint32_t>(script.start));
    batch.words.assign(image_, headerRoom());
    if (batch.lexes) {
        batch.names.clear();
        for (CobTables::Script& script : unit_.scripts) batch.names.push_back(std::move(script.name));
        batch.paramCounts = paramCounts_;
        batch.soundNames = unit_.sounds;
    }
    batch.fixups.swap(fixups_);
    batch.endsInReturn = gen_.endsInReturn();
}

bool Compiler::scanScript(Batch& batch) {
    const std::string_view name = cur_->view();
    const HashedName key = hashed(name);
    if (global(key) || unitValueNames().find(key)) return false;
    scripts_.emplace(key, Global{Kind::Script, static_cast<std::int32_t>(unit_.scripts.size())});
    unit_.scripts.push_back({std::string(name), 0});
    const auto begin = static_cast<std::uint32_t>(batch.tokens.size());
    batch.begins.push_back(begin);
    std::size_t params = 0;
    int depth = 0;
    bool header = true;
    Tok before = Tok::End, last = Tok::End; // the two tokens before cur_
    for (;;) {
        if (kind_ == Tok::End) return false;
        batch.tokens.push_back({cur_->text, cur_->length, kind_, cur_->spaceBefore});
        switch (kind_) {
        case Tok::LBrace:
            ++depth;
            header = false;
            break;
        case Tok::RBrace:
            if (depth == 0) return false;
            if (--depth == 0) {
                advance();
                batch.tokens.push_back({nullptr, 0, Tok::End, false});
                paramCounts_.push_back(params);
                return true;
            }
            break;
        case Tok::Identifier: params += header && batch.tokens.size() - begin > 1; break;
        case Tok::String:
            // A sound takes its number where the source first uses it.
            if (before == Tok::PlaySound && last == Tok::LParen) {
                const auto [it, added] =
                    sounds_.emplace(std::string(cur_->view()), static_cast<std::int32_t>(unit_.sounds.size()));
                if (added) addSound(cur_->view());
                batch.sounds.push_back(it->second);
            }
            break;
        default: break;
        }
        before = last;
        last = kind_;
        advance();
    }
}

bool Compiler::joinBatch(Batch& batch) {
    std::vector<std::int32_t> soundNumbers;
    if (batch.lexes) {
        // Declared in order, as the one-thread compile declares them.
        batch.firstScript = unit_.scripts.size();
        for (std::size_t k = 0; k < batch.names.size(); ++k) {
            const HashedName key = hashed(batch.names[k]);
            if (global(key) || unitValueNames().find(key)) return false;
            scripts_.emplace(key, Global{Kind::Script, static_cast<std::int32_t>(unit_.scripts.size())});
            unit_.scripts.push_back({std::move(batch.names[k]), 0});
            paramCounts_.push_back(batch.paramCounts[k]);
        }
        stretchesSpent_ += batch.spent;
        if (pp_.spent() + stretchesSpent_ > Preprocessor::MacroTokenLimit) return false;
        for (const std::string& name : batch.soundNames) {
            const auto [it, added] = sounds_.emplace(name, static_cast<std::int32_t>(unit_.sounds.size()));
            if (added) addSound(name);
            soundNumbers.push_back(it->second);
        }
    }
    const std::size_t base = codeWords();
    for (std::size_t k = 0; k < batch.starts.size(); ++k)
        unit_.scripts[batch.firstScript + k].start = static_cast<std::int32_t>(base + batch.starts[k]);
    image_.append(batch.words);
    char* const code = image_.data() + headerRoom();
    for (const std::uint32_t target : batch.targets) {
        char* const at = code + 4 * (base + target);
        putWord(at, ImageReader::load(at) + static_cast<std::int32_t>(base));
    }
    for (const std::uint32_t sound : batch.soundsAt) {
        char* const at = code + 4 * (base + sound);
        putWord(at, soundNumbers[static_cast<std::size_t>(ImageReader::load(at))]);
    }
    // The names a batch could not settle: most are scripts, which are
    // settled here when declared by now; the rest wait for the end.
    for (Fixup& f : batch.fixups) {
        f.script += static_cast<std::uint32_t>(batch.firstScript);
        const Global* g = f.pos == NoWord ? nullptr : global(f.name);
        if (g && (f.kind == Fixup::Kind::Script
                      ? g->kind == Kind::Script && f.argCount <= paramCounts_[static_cast<std::size_t>(g->index)]
                      : g->kind == Kind::Piece)) {
            const std::size_t word = static_cast<std::size_t>(unit_.scripts[f.script].start) + f.pos;
            putWord(code + 4 * word, g->index);
        } else {
            fixups_.push_back(f);
        }
    }
    return true;
}

std::optional<CompileResult> Compiler::runSideBySide(std::string_view source, const std::string& fileName) {
    image_.reserve(static_cast<std::size_t>(CobHeader::SoundSize) + 2 * source.size());
    image_.assign(headerRoom(), '\0');
    // Batches of a few thousand tokens, some in flight for each worker: the
    // tokens held stay small beside the source. Where this thread reads the
    // source, that takes longer than the rest: four workers keep up with it,
    // more only cost memory and wake-ups.
    const std::size_t batchTokens = std::clamp<std::size_t>(source.size() / 64, 512, 4096);
    std::size_t workers = std::min<std::size_t>(options_.threads - 1, 4), inFlightMost = workers + 2;
    std::deque<std::unique_ptr<Batch>> inFlight, spare;
    auto current = std::make_unique<Batch>();
    std::size_t batches = 0;
    bool previousEndsInReturn = options_.previousEndsInReturn;
    Pool pool; // before the batches go, its threads are joined
    bool usual = true;

    const auto joinOldest = [&] {
        Batch& batch = *inFlight.front();
        {
            std::unique_lock guard(pool.lock);
            pool.done.wait(guard, [&] { return batch.done; });
        }
        if (batch.failed || (batch.number > 0 && batch.firstWasEmpty && previousEndsInReturn)) return false;
        if (!joinBatch(batch)) return false;
        if (!batch.starts.empty()) previousEndsInReturn = batch.endsInReturn;
        spare.push_back(std::move(inFlight.front()));
        inFlight.pop_front();
        return true;
    };
    const auto dispatch = [&] {
        if (!current->lexes && current->begins.empty()) return true;
        if (pool.threads.empty()) {
            // From the first script on the declarations a batch reads do not change.
            try {
                for (std::size_t t = 0; t < workers; ++t) pool.threads.emplace_back([&] { pool.serve(*this); });
            } catch (const std::system_error&) {
                if (pool.threads.empty()) return false;
            }
        }
        {
            const std::lock_guard guard(pool.lock);
            pool.queue.push_back(current.get());
        }
        pool.work.notify_one();
        inFlight.push_back(std::move(current));
        if (!spare.empty()) {
            current = std::move(spare.front());
            spare.pop_front();
        } else {
            current = std::make_unique<Batch>();
        }
        Batch& next = *current;
        next.number = ++batches;
        next.firstScript = unit_.scripts.size();
        next.tokens.clear();
        next.begins.clear();
        next.sounds.clear();
        next.fixups.clear();
        next.failed = next.done = next.firstWasEmpty = next.lexes = false;
        while (inFlight.size() > inFlightMost)
            if (!joinOldest()) return false;
        return true;
    };

    // From the first script on, where the rest of the main file holds no
    // directive and no macro a brace, the workers read it themselves in
    // stretches cut after lines that are a lone '}'. Where such a line is
    // not the end of a script (in a comment, in a block), the stretch
    // before it ends in an error, and the one-thread compile follows.
    const auto inStretches = [&] {
        const std::string_view text = pp_.file(pp_.mainFile()).text;
        if (!pp_.atTopOfMainFile() || cur_->at.macro != 0 || cur_->text < text.data() ||
            cur_->text >= text.data() + text.size())
            return false;
        const auto from = static_cast<std::size_t>(cur_->text - text.data());
        if (text.find('#', from) != std::string_view::npos || pp_.macrosHoldBraces()) return false;
        pool.lexes = true;
        // Past eight workers the time hardly falls, and the memory grows.
        workers = std::min<std::size_t>(options_.threads - 1, 8);
        inFlightMost = workers + 2;
        const std::size_t stretch = std::clamp<std::size_t>((text.size() - from) / (8 * workers), 16 << 10, 64 << 10);
        for (std::size_t at = from; at < text.size();) {
            std::size_t end = std::min(at + stretch, text.size()), cut = text.size();
            for (std::size_t p = text.find("\n}", end); end < text.size() && p != std::string_view::npos;
                 p = text.find("\n}", p + 2)) {
                const std::size_t after = p + 2;
                if (after == text.size() || text[after] == '\n') {
                    cut = std::min(after + 1, text.size());
                    break;
                }
                if (text[after] == '\r') {
                    cut = after + 1 + (after + 1 < text.size() && text[after + 1] == '\n' ? 1 : 0);
                    break;
                }
            }
            if (end < text.size()) end = cut;
            current->lexes = true;
            current->text = text.substr(at, end - at);
            if (!dispatch()) {
                usual = false;
                break;
            }
            at = end;
        }
        return true;
    };

    try {
        pp_.start(source, fileName);
        advance();
        while (usual && kind_ != Tok::End) {
            settle();
            if (kind_ == Tok::Identifier && unit_.scripts.empty() && pending_.empty() && inStretches()) break;
            if (kind_ == Tok::Identifier) {
                usual = scanScript(*current) && (current->tokens.size() < batchTokens || dispatch());
            } else if ((kind_ == Tok::Piece || kind_ == Tok::StaticVar) && unit_.scripts.empty()) {
                declareGlobals(kind_ == Tok::Piece ? Kind::Piece : Kind::Static);
            } else {
                usual = false;
            }
            usual = usual && pending_.empty() && !pool.failed.load(std::memory_order_relaxed);
        }
        usual = usual && pending_.empty() && dispatch();
        while (usual && !inFlight.empty()) usual = joinOldest();
    } catch (const Preprocessor::Stopped&) {
        usual = false;
    } catch (const Recover&) {
        usual = false;
    } catch (const Stop&) {
        usual = false;
    }
    pool.close();
    if (!usual || pool.failed || unit_.scripts.empty()) return std::nullopt;
    try {
        localNames_.clear();
        resolve();
    } catch (const Stop&) {
        return std::nullopt;
    }
    if (!pending_.empty()) return std::nullopt;
    unit_.version = unit_.sounds.empty() ? 4 : 6;
    try {
        finishCob(image_, unit_);
    } catch (const CobError&) {
        return std::nullopt;
    }
    CompileResult result;
    result.ok = true;
    result.image = std::move(image_);
    result.unit = std::move(unit_);
    result.settings = settings_;
    result.sideBySide = true;
    return result;
}

void Compiler::pragma(std::string_view text, SourcePoint at) {
    const std::uint32_t seq = pp_.seq();
    if (declared_) {
        add(Severity::Error, at, seq,
            "'#pragma quillmar' after the unit's first declaration: settings go before any piece, static-var or "
            "script");
        return;
    }
    SettingValues given;
    if (const std::optional<std::string> problem = given.setAssignment(text)) {
        add(Severity::Error, at, seq, *problem);
        return;
    }
    // Equal both ways round unless a key had another value before.
    if (given.over(pragmas_) != pragmas_.over(given)) {
        std::string_view key = text.substr(0, text.find('='));
        while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        add(Severity::Error, at, seq, "the setting " + inQuotes(key) + " is given twice with different values");
        return;
    }
    pragmas_ = given.over(pragmas_);
}

void Compiler::settle() {
    if (declared_) return;
    declared_ = true;
    settings_ = pragmas_.over(options_.settings).resolved();
    rules_ = settings_.logic == Logic::Flat ? &FlatRules : &LevelsRules;
}

void Compiler::declareLaterScripts() {
    for (const std::string_view name : options_.laterScripts) {
        const HashedName key = hashed(name);
        if (global(key)) {
            add(Severity::Error, {pp_.mainFile(), 1, 1}, UINT32_MAX, inQuotes(name) + " is already declared");
            continue;
        }
        scripts_.add(key, Global{Kind::Script, static_cast<std::int32_t>(unit_.scripts.size())});
        unit_.scripts.push_back({std::string(name), static_cast<std::int32_t>(codeWords())});
        paramCounts_.push_back(SIZE_MAX); // no call passes too many
    }
}

void Compiler::topLevel() {
    settle();
    switch (kind_) {
    case Tok::Piece: declareGlobals(Kind::Piece); break;
    case Tok::StaticVar: declareGlobals(Kind::Static); break;
    case Tok::Identifier: script(); break;
    default: fail(*cur_, "expected 'piece', 'static-var' or a script, found " + describe(*cur_));
    }
}

void Compiler::declareGlobals(Kind kind) {
    advance();
    const char* what = kind == Kind::Piece ? "a piece name" : "a static variable name";
    for (;;) {
        if (kind_ != Tok::Identifier) fail(*cur_, std::string("expected ") + what + ", found " + describe(*cur_));
        const std::string_view name = cur_->view();
        const HashedName key = hashed(name);
        if (const Global* g = global(key))
            error(*cur_, inQuotes(name) + " is already declared as " +
                             (g->kind == Kind::Piece    ? "a piece"
                              : g->kind == Kind::Static ? "a static variable"
                                                        : "a script"));
        else if (kind == Kind::Piece) {
            values_.emplace(key, Global{Kind::Piece, static_cast<std::int32_t>(unit_.pieces.size())});
            unit_.pieces.emplace_back(name);
        } else {
            values_.emplace(key, Global{Kind::Static, unit_.staticCount++});
            staticNames_.push_back(name);
        }
        advance();
        if (accept(Tok::Comma)) continue;
        expect(Tok::Semicolon, "',' or ';'");
        return;
    }
}

void Compiler::declareLocal(const Token& name) {
    const std::string_view text = name.view();
    const HashedName key = hashed(text);
    if (locals_.find(key)) {
        error(name, inQuotes(text) + " is already declared in this script");
        return;
    }
    // Scripts may lend their names to locals; pieces and statics may not.
    if (const Global* g = values_.find(key)) {
        error(name,
              inQuotes(text) + " is already declared as " + (g->kind == Kind::Piece ? "a piece" : "a static variable"));
        return;
    }
    locals_.add(key, nextLocal_++);
    localNames_.push_back(text);
}

void Compiler::script() {
    const Token name = *cur_;
    advance();
    expect(Tok::LParen, "'(' after the script's name");
    std::vector<Token>& params = params_;
    params.clear();
    if (!accept(Tok::RParen))
        for (;;) {
            if (kind_ != Tok::Identifier) fail(*cur_, "expected a parameter name, found " + describe(*cur_));
            params.push_back(*cur_);
            advance();
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen, "',' or ')'");
            break;
        }
    if (kind_ != Tok::LBrace) fail(*cur_, "expected '{' to begin the script, found " + describe(*cur_));

    const auto index = static_cast<std::int32_t>(unit_.scripts.size());
    const HashedName key = hashed(name.view());
    if (batch_) {
        // Declared by the thread that read the source. The scripts of a
        // batch are called by name, their numbers settled as it joins.
    } else if (const Global* g = global(key))
        error(name, inQuotes(name.view()) + " is already declared as " +
                        (g->kind == Kind::Piece    ? "a piece"
                         : g->kind == Kind::Static ? "a static variable"
                                                   : "a script"));
    else
        scripts_.add(key, Global{Kind::Script, index}); // found in neither map
    unit_.scripts.push_back({std::string(name.view()), static_cast<std::int32_t>(codeWords())});
    paramCounts_.push_back(params.size());
    locals_.clear();
    localNames_.clear();
    nextLocal_ = 0;
    control_ = 0;
    loops_ = 0;
    tree_.clear();
    chain_.clear();
    scriptFixups_ = fixups_.size();
    wordsBegun_ = 0;
    bool endsInTopLevelReturn = false;
    NodeId root = syntax::NoNode;
    try {
        // The parameters are the first locals, each a CREATE_LOCAL_VAR.
        for (const Token& p : params) {
            declareLocal(p);
            ++wordsBegun_;
        }
        const NodeId locals = params.empty() ? syntax::NoNode
                                             : leaf({.kind = syntax::Kind::Var,
                                                     .value = 0,
                                                     .extra = static_cast<std::int32_t>(params.size()),
                                                     .origin = name.seq});
        root = block(&endsInTopLevelReturn, locals);
    } catch (const Stop&) {
        if (wordsBegun_ > 0) cutShort_ = static_cast<std::size_t>(index);
        throw;
    }
    if (options_.scriptTree) options_.scriptTree(tree_, root, name.view());

    namePositions_.assign(tree_.names.size(), NoWord);
    const bos::TailFault fault = gen_.script(tree_, root, settings_.tail, endsInTopLevelReturn, image_, namePositions_);
    for (std::size_t i = 0; i < namePositions_.size(); ++i) fixups_[scriptFixups_ + i].pos = namePositions_[i];
    if (fault != bos::TailFault::None)
        tailFaults_.push_back({static_cast<std::uint32_t>(index), name, fault == bos::TailFault::ZeroWords});
}

void Compiler::reportTailFaults() {
    for (const TailFault& fault : tailFaults_) {
        std::string into = "past the end of the code";
        for (std::size_t next = fault.script + 1; next < unit_.scripts.size(); ++next)
            if (wordsOf(next) != 0 || next == cutShort_) {
                into = "into script " + inQuotes(unit_.scripts[next].name);
                break;
            }
        std::string message = inQuotes(fault.name.view());
        message += fault.zeroWords ? " is zero words long under tail=" : " gets no PUSH_CONSTANT 0, RETURN under tail=";
        message += spelling(settings_.tail);
        message += fault.zeroWords ? ": starting it runs on " : ": a jump to its end runs on ";
        message += into;
        warning(fault.name, std::move(message));
    }
}

NodeId Compiler::block(bool* endsInReturn, NodeId first) {
    const Token open = *cur_;
    advance();
    const std::size_t mark = tree_.open();
    if (first != syntax::NoNode) tree_.push(first);
    while (kind_ != Tok::RBrace) {
        if (kind_ == Tok::End) {
            if (!endReported_) error(open, "unterminated block: '{' has no matching '}'");
            endReported_ = true;
            return tree_.close(mark, {.kind = syntax::Kind::Block, .origin = open.seq});
        }
        if (endsInReturn) *endsInReturn = kind_ == Tok::Return;
        if (const NodeId s = guardedStatement(); s != syntax::NoNode) tree_.push(s);
    }
    advance();
    return tree_.close(mark, {.kind = syntax::Kind::Block, .origin = open.seq});
}

NodeId Compiler::guardedStatement() {
    const std::size_t begun = wordsBegun_;
    try {
        return statement();
    } catch (const Recover&) {
        // Cut short: what it had begun stands as one word.
        const NodeId placeholder =
            wordsBegun_ != begun ? constantNode(0, syntax::Form::Implicit, cur_->seq) : syntax::NoNode;
        skipToRecovery(false);
        return placeholder;
    }
}

// The body of an if or while: a block with no statements when it has none.
NodeId Compiler::body() {
    ++control_;
    NodeId s = guardedStatement();
    --control_;
    if (s == syntax::NoNode) s = add({.kind = syntax::Kind::Block, .origin = cur_->seq});
    return s;
}

void Compiler::piece(PieceRef& ref) {
    if (kind_ != Tok::Identifier) fail(*cur_, "expected a piece name, found " + describe(*cur_));
    ref.at = *cur_;
    if (const Global* g = global(cur_->view())) {
        if (g->kind != Kind::Piece) fail(*cur_, inQuotes(cur_->view()) + " is not a piece");
        ref.index = g->index;
    } else {
        ref.pending = true;
    }
    advance();
}

// Made once the statement is read, so that a piece declared later is
// settled in the order its word is written.
NodeId Compiler::pieceNode(const PieceRef& ref) {
    if (ref.pending) return pendingName(Fixup::Kind::Piece, ref.at, 0, closestLocal(ref.at.view()));
    return leaf({.kind = syntax::Kind::Piece, .value = ref.index, .origin = ref.at.seq});
}

NodeId Compiler::pendingName(Fixup::Kind kind, const Token& at, std::size_t argCount, std::string_view closest) {
    const auto index = static_cast<std::int32_t>(tree_.names.size());
    tree_.names.push_back(at.view());
    fixups_.push_back({kind, static_cast<std::uint32_t>(unit_.scripts.size() - 1), NoWord, at.view(), at.at, at.seq,
                       argCount, closest});
    return leaf({.kind = syntax::Kind::Name, .value = index, .origin = at.seq});
}

NodeId Compiler::call(std::int32_t instruction) {
    const std::uint32_t seq = cur_->seq;
    advance();
    if (kind_ != Tok::Identifier) fail(*cur_, "expected a script name, found " + describe(*cur_));
    const Token name = *cur_;
    advance();
    expect(Tok::LParen, "'(' after the script's name");
    // Calls do not nest: an argument is a value.
    arguments_.clear();
    arguments_.push_back(syntax::NoNode); // the script, once the arguments are read
    if (!accept(Tok::RParen))
        for (;;) {
            arguments_.push_back(expression());
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen, "',' or ')'");
            break;
        }
    expect(Tok::Semicolon, "';'");
    const std::size_t count = arguments_.size() - 1;
    ++wordsBegun_; // the call's instruction comes before its script
    const Global* g = global(name.view());
    if (g && g->kind != Kind::Script) fail(name, inQuotes(name.view()) + " is not a script");
    if (g) {
        checkArguments(name, name.view(), count, paramCounts_[static_cast<std::size_t>(g->index)]);
        arguments_[0] = leaf({.kind = syntax::Kind::Script, .value = g->index, .origin = name.seq});
    } else {
        arguments_[0] = pendingName(Fixup::Kind::Script, name, count, {});
    }
    return add({.kind = syntax::Kind::Call, .word = instruction, .origin = seq}, arguments_);
}

// Fewer arguments are usual: the callee's own CREATE_LOCAL_VARs make the
// rest 0. More are lost.
void Compiler::checkArguments(const Token& at, std::string_view name, std::size_t given, std::size_t params) {
    if (given > params)
        warning(at, inQuotes(name) + " is called with " + std::to_string(given) + " argument" +
                        (given == 1 ? "" : "s") + " but has " + std::to_string(params) + " parameter" +
                        (params == 1 ? "" : "s"));
}

Compiler::Variable Compiler::variable(const Token& name) {
    const std::string_view text = name.view();
    const HashedName key = hashed(text);
    if (const std::int32_t* local = locals_.find(key)) return {syntax::Kind::Local, *local};
    const Global* g = global(key);
    if (g && g->kind == Kind::Static) return {syntax::Kind::Static, g->index};
    if (g)
        fail(name, "cannot assign to " + std::string(g->kind == Kind::Piece ? "piece " : "script ") + inQuotes(text));
    fail(name, unknown("variable", text));
}

NodeId Compiler::oneInstruction(const FormsOfWord& forms, std::uint32_t origin) {
    const FormWords* form = &forms.forms[0];
    PieceRef piece;
    bool hasPiece = false;
    std::int32_t axisNumber = 0;
    NodeId kids[4];
    std::size_t count = 1; // kids[0] is the piece's, where there is one
    for (std::size_t at = 1;; ++at) {
        if (at == forms.parting) [[unlikely]] {
            // Where the forms part, the next word says which one this is.
            if (kind_ == forms.forms[1].tokens[at])
                form = &forms.forms[1];
            else if (kind_ != form->tokens[at])
                fail(*cur_, "expected '" + std::string(form->words->words[at].text) + "' or '" +
                                std::string(forms.forms[1].words->words[at].text) + "', found " + describe(*cur_));
        }
        if (at == form->words->count) break;
        const FormWords::Step step = form->steps[at];
        switch (step.slot) {
        case language::PatternSlot::Keyword:
            if (!step.optional) {
                if (!accept(form->tokens[at]))
                    fail(*cur_,
                         "expected '" + std::string(form->words->words[at].text) + "', found " + describe(*cur_));
            } else if (!accept(form->tokens[at])) {
                kids[count++] = constantNode(0, syntax::Form::Implicit, cur_->seq);
                ++at; // and its value
            }
            break;
        case language::PatternSlot::Piece:
            this->piece(piece);
            hasPiece = true;
            break;
        case language::PatternSlot::Axis: axisNumber = axis(); break;
        case language::PatternSlot::Unit: kids[count++] = unitValue(); break;
        default: kids[count++] = expression(); break;
        }
    }
    expect(Tok::Semicolon, "';'");
    for (std::size_t z = 0; z < form->form->zerosAfter; ++z)
        kids[count++] = constantNode(0, syntax::Form::Implicit, origin);
    if (hasPiece) kids[0] = pieceNode(piece);
    const std::span<const NodeId> all(hasPiece ? kids : kids + 1, hasPiece ? count : count - 1);
    return add(
        {.kind = syntax::Kind::Instruction, .word = form->form->instruction, .extra = axisNumber, .origin = origin},
        all);
}

std::string_view Compiler::closestLocal(std::string_view name) const {
    Suggestion s{name, {}};
    for (const std::string_view local : localNames_) s.offer(local);
    return s.best;
}

std::string Compiler::unknown(std::string_view what, std::string_view name, std::string_view local) const {
    Suggestion s{name, {}};
    if (what == UnitValue) {
        for (std::int32_t n = 1; n < 128; ++n) s.offer(unitValueName(n));
    } else {
        s.offer(local);
        for (const std::string_view l : localNames_) s.offer(l);
        for (const std::string& p : unit_.pieces) s.offer(p);
        for (const std::string_view v : staticNames_) s.offer(v);
        for (const CobTables::Script& script : unit_.scripts) s.offer(script.name);
    }
    std::string message = "unknown " + std::string(what) + " " + inQuotes(name);
    if (!s.best.empty())
        message += "; did you mean " + inQuotes(s.best) + "?";
    else if (allCaps(name))
        message += MissingHeader;
    return message;
}

NodeId Compiler::statement() {
    NestingGuard guard(nesting_, [&] { fail(*cur_, "statements nested too deeply"); });
    const std::uint32_t seq = cur_->seq;
    if (const auto kind = static_cast<std::size_t>(kind_); kind < StatementTable.byToken.size())
        if (const FormsOfWord& forms = StatementTable.byToken[kind]; forms.count > 0) {
            advance();
            return oneInstruction(forms, seq);
        }
    switch (kind_) {
    case Tok::LBrace: return block();
    case Tok::Semicolon: advance(); return syntax::NoNode;
    case Tok::Var: {
        if (control_ > 0)
            warning(*cur_, "'var' inside an if or while body: the variable holds to the end of the script");
        advance();
        const std::int32_t first = nextLocal_;
        std::int32_t count = 0;
        for (;;) {
            if (kind_ != Tok::Identifier) fail(*cur_, "expected a variable name, found " + describe(*cur_));
            declareLocal(*cur_);
            ++count;
            ++wordsBegun_;
            advance();
            if (accept(Tok::Comma)) continue;
            expect(Tok::Semicolon, "',' or ';'");
            return leaf({.kind = syntax::Kind::Var, .value = first, .extra = count, .origin = seq});
        }
    }
    case Tok::If: {
        advance();
        expect(Tok::LParen, "'(' after 'if'");
        const NodeId condition = expression();
        expect(Tok::RParen, "')'");
        const NodeId then = body();
        if (!accept(Tok::Else)) return add({.kind = syntax::Kind::If, .origin = seq}, {condition, then});
        const NodeId otherwise = body();
        return add({.kind = syntax::Kind::If, .origin = seq}, {condition, then, otherwise});
    }
    case Tok::While: {
        advance();
        expect(Tok::LParen, "'(' after 'while'");
        const NodeId condition = expression();
        expect(Tok::RParen, "')'");
        ++loops_;
        const NodeId loop = body();
        --loops_;
        return add({.kind = syntax::Kind::While, .origin = seq}, {condition, loop});
    }
    case Tok::Break:
        if (loops_ == 0) fail(*cur_, "'break' outside a while loop");
        advance();
        expect(Tok::Semicolon, "';'");
        return leaf({.kind = syntax::Kind::Break, .origin = seq});
    case Tok::Plus:
    case Tok::Minus: {
        // ++x; and --x;
        const Token op = *cur_;
        advance();
        if (kind_ != op.kind || cur_->spaceBefore) fail(op, "expected a statement, found " + describe(op));
        advance();
        if (kind_ != Tok::Identifier)
            fail(*cur_, "expected a variable after '" + std::string(2, op.text[0]) + "', found " + describe(*cur_));
        const Token name = *cur_;
        const Variable v = variable(name);
        advance();
        expect(Tok::Semicolon, "';'");
        return add({.kind = syntax::Kind::Step, .word = op.kind == Tok::Plus ? word::Add : word::Sub, .origin = op.seq},
                   {variableNode(v, name)});
    }
    case Tok::StartScript: return call(word::StartScript);
    case Tok::CallScript: return call(word::CallScript);
    case Tok::PlaySound: {
        advance();
        expect(Tok::LParen, "'(' after 'play-sound'");
        if (kind_ != Tok::String) fail(*cur_, "expected a sound name in quotes, found " + describe(*cur_));
        std::int32_t sound;
        if (batch_ && !batch_->lexes) {
            // Numbered in the order of first use as the source was read.
            if (nextSound_ == batch_->sounds.size()) throw Stop{};
            sound = batch_->sounds[nextSound_++];
        } else {
            const auto [it, added] =
                sounds_.emplace(std::string(cur_->view()), static_cast<std::int32_t>(unit_.sounds.size()));
            if (added) addSound(cur_->view());
            sound = it->second;
        }
        advance();
        expect(Tok::Comma, "','");
        const NodeId value = expression();
        expect(Tok::RParen, "')'");
        expect(Tok::Semicolon, "';'");
        return add({.kind = syntax::Kind::PlaySound, .value = sound, .origin = seq}, {value});
    }
    case Tok::Return: {
        advance();
        // `return;` returns a 0 the text leaves out, lowered as any value.
        if (accept(Tok::Semicolon))
            return add({.kind = syntax::Kind::Return, .origin = seq}, {constantNode(0, syntax::Form::Implicit, seq)});
        const NodeId value = expression();
        expect(Tok::Semicolon, "';'");
        return add({.kind = syntax::Kind::Return, .origin = seq}, {value});
    }
    case Tok::Identifier: {
        const Token start = *cur_;
        advance();
        if (kind_ != Tok::Assign) {
            if (equalsIgnoringAsciiCase(start.view(), language::ScaleWord))
                return oneInstruction(StatementTable.scale, seq);
            // A statement in capitals is most often a macro from a header,
            // another a misspelt statement word.
            std::string message = "expected '=' after " + describe(start) + ", found " + describe(*cur_);
            Suggestion word{start.view(), {}};
            for (const language::Word& w : language::ReservedWords)
                if (w.kind == language::WordKind::Statement) word.offer(w.spelling);
            if (!word.best.empty())
                message += "; did you mean " + inQuotes(word.best) + "?";
            else if (allCaps(start.view()) && !locals_.find(start.view()) && !global(start.view()))
                message += MissingHeader;
            fail(*cur_, std::move(message));
        }
        const Variable v = variable(start);
        const std::uint32_t assign = cur_->seq;
        advance();
        const NodeId value = expression();
        expect(Tok::Semicolon, "';'");
        return add({.kind = syntax::Kind::Assign, .origin = assign}, {variableNode(v, start), value});
    }
    default: fail(*cur_, "expected a statement, found " + describe(*cur_));
    }
}

NodeId Compiler::operators(NodeId left, int minLevel) {
    for (;;) {
        const OperatorRule& rule = (*rules_)[static_cast<std::size_t>(kind_)];
        if (rule.level < minLevel) return left; // level 0, no operator, is below every minLevel
        if (!rule.groupsFromRight) {
            const std::uint32_t seq = cur_->seq;
            advance();
            const NodeId right = binary(rule.level + 1);
            left = add({.kind = syntax::Kind::Binary, .word = rule.instruction, .origin = seq}, {left, right});
            continue;
        }
        // a && b && c is a && (b && c): every operand, then the operators
        // from the last one back, without nesting as deep as the chain.
        const std::size_t mark = chain_.size();
        for (const OperatorRule* r = &rule; r->level == rule.level; r = &(*rules_)[static_cast<std::size_t>(kind_)]) {
            const std::uint32_t seq = cur_->seq;
            advance();
            const NodeId operand = binary(rule.level + 1);
            chain_.push_back({operand, r->instruction, seq});
        }
        NodeId right = chain_.back().operand;
        for (std::size_t i = chain_.size() - 1; i > mark; --i)
            right = add({.kind = syntax::Kind::Binary, .word = chain_[i].instruction, .origin = chain_[i].seq},
                        {chain_[i - 1].operand, right});
        left = add({.kind = syntax::Kind::Binary, .word = chain_[mark].instruction, .origin = chain_[mark].seq},
                   {left, right});
        chain_.resize(mark);
    }
}

NodeId Compiler::unary() {
    NestingGuard guard(nesting_, [&] { expressionTooDeep(); });
    const std::uint32_t seq = cur_->seq;
    switch (kind_) {
    case Tok::Minus: {
        markConstant();
        advance();
        // A '-' before a number, TRUE, FALSE or a bracket constant is part of it.
        if (kind_ == Tok::Number || kind_ == Tok::True || kind_ == Tok::False || kind_ == Tok::LBracket ||
            kind_ == Tok::Lt)
            return constant(true);
        ++wordsBegun_; // the 0 that x is taken from
        const NodeId x = unary();
        return add({.kind = syntax::Kind::Negate, .origin = seq}, {x});
    }
    case Tok::Not:
    case Tok::NotWord: {
        advance();
        const NodeId x = unary();
        return add({.kind = syntax::Kind::LogicalNot, .origin = seq}, {x});
    }
    case Tok::Tilde: {
        advance();
        const NodeId x = unary();
        return add({.kind = syntax::Kind::BitwiseNot, .origin = seq}, {x});
    }
    default: return primary();
    }
}

NodeId Compiler::constant(bool negated) {
    // Where the constant starts (its '-' when it has one) is in `where_`.
    std::int64_t numerator = 1, denominator = 1;
    Rounding rounding = Rounding::Truncate;
    std::string_view digits;
    syntax::Form form = syntax::Form::Plain;
    if (kind_ == Tok::True || kind_ == Tok::False) {
        const std::int32_t value = kind_ == Tok::True ? 1 : 0;
        advance();
        return constantNode(negated ? -value : value, syntax::Form::Truth, where_.seq);
    }
    if (kind_ == Tok::Number) {
        digits = cur_->view();
        if (isHex(digits)) {
            // A 32-bit pattern: 0xFFFFFFFF is -1.
            const std::optional<std::uint64_t> pattern = hexValue(digits, 8);
            if (!pattern)
                fail(*cur_, "bad hexadecimal number " + describe(*cur_) + ": expected 1 to 8 digits 0-9, a-f after 0x");
            advance();
            // The pattern's word, then its sign: -0x80000000 would be 2^31.
            const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(*pattern));
            if (negated && value == INT32_MIN) {
                add(Severity::Error, where_.at, where_.seq, "the constant is outside the 32-bit range");
                throw Recover{};
            }
            return constantNode(negated ? -value : value, syntax::Form::Hex, where_.seq);
        }
        if (std::int32_t value = 0; wholeNumber(digits, negated, value)) {
            advance();
            return constantNode(value, form, where_.seq);
        }
        if (const std::size_t point = pointOf(digits); point != std::string_view::npos) {
            const std::string_view whole = digits.substr(0, point);
            warning(*cur_, "the fraction " + describe(*cur_) + " is read as its whole part, " +
                               (negated && whole.find_first_not_of('0') != std::string_view::npos ? "-" : "") +
                               (whole.empty() ? "0" : std::string(whole)) +
                               ": write [ ] for a distance, < > for an angle");
        }
        advance();
    } else {
        const bool linear = kind_ == Tok::LBracket;
        form = linear ? syntax::Form::Linear : syntax::Form::Angular;
        numerator = linear ? settings_.linear : settings_.circle;
        denominator = linear ? 1 : 360;
        rounding = settings_.rounding;
        advance();
        if (accept(Tok::Minus)) negated = !negated;
        if (kind_ != Tok::Number || isHex(cur_->view()))
            fail(*cur_, std::string("expected a decimal number inside ") + (linear ? "[ ]" : "< >") + ", found " +
                            describe(*cur_));
        digits = cur_->view();
        advance();
        if (linear)
            expect(Tok::RBracket, "']'");
        else
            expect(Tok::Gt, "'>'");
    }
    const std::optional<std::int32_t> value = scaledConstant(digits, numerator, denominator, rounding, negated);
    if (!value) {
        add(Severity::Error, where_.at, where_.seq, "the constant is outside the 32-bit range");
        throw Recover{};
    }
    return constantNode(*value, form, where_.seq);
}

NodeId Compiler::unitValue() {
    const auto named = [&](std::int32_t number) { return constantNode(number, syntax::Form::UnitValue, cur_->seq); };
    if (isWord(kind_) && equalsIgnoringAsciiCase(cur_->view(), language::UnitValueByNumber)) {
        advance();
        expect(Tok::LParen, "'(' after UNKNOWN_UNIT_VALUE");
        markConstant();
        const bool negated = accept(Tok::Minus);
        if (kind_ != Tok::Number) fail(*cur_, "expected a unit value number, found " + describe(*cur_));
        const NodeId number = constant(negated);
        tree_[number].form = syntax::Form::UnitValue;
        expect(Tok::RParen, "')'");
        return number;
    }
    if (isWord(kind_)) {
        const std::int32_t number = unitValueNumber(cur_->view());
        if (number < 0) fail(*cur_, unknown(UnitValue, cur_->view()));
        const NodeId value = named(number);
        advance();
        return value;
    }
    if (kind_ == Tok::Number) {
        markConstant();
        return constant(false);
    }
    if (kind_ != Tok::LParen) fail(*cur_, "expected a unit value, found " + describe(*cur_));
    advance();
    // get(MY_ID): a unit value name alone in parentheses is that value,
    // whatever else is so named; get((heading)) and get(heading * 2)
    // take a variable of that name.
    const std::int32_t number = isWord(kind_) ? unitValueNumber(cur_->view()) : -1;
    NodeId value;
    const auto declared = [&] {
        const HashedName key = hashed(cur_->view());
        return locals_.find(key) || global(key);
    };
    if (number >= 0 && !declared()) {
        value = named(number);
        advance();
        value = binaryRest(value, 1);
    } else if (number >= 0) {
        const Token at = *cur_;
        value = name();
        if (kind_ == Tok::RParen)
            tree_[value] = {
                .kind = syntax::Kind::Constant, .form = syntax::Form::UnitValue, .value = number, .origin = at.seq};
        else
            value = binaryRest(value, 1);
    } else {
        value = expression();
    }
    expect(Tok::RParen, "')'");
    return value;
}

NodeId Compiler::primary() {
    const std::uint32_t seq = cur_->seq;
    switch (kind_) {
    case Tok::Number:
    case Tok::True:
    case Tok::False:
    case Tok::LBracket:
    case Tok::Lt: markConstant(); return constant(false);
    case Tok::Identifier: return name();
    case Tok::LParen: return parenthesized();
    case Tok::Rand: {
        advance();
        expect(Tok::LParen, "'(' after 'rand'");
        const NodeId low = expression();
        expect(Tok::Comma, "','");
        const NodeId high = expression();
        expect(Tok::RParen, "')'");
        return add({.kind = syntax::Kind::Rand, .origin = seq}, {low, high});
    }
    case Tok::Get: return get();
    default: fail(*cur_, "expected a value, found " + describe(*cur_));
    }
}

NodeId Compiler::get() {
    const std::uint32_t seq = cur_->seq;
    advance();
    std::array<NodeId, 5> kids{unitValue()};
    if (!accept(Tok::LParen)) return add({.kind = syntax::Kind::GetUnitValue, .origin = seq}, {kids[0]});
    std::size_t count = 0;
    if (!accept(Tok::RParen))
        for (;;) {
            if (count == 4) fail(*cur_, "get takes at most four parameters");
            kids[1 + count++] = expression();
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen, "',' or ')'");
            break;
        }
    // The arguments left out are 0.
    for (; count < 4; ++count) kids[1 + count] = constantNode(0, syntax::Form::Implicit, seq);
    return add({.kind = syntax::Kind::Get, .origin = seq}, kids);
}

NodeId Compiler::name() {
    const std::string_view text = cur_->view();
    const HashedName key = hashed(text);
    NodeId value;
    if (const std::int32_t* local = locals_.find(key)) {
        value = leaf({.kind = syntax::Kind::Local, .value = *local, .origin = cur_->seq});
    } else if (const Global* g = global(key)) {
        if (g->kind == Kind::Script) fail(*cur_, inQuotes(text) + " is a script, not a value");
        value = g->kind == Kind::Static ? leaf({.kind = syntax::Kind::Static, .value = g->index, .origin = cur_->seq})
                                        : constantNode(g->index, syntax::Form::PieceName, cur_->seq);
    } else {
        // A piece may be declared later.
        value = pendingName(Fixup::Kind::Value, *cur_, 0, closestLocal(text));
    }
    advance();
    return value;
}

void Compiler::resolve() {
    const std::size_t codeOffset = headerRoom();
    for (const Fixup& f : fixups_) {
        const Global* g = global(f.name);
        // A name in a statement an error cut short, or in a script the
        // error limit cut short, has no word to settle.
        const auto settle = [&](std::int32_t index) {
            if (f.pos == NoWord) return;
            const std::size_t word = static_cast<std::size_t>(unit_.scripts[f.script].start) + f.pos;
            putWord(image_.data() + codeOffset + 4 * word, index);
        };
        if (f.kind == Fixup::Kind::Script) {
            if (!g || g->kind != Kind::Script) {
                add(Severity::Error, f.at, f.seq,
                    (g ? inQuotes(f.name) + " is not a script" : unknown("script", f.name)));
                continue;
            }
            settle(g->index);
            Token at;
            at.at = f.at;
            at.seq = f.seq;
            checkArguments(at, f.name, f.argCount, paramCounts_[static_cast<std::size_t>(g->index)]);
            continue;
        }
        if (g && g->kind == Kind::Piece) {
            settle(g->index);
            continue;
        }
        std::string message;
        if (f.kind == Fixup::Kind::Piece)
            message = g ? inQuotes(f.name) + " is not a piece" : unknown("piece", f.name, f.closestLocal);
        else if (g && g->kind == Kind::Static)
            message = "static variable " + inQuotes(f.name) + " is used before its declaration";
        else if (g)
            message = inQuotes(f.name) + " is a script, not a value";
        else
            message = unknown("variable or piece", f.name, f.closestLocal);
        add(Severity::Error, f.at, f.seq, std::move(message));
    }
}

} // namespace
} // namespace bos

std::vector<std::int32_t> CompileResult::code(std::size_t script) const {
    const ImageReader image(this->image);
    const std::int32_t codeOffset = image.word(36), codeWords = image.word(12);
    const std::int32_t start = unit.scripts.at(script).start;
    const std::int32_t end = script + 1 < unit.scripts.size() ? unit.scripts[script + 1].start : codeWords;
    std::vector<std::int32_t> words(static_cast<std::size_t>(end - start));
    for (std::size_t k = 0; k < words.size(); ++k)
        words[k] = ImageReader::load(this->image.data() + codeOffset + 4 * (static_cast<std::size_t>(start) + k));
    return words;
}

CompileResult compileBos(std::string_view source, const std::string& fileName, const CompileOptions& options,
                         DiagnosticSink& diagnostics) {
    if (options.threads > 1 && !options.scriptTree && !options.layoutPlaces && options.laterScripts.empty() &&
        source.size() >= options.sideBySideBytes)
        if (std::optional<CompileResult> result = bos::Compiler(options).runSideBySide(source, fileName))
            return std::move(*result);
    return bos::Compiler(options).run(source, fileName, diagnostics);
}

} // namespace quillmar
