/*
 * Checks graphics without any image files: stub graphics log their draw calls, so a test can read
 * which frames were drawn and at what angle and alpha. The tests follow a graphic from its default
 * name and size, through properties given as text and the description lines written back, to
 * searching and loading a tree of graphics. Multi-frame graphics get most of the drawing tests, as
 * the suffix of their name decides whether frames are rotated, stepped or faded. Default names
 * come from a counter shared by all graphics, which the fixture resets before each test.
 */
#include "gui/AM_Graphic.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace graphictest {

namespace {

// Runs the writer on a stream in memory and returns what it wrote. The pointer and size are only
// settled once the stream is closed, so fclose must come before the string is made, and the buffer
// then has to be freed here.
template <class Write> std::string written(Write inWrite) {
    char *data = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&data, &size);
    inWrite(file);
    std::fclose(file);
    std::string text(data, size);
    std::free(data);
    return text;
}

class GraphicTest : public ::testing::Test {
  protected:
    // Without the reset the numbers in default names would depend on which tests ran earlier in
    // the same process.
    void SetUp() override { AM_Graphic::resetNameCounter(); }
};

TEST_F(GraphicTest, NewGraphicsAreNumberedSquaresOf256) {
    StubGraphic a, b;
    EXPECT_STREQ(a.getName(), "Shape 0");
    EXPECT_STREQ(b.getName(), "Shape 1");
    EXPECT_EQ(a.getWidth(), 256.0f);
    EXPECT_EQ(a.getHeight(), 256.0f);
    EXPECT_EQ(a.isScalable(), 1);
    EXPECT_EQ(a.getKind(), 0);
    EXPECT_STREQ(a.getTypeName(), "no type");
    EXPECT_EQ(a.getTypeFlags() & 0x1000, 0x1000);
    EXPECT_FALSE(a.hasTransparency());
}

TEST_F(GraphicTest, PngGraphicNamesFollowTheFileName) {
    AM_PngGraphic big(nullptr, "knob_big.png", 3);
    AM_PngGraphic small(nullptr, "knob.png", 3);
    const std::string longName(35, 'k');
    AM_PngGraphic longer(nullptr, (longName + ".png").c_str(), 3);
    // The file name of 12 characters loses its extension, the one of 8 keeps it, and the one of 39
    // is replaced by a numbered name.
    EXPECT_STREQ(big.getName(), "knob_big");
    EXPECT_STREQ(small.getName(), "knob.png");
    EXPECT_STREQ(longer.getName(), "png 3"); // the counter after its own construction
    EXPECT_EQ(AM_Graphic::getNameCounter(), 3);
    EXPECT_EQ(big.getKind(), 1);
    EXPECT_STREQ(big.getTypeName(), "png");
    EXPECT_STREQ(big.getFilename(), "knob_big.png");
    big.appendSibling(new AM_PngGraphic(nullptr, "led.png", 0));
    EXPECT_STREQ(big.findByFilename("led.png")->getName(), "led.png");
    EXPECT_EQ(big.findByFilename("none.png"), nullptr);
}

TEST_F(GraphicTest, UnchangedPngWritesItsFiveLinesOnlyOnceUsed) {
    AM_PngGraphic png(nullptr, "knob_big.png", 0);
    // Goes through the message the graphic receives when controls are written, and not straight to
    // writeDescription, so the conditions for writing at all are tested too.
    const auto message = [&](FILE *f) { png.receive(nullptr, AM_Message_WriteControls, 0, f); };
    EXPECT_EQ(written(message), "");
    // Loading counts as a use, and that alone makes the unchanged graphic worth writing.
    png.load(nullptr);
    EXPECT_EQ(written(message),
              "\n\nGRAPHIC name='knob_big' path='0' type='png'"
              "\nGR_PROPERTY graphic='knob_big' name='width' id='0' value='256.00'"
              "\nGR_PROPERTY graphic='knob_big' name='height' id='0' value='256.00'"
              "\nGR_PROPERTY graphic='knob_big' name='scalable' id='0' value='yes'"
              "\nGR_PROPERTY graphic='knob_big' name='filename' id='0' value='knob_big.png'");
    png.setStates(true, true, false); // built in: never written
    EXPECT_EQ(written(message), "");
}

