// The composite view on the headless editor with software buffers: layers, masks, the shadow and
// bump effects, the script lines read back by the script reader (with ids from outside input),
// the published graphic, the menus and the inspector's reserved rows.

#include "gui/views/AM_CompositeView.h"
#include "gui/views/AM_CoreControls.h"

#include "support/LogCapture.h"
#include "support/PropertyPanelDoubles.h"
#include "support/ScriptRig.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace compositeviewtest {

using namespace scriptrig;

namespace {

// Drives composite views through a small scripted editor and checks the pixels, script text, menus
// and inspector rows that come out. The fixture builds the editor and one 64 by 48 view at (40,
// 30); helpers add filled children, read pixels as text and capture the written script. Pixel
// tests add children and set layer fields first, then call renderLayers and read the main buffer.
// Script tests feed text to the editor's parser, and menu tests queue a choice before opening the
// menu. The remaining tests cover lifetime, resizing and redraws between a view and the graphic it
// publishes.
constexpr uint32_t kRed = 0xFF0000FFu;
// Packed colours hold red in the top byte and alpha in the lowest, so this is opaque green.
constexpr uint32_t kGreen = 0x00FF00FFu;
constexpr uint32_t kBlue = 0x0000FFFFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

using Fill = guirig::Filler;

// Gives the four bytes as text such as "255 0 0 255", so that a failed comparison prints both
// colours in full.
std::string pixel(const AM_Context *inContext, int inX, int inY) {
    uint8_t p[4];
    inContext->getPixel(p, inX, inY);
    char text[32];
    std::snprintf(text, sizeof text, "%d %d %d %d", p[0], p[1], p[2], p[3]);
    return text;
}

// Each byte within the tolerance of the expected "r g b a".
::testing::AssertionResult near(const AM_Context *inContext, int inX, int inY, const char *inExpected,
                                int inTolerance = 2) {
    uint8_t p[4];
    inContext->getPixel(p, inX, inY);
    // Starts at zero, so a number that sscanf can't read from the expected text is compared as 0.
    int e[4] = {};
    std::sscanf(inExpected, "%d %d %d %d", &e[0], &e[1], &e[2], &e[3]);
    // The bytes are promoted to int before the subtraction, so 126 against 128 gives -2 and passes
    // with a tolerance of 2.
    for (int i = 0; i < 4; ++i)
        if (std::abs(p[i] - e[i]) > inTolerance)
            return ::testing::AssertionFailure() << "pixel " << inX << "," << inY << " is "
                                                 << pixel(inContext, inX, inY) << ", expected " << inExpected;
    return ::testing::AssertionSuccess();
}

// Collects the control's script lines in memory. The stream allocates the buffer, and this
// function must free it.
std::string written(AM_ViewControl *inControl) {
    char *data = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&data, &size);
    inControl->writeControl(file);
    // The close flushes the stream and brings data and size up to date; reading them before this
    // line could miss buffered text.
    std::fclose(file);
    // The string takes its own copy, with the length given by size, before the stream's buffer is
    // freed.
    std::string text(data, size);
    std::free(data);
    return text;
}

// Holds a fresh editor and view for each test. The members are initialised before the constructor
// body runs, so makeView finds the editor ready; myView is the default target of the helpers and
// is attached to the root view.
class CompositeView : public ::testing::Test {
  protected:
    CompositeView() {
        AM_ControlRegistry::installGraphicFactory("comp", &AM_CompositeGraphic::make);
        myView = makeView("Comp", {40, 30, 64, 48});
    }
    AM_CompositeView *makeView(const char *inName, const AM_Rect &inBounds) {
        auto *view = new AM_CompositeView(myEditor.viewMan.get(), inBounds);
        view->setName(inName);
        myEditor.rootView()->addChildControl(view, -1, false);
        return view;
    }
    // A filled child at a place relative to the view, on the given layers.
    Fill *addFill(AM_CompositeView *inView, float inX, float inY, float inW, float inH, uint32_t inColour,
                  int32_t inLayers) {
        // Children use editor coordinates, so the view's corner is added. An offset of (10, 10) in
        // the view at (40, 30) puts the child at (50, 40).
        const AM_Rect b = inView->geometry().getBounds();
        auto *fill = new Fill(myEditor.viewMan.get(), {b.x + inX, b.y + inY, inW, inH}, inColour);
        inView->addChildControl(fill, inLayers, false);
        return fill;
    }
    AM_Context *main() { return myView->getOffScreenContext(); }

