// The view manager's index of control names: a search by name from any control finds what the
// depth-first walk over the tree finds (the walk of the GUI object base is the reference here),
// through renames, deletions, unlinked controls, names used twice and names cut to 31 characters.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace guirig;

class ControlNameIndex : public ::testing::Test {
  protected:
    ControlNameIndex() : viewMan(&vi) {
        root = pane(nullptr, "root");
        viewMan.addControl(root, nullptr);
    }

    StubPane *pane(AM_ViewControl *inParent, const char *inName) {
        auto *control = new StubPane(&viewMan, AM_Rect{0, 0, 10, 10});
        control->setName(inName);
        if (inParent)
            inParent->addChildControl(control, -1, false);
        all.push_back(control);
        return control;
    }

    // Every name asked from every control of the list: the indexed search against the walk.
    void expectSameAsWalk(const std::vector<AM_ViewControl *> &inControls, const std::vector<std::string> &inNames) {
        for (AM_ViewControl *from : inControls)
            for (const std::string &name : inNames)
                EXPECT_EQ(from->findByName(name.c_str()), from->AM_GuiObject::findByName(name.c_str()))
                    << "'" << name << "' from " << from->getName();
    }

    FakeViewInterface vi;
    HeadlessViewMan viewMan;
    StubPane *root = nullptr;
    std::vector<AM_ViewControl *> all;
};

TEST_F(ControlNameIndex, FindsAsTheWalkDoesInReachAndOutOfIt) {
    // root { a { x, dup1 }, dup2 { dup3 }, b }   and a second top-level pane "top2" { y }
    StubPane *a = pane(root, "a");
    StubPane *x = pane(a, "x");
    StubPane *dup1 = pane(a, "dup");
    StubPane *dup2 = pane(root, "dup");
    StubPane *dup3 = pane(dup2, "dup");
    StubPane *b = pane(root, "b");
    StubPane *top2 = pane(nullptr, "top2");
    viewMan.addControl(top2, nullptr); // a sibling of the root pane
    StubPane *y = pane(top2, "y");

    struct Case {
        AM_ViewControl *from;
        const char *name;
        AM_ViewControl *want;
    };
    const Case cases[] = {
        {root, "dup", dup1},  {root, "x", x},          {root, "y", y},      {root, "top2", top2},
        {dup2, "dup", dup2},  {x, "dup", dup1},        {x, "b", nullptr},       {b, "x", nullptr},
        {dup3, "dup", dup3},  {dup3, "a", nullptr},    {b, "root", nullptr}, {a, "y", nullptr},
        {top2, "root", nullptr}, {root, "missing", nullptr}, {root, "", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.from->findByName(c.name), c.want) << "'" << c.name << "' from " << c.from->getName();
    expectSameAsWalk(all, {"root", "a", "x", "dup", "b", "top2", "y", "none", ""});
    EXPECT_EQ(root->findByName(nullptr), nullptr);
}

TEST_F(ControlNameIndex, FollowsRenamesAndDeletions) {
    StubPane *a = pane(root, "a");
    StubPane *knob = pane(a, "knob");
    StubPane *b = pane(root, "b");
    StubPane *other = pane(b, "other");

    knob->setName("renamed");
    EXPECT_EQ(root->findByName("knob"), nullptr);
    EXPECT_EQ(root->findByName("renamed"), knob);

    // Renamed onto a name in use: both are in reach, the first in walk order wins.
    other->setName("renamed");
    EXPECT_EQ(root->findByName("renamed"), knob);
    EXPECT_EQ(b->findByName("renamed"), other);
    knob->setName("knob");
    EXPECT_EQ(root->findByName("renamed"), other);

    // A deleted control leaves the index (and its subtree with it).
    b->unlink();
    delete b;
    all.erase(std::remove(all.begin(), all.end(), b), all.end());
    all.erase(std::remove(all.begin(), all.end(), other), all.end());
    EXPECT_EQ(root->findByName("renamed"), nullptr);
    EXPECT_EQ(root->findByName("b"), nullptr);
    expectSameAsWalk(all, {"root", "a", "knob", "renamed", "b", "other"});
}

TEST_F(ControlNameIndex, UnlinkedAndMovedControlsAreFoundWhereTheyNowAre) {
    StubPane *a = pane(root, "a");
    StubPane *b = pane(root, "b");
    StubPane *loose = pane(a, "loose");
    loose->unlink();
    EXPECT_EQ(root->findByName("loose"), nullptr) << "an unlinked control is out of every walk";
    EXPECT_EQ(loose->findByName("loose"), loose);
    b->addChildControl(loose, -1, false);
    EXPECT_EQ(root->findByName("loose"), loose);
    EXPECT_EQ(a->findByName("loose"), loose) << "b follows a";
    EXPECT_EQ(b->findByName("loose"), loose);
    b->moveBefore(a);
    EXPECT_EQ(a->findByName("loose"), nullptr) << "b now comes before a";
    expectSameAsWalk(all, {"a", "b", "loose"});
}

TEST_F(ControlNameIndex, NamesAreComparedAsStoredCutToThirtyOneCharacters) {
    const std::string name40 = std::string(31, 'n') + "123456789";
    StubPane *cut = pane(root, name40.c_str());
    EXPECT_EQ(root->findByName(name40.substr(0, 31).c_str()), cut);
    EXPECT_EQ(root->findByName(name40.c_str()), nullptr) << "a longer name is a different name";
    expectSameAsWalk(all, {name40, name40.substr(0, 31), name40.substr(0, 30)});
}

} // namespace
