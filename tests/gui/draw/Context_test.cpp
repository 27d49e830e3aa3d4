/*
 * Drives a drawing context through its base-class rules: surface and pixel access, colour and
 * paint state, lights, text shortening, clips and defaults. Most checks sit in a table of named
 * functions that one parameterised test runs, so a new case needs only a new table row. The longer
 * clip, text and default checks are tests of their own. Each check builds its own context, so no
 * state passes from one to the next, but inside a check the order of calls matters, because the
 * context keeps its buffer, paint, tint and clip stack between calls.
 */
#include "gui/draw/AM_Context.h"
#include "gui/AM_Colour.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace contexttest {

namespace {

// A text measure of 308 for 40 characters (7.7 each), as a font would give.
class MeasuredContext : public SoftwareContext {
  public:
    // The width grows with the length alone, so the expected cut positions can be worked out by
    // hand without a font.
    float getTextWidth(const char *inText) override { return 7.7f * static_cast<float>(std::strlen(inText)); }
};

class CountingLight : public AM_ContextLight {
  public:
    // Counting the calls shows whether a light was accepted: a light that is turned away must not
    // be prepared either.
    void prepare() override { ++prepared; }
    bool illuminate(AM_Context *, AM_ContextPrimitive *, const float[3], float[3], float *) override {
        return false;
    }
    float getExponentFactor() const override { return 1.0f; }
    float getSpecularity() const override { return 0.0f; }
    const ColourValue *getLightColour() const override { return nullptr; }
    int prepared = 0;
};

// Joins the four bytes in buffer order, R first, so that a mismatch prints the whole pixel instead
// of one channel.
std::string pixelText(const AM_Context &inContext, int inX, int inY) {
    uint8_t p[4];
    inContext.getPixel(p, inX, inY);
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
           std::to_string(p[3]);
}

// The check is a plain function pointer, so the lambdas in the table can't capture anything and
// must build what they use.
struct EdgeCase {
    const char *name;
    void (*check)();
};

const EdgeCase kEdgeCases[] = {
    {"SmallerSizeKeepsTheBufferAndClearZeroesOnlyTheNewArea",
     [] {
         SoftwareContext c(20, 20);
         // Each pixel gets its own index in the low bytes, so a byte found later tells which old
         // pixel it came from.
         for (int y = 0; y < 20; ++y)
             for (int x = 0; x < 20; ++x)
                 c.setPixel(x, y, 0xFF000000u | uint32_t(x + 20 * y));
         const uint8_t *before = c.getBuffer();
         c.setSize(10, 10);
         EXPECT_EQ(c.getBuffer(), before);
         EXPECT_EQ(c.getWidth(), 10);
         // Pixel 399 holds 0xFF00018F, and its first byte is 0x8F = 143 = 399 % 256. Reading it
         // after the resize is valid only because the 20 x 20 buffer is kept.
         EXPECT_EQ(before[4 * 399], 399 % 256); // old pixels stay
         c.clear();
         // The new area is 10 * 10 * 4 = 400 bytes, counted from the start of the buffer and not
         // by the old row length.
         for (int i = 0; i < 400; ++i)
             ASSERT_EQ(before[i], 0) << i;
         EXPECT_EQ(before[400], 100); // pixel 100 of the old layout is untouched
     }},
    {"BlendModeZeroIsNotStored",
     [] {
         SoftwareContext c;
         c.setBlendMode(3);
         c.setBlendMode(0);
         EXPECT_EQ(c.getBlendMode(), 3);
     }},
    {"ClampedReadsAndReadsOutside",
     [] {
         SoftwareContext c(8, 6);
         c.setPixel(0, 3, 0x04030201u);
         uint8_t p[4];
         // x = -5 is clamped to 0, so the pixel written at (0, 3) comes back. The plain read below
         // gives zeros outside instead.
         c.getPixelClamped(p, -5, 3);
         EXPECT_EQ(p[0], 1);
         EXPECT_EQ(p[3], 4);
         c.setPixel(7, 0, 0xFFFFFFFFu);
         EXPECT_EQ(pixelText(c, 8, 0), "0 0 0 0");
         EXPECT_EQ(pixelText(c, -1, 0), "0 0 0 0");
         c.setPixel(8, 0, 0xFFFFFFFFu); // dropped
         c.setPixel(0, -1, 0xFFFFFFFFu);
         // With 8 pixels per row an unchecked write to (8, 0) would land on index 8, which is (0,
         // 1). That pixel must still be empty.
         EXPECT_EQ(pixelText(c, 0, 1), "0 0 0 0");
         SoftwareContext empty;
         // A context without a size has no buffer, so reading, writing and clearing must each cope
         // with a null one.
         EXPECT_EQ(pixelText(empty, 0, 0), "0 0 0 0");
         empty.setPixel(0, 0, 1);
         empty.clear();
         EXPECT_EQ(empty.getBuffer(), nullptr);
     }},
    {"PixelWordHasRInTheLowByte",
     [] {
         SoftwareContext c(2, 2);
         // The word is 0x80402010, with a different value in each byte so that any swap of
         // channels shows.
         c.setPixel(1, 1, (128u << 24) | (64u << 16) | (32u << 8) | 16u);
         const uint8_t *p = c.getBuffer() + (1 * 2 + 1) * 4;
         EXPECT_EQ(p[0], 16);
         EXPECT_EQ(p[1], 32);
         EXPECT_EQ(p[2], 64);
         EXPECT_EQ(p[3], 128);
     }},
    {"PackedColourHasRInTheTopByteAndClearsThePaint",
     [] {
         SoftwareContext c;
         AM_Colour gradient;
         // The paint is set first so that the null paint at the end proves the colour call removed
         // it.
         c.setPaint(&gradient);
         // Here R is the top byte and alpha the low one, the reverse of the pixel word: 0x80 gives
         // 128 / 255 = 0.502.
         c.setColourPacked(0xFF000080u);
         EXPECT_EQ(c.getCurrentColour().r, 1.0f);
         EXPECT_EQ(c.getCurrentColour().g, 0.0f);
         EXPECT_EQ(c.getCurrentColour().b, 0.0f);
         EXPECT_NEAR(c.getCurrentColour().a, 0.502f, 1e-3);
         EXPECT_EQ(c.getPaint(), nullptr);
     }},
    {"PaintTakesTheGradientsFirstColourUntilTheNextColour",
     [] {
         SoftwareContext c;
         AM_Colour gradient(nullptr, "g", 0x00FF00FFu);
         // Moving the parent to 0.5 makes the child at 0 the first colour, although the child is
         // added later.
         gradient.setLocation(0.5f);
         AM_Colour *red = new AM_Colour(nullptr, "r", 0xFF0000FFu);
         gradient.addChild(red); // red at 0, green at 0.5
         c.setPaint(&gradient);
         EXPECT_EQ(c.getPaint(), &gradient);
         EXPECT_EQ(c.getCurrentColour().r, 1.0f);
         EXPECT_EQ(c.getCurrentColour().g, 0.0f);
         c.setColourRGBA(0, 0, 1, 1);
         EXPECT_EQ(c.getPaint(), nullptr);
         c.setColourFromGradient(&gradient, 0.25f);
         // The paint is now the context's own colour: the gradient's value at 0.25 all the way down.
         const AM_Paint *own = c.getPaint();
         ASSERT_NE(own, nullptr);
         EXPECT_NE(own, &gradient);
         // 0.25 lies halfway between red at 0 and green at 0.5, so green is 0.5.
         EXPECT_FLOAT_EQ(c.getCurrentColour().g, 0.5f);
         EXPECT_FLOAT_EQ(own->colourAt(0.0f).g, 0.5f);
         EXPECT_FLOAT_EQ(own->colourAt(1.0f).r, c.getCurrentColour().r);
     }},
    {"ColourFromWithoutTintIsACopy",
     [] {
         SoftwareContext c;
         c.setColourRGBA(0.1f, 0.2f, 0.3f, 0.4f);
         AM_Colour colour(nullptr, "c", 0x80FF40FFu);
         // The result must live in other storage than the argument, and the current colour must
         // stay as it was set before.
         const ColourValue *result = c.setColourFrom(&colour.getValue());
         EXPECT_NE(result, &colour.getValue());
         EXPECT_EQ(result->r, colour.getRed());
         EXPECT_EQ(result->b, colour.getBlue());
         EXPECT_EQ(c.getCurrentColour().r, 0.1f);
         AM_Colour red(nullptr, "tint", 0xFF0000FFu);
         c.setTint(&red.getValue());
         AM_Colour grey(nullptr, "grey", 0x808080FFu);
         // The grey vector (g, g, g) has length sqrt(3) * g, and with a red tint that whole length
         // is expected in R: 1.732 * 0.502 = 0.869. The source colour itself must not change.
         EXPECT_NEAR(c.setColourFrom(&grey.getValue())->r, std::sqrt(3.0f) * 128 / 255.0f, 1e-6);
         EXPECT_EQ(grey.getRed(), 128 * kColourByteToUnit);
     }},
    {"The33rdLightIsIgnoredAndNotCalled",
     [] {
         SoftwareContext c;
         // One more light than the context holds: indices 0 to 31 are taken, and index 32 must be
         // neither stored nor prepared.
         CountingLight lights[33];
         for (CountingLight &light : lights)
             c.addLight(&light);
         EXPECT_EQ(c.getLightCount(), 32);
         EXPECT_EQ(lights[31].prepared, 1);
         EXPECT_EQ(lights[32].prepared, 0);
         EXPECT_EQ(c.getLight(31), &lights[31]);
         EXPECT_EQ(c.getLight(32), nullptr);
         EXPECT_EQ(c.getLight(-1), nullptr);
         EXPECT_EQ(c.getPrimitive(0), nullptr);
         c.clearLights();
         EXPECT_EQ(c.getLight(0), nullptr);
     }},
    {"TruncateTextScalesTheCountByTheWidth",
     [] {
         MeasuredContext c;
         const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789ABCD"; // 40 characters, width 308
         // The result is copied into a string because the pointer leads to the context's own
         // buffer, which a later call writes again.
         const std::string cut = c.truncateText(text.c_str(), 150.0f);
         EXPECT_EQ(cut.size(), 20u);             // ⌊40 × 150 / 300⌋
         // Of the 20 characters 10 are the head, 3 the dots and 7 the tail.
         EXPECT_EQ(cut, "abcdefghij...789ABCD"); // the first half, "..." and the tail
         // A limit of 300 leaves the text whole although it measures 308. The count above follows
         // the same figure: 40 * 150 / 308 would give 19, not 20.
         EXPECT_EQ(std::string(c.truncateText(text.c_str(), 300.0f)), text);
         EXPECT_EQ(std::string(c.truncateText(text.c_str(), 1000.0f)), text);
     }},
};

class ContextEdgeCase : public ::testing::TestWithParam<EdgeCase> {};
TEST_P(ContextEdgeCase, Holds) {
    GetParam().check();
}
// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ContextEdgeCase, ::testing::ValuesIn(kEdgeCases),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

TEST(Context, TruncateTextNeverBringsBackTheLastText) {
    MeasuredContext c;
    // Fills the internal buffer first, so that a result left unwritten would show the old text
    // instead of an empty one.
    c.truncateText("previous text", 1000.0f);
    for (float width : {1.0f, 0.0f, -50.0f}) {
        EXPECT_STREQ(c.truncateText("a text that is far too wide", width), "") << width;
    }
    // Its own buffer handed back is read before it is written.
    const char *own = c.truncateText("0123456789012345678901234567890123456789", 1000.0f);
    // Source and destination are the same memory here. The 40 characters shrink to 20 as they do
    // for a separate string.
    EXPECT_EQ(std::strlen(c.truncateText(own, 150.0f)), 20u);
}

TEST(Context, TruncateTextCutsLongInputAt255Characters) {
    SoftwareContext c;
    const std::string long400(400, 'x');
    // The limit is far above the text's width, so only the length cap can shorten it.
    EXPECT_EQ(std::strlen(c.truncateText(long400.c_str(), 1e6f)), 255u);
    EXPECT_STREQ(c.truncateText(nullptr, 10.0f), "");
}

TEST(Context, SevenNestedClipsComeBackInOrderAndAnEighthChangesNothing) {
    SoftwareContext c(100, 100);
    c.beginDraw();
    std::vector<AM_Rect> saved;
    for (int i = 1; i <= 7; ++i) {
        // The clip is noted before the push, so saved[i - 1] is what the pop from depth i must
        // bring back.
        saved.push_back(c.getClip());
        EXPECT_EQ(c.pushClip(), i);
        // Each level cuts one more pixel from every side; after i = 6 the clip is (6, 6, 88, 88).
        c.intersectClip({float(i), float(i), 100.0f - 2 * i, 100.0f - 2 * i});
    }
    const AM_Rect innermost = c.getClip();
    EXPECT_EQ(c.pushClip(), 7); // ignored
    // The eighth push stored nothing, so this cut changes the clip of level seven and outlives the
    // next pop.
    c.intersectClip({50, 50, 1, 1});
    EXPECT_EQ(c.popClip(), 7); // the ignored push's pop: nothing restored
    EXPECT_EQ(c.getClip().x, 50.0f);
    // Intersecting with the full surface can't widen the clip; only a pop can.
    c.intersectClip({0, 0, 100, 100});
    for (int i = 7; i >= 1; --i) {
        // popClip returns the depth after the pop, so the first round goes from 7 to 6.
        EXPECT_EQ(c.popClip(), i - 1);
        EXPECT_EQ(c.getClip().x, saved[i - 1].x) << i;
        EXPECT_EQ(c.getClip().w, saved[i - 1].w) << i;
    }
    EXPECT_EQ(c.getClip().w, 100.0f);
    EXPECT_EQ(c.popClip(), 0); // at depth 0 the frame's base clip again
    EXPECT_EQ(c.getClip().w, 100.0f);
    (void)innermost;
}

TEST(Context, IntersectClipWithoutOverlapHasWidthZero) {
    SoftwareContext c(50, 50);
    c.beginDraw();
    // The rectangle ends at y = 60 but the surface at 50, which leaves a height of 30.
    c.intersectClip({10, 20, 30, 40});
    EXPECT_EQ(c.getClip().x, 10.0f);
    EXPECT_EQ(c.getClip().h, 30.0f);
    // The clip spans x 10 to 40 and the new rectangle starts at 100. The width must stop at 0 and
    // not turn negative.
    c.intersectClip({100, 0, 10, 10});
    EXPECT_EQ(c.getClip().w, 0.0f);
}

TEST(Context, DefaultsAndTextSettings) {
    SoftwareContext c;
    EXPECT_STREQ(c.getName(), "Context");
    EXPECT_STREQ(c.getFontFace(), "Vera.ttf");
    EXPECT_EQ(c.getBlendMode(), 1);
    EXPECT_EQ(c.getScaleAlgorithm(), 0);
    EXPECT_EQ(c.getScale(), 1.0f);
    EXPECT_EQ(c.getCurrentColour().a, 1.0f);
    EXPECT_EQ(c.getCurrentColour().r, 0.0f);
    EXPECT_EQ(c.getBuffer(), nullptr);
    c.setFontFace("DejaVuSans-Bold.ttf");
    c.setFontWeight(0.1f);
    EXPECT_STREQ(c.getFontFace(), "DejaVuSans-Bold.ttf");
    EXPECT_EQ(c.getFontWeight(), 0.1f);
    c.setSize(-4, 10); // no negative surfaces
    EXPECT_EQ(c.getWidth(), 0);
    EXPECT_EQ(c.getBuffer(), nullptr);
}

} // namespace

} // namespace contexttest