    // The comma expression runs the registration and stores true. Members are initialised in
    // declaration order, so this happens before myEditor is built.
    bool myRegistered = (registerCoreControls(), true);
    // Declared before the editor that is given it, so it is built first and destroyed after the
    // editor.
    TempFolder myFolder;
    ScriptEditor myEditor{myFolder};
    LogCapture myLog;
    AM_CompositeView *myView = nullptr;
};

// Checks the defaults of a new view, then compares its one layer byte for byte with the same
// children drawn without layers.
TEST_F(CompositeView, ANewViewHasOneLayerThatShowsItsChildrenAsIfDrawnDirectly) {
    EXPECT_EQ(myView->getNumLayers(), 1);
    EXPECT_STREQ(myView->getLayerName(0), "Layer 1");
    // Names can be read for indices beyond the layers in use: the view has one layer here, yet
    // index 31 already answers with its default name.
    EXPECT_STREQ(myView->getLayerName(31), "Layer 32");
    EXPECT_EQ(myView->getLayer(0).opacity, 100);
    EXPECT_EQ(myView->getLayer(0).blendMode, 0);
    EXPECT_STREQ(myView->getTypeName(), "CompositeView");
    ASSERT_NE(main(), nullptr);
    EXPECT_EQ(main()->getWidth(), 64);
    EXPECT_EQ(main()->getHeight(), 48);

    Fill *child = addFill(myView, 10, 10, 20, 10, kRed, -1);
    EXPECT_EQ(child->getLayerMask(), 1) << "-1 puts the child on the current layer";
    // Overlaps the red child with half-transparent green, so the comparison also covers blending
    // inside one layer and not just opaque copies.
    addFill(myView, 20, 15, 30, 20, 0x00FF0080u, 1);
    myView->renderLayers();

    // The same children drawn straight into a surface covering the view's rectangle.
    SoftwareContext direct(64, 48);
    // Moves editor point (40, 30) to pixel (0, 0), which is where the view's own buffer has its
    // corner.
    direct.setOrigin(-40, -30);
    direct.beginDraw();
    myView->firstChildControl()->geometry().drawTree(&direct, true);
    ASSERT_EQ(0, std::memcmp(direct.getBuffer(), main()->getBuffer(), 64 * 48 * 4))
        << "the layer lands at the view's own offset, not twice it";
    EXPECT_EQ(pixel(main(), 10, 10), "255 0 0 255");
    EXPECT_EQ(pixel(main(), 9, 9), "0 0 0 0");
}

