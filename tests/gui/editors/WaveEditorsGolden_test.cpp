// The three editors through the drawing back end at scale 1: the wavetable editor in its three
// modes (morph curve and a selection showing), the strip with thumbnails and a highlighted range,
// and the scale editor over keys and over velocities. Faults show as a curve on the wrong side, a
// morph curve on the wrong waves, thumbnails upside down, dots off their line.

#include "gui/editors/WaveEditorsRig.h"
#include "gui/windows/AggTestRig.h"
#include "support/GoldenImage.h"

#include "gui/AM_Colour.h"
#include "gui/windows/AM_AGG_Context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace waveeditorsgoldentest {

using namespace waveeditorsrig;

namespace {

// A rig with a small palette registered by name, so the images show each part of an editor in its
// own colour and a mixed-up slot is visible.
struct ThemedEditors : WaveEditors {
    ThemedEditors() {
        colour("Panel", 0x1c2430ffu);
        colour("Frame", 0x8090a0ffu);
        colour("Dot", 0xf0f0f0ffu);
        colour("Line", 0x40c0ffffu);
        colour("Text", 0xffffff30u);
        colour("Select", 0xffa030ffu);
        colour("Morph", 0x60ff6080u);
    }
    AM_Colour *colour(const char *inName, uint32_t inWord) {
        auto *c = new AM_Colour(viewMan.get(), inName, inWord);
        viewMan->getRegistry().addColour(c);
        return c;
    }
    // The place in the list is the slot number, and a null entry empties its slot. Names are
    // looked up in the registry, so they have to be among the colours added by the constructor.
    void theme(AM_ViewControl *inControl, const std::vector<const char *> &inColours) {
        for (size_t slot = 0; slot < inColours.size(); ++slot)
            inControl->setColour(inColours[slot] ? viewMan->getRegistry().findColourNamed(inColours[slot])
                                                 : nullptr,
                                 static_cast<int>(slot));
    }
};

// Every wave a different smooth shape, so the morph curve and thumbnails differ from the edited wave.
CurveOscCurveSet shapedCurve() {
    CurveOscCurveSet set = sampleCurve(6);
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int i = 0; i < 6; ++i) {
            // Point 0 is at 0 in every wave, as sin(0) is 0; the rest differ by wave: point 1 is
            // about 0.63 in wave 0 and 0.78 in wave 1. The factor 0.8 keeps all of them inside -1
            // to 1.
            set.pointY[w][i] = 0.8f * std::sin(static_cast<float>(i * (w + 1)) * 0.9f);
            // Points 2 and 5 bend with -1 and the others with 1/3, so both directions of curvature
            // appear in one picture.
            set.curveIn[w][i] = set.curveOut[w][i] = i % 3 == 2 ? -1.0f : 1.0f / 3.0f;
        }
    return set;
}

// Wave w holds w + 1 full sine cycles per 128 values with a peak of 0.9; wave 0, for instance,
// reaches it at value 32.
CurveOscSampleSet shapedTable() {
    CurveOscSampleSet set{};
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int k = 0; k < kWaveValues; ++k)
            set.Wavevalues[w][k] = 0.9f * std::sin(static_cast<float>(k * (w + 1)) * 6.2831853f / 128.0f);
    return set;
}

// Fills the whole sheet with one dark colour first, so blended edges and see-through colours
// always mix with the same ground.
std::unique_ptr<AM_AGG_Context> sheet(int inWidth, int inHeight) {
    auto context = aggrig::clearContext(inWidth, inHeight);
    context->setColourPacked(0x0a0c10ffu);
    context->fillRectBlended({0, 0, static_cast<float>(inWidth), static_cast<float>(inHeight)});
    return context;
}

} // namespace

