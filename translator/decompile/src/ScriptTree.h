#pragma once

// One script's way from words to text, in two steps over the shared syntax
// tree: the lift decodes the words, evaluates the stack into expressions and
// recovers the statements the compiler's shapes of jumps stand for; the
// printer writes the tree as BOS text. Whatever keeps a script from being
// rebuilt is found by the lift, so the printer never fails (beyond the text
// limit).

#include "DecompileNames.h"
#include "ScriptWalk.h"
#include "quillmar/CobError.h"
#include "quillmar/CobView.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/Instructions.h"
#include "quillmar/Language.h"
#include "quillmar/Settings.h"
#include "quillmar/SyntaxTree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::decompile {

inline constexpr std::string_view CrLf = "\r\n";
// Deeper nesting than this is refused rather than risk the stack of a thread.
inline constexpr int MaxNesting = 256;
inline constexpr int MaxExpressionDepth = 256;

CobError textLimitError(const CobView& view, std::size_t script, std::size_t limit);

// Binding strength of the operators, loosest first, the levels of the
// language's table; every binary one is written grouping from the left.
enum Prec : std::uint8_t {
    POr = 1,
    PAnd,
    PBitOr,
    PBitXor,
    PBitAnd,
    PEquality,
    PRelation,
    PAdditive,
    PMultiplicative,
    PUnary,
    PPrimary
};

struct BinaryOp {
    std::int32_t word;
    std::string_view text;
    Prec prec;
    // The logical operators, whose precedence and grouping differ between
    // compilers: a chain of them is always written with parentheses.
    bool logical;
    // The text between two operands: the symbol with a blank either side.
    std::array<char, 8> between;
    std::uint8_t betweenSize;
    std::string_view spaced() const { return {between.data(), betweenSize}; }
};
// The spelling and level of an instruction's operator, from the language's
// table: its first spelling, the symbol.
constexpr BinaryOp binaryOpOf(std::int32_t instruction) {
    for (const language::BinaryOperator& op : language::BinaryOperators)
        if (op.instruction == instruction) {
            BinaryOp made{instruction,
                          op.spelling,
                          static_cast<Prec>(op.level),
                          instruction == word::LogicalAnd || instruction == word::LogicalOr ||
                              instruction == word::LogicalXor,
                          {},
                          0};
            made.between[made.betweenSize++] = ' ';
            for (const char c : op.spelling) made.between[made.betweenSize++] = c;
            made.between[made.betweenSize++] = ' ';
            return made;
        }
    return {instruction, {}, PPrimary, false, {}, 0};
}
inline constexpr BinaryOp BinaryOps[] = {
    binaryOpOf(word::Add),       binaryOpOf(word::Sub),        binaryOpOf(word::Mul),
    binaryOpOf(word::Div),       binaryOpOf(word::Mod),        binaryOpOf(word::BitwiseAnd),
    binaryOpOf(word::BitwiseOr), binaryOpOf(word::BitwiseXor), binaryOpOf(word::Less),
    binaryOpOf(word::LessEqual), binaryOpOf(word::Greater),    binaryOpOf(word::GreaterEqual),
    binaryOpOf(word::Equal),     binaryOpOf(word::NotEqual),   binaryOpOf(word::LogicalAnd),
    binaryOpOf(word::LogicalOr), binaryOpOf(word::LogicalXor),
};
// The levels of the language's table are the printer's, loosest first.
static_assert(PMultiplicative == 9 && POr == 1);
static_assert(std::all_of(std::begin(BinaryOps), std::end(BinaryOps),
                          [](const BinaryOp& op) {
                              return !op.text.empty() && !(op.text[0] >= 'A' && op.text[0] <= 'Z') &&
                                     op.text.size() + 2 <= op.between.size();
                          }),
              "every instruction has an operator, written as its symbol");

// The binary operators by the key of their instruction word, one past
// their place in BinaryOps; 0 for every other word.
inline constexpr auto BinaryOpsByKey = [] {
    std::array<std::uint8_t, detail::InstructionKeys> byKey{};
    for (std::size_t i = 0; i < std::size(BinaryOps); ++i)
        byKey[detail::instructionKey(BinaryOps[i].word)] = static_cast<std::uint8_t>(i + 1);
    return byKey;
}();