// Builds the same four layers twice, with the mask-only layer shown and then hidden. When it is
// hidden, the mask falls back to layer 0, so the masked area grows from 20 to 40 pixels wide.
TEST_F(CompositeView, MasksComeFromTheLastNormalOrMaskOnlyLayerBelow) {
    struct Case {
        const char *what;
        bool hideMaskOnly;
    };
    for (const Case c :
         {Case{"mask only masks the layers above", false}, Case{"a hidden layer adds no mask", true}}) {
        SCOPED_TRACE(c.what);
        AM_CompositeView *view = makeView(c.hideMaskOnly ? "Comp2" : "Comp1", {40, 30, 64, 48});
        for (int i = 0; i < 3; ++i)
            view->addLayer();
        // The last argument is a bit mask of layers: 1, 2, 4 and 8 stand for layers 0 to 3, so
        // each fill lies on a single layer.
        addFill(view, 0, 0, 40, 48, kBlue, 1);       // layer 0: the left part
        addFill(view, 0, 0, 20, 48, kRed, 2);        // layer 1: mask only, the leftmost part
        addFill(view, 0, 0, 64, 48, kGreen, 4);      // layer 2: masked
        addFill(view, 0, 0, 64, 48, 0xFFFFFF80u, 8); // layer 3: masked by the same mask
        // Mode 3 makes the layer a mask that shows none of its own pixels; mode 1, set on the two
        // layers above, makes them use the mask below.
        view->getLayer(1).maskMode = 3;
        view->getLayer(1).hidden = c.hideMaskOnly ? 1 : 0;
        view->getLayer(2).maskMode = 1;
        view->getLayer(3).maskMode = 1;
        view->renderLayers();
        AM_Context *out = view->getOffScreenContext();
        // Inside the mask the green layer covers the blue one, and the half-white lies over it.
        EXPECT_TRUE(near(out, 10, 10, "128 255 128 255"));
        // Between the two masks: the mask-only layer's own pixels never show.
        EXPECT_TRUE(near(out, 30, 10, c.hideMaskOnly ? "128 255 128 255" : "0 0 255 255"));
        // Column 50 lies right of both the 20 pixel mask and the 40 pixel blue part, so the result
        // is the same in both cases.
        EXPECT_EQ(pixel(out, 50, 10), "0 0 0 0") << "nothing outside layer 0";
    }
}

TEST_F(CompositeView, OpacityFadesTheFirstLayerAndMasksOnlyWithAMaskMode) {
    addFill(myView, 0, 0, 64, 48, kWhite, 1);
    // Half of 255 is 127.5, and the alpha byte drops with the colour bytes because the buffer
    // holds premultiplied colour: white at 50 reads as four times 127.
    myView->getLayer(0).opacity = 50;
    myView->renderLayers();
    EXPECT_TRUE(near(main(), 5, 5, "127 127 127 127"));
    myView->getLayer(0).opacity = 0;
    myView->renderLayers();
    EXPECT_EQ(pixel(main(), 5, 5), "0 0 0 0") << "opacity 0 skips the layer";
}

// The shadow is shifted by the square's own width and height. The square covers pixels 10 to 19
// and its copy covers 20 to 29 both ways, so the two areas don't overlap and each can be tested
// alone.
TEST_F(CompositeView, AShadowOfOffsetTenLiesUnderTheLayerUnblurred) {
    addFill(myView, 10, 10, 10, 10, kWhite, 1);
    // Effect type 1 is the shadow, put in the first slot. The type and its parameters are separate
    // fields, so both must be set before rendering.
    myView->getLayer(0).fxType[0] = 1;
    const int32_t params[4] = {0, 100, 100, 100};
    std::memcpy(myView->getLayer(0).fxParam[0], params, sizeof params);
    myView->renderLayers();
    EXPECT_EQ(pixel(main(), 15, 15), "255 255 255 255") << "the layer lies over its shadow";
    EXPECT_EQ(pixel(main(), 19, 19), "255 255 255 255");
    EXPECT_TRUE(near(main(), 20, 20, "0 0 0 255")) << "black copy 10 right and 10 down";
    EXPECT_TRUE(near(main(), 29, 29, "0 0 0 255"));
    EXPECT_EQ(pixel(main(), 30, 30), "0 0 0 0") << "unblurred: a sharp edge";
    EXPECT_EQ(pixel(main(), 15, 9), "0 0 0 0");
}