TEST(WaveEditorsGolden, WavetableEditorInItsThreeModes) {
    aggrig::FontFolder fonts;
    ThemedEditors rig;
    const CurveOscCurveSet curve = shapedCurve();
    AM_View_Multipoint *e = rig.editor({0, 0, 240, 120}, curve);
    const CurveOscSampleSet table = shapedTable();
    rig.engineBlob(rig.tableId, &table, sizeof table);
    rig.theme(e, {"Panel", "Frame", "Dot", "Line", "Text", "Select", "Morph"});
    // The position counts from 1: 3.4 is index 2 plus 0.4 of the way to index 3.
    rig.vi.engineSet(rig.selectId, 3.4f); // edited wave 2, morph between waves 2 and 3
    e->selectPoint(2, true);
    e->selectPoint(4, true);

    // Three editors of 120 with two gaps of 6: 3 x 120 + 12 = 372.
    auto context = sheet(240, 372);
    for (int mode = 0; mode < 3; ++mode) {
        rig.vi.engineSet(rig.modeId, static_cast<float>(mode));
        // moveBy is relative, so the first mode moves by nothing and each later one by 120 + 6,
        // giving tops at 0, 126 and 252. The mode is set before drawing, since one editor draws
        // all three.
        e->geometry().moveBy(0, mode == 0 ? 0.0f : 126.0f, false, false);
        e->draw(context.get());
    }
    EXPECT_TRUE(matchesGolden("wave_editor_modes", *context, {.tolerance = 2}));
}

TEST(WaveEditorsGolden, StripWithThumbnailsAndARange) {
    aggrig::FontFolder fonts;
    ThemedEditors rig;
    AM_View_Multipoint *e = rig.editor({0, 40, 240, 120}, shapedCurve());
    auto *strip = rig.add<AM_View_MultiOrder>("MultiOrder", {0, 2, 400, 30}, "Strip");
    rig.theme(strip, {"Panel", "Frame", nullptr, nullptr, nullptr, "Select", "Line"});
    strip->boundsChanged();
    strip->attachClient(e);
    // No timer runs in the test, so the strip is ticked by hand before it is drawn.
    for (int i = 0; i < 60; ++i)
        strip->timerTick();
    // A plain click on slot 11, then a secondary press on slot 4 whose menu is answered with
    // "morph"; the answer must be queued before that press. The 5 pixels keep both off the slots'
    // edges.
    rig.click(strip, strip->getSlotRect(11).x + 5, 12);
    rig.viewMan->choices = {"morph"};
    rig.press(strip, strip->getSlotRect(4).x + 5, 12, kSecondary);

    auto context = sheet(400, 34);
    strip->draw(context.get());
    EXPECT_TRUE(matchesGolden("wave_order_strip", *context, {.tolerance = 2}));
}

TEST(WaveEditorsGolden, ScaleEditorOverKeysAndVelocities) {
    aggrig::FontFolder fonts;
    ThemedEditors rig;
    auto *scale = rig.add<AM_View_Scale4>("Scale4", {0, 0, 132, 68}, "Zones");
    // The four words differ, and the levels rise and fall, so a curve drawn from the wrong word
    // gives a different picture.
    const KeyVelZones zones = {packZoneWord(30, 55, 80, 100), packZoneWord(20, 127, 90, 40),
                               packZoneWord(10, 40, 70, 120), packZoneWord(0, 60, 100, 127)};
    rig.engineBlob(rig.zonesId, &zones, sizeof zones);
    scale->setPortParameter(0, rig.vi.getParameterInfo(rig.zonesId));
    rig.theme(scale, {"Panel", "Frame", "Dot", "Line"});

    auto context = sheet(132, 142);
    scale->draw(context.get());
    scale->setMode(AM_View_Scale4::kVelocityScale);
    // 68 of height plus a gap of 6; the second drawing ends at 74 + 68 = 142, the sheet's height.
    scale->geometry().moveBy(0, 74, false, false);
    scale->draw(context.get());
    EXPECT_TRUE(matchesGolden("scale_editor_modes", *context, {.tolerance = 2}));
}

} // namespace waveeditorsgoldentest
