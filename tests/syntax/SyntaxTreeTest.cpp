#include "quillmar/SyntaxTree.h"
#include "quillmar/Instructions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace quillmar::syntax {
namespace {

// x = x + 1; with its statement's children collected while the value is built.
NodeId incrementLocal(Tree& tree, std::int32_t local, std::int32_t by, std::uint32_t origin) {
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
    const Tree copy = tree;
    Tree moved = std::move(tree);
    EXPECT_EQ(dump(copy, first), "(Assign (Local 1) (Binary ADD (Local 1) (Constant 2)))");
    EXPECT_EQ(dump(moved, first), "(Assign (Local 1) (Binary ADD (Local 1) (Constant 2)))");
    // NOLINTNEXTLINE(bugprone-use-after-move): the tree moved from is built again
    tree.clear();
    const NodeId again = incrementLocal(tree, 3, 4, 0);
    EXPECT_EQ(again, 4u);
    EXPECT_EQ(dump(tree, again), "(Assign (Local 3) (Binary ADD (Local 3) (Constant 4)))");
    moved = std::move(tree);
    EXPECT_EQ(dump(moved, again), "(Assign (Local 3) (Binary ADD (Local 3) (Constant 4)))");
    // NOLINTNEXTLINE(bugprone-use-after-move)
    EXPECT_EQ(tree.size(), 0u);
}

TEST(SyntaxTree, AChainAsDeepAsTheMachineAllowsDumpsAndCompares) {
    Tree a;
    constexpr int Depth = 200000;
    NodeId chain = a.add({.kind = Kind::Local, .value = 0});
    for (int i = 0; i < Depth; ++i) {
        const NodeId one = a.add({.kind = Kind::Constant, .value = 1});
        chain = a.add({.kind = Kind::Binary, .word = word::Sub}, std::vector<NodeId>{chain, one});
    }
    const std::string text = dump(a, chain);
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
        Tree changed = b;
        c.apply(changed, y);
        EXPECT_FALSE(sameTree(a, x, changed, y)) << c.change;
    }

    Tree p, q;
    p.names.emplace_back("turret");
    q.names.emplace_back("barrel");
    EXPECT_FALSE(sameTree(p, p.add({.kind = Kind::Name, .value = 0}), q, q.add({.kind = Kind::Name, .value = 0})));
    EXPECT_FALSE(sameTree(p, p.add({.kind = Kind::Block}), q, q.add({.kind = Kind::Break})));
}

} // namespace
} // namespace quillmar::syntax
