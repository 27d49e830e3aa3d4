// The pane's offscreen painting: the cache, filters and lit children, surfaces in their three
// compositing modes, a multiply surface against the W3C formula, the place of a pane at GUI
// scale 2 and compositing limited to the clip.

#include "gui/controls/PaneRig.h"
#include "gui/views/AM_View_Filters.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace panecompositingtest {

using namespace panerig;

namespace {

// Finds out which context the children of an offscreen pane are painted into and which pixels
// reach the target. A test builds an OffscreenEditor, adds spies and surfaces in the order they
// are to be painted, and calls paintAgain once to fill the cache or twice to see it reused. A
// spy's draw count and last context tell a child rendered into the pane's own context from one
// drawn live, and pixelAt shows the blended result. Child order decides the outcome, since a
// filter or surface changes where the children around it go.
constexpr int32_t kFilter = AM_GuiType::kViewFilter;

// The target has one pixel per unit of the root, so at scale 1 the coordinates in the tests are
// both layout positions and pixel positions.
struct OffscreenEditor : PaneEditor {
    explicit OffscreenEditor(AM_Rect inPane = {40, 30, 100, 80}, AM_Rect inRoot = {0, 0, 200, 150})
        : PaneEditor(inRoot), target(static_cast<int>(inRoot.w), static_cast<int>(inRoot.h)) {
        pane = add<AM_View_Pane>("Pane", inPane);
        pane->readProperty("useOffscreen", 0, "YES");
    }
    // The surface goes in as the next child, so the moment of the call decides which spies it acts
    // on. Its 32 by 32 bounds do not confine the blend: the multiply test reads (90, 70), well
    // outside them.
    AM_View_Surface *surface(int inCompositing, const char *inBlendMode) {
        auto *made = add<AM_View_Surface>("Surface", {0, 0, 32, 32}, pane);
        made->setCompositing(inCompositing);
        made->readProperty("BlendMode", 0, inBlendMode);
        return made;
    }
    // Clearing first matters: a pixel left from the previous paint would otherwise pass for one
    // composited from the cache, and translucent colours would build up.
    void paintAgain() {
        target.clear();
        paint(target);
    }
    SoftwareContext target;
    AM_View_Pane *pane = nullptr;
};

} // namespace

TEST(PaneCompositing, ACachedPaneOnlyCompositesOnTheSecondPaint) {
    OffscreenEditor editor;
    Spy *child = editor.spy({50, 40, 20, 20}, editor.pane, 0xff0000ffu);
    editor.paintAgain();
    EXPECT_EQ(child->draws, 1);
    EXPECT_TRUE(editor.pane->isOffscreenValid());
    EXPECT_EQ(pixelAt(editor.target, 55, 45), 0xff0000ffu);
    editor.paintAgain();
    EXPECT_EQ(child->draws, 1) << "the children are not painted again";
    EXPECT_EQ(pixelAt(editor.target, 55, 45), 0xff0000ffu) << "what the cache holds is composited";
    // "un-cache" renders once more.
    editor.viewMan->choices = {"un-cache"};
    const float point[2] = {45, 35};
    editor.pane->fillEditMenu(point, true);
    editor.paintAgain();
    EXPECT_EQ(child->draws, 2);
    // Edit mode paints straight into the target and drops the cache.
    editor.paint(editor.target, true);
    // This paint did not go through paintAgain, so old pixels are still in the target; only the
    // recorded context proves that the child was drawn straight into it.
    EXPECT_EQ(child->contexts.back(), &editor.target);
    EXPECT_FALSE(editor.pane->isOffscreenValid());
}

