// The rectangle functions of the drawing room's geometry.
#include "gui/draw/AM_Geometry.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// The anchor table, written out per part: the expected place of a 10 x 4 rectangle against the
// reference (100, 200, 50, 30) for every part 0..5 on each axis.
TEST(Rectangles, AlignRectCoversAllThirtySixCodes) {
    const AM_Rect reference{100, 200, 50, 30};
    const AM_Rect start{7, 9, 10, 4};
    // Index 0 leaves the axis alone, 1 puts the rectangle before the reference, 2 to 4 at its
    // start, middle and end, and 5 behind it.
    const float wantX[6] = {7, 100 - 10, 100, 100 + (50 - 10) / 2.0f, 100 + 50 - 10, 150};
    const float wantY[6] = {9, 200 - 4, 200, 200 + (30 - 4) / 2.0f, 200 + 30 - 4, 230};
    for (int code = 0; code < 36; ++code) {
        AM_Rect rect = start;
        alignRect(rect, reference, code);
        // The code is 6 * x part + y part. Code 15 has parts 2 and 3: x = 100 and y = 200 + 26 / 2
        // = 213.
        EXPECT_EQ(rect.x, wantX[code / 6]) << code;
        EXPECT_EQ(rect.y, wantY[code % 6]) << code;
        EXPECT_EQ(rect.w, 10);
        EXPECT_EQ(rect.h, 4);
    }
}

TEST(Rectangles, UniteAndBoundingBox) {
    AM_Rect rect{10, 10, 5, 5};
    // The union spans x from 0 to 15 and y from 10 to 32, hence the size 15 x 22.
    uniteRect(rect, AM_Rect{0, 12, 2, 20});
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 10);
    EXPECT_EQ(rect.w, 15);
    EXPECT_EQ(rect.h, 22);

    const float points[] = {3, 4, -1, 8, 5, 2};
    AM_Rect box{1, 1, 1, 1};
    // The old contents of the box must not count: the points span x from -1 to 5 and y from 2 to
    // 8.
    boundingRect(box, points, 3);
    EXPECT_EQ(box.x, -1);
    EXPECT_EQ(box.y, 2);
    EXPECT_EQ(box.w, 6);
    EXPECT_EQ(box.h, 6);
    AM_Rect untouched{1, 1, 1, 1};
    // Fewer than two points, or no points at all, leave the rectangle as it was.
    boundingRect(untouched, points, 1);
    boundingRect(untouched, nullptr, 3);
    EXPECT_EQ(untouched.x, 1);
    EXPECT_EQ(untouched.w, 1);
}

TEST(Rectangles, PrintRectLogsTheLabelAndTheFourValues) {
    LogCapture log;
    printRect(AM_Rect{1, 2, 3, 4}, "bounds");
    EXPECT_TRUE(log.contains("bounds: 1.00 2.00 3.00 4.00"));
}

TEST(Rectangles, HitResizeHandle) {
    struct Case {
        AM_Rect rect;
        float x, y;
        int want;
    };
    // Handles count clockwise from 0 at the top left to 7 at the left edge, and -1 means none. An
    // offset of 4 pixels still hits, as at (104, 54), while (105, 55) misses.
    const Case cases[] = {
        {{0, 0, 10, 10}, 5, 5, -1},       {{0, 0, 10, 10}, 5, 9, 5},       {{0, 0, 20, 20}, 19, 19, 4},
        {{0, 0, 20, 20}, 10, 10, -1},     {{0, 0, 20, 20}, 0, 0, 0},       {{0, 0, 20, 20}, 10, 1, 1},
        {{0, 0, 20, 20}, 19, 1, 2},       {{0, 0, 20, 20}, 19, 10, 3},     {{0, 0, 20, 20}, 1, 19, 6},
        {{0, 0, 20, 20}, 1, 10, 7},       {{0, 0, 20, 20}, 10, 19, 5},     {{0, 0, 20, 20}, 40, 40, -1},
        {{0, 0, 20, 20}, 4, 10, 7},       {{100, 50, 15, 15}, 101, 51, 0}, {{100, 50, 14, 30}, 104, 54, 0},
        {{100, 50, 14, 30}, 105, 55, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hitResizeHandle(c.rect, c.x, c.y), c.want)
            << c.rect.x << "," << c.rect.y << " " << c.rect.w << "x" << c.rect.h << " at " << c.x << ","
            << c.y;
}

} // namespace