// The binary operator an instruction is, or null.
inline const BinaryOp* findBinary(std::int32_t w) {
    const std::size_t i = BinaryOpsByKey[detail::instructionKey(w)];
    return i > 0 && BinaryOps[i - 1].word == w ? &BinaryOps[i - 1] : nullptr;
}

// The operator of a binary node, whose word the lift found to be one.
inline const BinaryOp& binaryOf(std::int32_t w) { return BinaryOps[BinaryOpsByKey[detail::instructionKey(w)] - 1]; }

// Whether an operator is one of the logical ones.
inline bool isLogical(const BinaryOp* op) { return op && op->logical; }

// Where a constant stands decides its form: a whole operand in a linear or
// angular place takes brackets whenever a decimal gives its word back, one
// inside an expression there only where a person would have written one.
enum class Hint : std::uint8_t { Plain, Linear, Angular, Piece, LinearPart, AngularPart };

// The unit of the values a statement's instruction pops, as the language's
// table writes them: linear for a move, angular for a turn or spin, none
// for the others. Looked up for every word of a file: one hint per row.
inline Hint unitHint(std::int32_t w) {
    static constexpr auto byRow = [] {
        std::array<Hint, std::size(language::StatementForms)> hints{};
        for (std::size_t i = 0; i < hints.size(); ++i)
            for (const language::PatternWord& word : language::StatementPatterns[i])
                if (word.slot == language::PatternSlot::Linear || word.slot == language::PatternSlot::Angular) {
                    hints[i] = word.slot == language::PatternSlot::Linear ? Hint::Linear : Hint::Angular;
                    break;
                }
        return hints;
    }();
    const language::StatementForm* form = language::statementForm(w);
    return form ? byRow[static_cast<std::size_t>(form - language::StatementForms)] : Hint::Plain;
}

// What the lift needs to know of a script beyond its own words.
struct ScriptContext {
    std::uint32_t leading = 0; // CREATE_LOCAL_VARs before the first other word
    bool afterReturn = false;  // the code block's words before it end in RETURN
};

// Why a script is not rebuilt: the instruction (an index into its decoded
// instructions, their count for its end) and the reason.
struct LiftFailure {
    std::size_t insn = 0;
    std::string reason;
};

// A node the lift left unfinished where it failed: a block, or an if or
// while statement whose last part is such a block; `elseIf` for an if
// whose else part, broken off, was to be written `else if`.
struct BrokenNode {
    syntax::NodeId id;
    bool elseIf;
};

// A lifted script: the body, the names its printing needs, and what stands
// after the body.
struct LiftedScript {
    std::size_t script = 0;
    syntax::NodeId body = syntax::NoNode; // a Block
    std::size_t locals = 0;               // parameters and locals declared, parameters first
    std::size_t entryParameters = 0;      // of the engine's, among them
    bool pieceScript = false;             // an entry point whose first parameter the engine reads as a piece
    std::size_t deadFrom = 0;             // the first word no jump reaches after the final RETURN
    bool dead = false;                    // whether there are such words
    bool bareReturns = false;             // a bare return stands for CREATE_LOCAL_VAR, RETURN
};

// A value on the lift's evaluation stack: its node, and in one word the
// depth its printing takes and what an operator above it needs to know of
// it without reading the node: the level of a binary operator's (0 for any
// other node) and the flags below.
struct LiftValue {
    syntax::NodeId id;
    std::uint32_t traits;
    static constexpr std::uint32_t DepthMask = 0xFFFF;
    static constexpr int LevelShift = 16;
    static constexpr std::uint32_t Logical = 1U << 24; // a logical operator's
    static constexpr std::uint32_t Zero = 1U << 25;    // the constant 0
    static constexpr std::uint32_t Signed = 1U << 26;  // a constant or a negation, which 0 - x is not written as -x of
    std::int32_t depth() const { return static_cast<std::int32_t>(traits & DepthMask); }
};

// Lifts one script after another into a tree, reusing its memory.
class ScriptLift {
public:
    ScriptLift(const CobView& view, const UnitNames& names) : view_(view), names_(names) {}

