// PNG bitmaps of the drawing back end: files written by libpng in the test and read back through
// the graphic (every colour type, gamma, premultiplying, transparency), the graphic's name, the
// shared cache and files that are not PNGs.

#include "gui/windows/AggTestRig.h"

#include "gui/windows/PngDecoder.h"
#include "support/GuiRig.h"
#include "support/FakeViewInterface.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace agggraphictest {

using namespace aggrig;

namespace {

// libpng's gamma step for a file of gamma 0.45455 on a screen of gamma 2.6.
int gammaCorrected(int inValue) {
    // The exponent is 1 / (0.45455 * 2.6), about 0.846, so middle values rise while the ends stay:
    // 0 gives 0, 170 gives 181 and 255 gives 255.
    return static_cast<int>(std::lround(255.0 * std::pow(inValue / 255.0, 1.0 / (0.45455 * 2.6))));
}

// Fixture that writes image files into a temporary folder of its own and loads them through the
// graphic, so the whole way from file to pixels is under test.
class AggGraphic : public ::testing::Test {
  protected:
    // Runs after the locals of the test body are destroyed, so each graphic has had its chance to
    // let go of its pixels. An entry still counted here is a use that was not given back, and it
    // would carry over into the next test through the shared cache.
    void TearDown() override { EXPECT_EQ(AM_AGG_Graphic::getCacheSize(), 0); }

    // A failed write is reported but does not stop the test; the path comes back either way.
    std::string write(const std::string &inName, const PngSpec &inSpec) {
        const std::string native = folder.file(inName);
        EXPECT_TRUE(writePng(native, inSpec));
        return native;
    }
    std::string writeBytes(const std::string &inName, const std::string &inBytes) { return folder.write(inName, inBytes); }
    // The graphic of a file of the folder, in the file layer's path form, loaded.
    std::unique_ptr<AM_AGG_Graphic> load(const std::string &inName, AM_ViewMan *inViewMan = nullptr) {
        // The graphic takes the full path to read from and, separately, the bare file name, from
        // which its own name is made.
        const std::string path = AM_Platform::fromNativeSeparators(folder.file(inName));
        auto graphic = std::make_unique<AM_AGG_Graphic>(inViewMan, path.c_str(), inName.c_str(), 0);
        // The result of loading is not checked here, because some tests load bad files on purpose.
        // Callers look at getBitmap() instead.
        graphic->load(nullptr);
        return graphic;
    }
    // Points at the four RGBA bytes of one pixel, rows stored one after another. There is no check
    // for a missing bitmap or for the range, so a test must know that the load worked. The pointer
    // is good only while the graphic keeps its bitmap.
    const uint8_t *pixel(const AM_AGG_Graphic &inGraphic, int inX, int inY) {
        const AM_AGG_Bitmap *bitmap = inGraphic.getBitmap();
        return bitmap->pixels.get() + (static_cast<size_t>(inY) * bitmap->width + inX) * 4;
    }

    TempFolder folder;
};

} // namespace

