#include "quillmar/Decompiler.h"

#include "Brackets.h"
#include "DecompileNames.h"
#include "ScriptWalk.h"
#include "Verify.h"
#include "quillmar/AsciiCase.h"
#include "quillmar/CobError.h"
#include "quillmar/CobView.h"
#include "quillmar/Codepage.h"
#include "quillmar/Instructions.h"
#include "quillmar/Language.h"
#include "quillmar/RunTasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <optional>
#include <unordered_set>

namespace quillmar {
namespace {

CobError textLimitError(const CobView& view, std::size_t script, std::size_t limit) {
    return CobError("script " + std::to_string(script) + " (" + messageText(view.scriptName(script)) +
                    "): the text would exceed the limit of " + std::to_string(limit) + " bytes");
}

constexpr std::string_view CrLf = "\r\n";
// Deeper nesting than this is refused rather than risk the stack of a thread.
constexpr int MaxNesting = 256;
constexpr int MaxExpressionDepth = 256;

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// A message with a number in it.
std::string said(std::string_view before, std::int64_t number, std::string_view after = {}) {
    std::string text(before);
    appendNumber(text, number);
    text += after;
    return text;
}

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
};
// The spelling and level of an instruction's operator, from the language's
// table: its first spelling, the symbol.
constexpr BinaryOp binaryOpOf(std::int32_t instruction) {
    for (const language::BinaryOperator& op : language::BinaryOperators)
        if (op.instruction == instruction) return {instruction, op.spelling, static_cast<Prec>(op.level)};
    return {instruction, {}, PPrimary};
}
constexpr BinaryOp BinaryOps[] = {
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
                              return !op.text.empty() && !(op.text[0] >= 'A' && op.text[0] <= 'Z');
                          }),
              "every instruction has an operator, written as its symbol");

// The logical operators, whose precedence and grouping differ between
// compilers: a chain of them is always written with parentheses.
bool isLogical(const BinaryOp* op) {
    return op && (op->word == word::LogicalAnd || op->word == word::LogicalOr || op->word == word::LogicalXor);
}

const BinaryOp* findBinary(std::int32_t w) {
    switch (w) {
    case word::Add: return &BinaryOps[0];
    case word::Sub: return &BinaryOps[1];
    case word::Mul: return &BinaryOps[2];
    case word::Div: return &BinaryOps[3];
    case word::Mod: return &BinaryOps[4];
    case word::BitwiseAnd: return &BinaryOps[5];
    case word::BitwiseOr: return &BinaryOps[6];
    case word::BitwiseXor: return &BinaryOps[7];
    case word::Less: return &BinaryOps[8];
    case word::LessEqual: return &BinaryOps[9];
    case word::Greater: return &BinaryOps[10];
    case word::GreaterEqual: return &BinaryOps[11];
    case word::Equal: return &BinaryOps[12];
    case word::NotEqual: return &BinaryOps[13];
    case word::LogicalAnd: return &BinaryOps[14];
    case word::LogicalOr: return &BinaryOps[15];
    case word::LogicalXor: return &BinaryOps[16];
    default: return nullptr;
    }
}

constexpr bool binaryOpsInSwitchOrder() {
    constexpr std::int32_t order[] = {
        word::Add,       word::Sub,        word::Mul,        word::Div,       word::Mod,       word::BitwiseAnd,
        word::BitwiseOr, word::BitwiseXor, word::Less,       word::LessEqual, word::Greater,   word::GreaterEqual,
        word::Equal,     word::NotEqual,   word::LogicalAnd, word::LogicalOr, word::LogicalXor};
    for (std::size_t i = 0; i < std::size(order); ++i)
        if (BinaryOps[i].word != order[i]) return false;
    return std::size(order) == std::size(BinaryOps);
}
static_assert(binaryOpsInSwitchOrder(), "findBinary indexes the table by position");

// The unit value names by number, looked up once.
std::string_view valueNameOf(std::int32_t number) {
    static const auto names = [] {
        std::array<std::string_view, 128> t{};
        for (std::int32_t v = 0; v < 128; ++v) t[static_cast<std::size_t>(v)] = unitValueName(v);
        return t;
    }();
    return number >= 0 && number < 128 ? names[static_cast<std::size_t>(number)] : unitValueName(number);
}

// Where a constant stands decides its form.
// Where a constant stands decides its form: a whole operand in a linear or
// angular place takes brackets whenever a decimal gives its word back, one
// inside an expression there only where a person would have written one.
enum class Hint : std::uint8_t { Plain, Linear, Angular, Piece, LinearPart, AngularPart };

// The hint of an operand of `op` in a place of `hint`: the terms of a sum
// and the left of a product or quotient are in the same units, a divisor
// or factor on the right is a plain number.
Hint operandHint(const BinaryOp* op, Hint hint, bool right) {
    if (hint != Hint::Linear && hint != Hint::Angular && hint != Hint::LinearPart && hint != Hint::AngularPart)
        return Hint::Plain;
    const Hint part = hint == Hint::Linear || hint == Hint::LinearPart ? Hint::LinearPart : Hint::AngularPart;
    if (!op) return part; // a negation or rand
    switch (op->word) {
    case word::Add:
    case word::Sub: return part;
    case word::Mul:
    case word::Div:
    case word::Mod: return right ? Hint::Plain : part;
    default: return Hint::Plain;
    }
}

// The unit of every value an instruction pops: linear for a move, angular
// for a turn or spin, none for the others.
Hint unitHint(std::int32_t w) {
    switch (w) {
    case word::Move:
    case word::MoveNow: return Hint::Linear;
    case word::Turn:
    case word::TurnNow:
    case word::Spin:
    case word::StopSpin: return Hint::Angular;
    default: return Hint::Plain;
    }
}

enum class Ex : std::uint8_t { Const, Local, Static, Binary, Neg, Not, BitNot, Rand, GetUnit, Get };

struct Node {
    Ex kind = Ex::Const;
    Prec prec = PPrimary;
    const BinaryOp* op = nullptr;
    std::int32_t value = 0;
    std::int32_t depth = 1;
    std::int32_t kids[5] = {};
};

struct Shape {
    enum Kind { Invalid, If, IfElse, While } kind = Invalid;
    std::size_t thenEnd = 0, end = 0;
};

// A comment line of the disassembly that ends in a backslash would join the
// next line to it: the backslash becomes the start of an escape.
void endCommentLines(std::string& out, std::size_t from) {
    for (std::size_t at = out.find("\\\r\n", from); at != std::string::npos; at = out.find("\\\r\n", at + 4))
        out.insert(at + 1, "x5C");
}

// What the writer needs to know of a script beyond its own words.
struct ScriptContext {
    std::uint32_t leading = 0; // CREATE_LOCAL_VARs before the first other word
    bool afterReturn = false;  // the code block's words before it end in RETURN
};

// Rebuilds one script after another into `out`, reusing its memory.
class ScriptWriter {
public:
    ScriptWriter(const CobView& view, const UnitNames& names, std::size_t limit)
        : view_(view), names_(names), limit_(limit) {}

