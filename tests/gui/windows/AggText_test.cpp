// Text on the drawing back end, FreeType itself as the oracle for widths: the oversampling of
// small sizes, the font choice, no font at all, text that stays inside its rectangle at scale 2,
// right alignment, the lenient UTF-8 reading, and a line measured as it grows (wrapped text) equal
// to the line measured whole.

#include "gui/windows/AggTestRig.h"

#include "support/LogCapture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace aggtexttest {

using namespace aggrig;

namespace {

// FreeType's pen advance of the text at the pixel size: advances plus kerning, as loaded with the
// hinting choice.
double freetypeWidth(const std::string &inFontFile, const std::string &inText, double inPixelSize, bool inHinting) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    double pen = 0.0;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, inFontFile.c_str(), 0, &face) == 0) {
        FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(inPixelSize * 64.0), static_cast<FT_F26Dot6>(inPixelSize * 64.0),
                         0, 0);
        FT_UInt previous = 0;
        for (unsigned char c : inText) {
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (previous && index) {
                FT_Vector kerning;
                if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
                    pen += kerning.x / 64.0;
            }
            if (FT_Load_Glyph(face, index, inHinting ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING) == 0)
                pen += face->glyph->advance.x / 64.0;
            previous = index;
        }
    }
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);
    return pen;
}

// The columns that hold ink (alpha above 0).
struct InkColumns {
    int first = -1, last = -1;
};
InkColumns inkOf(const AM_Context &inContext) {
    InkColumns ink;
    for (int x = 0; x < inContext.getWidth(); ++x)
        for (int y = 0; y < inContext.getHeight(); ++y)
            if (pixelAt(inContext, x, y)[3]) {
                if (ink.first < 0)
                    ink.first = x;
                ink.last = x;
                break;
            }
    return ink;
}

class AggText : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!FontFolder::systemHasVera())
            GTEST_SKIP() << "Debian's ttf-bitstream-vera is not installed";
        fonts = std::make_unique<FontFolder>();
    }
    std::unique_ptr<FontFolder> fonts;
};

} // namespace

// Text is measured where it is drawn, at the device size: FreeType's pen advance (advances plus
// kerning, hinting off) at the font size × scale in whole pixels, as AGG sets FreeType's size.
TEST_F(AggText, WidthsAreFreeTypesAdvancesAtTheDeviceSize) {
    const std::string vera = fonts->nativeFile("Vera.ttf");
    for (const char *text : {"Cutoff", "AVATAR Wave", "Resonance 12.5 dB", "To"})
        for (float size : {12.0f, 16.5f})
            for (float scale : {1.0f, 2.0f, 1.5f}) {
                SCOPED_TRACE(::testing::Message() << text << " size " << size << " scale " << scale);
                auto context = clearContext(10, 10, scale);
                context->setHinting(false);
                context->setFontSize(size);
                const double pixels = std::trunc(size * scale);
                EXPECT_NEAR(context->getTextWidth(text), freetypeWidth(vera, text, pixels, false), 0.01);
            }
    // Unkerned text at scale 2 is twice its width at scale 1 (kerning is fitted to whole pixels
    // of each size, so kerned pairs may differ by a pixel).
    auto one = clearContext(10, 10, 1.0f), two = clearContext(10, 10, 2.0f);
    one->setHinting(false);
    two->setHinting(false);
    one->setFontSize(12.0f);
    EXPECT_NEAR(two->getTextWidth("Cutoff"), 2.0f * one->getTextWidth("Cutoff"), 0.5);
}

// Sizes of 10 and below are measured (and drawn) from glyphs five times larger.
TEST_F(AggText, SmallSizesAreFiveTimesOversampled) {
    const std::string vera = fonts->nativeFile("Vera.ttf");
    const std::string text = "Envelope Attack";
    auto context = clearContext(10, 10);
    context->setFontSize(10.0f);
    EXPECT_NEAR(context->getTextWidth(text.c_str()), freetypeWidth(vera, text, 50.0, true) / 5.0, 0.01);
    EXPECT_GT(std::fabs(freetypeWidth(vera, text, 50.0, true) / 5.0 - freetypeWidth(vera, text, 10.0, true)), 0.5);
    context->setFontSize(10.5f); // 10.5 pixels, set as FreeType's whole 10
    EXPECT_NEAR(context->getTextWidth(text.c_str()), freetypeWidth(vera, text, 10.0, true), 0.01);
}