TEST_F(AggGraphic, EveryColourTypeBecomesPremultipliedRGBA) {
    // One file per row, with the first pixel it must give. The samples behind those first pixels
    // are at the ends of their range, which gamma leaves alone, so the bytes can be compared
    // exactly.
    struct Case {
        const char *name;
        PngSpec spec;
        uint8_t expected[4]; // the first pixel after gamma and premultiplying
        bool transparent;
    };
    PngSpec rgb;
    rgb.colourType = PNG_COLOR_TYPE_RGB;
    rgb.samples = {255, 0, 255};
    // Yellow with alpha 0: premultiplying wipes the colour as well, so four zeros are expected.
    PngSpec rgba = rgbaSpec(1, 1, {255, 255, 0, 0});
    PngSpec palette;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 255, 0}};
    // One alpha for each palette entry. The first pixel is opaque red, yet the graphic counts as
    // transparent because the second pixel uses the clear entry.
    palette.transparency = {255, 0};
    palette.width = 2;
    palette.samples = {0, 1};
    PngSpec deep;
    deep.colourType = PNG_COLOR_TYPE_RGB;
    // At 16 bits a channel takes two bytes, so the six samples make a single pixel that is reduced
    // to 255, 0, 255.
    deep.bitDepth = 16;
    deep.samples = {0xff, 0xff, 0x00, 0x00, 0xff, 0xff}; // white-ish, black, white
    PngSpec grey;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.samples = {255};
    PngSpec greyAlpha;
    greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.samples = {255, 0};
    PngSpec lowGrey;
    lowGrey.colourType = PNG_COLOR_TYPE_GRAY;
    lowGrey.bitDepth = 2;
    // Four pixels of two bits fill one byte, the leftmost in the high bits: 0xE4 is 11 10 01 00.
    lowGrey.width = 4;
    lowGrey.samples = {0xE4}; // 3, 2, 1, 0
    Case cases[] = {
        {"rgb.png", rgb, {255, 0, 255, 255}, false},
        {"rgba.png", rgba, {0, 0, 0, 0}, true},
        {"palette.png", palette, {255, 0, 0, 255}, true},
        {"deep.png", deep, {255, 0, 255, 255}, false},
        {"grey.png", grey, {255, 255, 255, 255}, false},
        {"greyalpha.png", greyAlpha, {0, 0, 0, 0}, true},
        {"lowgrey.png", lowGrey, {255, 255, 255, 255}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.spec);
        auto graphic = load(c.name);
        // Stops the test here, since the pixel reads below go through the bitmap without a check.
        ASSERT_NE(graphic->getBitmap(), nullptr);
        EXPECT_EQ(graphic->getWidth(), c.spec.width);
        EXPECT_EQ(graphic->getHeight(), c.spec.height);
        EXPECT_EQ(std::memcmp(pixel(*graphic, 0, 0), c.expected, 4), 0)
            << int(pixel(*graphic, 0, 0)[0]) << " " << int(pixel(*graphic, 0, 0)[1]) << " "
            << int(pixel(*graphic, 0, 0)[2]) << " " << int(pixel(*graphic, 0, 0)[3]);
        EXPECT_EQ(graphic->hasTransparency(), c.transparent);
    }
    // The palette's second entry is see-through; the low-depth grey spreads 0..3 over 0..255.
    write("palette.png", palette);
    // The temporary graphic lives to the end of the full expression, so the byte is still there
    // when it is compared.
    EXPECT_EQ(pixel(*load("palette.png"), 1, 0)[3], 0);
    write("lowgrey.png", lowGrey);
    auto low = load("lowgrey.png");
    EXPECT_EQ(pixel(*low, 3, 0)[0], 0);
    // The second pixel holds 2 of 3, which spreads to 2 * 85 = 170 before gamma lifts it to 181.
    EXPECT_EQ(pixel(*low, 1, 0)[0], gammaCorrected(170));
}

