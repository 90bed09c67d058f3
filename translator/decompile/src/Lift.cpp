#include "ScriptTree.h"
#include "quillmar/Language.h"

#include "quillmar/Instructions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <span>

namespace quillmar::decompile {
namespace {

using syntax::Form;
using syntax::Kind;
using syntax::NodeId;

// A message with a number in it.
std::string said(std::string_view before, std::int64_t number, std::string_view after = {}) {
    std::string text(before);
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    text += after;
    return text;
}

// What each instruction that pushes a value made of none, one or two
// others makes, by the key of its word, kept as masks and numbers that
// pushValues computes with rather than branches on: its node's kind, the
// values it pops and the masks of its left operand (for two) and of its
// right or only one (for one or two), the bound its operand is checked
// against, which of its word and its operand the node keeps (a leaf its
// operand, an operator its word), the traits its value takes (a constant's
// Signed, and Zero where its operand is 0; an operator's level and Logical),
// and for an operator the level a left operand's must reach to be written
// without parentheses (beyond every level for the others) and whether it
// is SUB. The key of any other word has the bound Invalid, which every
// operand fails.
enum Bound : std::uint8_t { NoBound, LocalsBound, StaticsBound, Invalid };
struct alignas(32) ValueRow { // a row one shift from its index
    Kind kind = Kind::Constant;
    std::uint8_t pops = 0;
    Bound bound = Invalid;
    std::uint8_t sub = 0;
    std::uint32_t binds = 0xFF;
    std::int32_t wordMask = 0, valueMask = 0;
    std::uint32_t traits = 0, zeroTraits = 0;
    std::uint32_t leftMask = 0, rightMask = 0;
};
static_assert(sizeof(ValueRow) == 32);
static_assert(InsnClass::PushConstant < InsnClass::PushStatic && InsnClass::PushStatic < InsnClass::LogicalNot &&
                  InsnClass::GetUnitValue < InsnClass::Binary && InsnClass::Binary < InsnClass::Rand &&
                  static_cast<int>(InsnClass::Rand) + 1 == static_cast<int>(InsnClass::Get),
              "the classes pushValues takes, from PushConstant to Rand, are the values of none, one or two others");
constexpr auto ValueRows = [] {
    std::array<ValueRow, detail::InstructionKeys> rows{};
    const auto row = [&](std::int32_t word, ValueRow r) {
        if (r.bound == Invalid) r.bound = NoBound;
        r.leftMask = r.pops == 2 ? ~0U : 0U;
        r.rightMask = r.pops > 0 ? ~0U : 0U;
        rows[detail::instructionKey(word)] = r;
    };
    row(word::PushConstant,
        {.kind = Kind::Constant, .valueMask = -1, .traits = LiftValue::Signed, .zeroTraits = LiftValue::Zero});
    row(word::PushLocal, {.kind = Kind::Local, .bound = LocalsBound, .valueMask = -1});
    row(word::PushStatic, {.kind = Kind::Static, .bound = StaticsBound, .valueMask = -1});
    row(word::LogicalNot, {.kind = Kind::LogicalNot, .pops = 1});
    row(word::BitwiseNot, {.kind = Kind::BitwiseNot, .pops = 1});
    row(word::GetUnitValue, {.kind = Kind::GetUnitValue, .pops = 1});
    row(word::Rand, {.kind = Kind::Rand, .pops = 2});
    for (const BinaryOp& op : BinaryOps)
        row(op.word,
            {.kind = Kind::Binary,
             .pops = 2,
             .sub = static_cast<std::uint8_t>(op.word == word::Sub ? 1 : 0),
             .binds = op.prec,
             .wordMask = -1,
             .traits = std::uint32_t{op.prec} << LiftValue::LevelShift | (op.logical ? LiftValue::Logical : 0)});
    return rows;
}();

// What the lift makes of a statement's instruction, by the key of its
// word, found once from the instruction table and the language's forms:
// the node's kind and word, the values it pops, the bound of each operand
// (none, the pieces, the axes, the locals, the statics), the node made of
// its first operand where one is its first kid (a piece, the variable an
// assignment sets), where each kid comes from (0 that node, 1 + k the
// stack's value k) in the order the text writes them, which of them may be
// left out, and whether its second operand is the axis. Words without a
// plan (calls, sounds, attach-unit, the words no statement makes) and
// words that only share a key with one take the slow way.
enum OperandBound : std::uint8_t { NoOperandBound, PiecesBound, AxesBound, OperandLocalsBound, OperandStaticsBound };
struct StatementPlan {
    std::int32_t word = 0;
    std::int32_t nodeWord = 0;
    Kind kind = Kind::Instruction;
    Kind operandKind = Kind::Piece;
    bool planned = false;
    bool operandNode = false;
    bool axis = false;
    std::uint8_t pops = 0;
    std::uint8_t count = 0;
    std::uint8_t optional = 0;
    std::array<OperandBound, 2> bounds{};
    std::array<std::uint8_t, 4> source{1, 1, 1, 1};
};
const std::array<StatementPlan, detail::InstructionKeys>& statementPlans() {
    static const auto plans = [] {
        std::array<StatementPlan, detail::InstructionKeys> made{};
        for (const InstructionInfo& info : instructionTable()) {
            StatementPlan& plan = made[detail::instructionKey(info.word)];
            plan.word = info.word;
            if (info.pushes != 0 || info.pops < 0 || info.isBranch() || info.word == word::PopStack ||
                info.word == word::AttachUnit)
                continue;
            bool checked = true;
            for (std::size_t k = 0; k < info.operandCount; ++k) switch (info.operands[k]) {
                case OperandKind::Piece: plan.bounds[k] = PiecesBound; break;
                case OperandKind::Axis: plan.bounds[k] = AxesBound; break;
                case OperandKind::Local: plan.bounds[k] = OperandLocalsBound; break;
                case OperandKind::Static: plan.bounds[k] = OperandStaticsBound; break;
                case OperandKind::Script:
                case OperandKind::Sound: checked = false; break;
                default: break;
                }
            if (!checked) continue;
            std::uint8_t count = 0;
            if (const language::StatementForm* form = language::statementForm(info.word)) {
                if (form->zerosAfter > 0) continue;
                if (info.operandCount > 0 && info.operands[0] == OperandKind::Piece) {
                    plan.operandNode = true;
                    plan.operandKind = Kind::Piece;
                    plan.source[count++] = 0;
                }
                const language::PatternWords& pattern = language::patternOf(*form);
                for (std::size_t i = 0; i < pattern.values; ++i) {
                    const std::size_t k = form->pushedLastFirst ? pattern.values - 1 - i : i;
                    if (pattern.optionalValues >> i & 1) plan.optional |= static_cast<std::uint8_t>(1U << count);
                    plan.source[count++] = static_cast<std::uint8_t>(1 + k);
                }
                plan.nodeWord = info.word;
            } else if (info.word == word::Return) {
                plan.kind = Kind::Return;
                plan.optional = 1;
                plan.source[count++] = 1;
            } else if (info.word == word::PopLocal || info.word == word::PopStatic) {
                plan.kind = Kind::Assign;
                plan.operandNode = true;
                plan.operandKind = info.word == word::PopLocal ? Kind::Local : Kind::Static;
                plan.source[count++] = 0;
                plan.source[count++] = 1;
            } else {
                continue;
            }
            plan.pops = static_cast<std::uint8_t>(info.pops);
            plan.count = count;
            plan.axis = info.operandCount > 1 && info.operands[1] == OperandKind::Axis;
            plan.planned = true;
        }
        return made;
    }();
    return plans;
}

} // namespace

ScriptLift::Value ScriptLift::valueOf(NodeId id, std::int32_t depth) const {
    const syntax::Node& n = (*tree_)[id];
    Value v{id, static_cast<std::uint32_t>(depth)};
    if (n.kind == Kind::Constant)
        v.traits |= n.value == 0 ? Value::Signed | Value::Zero : Value::Signed;
    else if (n.kind == Kind::Negate)
        v.traits |= Value::Signed;
    else if (n.kind == Kind::Binary)
        v.traits |= ValueRows[detail::instructionKey(n.word)].traits;
    return v;
}

bool ScriptLift::fail(std::size_t insn, const char* reason) { return fail(insn, std::string(reason)); }

bool ScriptLift::failSaid(std::size_t insn, std::string_view before, std::int64_t number, std::string_view after) {
    return fail(insn, said(before, number, after));
}

bool ScriptLift::failNamed(std::size_t insn, std::string_view what) {
    return fail(insn, std::string(ins_[insn].info->name) += what);
}

std::size_t ScriptLift::targetIndex(std::size_t jump, std::int32_t target) {
    if (target < 0 || static_cast<std::size_t>(target) < range_.first ||
        static_cast<std::size_t>(target) > range_.end) {
        fail(jump, said("a jump to word ", target, ", outside the script"));
        return SIZE_MAX;
    }
    if (static_cast<std::size_t>(target) == range_.end) return ins_.size();
    // The instructions are in the order of their words, each of one to
    // three: the one at word `target` is among those from offset / 3 to
    // offset. Searched by halves without a branch on each comparison,
    // whose outcomes follow no pattern.
    const auto word = static_cast<std::uint32_t>(target);
    const std::size_t offset = word - range_.first;
    const Insn* base = ins_.data() + offset / 3;
    std::size_t count = std::min(offset + 1, ins_.size()) - offset / 3;
    while (count > 1) {
        const std::size_t half = count / 2;
        base = base[half].at <= word ? base + half : base;
        count -= half;
    }
    if (count == 0 || base->at != word) {
        fail(jump, said("a jump into the operands of an instruction (word ", target, ")"));
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(base - ins_.data());
}

bool ScriptLift::jumpsBeyond(std::size_t first, std::size_t end, std::uint32_t limit) const {
    // A break leaves the whole loop, not the statement.
    const std::int64_t loopEnd = loopEnds_.empty()                ? -1
                                 : loopEnds_.back() < ins_.size() ? std::int64_t{ins_[loopEnds_.back()].at}
                                                                  : static_cast<std::int64_t>(range_.end);
    for (std::size_t k = first; k < end; ++k) {
        const Insn& n = ins_[k];
        if (branches(k) && (n.op[0] < 0 || static_cast<std::uint32_t>(n.op[0]) > limit) &&
            !(n.word == word::Jump && std::int64_t{n.op[0]} == loopEnd))
            return true;
    }
    return false;
}

// The statement a conditional jump makes, by the shapes the compiler lays out:
// `if` jumps over its body; `if`-`else` ends its body with a jump over the
// else part; `while` ends its body with a jump back to its condition.
ScriptLift::Shape ScriptLift::shapeAt(std::size_t conditionStart, std::size_t jump, std::size_t blockEnd, bool report) {
    const std::optional<LiftFailure> saved = failure_;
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
bool ScriptLift::isSingleIf(std::size_t first, std::size_t end) {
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

bool ScriptLift::block(std::size_t first, std::size_t end, int nesting, NodeId& id) {
    const std::size_t mark = tree_->open();
    const bool ok = statements(first, end, nesting);
    id = tree_->close(mark, {.kind = Kind::Block, .origin = static_cast<std::uint32_t>(first)});
    if (!ok) broken_.push_back({id, false});
    return ok;
}

bool ScriptLift::statements(std::size_t first, std::size_t end, int nesting) {
    if (nesting > MaxNesting) return failSaid(first, "statements nested deeper than ", MaxNesting, " levels");
    std::size_t at = first;
    while (at < end) {
        const std::size_t start = at;
        stack_.clear();
        for (;;) {
            if (at >= end) return fail(start, "the stack is left holding a value at the end of a block");
            const Insn& n = ins_[at];
            // The values first, most of the words: each pushes one and the
            // statement goes on.
            if (isValueClass(n.cls)) [[likely]] {
                if (!pushValues(at, end)) return false;
                continue;
            }
            switch (n.cls) {
            case InsnClass::PushConstant:
            case InsnClass::PushLocal:
            case InsnClass::PushStatic:
            case InsnClass::LogicalNot:
            case InsnClass::BitwiseNot:
            case InsnClass::GetUnitValue:
            case InsnClass::Binary:
            case InsnClass::Rand:
                if (!pushValues(at, end)) return false;
                continue;
            case InsnClass::Get:
            case InsnClass::OtherValue:
                if (!pushExpression(at)) return false;
                ++at;
                continue;
            case InsnClass::Data:
                return n.cut ? fail(at, "an instruction whose operands are cut off by the end of the script")
                             : failSaid(at, "an unknown word ", n.word);
            case InsnClass::CreateLocalVar:
                if (at + 1 < end && is(at + 1, word::Return)) {
                    // One compiler's bare return: the RETURN pops the empty stack, which
                    // gives 0, the value `return;` leaves out.
                    if (!stack_.empty()) return fail(at, "CREATE_LOCAL_VAR while the stack holds a value");
                    const NodeId zero = node(Kind::Constant, at);
                    (*tree_)[zero].form = Form::Implicit;
                    tree_->push(
                        tree_->add({.kind = Kind::Return, .origin = static_cast<std::uint32_t>(at + 1)}, {&zero, 1}));
                    bareReturns_.push_back(at);
                    lastWasReturn_ = true;
                    at += 2;
                } else {
                    if (!stack_.empty()) return fail(at, "CREATE_LOCAL_VAR while the stack holds a value");
                    lastWasReturn_ = false;
                    std::size_t last = at;
                    while (last < end && is(last, word::CreateLocalVar) &&
                           !(last + 1 < end && is(last + 1, word::Return)))
                        ++last;
                    tree_->push(tree_->add({.kind = Kind::Var,
                                            .value = static_cast<std::int32_t>(locals_),
                                            .extra = static_cast<std::int32_t>(last - at),
                                            .origin = static_cast<std::uint32_t>(at)}));
                    locals_ += last - at;
                    bounds_[LocalsBound] = locals_;
                    operandBounds_[OperandLocalsBound] = locals_;
                    at = last;
                }
                break;
            case InsnClass::Jump:
                if (stack_.empty() && !loopEnds_.empty()) {
                    const std::size_t target = targetIndex(at, n.op[0]);
                    if (target != loopEnds_.back()) return fail(at, "a jump that no statement of the language makes");
                    tree_->push(node(Kind::Break, at));
                    lastWasReturn_ = false;
                    ++at;
                    break;
                }
                return fail(at, "a jump that no statement of the language makes");
            case InsnClass::JumpIfZero: {
                if (stack_.size() != 1)
                    return fail(at, stack_.empty()
                                        ? "a conditional jump on an empty stack"
                                        : "a conditional jump while the stack holds more than its condition");
                std::size_t next = 0;
                if (!structure(start, at, end, nesting, next)) return false;
                at = next;
                break;
            }
            case InsnClass::Return:
            case InsnClass::Statement:
                if (!statement(at)) return false;
                ++at;
                break;
            }
            break;
        }
    }
    return true;
}

bool ScriptLift::structure(std::size_t conditionStart, std::size_t jump, std::size_t blockEnd, int nesting,
                           std::size_t& next) {
    const Shape shape = shapeAt(conditionStart, jump, blockEnd, true);
    if (shape.kind == Shape::Invalid) return false;
    const NodeId condition = stack_.back().id;
    if (shape.kind == Shape::While) loopEnds_.push_back(shape.end);
    const syntax::Node head{.kind = shape.kind == Shape::While ? Kind::While : Kind::If,
                            .origin = static_cast<std::uint32_t>(jump)};
    // Where a part fails, the statement stands broken off after it.
    const auto broken = [&](std::span<const NodeId> kids, bool elseIf) {
        const NodeId id = tree_->add(head, kids);
        tree_->push(id);
        broken_.push_back({id, elseIf});
        return false;
    };
    NodeId then = syntax::NoNode;
    if (!block(jump + 1, shape.thenEnd, nesting + 1, then)) {
        const NodeId kids[] = {condition, then};
        return broken(kids, false);
    }
    if (shape.kind == Shape::While) loopEnds_.pop_back();
    if (shape.kind == Shape::IfElse) {
        // An else part that is one if statement is written `else if`: the
        // if stands for the else part itself.
        const bool elseIf = shape.end > shape.thenEnd + 1 && isSingleIf(shape.thenEnd + 1, shape.end);
        NodeId otherwise = syntax::NoNode;
        const bool ok = block(shape.thenEnd + 1, shape.end, nesting + 1, otherwise);
        NodeId kids[] = {condition, then, otherwise};
        if (!ok) return broken(kids, elseIf);
        if (elseIf && tree_->kids(otherwise).size() == 1) kids[2] = tree_->kid(otherwise, 0);
        tree_->push(tree_->add(head, kids));
    } else {
        const NodeId kids[] = {condition, then};
        tree_->push(tree_->add(head, kids));
    }
    next = shape.end;
    lastWasReturn_ = false;
    return true;
}

bool ScriptLift::pushValues(std::size_t& at, std::size_t end) {
    // The stack's top, the bounds and where the nodes go in locals, which
    // the stores of the nodes would otherwise make the compiler read again
    // each time.
    Value* const bottom = stack_.bottom();
    Value* top = bottom + stack_.size(); // one past it
    const std::array<std::size_t, 4> bounds = bounds_;
    syntax::Tree& tree = *tree_;
    syntax::Tree::Run run = tree.run(end - at);
    const Insn* const insns = ins_.data();
    const Insn* n = insns + at;
    const Insn* const last = insns + end;
    do {
        const ValueRow& row = ValueRows[detail::instructionKey(n->word)];
        // The two values on top, or what lies below the bottom where there
        // are fewer, whose depth takes any operator that pops them past the
        // limit. The parts an instruction of fewer operands does not take
        // are masked away, since which class comes next follows no pattern
        // that a branch on it could learn.
        const Value left = top[-2];
        const Value right = top[-1];
        // A left operand that needs no parentheses is written in a loop, not
        // by recursion, so long chains like a + b + c + ... cost no depth.
        const std::uint32_t chained =
            static_cast<std::uint32_t>(((left.traits >> Value::LevelShift & 0xFF) >= row.binds) &
                                       ((row.traits & left.traits & Value::Logical) == 0));
        const std::uint32_t depth = std::max(((left.traits & Value::DepthMask) + 1 - chained) & row.leftMask,
                                             (right.traits & row.rightMask & Value::DepthMask) + 1);
        // 0 - x reads better as -x, which compiles to the same words, unless
        // x is a constant (-5 would be one word) or itself such a negation.
        const bool negate = (row.sub != 0) & ((left.traits & Value::Zero) != 0) & ((right.traits & Value::Signed) == 0);
        if ((static_cast<std::uint32_t>(n->op[0]) >= bounds[row.bound]) | (depth > MaxExpressionDepth) | negate)
            [[unlikely]] {
            tree.commit(run);
            stack_.resize(static_cast<std::size_t>(top - bottom));
            at = static_cast<std::size_t>(n - insns);
            if (!pushValueSlowly(at)) return false;
            top = bottom + stack_.size();
            run = tree.run(end - at);
            continue;
        }
        const NodeId first = right.id ^ ((left.id ^ right.id) & row.leftMask);
        const NodeId id = run.add({.kind = row.kind,
                                   .count = row.pops,
                                   .word = n->word & row.wordMask,
                                   .value = n->op[0] & row.valueMask,
                                   .origin = static_cast<std::uint32_t>(n - insns)},
                                  first, right.id);
        const std::uint32_t zero = row.zeroTraits & (0U - static_cast<std::uint32_t>(n->op[0] == 0));
        top -= row.pops;
        *top++ = {id, depth | row.traits | zero};
    } while (++n != last && isValueClass(n->cls));
    tree.commit(run);
    stack_.resize(static_cast<std::size_t>(top - bottom));
    at = static_cast<std::size_t>(n - insns);
    return true;
}

bool ScriptLift::pushValueSlowly(std::size_t at) {
    const Insn& n = ins_[at];
    switch (n.cls) {
    case InsnClass::Binary: return pushBinary(at);
    case InsnClass::Rand: return pushExpression(at);
    case InsnClass::LogicalNot:
    case InsnClass::BitwiseNot:
    case InsnClass::GetUnitValue: return pushUnary(at);
    case InsnClass::PushLocal:
        if (n.op[0] < 0 || static_cast<std::size_t>(n.op[0]) >= locals_)
            return failSaid(at, "local ", n.op[0], " is not declared at this point");
        break;
    case InsnClass::PushStatic:
        if (n.op[0] < 0 || static_cast<std::size_t>(n.op[0]) >= bounds_[StaticsBound])
            return failSaid(at, "static ", n.op[0], " is not declared");
        break;
    default: break;
    }
    stack_.push(valueOf(node(ValueRows[detail::instructionKey(n.word)].kind, at, n.op[0]), 1));
    return true;
}

bool ScriptLift::pushBinary(std::size_t at) {
    const Insn& n = ins_[at];
    const BinaryOp* const found = findBinary(n.word);
    if (!found) return failNamed(at, ", which no expression of the language makes");
    const BinaryOp& op = *found;
    if (stack_.size() < 2) return failNamed(at, " pops more values than the stack holds");
    // The node takes the place of its operands on the stack.
    const Value left = stack_.end()[-2];
    const Value right = stack_.end()[-1];
    const syntax::Node& l = (*tree_)[left.id];
    const syntax::Node& r = (*tree_)[right.id];
    syntax::Node made{.kind = Kind::Binary, .origin = static_cast<std::uint32_t>(at)};
    std::int32_t depth = 0;
    if (op.word == word::Sub && l.kind == Kind::Constant && l.value == 0 && r.kind != Kind::Constant &&
        r.kind != Kind::Negate) {
        made.kind = Kind::Negate;
        depth = right.depth() + 1;
        if (depth > MaxExpressionDepth)
            return failSaid(at, "an expression nested deeper than ", MaxExpressionDepth, " levels");
        stack_.replace(2, valueOf(tree_->add(made, std::span<const NodeId, 1>(&right.id, 1)), depth));
        return true;
    }
    made.word = n.word;
    const bool chained =
        l.kind == Kind::Binary && binaryOf(l.word).prec >= op.prec && !(op.logical && binaryOf(l.word).logical);
    depth = std::max(chained ? left.depth() : left.depth() + 1, right.depth() + 1);
    if (depth > MaxExpressionDepth)
        return failSaid(at, "an expression nested deeper than ", MaxExpressionDepth, " levels");
    const NodeId kids[] = {left.id, right.id};
    stack_.replace(2, valueOf(tree_->add(made, kids), depth));
    return true;
}

bool ScriptLift::pushUnary(std::size_t at) {
    const Insn& n = ins_[at];
    if (stack_.empty()) return failNamed(at, " pops more values than the stack holds");
    // The node takes the place of its operand on the stack.
    const Value operand = stack_.back();
    const std::int32_t depth = operand.depth() + 1;
    if (depth > MaxExpressionDepth)
        return failSaid(at, "an expression nested deeper than ", MaxExpressionDepth, " levels");
    const Kind kind = n.cls == InsnClass::GetUnitValue ? Kind::GetUnitValue
                      : n.cls == InsnClass::LogicalNot ? Kind::LogicalNot
                                                       : Kind::BitwiseNot;
    stack_.replace(1, valueOf(tree_->add({.kind = kind, .origin = static_cast<std::uint32_t>(at)},
                                         std::span<const NodeId, 1>(&operand.id, 1)),
                              depth));
    return true;
}

bool ScriptLift::pushExpression(std::size_t at) {
    const Insn& n = ins_[at];
    const auto takes = [this, at](std::size_t count) {
        return stack_.size() >= count || failNamed(at, " pops more values than the stack holds");
    };
    syntax::Node made{.kind = Kind::Rand, .origin = static_cast<std::uint32_t>(at)};
    NodeId kids[5];
    std::size_t count = 0; // values popped, the kids of the node
    std::int32_t depth = 1;
    switch (n.cls) {
    case InsnClass::Rand:
        if (!takes(2)) return false;
        count = 2;
        break;
    case InsnClass::Get:
        if (!takes(5)) return false;
        made.kind = Kind::Get;
        count = 5;
        break;
    default: return failNamed(at, ", which no expression of the language makes");
    }
    for (std::size_t k = count; k-- > 0;) {
        const Value v = stack_.pop();
        kids[k] = v.id;
        depth = std::max(depth, v.depth() + 1);
    }
    // The arguments of get after the first that the text leaves out, from the last.
    if (made.kind == Kind::Get)
        for (std::size_t k = 4; k > 1 && isZero(kids[k]); --k) (*tree_)[kids[k]].form = Form::Implicit;
    if (depth > MaxExpressionDepth)
        return failSaid(at, "an expression nested deeper than ", MaxExpressionDepth, " levels");
    stack_.push(valueOf(tree_->add(made, {kids, count}), depth));
    return true;
}

bool ScriptLift::statement(std::size_t at) {
    const Insn& n = ins_[at];
    const StatementPlan& plan = statementPlans()[detail::instructionKey(n.word)];
    if ((plan.word != n.word) | !plan.planned | (stack_.size() != plan.pops) |
        (static_cast<std::uint32_t>(n.op[0]) >= operandBounds_[plan.bounds[0]]) |
        (static_cast<std::uint32_t>(n.op[1]) >= operandBounds_[plan.bounds[1]])) [[unlikely]]
        return statementSlowly(at);
    // The kids from their places, all four whatever the count: the stack
    // has room for them.
    const Value* const values = stack_.bottom();
    const std::array<NodeId, 5> sources{plan.operandNode ? node(plan.operandKind, at, n.op[0]) : syntax::NoNode,
                                        values[0].id, values[1].id, values[2].id, values[3].id};
    const NodeId kids[4] = {sources[plan.source[0]], sources[plan.source[1]], sources[plan.source[2]],
                            sources[plan.source[3]]};
    for (unsigned bits = plan.optional; bits != 0; bits &= bits - 1) {
        const Value& v = values[plan.source[static_cast<std::size_t>(std::countr_zero(bits))] - 1];
        if (isZero(v)) (*tree_)[v.id].form = Form::Implicit;
    }
    syntax::Tree::Run run = tree_->run(2);
    const NodeId id = run.add({.kind = plan.kind,
                               .count = plan.count,
                               .word = plan.nodeWord,
                               .extra = plan.axis ? n.op[1] : 0,
                               .origin = static_cast<std::uint32_t>(at)},
                              kids);
    tree_->commit(run);
    lastWasReturn_ = n.word == word::Return;
    tree_->push(id);
    return true;
}

bool ScriptLift::statementSlowly(std::size_t at) {
    const Insn& n = ins_[at];
    const InstructionInfo& info = *n.info;
    if (n.word == word::Jump) return fail(at, "a jump that no statement of the language makes");
    if (n.word == word::PopStack) return fail(at, "POP_STACK, which no statement of the language makes");
    std::int64_t pops = info.pops;
    if (pops == InstructionInfo::VariablePops) {
        pops = n.op[1];
        if (pops < 0) return failSaid(at, "a negative argument count ", pops);
    }
    if (static_cast<std::int64_t>(stack_.size()) < pops) return failNamed(at, " pops more values than the stack holds");
    if (static_cast<std::int64_t>(stack_.size()) > pops) return failNamed(at, " leaves values on the stack");
    // Inline operands that must name something.
    for (int k = 0; k < info.operandCount; ++k) {
        const std::int32_t v = n.op[k];
        const auto within = [&](std::size_t count) { return v >= 0 && static_cast<std::size_t>(v) < count; };
        switch (info.operands[static_cast<std::size_t>(k)]) {
        case OperandKind::Piece:
            if (!within(view_.pieceCount())) return failSaid(at, "piece ", v, ", which the file does not have");
            break;
        case OperandKind::Axis:
            if (axisKeyword(v).empty()) return failSaid(at, "axis ", v, ", which is none of x, y and z");
            break;
        case OperandKind::Script:
            if (!within(view_.scriptCount())) return failSaid(at, "script ", v, ", which the file does not have");
            break;
        case OperandKind::Sound: {
            if (!within(view_.soundCount())) return failSaid(at, "sound ", v, ", which the file does not have");
            // The language's strings have no escapes: a quote or a line end
            // would end the text's string, or its line.
            const std::string_view sound = view_.soundName(static_cast<std::size_t>(v));
            if (std::any_of(sound.begin(), sound.end(),
                            [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; }))
                return failSaid(at, "sound ", v,
                                ", whose name holds a quote or a control character, which a string "
                                "of the language cannot hold");
            break;
        }
        case OperandKind::Local:
            if (!within(locals_)) return failSaid(at, "local ", v, " is not declared at this point");
            break;
        case OperandKind::Static:
            if (!within(names_.staticCount())) return failSaid(at, "static ", v, " is not declared");
            break;
        default: break;
        }
    }
    if (n.word == word::AttachUnit && !isZero(stack_[2])) return fail(at, "ATTACH_UNIT without a 0 pushed before it");

    // The kids in the order the text writes them: a piece operand first,
    // then the values, a value the text leaves out as an implicit constant.
    const std::uint32_t origin = static_cast<std::uint32_t>(at);
    syntax::Node made{.kind = Kind::Instruction, .word = n.word, .origin = origin};
    NodeId kids[4];
    std::size_t count = 0;
    const auto piece = [&] { kids[count++] = node(Kind::Piece, at, n.op[0]); };
    const auto value = [&](std::size_t k) { kids[count++] = stack_[k].id; };
    const auto optional = [&](std::size_t k) {
        if (isZero(stack_[k])) (*tree_)[stack_[k].id].form = Form::Implicit;
        value(k);
    };
    if (const language::StatementForm* form = language::statementForm(n.word)) {
        // As the language's table writes it: the values in the order the
        // text gives them, which is the reverse of the pushes for some.
        if (info.operandCount > 0 && info.operands[0] == OperandKind::Piece) piece();
        const language::PatternWords& pattern = language::patternOf(*form);
        const std::size_t values = pattern.values;
        for (std::size_t i = 0; i < values; ++i) {
            const std::size_t k = form->pushedLastFirst ? values - 1 - i : i;
            if (pattern.optionalValues >> i & 1)
                optional(k);
            else
                value(k);
        }
        for (std::size_t z = 0; z < form->zerosAfter; ++z) optional(values + z);
    } else {
        switch (n.word) {
        case word::StartScript:
        case word::CallScript:
            // Any number of arguments.
            made.kind = Kind::Call;
            kids_.clear();
            kids_.push_back(node(Kind::Script, at, n.op[0]));
            for (const Value& v : stack_.values()) kids_.push_back(v.id);
            lastWasReturn_ = false;
            tree_->push(tree_->add(made, kids_));
            return true;
        case word::PlaySound:
            made.kind = Kind::PlaySound;
            made.word = 0;
            made.value = n.op[0];
            value(0);
            break;
        case word::Return:
            made.kind = Kind::Return;
            made.word = 0;
            optional(0);
            break;
        case word::PopLocal:
        case word::PopStatic:
            made.kind = Kind::Assign;
            made.word = 0;
            kids[count++] = node(n.word == word::PopLocal ? Kind::Local : Kind::Static, at, n.op[0]);
            value(0);
            break;
        default: return failNamed(at, ", which no statement of the language makes");
        }
    }
    if (info.operandCount > 1 && info.operands[1] == OperandKind::Axis) made.extra = n.op[1];
    lastWasReturn_ = n.word == word::Return;
    tree_->push(tree_->add(made, {kids, count}));
    return true;
}

void ScriptLift::decode() {
    const std::size_t words = range_.size();
    if (insRoom_.size() < words) insRoom_.resize(words);
    // The dead words start after the last RETURN before the first word no
    // instruction claims beyond which no jump before it lands; all the
    // words are live where every one is an instruction and the last a
    // RETURN, as in nearly every script: the decode finds that, and the
    // farthest target of the jumps, and the other scripts take a second pass.
    bool clean = true;
    std::int64_t reachAll = -1;
    const std::size_t count = decodeScript(view_, range_, insRoom_.data(), [&](std::size_t, const Insn& insn) {
        clean &= insn.cls != InsnClass::Data;
        if (insn.cls == InsnClass::Jump || insn.cls == InsnClass::JumpIfZero)
            reachAll = std::max<std::int64_t>(reachAll, insn.op[0]);
    });
    ins_ = {insRoom_.data(), count};
    deadStart_ = count;
    reachBeforeDead_ = reachAll;
    if (clean && count > 0 && returns(count - 1)) return;
    std::int64_t reach = -1;
    for (std::size_t k = 0; k < count; ++k) {
        const Insn& insn = ins_[k];
        if (!insn.info) break;
        if (insn.info->isBranch()) {
            reach = std::max<std::int64_t>(reach, insn.op[0]);
        } else if (insn.info->isReturn() && reach <= std::int64_t{insn.at}) {
            deadStart_ = k + 1;
            reachBeforeDead_ = reach;
        }
    }
}

void ScriptLift::expectWords(std::vector<std::int32_t>& expected) const {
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
    for (std::size_t k = 0; k < deadStart_; ++k) {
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

bool ScriptLift::lift(std::size_t script, const ScriptContext& context, const Settings& settings, syntax::Tree& tree,
                      LiftedScript& lifted) {
    tree.clear();
    tree_ = &tree;
    failure_.reset();
    lastWasReturn_ = false;
    loopEnds_.clear();
    bareReturns_.clear();
    broken_.clear();
    range_ = view_.scriptRange(script);
    decode();
    stack_.reserve(ins_.size());
    const std::size_t leading = context.leading;
    lifted = {};
    lifted.script = script;
    lifted.entryParameters = names_.entryParameters(script, leading);
    lifted.pieceScript = names_.pieceParameter(script);
    locals_ = leading;
    bounds_ = {SIZE_MAX, locals_, names_.staticCount(), 0};
    operandBounds_ = {SIZE_MAX, view_.pieceCount(), 3, locals_, names_.staticCount()};

    const std::size_t n = deadStart_;
    lifted.dead = n < ins_.size();
    if (lifted.dead) lifted.deadFrom = ins_[n].at;
    // Whether the last PUSH_CONSTANT 0, RETURN is the one the compiler adds
    // by itself, by the file's rule for it.
    bool tail = n >= leading + 2 && is(n - 1, word::Return) && is(n - 2, word::PushConstant) && ins_[n - 2].op[0] == 0;
    // No jump passes the tail: words a jump lands beyond are a statement's
    // (`if (c) return;` as a script's end, where no tail follows).
    if (tail && reachBeforeDead_ > std::int64_t{ins_[n - 2].at}) tail = false;
    bool implicitEnd = tail;
    if (tail && settings.tail != Tail::Sound) {
        const bool afterReturn = n > leading + 2
                                     ? is(n - 3, word::Return)
                                     : leading == 0 && settings.tail == Tail::CodeBlock && context.afterReturn;
        implicitEnd = !afterReturn;
    }
    const bool returns = n > leading && is(n - 1, word::Return);
    const std::size_t mark = tree.open();
    const bool bodyLifted = statements(leading, implicitEnd ? n - 2 : n, 0);
    bool ok = bodyLifted;
    // Under the sound rule a body that ends in a return gets no tail: its
    // last return is written out, and stands for the tail's words.
    if (ok && implicitEnd && settings.tail == Tail::Sound && lastWasReturn_) {
        const NodeId zero = node(Kind::Constant, n - 2);
        tree[zero].form = Form::Implicit;
        tree.push(tree.add({.kind = Kind::Return, .origin = static_cast<std::uint32_t>(n - 1)}, {&zero, 1}));
    }
    const bool zeroWords = ins_.empty() && settings.tail == Tail::CodeBlock && context.afterReturn;
    if (ok && !returns && !zeroWords)
        ok = fail(n, ins_.empty() ? "a script of no words, which only follows a RETURN where the compiler adds no "
                                    "PUSH_CONSTANT 0, RETURN to an empty script"
                                  : "the script does not end in RETURN");
    lifted.body = tree.close(mark, {.kind = Kind::Block, .origin = static_cast<std::uint32_t>(leading)});
    lifted.locals = locals_;
    if (!ok) {
        if (!bodyLifted) broken_.push_back({lifted.body, false});
        return false;
    }
    lifted.bareReturns = !bareReturns_.empty();
    return true;
}

} // namespace quillmar::decompile
