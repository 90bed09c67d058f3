/*
 * Builds small node trees and checks them through their dumped text, through sameTree and
 * firstDifference, and through copying, moving and clearing. A tree numbers its nodes in the order
 * they are added, and children are ids in the same tree, so an id has a meaning just together with
 * its tree. A child list is opened with a mark, filled with push and closed into its parent;
 * children known beforehand go straight to add.
 */
#include "quillmar/SyntaxTree.h"
#include "quillmar/Instructions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace quillmar::syntax {
namespace {

// x = x + 1; with its statement's children collected while the value is built.
NodeId incrementLocal(Tree& tree, std::int32_t local, std::int32_t by, std::uint32_t origin) {
    // The mark is taken before the value is built, so the sum stores its own two children while
    // the statement's list is still waiting; close then gathers what was pushed since the mark. On
    // an empty tree the target gets id 0, the operands 1 and 2, the sum 3 and the Assign 4.
    const std::size_t mark = tree.open();
    tree.push(tree.add({.kind = Kind::Local, .value = local, .origin = origin}));
    const NodeId left = tree.add({.kind = Kind::Local, .value = local, .origin = origin});
    const NodeId right = tree.add({.kind = Kind::Constant, .value = by, .origin = origin + 1});
    const NodeId sum = tree.add({.kind = Kind::Binary, .word = word::Add}, std::vector<NodeId>{left, right});
    tree.push(sum);
    return tree.close(mark, {.kind = Kind::Assign});
}

TEST(SyntaxTree, NestedListsKeepEachNodesOwnChildren) {
    Tree tree;
    const std::size_t block = tree.open();
    tree.push(incrementLocal(tree, 0, 1, 10));
    // This list opens while the outer one already holds a statement. Closing it must take the
    // Break and leave that statement alone, or the block would end with fewer than three children.
    const std::size_t inner = tree.open();
    tree.push(tree.add({.kind = Kind::Break}));
    const NodeId loop = tree.close(inner, {.kind = Kind::Block});
    tree.push(loop);
    tree.push(incrementLocal(tree, 2, -3, 20));
    const NodeId root = tree.close(block, {.kind = Kind::Block});

    EXPECT_EQ(dump(tree, root), "(Block (Assign (Local 0) (Binary ADD (Local 0) (Constant 1))) (Block (Break)) "
                                "(Assign (Local 2) (Binary ADD (Local 2) (Constant -3))))");
    EXPECT_EQ(tree.kids(root).size(), 3u);
    EXPECT_EQ(tree.kid(root, 1), loop);
}

TEST(SyntaxTree, NamesWordsAndExtrasShowInTheDump) {
    Tree tree;
    tree.names.emplace_back("base");
    const NodeId piece = tree.add({.kind = Kind::Name, .value = 0});
    const NodeId speed = tree.add({.kind = Kind::Constant, .form = Form::Angular, .value = 9100});
    const NodeId spin =
        tree.add({.kind = Kind::Instruction, .word = word::Spin, .extra = 1}, std::vector<NodeId>{piece, speed});
    EXPECT_EQ(dump(tree, spin), "(Instruction SPIN 1 (Name base) (Constant 9100))");
    tree.clear();
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_TRUE(tree.names.empty());
}

TEST(SyntaxTree, ACopyAndATreeMovedFromAreTreesOfTheirOwn) {
    Tree tree;
    const NodeId first = incrementLocal(tree, 1, 2, 0);
    // Ids carry over to a copy and to a moved tree, which is why first can be looked up in both.
    const Tree copy = tree;
    Tree moved = std::move(tree);
    EXPECT_EQ(dump(copy, first), "(Assign (Local 1) (Binary ADD (Local 1) (Constant 2)))");
    EXPECT_EQ(dump(moved, first), "(Assign (Local 1) (Binary ADD (Local 1) (Constant 2)))");
    // NOLINTNEXTLINE(bugprone-use-after-move): the tree moved from is built again
    tree.clear();
    const NodeId again = incrementLocal(tree, 3, 4, 0);
    // Five nodes numbered from 0 put the Assign at 4, which holds if clear has emptied the tree
    // and its numbering starts over.
    EXPECT_EQ(again, 4u);
    EXPECT_EQ(dump(tree, again), "(Assign (Local 3) (Binary ADD (Local 3) (Constant 4)))");
    moved = std::move(tree);
    EXPECT_EQ(dump(moved, again), "(Assign (Local 3) (Binary ADD (Local 3) (Constant 4)))");
    // NOLINTNEXTLINE(bugprone-use-after-move)
    EXPECT_EQ(tree.size(), 0u);
}

// The chain leans to the left: a round makes the chain so far the first operand of a new Sub. A
// walk that called itself once per level would need 200000 nested calls here.
TEST(SyntaxTree, AChainAsDeepAsTheMachineAllowsDumpsAndCompares) {
    Tree a;
    constexpr int Depth = 200000;
    NodeId chain = a.add({.kind = Kind::Local, .value = 0});
    for (int i = 0; i < Depth; ++i) {
        const NodeId one = a.add({.kind = Kind::Constant, .value = 1});
        chain = a.add({.kind = Kind::Binary, .word = word::Sub}, std::vector<NodeId>{chain, one});
    }
    const std::string text = dump(a, chain);
    // 22 characters hold the outermost operator and the start of the one inside it; the 27 at the
    // other end hold the closing of the two outermost levels.
    EXPECT_EQ(text.substr(0, 22), "(Binary SUB (Binary SU");
    EXPECT_EQ(text.substr(text.size() - 27), "(Constant 1)) (Constant 1))");
    EXPECT_EQ(std::count(text.begin(), text.end(), '('), std::count(text.begin(), text.end(), ')'));
    EXPECT_NE(text.find("(Binary SUB (Local 0) (Constant 1))"), std::string::npos);
    const Tree b = a;
    EXPECT_TRUE(sameTree(a, chain, b, chain));
}

TEST(SyntaxTree, SameTreeLooksPastOriginsAndFormsButNotMeaning) {
    Tree a, b;
    const NodeId x = incrementLocal(a, 1, 5, 100);
    const NodeId y = incrementLocal(b, 1, 5, 7);
    // From the Assign, child 1 is the sum, and the sum's child 1 is the constant 5, now given
    // another form. The origins differ already, 100 against 7.
    b[b.kid(b.kid(y, 1), 1)].form = Form::Hex;
    EXPECT_TRUE(sameTree(a, x, b, y));

    struct Case {
        const char* change;
        void (*apply)(Tree&, NodeId);
    };
    const Case changes[] = {
        {"another constant", [](Tree& t, NodeId s) { t[t.kid(t.kid(s, 1), 1)].value = 6; }},
        {"another operator", [](Tree& t, NodeId s) { t[t.kid(s, 1)].word = word::Sub; }},
        {"a static for the local", [](Tree& t, NodeId s) { t[t.kid(s, 0)].kind = Kind::Static; }},
        {"another local", [](Tree& t, NodeId s) { t[t.kid(s, 0)].value = 2; }},
    };
    for (const Case& c : changes) {
        // A fresh copy for each case keeps one change from hiding behind another. The copy keeps
        // its ids, so y still names the statement.
        Tree changed = b;
        c.apply(changed, y);
        EXPECT_FALSE(sameTree(a, x, changed, y)) << c.change;
    }

    Tree p, q;
    p.names.emplace_back("turret");
    q.names.emplace_back("barrel");
    // Both nodes hold index 0 and differ just in the name behind it, so names have to be compared
    // as text, not by index.
    EXPECT_FALSE(sameTree(p, p.add({.kind = Kind::Name, .value = 0}), q, q.add({.kind = Kind::Name, .value = 0})));
    EXPECT_FALSE(sameTree(p, p.add({.kind = Kind::Block}), q, q.add({.kind = Kind::Break})));
}

// Where two trees part, in the order the source writes them: the first
// node that says otherwise, or, where the children they share agree, the
// node whose children are more.
TEST(SyntaxTree, FirstDifferenceIsTheFirstNodeInTheSourcesOrderWhereTheyPart) {
    Tree a;
    const std::size_t block = a.open();
    a.push(incrementLocal(a, 1, 5, 0));
    a.push(incrementLocal(a, 2, 6, 0));
    const NodeId x = a.close(block, {.kind = Kind::Block});
    EXPECT_EQ(firstDifference(a, x, Tree(a), x), (std::pair{NoNode, NoNode}));

    struct Case {
        const char* change;
        void (*apply)(Tree&, NodeId);
        const char* lifted; // the dumps of the pair where they part
        const char* changed;
    };
    const Case changes[] = {
        // The first statement's constant comes before the second's local.
        {"two changes",
         [](Tree& t, NodeId b) {
             // A search level by level would meet the second statement's target first, as it lies
             // one level higher than this constant; going depth first gives 5 against 7.
             t[t.kid(t.kid(t.kid(b, 0), 1), 1)].value = 7;
             t[t.kid(t.kid(b, 1), 0)].value = 3;
         },
         "(Constant 5)", "(Constant 7)"},
        {"a kind", [](Tree& t, NodeId b) { t[t.kid(t.kid(b, 1), 0)].kind = Kind::Static; }, "(Local 2)", "(Static 2)"},
        // A child fewer: the statement, once what it shares agrees.
        {"a child fewer", [](Tree& t, NodeId b) { --t[t.kid(b, 1)].count; },
         "(Assign (Local 2) (Binary ADD (Local 2) (Constant 6)))", "(Assign (Local 2))"},
        // A child fewer where the first that is left differs too: that one.
        {"a child fewer and another",
         [](Tree& t, NodeId b) {
             // The block loses its second statement, yet the count is weighed after the shared
             // children, so the changed target in the first one is what is found.
             --t[b].count;
             t[t.kid(t.kid(b, 0), 0)].value = 4;
         },
         "(Local 1)", "(Local 4)"},
    };
    for (const Case& c : changes) {
        Tree changed = a;
        c.apply(changed, x);
        const auto [i, j] = firstDifference(a, x, changed, x);
        ASSERT_NE(i, NoNode) << c.change;
        EXPECT_EQ(dump(a, i), c.lifted) << c.change;
        EXPECT_EQ(dump(changed, j), c.changed) << c.change;
    }

    Tree p, q;
    p.names.emplace_back("turret");
    q.names.emplace_back("barrel");
    const NodeId turret = p.add({.kind = Kind::Name, .value = 0}), barrel = q.add({.kind = Kind::Name, .value = 0});
    EXPECT_EQ(firstDifference(p, turret, q, barrel), (std::pair{turret, barrel}));
}

TEST(SyntaxTree, ACopyIsTheSameTreeInOneRunWithItsNames) {
    Tree from;
    from.names.emplace_back("flare");
    from.names.emplace_back("base");
    const NodeId piece = from.add({.kind = Kind::Name, .value = 1});
    const NodeId speed = from.add({.kind = Kind::Constant, .value = 5, .origin = 9});
    const NodeId spin =
        from.add({.kind = Kind::Instruction, .word = word::Spin, .extra = 1}, std::vector<NodeId>{piece, speed});

    Tree to;
    to.names.emplace_back("turret");
    const NodeId before = incrementLocal(to, 0, 1, 0);
    const std::size_t size = to.size();
    // Three nodes go behind the five already there, which makes 8 with the root last at id 7. Of
    // the names base comes along and flare, which the copied nodes do not use, stays behind; the
    // Name node must point to base's place in the target.
    const NodeId copy = copyTree(from, spin, to);
    EXPECT_EQ(dump(to, copy), "(Instruction SPIN 1 (Name base) (Constant 5))");
    EXPECT_EQ(to.size(), size + 3);
    EXPECT_EQ(copy, to.size() - 1);
    EXPECT_EQ(to.names, (std::vector<std::string_view>{"turret", "base"}));
    EXPECT_EQ(to[to.kid(copy, 1)].origin, 9u);
    EXPECT_EQ(dump(to, before), "(Assign (Local 0) (Binary ADD (Local 0) (Constant 1)))");

    // As deep as the stack machine allows.
    NodeId chain = from.add({.kind = Kind::Local, .value = 0});
    for (int i = 0; i < 200000; ++i) chain = from.add({.kind = Kind::Negate}, std::vector<NodeId>{chain});
    const NodeId deep = copyTree(from, chain, to);
    EXPECT_TRUE(sameTree(from, chain, to, deep));
}

} // namespace
} // namespace quillmar::syntax