    // Lifts the script's body under `settings` into `tree` (cleared first);
    // false when it cannot be rebuilt, with failure() saying why.
    bool lift(std::size_t script, const ScriptContext& context, const Settings& settings, syntax::Tree& tree,
              LiftedScript& lifted);
    const LiftFailure& failure() const { return *failure_; }
    // After a failure: the nodes left unfinished, innermost first (none when
    // the whole body was lifted).
    std::span<const BrokenNode> broken() const { return broken_; }
    // The failure's place as a word of the script.
    std::int64_t scriptWordOf(std::size_t insn) const {
        return insn < ins_.size() ? std::int64_t{ins_[insn].at} - static_cast<std::int64_t>(range_.first)
                                  : static_cast<std::int64_t>(range_.size());
    }
    // The words the rebuilt source compiles to where they are not the
    // file's, after a lift with dead words or bare returns: the words
    // before the dead ones, each bare return as PUSH_CONSTANT 0, RETURN.
    void expectWords(std::vector<std::int32_t>& expected) const;

private:
    struct Shape {
        enum Kind { Invalid, If, IfElse, While } kind = Invalid;
        std::size_t thenEnd = 0, end = 0;
    };
    using Value = LiftValue;
    // The evaluation stack, with room for as many values as the script has
    // instructions, and two values below its bottom that an instruction
    // popping fewer than two reads and ignores, or finds too deep where it
    // pops them: pushing checks no room, and a value made of none, one or
    // two others is read in one way.
    class ValueStack {
    public:
        void reserve(std::size_t count) {
            // Four values above the bottom readable too: a statement reads
            // its plan's four places whatever its count.
            if (room_.size() < count + 6) room_.resize(count + 6);
            bottom_ = room_.data() + 2;
            // Deeper than any expression may be.
            room_[0] = room_[1] = {syntax::NoNode, Value::DepthMask};
        }
        void clear() { size_ = 0; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        Value& operator[](std::size_t k) { return bottom_[k]; }
        const Value& operator[](std::size_t k) const { return bottom_[k]; }
        Value& back() { return bottom_[size_ - 1]; }
        const Value* end() const { return bottom_ + size_; }
        Value* bottom() { return bottom_; }
        void resize(std::size_t size) { size_ = size; }
        void push(Value v) { bottom_[size_++] = v; }
        Value pop() { return bottom_[--size_]; }
        // Takes `count` values off and puts `v` in their place.
        void replace(std::size_t count, Value v) {
            size_ -= count;
            bottom_[size_++] = v;
        }
        std::span<const Value> values() const { return {bottom_, size_}; }

    private:
        std::vector<Value> room_;
        Value* bottom_ = nullptr;
        std::size_t size_ = 0;
    };

    bool fail(std::size_t insn, std::string reason) {
        if (!failure_) failure_ = LiftFailure{insn, std::move(reason)};
        return false;
    }
    // A failure of fixed words, its text made out of the way of the common path.
    [[gnu::cold]] bool fail(std::size_t insn, const char* reason);
    // Failures with a number in their message, or the instruction's name
    // first, built out of the way of the common path.
    [[gnu::cold]] bool failSaid(std::size_t insn, std::string_view before, std::int64_t number,
                                std::string_view after = {});
    [[gnu::cold]] bool failNamed(std::size_t insn, std::string_view what);
    bool is(std::size_t k, std::int32_t w) const { return ins_[k].info && ins_[k].word == w; }
    // A jump of either kind, whose first operand is its target.
    bool branches(std::size_t k) const { return ins_[k].info && ins_[k].info->isBranch(); }
    bool returns(std::size_t k) const { return ins_[k].info && ins_[k].info->isReturn(); }
    bool isZero(syntax::NodeId id) const {
        const syntax::Node& n = (*tree_)[id];
        return n.kind == syntax::Kind::Constant && n.value == 0;
    }
    static bool isZero(const Value& v) { return (v.traits & Value::Zero) != 0; }
    // Decodes the script's words into ins_ and, in the same pass, finds
    // where the words no jump reaches begin after the final RETURN
    // (deadStart_, an instruction index; ins_.size() when there are none),
    // with the farthest target of the jumps before them.
    void decode();
    // The instruction index a jump target names; SIZE_MAX (with a failure) when it names none.
    std::size_t targetIndex(std::size_t jump, std::int32_t target);
    Shape shapeAt(std::size_t conditionStart, std::size_t jump, std::size_t blockEnd, bool report);
    bool jumpsBeyond(std::size_t first, std::size_t end, std::uint32_t limit) const;
    bool isSingleIf(std::size_t first, std::size_t end);

