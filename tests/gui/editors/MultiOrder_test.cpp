// The wave order strip: the glide, the highlighted range that shrinks while thumbnails rebuild one
// per tick, exchange, a move in a strip too narrow for its boxes, and attaching only wavetable
// editors (by script property and by the edit menu).

#include "gui/editors/WaveEditorsRig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace multiordertest {

using namespace waveeditorsrig;

namespace {

// Tests that press on slots first run 40 ticks, so that the glide has ended and the boxes stand
// where slotX() reads them.
struct StripEditors : WaveEditors {
    explicit StripEditors(AM_Rect inStrip = {10, 130, 200, 16}) {
        editorControl = editor();
        strip = add<AM_View_MultiOrder>("MultiOrder", inStrip, "Strip");
        strip->boundsChanged();
        strip->attachClient(editorControl);
    }
    void ticks(int inCount) {
        for (int i = 0; i < inCount; ++i)
            strip->timerTick();
    }
    // The centre of a slot's box.
    float slotX(int inSlot) const {
        const AM_Rect &r = strip->getSlotRect(inSlot);
        return r.x + r.w / 2;
    }
    float slotY() const { return strip->getSlotRect(0).y + 5; }
    // The stream hands over text and size on fclose, so they are read after it. The buffer comes
    // from malloc and is freed here once the string has its own copy.
    std::string written() {
        char *text = nullptr;
        size_t size = 0;
        FILE *file = open_memstream(&text, &size);
        strip->writeProperties(file);
        std::fclose(file);
        std::string result(text, size);
        std::free(text);
        return result;
    }
    AM_View_Multipoint *editorControl = nullptr;
    AM_View_MultiOrder *strip = nullptr;
};

// Views the engine side's bytes in place, so checks through it see what was sent, not the editor's
// own copy.
const CurveOscCurveSet &engineCurve(const WaveEditors &inRig) {
    return *reinterpret_cast<const CurveOscCurveSet *>(inRig.blob(inRig.curveId));
}

} // namespace

// Slot 0 glides from 8/17 to 0. Eight ticks of 0.4 times the distance bring it from 0.4706 to
// about 0.0079, the ninth takes off 0.005, and the tenth lands on 0 exactly.
TEST(MultiOrder, BoxesGlideByFourTenthsThenByHalfAPercent) {
    StripEditors rig;
    const float start = 8.0f / 17.0f;
    EXPECT_EQ(rig.strip->getPosition(0), start);
    float position = start;
    bool crept = false;
    // The bound of 40 ends the loop even if the glide stalls; the check on position after it then
    // fails.
    for (int tick = 0; tick < 40 && position != 0.0f; ++tick) {
        const float d = 0.0f - position;
        rig.strip->timerTick();
        const float now = rig.strip->getPosition(0);
        if (std::fabs(d) > 0.01f) {
            EXPECT_FLOAT_EQ(now, position + 0.4f * d) << tick;
        } else if (std::fabs(d) > 0.005f) {
            EXPECT_FLOAT_EQ(now, position - 0.005f) << tick;
            crept = true;
        } else {
            EXPECT_EQ(now, 0.0f);
        }
        position = now;
    }
    // Without this the test could pass with the middle branch not once taken, if the steps jumped
    // over the range 0.005 to 0.01.
    EXPECT_TRUE(crept);
    EXPECT_EQ(position, 0.0f);
    EXPECT_EQ(rig.strip->getPosition(15), 15.0f / 16.0f);
    const AM_Rect &r = rig.strip->getSlotRect(15);
    // The boxes are spaced over 200 - 6 = 194 pixels, so box 15 starts at 13.5 + 181.875 =
    // 195.375. With a pitch of 12.125 and a width of 10.25, 1.875 pixels stay free between
    // neighbours.
    EXPECT_FLOAT_EQ(r.x, 10 + 3.5f + 194 * 15.0f / 16.0f);
    EXPECT_FLOAT_EQ(r.w, (200 - 6 - 30) / 16.0f);
}