TEST_F(AggText, TheFontSizeIsSharedByEveryContext) {
    AM_AGG_Context a(4, 4), b(4, 4);
    a.setHinting(false);
    b.setHinting(false);
    a.setFontSize(14.0f);
    EXPECT_EQ(AM_AGG_Context::getFontSize(), 14.0f);
    const float width = b.getTextWidth("shared");
    b.setFontSize(28.0f);
    EXPECT_NEAR(a.getTextWidth("shared"), 2.0f * width, 1.0f);
}

TEST_F(AggText, WithoutAFontWidthsAreZeroAndTheFailureIsLoggedOnce) {
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "a broken Vera.ttf" : "no font file");
        FontFolder empty(false);
        if (broken)
            empty.folder.write("Fonts/Vera.ttf", std::string(4096, '\x5a'));
        auto context = clearContext(60, 30);
        LogCapture log;
        EXPECT_EQ(context->getTextWidth("Level"), 0.0f);
        context->setColourPacked(0xffffffff);
        context->drawText("Level", {0, 0, 60, 30}, 0, 0);
        context->drawText("Level", {0, 0, 60, 30}, 0, 0);
        EXPECT_EQ(log.count("No load font, arrrgh!\n"), 1);
        EXPECT_EQ(countNonZeroAlpha(*context), 0);
    }
}

// A '#' name comes from the system's fonts folder when there is one, else the data folder's
// "Vera.ttf"; other names from the data folder, falling back to "Vera.ttf" there.
TEST_F(AggText, TheFontNameChoosesTheFile) {
    const std::string vera = fonts->nativeFile("Vera.ttf");
    const std::string bold = "/usr/share/fonts/truetype/ttf-bitstream-vera/VeraBd.ttf";
    if (!std::filesystem::exists(bold))
        GTEST_SKIP() << "VeraBd.ttf is not installed";
    TempFolder system;
    const std::string systemFonts = system.makeFolder("fonts");
    std::filesystem::copy_file(bold, std::filesystem::path(systemFonts) / "Heavy.ttf");
    const std::string text = "Oscillator";
    const double regular = freetypeWidth(vera, text, 12.0, true), heavy = freetypeWidth(bold, text, 12.0, true);
    ASSERT_GT(std::fabs(regular - heavy), 2.0);
    struct Case {
        const char *face;
        bool systemFolder;
        double expected;
    } cases[] = {
        {"#Heavy.ttf", true, heavy},
        {"#Heavy.ttf", false, regular},
        {"#l_10646.ttf", true, regular},
        {"Vera.ttf", true, regular},
        {"Other.ttf", true, regular},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.face << (c.systemFolder ? " with" : " without") << " a system folder");
        AM_AGG_Context::resetFontsForTests();
        AM_AGG_Context::setFontFolder(fonts->path.c_str());
        std::unique_ptr<ScopedEnv> env;
        if (c.systemFolder)
            env = std::make_unique<ScopedEnv>("KESTREL_FONTS", systemFonts);
        else
            env = std::make_unique<ScopedEnv>("KESTREL_FONTS", "");
        auto context = clearContext(10, 10);
        context->setFontFace(c.face);
        context->setFontSize(12.0f);
        EXPECT_NEAR(context->getTextWidth(text.c_str()), c.expected, 0.01);
    }
}