TEST_F(GraphicTest, SizeAndScalableProperties) {
    StubGraphic g("g");
    // Zero, negative and unreadable sizes are ignored and the former value stays.
    g.setProperty("width", 0, "0");
    g.setProperty("height", 0, "-3");
    EXPECT_EQ(g.getWidth(), 256.0f);
    EXPECT_EQ(g.getHeight(), 256.0f);
    g.setProperty("width", 0, "40.5");
    g.setProperty("height", 0, "junk");
    EXPECT_EQ(g.getWidth(), 40.5f);
    EXPECT_EQ(g.getHeight(), 256.0f);
    // Text other than "yes" switches scaling off; it is not ignored as a bad size is.
    g.setProperty("scalable", 0, "YES"); // only "yes" counts
    EXPECT_EQ(g.isScalable(), 0);
    g.setProperty("scalable", 0, "yes");
    EXPECT_EQ(g.isScalable(), 1);
    // An unknown property is accepted silently and does not show up in the description below.
    g.setProperty("colour", 0, "red");
    g.setPathId(7);
    EXPECT_EQ(written([&](FILE *f) { g.writeDescription(f); }),
              "\n\nGRAPHIC name='g' path='7' type='no type'"
              "\nGR_PROPERTY graphic='g' name='width' id='0' value='40.50'"
              "\nGR_PROPERTY graphic='g' name='height' id='0' value='256.00'"
              "\nGR_PROPERTY graphic='g' name='scalable' id='0' value='yes'");
}

// A graphic with one property of each kind.
class PropertyGraphic : public StubGraphic {
  public:
    PropertyGraphic() : StubGraphic("props") {}
    // Fills in at most inCapacity records and returns how many it wrote.
    int getProperties(ControlProperty *outRecords, int inCapacity) override {
        // Zero padding makes the style names equally wide, so a style number is a position in the
        // list: flat is 0 and round is 1. An empty name ends the list.
        static const char kStyles[] = "flat\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                      "round\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                      "\0";
        // The records point at the fields of this object, so the array must not be static: it
        // would stay tied to the first object that asked.
        const ControlProperty records[] = {
            {kPropertyFloat, "radius", nullptr, &radius, 0, 10, 2, 0.1f},
            {kPropertyFloat, "fine", nullptr, &fine, 0, 1, 0, 0.001f},
            {kPropertyInt, "style", kStyles, &style, 0, 1, 0, 1},
            {kPropertyInt, "count", nullptr, &count, 0, 100, 4, 1},
            {kPropertyText, "label", nullptr, label, 0, sizeof label, 0, 0},
            {kPropertyYesNo, "shadow", nullptr, &shadow, 0, 1, 1, 1},
        };
        const int n = std::min<int>(inCapacity, 6);
        std::copy(records, records + n, outRecords);
        return n;
    }
    // These starting values equal the defaults in the records, which is why a new object writes
    // none of them.
    float radius = 2, fine = 0;
    int32_t style = 0, count = 4;
    char label[8] = "";
    bool shadow = true;
};

