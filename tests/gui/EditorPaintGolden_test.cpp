// Pixels of the editor's painting on the software context: the edit frames in every selection
// state and colour set, and a tick that repaints one turned knob and nothing else.

#include "support/GoldenImage.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace editorpaintgoldentest {

using namespace guirig;

namespace {

// A knob whose fill shows its value (grey levels) and whose kind flags are set by the test.
class ValueKnob : public StubKnob {
  public:
    // The kind is added to the flags the stub already has, so its own type bits survive.
    ValueKnob(AM_ViewMan *inViewMan, const AM_Rect &inBounds, int32_t inKind = 0)
        : StubKnob(inViewMan, inBounds) {
        typeFlags |= inKind;
        setName("K");
    }
    // The level rises by 0x30 per step from 0x40, so shown = 3 gives 0xD0. It has to stay within 0
    // to 3, as 4 would give 0x100 and spill out of its colour byte.
    void draw(AM_Context *inContext) override {
        const uint32_t level = 0x40 + static_cast<uint32_t>(shown) * 0x30;
        inContext->setColourPacked((level << 24) | (level << 16) | (0x80u << 8) | 0xFFu);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    int shown = 0;
};

// An opaque fill of one colour, so what lies between the knobs is known in every picture.
class Backdrop : public StubPane {
  public:
    using StubPane::StubPane;
    void draw(AM_Context *inContext) override {
        inContext->setColourPacked(0x202830FFu);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
};

struct Editor {
    std::unique_ptr<HeadlessViewMan> viewMan;
    Backdrop *root = nullptr;
    SoftwareContext context;
    Editor(int inWidth, int inHeight) : context(inWidth, inHeight) {
        viewMan = std::make_unique<HeadlessViewMan>(nullptr);
        root = new Backdrop(viewMan.get(),
                            AM_Rect{0, 0, static_cast<float>(inWidth), static_cast<float>(inHeight)});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        // Painting goes to the context set here. The fixture owns it, and the view manager only
        // gets its address.
        viewMan->context = &context;
    }
};

TEST(EditorPaintGolden, EditFramesInEveryStateAndColourSet) {
    Editor editor(200, 120);
    const int32_t kinds[3] = {0, AM_GuiType::kSurface, AM_GuiType::kLit};
    const uint32_t states[4] = {0, AM_ViewControl::kSelected, AM_ViewControl::kInsideSelected,
                                AM_ViewControl::kSelected | AM_ViewControl::kInsideSelected};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Steps of 48 and 38 for knobs of 40 by 30 leave 8 pixels between neighbours, enough
            // to keep the frames apart. The last knob ends at x = 192 and y = 114, inside the 200
            // by 120 picture.
            auto *knob = new ValueKnob(editor.viewMan.get(),
                                       AM_Rect{8.0f + 48.0f * static_cast<float>(column),
                                               8.0f + 38.0f * static_cast<float>(row), 40, 30},
                                       kinds[row]);
            editor.root->addChildControl(knob, -1, false);
            // Edit mode is set in every column, so the first one shows a knob that is editable but
            // not selected.
            knob->setEditState(AM_ViewControl::kEditMode | states[column]);
        }
    }
    editor.viewMan->getPaint().paintAll();
    EXPECT_TRUE(matchesGolden("edit_frames", editor.context));
}

TEST(EditorPaintGolden, ATickRepaintsOnlyTheTurnedKnob) {
    Editor editor(320, 200);
    std::vector<ValueKnob *> knobs;
    for (int i = 0; i < 6; ++i) {
        knobs.push_back(
            new ValueKnob(editor.viewMan.get(), AM_Rect{10.0f + 50.0f * static_cast<float>(i), 20, 40, 40}));
        editor.root->addChildControl(knobs.back(), -1, false);
    }
    // A large neighbour below the knobs, which end at y = 60, that must come through the tick
    // unchanged.
    auto *display = new ValueKnob(editor.viewMan.get(), AM_Rect{10, 80, 300, 100});
    editor.root->addChildControl(display, -1, false);
    editor.root->setEditMode(false);
    editor.viewMan->getPaint().paintAll();
    editor.viewMan->handleTimer(); // empties what the set-up dirtied
    // A copy is needed because the next tick paints into the same buffer.
    const std::vector<uint8_t> before(editor.context.getBuffer(), editor.context.getBuffer() + 320 * 200 * 4);

    // The level goes from 0x40 to 0xD0, so every pixel of the knob changes and can be counted.
    knobs[2]->shown = 3;
    knobs[2]->invalidate();
    // Copied before the tick, because handling the timer uses up the dirty rectangles.
    const AM_Rect dirty = *editor.viewMan->getPaint().getDirtySlot(0);
    editor.viewMan->handleTimer();
    EXPECT_TRUE(matchesGolden("tick_one_knob", editor.context));

    int changedInside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const size_t at = (static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 4;
            const bool same = std::memcmp(&before[at], editor.context.getBuffer() + at, 4) == 0;
            // The right and bottom edges are exclusive, so a width of 40 covers exactly 40
            // columns.
            const bool inside =
                x >= dirty.x && x < dirty.x + dirty.w && y >= dirty.y && y < dirty.y + dirty.h;
            if (!inside)
                ASSERT_TRUE(same) << "pixel " << x << ", " << y << " outside the dirty rectangle changed";
            else if (!same)
                ++changedInside;
        }
    }
    // The dirty rectangle may be larger than the knob, but only the knob's own 40 by 40 pixels may
    // differ.
    EXPECT_EQ(changedInside, 40 * 40);
}

} // namespace

} // namespace editorpaintgoldentest
