// A view's box: the fill covers the rectangle, the frame runs through the pixel centres of its
// edge, and a missing paint leaves its part out. Faults show as a frame half a pixel off (two
// blurred lines) or a box drawn with the wrong paint.

#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_Paint.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fillandframetest {

namespace {
struct BoxCase {
    bool fill;
    bool frame;
    std::vector<std::string> calls;
};
} // namespace

TEST(FillAndFrame, FillsThenFramesOnThePixelCentresWithWhatIsGiven) {
    const AM_SolidPaint red(ColourValue{1, 0, 0, 1}), blue(ColourValue{0, 0, 1, 1});
    const BoxCase cases[] = {
        {true, true, {"colour 1 0 0 1", "fillRect 2 3 10 6", "colour 0 0 1 1", "strokeRect 2.5 3.5 9 5"}},
        {true, false, {"colour 1 0 0 1", "fillRect 2 3 10 6"}},
        {false, true, {"colour 0 0 1 1", "strokeRect 2.5 3.5 9 5"}},
        {false, false, {}},
    };
    for (const BoxCase &c : cases) {
        RecordingContext context(20, 20);
        context.beginDraw();
        AM_fillAndFrame(context, {2, 3, 10, 6}, c.fill ? &red : nullptr, c.frame ? &blue : nullptr);
        EXPECT_EQ(context.log, c.calls) << "fill " << c.fill << ", frame " << c.frame;
    }
}

} // namespace fillandframetest