TEST_F(GraphicTest, PropertyRecordsReadAndWrite) {
    PropertyGraphic g;
    const std::string lines = "\n\nGRAPHIC name='props' path='0' type='no type'"
                              "\nGR_PROPERTY graphic='props' name='width' id='0' value='256.00'"
                              "\nGR_PROPERTY graphic='props' name='height' id='0' value='256.00'"
                              "\nGR_PROPERTY graphic='props' name='scalable' id='0' value='yes'";
    // Defaults are not written; a text always is.
    EXPECT_EQ(written([&](FILE *f) { g.writeDescription(f); }),
              lines + "\nGR_PROPERTY graphic='props' name='label' id='0' value=''");

    g.setProperty("radius", 0, "3.25");
    // Needs more than two decimals, which would turn it into 0.00. It comes back as 0.00050, while
    // the radius, with its coarser step, is written as 3.25.
    g.setProperty("fine", 0, "0.0005");
    g.setProperty("style", 0, "round");
    g.setProperty("count", 0, "9");
    g.setProperty("label", 0, "a text far longer than its buffer"); // cut to the capacity
    g.setProperty("shadow", 0, "yes");                              // only "YES" is on
    EXPECT_EQ(g.radius, 3.25f);
    EXPECT_EQ(g.style, 1);
    EXPECT_EQ(g.count, 9);
    // Seven characters, the last one a space, and the terminator fill the eight bytes.
    EXPECT_STREQ(g.label, "a text ");
    EXPECT_FALSE(g.shadow);
    EXPECT_EQ(written([&](FILE *f) { g.writeDescription(f); }),
              lines + "\nGR_PROPERTY graphic='props' name='radius' id='0' value='3.25'"
                      "\nGR_PROPERTY graphic='props' name='fine' id='0' value='0.00050'"
                      "\nGR_PROPERTY graphic='props' name='style' id='0' value='round'"
                      "\nGR_PROPERTY graphic='props' name='count' id='0' value='9'"
                      "\nGR_PROPERTY graphic='props' name='label' id='0' value='a text '"
                      "\nGR_PROPERTY graphic='props' name='shadow' id='0' value='NO'");
    g.setProperty("style", 0, "square"); // not in the list: the default
    EXPECT_EQ(g.style, 0);
}

TEST_F(GraphicTest, FindGraphicByNameAndKeyDepthFirst) {
    StubGraphic *first = new StubGraphic("a");
    StubGraphic list("list");
    // Builds list, a, b as siblings, with another b as the child of a. The search goes down into a
    // before it moves on to the sibling.
    list.appendSibling(first);
    StubGraphic *inner = new StubGraphic("b");
    first->addChild(inner);
    StubGraphic *later = new StubGraphic("b");
    list.appendSibling(later);
    EXPECT_EQ(list.findGraphic("b", 0), inner); // the child comes before the later sibling
    EXPECT_EQ(list.findGraphic("a", 0), first);
    EXPECT_EQ(list.findGraphic("a", 1), nullptr); // the key is part of the identity
    // The whole name has to match; beginning with the name of an existing graphic is not enough.
    EXPECT_EQ(list.findGraphic("ab", 0), nullptr);
    EXPECT_EQ(list.findGraphic(nullptr, 0), nullptr);
}

TEST_F(GraphicTest, LoadIsCountedAndLoadsChildrenOnce) {
    class CountingGraphic : public StubGraphic {
      public:
        // Adds 10 to the result so that the child's share can be seen in what the parent returns.
        int load(AM_GuiObject *inUser) override {
            ++loads;
            return StubGraphic::load(inUser) + 10;
        }
        int loads = 0;
    };
    StubGraphic parent;
    auto *child = new CountingGraphic;
    parent.addChild(child);
    // The first load returns the sum over the children, here 10. The second only raises the use
    // count, so it returns 0 and the child is not loaded again.
    EXPECT_EQ(parent.load(nullptr), 10);
    EXPECT_EQ(parent.load(nullptr), 0);
    EXPECT_EQ(parent.getUseCount(), 2);
    EXPECT_EQ(child->loads, 1);
}

// A multi-frame graphic with stub frames named frame00, frame01, ...
std::unique_ptr<AM_MultiFrameGraphic> strip(const char *inName, int inFrames,
                                            std::vector<StubGraphic *> &outFrames) {
    // The caller gets the frames as plain pointers for inspection. They belong to the tree of the
    // returned graphic, so that graphic has to be kept as long as they are used.
    auto graphic = std::make_unique<AM_MultiFrameGraphic>(nullptr, 0);
    graphic->setName(inName);
    for (int i = 0; i < inFrames; ++i) {
        char name[32];
        // Two digits with a leading zero keep the order by name equal to the order by number,
        // which matters because addFrame sorts by name: "frame10" would come before "frame2".
        std::snprintf(name, sizeof name, "frame%02d", i);
        outFrames.push_back(new StubGraphic(name));
        graphic->addFrame(outFrames.back());
    }
    return graphic;
}