    struct Summary {
        bool rebuilt = false;    // false: the script stands as a comment of its words
        bool equivalent = false; // rebuilt, but its source compiles to other words that do the same
    };
    // Appends the statements of the script's body, without its head and
    // closing brace, under `settings`. When the source is equivalent, `expected`
    // holds the words it compiles to (jump targets counted from the
    // script's start).
    Summary write(std::size_t script, const ScriptContext& context, const Settings& settings, std::string& out,
                  std::vector<Diagnostic>& warnings, std::vector<std::int32_t>& expected);

private:
    struct Failure {
        std::size_t insn = 0;
        std::string reason;
    };

    bool fail(std::size_t insn, std::string reason) {
        if (!failure_) failure_ = Failure{insn, std::move(reason)};
        return false;
    }
    std::int64_t scriptWordOf(std::size_t insn) const {
        return insn < ins_.size() ? std::int64_t{ins_[insn].at} - static_cast<std::int64_t>(range_.first)
                                  : static_cast<std::int64_t>(range_.size());
    }
    bool is(std::size_t k, std::int32_t w) const { return ins_[k].info && ins_[k].word == w; }
    // Where the words no jump reaches begin after the final RETURN, as an
    // instruction index; ins_.size() when there are none.
    std::size_t deadWordsStart() const;
    void writeDeadWords(std::size_t from);
    void expectWords(std::size_t end, std::vector<std::int32_t>& expected) const;
    // The instruction index a jump target names; SIZE_MAX (with a failure) when it names none.
    std::size_t targetIndex(std::size_t jump, std::int32_t target);
    Shape shapeAt(std::size_t conditionStart, std::size_t jump, std::size_t blockEnd, bool report);
    bool jumpsBeyond(std::size_t first, std::size_t end, std::uint32_t limit) const;
    bool isSingleIf(std::size_t first, std::size_t end);

    bool block(std::size_t first, std::size_t end, int indent, int nesting);
    bool structure(std::size_t conditionStart, std::size_t jump, std::size_t blockEnd, int indent, int nesting,
                   std::size_t& next);
    bool statement(std::size_t at, int indent);
    bool pushExpression(std::size_t at);
    std::int32_t add(const Node& node, std::size_t at);

    // Each statement starts here, so that one long script cannot pass the
    // text limit by more than a statement.
    void line(int indent) {
        if (out_->size() > limit_) throw textLimitError(view_, script_, limit_);
        out_->append(static_cast<std::size_t>(indent), '\t');
    }
    void expression(std::int32_t id, Hint hint = Hint::Plain);
    void operand(std::int32_t id, Prec context, bool right, const BinaryOp* parent, Hint hint);
    void constant(std::int32_t value, Hint hint);
    void valueName(std::int32_t id);
    void pieceName(std::int32_t piece) { *out_ += names_.piece(static_cast<std::size_t>(piece)); }
    bool isPiece(std::int32_t id) const {
        const Node& n = nodes_[static_cast<std::size_t>(id)];
        return n.kind == Ex::Const && n.value >= 0 && static_cast<std::size_t>(n.value) < view_.pieceCount();
    }
    bool isZero(std::int32_t id) const {
        const Node& n = nodes_[static_cast<std::size_t>(id)];
        return n.kind == Ex::Const && n.value == 0;
    }
    std::int32_t pop() {
        const std::int32_t id = stack_.back();
        stack_.pop_back();
        return id;
    }
    void declareLocals(std::size_t count);

    const CobView& view_;
    const UnitNames& names_;
    std::size_t limit_;
    std::size_t script_ = 0;
    CobView::Range range_;
    std::vector<Insn> ins_;
    std::vector<std::uint32_t> insnOfWord_; // instruction index by script word, UINT32_MAX inside one
    std::vector<Node> nodes_;
    std::vector<std::int32_t> stack_;
    std::vector<std::int32_t> spine_;
    std::vector<Hint> spineHints_;
    std::vector<std::size_t> loopEnds_;    // the instruction each enclosing while ends at, innermost last
    std::vector<std::size_t> bareReturns_; // CREATE_LOCAL_VARs that stand for a bare return
    std::vector<std::string> locals_;
    std::string* out_ = nullptr;
    std::optional<Failure> failure_;
    bool pieceScript_ = false; // an entry point whose first parameter the engine reads as a piece
    std::size_t entryParameters_ = 0;
    bool pendingElse_ = false;
    bool lastWasReturn_ = false; // the statement written last was a return
    const Settings* settings_ = nullptr;
};

std::int32_t ScriptWriter::add(const Node& node, std::size_t at) {
    if (node.depth > MaxExpressionDepth) {
        fail(at, said("an expression nested deeper than ", MaxExpressionDepth, " levels"));
        return -1;
    }
    nodes_.push_back(node);
    return static_cast<std::int32_t>(nodes_.size() - 1);
}

std::size_t ScriptWriter::targetIndex(std::size_t jump, std::int32_t target) {
    if (target < 0 || static_cast<std::size_t>(target) < range_.first ||
        static_cast<std::size_t>(target) > range_.end) {
        fail(jump, said("a jump to word ", target, ", outside the script"));
        return SIZE_MAX;
    }
    if (static_cast<std::size_t>(target) == range_.end) return ins_.size();
    const std::uint32_t index = insnOfWord_[static_cast<std::size_t>(target) - range_.first];
    if (index == UINT32_MAX) {
        fail(jump, said("a jump into the operands of an instruction (word ", target, ")"));
        return SIZE_MAX;
    }
    return index;
}

bool ScriptWriter::jumpsBeyond(std::size_t first, std::size_t end, std::uint32_t limit) const {
    // A break leaves the whole loop, not the statement.
    const std::int64_t loopEnd = loopEnds_.empty()                ? -1
                                 : loopEnds_.back() < ins_.size() ? std::int64_t{ins_[loopEnds_.back()].at}
                                                                  : static_cast<std::int64_t>(range_.end);
    for (std::size_t k = first; k < end; ++k) {
        const Insn& n = ins_[k];
        if ((n.word == word::Jump || n.word == word::JumpIfZero) && n.info &&
            (n.op[0] < 0 || static_cast<std::uint32_t>(n.op[0]) > limit) &&
            !(n.word == word::Jump && std::int64_t{n.op[0]} == loopEnd))
            return true;
    }
    return false;
}

