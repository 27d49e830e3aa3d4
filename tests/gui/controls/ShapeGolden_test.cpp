// The seven shape kinds through the drawing back end at GUI scales 1 and 2: each kind at the
// values 0, 0.5 and 1, and at 0.5 with override colours, compared with its golden image. Faults
// show as a pointer on the wrong side, a ring that closes, a star with a spike.

#include "gui/controls/ShapeRig.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace shapegoldentest {

using namespace shaperig;

namespace {

// Side of one grid cell in unscaled units: a 64 unit shape with 4 units of margin on each side, 4
// + 64 + 4. Seven rows of four cells make 288 by 504 units.
constexpr float kCell = 72.0f;

// One row per kind, set up as a theme would.
std::vector<AM_Shape *> themeShapes(ShapeEditor &ioEditor) {
    AM_ViewMan *vm = ioEditor.viewMan.get();
    auto colour = [&](const char *inName, uint32_t inWord) {
        auto *c = new AM_Colour(vm, inName, inWord);
        vm->getRegistry().addColour(c);
        return c;
    };
    AM_Colour *face = colour("Face", 0x3a4f66ffu), *edge = colour("Edge", 0xd8e4f0ffu);
    AM_Colour *glow = colour("Glow", 0xffa030ffu), *shade = colour("Shade", 0x000000ffu);
    AM_Colour *ramp = colour("Ramp", 0x40c0ffffu);
    // The second stop of the ramp hangs below Ramp as its child, at location 1, and is not added
    // to the registry itself.
    auto *rampEnd = new AM_Colour(vm, "RampEnd", 0xff4060ffu);
    rampEnd->setLocation(1.0f);
    ramp->addChild(rampEnd);

    auto *tri = ioEditor.make<AM_ShapeRotateTri>();
    tri->setColour(0, glow);
    auto *ticks = ioEditor.make<AM_ShapeTickRing>();
    ticks->setColour(0, ramp);
    ticks->numTicks = 11;
    ticks->numDivs = 1;
    ticks->divLen = 80;
    ticks->divWidth = 60;
    ticks->innerRadius = 75;
    ticks->outerRadius = 95;
    ticks->tickWidth = 4;
    auto *lolli = ioEditor.make<AM_LolliRect>();
    lolli->setColour(0, face);
    lolli->setColour(1, edge);
    lolli->setColour(2, shade);
    *lolli->getPropertyField(AM_LolliRect::kShadowSize) = 0.8f;
    *lolli->getPropertyField(AM_LolliRect::kShadowAlpha) = 0.5f;
    auto *circ = ioEditor.make<AM_ShapeCirc>();
    circ->setColour(0, ramp);
    circ->setColour(1, glow);
    circ->setColour(2, edge);
    circ->setColour(3, face);
    auto *plate = ioEditor.make<AM_RoundRect>();
    plate->setColour(0, face);
    plate->setColour(1, edge);
    *plate->getPropertyField(AM_RoundRect::kRadius) = 0.16f;
    auto *star = ioEditor.make<AM_ShapeStar>();
    star->setColour(0, glow);
    *star->getPropertyField(AM_ShapeStar::kNumEdges) = 6;
    *star->getPropertyField(AM_ShapeStar::kCornerRadius) = 15;
    *star->getPropertyField(AM_ShapeStar::kEdgeBow) = 50;
    *star->getPropertyField(AM_ShapeStar::kMaxAngle) = 60;
    auto *panel = ioEditor.make<AM_CaptionRect>();
    panel->setColour(0, face);
    panel->setColour(1, ramp);
    panel->setColour(2, edge);
    panel->setColour(3, shade);
    *panel->getPropertyField(AM_CaptionRect::kRadius) = 0.12f;
    *panel->getPropertyField(AM_CaptionRect::kCaption) = 16;
    // This order is the order of the rows in the golden images, so a kind moved or inserted here
    // shifts the rows below it and no longer matches them.
    return {tri, ticks, lolli, circ, plate, star, panel};
}

void drawSheet(AM_Context &ioContext, const std::vector<AM_Shape *> &inShapes, AM_Colour *inOverride1,
               AM_Colour *inOverride2) {
    ioContext.beginDraw();
    ioContext.setColourPacked(0x202428ffu);
    // Covers the whole sheet with an opaque ground first, so that soft edges and see-through parts
    // of the shapes blend with a known colour.
    ioContext.fillRectBlended({0, 0, 4 * kCell, kCell * static_cast<float>(inShapes.size())});
    for (size_t row = 0; row < inShapes.size(); ++row)
        for (int column = 0; column < 4; ++column) {
            // For the circ (row 3) at value 1 (column 2) this gives x = 2 * 72 + 4 = 148 and y = 3
            // * 72 + 4 = 220.
            const AM_Rect rect = {column * kCell + 4, static_cast<float>(row) * kCell + 4, 64, 64};
            // Columns 0 to 2 give 0, 0.5 and 1. Column 3 would give 1.5, so it is set to 0.5, the
            // value of column 1, and can be compared with it for the effect of the override
            // colours.
            const float value = column == 3 ? 0.5f : 0.5f * static_cast<float>(column);
            if (column == 3)
                inShapes[row]->draw(&ioContext, rect, value, 0, 1, inOverride1, inOverride2);
            else
                inShapes[row]->drawDefault(&ioContext, rect, value);
        }
}

TEST(ShapeGolden, EveryKindAtThreeValuesAndWithOverridesMatchesItsGoldens) {
    ShapeEditor editor;
    const std::vector<AM_Shape *> shapes = themeShapes(editor);
    // Pure green and pure red are none of the theme's colours, so a fourth column that ignores an
    // override stands out.
    AM_Colour *override1 = editor.colour("green"), *override2 = editor.colour("red");
    for (const auto &[scale, golden] : {std::pair{1.0f, "shapes_1"}, std::pair{2.0f, "shapes_2"}}) {
        SCOPED_TRACE(golden);
        // The surface is sized in pixels while the sheet is drawn in units: 288 by 504 at scale 1,
        // 576 by 1008 at scale 2.
        AM_AGG_Context context(static_cast<int>(4 * kCell * scale),
                               static_cast<int>(kCell * static_cast<float>(shapes.size()) * scale));
        context.setScale(scale);
        drawSheet(context, shapes, override1, override2);
        GoldenCheck check;
        check.tolerance = 2;
        EXPECT_TRUE(matchesGolden(golden, context, check));
    }
}

// A knob's ring redrawn on the editor's long-lived context after its value, place, colour, radius
// or the GUI scale changed gives the pixels of the same draw on a context that never drew it.
TEST(ShapeGolden, ARingRedrawnAfterAChangeEqualsAFreshDraw) {
    ShapeEditor editor;
    auto *ring = editor.make<AM_ShapeCirc>();
    ring->setColour(0, editor.colour("red"));
    ring->setColour(1, editor.colour("green"));
    ring->setColour(2, editor.colour("blue"));
    ring->setColour(3, editor.colour("white"));
    // The same object as in slot 0. drawStep changes its value in place without calling setColour
    // on the ring, so the new colour has to be noticed from the colour itself.
    AM_Colour *first = editor.colour("red");
    struct Step {
        const char *what;
        float scale;
        AM_Rect rect;
        float value;
        uint32_t firstColour;
        float outerRadius;
    };
    // The order matters, since each draw on the warm context follows the one above it. "a new
    // value" differs from the step before in the value alone, "GUI scale 1.5" in the scale alone,
    // and "back to the old value" returns to a picture drawn earlier.
    const Step steps[] = {
        {"first draw", 2, {4, 4, 64, 64}, 0.3f, 0xff0000ffu, 0.45f},
        {"the same knob", 2, {4, 4, 64, 64}, 0.3f, 0xff0000ffu, 0.45f},
        {"another knob of the size", 2, {80, 4, 64, 64}, 0.3f, 0xff0000ffu, 0.45f},
        {"a new value", 2, {80, 4, 64, 64}, 0.8f, 0xff0000ffu, 0.45f},
        {"back to the old value", 2, {4, 4, 64, 64}, 0.3f, 0xff0000ffu, 0.45f},
        {"its colour changed", 2, {4, 4, 64, 64}, 0.3f, 0x20c0a0ffu, 0.45f},
        {"its radius changed", 2, {4, 4, 64, 64}, 0.3f, 0x20c0a0ffu, 0.40f},
        {"GUI scale 1.5", 1.5f, {4, 4, 64, 64}, 0.3f, 0x20c0a0ffu, 0.40f},
        {"GUI scale 1", 1, {4, 4, 64, 64}, 0.3f, 0x20c0a0ffu, 0.40f},
        {"GUI scale 2 again", 2, {4, 80, 64, 64}, 0.3f, 0x20c0a0ffu, 0.40f},
    };
    AM_AGG_Context warm(300, 300);
    auto drawStep = [&](AM_AGG_Context &ioContext, const Step &inStep) {
        first->setPacked(inStep.firstColour);
        *ring->getPropertyField(AM_ShapeCirc::kRO0) = inStep.outerRadius;
        *ring->getPropertyField(AM_ShapeCirc::kRO1) = inStep.outerRadius;
        ioContext.setScale(inStep.scale);
        // Removes what the previous step left on the warm surface. Without it a knob moved from x
        // 4 to x 80 would leave its old ring behind and the comparison would fail.
        ioContext.clear();
        ioContext.beginDraw();
        ring->drawDefault(&ioContext, inStep.rect, inStep.value);
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        AM_AGG_Context fresh(300, 300);
        drawStep(fresh, step);
        drawStep(warm, step);
        // The first byte that differs (the whole surface when none does).
        const std::ptrdiff_t bytes = 300 * 300 * 4;
        // On a failure the message gives the offset of the first differing byte out of 360000;
        // divided by 4 it is the index of the pixel.
        const auto differs = std::mismatch(warm.getBuffer(), warm.getBuffer() + bytes, fresh.getBuffer());
        EXPECT_EQ(differs.first - warm.getBuffer(), bytes);
    }
}

} // namespace

} // namespace shapegoldentest