TEST_F(GraphicTest, RotatingStripDrawsTwoNeighbouringFrames) {
    std::vector<StubGraphic *> frames;
    auto knob = strip("knob_rot270", 28, frames);
    EXPECT_EQ(knob->getRotation(), 270.0f);
    EXPECT_FALSE(knob->isLedMode());
    SoftwareContext context(4, 4);
    // 28 frames over 270 degrees are 27 steps of 10 degrees. The value 0.5 falls at 27 × 0.5 =
    // 13.5, so frames 13 and 14 are each turned by 5 degrees to meet. Frame 13 is drawn fully and
    // frame 14 over it at alpha 0.5.
    knob->draw(&context, {0, 0, 4, 4}, 0.5f, 0, 1);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(frames[i]->calls.size(), (i == 13 || i == 14) ? 1u : 0u) << i;
    EXPECT_FLOAT_EQ(frames[13]->calls[0].angle, -5.0f);
    EXPECT_EQ(frames[13]->calls[0].alpha, 1.0f);
    EXPECT_EQ(frames[13]->calls[0].value, 0.5f);
    EXPECT_FLOAT_EQ(frames[14]->calls[0].angle, 5.0f);
    EXPECT_FLOAT_EQ(frames[14]->calls[0].alpha, 0.5f);

    // Both ends fall exactly on a frame, 0 or 27, so a single frame is drawn, neither turned nor
    // faded.
    for (float value : {0.0f, 1.0f}) {
        for (StubGraphic *f : frames)
            f->calls.clear();
        knob->drawDefault(&context, {0, 0, 4, 4}, value);
        const int shown = value == 0 ? 0 : 27;
        for (int i = 0; i < 28; ++i)
            ASSERT_EQ(frames[i]->calls.size(), i == shown ? 1u : 0u) << value << " " << i;
        EXPECT_EQ(frames[shown]->calls[0].angle, 0.0f);
        EXPECT_EQ(frames[shown]->calls[0].alpha, 1.0f);
    }
}

TEST_F(GraphicTest, StripWithoutRotationShowsTheNearestFrame) {
    std::vector<StubGraphic *> frames;
    auto meter = strip("meter", 5, frames);
    SoftwareContext context(4, 4);
    meter->drawDefault(&context, {0, 0, 4, 4}, 0.6f);  // trunc(4 × 0.6 + 0.5) = 2
    meter->drawDefault(&context, {0, 0, 4, 4}, 0.62f); // trunc(2.98) = 2
    meter->drawDefault(&context, {0, 0, 4, 4}, 0.63f); // trunc(3.02) = 3
    EXPECT_EQ(frames[2]->calls.size(), 2u);
    EXPECT_EQ(frames[3]->calls.size(), 1u);
    meter->drawDefault(&context, {0, 0, 4, 4}, 7.0f); // past the last frame: nothing
    meter->drawDefault(&context, {0, 0, 4, 4}, -1.0f);
    EXPECT_EQ(frames[4]->calls.size(), 0u);
    EXPECT_EQ(frames[0]->calls.size(), 0u);
    AM_MultiFrameGraphic empty(nullptr, 0);
    // Without frames there is nothing to pick, and drawing must simply return.
    empty.draw(&context, {0, 0, 4, 4}, 0.5f, 0, 1);
}