// The statement a conditional jump makes, by the shapes the compiler lays out:
// `if` jumps over its body; `if`-`else` ends its body with a jump over the
// else part; `while` ends its body with a jump back to its condition.
Shape ScriptWriter::shapeAt(std::size_t conditionStart, std::size_t jump, std::size_t blockEnd, bool report) {
    const std::optional<Failure> saved = failure_;
    Shape shape;
    const std::size_t end = targetIndex(jump, ins_[jump].op[0]);
    if (end == SIZE_MAX) {
        if (!report) failure_ = saved;
        return shape;
    }
    if (end <= jump || end > blockEnd) {
        if (report)
            fail(jump,
                 said("a conditional jump to word ", ins_[jump].op[0], ", which no statement of the language makes"));
        return shape;
    }
    shape = {Shape::If, end, end};
    if (end - 1 > jump && ins_[end - 1].info && ins_[end - 1].word == word::Jump) {
        const std::size_t back = targetIndex(end - 1, ins_[end - 1].op[0]);
        if (back == SIZE_MAX) {
            if (!report) failure_ = saved;
            return {};
        }
        if (back == conditionStart)
            shape = {Shape::While, end - 1, end};
        else if (back >= end && back <= blockEnd && (back != end || !jumpsBeyond(jump + 1, end - 1, ins_[end - 1].at)))
            shape = {Shape::IfElse, end - 1, back};
    }
    return shape;
}

// Whether [first, end) holds exactly one if or if-else statement, so that an
// else part may be written `else if`.
bool ScriptWriter::isSingleIf(std::size_t first, std::size_t end) {
    std::int64_t depth = 0;
    for (std::size_t k = first; k < end; ++k) {
        const Insn& n = ins_[k];
        if (!n.info) return false;
        if (n.word == word::JumpIfZero) {
            if (depth != 1) return false;
            const Shape shape = shapeAt(first, k, end, false);
            return (shape.kind == Shape::If || shape.kind == Shape::IfElse) && shape.end == end;
        }
        if (n.word == word::Jump || n.word == word::CreateLocalVar) return false;
        const std::int64_t pops = n.info->pops == InstructionInfo::VariablePops ? n.op[1] : n.info->pops;
        if (pops < 0 || pops > depth) return false;
        depth += n.info->pushes - pops;
        if (depth == 0) return false;
    }
    return false;
}

void ScriptWriter::declareLocals(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        locals_.push_back(names_.localName(script_, locals_.size(), entryParameters_));
}

bool ScriptWriter::block(std::size_t first, std::size_t end, int indent, int nesting) {
    if (nesting > MaxNesting) return fail(first, said("statements nested deeper than ", MaxNesting, " levels"));
    std::size_t at = first;
    while (at < end) {
        const std::size_t start = at;
        stack_.clear();
        nodes_.clear();
        for (;;) {
            if (at >= end) return fail(start, "the stack is left holding a value at the end of a block");
            const Insn& n = ins_[at];
            if (!n.info)
                return fail(at, n.cut ? "an instruction whose operands are cut off by the end of the script"
                                      : said("an unknown word ", n.word));
            if (n.word == word::CreateLocalVar && at + 1 < end && is(at + 1, word::Return)) {
                // One compiler's bare return: the RETURN pops the empty stack, which gives 0.
                if (!stack_.empty()) return fail(at, "CREATE_LOCAL_VAR while the stack holds a value");
                line(indent);
                *out_ += "return;";
                *out_ += CrLf;
                bareReturns_.push_back(at);
                lastWasReturn_ = true;
                at += 2;
                break;
            }
            if (n.word == word::Jump && stack_.empty() && !loopEnds_.empty()) {
                const std::size_t target = targetIndex(at, n.op[0]);
                if (target != loopEnds_.back()) return fail(at, "a jump that no statement of the language makes");
                line(indent);
                *out_ += "break;";
                *out_ += CrLf;
                lastWasReturn_ = false;
                ++at;
                break;
            }
            if (n.word == word::CreateLocalVar) {
                if (!stack_.empty()) return fail(at, "CREATE_LOCAL_VAR while the stack holds a value");
                lastWasReturn_ = false;
                std::size_t last = at;
                while (last < end && is(last, word::CreateLocalVar) && !(last + 1 < end && is(last + 1, word::Return)))
                    ++last;
                line(indent);
                *out_ += "var ";
                for (std::size_t k = at; k < last; ++k) {
                    if (k > at) *out_ += ", ";
                    declareLocals(1);
                    *out_ += locals_.back();
                }
                *out_ += ';';
                *out_ += CrLf;
                at = last;
                break;
            }
            if (n.word == word::JumpIfZero) {
                if (stack_.size() != 1)
                    return fail(at, stack_.empty()
                                        ? "a conditional jump on an empty stack"
                                        : "a conditional jump while the stack holds more than its condition");
                std::size_t next = 0;
                if (!structure(start, at, end, indent, nesting, next)) return false;
                at = next;
                break;
            }
            if (n.info->pushes) {
                if (!pushExpression(at)) return false;
                ++at;
                continue;
            }
            if (!statement(at, indent)) return false;
            ++at;
            break;
        }
    }
    return true;
}

bool ScriptWriter::structure(std::size_t conditionStart, std::size_t jump, std::size_t blockEnd, int indent,
                             int nesting, std::size_t& next) {
    const Shape shape = shapeAt(conditionStart, jump, blockEnd, true);
    if (shape.kind == Shape::Invalid) return false;
    line(indent);
    if (pendingElse_) *out_ += "else ";
    pendingElse_ = false;
    *out_ += shape.kind == Shape::While ? "while (" : "if (";
    expression(stack_.back());
    *out_ += ')';
    *out_ += CrLf;
    line(indent);
    *out_ += '{';
    *out_ += CrLf;
    if (shape.kind == Shape::While) loopEnds_.push_back(shape.end);
    if (!block(jump + 1, shape.thenEnd, indent + 1, nesting + 1)) return false;
    if (shape.kind == Shape::While) loopEnds_.pop_back();
    line(indent);
    *out_ += '}';
    *out_ += CrLf;
    if (shape.kind == Shape::IfElse) {
        if (shape.end > shape.thenEnd + 1 && isSingleIf(shape.thenEnd + 1, shape.end)) {
            pendingElse_ = true;
            if (!block(shape.thenEnd + 1, shape.end, indent, nesting + 1)) return false;
        } else {
            line(indent);
            *out_ += "else";
            *out_ += CrLf;
            line(indent);
            *out_ += '{';
            *out_ += CrLf;
            if (!block(shape.thenEnd + 1, shape.end, indent + 1, nesting + 1)) return false;
            line(indent);
            *out_ += '}';
            *out_ += CrLf;
        }
    }
    next = shape.end;
    lastWasReturn_ = false;
    return true;
}

