#pragma once

// The BOS syntax tree that both directions share: the compiler parses a
// script into it and lowers it to words; the decompiler lifts a script's
// words into it and prints it. It holds one script at a time and is flat:
// nodes live in one array, each node's children are a run of ids in a
// second, so building one allocates nothing once the arrays have grown.
//
// A tree is resolved: names are already numbers (local, static, piece,
// script, sound), except a name not yet declared where it is used, which
// stays a `Name` to be settled after the whole unit is read.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar::syntax {

using NodeId = std::uint32_t;
inline constexpr NodeId NoNode = UINT32_MAX;

enum class Kind : std::uint8_t {
    // Values: each pushes one word.
    Constant,     // value; `form` says how the source spells it
    Local,        // value: the local's number (parameters first)
    Static,       // value: the static's number
    Piece,        // value: the piece's number, where a piece operand stands
    Script,       // value: the script's number, where a call names one
    Name,         // value: index into Tree::names; a name declared further on
    Binary,       // word: the operator's instruction; kids: left, right
    Negate,       // -x, which is 0 - x; kid: x
    LogicalNot,   // !x; kid: x
    BitwiseNot,   // ~x; kid: x
    Rand,         // kids: low, high
    GetUnitValue, // get X; kid: the unit value
    Get,          // get X(a, b, c, d); kids: the unit value and four arguments

    // Statements.
    Block,       // kids: the statements
    Var,         // value: the first local it declares; extra: how many
    Assign,      // kids: the variable (Local or Static), the value
    Step,        // ++x or --x; word: Add or Sub; kid: the variable
    If,          // kids: condition, then, and else when there is one
    While,       // kids: condition, body
    Break,       //
    Return,      // kid: the value, an implicit constant 0 for `return;`
    Instruction, // one instruction with its operands: move, turn, spin, show, sleep, explode, set, ...
                 // word: the instruction; extra: the axis where it has one;
                 // kids: the piece (Piece or Name) where it has one, then the
                 // values in the order the source writes them
    Call,        // word: StartScript or CallScript; kids: the script (Script or Name), the arguments
    PlaySound,   // value: the sound's number; kid: the value
};

// How a constant is written, where the source says it or the printer chose.
enum class Form : std::uint8_t {
    Plain,     // a decimal number
    Hex,       // 0x...
    Linear,    // [ ]
    Angular,   // < >
    Truth,     // TRUE or FALSE
    PieceName, // a piece's name where a value stands
    UnitValue, // a unit value's name or UNKNOWN_UNIT_VALUE(n)
    Implicit,  // written by no one: an operand the source leaves out (accelerate, get's arguments, return's value)
};

struct Node {
    Kind kind;
    Form form = Form::Plain;
    std::uint32_t count = 0; // children: a block may hold more statements than 16 bits count
    std::uint32_t first = 0; // the first child's place in Tree::kids
    std::int32_t word = 0;
    std::int32_t value = 0;
    std::int32_t extra = 0;
    // Where the node comes from, for the direction that made it: a token
    // of the source, an instruction of the script's words.
    std::uint32_t origin = 0;
};

class Tree {
public:
    // Forgets the script, keeping the memory.
    void clear() {
        nodes_.size = 0;
        kids_.size = 0;
        open_.size = 0;
        names.clear();
    }

    const Node& operator[](NodeId id) const { return nodes_.items[id]; }
    Node& operator[](NodeId id) { return nodes_.items[id]; }
    std::size_t size() const { return nodes_.size; }

    std::span<const NodeId> kids(NodeId id) const {
        const Node& n = nodes_.items[id];
        return {kids_.items.data() + n.first, n.count};
    }
    NodeId kid(NodeId id, std::size_t k) const { return kids_.items[nodes_.items[id].first + k]; }