TEST(MultiOrder, ThumbnailsRebuildOnePerTickFromTheClient) {
    StripEditors rig;
    // Attaching the client marked all 16 slots, and the ticks then work them off from slot 0
    // upwards.
    EXPECT_EQ(rig.strip->getPendingRebuilds(), 16);
    rig.ticks(1);
    EXPECT_FALSE(rig.strip->isSlotDirty(0));
    EXPECT_TRUE(rig.strip->isSlotDirty(1));
    const float *peaks = rig.editorControl->getPeakSummary(0, 20);
    const std::vector<float> want(peaks, peaks + 20);
    // A thumbnail holds heights within the box: silence lies at 0.5, a peak of 1 at 0.1 and a peak
    // of -1 at 0.9.
    for (int j = 0; j < 20; ++j)
        EXPECT_FLOAT_EQ(rig.strip->getThumbnail(0)[j], 0.5f - 0.4f * want[j]);
    rig.ticks(15);
    EXPECT_EQ(rig.strip->getPendingRebuilds(), 0);
}

TEST(MultiOrder, MorphFromSlot2With9CurrentShrinksAfterTwoTicksWhileThumbnailsRebuild) {
    StripEditors rig;
    rig.ticks(40);
    rig.click(rig.strip, rig.slotX(9), rig.slotY());
    EXPECT_EQ(rig.strip->getCurrentSlot(), 9);
    EXPECT_EQ(rig.editorControl->getSelectedWave(), 9);
    rig.viewMan->choices = {"morph"};
    rig.press(rig.strip, rig.slotX(2), rig.slotY(), kSecondary);
    EXPECT_EQ(rig.viewMan->menus.back(), (std::vector<std::string>{"morph", "duplicate", "exchange"}));
    EXPECT_EQ(rig.strip->getAnchorSlot(), 2);
    // Wave 5 lies 3/7 of the way from wave 2 to wave 9 and should come out at -0.4. The tolerance
    // leaves room for the rounding of the interpolation.
    EXPECT_NEAR(engineCurve(rig).pointY[5][1], -0.5f + 0.02f * 5, 1e-5f);
    // The two ends of the morph keep their waves, so just the slots between them, 3 to 8, need new
    // thumbnails.
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ(rig.strip->isSlotDirty(slot), slot >= 3 && slot <= 8) << slot;

    // The anchor after each tick: it waits through the first one, then moves one slot a tick until
    // it meets the current slot 9.
    const int anchors[8] = {2, 3, 4, 5, 6, 7, 8, 9};
    for (int tick = 0; tick < 8; ++tick) {
        rig.ticks(1);
        EXPECT_EQ(rig.strip->getAnchorSlot(), anchors[tick]) << "tick " << tick + 1;
        // Slots 3 to 8 take the first six ticks, one each; the last two ticks just move the
        // anchor.
        if (tick < 6) {
            EXPECT_FALSE(rig.strip->isSlotDirty(3 + tick))
                << "slot " << 3 + tick << " rebuilt at tick " << tick + 1;
        }
        // The next slot must still be dirty, which proves that a tick rebuilds no more than one.
        // The bound is 5 because slot 8 is the last dirty one.
        if (tick < 5) {
            EXPECT_TRUE(rig.strip->isSlotDirty(4 + tick));
        }
    }
    EXPECT_EQ(rig.strip->getCurrentSlot(), 9);
}

TEST(MultiOrder, RightClickOnTheCurrentSlotSelectsIt) {
    StripEditors rig;
    rig.ticks(40);
    rig.click(rig.strip, rig.slotX(4), rig.slotY());
    EXPECT_EQ(rig.strip->getCurrentSlot(), 4);
    // On the current slot the secondary button acts as a plain selection, so no menu may open.
    rig.click(rig.strip, rig.slotX(4), rig.slotY(), kSecondary);
    EXPECT_TRUE(rig.viewMan->menus.empty());
    EXPECT_EQ(rig.strip->getCurrentSlot(), 4);
    EXPECT_EQ(rig.editorControl->getSelectedWave(), 4);
    // No choice is queued here, so the menu comes back empty-handed and the current slot stays at
    // 4.
    rig.click(rig.strip, rig.slotX(6), rig.slotY(), kSecondary);
    EXPECT_EQ(rig.viewMan->menus.size(), 1u) << "another slot opens the menu";
    EXPECT_EQ(rig.strip->getCurrentSlot(), 4);
}