bool ScriptWriter::pushExpression(std::size_t at) {
    const Insn& n = ins_[at];
    Node node;
    const auto takes = [&](std::size_t count) {
        if (stack_.size() >= count) return true;
        return fail(at, std::string(n.info->name) + " pops more values than the stack holds");
    };
    switch (n.word) {
    case word::PushConstant: node.value = n.op[0]; break;
    case word::PushLocal:
        if (n.op[0] < 0 || static_cast<std::size_t>(n.op[0]) >= locals_.size())
            return fail(at, said("local ", n.op[0], " is not declared at this point"));
        node.kind = Ex::Local;
        node.value = n.op[0];
        break;
    case word::PushStatic:
        if (n.op[0] < 0 || static_cast<std::size_t>(n.op[0]) >= names_.staticCount())
            return fail(at, said("static ", n.op[0], " is not declared"));
        node.kind = Ex::Static;
        node.value = n.op[0];
        break;
    case word::LogicalNot:
    case word::BitwiseNot:
        if (!takes(1)) return false;
        node.kind = n.word == word::LogicalNot ? Ex::Not : Ex::BitNot;
        node.prec = PUnary;
        node.kids[0] = pop();
        node.depth = nodes_[static_cast<std::size_t>(node.kids[0])].depth + 1;
        break;
    case word::Rand:
        if (!takes(2)) return false;
        node.kind = Ex::Rand;
        node.kids[1] = pop();
        node.kids[0] = pop();
        node.depth = std::max(nodes_[static_cast<std::size_t>(node.kids[0])].depth,
                              nodes_[static_cast<std::size_t>(node.kids[1])].depth) +
                     1;
        break;
    case word::GetUnitValue:
        if (!takes(1)) return false;
        node.kind = Ex::GetUnit;
        node.kids[0] = pop();
        node.depth = nodes_[static_cast<std::size_t>(node.kids[0])].depth + 1;
        break;
    case word::Get:
        if (!takes(5)) return false;
        node.kind = Ex::Get;
        for (int k = 4; k >= 0; --k) {
            node.kids[k] = pop();
            node.depth = std::max(node.depth, nodes_[static_cast<std::size_t>(node.kids[k])].depth + 1);
        }
        break;
    default: {
        const BinaryOp* op = findBinary(n.word);
        if (!op) return fail(at, std::string(n.info->name) + ", which no expression of the language makes");
        if (!takes(2)) return false;
        const std::int32_t right = pop(), left = pop();
        const Node& l = nodes_[static_cast<std::size_t>(left)];
        const Node& r = nodes_[static_cast<std::size_t>(right)];
        // 0 - x reads better as -x, which compiles to the same words, unless
        // x is a constant (-5 would be one word) or itself such a negation.
        if (op->word == word::Sub && l.kind == Ex::Const && l.value == 0 && r.kind != Ex::Const && r.kind != Ex::Neg) {
            node.kind = Ex::Neg;
            node.prec = PUnary;
            node.kids[0] = right;
            node.depth = r.depth + 1;
            break;
        }
        node.kind = Ex::Binary;
        node.op = op;
        node.prec = op->prec;
        node.kids[0] = left;
        node.kids[1] = right;
        // A left operand that needs no parentheses is written in a loop, not
        // by recursion, so long chains like a + b + c + ... cost no depth.
        const bool chained = l.kind == Ex::Binary && l.prec >= op->prec && !(isLogical(op) && isLogical(l.op));
        node.depth = std::max(chained ? l.depth : l.depth + 1, r.depth + 1);
        break;
    }
    }
    const std::int32_t id = add(node, at);
    if (id < 0) return false;
    stack_.push_back(id);
    return true;
}

bool ScriptWriter::statement(std::size_t at, int indent) {
    const Insn& n = ins_[at];
    const InstructionInfo& info = *n.info;
    if (n.word == word::Jump) return fail(at, "a jump that no statement of the language makes");
    if (n.word == word::PopStack) return fail(at, "POP_STACK, which no statement of the language makes");
    std::int64_t pops = info.pops;
    if (pops == InstructionInfo::VariablePops) {
        pops = n.op[1];
        if (pops < 0) return fail(at, said("a negative argument count ", pops));
    }
    if (static_cast<std::int64_t>(stack_.size()) < pops)
        return fail(at, std::string(info.name) + " pops more values than the stack holds");
    if (static_cast<std::int64_t>(stack_.size()) > pops)
        return fail(at, std::string(info.name) + " leaves values on the stack");
    // Inline operands that must name something.
    for (int k = 0; k < info.operandCount; ++k) {
        const std::int32_t v = n.op[k];
        const auto within = [&](std::size_t count) { return v >= 0 && static_cast<std::size_t>(v) < count; };
        switch (info.operands[static_cast<std::size_t>(k)]) {
        case OperandKind::Piece:
            if (!within(view_.pieceCount())) return fail(at, said("piece ", v, ", which the file does not have"));
            break;
        case OperandKind::Axis:
            if (axisKeyword(v).empty()) return fail(at, said("axis ", v, ", which is none of x, y and z"));
            break;
        case OperandKind::Script:
            if (!within(view_.scriptCount())) return fail(at, said("script ", v, ", which the file does not have"));
            break;
        case OperandKind::Sound: {
            if (!within(view_.soundCount())) return fail(at, said("sound ", v, ", which the file does not have"));
            // The language's strings have no escapes: a quote or a line end
            // would end the text's string, or its line.
            const std::string_view sound = view_.soundName(static_cast<std::size_t>(v));
            if (std::any_of(sound.begin(), sound.end(),
                            [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; }))
                return fail(at, said("sound ", v,
                                     ", whose name holds a quote or a control character, which a string "
                                     "of the language cannot hold"));
            break;
        }
        case OperandKind::Local:
            if (!within(locals_.size())) return fail(at, said("local ", v, " is not declared at this point"));
            break;
        case OperandKind::Static:
            if (!within(names_.staticCount())) return fail(at, said("static ", v, " is not declared"));
            break;
        default: break;
        }
    }
    if (n.word == word::AttachUnit && !isZero(stack_[2])) return fail(at, "ATTACH_UNIT without a 0 pushed before it");
    lastWasReturn_ = n.word == word::Return;

    std::string& out = *out_;
    const auto pieceOperand = [&] { pieceName(n.op[0]); };
    const auto axis = [&] { out += axisKeyword(n.op[1]); };
    line(indent);
    switch (n.word) {
    case word::Move:
    case word::Turn: {
        const Hint hint = unitHint(n.word);
        out += n.word == word::Move ? "move " : "turn ";
        pieceOperand();
        out += " to ";
        axis();
        out += ' ';
        expression(stack_[1], hint);
        out += " speed ";
        expression(stack_[0], hint);
        break;
    }
    case word::MoveNow:
    case word::TurnNow:
        out += n.word == word::MoveNow ? "move " : "turn ";
        pieceOperand();
        out += " to ";
        axis();
        out += ' ';
        expression(stack_[0], unitHint(n.word));
        out += " now";
        break;
    case word::Spin:
        out += "spin ";
        pieceOperand();
        out += " around ";
        axis();
        out += " speed ";
        expression(stack_[1], unitHint(n.word));
        if (!isZero(stack_[0])) {
            out += " accelerate ";
            expression(stack_[0], unitHint(n.word));
        }
        break;
    case word::StopSpin:
        out += "stop-spin ";
        pieceOperand();
        out += " around ";
        axis();
        if (!isZero(stack_[0])) {
            out += " decelerate ";
            expression(stack_[0], unitHint(n.word));
        }
        break;
    case word::Scale:
    case word::ScaleNow:
        out += "scale ";
        pieceOperand();
        out += " to ";
        expression(stack_.back());
        out += n.word == word::Scale ? " speed " : " now";
        if (n.word == word::Scale) expression(stack_[0]);
        break;
    case word::WaitForScale:
        out += "wait-for-scale ";
        pieceOperand();
        break;
    case word::Show:
        out += "show ";
        pieceOperand();
        break;
    case word::Hide:
        out += "hide ";
        pieceOperand();
        break;
    case word::Cache:
        out += "cache ";
        pieceOperand();
        break;
    case word::DontCache:
        out += "dont-cache ";
        pieceOperand();
        break;
    case word::Shade:
        out += "shade ";
        pieceOperand();
        break;
    case word::DontShade:
        out += "dont-shade ";
        pieceOperand();
        break;
    case word::EmitSfx:
        out += "emit-sfx ";
        expression(stack_[0]);
        out += " from ";
        pieceOperand();
        break;
    case word::WaitForTurn:
    case word::WaitForMove:
        out += n.word == word::WaitForTurn ? "wait-for-turn " : "wait-for-move ";
        pieceOperand();
        out += n.word == word::WaitForTurn ? " around " : " along ";
        axis();
        break;
    case word::Sleep:
    case word::Signal:
    case word::SetSignalMask:
        out += n.word == word::Sleep ? "sleep " : n.word == word::Signal ? "signal " : "set-signal-mask ";
        expression(stack_[0]);
        break;
    case word::StartScript:
    case word::CallScript:
        out += n.word == word::StartScript ? "start-script " : "call-script ";
        out += names_.script(static_cast<std::size_t>(n.op[0]));
        out += '(';
        for (std::size_t k = 0; k < stack_.size(); ++k) {
            if (k) out += ", ";
            expression(stack_[k]);
        }
        out += ')';
        break;
    case word::Explode:
        out += "explode ";
        pieceOperand();
        out += " type ";
        expression(stack_[0]);
        break;
    case word::PlaySound:
        out += "play-sound(\"";
        out += view_.soundName(static_cast<std::size_t>(n.op[0]));
        out += "\", ";
        expression(stack_[0]);
        out += ')';
        break;
    case word::Set:
        out += "set ";
        valueName(stack_[0]);
        out += " to ";
        expression(stack_[1]);
        break;
    case word::AttachUnit:
        out += "attach-unit ";
        expression(stack_[0]);
        out += " to ";
        expression(stack_[1], Hint::Piece);
        break;
    case word::DropUnit:
        out += "drop-unit ";
        expression(stack_[0]);
        break;
    case word::Return:
        if (isZero(stack_[0])) {
            out += "return";
        } else {
            out += "return (";
            expression(stack_[0], pieceScript_ ? Hint::Piece : Hint::Plain);
            out += ')';
        }
        break;
    case word::PopLocal:
        out += locals_[static_cast<std::size_t>(n.op[0])];
        out += " = ";
        expression(stack_[0], pieceScript_ && n.op[0] == 0 && entryParameters_ > 0 ? Hint::Piece : Hint::Plain);
        break;
    case word::PopStatic:
        out += names_.staticName(static_cast<std::size_t>(n.op[0]));
        out += " = ";
        expression(stack_[0]);
        break;
    default:
        out.resize(out.size() - static_cast<std::size_t>(indent));
        return fail(at, std::string(info.name) + ", which no statement of the language makes");
    }
    out += ';';
    out += CrLf;
    return true;
}

