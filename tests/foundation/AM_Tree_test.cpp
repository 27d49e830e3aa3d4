/*
 * Checks how AM_Tree nodes link, move, delete and change hosts, using a small labelled subclass.
 * Most checks build a parent with children, make one change, then read the sibling chain back as a
 * string such as "ABCD" while the back and parent links are verified on the way. The deletion
 * tests instead have destructors write to a shared log, which shows the nodes that went away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/AM_Tree.h"

namespace amtreetest {

namespace {

// The log is optional: with a null pointer destruction leaves no trace. A log string must outlive
// every node that points to it, because the write happens in the destructor.
struct Node : AM_Tree {
    Node(std::string inLabel, std::string *ioLog = nullptr) : label(std::move(inLabel)), log(ioLog) {}
    ~Node() override {
        if (log)
            *log += label;
    }
    std::string label;
    std::string *log;
};

// Walks forward from the first child and checks at each step that the backward link names the node
// just visited, so a half-updated move fails here even when the order looks right. A parent with
// no children gives "". The cast requires that every child is a Node.
std::string chain(AM_Tree *inParent) {
    std::string out;
    AM_Tree *previous = nullptr;
    for (AM_Tree *n = inParent->getFirstChild(); n; n = n->getNextSibling()) {
        EXPECT_EQ(n->getPrevSibling(), previous);
        EXPECT_EQ(n->getParent(), inParent);
        out += static_cast<Node *>(n)->label;
        previous = n;
    }
    return out;
}

struct TreeFixture : ::testing::Test {
    void SetUp() override {
        for (const char *label : {"A", "B", "C", "D"}) {
            nodes.push_back(new Node(label));
            root.addChild(nodes.back());
        }
    }
    Node root{"R"};
    // Plain pointers for reaching the nodes by index; destroying this vector deletes no node.
    std::vector<Node *> nodes;
};

TEST_F(TreeFixture, ChildrenAreCountedInOrder) {
    EXPECT_EQ(root.countChildren(), 4);
    EXPECT_EQ(nodes[0]->countChildren(), 0);
    EXPECT_EQ(chain(&root), "ABCD");
}

struct MoveCase {
    const char *name;
    void (*move)(std::vector<Node *> &);
    const char *want;
};

class TreeMoves : public TreeFixture, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(TreeMoves, KeepLinksConsistent) {
    // Every case starts from a new fixture in the order ABCD. With AfterMiddle, D is placed behind
    // B, which gives ABDC.
    GetParam().move(nodes);
    EXPECT_EQ(chain(&root), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TreeMoves,
    ::testing::Values(MoveCase{"FrontOfFirst", [](auto &n) { n[0]->moveToFront(); }, "ABCD"},
                      MoveCase{"BackOfLast", [](auto &n) { n[3]->moveToBack(); }, "ABCD"},
                      MoveCase{"Front", [](auto &n) { n[2]->moveToFront(); }, "CABD"},
                      MoveCase{"Back", [](auto &n) { n[1]->moveToBack(); }, "ACDB"},
                      MoveCase{"BeforeFirst", [](auto &n) { n[3]->moveBefore(n[0]); }, "DABC"},
                      MoveCase{"AfterLast", [](auto &n) { n[0]->moveAfter(n[3]); }, "BCDA"},
                      MoveCase{"AfterMiddle", [](auto &n) { n[3]->moveAfter(n[1]); }, "ABDC"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TreeFixture, UnlinkedNodeIsDeletedAlone) {
    // Unlinking has to come before the delete: deleting a node that is still linked also takes the
    // siblings behind it, so C and D would be lost.
    nodes[1]->unlink();
    EXPECT_EQ(chain(&root), "ACD");
    EXPECT_EQ(nodes[1]->getParent(), nullptr);
    delete nodes[1];
    EXPECT_EQ(chain(&root), "ACD");
}

TEST(AM_Tree, DeletingFirstChildDeletesAllChildrenAndDetaches) {
    std::string log;
    Node root("R");
    Node *a = new Node("A", &log);
    root.addChild(a);
    root.addChild(new Node("B", &log));
    a->addChild(new Node("a", &log));
    delete a;
    // Sorting keeps the test independent of the order in which the destructors run; uppercase
    // sorts before lowercase, hence "ABa".
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, "ABa");
    EXPECT_EQ(root.getFirstChild(), nullptr);
    EXPECT_EQ(root.countChildren(), 0);
}

TEST(AM_Tree, DeletingMiddleNodeCutsChainAtPreviousSibling) {
    std::string log;
    Node root("R");
    Node *a = new Node("A", &log), *b = new Node("B", &log);
    root.addChild(a);
    root.addChild(b);
    root.addChild(new Node("C", &log));
    // C follows B and goes with it, while A stays and becomes the last child.
    delete b;
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, "BC");
    EXPECT_EQ(a->getNextSibling(), nullptr);
    EXPECT_EQ(chain(&root), "A");
}

TEST(AM_Tree, LinkingMovesSubtreeToParentsHost) {
    AM_ObjectHost host(10);
    Node root("R");
    root.setHost(&host);
    Node *a = new Node("A");
    a->addChild(new Node("a"));
    EXPECT_EQ(a->getHost(), getDefaultObjectHost());
    root.addChild(a);
    EXPECT_EQ(a->getHost(), &host);
    EXPECT_EQ(a->getFirstChild()->getHost(), &host);
    // The three are R, A and the nested a: linking A carried its whole subtree over.
    EXPECT_EQ(host.getCount(), 3);
    root.addChild(new Node("B"));
    EXPECT_EQ(host.getCount(), 4);
}

} // namespace

} // namespace amtreetest