    // The statements of [first, end) pushed onto the tree's open list.
    bool statements(std::size_t first, std::size_t end, int nesting);
    bool block(std::size_t first, std::size_t end, int nesting, syntax::NodeId& id);
    bool structure(std::size_t conditionStart, std::size_t jump, std::size_t blockEnd, int nesting, std::size_t& next);
    // A statement's instruction, by its word's plan where it has one and
    // the stack holds its values and its operands name what there is;
    // statementSlowly() takes the rest, and says why it fails.
    bool statement(std::size_t at);
    bool statementSlowly(std::size_t at);
    // The values the instructions of classes from PushConstant to Rand
    // make of the values they pop, each on the stack in their place, from
    // `at` to the first instruction of another class or `end`: most of a
    // script's words, whose classes follow no pattern, made in one way for
    // all of them.
    static bool isValueClass(InsnClass cls) {
        return static_cast<unsigned>(cls) - static_cast<unsigned>(InsnClass::PushConstant) <=
               static_cast<unsigned>(InsnClass::Rand) - static_cast<unsigned>(InsnClass::PushConstant);
    }
    bool pushValues(std::size_t& at, std::size_t end);
    // One of them where pushValues finds the rare case: 0 - x, which
    // becomes -x, or a failure.
    [[gnu::cold]] bool pushValueSlowly(std::size_t at);
    bool pushBinary(std::size_t at);
    bool pushUnary(std::size_t at);
    // The rest: get with five operands, rand, and the words no expression makes.
    bool pushExpression(std::size_t at);
    // A value's place on the stack for a node already made.
    Value valueOf(syntax::NodeId id, std::int32_t depth) const;
    syntax::NodeId node(syntax::Kind kind, std::size_t at, std::int32_t value = 0) {
        return tree_->leaf({.kind = kind, .value = value, .origin = static_cast<std::uint32_t>(at)});
    }

    const CobView& view_;
    const UnitNames& names_;
    syntax::Tree* tree_ = nullptr;
    CobView::Range range_;
    std::vector<Insn> insRoom_; // one a word of the longest script so far
    std::span<const Insn> ins_;
    ValueStack stack_;
    std::vector<syntax::NodeId> kids_;
    std::vector<std::size_t> loopEnds_;    // the instruction each enclosing while ends at, innermost last
    std::vector<std::size_t> bareReturns_; // CREATE_LOCAL_VARs that stand for a bare return
    std::size_t locals_ = 0;
    // The bounds of a value instruction's operand, by its row: none, the
    // locals declared so far, the statics, and 0 for a word that has no row.
    std::array<std::size_t, 4> bounds_{};
    // The bounds of a statement's operands, by its plan: none, the pieces,
    // the axes, the locals declared so far, the statics.
    std::array<std::size_t, 5> operandBounds_{};
    std::size_t deadStart_ = 0;
    std::int64_t reachBeforeDead_ = -1; // -1 for no jump
    std::optional<LiftFailure> failure_;
    std::vector<BrokenNode> broken_;
    bool lastWasReturn_ = false; // the statement lifted last was a return
};

// The text of one script as it is written, in room made ahead: each piece
// costs one comparison with the room left, where a string's append checks
// its size and capacity and writes its terminator for every piece.
class TextRoom {
public:
    TextRoom()
        : data_(std::make_unique_for_overwrite<char[]>(InitialRoom)), end_(data_.get()), limit_(end_ + InitialRoom) {}