TEST_F(AggGraphic, GammaKeepsTheEndsAndBendsTheMiddle) {
    PngSpec ramp;
    ramp.colourType = PNG_COLOR_TYPE_RGB;
    // One pixel for each value, so the column of a pixel is also its grey level before gamma.
    ramp.width = 256;
    for (int v = 0; v < 256; ++v)
        ramp.samples.insert(ramp.samples.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
    PngSpec withSRGB = ramp;
    withSRGB.sRGB = true;
    PngSpec withGamma = ramp;
    withGamma.gamma = 0.45455;
    // A file that states no gamma, one marked sRGB and one that states 0.45455 must all come out
    // on the same curve.
    for (const auto &[name, spec] : {std::pair{"plain.png", ramp}, std::pair{"srgb.png", withSRGB},
                                    std::pair{"gama.png", withGamma}}) {
        SCOPED_TRACE(name);
        write(name, spec);
        auto graphic = load(name);
        EXPECT_EQ(pixel(*graphic, 0, 0)[0], 0);
        EXPECT_EQ(pixel(*graphic, 255, 0)[0], 255);
        // One step of difference is allowed for rounding between the ends; the ends themselves
        // were compared exactly above.
        for (int v = 1; v < 255; ++v)
            ASSERT_NEAR(pixel(*graphic, v, 0)[0], gammaCorrected(v), 1) << v;
    }
    // A file of another gamma is corrected from its own.
    PngSpec linear = ramp;
    linear.gamma = 1.0;
    write("linear.png", linear);
    // The exponent is now 1 / 2.6, so 128 becomes about 196, where the curve for 0.45455 would
    // give about 142. The two are far enough apart to show that the file's own gamma was used.
    EXPECT_NEAR(pixel(*load("linear.png"), 128, 0)[0], std::lround(255.0 * std::pow(128 / 255.0, 1.0 / 2.6)), 1);
}

TEST_F(AggGraphic, ColoursArePremultipliedByTheirAlpha) {
    write("half.png", rgbaSpec(2, 1, {255, 255, 255, 128, 0, 0, 0, 255}));
    auto graphic = load("half.png");
    // White at alpha 128 gives 255 * 128 / 255 = 128. Alpha itself is not bent by gamma.
    EXPECT_EQ(pixel(*graphic, 0, 0)[0], 128);
    EXPECT_EQ(pixel(*graphic, 0, 0)[3], 128);
    EXPECT_TRUE(graphic->hasTransparency());
}

TEST_F(AggGraphic, OneSeeThroughPixelMakesTheGraphicTransparent) {
    std::vector<uint8_t> rgba(8 * 8 * 4, 255);
    write("opaque.png", rgbaSpec(8, 8, rgba));
    EXPECT_FALSE(load("opaque.png")->hasTransparency());
    // The alpha byte of column 6 in row 5, at index (5 * 8 + 6) * 4 + 3 = 187. One step below 255
    // is enough, and it lies away from the first pixel so that a check of the start alone would
    // miss it.
    rgba[(5 * 8 + 6) * 4 + 3] = 254;
    write("onepixel.png", rgbaSpec(8, 8, rgba));
    EXPECT_TRUE(load("onepixel.png")->hasTransparency());
}

TEST_F(AggGraphic, InEditModeEveryBitmapCountsAsTransparent) {
    struct EditingViewMan : guirig::HeadlessViewMan {
        using HeadlessViewMan::HeadlessViewMan;
        bool isEditMode() const override { return true; }
    };
    // Declared before the manager that points to it, and the graphic comes after both, so
    // destruction runs from the user back to the used.
    guirig::FakeViewInterface viewInterface;
    EditingViewMan viewMan(&viewInterface);
    // Sixteen bytes of 255 are four opaque pixels, so only edit mode can make this graphic
    // transparent.
    write("panel.png", rgbaSpec(2, 2, std::vector<uint8_t>(16, 255)));
    LogCapture log;
    auto graphic = load("panel.png", &viewMan);
    EXPECT_TRUE(graphic->hasTransparency());
    EXPECT_EQ(log.count("overriding Alpha - panel.png\n"), 1);
}

TEST_F(AggGraphic, NamesAreTheFileNameWithoutItsExtensionAtMostThirty) {
    const std::string thirty(30, 'n'), forty(40, 'f');
    // The rows fix two cases. A file name of up to 30 characters loses its last four, which leaves
    // nothing of the three in "x.p". A longer one is cut to 30 and loses no more, so thirty
    // letters and a dot keep all thirty letters.
    struct Case {
        std::string file, name;
    } cases[] = {
        {"knob.png", "knob"},
        {"a.png", "a"},
        {"x.p", ""},
        {thirty.substr(0, 26) + ".png", thirty.substr(0, 26)},
        {forty, forty.substr(0, 30)},
        {thirty + ".", thirty},
        {forty + ".png", forty.substr(0, 30)},
    };
    for (const Case &c : cases) {
        // Nothing is loaded: the name is made in the constructor, and the path "x" need not exist.
        AM_AGG_Graphic graphic(nullptr, "x", c.file.c_str(), 0);
        EXPECT_EQ(std::string(graphic.getName()), c.name) << c.file;
    }
}

TEST_F(AggGraphic, GraphicsOfOneFileShareItsPixelsUntilTheLastLetsGo) {
    write("shared.png", rgbaSpec(3, 3, std::vector<uint8_t>(36, 200)));
    auto first = load("shared.png");
    auto second = load("shared.png");
    ASSERT_NE(first->getBitmap(), nullptr);
    // Compares addresses, not contents: both graphics must hold the very same bitmap.
    EXPECT_EQ(first->getBitmap(), second->getBitmap());
    EXPECT_EQ(AM_AGG_Graphic::getCacheSize(), 1);
    EXPECT_EQ(AM_AGG_Graphic::getCacheUses(first->getBitmap()), 2);
    // The file is not read again: even gone, the second editor's graphic gets the pixels.
    std::filesystem::remove(folder.file("shared.png"));
    auto third = load("shared.png");
    EXPECT_EQ(third->getBitmap(), first->getBitmap());
    // One graphic lets go through unload and one through its destructor; the entry must outlast
    // both because the second graphic still uses it.
    first->unload();
    third.reset();
    EXPECT_EQ(AM_AGG_Graphic::getCacheSize(), 1);
    EXPECT_EQ(second->getWidth(), 3.0f);
    second.reset();
    EXPECT_EQ(AM_AGG_Graphic::getCacheSize(), 0);
    // Another file name of the same path is another entry.
}

TEST_F(AggGraphic, FilesThatAreNotGoodPngsLoadNothing) {
    std::vector<uint8_t> good;
    {
        write("good.png", rgbaSpec(4, 4, std::vector<uint8_t>(64, 90)));
        std::ifstream in(folder.file("good.png"), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string corrupt(good.begin(), good.end());
    // XOR with a value other than zero is sure to change a byte, whatever the compressor put
    // there.
    corrupt[corrupt.size() / 2] ^= 0x5a;
    corrupt[corrupt.size() / 2 + 1] ^= 0x33;
    PngSpec wide;
    wide.colourType = PNG_COLOR_TYPE_GRAY;
    // One pixel over the side limit. The file is otherwise complete, so only its size can be the
    // reason for refusal.
    wide.width = PngDecoder::kMaxSide + 1;
    wide.samples.assign(static_cast<size_t>(wide.width), 7);
    write("wide.png", wide);
    writeBytes("truncated.png", std::string(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
    writeBytes("corrupt.png", corrupt);
    writeBytes("text.png", "GRAPHIC name='x' path='0' type='png'\n");
    writeBytes("empty.png", "");
    // Percent signs in the name must reach the log as plain text; the search for the name below
    // would fail if they were taken as format codes.
    writeBytes("%s%n.png", "%s%n");
    writeBytes("huge.png", pngClaiming(16384, 16384, 1));
    for (const char *name :
         {"truncated.png", "corrupt.png", "text.png", "empty.png", "wide.png", "%s%n.png", "huge.png"}) {
        SCOPED_TRACE(name);
        // A fresh capture in each pass keeps the count of entries to this one file.
        LogCapture log;
        auto graphic = load(name);
        EXPECT_EQ(graphic->getBitmap(), nullptr);
        EXPECT_EQ(graphic->getWidth(), 256.0f); // the base's size: nothing was loaded
        EXPECT_EQ(AM_AGG_Graphic::getCacheSize(), 0);
        // Counted before the drawing below, because drawing a graphic without pixels logs a line
        // of its own.
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_NE(log.entries()[0].find(std::string("problem reading '")), std::string::npos);
        EXPECT_NE(log.entries()[0].find(name), std::string::npos);
        auto context = clearContext(10, 10);
        graphic->drawDefault(context.get(), {0, 0, 4, 4});
        EXPECT_EQ(countNonZeroAlpha(*context), 0);
    }
    LogCapture log;
    auto missing = load("missing.png");
    EXPECT_EQ(missing->getBitmap(), nullptr);
    ASSERT_EQ(log.entries().size(), 1u);
    // rfind from position 0 matches only at the start of the entry. A file that can't be opened
    // has another message than one that can't be decoded.
    EXPECT_EQ(log.entries()[0].rfind("Can't open '", 0), 0u);
}

// The header's size decides before any pixel memory is taken: sides and pixel counts up to the
// limits load, one more is refused with the size in the reason. The refused files hold their
// first row only, so a decoder that went on to the rows would fail there for another reason.
TEST_F(AggGraphic, ImagesAboveTheSizeLimitsAreRefusedFromTheirHeader) {
    struct Case {
        uint32_t width, height;
        int maxSide;
        int64_t maxPixels;
        const char *refusal; // null: loads
    };
    constexpr int kSide = PngDecoder::kMaxSide;
    constexpr int64_t kPixels = PngDecoder::kMaxPixels;
    // Either limit refuses alone: 5000 a side is allowed, but 25,000,000 pixels are too many, and
    // 101 x 1 has few pixels but too long a side. With limits of 100 and 1000, 40 x 25 is exactly
    // 1000 and loads, while 41 x 25 is 1025 and does not.
    const Case cases[] = {
        {8192, 1, kSide, kPixels, nullptr},
        {1, 8192, kSide, kPixels, nullptr},
        {8193, 1, kSide, kPixels, "8193 x 1 pixels is more than a theme image may have (8192 a side, 16777216 in all)"},
        {1, 8193, kSide, kPixels, "1 x 8193 pixels is more than a theme image may have (8192 a side, 16777216 in all)"},
        {5000, 5000, kSide, kPixels,
         "5000 x 5000 pixels is more than a theme image may have (8192 a side, 16777216 in all)"},
        {16384, 16384, kSide, kPixels,
         "16384 x 16384 pixels is more than a theme image may have (8192 a side, 16777216 in all)"},
        {40, 25, 100, 1000, nullptr},
        {41, 25, 100, 1000, "41 x 25 pixels is more than a theme image may have (100 a side, 1000 in all)"},
        {101, 1, 100, 1000, "101 x 1 pixels is more than a theme image may have (100 a side, 1000 in all)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Images that must load get all their rows; the refused ones get one.
        const std::string bytes = pngClaiming(c.width, c.height, c.refusal ? 1 : c.height);
        AM_AGG_Bitmap bitmap;
        std::string error;
        const bool loaded = PngDecoder::decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), bitmap,
                                               error, c.maxSide, c.maxPixels);
        if (c.refusal) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error, c.refusal);
            // A refusal must leave the caller's bitmap without pixels.
            EXPECT_EQ(bitmap.pixels, nullptr);
        } else {
            ASSERT_TRUE(loaded) << error;
            EXPECT_EQ(bitmap.width, static_cast<int>(c.width));
            EXPECT_EQ(bitmap.height, static_cast<int>(c.height));
            EXPECT_EQ(bitmap.pixels[3], 255); // opaque black
        }
    }
    // The graphic's load logs the reason with the file.
    writeBytes("huge.png", pngClaiming(16384, 16384, 1));
    LogCapture log;
    auto graphic = load("huge.png");
    EXPECT_EQ(graphic->getBitmap(), nullptr);
    EXPECT_TRUE(log.contains("huge.png': 16384 x 16384 pixels is more than a theme image may have"));
}

// A failed load leaves nothing behind to free (AddressSanitizer's leak check watches), and a later
// load of the mended file works.
TEST_F(AggGraphic, AMendedFileLoadsOnTheNextTry) {
    writeBytes("later.png", "not yet");
    auto graphic = load("later.png");
    EXPECT_EQ(graphic->getBitmap(), nullptr);
    write("later.png", rgbaSpec(2, 2, std::vector<uint8_t>(16, 255)));
    // The same graphic tries again on the same path, so the failure must not have been kept in the
    // graphic or the cache.
    graphic->load(nullptr);
    ASSERT_NE(graphic->getBitmap(), nullptr);
    EXPECT_EQ(graphic->getWidth(), 2.0f);
}

} // namespace agggraphictest