void ScriptWriter::constant(std::int32_t value, Hint hint) {
    std::string& out = *out_;
    switch (hint) {
    case Hint::Linear:
    case Hint::Angular:
    case Hint::LinearPart:
    case Hint::AngularPart: {
        const bool linear = hint == Hint::Linear || hint == Hint::LinearPart;
        const bool whole = hint == Hint::Linear || hint == Hint::Angular;
        appendPlaceConstant(value, linear, whole, *settings_, out);
        return;
    }
    case Hint::Piece:
        if (value >= 0 && static_cast<std::size_t>(value) < view_.pieceCount()) return pieceName(value);
        break;
    case Hint::Plain: break;
    }
    appendNumber(out, value);
}

// The VALUE of get and set: a name of the unit value table, a number, or (EXPR).
void ScriptWriter::valueName(std::int32_t id) {
    const Node& n = nodes_[static_cast<std::size_t>(id)];
    if (n.kind == Ex::Const && !valueNameOf(n.value).empty()) {
        *out_ += valueNameOf(n.value);
    } else if (n.kind == Ex::Const && n.value >= 0) {
        appendNumber(*out_, n.value);
    } else {
        // A unit value name first in the parentheses would be read as that
        // value (a parameter `heading` as HEADING): a second pair keeps it
        // a name of the script.
        std::string& out = *out_;
        const std::size_t mark = out.size();
        out += '(';
        expression(id);
        out += ')';
        std::size_t end = mark + 1;
        while (end < out.size() && (std::isalnum(static_cast<unsigned char>(out[end])) || out[end] == '_')) ++end;
        if (end > mark + 1 && unitValueNumber(std::string_view(out).substr(mark + 1, end - mark - 1)) >= 0) {
            out.insert(mark, 1, '(');
            out += ')';
        }
    }
}

void ScriptWriter::operand(std::int32_t id, Prec context, bool right, const BinaryOp* parent, Hint hint) {
    const Node& n = nodes_[static_cast<std::size_t>(id)];
    const bool parens = (right ? n.prec <= context : n.prec < context) ||
                        (isLogical(parent) && n.kind == Ex::Binary && isLogical(n.op));
    if (parens) *out_ += '(';
    expression(id, hint);
    if (parens) *out_ += ')';
}

void ScriptWriter::expression(std::int32_t id, Hint hint) {
    std::string& out = *out_;
    const Node& n = nodes_[static_cast<std::size_t>(id)];
    switch (n.kind) {
    case Ex::Const: constant(n.value, hint); return;
    case Ex::Local: out += locals_[static_cast<std::size_t>(n.value)]; return;
    case Ex::Static: out += names_.staticName(static_cast<std::size_t>(n.value)); return;
    case Ex::Neg:
    case Ex::Not:
    case Ex::BitNot:
        out += n.kind == Ex::Neg ? '-' : n.kind == Ex::Not ? '!' : '~';
        operand(n.kids[0], PUnary, false, nullptr, n.kind == Ex::Neg ? operandHint(nullptr, hint, false) : Hint::Plain);
        return;
    case Ex::Rand:
        out += "rand(";
        expression(n.kids[0], operandHint(nullptr, hint, false));
        out += ", ";
        expression(n.kids[1], operandHint(nullptr, hint, false));
        out += ')';
        return;
    case Ex::GetUnit:
        out += "get ";
        valueName(n.kids[0]);
        return;
    case Ex::Get: {
        out += "get ";
        valueName(n.kids[0]);
        const Node& v = nodes_[static_cast<std::size_t>(n.kids[0])];
        const bool pieceFirst = v.kind == Ex::Const && (v.value == 7 || v.value == 8); // PIECE_XZ, PIECE_Y
        int count = 4;
        while (count > 1 && isZero(n.kids[count])) --count;
        out += '(';
        for (int k = 1; k <= count; ++k) {
            if (k > 1) out += ", ";
            expression(n.kids[k], k == 1 && pieceFirst ? Hint::Piece : Hint::Plain);
        }
        out += ')';
        return;
    }
    case Ex::Binary: {
        // Down the left spine while no parentheses are needed, then back up.
        // The right operands below push onto the same spine and take their
        // entries off again before this one goes on.
        // Each entry's hint is the one its place gives it.
        const std::size_t base = spine_.size();
        std::int32_t at = id;
        Hint atHint = hint;
        for (;;) {
            spine_.push_back(at);
            spineHints_.push_back(atHint);
            const Node& node = nodes_[static_cast<std::size_t>(at)];
            const Node& left = nodes_[static_cast<std::size_t>(node.kids[0])];
            if (left.kind != Ex::Binary || left.prec < node.prec || (isLogical(node.op) && isLogical(left.op))) break;
            at = node.kids[0];
            atHint = operandHint(node.op, atHint, false);
        }
        const Node& deepest = nodes_[static_cast<std::size_t>(spine_.back())];
        operand(deepest.kids[0], deepest.prec, false, deepest.op, operandHint(deepest.op, spineHints_.back(), false));
        for (std::size_t k = spine_.size(); k-- > base;) {
            const Node& node = nodes_[static_cast<std::size_t>(spine_[k])];
            out += ' ';
            out += node.op->text;
            out += ' ';
            operand(node.kids[1], node.prec, true, node.op, operandHint(node.op, spineHints_[k], true));
        }
        spine_.resize(base);
        spineHints_.resize(base);
        return;
    }
    }
}