    void clear() { end_ = data_.get(); }
    std::size_t size() const { return static_cast<std::size_t>(end_ - data_.get()); }
    std::string_view text() const { return {data_.get(), size()}; }
    // Takes the text back to its first `size` bytes.
    void resize(std::size_t size) { end_ = data_.get() + size; }
    // Room for `n` more bytes, to be written from the pointer returned and
    // taken with advance().
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(limit_ - end_) < n) grow(n);
        return end_;
    }
    void advance(char* to) { end_ = to; }
    // For a writer that keeps its place in a register: `at` is where the
    // text ends; returned, the same place with at least `n` bytes of room
    // after it.
    char* room(char* at, std::size_t n) {
        if (static_cast<std::size_t>(limit_ - at) < n) return grownAt(at, n);
        return at;
    }

    void put(char c) {
        room(1);
        *end_++ = c;
    }
    // Most pieces are a few bytes, names and keywords: copied in place by
    // two overlapping moves, not by a call.
    void put(std::string_view s) {
        const std::size_t n = s.size();
        room(n);
        const char* from = s.data();
        if (n >= 8 && n <= 16) {
            std::memcpy(end_, from, 8);
            std::memcpy(end_ + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(end_, from, 4);
            std::memcpy(end_ + n - 4, from + n - 4, 4);
        } else if (n > 0 && n < 4) {
            end_[0] = from[0];
            end_[n / 2] = from[n / 2];
            end_[n - 1] = from[n - 1];
        } else if (n > 16) {
            std::memcpy(end_, from, n);
        }
        end_ += n;
    }
    // A piece of a source from whose start 16 bytes may be read: a short
    // one is one move, whatever its length, and needs no choice among moves.
    void putPadded(std::string_view s) {
        if (s.size() > 16) return put(s);
        char* at = room(16);
        std::memcpy(at, s.data(), 16);
        end_ = at + s.size();
    }
    // The first `n` bytes of an array, moved whole: one move of a size
    // known when compiled.
    template <std::size_t N>
    void putFirst(const std::array<char, N>& from, std::size_t n) {
        char* at = room(N);
        std::memcpy(at, from.data(), N);
        end_ = at + n;
    }
    void tabs(std::size_t count) {
        constexpr std::string_view Eight = "\t\t\t\t\t\t\t\t";
        room(std::max(count, Eight.size()));
        if (count <= Eight.size())
            std::memcpy(end_, Eight.data(), Eight.size());
        else
            std::memset(end_, '\t', count);
        end_ += count;
    }
    // Opens a byte at `at`, moving the text after it along.
    void insert(std::size_t at, char c) {
        room(1);
        char* from = data_.get() + at;
        std::memmove(from + 1, from, static_cast<std::size_t>(end_ - from));
        *from = c;
        ++end_;
    }
    char operator[](std::size_t at) const { return data_[at]; }

private:
    static constexpr std::size_t InitialRoom = 4096;
    [[gnu::noinline]] char* grownAt(char* at, std::size_t n) {
        end_ = at;
        grow(n);
        return end_;
    }
    [[gnu::noinline]] void grow(std::size_t n) {
        const std::size_t used = size();
        const std::size_t room = std::max(2 * static_cast<std::size_t>(limit_ - data_.get()), used + n);
        auto bigger = std::make_unique_for_overwrite<char[]>(room);
        std::memcpy(bigger.get(), data_.get(), used);
        data_ = std::move(bigger);
        end_ = data_.get() + used;
        limit_ = data_.get() + room;
    }
    std::unique_ptr<char[]> data_;
    char* end_;
    char* limit_;
};

// Writes lifted scripts as text, one after another, reusing its memory.
class ScriptPrinter {
public:
    ScriptPrinter(const CobView& view, const UnitNames& names, std::size_t limit)
        : view_(view), names_(names), limit_(limit) {}

    // Appends the statements of the script's body, without its head and
    // closing brace, then the words after it left out, as comment lines.
    void print(const syntax::Tree& tree, const LiftedScript& lifted, const Settings& settings, std::string& out);
    // Writes what the script's text was up to the failure of its lift and
    // takes it back: the text limit stops the same text, at the same
    // statement, as it does where a script is printed whole.
    void printBroken(const syntax::Tree& tree, const LiftedScript& lifted, const Settings& settings,
                     std::span<const BrokenNode> broken, std::string& out);
    // Appends the comment and the #error line of a script that could not be
    // rebuilt, and its warning.
    void printFailure(std::size_t script, std::int64_t word, std::string_view reason, std::string& out,
                      std::vector<Diagnostic>& warnings) const;

private:
    // Each statement starts here, so that one long script cannot pass the
    // text limit by more than a statement.
    void line(int indent) {
        if (out_->size() + text_.size() > limit_) throw textLimitError(view_, script_, limit_);
        text_.tabs(static_cast<std::size_t>(indent));
    }
    void put(char c) { text_.put(c); }
    void put(std::string_view s) { text_.put(s); }
    void putNumber(std::int64_t value);
    void start(const syntax::Tree& tree, const LiftedScript& lifted, const Settings& settings, std::string& out);
    void brace(char c, int indent);
    void block(syntax::NodeId id, int indent);
    // The statements of a block, each on its lines.
    void statements(syntax::NodeId id, int indent);
    void statement(syntax::NodeId id, int indent);
    // The head of an if or while statement, up to its condition's line.
    void head(syntax::NodeId id, int indent, bool elseIf);
    void conditional(syntax::NodeId id, int indent, bool elseIf);
    const BrokenNode* brokenAt(syntax::NodeId id) const;
    void brokenBlock(syntax::NodeId id, int indent);
    void brokenConditional(syntax::NodeId id, int indent, bool elseIf);
    void instruction(syntax::NodeId id);
    void deadWords(std::size_t first);