TEST(MultiOrder, ExchangeOf1And5MovesWave1ToPlace5) {
    StripEditors rig;
    rig.ticks(40);
    rig.click(rig.strip, rig.slotX(1), rig.slotY());
    rig.viewMan->choices = {"exchange"};
    rig.press(rig.strip, rig.slotX(5), rig.slotY(), kSecondary);
    const CurveOscCurveSet &c = engineCurve(rig);
    // Point 0 of sample wave w has the value 0.02 * w, which serves as a tag to follow a wave. The
    // exchange is no swap of two: waves 2 to 5 each move down one place to make room.
    EXPECT_FLOAT_EQ(c.pointY[5][0], 0.02f * 1);
    for (int w = 1; w < 5; ++w)
        EXPECT_FLOAT_EQ(c.pointY[w][0], 0.02f * static_cast<float>(w + 1)) << w;
    // Both ends count here, unlike after a morph, because the waves at places 1 and 5 changed too.
    for (int slot = 1; slot <= 5; ++slot)
        EXPECT_TRUE(rig.strip->isSlotDirty(slot));
}

TEST(MultiOrder, DuplicateAndControlAltCopyTheCurrentWave) {
    StripEditors rig;
    rig.ticks(40);
    rig.click(rig.strip, rig.slotX(3), rig.slotY());
    rig.viewMan->choices = {"duplicate"};
    rig.press(rig.strip, rig.slotX(7), rig.slotY(), kSecondary);
    EXPECT_FLOAT_EQ(engineCurve(rig).pointY[7][0], 0.06f);
    // The shortcut copies on the press itself and returns false, so no drag follows. Wave 3's tag,
    // 0.06, shows which wave arrived.
    EXPECT_FALSE(rig.press(rig.strip, rig.slotX(11), rig.slotY(), kControl | kAlt));
    EXPECT_FLOAT_EQ(engineCurve(rig).pointY[11][0], 0.06f);
}

TEST(MultiOrder, AControlDragReordersAndTheBoxesGlideToTheirPlaces) {
    StripEditors rig;
    rig.ticks(40);
    rig.click(rig.strip, rig.slotX(2), rig.slotY());
    ASSERT_TRUE(rig.press(rig.strip, rig.slotX(2), rig.slotY(), kControl));
    EXPECT_EQ(rig.strip->getDragMode(), AM_View_MultiOrder::kMove);
    rig.drag(rig.strip, rig.slotX(6), rig.slotY(), kControl);
    EXPECT_EQ(rig.strip->getDropSlot(), 6);
    // Slots past the drop place keep their targets; slots 3 to 6 lie between the old and the new
    // place and shift left by one.
    EXPECT_EQ(rig.strip->getTarget(7), 7.0f / 16.0f);
    EXPECT_EQ(rig.strip->getTarget(3), 2.0f / 16.0f) << "the others close the gap";
    rig.release(rig.strip, rig.slotX(6), rig.slotY(), kControl);
    EXPECT_EQ(rig.strip->getCurrentSlot(), 6);
    EXPECT_EQ(rig.editorControl->getSelectedWave(), 6);
    // The tags after the move: old wave 2 (0.04) is at place 6 and old wave 3 (0.06) has moved
    // down to place 2.
    EXPECT_FLOAT_EQ(engineCurve(rig).pointY[6][0], 0.04f);
    EXPECT_FLOAT_EQ(engineCurve(rig).pointY[2][0], 0.06f);
    EXPECT_EQ(rig.strip->getDragMode(), AM_View_MultiOrder::kSelect);
}

