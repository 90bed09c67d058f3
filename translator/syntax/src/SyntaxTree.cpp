#include "quillmar/SyntaxTree.h"

#include "quillmar/Instructions.h"

#include <utility>

namespace quillmar::syntax {
namespace {

constexpr std::string_view kindName(Kind kind) {
    constexpr std::string_view names[] = {
        "Constant", "Local",  "Static", "Piece",        "Script", "Name",        "Binary", "Negate",
        "Not",      "BitNot", "Rand",   "GetUnitValue", "Get",    "Block",       "Var",    "Assign",
        "Step",     "If",     "While",  "Break",        "Return", "Instruction", "Call",   "PlaySound",
    };
    static_assert(std::size(names) == static_cast<std::size_t>(Kind::PlaySound) + 1);
    return names[static_cast<std::size_t>(kind)];
}

// The fields a kind gives meaning to.
struct Fields {
    bool word, value, extra;
};
constexpr Fields fieldsOf(Kind kind) {
    switch (kind) {
    case Kind::Constant:
    case Kind::Local:
    case Kind::Static:
    case Kind::Piece:
    case Kind::Script:
    case Kind::PlaySound: return {false, true, false};
    case Kind::Binary:
    case Kind::Step:
    case Kind::Call: return {true, false, false};
    case Kind::Var: return {false, true, true};
    case Kind::Instruction: return {true, false, true};
    default: return {false, false, false};
    }
}

// A node's head: its kind and the fields it gives meaning to.
void dumpHead(const Tree& tree, const Node& n, std::string& out) {
    const Fields f = fieldsOf(n.kind);
    out += '(';
    out += kindName(n.kind);
    if (f.word) {
        out += ' ';
        const InstructionInfo* info = findInstruction(n.word);
        out += info ? std::string(info->name) : std::to_string(n.word);
    }
    if (n.kind == Kind::Name) {
        out += ' ';
        out += tree.names[static_cast<std::size_t>(n.value)];
    }
    if (f.value) out += ' ' + std::to_string(n.value);
    if (f.extra) out += ' ' + std::to_string(n.extra);
}

} // namespace

bool sameTree(const Tree& a, NodeId x, const Tree& b, NodeId y) {
    // Iterative: a lifted tree can be as deep as the stack machine allows.
    std::vector<std::pair<NodeId, NodeId>> todo{{x, y}};
    while (!todo.empty()) {
        const auto [i, j] = todo.back();
        todo.pop_back();
        const Node& m = a[i];
        const Node& n = b[j];
        const Fields f = fieldsOf(m.kind);
        if (m.kind != n.kind || m.count != n.count) return false;
        if ((f.word && m.word != n.word) || (f.value && m.value != n.value) || (f.extra && m.extra != n.extra))
            return false;
        if (m.kind == Kind::Name &&
            a.names[static_cast<std::size_t>(m.value)] != b.names[static_cast<std::size_t>(n.value)])
            return false;
        const auto ka = a.kids(i), kb = b.kids(j);
        for (std::size_t k = 0; k < ka.size(); ++k) todo.emplace_back(ka[k], kb[k]);
    }
    return true;
}

std::string dump(const Tree& tree, NodeId id) {
    // Iterative, as sameTree is: a chain of operators nests as deep as it is long.
    std::string out;
    struct Step {
        NodeId node;
        std::size_t next; // the child to write next
    };
    std::vector<Step> path{{id, 0}};
    dumpHead(tree, tree[id], out);
    while (!path.empty()) {
        Step& step = path.back();
        const auto kids = tree.kids(step.node);
        if (step.next == kids.size()) {
            out += ')';
            path.pop_back();
            continue;
        }
        const NodeId kid = kids[step.next++];
        out += ' ';
        dumpHead(tree, tree[kid], out);
        path.push_back({kid, 0});
    }
    return out;
}

} // namespace quillmar::syntax