TEST(PaneCompositing, ChildrenAfterTheLastFilterDrawStraightIntoTheTarget) {
    OffscreenEditor editor;
    Spy *before = editor.spy({45, 35, 10, 10}, editor.pane);
    Spy *filters[3];
    for (Spy *&filter : filters)
        filter = editor.spy({40, 30, 100, 80}, editor.pane, 0, kFilter);
    Spy *after = editor.spy({60, 50, 10, 10}, editor.pane);
    Spy *last = editor.spy({80, 50, 10, 10}, editor.pane);
    editor.paintAgain();
    AM_Context *offscreen = editor.pane->getOffScreenContext();
    ASSERT_NE(offscreen, nullptr);
    EXPECT_EQ(before->contexts.back(), offscreen);
    for (Spy *filter : filters)
        EXPECT_EQ(filter->contexts.back(), offscreen);
    EXPECT_EQ(after->contexts.back(), &editor.target);
    EXPECT_EQ(last->contexts.back(), &editor.target);
    // With the cache reused, the children after the last filter are still drawn live.
    editor.paintAgain();
    // The first child and the filters live on in the cache, so their counts stay at 1. A child
    // after the last filter never enters the cache, so both paints have to draw it.
    EXPECT_EQ(before->draws, 1);
    EXPECT_EQ(filters[2]->draws, 1);
    EXPECT_EQ(after->draws, 2);
    EXPECT_EQ(after->contexts.back(), &editor.target);
}

TEST(PaneCompositing, ASwitchSurfaceMetWhileTheCacheIsReusedPaintsNothingUntilTheNextSurface) {
    OffscreenEditor editor;
    editor.surface(AM_View_Surface::kSwitchBlendMode, "multiply");
    Spy *switched = editor.spy({50, 40, 10, 10}, editor.pane, 0x00ff00ffu);
    // Ends the reach of the switch surface: the spy added next goes to the target at both paints,
    // while the one before it has nowhere to go once the cache is reused.
    editor.surface(AM_View_Surface::kLiveDrawing, "normal");
    Spy *live = editor.spy({70, 40, 10, 10}, editor.pane, 0x0000ffffu);
    editor.paintAgain();
    EXPECT_EQ(switched->draws, 1);
    EXPECT_EQ(switched->contexts.back(), editor.pane->getOffScreenContext());
    EXPECT_EQ(live->contexts.back(), &editor.target);
    editor.paintAgain();
    EXPECT_EQ(switched->draws, 1) << "no destination: nothing painted";
    EXPECT_EQ(live->draws, 2);
    // The word 0x00ff00ff is opaque green, written as red, green, blue, alpha; pixelAt has red in
    // the low byte and so reads 0xff00ff00.
    EXPECT_EQ(pixelAt(editor.target, 55, 45), 0xff00ff00u) << "the cache still shows it";
}

// The W3C compositing of a multiply layer (premultiplied): co = cs(1 - ab) + cb(1 - as) + cs·cb,
// ao = as + ab - as·ab.
TEST(PaneCompositing, AMultiplySurfaceMatchesTheW3CFormula) {
    // The background is opaque, so ab is 1 and the term cs(1 - ab) drops out. For the opaque layer
    // 0x40c0ffff red is then 64 · 208 / 255, about 52. For 0x80ff2080 premultiplied red is about
    // 64 and as about 0.5, which gives 208 · 0.498 + 64 · 208 / 255, about 156.
    const uint32_t background = 0xd08040ffu, layers[] = {0x40c0ffffu, 0x80ff2080u, 0x20408040u};
    for (const uint32_t layer : layers) {
        OffscreenEditor editor;
        editor.spy({40, 30, 100, 80}, editor.pane, background);
        AM_View_Surface *surface = editor.surface(AM_View_Surface::kOffscreenBuffer, "multiply");
        editor.spy({40, 30, 100, 80}, editor.pane, layer);
        editor.paintAgain();
        EXPECT_NE(surface->getOffScreenContext(), nullptr);
        // The layer's colour as the fill stores it: premultiplied bytes.
        SoftwareContext probe(1, 1);
        probe.beginDraw();
        probe.setColourPacked(layer);
        probe.fillRectBlended({0, 0, 1, 1});
        uint8_t s[4];
        probe.getPixel(s, 0, 0);
        const float b[4] = {0xd0 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f, 1.0f};
        const float as = s[3] / 255.0f, ab = b[3];
        uint8_t got[4];
        editor.target.getPixel(got, 90, 70);
        for (int c = 0; c < 3; ++c) {
            const float cs = s[c] / 255.0f, cb = b[c];
            const float expected = cs * (1 - ab) + cb * (1 - as) + cs * cb;
            EXPECT_NEAR(got[c] / 255.0f, expected, 2.0f / 255.0f) << std::hex << layer << " channel " << c;
        }
        EXPECT_NEAR(got[3] / 255.0f, as + ab - as * ab, 2.0f / 255.0f);
        // Outside the pane the target is untouched.
        EXPECT_EQ(pixelAt(editor.target, 20, 20), 0u);
    }
}