std::size_t ScriptWriter::deadWordsStart() const {
    const std::size_t n = ins_.size();
    std::size_t clean = 0;
    while (clean < n && ins_[clean].info && !ins_[clean].cut) ++clean;
    if (clean == n && n > 0 && is(n - 1, word::Return)) return n;
    // The last RETURN before the first word no instruction claims beyond
    // which no jump before it lands.
    std::int64_t reach = -1;
    std::size_t start = n;
    for (std::size_t k = 0; k < clean; ++k) {
        if (is(k, word::Jump) || is(k, word::JumpIfZero)) reach = std::max<std::int64_t>(reach, ins_[k].op[0]);
        if (is(k, word::Return) && reach <= std::int64_t{ins_[k].at}) start = k + 1;
    }
    return start;
}

// The words left out, as comment lines: printable runs as text in quotes,
// the rest as numbers, so that nothing in them can end the comment, join
// the next line to it, or pass for a directive.
void ScriptWriter::writeDeadWords(std::size_t from) {
    std::string& out = *out_;
    const std::size_t first = ins_[from].at, end = range_.end;
    line(1);
    out += "// ";
    appendNumber(out, static_cast<std::int64_t>(end - first));
    out += end - first == 1 ? " word" : " words";
    out += " after the final RETURN, which no jump reaches, are left out:";
    out += CrLf;
    const char* bytes = view_.image().data() + view_.header().CodeOffset + 4 * first;
    const std::size_t size = 4 * (end - first);
    constexpr std::size_t LineBytes = 64;
    std::size_t lineStart = out.size();
    bool inText = false;
    const auto newLine = [&] {
        if (inText) out += '"';
        inText = false;
        out += CrLf;
        lineStart = out.size();
    };
    for (std::size_t k = 0; k < size; ++k) {
        if (out.size() == lineStart) {
            line(1);
            out += "//";
        }
        const auto c = static_cast<unsigned char>(bytes[k]);
        const bool printable = c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        if (printable != inText) {
            out += printable ? " \"" : "\"";
            inText = printable;
        }
        if (printable) {
            out += static_cast<char>(c);
        } else {
            out += ' ';
            appendNumber(out, c);
        }
        if (out.size() - lineStart >= LineBytes) newLine();
    }
    if (out.size() != lineStart) newLine();
}

// The words the rebuilt source compiles to where they are not the file's:
// the words before `end`, each bare return as PUSH_CONSTANT 0, RETURN.
void ScriptWriter::expectWords(std::size_t end, std::vector<std::int32_t>& expected) const {
    expected.clear();
    // Each bare return adds one word; targets beyond it move along. They
    // were found in the order of the words.
    const auto moved = [&](std::int64_t target) {
        const auto before = std::partition_point(bareReturns_.begin(), bareReturns_.end(),
                                                 [&](std::size_t k) { return std::int64_t{ins_[k].at} < target; });
        return static_cast<std::int32_t>(target - static_cast<std::int64_t>(range_.first) +
                                         (before - bareReturns_.begin()));
    };
    auto bare = bareReturns_.begin();
    for (std::size_t k = 0; k < end; ++k) {
        const Insn& n = ins_[k];
        if (bare != bareReturns_.end() && *bare == k) {
            ++bare;
            expected.insert(expected.end(), {word::PushConstant, 0});
            continue;
        }
        expected.push_back(n.word);
        for (std::size_t o = 1; o < n.length; ++o)
            expected.push_back(n.info && n.info->operands[o - 1] == OperandKind::Target ? moved(n.op[o - 1])
                                                                                        : view_.codeWord(n.at + o));
    }
}

