/*
 * Checks two functions by tables alone, with no window or server: modifierWord, which folds key
 * and button state into one word, and clipBlitRect, which cuts an asked rectangle to the surface
 * and the window. Each test walks its rows and compares the result with the expected value in the
 * row, so a new case is one more row.
 */
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

using namespace AM_Platform;

namespace {

// The modifier word: 1 shift, 2 secondary button, 4 control, 8 alt. The secondary button is the
// right one, or the left one with swapped buttons, where a held right button decides.
struct ModifierCase {
    bool shift, control, alt;
    uint32_t buttons;
    bool swapped;
    uint32_t word;
};

TEST(WindowSystem, ModifierWordTable) {
    // The values add up: all three keys give 1 + 4 + 8 = 13, and shift with the right button gives
    // 1 + 2 = 3.
    const ModifierCase cases[] = {
        {false, false, false, 0, false, 0},
        {true, false, false, 0, false, 1},
        {false, true, false, 0, false, 4},
        {false, false, true, 0, false, 8},
        {true, true, true, 0, false, 13},
        {false, false, false, kButtonRight, false, 2},
        {false, false, false, kButtonLeft, false, 0},
        {false, false, false, kButtonMiddle, false, 0},
        {false, false, false, kButtonLeft, true, 2},
        {false, false, false, kButtonRight, true, 0},
        {false, false, false, kButtonLeft | kButtonRight, true, 0},
        {false, false, false, kButtonLeft | kButtonRight, false, 2},
        {true, false, false, kButtonRight, false, 3},
    };
    for (const ModifierCase &c : cases)
        EXPECT_EQ(modifierWord(c.shift, c.control, c.alt, c.buttons, c.swapped), c.word)
            << c.shift << c.control << c.alt << " buttons " << c.buttons << " swapped " << c.swapped;
}

TEST(WindowSystem, BlitRectanglesAreCutToSurfaceAndWindow) {
    const uint8_t pixel[4] = {};
    // 100 by 80 pixels at 400 bytes a row. A single pixel stands behind the pointer, so this
    // surface serves for arithmetic and must not be read as an image.
    const SurfacePixels surface{pixel, 100, 80, 400};
    struct Case {
        DeviceRect asked;
        int32_t windowWidth, windowHeight;
        DeviceRect got;
    };
    // A start at -5 loses 5 of its 20, leaving 15. The fourth row is cut by the window: 95 - 90 =
    // 5 and 72 - 70 = 2. Nothing left gives four zeros, not an empty rectangle at the asked place.
    // The INT32_MAX rows are there for sums such as x + width, which would overflow 32 bits.
    const Case cases[] = {
        {{10, 10, 20, 20}, 200, 200, {10, 10, 20, 20}},
        {{-5, -5, 20, 20}, 200, 200, {0, 0, 15, 15}},
        {{90, 70, 20, 20}, 200, 200, {90, 70, 10, 10}},
        {{90, 70, 20, 20}, 95, 72, {90, 70, 5, 2}},
        {{100, 0, 5, 5}, 200, 200, {0, 0, 0, 0}},
        {{0, 0, -1, 5}, 200, 200, {0, 0, 0, 0}},
        {{INT32_MAX - 1, 0, INT32_MAX, 5}, 200, 200, {0, 0, 0, 0}},
        {{0, 0, INT32_MAX, INT32_MAX}, 200, 200, {0, 0, 100, 80}},
    };
    for (const Case &c : cases) {
        const DeviceRect got = clipBlitRect(c.asked, surface, c.windowWidth, c.windowHeight);
        EXPECT_EQ(got.x, c.got.x);
        EXPECT_EQ(got.y, c.got.y);
        EXPECT_EQ(got.width, c.got.width);
        EXPECT_EQ(got.height, c.got.height) << c.asked.x << "," << c.asked.y;
    }
}

} // namespace