    // A value is written at a place kept in a register, `at`, rather than
    // through the text's end in memory, and returns the place after it.
    // Each writer of a value that is neither a variable nor a constant is
    // given room of ValueRoom bytes at its start, and gives itself that
    // room again after each such value it writes: enough for its own words
    // and the variables and constants between (a name longer than its
    // padding takes room of its own), so that most pieces need no check.
    static constexpr std::size_t ValueRoom = 256;
    void expression(syntax::NodeId id, Hint hint = Hint::Plain) {
        text_.advance(expression(text_.room(ValueRoom), id, hint));
    }
    char* expression(char* at, syntax::NodeId id, Hint hint);
    char* binary(char* at, syntax::NodeId id, const syntax::Node& n, Hint hint);
    [[gnu::noinline]] char* spine(char* at, syntax::NodeId id, std::size_t first, Hint hint);
    char* compound(char* at, syntax::NodeId id, const syntax::Node& n, Hint hint);
    char* operand(char* at, syntax::NodeId id, Prec context, bool right, const BinaryOp* parent, Hint hint);
    char* constant(char* at, std::int32_t value, Hint hint);
    char* leaf(char* at, const syntax::Node& n, Hint hint);
    char* valueName(char* at, syntax::NodeId id);
    char* putConstant(char* at, std::int32_t value);
    [[gnu::noinline]] char* putDigits(char* at, std::uint32_t u);
    // A name from whose start 16 bytes may be read: a short one is one move.
    char* putPadded(char* at, std::string_view s) {
        if (s.size() > 16) return putLong(at, s);
        std::memcpy(at, s.data(), 16);
        return at + s.size();
    }
    [[gnu::noinline]] char* putLong(char* at, std::string_view s);
    // Words of the printer's own, their length known when compiled.
    template <std::size_t N>
    static char* putWord(char* at, const char (&word)[N]) {
        std::memcpy(at, word, N - 1);
        return at + (N - 1);
    }
    template <std::size_t N>
    static char* putFirst(char* at, const std::array<char, N>& from, std::size_t n) {
        std::memcpy(at, from.data(), N);
        return at + n;
    }
    char* pieceName(char* at, std::int32_t piece) {
        return putPadded(at, names_.piece(static_cast<std::size_t>(piece)));
    }

    const CobView& view_;
    const UnitNames& names_;
    std::size_t limit_;
    const syntax::Tree* tree_ = nullptr;
    const LiftedScript* lifted_ = nullptr;
    const Settings* settings_ = nullptr;
    std::size_t script_ = 0;
    // The text goes to `out_` once the script is written: the limit counts both.
    std::string* out_ = nullptr;
    TextRoom text_;
    std::string bracket_; // a bracket constant's text
    std::span<const BrokenNode> broken_;
    // The names of the script's locals, each with 16 bytes readable from
    // its start: the made-up ones, the same in every script, kept from one
    // script to the next, and the engine's parameters of this one.
    std::vector<std::string_view> locals_;
    std::string madeUpText_, parameterText_;
    std::vector<std::size_t> madeUpEnds_; // where the made-up name of each local ends in madeUpText_
    // The left spine of the binary operators being written, each with its
    // operator and the hints its place gives its operands.
    struct SpineEntry {
        const syntax::NodeId* kids;
        const BinaryOp* op;
        Hint left, right;
    };
    std::vector<SpineEntry> spine_;
    std::size_t spineTop_ = 0;
};

} // namespace quillmar::decompile
