// A golden picture of the composite view: four layers over a background layer (a normal layer, a
// masked layer with a drop shadow, a mask-only layer and a layer with a bump), at (40, 30).

#include "gui/AM_Colour.h"
#include "gui/views/AM_CompositeView.h"

#include "support/GoldenImage.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace compositegoldentest {

namespace {

// Renders a composite view of five layers into software buffers and compares its main buffer with
// a stored picture. The view manager hands out software contexts for offscreen drawing, so the
// pixels can be read without a screen. Each shape fills its bounds as a rectangle or a round
// polygon, and the test puts one shape on each layer. Mask modes and effects are set before
// renderLayers, because the compared buffer holds what that call produced.
class SoftwareViewMan : public guirig::HeadlessViewMan {
  public:
    SoftwareViewMan() : HeadlessViewMan(nullptr) {}
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        return new SoftwareContext(inWidth, inHeight);
    }
};

class Shape : public AM_ViewControl {
  public:
    Shape(AM_ViewMan *inViewMan, const AM_Rect &inBounds, uint32_t inColour, bool inRound)
        : AM_ViewControl(inViewMan, inBounds), myColour(inColour), myRound(inRound) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void draw(AM_Context *inContext) override {
        inContext->setColourPacked(myColour);
        if (!myRound) {
            inContext->fillRectBlended(myGeometry.getBounds());
            return;
        }
        // The points lie 7.5 degrees apart on the ellipse that fits the bounds. For bounds (48,
        // 38, 56, 40), point 0 is (104, 58) and point 12, a quarter turn on, is (76, 78).
        AM_Point points[48];
        for (int i = 0; i < 48; ++i) {
            const float angle = 6.2831853f * static_cast<float>(i) / 48.0f;
            points[i] = {myGeometry.getBounds().x + myGeometry.getBounds().w / 2 * (1 + std::cos(angle)),
                         myGeometry.getBounds().y + myGeometry.getBounds().h / 2 * (1 + std::sin(angle))};
        }
        const AM_Colour paint(nullptr, "paint", myColour);
        inContext->fillPolygonGradient(points, 48, &paint);
    }

  private:
    uint32_t myColour;
    bool myRound;
};

// Slots count from 0 here, while the script names count them from 1; the four parameters are
// copied as one block into the slot's row.
void setEffect(CompositeLayer &ioLayer, int inSlot, int inType, int32_t inP1, int32_t inP2, int32_t inP3,
               int32_t inP4) {
    ioLayer.fxType[inSlot] = inType;
    const int32_t p[4] = {inP1, inP2, inP3, inP4};
    std::memcpy(ioLayer.fxParam[inSlot], p, sizeof p);
}

TEST(CompositeGolden, FourLayersOverABackground) {
    SoftwareViewMan viewMan;
    AM_CompositeView view(&viewMan, {40, 30, 128, 96});
    // A new view already has one layer, so four more give indices 0 to 4.
    for (int i = 0; i < 4; ++i)
        view.addLayer();
    // Shapes take editor coordinates, so the view's corner (40, 30) is added to each offset. The
    // layer index becomes a bit: layer 3 gives 1 << 3 = 8.
    auto add = [&](float inX, float inY, float inW, float inH, uint32_t inColour, bool inRound, int inLayer) {
        view.addChildControl(new Shape(&viewMan, {40 + inX, 30 + inY, inW, inH}, inColour, inRound),
                             1 << inLayer, false);
    };
    add(0, 0, 128, 96, 0x30405CFFu, false, 0);  // background
    add(8, 8, 56, 40, 0xD0A030FFu, true, 1);    // normal
    add(20, 20, 80, 60, 0x60C0F0C0u, false, 2); // masked by layer 1, with a shadow
    add(70, 10, 40, 40, 0xFFFFFFFFu, true, 3);  // mask only
    add(60, 30, 60, 60, 0xE04080FFu, false, 4); // masked by the mask-only layer, with a bump
    view.getLayer(2).maskMode = 1;
    setEffect(view.getLayer(2), 0, 1, 30, 30, 30, 70);
    view.getLayer(3).maskMode = 3;
    view.getLayer(4).maskMode = 1;
    setEffect(view.getLayer(4), 0, 7, 40, 30, 100, 0);
    view.renderLayers();
    const AM_Context *main = view.getOffScreenContext();
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(
        matchesGolden("composite_layers", main->getBuffer(), main->getWidth(), main->getHeight(), check));
}

} // namespace

} // namespace compositegoldentest