// Renders the bump first with no children and then over one grey rectangle, keeping the same
// effect settings for both passes.
TEST_F(CompositeView, TheBumpLightsRisingEdgesShadesFallingOnesAndLeavesAnEdgelessLayer) {
    // An empty layer has no edges at all: nothing to light or shade, and no division by zero.
    myView->getLayer(0).fxType[0] = 7;
    const int32_t params[4] = {50, 50, 100, 0};
    std::memcpy(myView->getLayer(0).fxParam[0], params, sizeof params);
    myView->renderLayers();
    // Samples each seventh pixel both ways, from (0, 0) to (63, 42), which covers the buffer
    // without reading it whole.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 7)
            ASSERT_EQ(pixel(main(), x, y), "0 0 0 0");

    addFill(myView, 16, 12, 32, 24, 0x808080FFu, 1);
    myView->renderLayers();
    // The rectangle covers columns 16 to 47 and rows 12 to 35. Two samples lie one pixel inside
    // opposite corners, and the middle one is far from the edges and serves as the unlit
    // reference.
    uint8_t topLeft[4], middle[4], bottomRight[4];
    main()->getPixel(topLeft, 17, 13);
    main()->getPixel(middle, 32, 24);
    main()->getPixel(bottomRight, 46, 34);
    EXPECT_GT(topLeft[0], middle[0]) << "lit";
    EXPECT_LT(bottomRight[0], middle[0]) << "shaded";
    EXPECT_EQ(topLeft[3], 255);
}

// Checks that a view with default layer settings writes a name line for each layer and no lines
// for its masks, effects or switches.
TEST_F(CompositeView, ANewViewWritesOnlyItsLayerLines) {
    myView->addLayer();
    const std::string text = written(myView);
    EXPECT_NE(text.find("PROPERTY control='Comp' name='layer' id='0' value='Layer 1'"), std::string::npos);
    EXPECT_NE(text.find("PROPERTY control='Comp' name='layer' id='1' value='Layer 2'"), std::string::npos);
    size_t lines = 0;
    // Searching on from at + 1 moves past the match just found; searching from at again would find
    // the same word without end.
    for (size_t at = text.find("PROPERTY"); at != std::string::npos; at = text.find("PROPERTY", at + 1))
        ++lines;
    // The colour and graphic slots (3 + 2) and the two layer lines.
    EXPECT_EQ(lines, 7u) << text;
}

// Gives one layer a spread of settings that differ from their defaults, writes the view, parses
// the text in a second editor and compares the layers there with the originals.
TEST_F(CompositeView, EveryWrittenLineReadsBackToTheSameView) {
    for (int i = 0; i < 2; ++i)
        myView->addLayer();
    CompositeLayer &a = myView->getLayer(1);
    std::strcpy(a.name, "Glow");
    a.blendMode = 10;
    a.maskMode = 5;
    a.fxType[0] = 1;
    // Uses the last slot as well as the first, so both ends of the numbering are covered: index 3
    // is written as FX_4.
    a.fxType[3] = 7;
    const int32_t params[4] = {10, 20, 30, 40};
    std::memcpy(a.fxParam[0], params, sizeof params);
    std::memcpy(a.fxParam[3], params, sizeof params);
    a.rayDepth = 3;
    a.oversampling = 2;
    a.enableDiffuse = a.enableCastObjectShadow = true;
    // Sets a switch on another layer too, so a reader that ignored the id and put each line on one
    // layer would be noticed.
    myView->getLayer(2).enableBaseplaneShadow = true;
    // The name goes straight into the view's buffer first, because createCompositeGraphic takes no
    // argument and uses the name found there.
    std::strcpy(myView->getCompositeGraphicName(), "CompPic");
    myView->createCompositeGraphic();
    const std::string text = written(myView);
    EXPECT_NE(text.find("name='FX_1_type' id='1' value='shadow'"), std::string::npos) << "slots count from 1";
    EXPECT_NE(text.find("name='FX_4_param_4' id='1' value='40'"), std::string::npos);
    EXPECT_NE(text.find("name='BlendMode' id='1' value='colour'"), std::string::npos);

    TempFolder folder;
    // The second editor has its own folder and controls, so the copy gets its values from the
    // parsed text and not from the first view.
    ScriptEditor other{folder};
    AM_ControlRegistry::installGraphicFactory("comp", &AM_CompositeGraphic::make);
    other.parse(text);
    auto *copy = other.find<AM_CompositeView>("Comp");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getNumLayers(), 3);
    // Goes on to kMaxLayers and not just the three layers in use, so the layers beyond the count
    // must still have their defaults after reading.
    for (int i = 0; i < AM_CompositeView::kMaxLayers; ++i) {
        CompositeLayer expected = myView->getLayer(i);
        CompositeLayer actual = copy->getLayer(i);
        // Compares the raw bytes of the struct, so a field that is set above but lost in writing
        // or reading shows up here without a check of its own.
        EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof expected)) << "layer " << i;
    }
    ASSERT_NE(copy->getCompositeGraphic(), nullptr);
    EXPECT_STREQ(copy->getCompositeGraphic()->getName(), "CompPic");
    EXPECT_EQ(written(copy), text) << "a second save is the same";
}

