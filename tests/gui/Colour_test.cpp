/*
 * Checks a colour object from the outside: how it gets its name, how a packed RGBA word turns into
 * channels and back into script text, and how a gradient is evaluated between its elements. Text
 * output is captured by handing the colour a memory stream and comparing the string exactly.
 * Gradient tests evaluate into a second colour and compare channels, and some also read the result
 * through the paint interface or as bytes. The name counter is shared state, so the fixture resets
 * it before each test.
 */
#include "gui/AM_Colour.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace colourtest {

namespace {

// What a colour writes into a GUI script, through a memory stream.
template <class Write> std::string written(Write inWrite) {
    char *data = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&data, &size);
    inWrite(file);
    // Closing flushes the stream and brings data and size up to date, so the text may only be
    // copied afterwards. The buffer was allocated by open_memstream and is the caller's to free.
    std::fclose(file);
    std::string text(data, size);
    std::free(data);
    return text;
}

class ColourTest : public ::testing::Test {
  protected:
    void SetUp() override { AM_Colour::resetNameCounter(); }
};

TEST_F(ColourTest, NamesFromTheSharedCounter) {
    AM_Colour first(nullptr, nullptr);
    AM_Colour named(nullptr, "Panel");
    AM_Colour gradient(nullptr, "GRADIENT");
    AM_Colour fromWord(nullptr, nullptr, 0x112233FFu);
    AM_Colour notAGradient(nullptr, "GRADIENT", 0x112233FFu);
    // Numbers are used up in construction order: first takes 0, named 1, gradient 2, fromWord 3
    // and notAGradient 4, which leaves the counter at 5. The word GRADIENT asks for a generated
    // name only when no colour word is given; with one it is kept literally.
    EXPECT_STREQ(first.getName(), "Colour 0");
    EXPECT_STREQ(named.getName(), "Panel"); // counted all the same
    EXPECT_STREQ(gradient.getName(), "Gradient 2");
    EXPECT_STREQ(fromWord.getName(), "Colour 3");
    EXPECT_STREQ(notAGradient.getName(), "GRADIENT");
    EXPECT_EQ(AM_Colour::getNameCounter(), 5);
    EXPECT_EQ(first.getTypeFlags() & 0x2000, 0x2000);

    AM_Colour temporary; // no number, no type flag, no host
    EXPECT_STREQ(temporary.getName(), "");
    EXPECT_EQ(temporary.getTypeFlags() & 0x2000, 0);
    EXPECT_EQ(temporary.getHost(), nullptr);
    EXPECT_EQ(temporary.getAlpha(), 1.0f);
    EXPECT_EQ(AM_Colour::getNameCounter(), 5);
}

TEST_F(ColourTest, WordInAndOut) {
    AM_Colour orange(nullptr, "orange", 0xFF8000FFu);
    EXPECT_EQ(orange.getRed(), 1.0f);
    // The word reads red, green, blue, alpha from the top byte down, so green is 0x80, and 128 /
    // 255 is about 0.502.
    EXPECT_NEAR(orange.getGreen(), 0.502f, 1e-3);
    EXPECT_EQ(orange.getBlue(), 0.0f);
    EXPECT_EQ(orange.getAlpha(), 1.0f);
    EXPECT_EQ(written([&](FILE *f) { orange.writeDescription(f); }),
              "\n\nCOLOUR name='orange' rgba='ff8000ff'");

    AM_Colour half(nullptr, "half");
    half.setRGBA(0.5f, 0.0f, 0.0f, 0.0f);
    // Channels are cut, not rounded, on the way out: 0.5 × 255 = 127.5 becomes 7f. No location is
    // written until one is set below.
    EXPECT_EQ(written([&](FILE *f) { half.writeDescription(f); }), "\n\nCOLOUR name='half' rgba='7f000000'");
    half.setLocation(0.25f);
    EXPECT_EQ(written([&](FILE *f) { half.writeDescription(f); }),
              "\n\nCOLOUR name='half' rgba='7f000000' location='0.250000'");
    // Nothing to compare here: the call passes by returning from a null file.
    half.writeDescription(nullptr);
}

