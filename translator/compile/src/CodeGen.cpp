#include "CodeGen.h"

#include "quillmar/CobWriter.h"
#include "quillmar/Instructions.h"
#include "quillmar/Language.h"

#include <algorithm>

namespace quillmar::bos {

using syntax::Kind;
using syntax::Node;
using syntax::NodeId;

namespace {

// The instruction a node of one operand kind ends in.
std::int32_t operatorWord(const Node& n) {
    switch (n.kind) {
    case Kind::Binary: return n.word;
    case Kind::LogicalNot: return word::LogicalNot;
    case Kind::BitwiseNot: return word::BitwiseNot;
    case Kind::Rand: return word::Rand;
    case Kind::GetUnitValue: return word::GetUnitValue;
    default: return word::Get;
    }
}

} // namespace

TailFault CodeGen::script(const syntax::Tree& tree, NodeId root, Tail tail, bool endsInTopLevelReturn,
                          std::string& image, std::vector<std::uint32_t>& namePositions) {
    tree_ = &tree;
    nodes_ = &tree[0];
    names_ = &namePositions;
    out_ = buffer_.data();
    jumps_.clear();
    makeRoom(NodeWords * tree.size() + TailWords);
    statement(root);
    const TailFault fault = this->tail(tail, endsInTopLevelReturn);
    appendCobWords(image, std::span<const std::int32_t>(buffer_.data(), here()));
    codeBase_ += here();
    return fault;
}

void CodeGen::emitReturn() {
    emit(word::Return);
    returnEnd_ = position();
}

std::uint32_t CodeGen::emitJump(std::int32_t instruction) {
    if (!endsInReturn()) jumps_.push_back(here() + 1); // one right after a RETURN is never taken
    noteTarget();
    emit(instruction, 0);
    return here() - 1;
}

TailFault CodeGen::tail(Tail rule, bool endsInTopLevelReturn) {
    bool written = true;
    lastWasEmpty_ = here() == 0;
    switch (rule) {
    case Tail::Sound: written = !endsInTopLevelReturn; break;
    case Tail::CodeBlock: written = !endsInReturn(); break;
    case Tail::PerScript: written = !(here() > 0 && endsInReturn()); break;
    }
    if (written) {
        emit(word::PushConstant, 0);
        emitReturn();
        return TailFault::None;
    }
    const std::int32_t end = target(here());
    if (here() == 0) return TailFault::ZeroWords;
    if (rule != Tail::Sound &&
        std::any_of(jumps_.begin(), jumps_.end(), [&](std::uint32_t at) { return buffer_[at] == end; }))
        return TailFault::JumpToEnd;
    return TailFault::None;
}

void CodeGen::emitOperand(NodeId id) {
    const Node& n = nodes_[id];
    if (n.kind == Kind::Name) (*names_)[static_cast<std::size_t>(n.value)] = here();
    emit(n.kind == Kind::Name ? 0 : n.value);
}

inline void CodeGen::value(NodeId id) {
    const Node& n = nodes_[id];
    // The values most operands are, without a branch on which.
    static constexpr std::int32_t pushes[] = {word::PushConstant, word::PushLocal, word::PushStatic};
    static_assert(static_cast<int>(Kind::Constant) == 0 && static_cast<int>(Kind::Local) == 1 &&
                  static_cast<int>(Kind::Static) == 2);
    if (n.kind > Kind::Static) return operation(id);
    emit(pushes[static_cast<std::size_t>(n.kind)], n.value);
}

// The recursion follows the parser's: into a statement's statements and a
// value's operands as deep as they nest (which the parser bounds), while
// the operands of a chain of binary operators, which the parser reads in a
// loop however long the chain, are lowered in a loop too.

void CodeGen::statement(NodeId id) {
    const syntax::Tree& tree = *tree_;
    const Node& n = nodes_[id];
    const NodeId* kids = tree.kids(id).data();
    switch (n.kind) {
    case Kind::Block:
        for (std::uint32_t k = 0; k < n.count; ++k) statement(kids[k]);
        return;
    case Kind::Var:
        makeRoom(static_cast<std::size_t>(n.extra) + NodeWords * tree.size() + TailWords);
        for (std::int32_t i = 0; i < n.extra; ++i) emit(word::CreateLocalVar);
        return;
    case Kind::Assign: {
        value(kids[1]);
        const Node& v = nodes_[kids[0]];
        emit(v.kind == Kind::Local ? word::PopLocal : word::PopStatic, v.value);
        return;
    }
    case Kind::Step: {
        const Node& v = nodes_[kids[0]];
        const bool local = v.kind == Kind::Local;
        emit(local ? word::PushLocal : word::PushStatic, v.value);
        emit(word::PushConstant, 1);
        emit(n.word);
        emit(local ? word::PopLocal : word::PopStatic, v.value);
        return;
    }
    case Kind::If: { // condition, JUMP_IF_ZERO else; then, JUMP end; else; end
        value(kids[0]);
        const std::uint32_t toElse = emitJump(word::JumpIfZero);
        statement(kids[1]);
        if (n.count < 3) {
            patch(toElse, here());
            return;
        }
        const std::uint32_t toEnd = emitJump(word::Jump);
        patch(toElse, here());
        statement(kids[2]);
        patch(toEnd, here());
        return;
    }
    case Kind::While: { // top: condition, JUMP_IF_ZERO end; body, JUMP top; end
        const std::uint32_t top = here();
        value(kids[0]);
        const std::uint32_t toEnd = emitJump(word::JumpIfZero);
        const std::size_t outer = breaks_.size();
        statement(kids[1]);
        noteTarget();
        emit(word::Jump, target(top));
        patch(toEnd, here());
        // This loop's breaks, after those of the loops around it.
        for (std::size_t b = outer; b < breaks_.size(); ++b) patch(breaks_[b], here());
        breaks_.resize(outer);
        return;
    }
    case Kind::Break: breaks_.push_back(emitJump(word::Jump)); return;
    case Kind::Return:
        value(kids[0]);
        emitReturn();
        return;
    case Kind::Instruction: {
        // The piece first where there is one, then the values, in the order
        // the language's table pushes them. No statement's instruction has
        // an operand that depends on the layout: those are the jumps, calls
        // and sounds below.
        const InstructionInfo* info = findInstruction(n.word);
        const std::uint32_t piece = info && info->operandCount > 0 ? 1 : 0;
        const language::StatementForm* form = language::statementForm(n.word);
        if (form && form->pushedLastFirst && n.count == piece + 2) {
            value(kids[piece + 1]);
            value(kids[piece]);
        } else {
            for (std::uint32_t k = piece; k < n.count; ++k) value(kids[k]);
        }
        emit(n.word);
        if (piece) emitOperand(kids[0]);
        if (info && info->operandCount > 1) emit(n.extra);
        return;
    }
    case Kind::Call: { // the arguments, the instruction, the script, how many arguments
        for (std::uint32_t k = 1; k < n.count; ++k) value(kids[k]);
        noteLayout();
        emit(n.word);
        emitOperand(kids[0]);
        emit(static_cast<std::int32_t>(n.count - 1));
        return;
    }
    case Kind::PlaySound:
        value(kids[0]);
        if (sounds_) sounds_->push_back(static_cast<std::uint32_t>(position() + 1));
        noteLayout();
        emit(word::PlaySound, n.value);
        return;
    default: value(id); return; // a statement an error cut short
    }
}

void CodeGen::operation(NodeId id) {
    const syntax::Tree& tree = *tree_;
    const Node& n = nodes_[id];
    const NodeId* kids = tree.kids(id).data();
    switch (n.kind) {
    case Kind::Name:
        emit(word::PushConstant);
        emitOperand(id);
        return;
    case Kind::Binary: chain(id); return;
    case Kind::Negate: // 0 - x
        emit(word::PushConstant, 0);
        value(kids[0]);
        emit(word::Sub);
        return;
    case Kind::LogicalNot:
    case Kind::BitwiseNot:
    case Kind::Rand:
    case Kind::GetUnitValue:
    case Kind::Get:
        for (std::uint32_t k = 0; k < n.count; ++k) value(kids[k]);
        emit(operatorWord(n));
        return;
    default: return;
    }
}

// Binary operators: each one's left operand, its right, then its word. An
// operand that is a binary operator itself waits on a stack of its own
// rather than recursing: down the left operands, then up again through
// each one's right operand and word.
void CodeGen::chain(NodeId root) {
    const syntax::Tree& tree = *tree_;
    const std::size_t base = pending_.size();
    NodeId id = root;
    for (;;) {
        for (; nodes_[id].kind == Kind::Binary; id = tree.kid(id, 0)) pending_.push_back({id, false});
        value(id);
        for (;;) {
            if (pending_.size() == base) return;
            PendingOperator& p = pending_.back();
            const NodeId op = p.id;
            if (!p.rightDone) {
                const NodeId right = tree.kid(op, 1);
                if (nodes_[right].kind == Kind::Binary) {
                    p.rightDone = true;
                    id = right;
                    break;
                }
                value(right);
            }
            pending_.pop_back();
            emit(nodes_[op].word);
        }
    }
}

} // namespace quillmar::bos