// Mixes lines that must be dropped with a few good ones, so the test also shows that a bad line
// doesn't stop the lines after it.
TEST_F(CompositeView, ScriptIdsOutsideTheLayersAndSlotsAreIgnored) {
    // Each row holds the property name, the id and the value. The id is the layer index, from 0 to
    // 31; the number inside an FX name is the slot, from 1 to 4.
    const char *lines[][3] = {
        {"layer", "5", "Sixth"},       {"layer", "-1", "Before"},     {"layer", "32", "Past"},
        {"MaskMode", "-1", "masked"},  {"BlendMode", "32", "screen"}, {"FX_0_type", "0", "blur"},
        {"FX_5_type", "0", "blur"},    {"FX_1_param_0", "0", "50"},   {"FX_1_param_5", "0", "50"},
        {"FX_1_type", "0", "nothing"}, {"MaskMode", "0", "sideways"}, {"FX_2_type", "0", "sharpen"},
        {"FX_2_param_1", "0", "-5"},   {"FX_2_param_2", "0", "7x"},   {"FX_2_param_3", "0", "33"},
        {"FX_2_type_x", "0", "blur"},  {"rayDepth", "0", "-2"},       {"enable_opacity", "0", "NO"},
    };
    std::string script;
    for (const auto &line : lines)
        script += std::string("PROPERTY control='Comp' name='") + line[0] + "' id='" + line[1] + "' value='" +
                  line[2] + "'\n";
    myEditor.parse(script);
    EXPECT_EQ(myView->getNumLayers(), 6) << "layer id 5 makes six layers";
    EXPECT_STREQ(myView->getLayerName(5), "Sixth");
    EXPECT_STREQ(myView->getLayerName(0), "Layer 1");
    EXPECT_STREQ(myView->getLayerName(31), "Layer 32");
    const CompositeLayer &first = myView->getLayer(0);
    EXPECT_EQ(first.maskMode, 0);
    // Slot 1 is left out because "FX_2_type" with "sharpen" is a good line. The other slots must
    // stay at 0 after the lines for FX_0, FX_5 and the unknown effect name.
    for (int slot = 0; slot < 4; ++slot) {
        if (slot != 1) {
            EXPECT_EQ(first.fxType[slot], 0) << slot;
        }
    }
    // The value 3 comes from "sharpen". The later line "FX_2_type_x" with "blur" must not replace
    // it, which shows that trailing text makes the name invalid.
    EXPECT_EQ(first.fxType[1], 3);
    EXPECT_EQ(first.fxParam[0][0], 0);
    EXPECT_EQ(first.fxParam[1][0], 0) << "not above 0";
    EXPECT_EQ(first.fxParam[1][1], 0) << "not a number";
    // The valid value 33 for the third parameter is kept although the two parameter lines before
    // it were refused.
    EXPECT_EQ(first.fxParam[1][2], 33);
    EXPECT_EQ(first.rayDepth, 0);
    EXPECT_TRUE(first.enableOpacity) << "any value sets the switch";
}