ScriptWriter::Summary ScriptWriter::write(std::size_t script, const ScriptContext& context, const Settings& settings,
                                          std::string& out, std::vector<Diagnostic>& warnings,
                                          std::vector<std::int32_t>& expected) {
    script_ = script;
    out_ = &out;
    settings_ = &settings;
    failure_.reset();
    pendingElse_ = false;
    lastWasReturn_ = false;
    loopEnds_.clear();
    bareReturns_.clear();
    range_ = view_.scriptRange(script);
    decodeScript(view_, range_, ins_);
    insnOfWord_.assign(range_.size(), UINT32_MAX);
    for (std::size_t k = 0; k < ins_.size(); ++k)
        insnOfWord_[ins_[k].at - range_.first] = static_cast<std::uint32_t>(k);
    const std::size_t leading = context.leading;
    entryParameters_ = names_.entryParameters(script, leading);
    pieceScript_ = names_.pieceParameter(script);
    locals_.clear();
    declareLocals(leading);

    const std::size_t n = deadWordsStart();
    const bool dead = n < ins_.size();
    // Whether the last PUSH_CONSTANT 0, RETURN is the one the compiler adds
    // by itself, by the file's rule for it.
    bool tail = n >= leading + 2 && is(n - 1, word::Return) && is(n - 2, word::PushConstant) && ins_[n - 2].op[0] == 0;
    // No jump passes the tail: words a jump lands beyond are a statement's
    // (`if (c) return;` as a script's end, where no tail follows).
    for (std::size_t k = 0; tail && k < n; ++k)
        if ((is(k, word::Jump) || is(k, word::JumpIfZero)) &&
            std::int64_t{ins_[k].op[0]} > std::int64_t{ins_[n - 2].at})
            tail = false;
    bool implicitEnd = tail;
    if (tail && settings.tail != Tail::Sound) {
        const bool afterReturn = n > leading + 2
                                     ? is(n - 3, word::Return)
                                     : leading == 0 && settings.tail == Tail::CodeBlock && context.afterReturn;
        implicitEnd = !afterReturn;
    }
    const bool returns = n > leading && is(n - 1, word::Return);
    const std::size_t bodyMark = out.size();
    bool ok = block(leading, implicitEnd ? n - 2 : n, 1, 0);
    // Under the sound rule a body that ends in a return gets no tail: its
    // last return is written out.
    if (ok && implicitEnd && settings.tail == Tail::Sound && lastWasReturn_) {
        line(1);
        out += "return;";
        out += CrLf;
    }
    const bool zeroWords = ins_.empty() && settings.tail == Tail::CodeBlock && context.afterReturn;
    if (ok && !returns && !zeroWords)
        ok = fail(n, ins_.empty() ? "a script of no words, which only follows a RETURN where the compiler adds no "
                                    "PUSH_CONSTANT 0, RETURN to an empty script"
                                  : "the script does not end in RETURN");
    if (!ok) {
        out.resize(bodyMark);
        const Failure& f = *failure_;
        out += "\t// This script could not be rebuilt as source: ";
        appendLineSafe(out, f.reason);
        out += " (word ";
        appendNumber(out, scriptWordOf(f.insn));
        out += " of the script). Its words:";
        out += CrLf;
        const std::size_t words = out.size();
        disassembleScript(view_, script, out, "\t// ", nullptr, limit_);
        endCommentLines(out, words);
        out += "#error script ";
        appendLineSafe(out, view_.scriptName(script));
        out += " could not be rebuilt; write it by hand and remove this line";
        out += CrLf;
        warnings.push_back(
            {Severity::Warning,
             DiagnosticPlace::scriptWord(static_cast<std::int64_t>(script), messageText(view_.scriptName(script)),
                                         scriptWordOf(f.insn)),
             "cannot be rebuilt as source: " + messageText(f.reason, 200) + "; its disassembly stands in a comment"});
        return {false, false};
    }
    if (dead) writeDeadWords(n);
    if (dead || !bareReturns_.empty()) expectWords(n, expected);
    return {true, dead || !bareReturns_.empty() || names_.scriptRenamed(script)};
}

// Contiguous runs of scripts of about equal words, many per thread so that
// the threads, taking the next as they come free, finish close together;
// never fewer than a few dozen, so that the join frees each part as it goes.
constexpr unsigned PartsPerThread = 32;
// The self-check compiles a part in stretches of about this much text, so
// that only a little of the compiled words is held at once.
constexpr std::size_t StretchBytes = 128 * 1024;
constexpr std::size_t MinParts = 32;

// Whether a script may be an empty one whose words depend on the script
// before it (no words or the tail alone): the self-check compiles it with
// that one, never at the start of a stretch.
bool followsItsPredecessor(const CobView& view, std::size_t i) { return i > 0 && view.scriptRange(i).size() <= 2; }

std::vector<std::size_t> splitScripts(const CobView& view, unsigned threads) {
    const std::size_t parts = std::max<std::size_t>(std::size_t{threads} * PartsPerThread, MinParts);
    std::vector<std::size_t> bounds{0};
    const std::size_t scripts = view.scriptCount();
    std::size_t total = 0;
    for (std::size_t i = 0; i < scripts; ++i) total += view.scriptRange(i).size() + 8;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < scripts && bounds.size() < parts; ++i) {
        sum += view.scriptRange(i).size() + 8;
        if (sum * parts >= total * bounds.size() && !(i + 1 < scripts && followsItsPredecessor(view, i + 1)))
            bounds.push_back(i + 1);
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

// What the first walk over the words finds of each script.
struct ScriptFacts {
    std::uint32_t leading = 0;
    bool endsInReturn = false;
    bool jumpsToEnd = false; // a jump to the first word after the script
};

} // namespace