TEST(PaneCompositing, APaneCompositesWhereItStandsAtScaleTwo) {
    OffscreenEditor editor({40, 30, 20, 10});
    editor.spy({40, 30, 20, 10}, editor.pane, 0xff0000ffu);
    SoftwareContext target(400, 300);
    target.setScale(2.0f);
    editor.paint(target);
    // The pane's 20 by 10 units at (40, 30) cover pixels 80 to 119 across and 60 to 79 down. These
    // probes are its first and last pixel, the next two their diagonal neighbours just outside.
    EXPECT_EQ(pixelAt(target, 80, 60), 0xff0000ffu);
    EXPECT_EQ(pixelAt(target, 119, 79), 0xff0000ffu);
    EXPECT_EQ(pixelAt(target, 79, 59), 0u);
    EXPECT_EQ(pixelAt(target, 120, 80), 0u);
    EXPECT_EQ(pixelAt(target, 160, 120), 0u) << "not twice as far";
    // The cache is made in device pixels: 20 units times the scale of 2.
    EXPECT_EQ(editor.pane->getOffScreenContext()->getWidth(), 40);
}

TEST(PaneCompositing, OnlyThePartInTheClipIsComposited) {
    OffscreenEditor editor;
    // The colour has to be translucent: an opaque one gives the same pixel when blended twice, and
    // the checks below could not tell a second blend from none.
    editor.spy({40, 30, 100, 80}, editor.pane, 0x80000080u);
    editor.paintAgain();
    const uint32_t once = pixelAt(editor.target, 100, 60);
    // A dirty rectangle over part of the pane: pixels outside it keep the first blend.
    editor.root->paint(&editor.target, {40, 30, 20, 20}, true, false, false);
    // The clip ends at x 60 and y 50, so (100, 60) lies outside it and (45, 35) inside. The target
    // was not cleared in between.
    EXPECT_EQ(pixelAt(editor.target, 100, 60), once) << "outside the clip: not blended twice";
    EXPECT_NE(pixelAt(editor.target, 45, 35), once) << "inside the clip: composited again";
}

TEST(PaneCompositing, LightsAndBodiesAmongTheChildrenAreRegisteredWithTheirLogLines) {
    installViewEffectControls(); // before the registry is built
    OffscreenEditor editor;
    editor.pane->setName("Lit");
    AM_Rect bounds{50, 40, 20, 20};
    AM_ViewControl *light = editor.viewMan->getRegistry().createControl("ViewLight", &bounds);
    AM_ViewControl *body = editor.viewMan->getRegistry().createControl("ViewPrimitive", &bounds);
    ASSERT_NE(light, nullptr);
    ASSERT_NE(body, nullptr);
    editor.pane->addChildControl(light, -1, false);
    editor.pane->addChildControl(body, -1, false);
    // Capturing starts after the children are added, so the lines looked for below come from the
    // paint.
    LogCapture log;
    editor.paintAgain();
    AM_Context *offscreen = editor.pane->getOffScreenContext();
    EXPECT_EQ(offscreen->getLightCount(), 1);
    EXPECT_EQ(offscreen->getPrimitiveCount(), 1);
    EXPECT_TRUE(log.contains(std::string("Lit adds Light ") + light->getName()));
    EXPECT_TRUE(log.contains(std::string("Lit adds Primitive ") + body->getName()));
}

} // namespace panecompositingtest