// Follows a published graphic from the menu to a redraw elsewhere: the user names it, another
// control shows it, the view draws, and the next tick marks that other control dirty.
TEST_F(CompositeView, AGraphicNamedByTheUserIsMadeOnceAndShownByOtherControlsAfterTheTick) {
    myEditor.viewMan->setEditMode(true);
    // The queued choice is picked when the menu opens. This one opens a text field for the name,
    // so the graphic exists only after the field is completed.
    myEditor.viewMan->choices = {"add Composite Graphic"};
    const float point[2] = {50, 40};
    myView->fillEditMenu(point, true);
    ASSERT_EQ(myEditor.viewMan->textFields.size(), 1u);
    EXPECT_EQ(myEditor.viewMan->textFields[0].capacity, 32);
    // The quote becomes a space, and a space is put between the two slashes, giving "Comp Pic/
    // /x".
    myEditor.viewMan->completeTextField("Comp'Pic//x");
    AM_CompositeGraphic *graphic = myView->getCompositeGraphic();
    ASSERT_NE(graphic, nullptr);
    EXPECT_STREQ(graphic->getName(), "Comp Pic/ /x") << "the name passes the script filter";
    EXPECT_EQ(myEditor.viewMan->getRegistry().findGraphic("Comp Pic/ /x"), graphic);
    EXPECT_FLOAT_EQ(graphic->getWidth(), 64);
    // Sends the text-edited message again with the same name; the pointer must not change.
    myView->receive(nullptr, AM_Message_TextEdited, 0, myView->getCompositeGraphicName());
    EXPECT_EQ(myView->getCompositeGraphic(), graphic) << "made once";
    // With no queued choice, opening the menu again only records its items, and the last recorded
    // menu is then searched.
    myEditor.viewMan->choices = {};
    myView->fillEditMenu(point, true);
    for (const std::string &item : myEditor.viewMan->menus.back())
        EXPECT_NE(item, "add Composite Graphic");

    // A second control shows the graphic: it redraws after the tick that follows a draw.
    auto *shower = new guirig::StubKnob(myEditor.viewMan.get(), {300, 300, 20, 20});
    myEditor.rootView()->addChildControl(shower, -1, false);
    shower->setGraphic(graphic, 0);
    addFill(myView, 0, 0, 64, 48, kRed, 1);
    SoftwareContext screen(800, 600);
    screen.beginDraw();
    myView->paint(&screen, {0, 0, 800, 600}, true, false, false);
    EXPECT_EQ(pixel(&screen, 41, 31), "255 0 0 255");
    EXPECT_TRUE(myView->isRedrawPending());
    SoftwareContext target(20, 20);
    // Maps editor point (300, 300) to pixel (0, 0), so the 20 by 20 rectangle passed to draw fills
    // the target exactly.
    target.setOrigin(-300, -300);
    graphic->draw(&target, {300, 300, 20, 20}, 0, 0, 1);
    EXPECT_EQ(pixel(&target, 5, 5), "255 0 0 255") << "the graphic draws the main buffer, scaled";

    // Looks for a dirty slot with a width above 0 that overlaps the second control. A slot pointer
    // may be null, so it is tested before use.
    auto showerDirty = [this, shower] {
        for (int i = 0; i < AM_PaintScheduler::kNumDirtySlots; ++i) {
            const AM_Rect *slot = myEditor.viewMan->getPaint().getDirtySlot(i);
            if (slot && slot->w > 0 && rectsOverlap(*slot, shower->geometry().getBounds()))
                return true;
        }
        return false;
    };
    // The manager paints into the local screen buffer for this one call; the pointer is cleared
    // again afterwards, so it doesn't outlive the buffer.
    myEditor.viewMan->context = &screen;
    myEditor.viewMan->getPaint().paint(nullptr); // every dirty slot painted: the view draws again
    myEditor.viewMan->context = nullptr;
    // Adding the control and setting its graphic may leave dirty slots of their own. They must be
    // gone here, or the last check would pass without the tick doing anything.
    ASSERT_FALSE(showerDirty());
    ASSERT_TRUE(myView->isRedrawPending());
    myView->timerTick();
    EXPECT_FALSE(myView->isRedrawPending());
    EXPECT_TRUE(showerDirty()) << "message 40 made the second control redraw";
}