// The cut is made in device pixels: at scale 2 the text stays within its rectangle (up to the
// cut's 8-pixel allowance), where a cut at the unscaled width would let it run twice as far.
TEST_F(AggText, TextStaysInItsRectangleAtScaleTwo) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        auto context = clearContext(static_cast<int>(300 * scale), static_cast<int>(40 * scale), scale);
        context->setFontSize(12.0f);
        context->setColourPacked(0xffffffff);
        const AM_Rect rect{10, 5, 60, 20};
        context->drawText("Filter Envelope Amount to Cutoff", rect, 0, 0);
        const InkColumns ink = inkOf(*context);
        ASSERT_GE(ink.first, 0);
        EXPECT_LT(ink.last, static_cast<int>((rect.x + rect.w) * scale) + 8);
        EXPECT_GE(ink.first, static_cast<int>(rect.x * scale));
    }
}

// Right alignment places the text by the whole pixels of its width: the same pixels as left
// alignment at right edge − trunc(width).
TEST_F(AggText, RightAlignmentUsesTheWholePixelsOfTheWidth) {
    const char *text = "Drive";
    auto right = clearContext(120, 30);
    right->setHinting(false);
    right->setFontSize(13.0f);
    const float width = right->getTextWidth(text);
    ASSERT_NE(width, std::trunc(width)); // a fractional width
    right->setColourPacked(0xffffffff);
    right->drawText(text, {10, 5, 80, 20}, 2, 0);
    auto left = clearContext(120, 30);
    left->setHinting(false);
    left->setColourPacked(0xffffffff);
    left->drawText(text, {90 - std::trunc(width), 5, 80, 20}, 0, 0);
    EXPECT_EQ(std::memcmp(right->getBuffer(), left->getBuffer(), 120 * 30 * 4), 0);
    EXPECT_LE(inkOf(*right).last, 90);
}

TEST_F(AggText, AStrayLatinByteDrawsAsItsCharacter) {
    auto draw = [](const char *inText) {
        auto context = clearContext(80, 30);
        context->setFontSize(14.0f);
        context->setColourPacked(0xffffffff);
        context->drawText(inText, {2, 2, 76, 26}, 0, 1);
        return std::vector<uint8_t>(context->getBuffer(), context->getBuffer() + 80 * 30 * 4);
    };
    const auto utf8 = draw("caf\xC3\xA9"), latin = draw("caf\xE9"), plain = draw("cafe");
    EXPECT_EQ(utf8, latin);
    EXPECT_NE(utf8, plain);
}

TEST_F(AggText, TextOutsideTheClipCostsNothing) {
    auto context = clearContext(60, 40);
    context->setColourPacked(0xffffffff);
    context->intersectClip({0, 0, 30, 20});
    context->drawText("Hidden", {30, 0, 30, 20}, 0, 0);
    context->drawText("Hidden", {0, 20, 30, 20}, 0, 0);
    EXPECT_EQ(countNonZeroAlpha(*context), 0);
    context->drawText("Shown", {0, 0, 30, 20}, 0, 0);
    EXPECT_GT(countNonZeroAlpha(*context), 0);
}

// Texts for the growing measure: kerned pairs, long words, spaces, line ends, UTF-8 of two, three
// and four bytes, and stray Windows-1252 bytes (a lead byte cut from its character reads as one).
const char *const kGrowingTexts[] = {
    "AVATAR To Wave Yo LT P. F, T; \"A\" WAVY",
    "Resonance12.5dBwithoutanyspaceatall and then some words",
    "caf\xC3\xA9 \xE2\x82\xAC 12 na\xC3\xAFve AV \xF0\x9F\x8E\xB9 To",
    "caf\xE9 stray \x80\x99 bytes AV \xC3 To",
    "two\nlines\r\nand  double  spaces ",
};

