// The frame through the drawing back end at GUI scales 1 and 2: a pane with background, border,
// rounded highlight frame and its edit label; the root view's grid in edit mode; an offscreen pane
// with a "multiply" surface over two colour bands. Faults look like a layer at twice its offset, a
// stale cache or a frame in the wrong corner.

#include "gui/controls/PaneRig.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AggTestRig.h"
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <string>

namespace panegoldentest {

using namespace panerig;

namespace {

// The manager's offscreen contexts are the back end's.
class AggViewMan : public HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        auto *context = new AM_AGG_Context(inWidth, inHeight);
        context->clear();
        return context;
    }
};

struct GoldenEditor : PaneEditor {
    GoldenEditor() : PaneEditor({0, 0, 360, 140}) {
        viewMan = std::make_unique<AggViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new AM_View_Pane(viewMan.get(), {0, 0, 360, 140});
        root->setName("rootPane");
        viewMan->addControl(root, nullptr);
        viewMan->getScripts().clearGUI();
        AM_ViewControl *rootView = viewMan->getRootView();
        dynamic_cast<AM_RootView *>(rootView)->setGridShown(true);
        rootView->geometry().resizeBy(0, 0, 120 - 360, 0, false);

        // A framed pane in edit mode: background, border, the highlight frame on its layer "Fx".
        framed = add<AM_View_Pane>("Pane", {135, 15, 100, 90});
        framed->setName("Framed");
        framed->setColour(colour("Back", 0x3a4f66ffu), 0);
        framed->setColour(colour("Edge", 0xd8e4f0ffu), 1);
        framed->setColour(colour("Glow", 0xffa030ffu), 2);
        framed->readProperty("layer", 0, "Fx");
        framed->receive(nullptr, AM_Message_PageSelected, 1, const_cast<char *>("Fx"));

        // An offscreen pane: a red band and a blue band, a multiply surface, then a grey field.
        layered = add<AM_View_Pane>("Pane", {250, 15, 100, 90});
        layered->readProperty("useOffscreen", 0, "YES");
        spy({250, 15, 100, 45}, layered, 0xe04030ffu);
        spy({250, 60, 100, 45}, layered, 0x3060e0ffu);
        auto *surface = add<AM_View_Surface>("Surface", {0, 0, 32, 32}, layered);
        surface->setCompositing(AM_View_Surface::kOffscreenBuffer);
        surface->readProperty("BlendMode", 0, "multiply");
        spy({270, 30, 60, 60}, layered, 0xc0c0c0c0u);
    }
    void render(AM_Context &ioTarget) {
        root->setVisible(true, -1, false);
        root->setEditMode(false);
        // Edit mode for the root view and the framed pane alone (setEditMode walks the siblings).
        for (AM_ViewControl *control : {static_cast<AM_ViewControl *>(viewMan->getRootView()),
                                        static_cast<AM_ViewControl *>(framed)})
            control->setEditState(control->getEditState() | AM_ViewControl::kEditMode);
        ioTarget.beginDraw();
        root->paint(&ioTarget, root->geometry().getBounds(), true, true, false);
    }
    AM_View_Pane *framed = nullptr;
    AM_View_Pane *layered = nullptr;
};

} // namespace

TEST(PaneGolden, FrameAtScalesOneAndTwo) {
    aggrig::FontFolder fonts;
    for (const float scale : {1.0f, 2.0f}) {
        GoldenEditor editor;
        AM_AGG_Context target(static_cast<int>(360 * scale), static_cast<int>(140 * scale));
        target.setScale(scale);
        target.clear();
        editor.render(target);
        const std::string name = scale == 1.0f ? "pane_frame_1" : "pane_frame_2";
        EXPECT_TRUE(matchesGolden(name, target, GoldenCheck{.tolerance = 2})) << name;
    }
}

} // namespace panegoldentest