// Deletes the two partners in both orders. The one left behind must drop its pointer: the view
// then reports no graphic, and the graphic reports no view.
TEST_F(CompositeView, EitherTheViewOrTheGraphicMayGoFirst) {
    // The graphic goes first here as one the manager lists after another.
    auto *before = new StubGraphic("Before");
    myEditor.viewMan->getRegistry().addGraphic(before);
    std::strcpy(myView->getCompositeGraphicName(), "First");
    myView->createCompositeGraphic();
    AM_CompositeGraphic *graphic = myView->getCompositeGraphic();
    ASSERT_NE(graphic, nullptr);
    // The graphic is taken out of the manager's list before it is deleted, so the list keeps no
    // pointer to freed memory.
    graphic->unlink();
    delete graphic;
    EXPECT_EQ(myView->getCompositeGraphic(), nullptr);
    EXPECT_TRUE(written(myView).find("CompositeGraphic") == std::string::npos);

    AM_CompositeView *second = makeView("Second", {0, 0, 32, 32});
    std::strcpy(second->getCompositeGraphicName(), "Kept");
    second->createCompositeGraphic();
    // Fetched while the view still exists, since the getter can't be called after the view is
    // deleted below.
    AM_CompositeGraphic *kept = second->getCompositeGraphic();
    second->unlink();
    delete second;
    ASSERT_EQ(myEditor.viewMan->getRegistry().findGraphic("Kept"), kept);
    EXPECT_EQ(kept->getCompositeView(), nullptr);
    SoftwareContext target(8, 8);
    kept->draw(&target, {0, 0, 8, 8}, 0, 0, 1); // draws nothing, touches no freed view
    EXPECT_EQ(pixel(&target, 1, 1), "0 0 0 0");
}

TEST_F(CompositeView, ResizingResizesTheBuffersAndThePublishedGraphic) {
    std::strcpy(myView->getCompositeGraphicName(), "Sized");
    myView->createCompositeGraphic();
    // The last two numbers are changes in width and height: 64 + 16 = 80 and 48 + 8 = 56.
    myView->geometry().resizeBy(0, 0, 16, 8, false);
    for (AM_Context *buffer :
         {main(), myView->getLayerBuffer(), myView->getScratchBuffer(), myView->getMaskBuffer()}) {
        EXPECT_EQ(buffer->getWidth(), 80);
        EXPECT_EQ(buffer->getHeight(), 56);
    }
    EXPECT_FLOAT_EQ(myView->getCompositeGraphic()->getWidth(), 80);
    EXPECT_FLOAT_EQ(myView->getCompositeGraphic()->getHeight(), 56);
    // This child starts at (70, 50), outside the old 64 by 48 area, so the red pixel proves that
    // rendering reaches the added part.
    addFill(myView, 70, 50, 10, 6, kRed, 1);
    myView->renderLayers();
    EXPECT_EQ(pixel(main(), 75, 53), "255 0 0 255");
}