TEST_F(ColourTest, ElementsWriteTheirGradient) {
    AM_Colour gradient(nullptr, "Sky", 0x0000FFFFu);
    AM_Colour *white = new AM_Colour(nullptr, "SkyTop", 0xFFFFFFFFu);
    white->setElement(true);
    white->setLocation(1.0f);
    gradient.addChild(white);
    EXPECT_EQ(written([&](FILE *f) { white->writeDescription(f); }),
              "\n\nCOL_ELEMENT name='SkyTop' parent='Sky' rgba='ffffffff' location='1.000000'");
    EXPECT_TRUE(gradient.hasElements());
    // The gradient counts itself as element 0, so one added child makes two. An index outside the
    // range on either side gives null.
    EXPECT_EQ(gradient.getElementCount(), 2);
    EXPECT_EQ(gradient.getElement(0), &gradient);
    EXPECT_EQ(gradient.getElement(1), white);
    EXPECT_EQ(gradient.getElement(2), nullptr);
    EXPECT_EQ(gradient.getElement(-1), nullptr);
}

TEST_F(ColourTest, WriteMessageSkipsBuiltInColours) {
    AM_Colour colour(nullptr, "Mine", 0x10203040u);
    EXPECT_EQ(written([&](FILE *f) { colour.receive(nullptr, AM_Message_WriteControls, 0, f); }),
              "\n\nCOLOUR name='Mine' rgba='10203040'");
    // With these states the same message that wrote a line above writes nothing.
    colour.setStates(true, true, false);
    EXPECT_EQ(written([&](FILE *f) { colour.receive(nullptr, AM_Message_WriteControls, 0, f); }), "");
}

// A gradient red at its own location 0 with one element blue at 1.
struct Gradient {
    AM_Colour red{nullptr, "red", 0xFF0000FFu};
    AM_Colour *blue = new AM_Colour(nullptr, "blue", 0x0000FFFFu);
    Gradient() {
        blue->setLocation(1.0f);
        red.addChild(blue);
    }
};

TEST_F(ColourTest, TwoStopGradient) {
    Gradient g;
    struct Case {
        float at, r, b;
    };
    // Between the stops the mix is linear, so 0.25 gives three quarters red and one quarter blue.
    // Positions outside 0 to 1 hold the nearest end colour.
    for (const Case &c :
         {Case{0.25f, 0.75f, 0.25f}, Case{1.5f, 0, 1}, Case{-0.5f, 1, 0}, Case{0, 1, 0}, Case{1, 0, 1}}) {
        AM_Colour value;
        value.setFromGradient(g.red, c.at);
        EXPECT_FLOAT_EQ(value.getRed(), c.r) << c.at;
        EXPECT_EQ(value.getGreen(), 0.0f) << c.at;
        EXPECT_FLOAT_EQ(value.getBlue(), c.b) << c.at;
        // As the paint a context fills with: the same value.
        const AM_Paint &paint = g.red;
        const ColourValue painted = paint.colourAt(c.at);
        EXPECT_EQ(painted.r, value.getRed()) << c.at;
        EXPECT_EQ(painted.g, 0.0f) << c.at;
        EXPECT_EQ(painted.b, value.getBlue()) << c.at;
        EXPECT_EQ(painted.a, 1.0f) << c.at;
    }
    uint8_t bytes[4];
    g.red.getBytesAt(bytes, 0.25f);
    EXPECT_EQ(bytes[0], 191); // ⌊0.75 × 255⌋
    // 0.25 × 255 = 63.75, cut to 63.
    EXPECT_EQ(bytes[2], 63);
    EXPECT_EQ(bytes[3], 255);
}