    // A node whose children, if any, are given at once (from outside the
    // tree: a list of another node's children may move as the tree grows).
    NodeId add(Node node, std::span<const NodeId> children = {}) {
        node.first = static_cast<std::uint32_t>(kids_.size);
        node.count = static_cast<std::uint32_t>(children.size());
        if (!children.empty()) {
            NodeId* to = kids_.extend(children.size());
            for (std::size_t k = 0; k < children.size(); ++k) to[k] = children[k];
        }
        const auto id = static_cast<NodeId>(nodes_.size);
        *nodes_.extend(1) = node;
        return id;
    }
    // The same for a node without children, made in place: a parser makes
    // more of these than of any other.
    [[gnu::always_inline]] NodeId leaf(const Node& node) {
        const auto id = static_cast<NodeId>(nodes_.size);
        if (nodes_.room == nodes_.size) nodes_.grow(1);
        Node* const at = nodes_.items.data() + nodes_.size++;
        *at = node;
        at->first = static_cast<std::uint32_t>(kids_.size);
        at->count = 0;
        return id;
    }
    // A run of nodes of at most two children each, written straight into
    // the tree's room so that a loop making many keeps its places in
    // registers: run(n) makes room for n of them, Run::add writes one, and
    // commit() takes those written into the tree. No other node is added
    // between the two.
    struct Run {
        Node* node;          // the next node's place
        NodeId* kid;         // the next child's place
        NodeId id;           // the next node's id
        std::uint32_t first; // the next child's index
        // A node of `made.count` children, none, one or two: both places are
        // written whatever the count, so that nothing branches on it.
        [[gnu::always_inline]] NodeId add(Node made, NodeId a, NodeId b) {
            made.first = first;
            kid[0] = a;
            kid[1] = b;
            kid += made.count;
            first += made.count;
            *node++ = made;
            return id++;
        }
        // The same for up to four children, in the room of two nodes.
        [[gnu::always_inline]] NodeId add(Node made, const NodeId (&kids)[4]) {
            made.first = first;
            for (std::size_t k = 0; k < 4; ++k) kid[k] = kids[k];
            kid += made.count;
            first += made.count;
            *node++ = made;
            return id++;
        }
    };
    Run run(std::size_t nodes) {
        if (nodes_.room - nodes_.size < nodes) nodes_.grow(nodes);
        if (kids_.room - kids_.size < 2 * nodes) kids_.grow(2 * nodes);
        return {nodes_.items.data() + nodes_.size, kids_.items.data() + kids_.size, static_cast<NodeId>(nodes_.size),
                static_cast<std::uint32_t>(kids_.size)};
    }
    void commit(const Run& run) {
        nodes_.size = run.id;
        kids_.size = run.first;
    }

    // A node whose children come one by one while other nodes are built,
    // a block's statements: open() a list, push() each child, then close()
    // the list into its node. Lists nest.
    std::size_t open() const { return open_.size; }
    void push(NodeId child) { *open_.extend(1) = child; }
    NodeId close(std::size_t mark, Node node) {
        const NodeId id = add(node, std::span<const NodeId>(open_.items.data() + mark, open_.size - mark));
        open_.size = mark;
        return id;
    }

    // Names used before their declaration, for `Name` nodes.
    std::vector<std::string_view> names;

private:
    // An array that only grows, its first `size` items in use: making room
    // for one node's children is one comparison, and the memory stays from
    // one script to the next.
    template <typename T>
    struct Pool {
        std::vector<T> items;
        std::size_t size = 0;
        std::size_t room = 0; // items.size(), kept apart so that no division finds it
        Pool() = default;
        Pool(const Pool&) = default;
        Pool& operator=(const Pool&) = default;
        // A tree moved from is empty and can be built again.
        Pool(Pool&& other) noexcept : items(std::move(other.items)), size(other.size), room(other.room) {
            other.items.clear();
            other.size = other.room = 0;
        }
        Pool& operator=(Pool&& other) noexcept {
            items = std::move(other.items);
            size = other.size;
            room = other.room;
            other.items.clear();
            other.size = other.room = 0;
            return *this;
        }
        ~Pool() = default;
        T* extend(std::size_t n) {
            if (room - size < n) grow(n);
            T* at = items.data() + size;
            size += n;
            return at;
        }
        [[gnu::noinline]] void grow(std::size_t n) {
            items.resize(std::max(2 * items.size(), size + n + 256));
            room = items.size();
        }
    };

    Pool<Node> nodes_;
    Pool<NodeId> kids_;
    Pool<NodeId> open_;
};

// Whether two subtrees say the same: kinds, words, numbers, names and
// shape, whatever their origins and the forms their constants are written in.
bool sameTree(const Tree& a, NodeId x, const Tree& b, NodeId y);

// Where two subtrees first part, walking both in the order the source
// writes them: the first pair of nodes whose heads differ (kind, word,
// number, name), or, where all the children two nodes have in common are
// the same, that pair itself when one has more children. {NoNode, NoNode}
// when sameTree holds.
std::pair<NodeId, NodeId> firstDifference(const Tree& a, NodeId x, const Tree& b, NodeId y);

// Copies a subtree into another tree, its names with it (as views into the
// same text), and returns the copy's root: its nodes follow those `to` held
// in one run, the root last.
NodeId copyTree(const Tree& from, NodeId root, Tree& to);

// A subtree as one line, for tests and for finding where two trees part:
// (Block (Assign (Local 0) (Binary ADD (Local 0) (Constant 1)))).
std::string dump(const Tree& tree, NodeId id);

} // namespace quillmar::syntax
