// Shapes in GUI scripts: a fixture with every kind read and written twice gives the same file;
// values from a script that would drive a loop, a buffer or a divisor out of its range draw inside
// the shape's rectangle and are written back as read.

#include "gui/controls/RegisterControls.h"
#include "gui/controls/ShapeRig.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace shapescripttest {

using namespace scriptrig;

namespace {

// Every kind with properties away from their initial values and colours in every used slot.
const char kFixture[] = "COLOUR name='Face' rgba='304050ff'\n"
                        "COLOUR name='Edge' rgba='c0d0e0ff'\n"
                        "COLOUR name='Glow' rgba='ff8000c0'\n"
                        "COLOUR name='Ramp' rgba='ff0000ff' location='0.000000'\n"
                        "COL_ELEMENT name='RampEnd' parent='Ramp' rgba='0000ffff' location='1.000000'\n"
                        "GRAPHIC name='Pointer' path='2' type='rotate tri'\n"
                        "GR_PROPERTY graphic='Pointer' name='width' id='0' value='48.00'\n"
                        "GR_PROPERTY graphic='Pointer' name='arrowAngle' id='0' value='35.00'\n"
                        "GR_PROPERTY graphic='Pointer' name='innerRadius' id='0' value='20.00'\n"
                        "GR_PROPERTY graphic='Pointer' name='colour' id='0' value='Glow'\n"
                        "GRAPHIC name='Ticks' path='0' type='tick ring'\n"
                        "GR_PROPERTY graphic='Ticks' name='numTicks' id='0' value='11.00'\n"
                        "GR_PROPERTY graphic='Ticks' name='numDivs' id='0' value='1.00'\n"
                        "GR_PROPERTY graphic='Ticks' name='tickWidth' id='0' value='3.50'\n"
                        "GR_PROPERTY graphic='Ticks' name='divLen' id='0' value='50.00'\n"
                        "GR_PROPERTY graphic='Ticks' name='colour' id='0' value='Ramp'\n"
                        "GRAPHIC name='Lolli' path='0' type='lolli rect'\n"
                        "GR_PROPERTY graphic='Lolli' name='shadowSize' id='0' value='0.60'\n"
                        "GR_PROPERTY graphic='Lolli' name='shadowAlpha' id='0' value='0.45'\n"
                        "GR_PROPERTY graphic='Lolli' name='colour' id='0' value='Face'\n"
                        "GR_PROPERTY graphic='Lolli' name='colour' id='1' value='Edge'\n"
                        "GR_PROPERTY graphic='Lolli' name='colour' id='2' value='Glow'\n"
                        "GRAPHIC name='Arc' path='1' type='circ'\n"
                        "GR_PROPERTY graphic='Arc' name='angles' id='3' value='300.00'\n"
                        "GR_PROPERTY graphic='Arc' name='radius' id='2' value='0.30'\n"
                        "GR_PROPERTY graphic='Arc' name='colour' id='0' value='Face'\n"
                        "GR_PROPERTY graphic='Arc' name='colour' id='3' value='Edge'\n"
                        "GRAPHIC name='Plate' path='0' type='rounded rect'\n"
                        "GR_PROPERTY graphic='Plate' name='radius' id='0' value='0.25'\n"
                        "GR_PROPERTY graphic='Plate' name='colour' id='1' value='Edge'\n"
                        "GRAPHIC name='Star' path='0' type='star shape'\n"
                        "GR_PROPERTY graphic='Star' name='numEdges' id='0' value='7.00'\n"
                        "GR_PROPERTY graphic='Star' name='edgeBow' id='0' value='40.00'\n"
                        "GR_PROPERTY graphic='Star' name='cornerRadius' id='0' value='12.00'\n"
                        "GR_PROPERTY graphic='Star' name='colour' id='0' value='Glow'\n"
                        "GRAPHIC name='Panel' path='0' type='captioned rect'\n"
                        "GR_PROPERTY graphic='Panel' name='caption' id='0' value='18.00'\n"
                        "GR_PROPERTY graphic='Panel' name='scalable' id='0' value='no'\n"
                        "GR_PROPERTY graphic='Panel' name='colour' id='0' value='Face'\n"
                        "GR_PROPERTY graphic='Panel' name='colour' id='1' value='Edge'\n"
                        "GR_PROPERTY graphic='Panel' name='colour' id='2' value='Glow'\n"
                        "GR_PROPERTY graphic='Panel' name='colour' id='3' value='Ramp'\n";

// An editor whose GRAPHIC lines make the real shape kinds.
struct ShapeScriptEditor {
    // The factories go in before a script is loaded, because they are what turns the type of a
    // GRAPHIC line into a shape.
    explicit ShapeScriptEditor(const TempFolder &inFolder) : editor(inFolder) { registerControls(); }
    // Registers the script and loads it as the editor's GUI (saves go back to it).
    void load(const std::string &inName) {
        editor.viewMan->getScripts().setLoadEditable(true);
        editor.viewMan->getScripts().addScript(inName.c_str(), inName.c_str(), 0, 0);
        // loadScript takes an index, so the list is searched for the entry whose path equals the
        // name that was just added.
        for (int i = 0; i < editor.viewMan->getScripts().getScriptCount(); ++i)
            if (inName == editor.viewMan->getScripts().getScript(i)->path)
                editor.viewMan->loadScript(i);
    }
    template <class T = AM_Shape> T *shape(const char *inName) {
        return dynamic_cast<T *>(editor.viewMan->getRegistry().findGraphic(inName));
    }
    ScriptEditor editor;
};

// Pixels outside the rectangle grown by the margin that a draw covered.
int pixelsOutside(const AM_Context &inContext, const AM_Rect &inRect, float inMargin) {
    int count = 0;
    for (int y = 0; y < inContext.getHeight(); ++y)
        for (int x = 0; x < inContext.getWidth(); ++x) {
            // The inside is half open: with x 32, width 64 and margin 2, pixels 30 to 97 count as
            // inside and 98 is the first one outside on the right.
            const bool inside = x >= inRect.x - inMargin && x < inRect.x + inRect.w + inMargin &&
                                y >= inRect.y - inMargin && y < inRect.y + inRect.h + inMargin;
            uint8_t pixel[4];
            // A nonzero alpha counts as covered, however faint, so the surface must have been
            // cleared and given no background before the draw.
            if (!inside && inContext.getPixel(pixel, x, y)[3] != 0)
                ++count;
        }
    return count;
}

// Draws the shape at values 0, 0.5 and 1 (and a NaN value) into the middle of a surface: the
// number of pixels it covered outside its rectangle grown by two pixels.
int drawsOutside(AM_Shape &inShape) {
    // Leaves 32 pixels free on each side of the surface. Two of them are the allowed margin, so a
    // spill shows in the remaining 30.
    const AM_Rect rect = {32, 32, 64, 64};
    int count = 0;
    // Comparisons with NaN are false, so it can slip through a range check written as two
    // comparisons, which the three ordinary values would not reveal.
    for (const float value : {0.0f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        AM_AGG_Context context(128, 128);
        context.beginDraw();
        context.clear();
        inShape.draw(&context, rect, value, 0.0f, 1.0f);
        count += pixelsOutside(context, rect, 2.0f);
    }
    return count;
}

// myLog lasts for a whole test, so a test can look for a message after a loop that made several
// editors. Both members outlive those editors, which are locals of the test bodies and are
// destroyed first.
class ShapeScript : public ::testing::Test {
  protected:
    // The installed factories are static state; without this they would still be there for the
    // next test run in the same process.
    ~ShapeScript() override { AM_ControlRegistry::clearInstalledGraphicFactories(); }
    TempFolder myFolder;
    LogCapture myLog;
};

// Each type name is followed in both directions: the name that finds the factory must also be the
// one the finished shape reports.
TEST_F(ShapeScript, RegisterControlsInstallsTheSevenKinds) {
    registerControls();
    for (const char *type :
         {"circ", "rotate tri", "rounded rect", "lolli rect", "captioned rect", "star shape", "tick ring"}) {
        AM_GraphicFactory factory = AM_ControlRegistry::findGraphicFactory(type);
        ASSERT_NE(factory, nullptr) << type;
        // The factory has to work with a null view manager, and the caller owns what it makes,
        // hence the delete below. The 3 only has to come back from getKey.
        AM_Graphic *graphic = factory(nullptr, 3);
        EXPECT_STREQ(graphic->getTypeName(), type);
        EXPECT_EQ(graphic->getKey(), 3) << "the theme is the graphic's key";
        delete graphic;
    }
}

// The first save is not compared with the whole fixture text, since it adds lines the fixture
// leaves out, such as the width and height of 256.00 for Ticks. Its output becomes the reference
// instead: read by a second editor and saved again, it must come out byte for byte the same.
TEST_F(ShapeScript, AFixtureOfEveryKindReadAndWrittenTwiceIsTheSameFile) {
    myFolder.write("Scripts/Shapes.txt", kFixture);
    ShapeScriptEditor first(myFolder);
    first.load("Shapes.txt");
    auto *ticks = first.shape<AM_ShapeTickRing>("Ticks");
    ASSERT_NE(ticks, nullptr);
    EXPECT_EQ(ticks->divLen, 50.0f);
    EXPECT_EQ(ticks->getPathId(), 0);
    EXPECT_EQ(first.shape("Pointer")->getWidth(), 48.0f);
    EXPECT_EQ(first.shape("Pointer")->getPathId(), 2);
    // A property with several values is picked by its id: angles id 3 in the script is the field
    // kAE1.
    EXPECT_EQ(*first.shape("Arc")->getPropertyField(AM_ShapeCirc::kAE1), 300.0f);
    EXPECT_STREQ(first.shape("Panel")->getColour(3)->getName(), "Ramp");
    // The save goes back to the file that was loaded, so from here on Shapes.txt holds the shapes'
    // own output instead of the fixture, and that is what the second editor reads.
    ASSERT_TRUE(first.editor.viewMan->getScripts().saveScript());
    const std::string written = myFolder.read("Scripts/Shapes.txt");

    // The lines as the shapes write them: the graphic's, the colours', then the kind's own.
    for (const char *lines : {
             "\n\nGRAPHIC name='Ticks' path='0' type='tick ring'"
             "\nGR_PROPERTY graphic='Ticks' name='width' id='0' value='256.00'"
             "\nGR_PROPERTY graphic='Ticks' name='height' id='0' value='256.00'"
             "\nGR_PROPERTY graphic='Ticks' name='scalable' id='0' value='yes'"
             "\nGR_PROPERTY graphic='Ticks' name='numTicks' id='0' value='11.00'"
             "\nGR_PROPERTY graphic='Ticks' name='numDivs' id='0' value='1.00'"
             "\nGR_PROPERTY graphic='Ticks' name='tickWidth' id='0' value='3.50'"
             "\nGR_PROPERTY graphic='Ticks' name='divLen' id='0' value='50.00'"
             "\nGR_PROPERTY graphic='Ticks' name='colour' id='0' value='Ramp'",
             "\nGR_PROPERTY graphic='Arc' name='colour' id='0' value='Face'"
             "\nGR_PROPERTY graphic='Arc' name='colour' id='3' value='Edge'"
             "\nGR_PROPERTY graphic='Arc' name='angles' id='0' value='-135.00'"
             "\nGR_PROPERTY graphic='Arc' name='angles' id='1' value='1.00'"
             "\nGR_PROPERTY graphic='Arc' name='angles' id='2' value='-135.00'"
             "\nGR_PROPERTY graphic='Arc' name='angles' id='3' value='300.00'"
             "\nGR_PROPERTY graphic='Arc' name='radius' id='0' value='0.40'"
             "\nGR_PROPERTY graphic='Arc' name='radius' id='1' value='0.45'"
             "\nGR_PROPERTY graphic='Arc' name='radius' id='2' value='0.30'"
             "\nGR_PROPERTY graphic='Arc' name='radius' id='3' value='0.45'",
             "\nGR_PROPERTY graphic='Plate' name='colour' id='1' value='Edge'"
             "\nGR_PROPERTY graphic='Plate' name='border' id='0' value='0.10'"
             "\nGR_PROPERTY graphic='Plate' name='radius' id='0' value='0.25'",
             "\nGR_PROPERTY graphic='Panel' name='scalable' id='0' value='no'",
         })
        EXPECT_NE(written.find(lines), std::string::npos) << lines << "\nin\n" << written;

    // What this editor knows of the shapes comes from the saved text, not from the first editor's
    // objects. Its constructor calls registerControls again with no clear in between, so a
    // repeated registration has to be harmless.
    ShapeScriptEditor second(myFolder);
    second.load("Shapes.txt");
    EXPECT_EQ(second.shape<AM_ShapeTickRing>("Ticks")->divLen, 50.0f);
    ASSERT_TRUE(second.editor.viewMan->getScripts().saveScript());
    EXPECT_EQ(myFolder.read("Scripts/Shapes.txt"), written);
}

// Values outside the edit ranges: each shape still draws inside its rectangle, and its line comes
// back as it was read.
TEST_F(ShapeScript, OutOfRangeValuesDrawInsideTheRectangleAndAreWrittenBackAsRead) {
    struct Case {
        const char *type, *property, *value, *written; // written: the line's value, null when not written
    };
    // The expected text is the value after a trip through a float and two decimals, so "0" becomes
    // "0.00". 1000000000 is 1953125 * 512 and fits a float exactly, so it comes back with no digit
    // changed.
    const Case cases[] = {
        {"star shape", "numEdges", "0", "0.00"},
        {"star shape", "numEdges", "1000000000", "1000000000.00"},
        {"star shape", "numEdges", "-7", "-7.00"},
        {"star shape", "cornerRadius", "1000000000", "1000000000.00"},
        {"star shape", "edgeBow", "100000", "100000.00"},
        {"tick ring", "numTicks", "1", "1.00"},
        {"tick ring", "numTicks", "1000000000", "1000000000.00"},
        {"tick ring", "numDivs", "-3", "-3.00"},
        {"tick ring", "numDivs", "100000", "100000.00"},
        {"tick ring", "outerRadius", "100000", "100000.00"},
        {"tick ring", "tickWidth", "100000", "100000.00"},
        {"tick ring", "shape", "1000000000", "1000000000.00"},
        {"lolli rect", "shadowSize", "1000000000", "1000000000.00"},
        {"lolli rect", "border", "1000", "1000.00"},
        {"rotate tri", "outerRadius", "1000000", "1000000.00"},
        {"rotate tri", "arrowAngle", "100000", "100000.00"},
        {"circ", "radius", "3000", "3000.00"},
        {"captioned rect", "caption", "1000000", "1000000.00"},
        {"captioned rect", "border", "-5", "-5.00"},
        // Not a number: the star keeps its edge count and its line shows what it kept; the tick
        // ring takes it, still draws inside, and writes it back as read.
        {"star shape", "numEdges", "nan", "5.00"},
        {"tick ring", "numTicks", "nan", "nan"},
    };
    for (const Case &c : cases) {
        const std::string trace = std::string(c.type) + " " + c.property + " " + c.value;
        SCOPED_TRACE(trace);
        const std::string line =
            std::string("GR_PROPERTY graphic='S' name='") + c.property + "' id='1' value='" + c.value + "'";
        // The colours and a shadow first, so that the line under test is the last word.
        myFolder.write("Scripts/Bad.txt", std::string("COLOUR name='Ink' rgba='ffffffff'\nGRAPHIC name='S' type='") +
                                              c.type + "'\n" +
                                              "GR_PROPERTY graphic='S' name='colour' id='0' value='Ink'\n"
                                              "GR_PROPERTY graphic='S' name='colour' id='1' value='Ink'\n"
                                              "GR_PROPERTY graphic='S' name='colour' id='2' value='Ink'\n"
                                              "GR_PROPERTY graphic='S' name='shadowSize' id='0' value='1'\n" +
                                              line + "\n");
        ShapeScriptEditor editor(myFolder);
        editor.load("Bad.txt");
        AM_Shape *shape = editor.shape("S");
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(drawsOutside(*shape), 0);
        // The buffer has room for kMaxPoints points, and the same number is passed as the limit.
        // An edge count of 1000000000 must be cut to fit instead of running past the end of the
        // array.
        AM_Point points[AM_ShapeStar::kMaxPoints];
        EXPECT_LE(shape->getOutline(points, {0, 0, 64, 64}, 0.5f, AM_ShapeStar::kMaxPoints), AM_ShapeStar::kMaxPoints);
        // Saved after the drawing, so the text also shows that limits are applied while drawing
        // and not stored: a star with 1000000000 edges draws inside the rectangle and its field
        // still holds 1000000000.
        ASSERT_TRUE(editor.editor.viewMan->getScripts().saveScript());
        const std::string written = myFolder.read("Scripts/Bad.txt");
        // The circ's "radius" id 1 is its outer radius at value 0; the others take any id.
        const std::string expected = c.written ? std::string("GR_PROPERTY graphic='S' name='") + c.property +
                                                     "' id='" + (std::string(c.type) == "circ" ? "1" : "0") +
                                                     "' value='" + c.written + "'"
                                               : std::string();
        if (c.written)
            EXPECT_NE(written.find(expected), std::string::npos) << expected << "\nin\n" << written;
        else
            EXPECT_EQ(written.find(std::string("name='") + c.property + "'"), std::string::npos) << written;
    }
    // myLog has collected the messages of all the cases by now. This one belongs to the star with
    // numEdges nan, and its 5 is the 5.00 expected in the table.
    EXPECT_TRUE(myLog.contains("numEdges 'nan' is not a number, kept 5"));
}

// Writes straight into the fields, past the script reader that turns a NaN away for the star's
// numEdges, so the drawing code alone has to cope with the value.
TEST_F(ShapeScript, NanAndInfiniteValuesInEveryPropertyDrawInsideTheRectangle) {
    shaperig::ShapeEditor editor;
    std::vector<AM_Shape *> shapes = {
        editor.make<AM_ShapeRotateTri>(), editor.make<AM_ShapeTickRing>(), editor.make<AM_LolliRect>(),
        editor.make<AM_ShapeCirc>(),      editor.make<AM_RoundRect>(),     editor.make<AM_ShapeStar>(),
        editor.make<AM_CaptionRect>()};
    // Opaque white in every slot makes what a slot paints show up in the alpha count. An empty
    // slot could let a spill go unseen.
    for (AM_Shape *shape : shapes)
        for (int slot = 0; slot < shape->getColourCount(); ++slot)
            shape->setColour(slot, editor.colour("white"));
    // 1e30 is finite, so a check for NaN and infinity lets it pass, yet it is far beyond the range
    // of an int and its square overflows a float.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
        for (AM_Shape *shape : shapes) {
            // Runs over the indices up to getPropertyCount, so a property added to a kind is
            // tested with no change here, provided that getPropertyField returns a field for it.
            for (int i = 0; i < shape->getPropertyCount(); ++i) {
                SCOPED_TRACE(std::string(shape->getTypeName()) + " " + shape->getPropertyName(i) + " " +
                             std::to_string(bad));
                float *field = shape->getPropertyField(i);
                ASSERT_NE(field, nullptr);
                // One property is bad at a time. The old value is put back even when the check
                // fails, since EXPECT does not leave the loop; otherwise later properties would be
                // drawn with the earlier damage still in place.
                const float kept = *field;
                *field = bad;
                EXPECT_EQ(drawsOutside(*shape), 0);
                *field = kept;
            }
        }
    }
}

// Each setProperty call on the star is wrong in one respect: an unknown name, then an unknown
// colour for a valid slot, then a known colour for a slot out of range. Each log message can thus
// be traced to its cause.
TEST_F(ShapeScript, UnknownNamesAndColoursAreLoggedAndIgnored) {
    shaperig::ShapeEditor editor;
    auto *star = editor.make<AM_ShapeStar>();
    star->setProperty("spikes", 0, "9");
    star->setProperty("colour", 0, "mauve");
    star->setProperty("colour", 40, "red");
    EXPECT_TRUE(myLog.contains("unknown property spikes ignored"));
    EXPECT_TRUE(myLog.contains("no colour named mauve, slot 0 left empty"));
    EXPECT_TRUE(myLog.contains("colour slot 40 ignored"));
    EXPECT_EQ(*star->getPropertyField(AM_ShapeStar::kNumEdges), 5.0f);
    // numTicks is the tick ring's own property, while width is one that the rotate tri has too.
    // Both must be taken without an "unknown property" message.
    auto *ring = editor.make<AM_ShapeTickRing>();
    ring->setProperty("numTicks", 0, "9");
    ring->setProperty("width", 0, "30");
    EXPECT_EQ(ring->numTicks, 9.0f);
    EXPECT_FALSE(myLog.contains("unknown property numTicks"));
    EXPECT_FALSE(myLog.contains("unknown property width"));
}

} // namespace

} // namespace shapescripttest