TEST_F(ColourTest, ThreeStopGradient) {
    AM_Colour red(nullptr, "red", 0xFF0000FFu);
    AM_Colour *green = new AM_Colour(nullptr, "green", 0x00FF00FFu);
    AM_Colour *blue = new AM_Colour(nullptr, "blue", 0x0000FFFFu);
    green->setLocation(0.3f);
    blue->setLocation(0.7f);
    red.addChild(green);
    red.addChild(blue);
    AM_Colour value;
    // Halfway between green at 0.3 and blue at 0.7: (0.5 - 0.3) / 0.4 = 0.5 of each.
    value.setFromGradient(red, 0.5f);
    EXPECT_FLOAT_EQ(value.getGreen(), 0.5f);
    EXPECT_FLOAT_EQ(value.getBlue(), 0.5f);
    // Red sits at 0 and green at 0.3, so 0.1 is one third of the way to green.
    value.setFromGradient(red, 0.1f);
    EXPECT_FLOAT_EQ(value.getRed(), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(value.getGreen(), 1.0f / 3.0f);
    value.setFromGradient(red, 0.9f); // past the last element: blue holds
    EXPECT_EQ(value.getBlue(), 1.0f);
    EXPECT_EQ(value.getRed(), 0.0f);
}

TEST_F(ColourTest, ElementAtZeroCountsWhenTheGradientsOwnColourLiesElsewhere) {
    AM_Colour green(nullptr, "green", 0x00FF00FFu);
    green.setLocation(0.5f);
    AM_Colour *red = new AM_Colour(nullptr, "red", 0xFF0000FFu);
    green.addChild(red);
    AM_Colour value;
    // The element keeps its default location 0 and so comes before the gradient's own colour at
    // 0.5; 0.25 is halfway between them.
    value.setFromGradient(green, 0.25f);
    EXPECT_FLOAT_EQ(value.getRed(), 0.5f);
    EXPECT_FLOAT_EQ(value.getGreen(), 0.5f);
    value.setFromGradient(green, 0.0f);
    EXPECT_EQ(value.getRed(), 1.0f);
}

TEST_F(ColourTest, PlainColourAsGradientIsItself) {
    AM_Colour plain(nullptr, "p", 0x336699CCu);
    AM_Colour value;
    value.setFromGradient(plain, 0.7f);
    EXPECT_EQ(value.getRed(), plain.getRed());
    EXPECT_EQ(value.getAlpha(), plain.getAlpha());
    const ColourValue painted = static_cast<const AM_Paint &>(plain).colourAt(0.7f);
    EXPECT_EQ(painted.r, plain.getRed());
    EXPECT_EQ(painted.b, plain.getBlue());
    EXPECT_EQ(painted.a, plain.getAlpha());
    uint8_t bytes[4];
    plain.getBytesAt(bytes, 0.3f);
    // The bytes are premultiplied: 0x33 is 51 and alpha 0xCC is 204, or 0.8, so red comes to about
    // 40.8 and is cut to 40. The expected values repeat the float arithmetic because cutting makes
    // them sensitive to rounding.
    const float alpha = 0xCC * kColourByteToUnit * 255.0f;
    EXPECT_EQ(bytes[0], int(0x33 * kColourByteToUnit * alpha));
    EXPECT_EQ(bytes[3], int(alpha));
}

TEST_F(ColourTest, HsvAndTintThroughTheColour) {
    AM_Colour blue(nullptr, "b", 0x0000FFFFu);
    EXPECT_EQ(blue.rgbToHsv(), 240.0f);
    // Hue is in degrees: 240 - 120 = 120 is green, and the last argument brings the value down
    // from 1 to 0.5. hsvToRgb then turns the adjusted triple back into channels.
    blue.adjustHsv(-120.0f, 1.0f, 0.5f);
    blue.hsvToRgb();
    EXPECT_FLOAT_EQ(blue.getGreen(), 0.5f);
    EXPECT_EQ(blue.getBlue(), 0.0f);

    AM_Colour grey(nullptr, "g");
    grey.setRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    AM_Colour red(nullptr, "r", 0xFF0000FFu);
    grey.tintWith(red);
    // 0.866 is about the square root of 0.75; a plain product of the red channels would give 0.5.
    EXPECT_NEAR(grey.getRed(), 0.866f, 1e-3);
    EXPECT_EQ(grey.getGreen(), 0.0f);
}

} // namespace

} // namespace colourtest
