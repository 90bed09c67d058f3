#include "quillmar/Decompiler.h"

#include "DecompileNames.h"
#include "ScriptWalk.h"
#include "Verify.h"
#include "quillmar/AsciiCase.h"
#include "quillmar/CobError.h"
#include "quillmar/CobView.h"
#include "quillmar/Codepage.h"
#include "quillmar/Instructions.h"
#include "quillmar/RunTasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <optional>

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

// Binding strength of the operators, loosest first; every binary one groups
// from the left.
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
constexpr BinaryOp BinaryOps[] = {
    {word::Add, "+", PAdditive},        {word::Sub, "-", PAdditive},       {word::Mul, "*", PMultiplicative},
    {word::Div, "/", PMultiplicative},  {word::Mod, "%", PMultiplicative}, {word::BitwiseAnd, "&", PBitAnd},
    {word::BitwiseOr, "|", PBitOr},     {word::BitwiseXor, "^", PBitXor},  {word::Less, "<", PRelation},
    {word::LessEqual, "<=", PRelation}, {word::Greater, ">", PRelation},   {word::GreaterEqual, ">=", PRelation},
    {word::Equal, "==", PEquality},     {word::NotEqual, "!=", PEquality}, {word::LogicalAnd, "&&", PAnd},
    {word::LogicalOr, "||", POr},
};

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
    default: return nullptr;
    }
}