// Covers two ways for a name to come in: the menu's text field, and a direct edit of the layer's
// buffer that is cleaned when the edit is reported.
TEST_F(CompositeView, LayerNamesEnteredThroughTheMenuPassTheScriptFilter) {
    myEditor.viewMan->setEditMode(true);
    myView->addLayer();
    myEditor.viewMan->choices = {"rename Layer 2"};
    const float point[2] = {50, 40};
    myView->fillEditMenu(point, true);
    ASSERT_EQ(myEditor.viewMan->textFields.size(), 1u);
    // The quote and the equals sign become spaces, and a space is put between the slash and the
    // star, so the name can't open a comment in the script.
    myEditor.viewMan->completeTextField("a'b=c/*d");
    EXPECT_STREQ(myView->getLayerName(1), "a b c/ *d");
    const std::string text = written(myView);
    EXPECT_NE(text.find("value='a b c/ *d'"), std::string::npos);

    // A name edited in place by an inspector row is cleaned when the row reports the edit.
    std::strcpy(myView->getLayer(0).name, "x\ty'z");
    myView->receive(nullptr, AM_Message_PropertyEdited, 0, nullptr);
    EXPECT_STREQ(myView->getLayerName(0), "x y z");

    myEditor.viewMan->choices = {"hasShadow"};
    myView->fillEditMenu(point, true);
    EXPECT_TRUE(myView->getHasShadow());
}

// Supplies rows for the layer fields, the first effect slot and its first parameter. Selecting a
// layer must bind them and make the missing rows by cloning.
TEST_F(CompositeView, TheInspectorBindsTheReservedRowsOfTheCurrentLayer) {
    auto addRow = [this](const char *inName, float inY) {
        auto *row = new guirig::RecordingRow(myEditor.viewMan.get(), {600, inY, 100, 18});
        row->setName(inName);
        myEditor.rootPane->addChildControl(row, -1, false);
        return row;
    };
    guirig::RecordingRow::log().clear();
    addRow("*i*CompLayerName", 0);
    guirig::RecordingRow *blend = addRow("*i*CompLayerBlend", 20);
    addRow("*i*CompLayerAlpha", 40);
    addRow("*i*CompLayerMask", 60);
    addRow("*i*CompFX1", 100);
    addRow("*i*CompFX1_P1", 120);
    myView->addLayer();
    // The effect type is set before selectLayer, because the parameter rows that get bound depend
    // on the effect found in each slot.
    myView->getLayer(1).fxType[0] = 1;
    // Drops the lines logged while rows and layers were being added, so the checks below see only
    // what selectLayer binds.
    guirig::RecordingRow::log().clear();
    myView->selectLayer(1);
    const auto &log = guirig::RecordingRow::log();
    auto has = [&log](const std::string &inLine) {
        return std::find(log.begin(), log.end(), inLine) != log.end();
    };
    EXPECT_TRUE(has("*i*CompLayerName: bindText Comp Layer 2 32"));
    EXPECT_TRUE(has("*i*CompLayerBlend: value Comp TransferMode selected 10")) << "up to colour";
    EXPECT_TRUE(has("*i*CompLayerAlpha: value Comp Alpha - 100"));
    EXPECT_TRUE(has("*i*CompLayerMask: value Comp Mask normal 5"));
    EXPECT_TRUE(has("*i*CompFX1: value Comp FX none 7"));
    EXPECT_TRUE(has("*i*CompFX4: value Comp FX none 7")) << "slots cloned from the first";
    EXPECT_TRUE(has("*i*CompFX1_P4: value Comp FXP1 - 100")) << "the shadow's four parameters";
    EXPECT_FALSE(has("*i*CompFX2_P1: value Comp FXP1 - 100")) << "no effect in slot 2";
    // The row points at the layer's own field, so an edit in the row changes layer 1 without a
    // copy in between.
    EXPECT_EQ(blend->boundField, &myView->getLayer(1).blendMode);
    auto *fx2 = myEditor.find("*i*CompFX2");
    ASSERT_NE(fx2, nullptr);
    EXPECT_FLOAT_EQ(fx2->geometry().getBounds().y, 100 + 5 * 20)
        << "below the first slot's four parameter rows";
    // Slot 2 has no effect, yet its parameter row exists; it sits on layer mask 4 and gets no
    // binding.
    EXPECT_EQ(myEditor.find("*i*CompFX2_P1")->getLayerMask(), 4);
}

} // namespace

} // namespace compositeviewtest