DecompileResult decompileCob(std::string_view image, const DecompileOptions& options, DiagnosticSink* warnings) {
    const CobView view = CobView::read(image, warnings);
    DecompileResult result;
    result.scripts = view.scriptCount();
    const std::size_t scripts = view.scriptCount();
    const std::vector<std::size_t> bounds = splitScripts(view, std::max(1u, options.threads));
    const std::size_t partCount = bounds.size() - 1;

    // First the parameters, which depend on every call in the file: each
    // script's leading CREATE_LOCAL_VARs and the most arguments passed to it.
    // The names are found meanwhile, as one more task. Each part's calls are
    // kept for its check: the scripts called, in order, and where each
    // script's end among them.
    std::optional<const UnitNames> foundNames;
    std::vector<std::vector<std::uint32_t>> partCalls(partCount), callsEnd(partCount), partSounds(partCount);
    // The constants that stand whole in linear and angular places, by which
    // the units are found.
    const bool detectUnitSettings = !options.settings.linear || !options.settings.circle || !options.settings.rounding;
    std::vector<std::vector<BracketPlace>> partPlaces(detectUnitSettings ? partCount : 0);
    std::vector<ScriptFacts> facts(scripts);
    std::vector<std::atomic<std::int32_t>> calls(scripts);
    for (auto& c : calls) c.store(-1, std::memory_order_relaxed);
    // What depends on every script's facts alone is settled by whichever
    // part's walk ends last, while the names are still being found (which
    // takes longer than the whole walk).
    std::vector<ScriptContext> contexts(scripts);
    Settings settings = options.settings.resolved();
    const auto settle = [&] {
        bool lastReturned = false, faultTails = false, zeroWords = false, ownTailAfterReturn = false;
        for (std::size_t i = 0; i < scripts; ++i) {
            contexts[i] = {facts[i].leading, lastReturned};
            const CobView::Range range = view.scriptRange(i);
            if (range.size() > 0) lastReturned = facts[i].endsInReturn;
            zeroWords = zeroWords || (range.size() == 0 && contexts[i].afterReturn);
            faultTails = faultTails || facts[i].jumpsToEnd || zeroWords;
            // An empty script without parameters that has its own tail after a
            // RETURN: the tail rule looked at the script, not the code block.
            ownTailAfterReturn =
                ownTailAfterReturn ||
                (contexts[i].afterReturn && range.size() == 3 && view.codeWord(range.first) == word::PushConstant &&
                 view.codeWord(range.first + 1) == 0 && view.codeWord(range.first + 2) == word::Return);
        }
        // Scripts that run on into the next one, or have no words at all, come
        // only from compilers that leave out the tail after a RETURN: after any
        // in the code block, or, where an empty script keeps its tail after
        // one, after the script's own.
        if (!options.settings.tail && faultTails)
            settings.tail = ownTailAfterReturn && !zeroWords ? Tail::PerScript : Tail::CodeBlock;
        if (detectUnitSettings) {
            std::vector<BracketPlace> places;
            for (const auto& list : partPlaces) places.insert(places.end(), list.begin(), list.end());
            std::vector<std::vector<BracketPlace>>().swap(partPlaces);
            settings = detectUnits(places, settings, options.settings);
        }
    };
    std::atomic<std::size_t> walking{partCount};
    runTasks(partCount + 1, options.threads, [&](std::size_t task) {
        if (task == 0) {
            foundNames.emplace(view);
            return;
        }
        const std::size_t part = task - 1;
        std::vector<std::uint32_t>& called = partCalls[part];
        // The last two instructions' values where they pushed a constant:
        // an operand in a linear or angular place is a constant exactly
        // where its one instruction is such a push (a longer expression
        // ends in an operator); the one below a longer top operand is not
        // looked for.
        constexpr std::int64_t NotConstant = INT64_MIN;
        std::int64_t last = NotConstant, beforeLast = NotConstant;
        for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) {
            ScriptFacts fact;
            const CobView::Range range = view.scriptRange(i);
            bool opening = true;
            std::int32_t lastWord = 0;
            last = beforeLast = NotConstant;
            walkScript(view, range, [&](std::size_t at, const InstructionInfo* info, std::size_t length) {
                const std::int32_t w = info ? info->word : 0;
                lastWord = w;
                if (opening) {
                    if (w == word::CreateLocalVar) {
                        ++fact.leading;
                    } else {
                        opening = false;
                        // CREATE_LOCAL_VAR, RETURN is one compiler's bare return.
                        if (w == word::Return && fact.leading > 0) --fact.leading;
                    }
                }
                if (w == word::PushConstant) {
                    beforeLast = last;
                    last = length == 2 ? view.codeWord(at + 1) : NotConstant;
                    return;
                }
                if (detectUnitSettings)
                    if (const Hint unit = unitHint(w); unit != Hint::Plain && last != NotConstant) {
                        std::vector<BracketPlace>& places = partPlaces[part];
                        places.push_back({static_cast<std::int32_t>(last), unit == Hint::Linear});
                        if (info->pops == 2 && beforeLast != NotConstant)
                            places.push_back({static_cast<std::int32_t>(beforeLast), unit == Hint::Linear});
                    }
                beforeLast = last;
                last = NotConstant;
                switch (w) {
                case word::PlaySound:
                    if (length == 2) partSounds[part].push_back(static_cast<std::uint32_t>(view.codeWord(at + 1)));
                    return;
                case word::Jump:
                case word::JumpIfZero:
                    if (length == 2 && std::int64_t{view.codeWord(at + 1)} == static_cast<std::int64_t>(range.end))
                        fact.jumpsToEnd = true;
                    return;
                case word::CallScript:
                case word::StartScript: break;
                default: return;
                }
                if (length != 3) return;
                const std::int32_t callee = view.codeWord(at + 1), count = view.codeWord(at + 2);
                if (callee < 0 || static_cast<std::size_t>(callee) >= scripts) return;
                if (options.verify) called.push_back(static_cast<std::uint32_t>(callee));
                std::atomic<std::int32_t>& most = calls[static_cast<std::size_t>(callee)];
                std::int32_t seen = most.load(std::memory_order_relaxed);
                while (count > seen && !most.compare_exchange_weak(seen, count, std::memory_order_relaxed)) {}
            });
            fact.endsInReturn = lastWord == word::Return;
            facts[i] = fact;
            callsEnd[part].push_back(static_cast<std::uint32_t>(called.size()));
        }
        if (walking.fetch_sub(1, std::memory_order_acq_rel) == 1) settle();
    });
    if (partCount == 0) settle();
    const UnitNames& names = *foundNames;
    const auto parameters = [&](std::size_t i) {
        return names.parameters(i, facts[i].leading, calls[i].load(std::memory_order_relaxed));
    };
    const std::string layoutNote = layoutDifference(view, names, partSounds);
    result.settings = settings;
    // The check compiles its stretches under the settings themselves, so
    // that a source without directives keeps the compiler's quick path.
    std::string declarations;
    names.writeDeclarations(declarations, options.textLimit);
    if (declarations.size() > options.textLimit)
        throw CobError("declarations: the text would exceed the limit of " + std::to_string(options.textLimit) +
                       " bytes");

    // Each part rebuilt, then checked while its text is at hand.
    std::vector<std::string> parts(partCount);
    std::vector<std::vector<Diagnostic>> partWarnings(partCount);
    std::vector<std::uint8_t> rebuilt(scripts, 0), equivalent(scripts, 0);
    std::vector<std::vector<std::int32_t>> expected(scripts);
    std::vector<std::size_t> starts(scripts + partCount);
    const auto reserveRoom = [&](std::size_t part) {
        std::size_t words = 0;
        for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) words += view.scriptRange(i).size();
        parts[part].reserve(words * 5 + 256);
    };
    // For a whole text each part's room is taken before any is freed, so
    // that the allocator gives it back to the system when the join frees
    // it; else each thread takes its own.
    if (options.wholeText)
        for (std::size_t part = 0; part < partCount; ++part) reserveRoom(part);
    // The names' problems are one more task, taken first.
    DiagnosticList nameWarnings;
    // Each thread's writer and room, reused from part to part: fresh memory
    // costs more than the work done in it.
    struct Room {
        ScriptWriter writer;
        std::vector<std::int32_t> expected;
        std::string source;
    };
    std::vector<std::optional<Room>> rooms(std::max(1u, options.threads));
    const auto roomOf = [&](unsigned worker) -> Room& {
        if (!rooms[worker]) rooms[worker].emplace(Room{ScriptWriter(view, names, options.textLimit), {}, {}});
        return *rooms[worker];
    };
    std::atomic<std::size_t> produced{declarations.size()};
    std::vector<std::int64_t> differs(scripts, -1);
    std::vector<std::vector<StretchCheck>> checks(options.verify ? partCount : 0);
    const auto stub = [&](std::size_t callee, std::string& out) {
        out += CrLf;
        names.writeHead(callee, parameters(callee), facts[callee].leading, out);
        out += "}\r\n";
    };
    const StretchContext context{view, names, declarations, settings, expected, rebuilt, stub};
    runTasks(partCount + 1, options.threads, [&](std::size_t task, unsigned worker) {
        if (task == 0) return names.reportProblems(warnings ? &nameWarnings : nullptr);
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
        for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) {
            out += CrLf;
            *start++ = out.size();
            names.writeHead(i, parameters(i), facts[i].leading, out);
            const std::size_t before = out.size();
            const ScriptWriter::Summary summary =
                room.writer.write(i, contexts[i], settings, out, partWarnings[part], room.expected);
            rebuilt[i] = summary.rebuilt;
            equivalent[i] = summary.equivalent;
            if (summary.equivalent) expected[i].swap(room.expected);
            room.expected.clear();
            out += "}\r\n";
            if (produced.fetch_add(out.size() - before, std::memory_order_relaxed) + (out.size() - before) >
                options.textLimit)
                throw textLimitError(view, i, options.textLimit);
        }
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
            checks[part].push_back(checkStretch(context, out, partStarts + (first - bounds[part]), first, end, called,
                                                differs.data() + first, room.source));
            first = end;
        }
        parts[part].swap(out);
    });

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