TEST_F(GraphicTest, LedFadesBetweenTwoFrames) {
    std::vector<StubGraphic *> frames;
    auto led = strip("led_LED", 2, frames);
    EXPECT_TRUE(led->isLedMode());
    // In LED mode the stored value sets the mix of the two frames, while the value given to draw
    // sets the brightness. Frame 0 is drawn at 0.8 and frame 1 over it at 0.3 × 0.8 = 0.24.
    led->setValue(0.3f);
    EXPECT_EQ(led->getLedValue(), 0.3f);
    SoftwareContext context(4, 4);
    led->draw(&context, {0, 0, 4, 4}, 0.8f, 0, 1);
    ASSERT_EQ(frames[0]->calls.size(), 1u);
    ASSERT_EQ(frames[1]->calls.size(), 1u);
    EXPECT_EQ(frames[0]->calls[0].alpha, 0.8f);
    EXPECT_EQ(frames[0]->calls[0].value, 1.0f);
    EXPECT_FLOAT_EQ(frames[1]->calls[0].alpha, 0.3f * 0.8f);
}

TEST_F(GraphicTest, LedSuffixCountsOnlyAfterTheRotationSuffix) {
    AM_MultiFrameGraphic g(nullptr, 0);
    // The LED mark counts only at the end of the name. Here the rotation suffix follows it, so
    // just the rotation is read.
    g.setName("x_LED_rot90");
    EXPECT_EQ(g.getRotation(), 90.0f);
    EXPECT_FALSE(g.isLedMode());
    AM_MultiFrameGraphic h(nullptr, 0);
    h.setName("x_rot0_LED");
    EXPECT_EQ(h.getRotation(), 0.0f);
    EXPECT_TRUE(h.isLedMode());
}

TEST_F(GraphicTest, FramesAreSortedByName) {
    AM_MultiFrameGraphic g(nullptr, 0);
    StubGraphic *b = new StubGraphic("b"), *a = new StubGraphic("a"), *c = new StubGraphic("c");
    StubGraphic *b2 = new StubGraphic("b");
    // Added out of order on purpose, so the sorting is done by addFrame and not by the test.
    g.addFrame(b);
    g.addFrame(a);
    g.addFrame(c);
    g.addFrame(b2);
    EXPECT_EQ(g.getFrameCount(), 4);
    std::vector<AM_Tree *> order;
    for (AM_Tree *node = g.getFirstChild(); node; node = node->getNextSibling())
        order.push_back(node);
    EXPECT_EQ(order, (std::vector<AM_Tree *>{a, b, b2, c})); // an equal name goes after
    for (AM_Tree *node : order)
        EXPECT_EQ(node->getParent(), &g);
}

TEST_F(GraphicTest, MultiFrameLoadTakesTheFirstFramesSize) {
    std::vector<StubGraphic *> frames;
    auto knob = strip("k", 3, frames);
    // Only the first frame gets a size of its own. The others keep the default 256, so 48 by 40
    // can come from nowhere else.
    frames[0]->setWidth(48);
    frames[0]->setHeight(40);
    knob->load(nullptr);
    EXPECT_EQ(knob->getWidth(), 48.0f);
    EXPECT_EQ(knob->getHeight(), 40.0f);
    frames[0]->setWidth(50);
    knob->load(nullptr); // every call refreshes the size
    EXPECT_EQ(knob->getWidth(), 50.0f);
}

TEST_F(GraphicTest, StubGraphicFillsItsRectangle) {
    SoftwareContext context(6, 6);
    context.beginDraw();
    // The colour is packed with red in the top byte and alpha in the lowest, so this is opaque
    // red.
    StubGraphic red("red", 0xFF0000FFu);
    // The rectangle covers columns 1 to 3 and rows 2 to 3. The checks take its first and last
    // pixel and the first ones outside, at x = 4 and at y = 4.
    red.drawDefault(&context, {1, 2, 3, 2});
    uint8_t p[4];
    // getPixel fills p and returns it, so the alpha check that follows reads the same pixel.
    EXPECT_EQ(context.getPixel(p, 1, 2)[0], 255);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(context.getPixel(p, 4, 2)[3], 0);
    EXPECT_EQ(context.getPixel(p, 1, 4)[3], 0);
    EXPECT_EQ(context.getPixel(p, 3, 3)[0], 255);
}

} // namespace

} // namespace graphictest