// Below a width of 36 the boxes have a negative width; the drop slot still stays within 0..15.
TEST(MultiOrder, ANarrowStripKeepsTheDropSlotInRange) {
    // At a width of 30 a box is (30 - 6 - 30) / 16 = -0.375 pixels wide, so a slot search by box
    // edges has nothing ordinary to go on.
    StripEditors rig({10, 130, 30, 16});
    rig.ticks(40);
    // The strip covers x from 10 to 40: two positions lie inside, one on its right edge and two
    // far out on either side.
    for (float x : {-500.0f, 5.0f, 25.0f, 40.0f, 900.0f}) {
        ASSERT_TRUE(rig.press(rig.strip, 20, 135, kControl));
        rig.drag(rig.strip, x, 135, kControl);
        EXPECT_GE(rig.strip->getDropSlot(), 0);
        EXPECT_LE(rig.strip->getDropSlot(), 15);
        rig.release(rig.strip, x, 135, kControl);
        EXPECT_GE(rig.editorControl->getSelectedWave(), 0);
        EXPECT_LE(rig.editorControl->getSelectedWave(), 15);
    }
    // Drawing has no check of its own; it must just come through with the negative widths.
    SoftwareContext context(100, 200);
    context.beginDraw();
    rig.strip->draw(&context);
}

TEST(MultiOrder, OnlyAWavetableEditorBecomesTheClient) {
    StripEditors rig;
    EXPECT_NE(rig.written().find("\nPROPERTY control='Strip' name='clientmultipoint' id='1' value='Editor'"),
              std::string::npos);
    auto *knob = rig.add<StubKnob>("Knob", {300, 10, 40, 40}, "Knobby");
    ASSERT_NE(knob, nullptr);
    {
        LogCapture log;
        // The knob exists under that name but is of the wrong type, so it is treated as a missing
        // pane. The link to the old editor is dropped on both sides even though no new one
        // follows.
        rig.strip->readProperty("clientmultipoint", 1, "Knobby");
        EXPECT_EQ(rig.strip->getClient(), nullptr);
        EXPECT_TRUE(log.contains("WOOOPS... Strip wants clientpane Knobby, but it doesn't exist..."));
        EXPECT_EQ(rig.editorControl->getClient(), nullptr) << "the old client let go";
    }
    EXPECT_EQ(rig.written().find("clientmultipoint"), std::string::npos);
    rig.strip->readProperty("clientmultipoint", 1, "Editor");
    EXPECT_EQ(rig.strip->getClient(), rig.editorControl);
    EXPECT_EQ(rig.editorControl->getClient(), rig.strip);
}

TEST(MultiOrder, TheEditMenuOffersTheWavetableEditors) {
    StripEditors rig;
    // The strip starts detached, so the link checked below can come only from the menu choice.
    rig.strip->attachClient(nullptr);
    auto *second = rig.add<AM_View_Multipoint>("MultiPoint", {300, 200, 200, 100}, "Other");
    rig.viewMan->choices = {"Attach MultiPoint/Other"};
    const float point[2] = {20, 135};
    rig.strip->fillEditMenu(point, true);
    EXPECT_EQ(rig.strip->getClient(), second);
    EXPECT_EQ(second->getClient(), rig.strip);
    EXPECT_EQ(rig.strip->getPendingRebuilds(), 16);
}

TEST(MultiOrder, EitherSideMayBeDeletedFirst) {
    StripEditors rig;
    // The editor is taken out of its parent before it is deleted; its destructor must then clear
    // the strip's pointer, or the ticks below would read freed memory.
    rig.editorControl->unlink();
    delete rig.editorControl;
    EXPECT_EQ(rig.strip->getClient(), nullptr);
    rig.ticks(3);
    auto *editor = rig.add<AM_View_Multipoint>("MultiPoint", {300, 200, 200, 100}, "Again");
    rig.strip->attachClient(editor);
    rig.strip->unlink();
    // From here on the rig's strip and editorControl both dangle, so only the local editor may be
    // used.
    delete rig.strip;
    EXPECT_EQ(editor->getClient(), nullptr);
}

} // namespace multiordertest