constexpr bool binaryOpsInSwitchOrder() {
    constexpr std::int32_t order[] = {word::Add,   word::Sub,        word::Mul,        word::Div,
                                      word::Mod,   word::BitwiseAnd, word::BitwiseOr,  word::BitwiseXor,
                                      word::Less,  word::LessEqual,  word::Greater,    word::GreaterEqual,
                                      word::Equal, word::NotEqual,   word::LogicalAnd, word::LogicalOr};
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

// The shortest bracket form of `word` in `unit`s per whole with at most two
// decimals that lies within a quarter of a word of it (so it also compiles
// back to it under rounding to the nearest, halves away from zero); false
// when there is none and the word is better written as it stands.
bool bracketForm(std::int32_t word, std::int64_t unit, std::string& out) {
    std::int64_t scale = 1;
    for (int decimals = 0; decimals <= 2; ++decimals, scale *= 10) {
        const std::int64_t scaled = std::int64_t{word} * scale;
        std::int64_t n = scaled / unit;
        if (scaled % unit != 0 && scaled < 0) --n;
        for (std::int64_t candidate : {n, n + 1}) {
            const std::int64_t error = candidate * unit - scaled;
            if (4 * (error < 0 ? -error : error) >= scale) continue;
            // Brackets compile truncated toward zero: the decimal must give
            // the word back again.
            if (candidate * unit / scale != word) continue;
            const std::int64_t magnitude = candidate < 0 ? -candidate : candidate;
            if (candidate < 0) out += '-';
            appendNumber(out, magnitude / scale);
            if (decimals) {
                out += '.';
                char digits[4];
                std::int64_t fraction = magnitude % scale;
                for (int k = decimals - 1; k >= 0; --k, fraction /= 10)
                    digits[k] = static_cast<char>('0' + fraction % 10);
                out.append(digits, static_cast<std::size_t>(decimals));
            }
            return true;
        }
    }
    return false;
}

// Where a constant stands decides its form.
enum class Hint : std::uint8_t { Plain, Linear, Angular, Piece };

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

// Rebuilds one script after another into `out`, reusing its memory.
class ScriptWriter {
public:
    ScriptWriter(const CobView& view, const UnitNames& names, std::size_t limit)
        : view_(view), names_(names), limit_(limit) {}

    struct Summary {
        std::uint32_t leading = 0; // CREATE_LOCAL_VARs before the first other word
        bool rebuilt = false;      // false: the script stands as a comment of its words
    };
    // Appends the statements of the script's body, without its head and
    // closing brace.
    Summary write(std::size_t script, std::string& out, std::vector<Diagnostic>& warnings);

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
    void operand(std::int32_t id, Prec context, bool right);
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
    std::vector<std::string> locals_;
    std::string* out_ = nullptr;
    std::optional<Failure> failure_;
    bool pieceScript_ = false; // an entry point whose first parameter the engine reads as a piece
    std::size_t entryParameters_ = 0;
    bool pendingElse_ = false;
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
    for (std::size_t k = first; k < end; ++k) {
        const Insn& n = ins_[k];
        if ((n.word == word::Jump || n.word == word::JumpIfZero) && n.info &&
            (n.op[0] < 0 || static_cast<std::uint32_t>(n.op[0]) > limit))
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
            if (n.word == word::CreateLocalVar) {
                if (!stack_.empty()) return fail(at, "CREATE_LOCAL_VAR while the stack holds a value");
                std::size_t last = at;
                while (last < end && ins_[last].word == word::CreateLocalVar && ins_[last].info) ++last;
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
    if (!block(jump + 1, shape.thenEnd, indent + 1, nesting + 1)) return false;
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
    case word::LogicalXor: return fail(at, "LOGICAL_XOR, which the language has no operator for");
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
        node.depth = std::max(l.prec >= op->prec && l.kind == Ex::Binary ? l.depth : l.depth + 1, r.depth + 1);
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
        case OperandKind::Sound:
            if (!within(view_.soundCount())) return fail(at, said("sound ", v, ", which the file does not have"));
            break;
        case OperandKind::Local:
            if (!within(locals_.size())) return fail(at, said("local ", v, " is not declared at this point"));
            break;
        case OperandKind::Static:
            if (!within(names_.staticCount())) return fail(at, said("static ", v, " is not declared"));
            break;
        default: break;
        }
    }
    if (n.word == word::AttachUnit && !(isZero(stack_[2]) && isPiece(stack_[1])))
        return fail(at, "ATTACH_UNIT without a piece number and a 0 pushed before it");

    std::string& out = *out_;
    const auto pieceOperand = [&] { pieceName(n.op[0]); };
    const auto axis = [&] { out += axisKeyword(n.op[1]); };
    line(indent);
    switch (n.word) {
    case word::Move:
    case word::Turn: {
        const Hint hint = n.word == word::Move ? Hint::Linear : Hint::Angular;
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
        expression(stack_[0], n.word == word::MoveNow ? Hint::Linear : Hint::Angular);
        out += " now";
        break;
    case word::Spin:
        out += "spin ";
        pieceOperand();
        out += " around ";
        axis();
        out += " speed ";
        expression(stack_[1], Hint::Angular);
        if (!isZero(stack_[0])) {
            out += " accelerate ";
            expression(stack_[0], Hint::Angular);
        }
        break;
    case word::StopSpin:
        out += "stop-spin ";
        pieceOperand();
        out += " around ";
        axis();
        if (!isZero(stack_[0])) {
            out += " decelerate ";
            expression(stack_[0], Hint::Angular);
        }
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
        pieceName(nodes_[static_cast<std::size_t>(stack_[1])].value);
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
    case Hint::Angular: {
        const std::size_t mark = out.size();
        out += hint == Hint::Linear ? '[' : '<';
        if (bracketForm(value, hint == Hint::Linear ? LinearUnit : AngularUnit, out)) {
            out += hint == Hint::Linear ? ']' : '>';
            return;
        }
        out.resize(mark);
        break;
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
        *out_ += '(';
        expression(id);
        *out_ += ')';
    }
}

void ScriptWriter::operand(std::int32_t id, Prec context, bool right) {
    const Node& n = nodes_[static_cast<std::size_t>(id)];
    const bool parens = right ? n.prec <= context : n.prec < context;
    if (parens) *out_ += '(';
    expression(id);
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
        operand(n.kids[0], PUnary, false);
        return;
    case Ex::Rand:
        out += "rand(";
        expression(n.kids[0]);
        out += ", ";
        expression(n.kids[1]);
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
        const std::size_t base = spine_.size();
        std::int32_t at = id;
        for (;;) {
            spine_.push_back(at);
            const Node& node = nodes_[static_cast<std::size_t>(at)];
            const Node& left = nodes_[static_cast<std::size_t>(node.kids[0])];
            // && groups from the right: one on its left needs parentheses.
            if (left.kind != Ex::Binary || left.prec < node.prec || node.prec == PAnd) break;
            at = node.kids[0];
        }
        const Node& deepest = nodes_[static_cast<std::size_t>(spine_.back())];
        operand(deepest.kids[0], deepest.prec, deepest.prec == PAnd);
        for (std::size_t k = spine_.size(); k-- > base;) {
            const Node& node = nodes_[static_cast<std::size_t>(spine_[k])];
            out += ' ';
            out += node.op->text;
            out += ' ';
            operand(node.kids[1], node.prec, true);
        }
        spine_.resize(base);
        return;
    }
    }
}

ScriptWriter::Summary ScriptWriter::write(std::size_t script, std::string& out, std::vector<Diagnostic>& warnings) {
    script_ = script;
    out_ = &out;
    failure_.reset();
    pendingElse_ = false;
    range_ = view_.scriptRange(script);
    decodeScript(view_, range_, ins_);
    insnOfWord_.assign(range_.size(), UINT32_MAX);
    const std::size_t n = ins_.size();
    for (std::size_t k = 0; k < n; ++k) insnOfWord_[ins_[k].at - range_.first] = static_cast<std::uint32_t>(k);
    const auto is = [&](std::size_t k, std::int32_t w) { return ins_[k].info && ins_[k].word == w; };
    std::size_t leading = 0;
    while (leading < n && is(leading, word::CreateLocalVar)) ++leading;
    entryParameters_ = names_.entryParameters(script, leading);
    pieceScript_ = names_.pieceParameter(script);
    locals_.clear();
    declareLocals(leading);

    // The last PUSH_CONSTANT 0, RETURN is the one every script gets; a
    // script without any RETURN at its end is reported after its words, so
    // that an earlier fault is named first.
    bool implicitEnd =
        n >= leading + 2 && is(n - 1, word::Return) && is(n - 2, word::PushConstant) && ins_[n - 2].op[0] == 0;
    // After a RETURN it is the tail only where a jump lands on it; else it
    // is the source's own last `return;`, after which no tail is written.
    if (implicitEnd && n >= leading + 3 && is(n - 3, word::Return)) {
        const auto tail = static_cast<std::int32_t>(ins_[n - 2].at);
        implicitEnd = std::any_of(ins_.begin(), ins_.begin() + static_cast<std::ptrdiff_t>(n - 2), [&](const auto& i) {
            return i.info && (i.word == word::Jump || i.word == word::JumpIfZero) && i.op[0] == tail;
        });
    }
    const bool returns = n > leading && is(n - 1, word::Return);
    const std::size_t bodyMark = out.size();
    bool ok = block(leading, implicitEnd ? n - 2 : n, 1, 0);
    if (ok && !returns) ok = fail(n, "the script does not end in RETURN");
    if (!ok) {
        out.resize(bodyMark);
        const Failure& f = *failure_;
        out += "\t// This script could not be rebuilt as source: ";
        appendLineSafe(out, f.reason);
        out += " (word ";
        appendNumber(out, scriptWordOf(f.insn));
        out += " of the script). Its words:";
        out += CrLf;
        disassembleScript(view_, script, out, "\t// ", nullptr, limit_);
        warnings.push_back(
            {Severity::Warning,
             DiagnosticPlace::scriptWord(static_cast<std::int64_t>(script), messageText(view_.scriptName(script)),
                                         scriptWordOf(f.insn)),
             "cannot be rebuilt as source: " + messageText(f.reason, 200) + "; its disassembly stands in a comment"});
    }
    return {static_cast<std::uint32_t>(leading), ok};
}

// Contiguous runs of scripts of about equal words, many per thread so that
// the threads, taking the next as they come free, finish close together;
// never fewer than a few dozen, so that the join frees each part as it goes.
constexpr unsigned PartsPerThread = 32;
// The self-check compiles a part in stretches of about this much text, so
// that only a little of the compiled words is held at once.
constexpr std::size_t StretchBytes = 128 * 1024;
constexpr std::size_t MinParts = 32;

std::vector<std::size_t> splitScripts(const CobView& view, unsigned threads) {
    const std::size_t parts = std::max<std::size_t>(std::size_t{threads} * PartsPerThread, MinParts);
    std::vector<std::size_t> bounds{0};
    const std::size_t scripts = view.scriptCount();
    std::size_t total = 0;
    for (std::size_t i = 0; i < scripts; ++i) total += view.scriptRange(i).size() + 8;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < scripts && bounds.size() < parts; ++i) {
        sum += view.scriptRange(i).size() + 8;
        if (sum * parts >= total * bounds.size()) bounds.push_back(i + 1);
    }
    if (bounds.back() != scripts) bounds.push_back(scripts);
    return bounds;
}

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
    std::vector<std::vector<std::uint32_t>> partCalls(partCount), callsEnd(partCount);
    std::vector<std::uint32_t> leading(scripts, 0);
    std::vector<std::atomic<std::int32_t>> calls(scripts);
    for (auto& c : calls) c.store(-1, std::memory_order_relaxed);
    runTasks(partCount + 1, options.threads, [&](std::size_t task) {
        if (task == 0) {
            foundNames.emplace(view);
            return;
        }
        const std::size_t part = task - 1;
        std::vector<std::uint32_t>& called = partCalls[part];
        for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) {
            bool opening = true;
            walkScript(view, view.scriptRange(i), [&](std::size_t at, const InstructionInfo* info, std::size_t length) {
                opening = opening && info && info->word == word::CreateLocalVar;
                if (opening) ++leading[i];
                if (!info || length != 3 || (info->word != word::CallScript && info->word != word::StartScript)) return;
                const std::int32_t callee = view.codeWord(at + 1), count = view.codeWord(at + 2);
                if (callee < 0 || static_cast<std::size_t>(callee) >= scripts) return;
                if (options.verify) called.push_back(static_cast<std::uint32_t>(callee));
                std::atomic<std::int32_t>& most = calls[static_cast<std::size_t>(callee)];
                std::int32_t seen = most.load(std::memory_order_relaxed);
                while (count > seen && !most.compare_exchange_weak(seen, count, std::memory_order_relaxed)) {}
            });
            callsEnd[part].push_back(static_cast<std::uint32_t>(called.size()));
        }
    });
    const UnitNames& names = *foundNames;
    const auto parameters = [&](std::size_t i) {
        return names.parameters(i, leading[i], calls[i].load(std::memory_order_relaxed));
    };
    std::string declarations;
    names.writeDeclarations(declarations, options.textLimit);

    // Each part rebuilt, then checked while its text is at hand.
    std::vector<std::string> parts(partCount);
    std::vector<std::vector<Diagnostic>> partWarnings(partCount);
    std::vector<std::uint8_t> rebuilt(scripts, 0);
    std::vector<std::int64_t> differs(scripts, -1);
    std::vector<std::vector<StretchCheck>> checks(options.verify ? partCount : 0);
    const auto stub = [&](std::size_t callee, std::string& out) {
        out += CrLf;
        names.writeHead(callee, parameters(callee), leading[callee], out);
        out += "}\r\n";
    };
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
        std::vector<std::size_t> starts;
        std::string source;
    };
    std::vector<std::optional<Room>> rooms(std::max(1u, options.threads));
    std::atomic<std::size_t> produced{declarations.size()};
    runTasks(partCount + 1, options.threads, [&](std::size_t task, unsigned worker) {
        if (task == 0) return names.reportProblems(warnings ? &nameWarnings : nullptr);
        const std::size_t part = task - 1;
        if (!rooms[worker]) rooms[worker].emplace(Room{ScriptWriter(view, names, options.textLimit), {}, {}});
        auto& [writer, starts, source] = *rooms[worker];
        std::string& out = parts[part];
        if (!options.wholeText) reserveRoom(part);
        starts.clear();
        for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) {
            out += CrLf;
            starts.push_back(out.size());
            names.writeHead(i, parameters(i), leading[i], out);
            const std::size_t before = out.size();
            rebuilt[i] = writer.write(i, out, partWarnings[part]).rebuilt;
            out += "}\r\n";
            if (produced.fetch_add(out.size() - before, std::memory_order_relaxed) + (out.size() - before) >
                options.textLimit)
                throw textLimitError(view, i, options.textLimit);
        }
        starts.push_back(out.size());
        if (!options.verify) return;
        for (std::size_t first = bounds[part]; first < bounds[part + 1];) {
            std::size_t end = first + 1;
            while (end < bounds[part + 1] &&
                   starts[end + 1 - bounds[part]] - starts[first - bounds[part]] <= StretchBytes)
                ++end;
            const std::vector<std::uint32_t>& ends = callsEnd[part];
            const std::size_t from = first == bounds[part] ? 0 : ends[first - 1 - bounds[part]];
            const std::span<const std::uint32_t> calls(partCalls[part].data() + from,
                                                       ends[end - 1 - bounds[part]] - from);
            checks[part].push_back(checkStretch(view, declarations, out, starts.data() + (first - bounds[part]), first,
                                                end, calls, stub, differs.data() + first, source));
            first = end;
        }
    });

    // Joined in order, each part freed once copied, so that the text and
    // its parts are never both held whole.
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
    if (options.verify) reportChecks(view, differs, rebuilt, checks, result, warnings);
    return result;
}

} // namespace quillmar
