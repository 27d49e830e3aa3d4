// A gesture a control hands on to its parent: the drags and the release follow only a press the
// parent took, and the release ends the gesture.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include "gui/AM_ParentGesture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace parentgesturetest {

using namespace guirig;

namespace {

// Notes the x of every drag and release it gets.
class Recorder : public AM_ViewControl {
  public:
    Recorder(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    const char *getTypeName() const override { return "Knob"; }
    void mouseDrag(float inX, float, uint32_t) override { drags.push_back(inX); }
    void mouseUp(float inX, float, uint32_t) override { ups.push_back(inX); }
    std::vector<float> drags, ups;
};

// The view manager is built with the address of vi, so vi is declared before it and destroyed
// after it. The controls nest as root, then parent, then child; the raw pointers are just
// shortcuts into that tree.
struct Editor {
    Editor() {
        registerStubControls();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 400, 300});
        viewMan->addControl(root, nullptr);
        parent = new Recorder(viewMan.get(), AM_Rect{10, 10, 100, 100});
        root->addChildControl(parent, -1, false);
        child = new Recorder(viewMan.get(), AM_Rect{20, 20, 30, 30});
        parent->addChildControl(child, -1, false);
    }
    FakeViewInterface vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    StubPane *root = nullptr;
    Recorder *parent = nullptr;
    Recorder *child = nullptr;
};

} // namespace

TEST(ParentGesture, DragsAndTheReleaseFollowOnlyAPressTheParentTook) {
    for (const bool took : {true, false}) {
        Editor editor;
        // The gesture calls take this flag by reference and release clears it, so a copy is passed
        // and took stays intact for the expected values. With took true the parent notes drags 1
        // and 2 and release 3; with took false it notes nothing.
        bool parentTookPress = took;
        AM_ParentGesture::drag(*editor.child, parentTookPress, 1, 0, 0);
        AM_ParentGesture::drag(*editor.child, parentTookPress, 2, 0, 0);
        AM_ParentGesture::release(*editor.child, parentTookPress, 3, 0, 0);
        const std::vector<float> drags = took ? std::vector<float>{1, 2} : std::vector<float>{};
        const std::vector<float> ups = took ? std::vector<float>{3} : std::vector<float>{};
        EXPECT_EQ(editor.parent->drags, drags) << took;
        EXPECT_EQ(editor.parent->ups, ups) << took;
        EXPECT_FALSE(parentTookPress) << "the release ends the gesture";
        // The child hands the gesture on and must not get the events itself.
        EXPECT_TRUE(editor.child->drags.empty() && editor.child->ups.empty());
    }
}

TEST(ParentGesture, AControlWithoutAParentEndsTheGestureAlone) {
    Editor editor;
    // This control is never added to a tree, so it has no parent and nothing but this test deletes
    // it. That happens before editor, and with it the view manager, goes out of scope.
    auto *loose = new Recorder(editor.viewMan.get(), AM_Rect{0, 0, 10, 10});
    bool parentTookPress = true;
    AM_ParentGesture::drag(*loose, parentTookPress, 1, 0, 0);
    AM_ParentGesture::release(*loose, parentTookPress, 2, 0, 0);
    EXPECT_FALSE(parentTookPress);
    // The parent inside the editor's tree belongs to another control, so it must not receive the
    // loose one's events.
    EXPECT_TRUE(editor.parent->drags.empty() && editor.parent->ups.empty());
    delete loose;
}

} // namespace parentgesturetest
