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

// Whether two nodes say the same, their children aside.
bool sameHead(const Tree& a, const Node& m, const Tree& b, const Node& n) {
    const Fields f = fieldsOf(m.kind);
    if (m.kind != n.kind) return false;
    if ((f.word && m.word != n.word) || (f.value && m.value != n.value) || (f.extra && m.extra != n.extra))
        return false;
    return m.kind != Kind::Name ||
           a.names[static_cast<std::size_t>(m.value)] == b.names[static_cast<std::size_t>(n.value)];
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
        if (m.count != n.count || !sameHead(a, m, b, n)) return false;
        const auto ka = a.kids(i), kb = b.kids(j);
        for (std::size_t k = 0; k < ka.size(); ++k) todo.emplace_back(ka[k], kb[k]);
    }
    return true;
}

std::pair<NodeId, NodeId> firstDifference(const Tree& a, NodeId x, const Tree& b, NodeId y) {
    // Iterative, in the source's order: the children of a pair in reverse
    // above it, and below them, where their counts differ, the pair again
    // to be given once its common children all agree.
    struct Pending {
        NodeId i, j;
        bool counts; // the pair's children agree; only their counts are left
    };
    std::vector<Pending> todo{{x, y, false}};
    while (!todo.empty()) {
        const Pending p = todo.back();
        todo.pop_back();
        if (p.counts) return {p.i, p.j};
        const Node& m = a[p.i];
        const Node& n = b[p.j];
        if (!sameHead(a, m, b, n)) return {p.i, p.j};
        if (m.count != n.count) todo.push_back({p.i, p.j, true});
        const auto ka = a.kids(p.i), kb = b.kids(p.j);
        for (std::size_t k = std::min(ka.size(), kb.size()); k-- > 0;) todo.push_back({ka[k], kb[k], false});
    }
    return {NoNode, NoNode};
}

NodeId copyTree(const Tree& from, NodeId root, Tree& to) {
    // Iterative, as the walks above: each node's copy is closed once its
    // children's copies are on the open list.
    struct Step {
        NodeId node;
        std::size_t next; // the child to copy next
        std::size_t mark; // where its children's copies begin on the open list
    };
    const auto copied = [&](NodeId id) {
        Node n = from[id];
        if (n.kind == Kind::Name) {
            to.names.push_back(from.names[static_cast<std::size_t>(n.value)]);
            n.value = static_cast<std::int32_t>(to.names.size() - 1);
        }
        return n;
    };
    std::vector<Step> path{{root, 0, to.open()}};
    for (;;) {
        Step& step = path.back();
        const auto kids = from.kids(step.node);
        if (step.next < kids.size()) {
            const NodeId kid = kids[step.next++];
            path.push_back({kid, 0, to.open()});
            continue;
        }
        const NodeId id = to.close(step.mark, copied(step.node));
        path.pop_back();
        if (path.empty()) return id;
        to.push(id);
    }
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