// Growing a line a byte at a time gives, at every length, exactly the width of the whole line
// measured at once, at small (oversampled) and plain sizes, scales 1, 1.5 and 2, kerning on and off.
TEST_F(AggText, AGrowingLineMeasuresAsTheWholeLine) {
    for (const char *text : kGrowingTexts)
        for (float size : {8.0f, 12.0f})
            for (float scale : {1.0f, 1.5f, 2.0f})
                for (bool kerning : {true, false}) {
                    SCOPED_TRACE(::testing::Message() << text << " size " << size << " scale " << scale
                                                      << " kerning " << kerning);
                    auto context = clearContext(10, 10, scale);
                    context->setKerning(kerning);
                    context->setFontSize(size);
                    char line[128] = {};
                    const int length = static_cast<int>(std::strlen(text));
                    for (int n = 1; n <= length; ++n) {
                        line[n - 1] = text[n - 1];
                        line[n] = 0;
                        const float growing = context->getGrowingTextWidth(line, n);
                        ASSERT_EQ(growing, context->getTextWidth(line)) << "at " << n;
                    }
                }
}

// A kept pen is not used for another line, after the font size changed, or with kerning switched.
TEST_F(AggText, AGrowingLineStartsOverWhenItsSettingsChange) {
    auto context = clearContext(10, 10);
    context->setFontSize(12.0f);
    char line[8] = "AV";
    char other[8] = "TV";
    context->getGrowingTextWidth(line, 1);
    EXPECT_EQ(context->getGrowingTextWidth(other, 2), context->getTextWidth(other));
    context->getGrowingTextWidth(line, 1);
    context->setFontSize(20.0f);
    EXPECT_EQ(context->getGrowingTextWidth(line, 2), context->getTextWidth(line));
    context->getGrowingTextWidth(line, 1);
    context->setKerning(false);
    const float unkerned = context->getGrowingTextWidth(line, 2);
    EXPECT_EQ(unkerned, context->getTextWidth(line));
    context->setKerning(true);
    EXPECT_LT(context->getTextWidth(line), unkerned); // "AV" is a kerned pair in Vera
}

namespace {

// Records the wrapped lines instead of drawing them; with inWhole, measures every grown line
// whole, as the layout did before it kept a running width.
class WrapRecorder : public AM_AGG_Context {
  public:
    WrapRecorder(float inScale, bool inWhole) : AM_AGG_Context(10, 10), myWhole(inWhole) { setScale(inScale); }
    float getGrowingTextWidth(const char *inLine, int inLength) override {
        return myWhole ? AM_Context::getGrowingTextWidth(inLine, inLength)
                       : AM_AGG_Context::getGrowingTextWidth(inLine, inLength);
    }
    void drawText(const char *inText, const AM_Rect &inRect, int, int) override {
        lines.push_back(std::string(inText) + " @" + std::to_string(inRect.y));
    }
    std::vector<std::string> lines;

  private:
    bool myWhole;
};

} // namespace

// The wrap breaks of texts over a range of widths are those of measuring every grown line whole.
TEST_F(AggText, WrapBreaksAreThoseOfWholeLineMeasuring) {
    std::string meta;
    while (meta.size() < 2000)
        meta += "Warm pad by AV. To be played softly; Yo-yo filter sweeps, caf\xC3\xA9 \xE2\x82\xAC. ";
    std::vector<std::string> texts(std::begin(kGrowingTexts), std::end(kGrowingTexts));
    texts.push_back(meta);
    int wrapped = 0;
    for (const std::string &text : texts)
        for (float size : {8.0f, 12.0f})
            for (float scale : {1.0f, 2.0f})
                for (float width : {6.0f, 17.0f, 40.0f, 63.5f, 120.0f, 300.0f}) {
                    SCOPED_TRACE(::testing::Message() << text.substr(0, 20) << " size " << size << " scale "
                                                      << scale << " width " << width);
                    WrapRecorder growing(scale, false), whole(scale, true);
                    growing.setFontSize(size);
                    const AM_Rect rect = {0, 0, width, 100000};
                    const float total = growing.drawTextWrapped(text.c_str(), rect, 0, 10);
                    EXPECT_EQ(whole.drawTextWrapped(text.c_str(), rect, 0, 10), total);
                    EXPECT_EQ(growing.lines, whole.lines);
                    wrapped += growing.lines.size() > 1;
                }
    EXPECT_GT(wrapped, 100); // most cases break lines
}

} // namespace aggtexttest
