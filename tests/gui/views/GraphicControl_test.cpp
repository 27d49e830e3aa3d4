// The graphic control: its picture from the two graphics and the filter chain, the wheel and the
// menu through the rig's recorded popup, and the one GUI script line it writes.

#include "support/EffectViewsRig.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"

#include "gui/draw/AM_NoiseTextures.h"
#include "gui/views/AM_ViewGraphicControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace graphiccontroltest {

using namespace effectrig;

namespace {

// A graphic of the given size filling its rectangle with a colour, and a soft diagonal band so
// filters have edges to work on.
class PatternGraphic : public StubGraphic {
  public:
    // The size set here matters because the control draws its second graphic at the graphic's own
    // size times the scale, not stretched to its bounds.
    PatternGraphic(float inWidth, float inHeight, uint32_t inColour) : StubGraphic("Pattern", inColour) {
        setWidth(inWidth);
        setHeight(inHeight);
    }
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inC1, const AM_Colour *inC2) override {
        // The base draw comes first so the half-transparent black lies over its colour. The band
        // is upright and full height, from a quarter to half of the width: on a 40 wide graphic
        // columns 10 to 19, which the single-pixel checks below avoid.
        StubGraphic::draw(inContext, inRect, inValue, inAngle, inAlpha, inC1, inC2);
        inContext->setColourPacked(0x00000080);
        inContext->fillRectBlended({inRect.x + inRect.w / 4, inRect.y, inRect.w / 4, inRect.h});
    }
};

// A 200 × 150 editor with one control at (20, 10), 100 × 80, whose slot 1 holds a red 40 × 20
// graphic. The tests change the control's fields directly or through the wheel and menu, then
// compare draw() with reference() byte by byte.
struct GraphicEditor : EffectEditor {
    GraphicEditor() : EffectEditor({0, 0, 200, 150}) {
        control = add<AM_ViewGraphicControl>("GraphicControl", {20, 10, 100, 80});
        control->setName("G");
        second = std::make_unique<PatternGraphic>(40.0f, 20.0f, 0xFF0000FFu);
        control->setGraphic(second.get(), 1);
        root->setVisible(true, -1, false);
        root->setEditMode(false);
    }
    // The control is given a raw pointer, and members are destroyed before the base class.
    // Detaching in the destructor body keeps the control from holding a freed graphic while the
    // editor is torn down.
    ~GraphicEditor() { control->setGraphic(nullptr, 1); }
    // The control drawn alone into a cleared target.
    std::vector<uint8_t> draw() {
        // Clearing first makes each picture depend on the control alone, so two draws can be
        // compared exactly and untouched pixels read 0.
        target.clear();
        control->draw(&target);
        // A copy, four bytes per pixel, so that an earlier picture survives the next draw into the
        // same target.
        return std::vector<uint8_t>(target.getBuffer(),
                                    target.getBuffer() + target.getWidth() * target.getHeight() * 4);
    }
    // The second graphic through the given filter, composited as the control does with its defaults.
    std::vector<uint8_t> reference(void (*inFilter)(AM_Context &)) {
        // Two stages: the filter works on an image of the graphic's own size, which is then placed
        // in a context of the control's size at ((100 - 40) / 2, (80 - 20) / 2) = (30, 30). This
        // holds only for scale 1, no background and no first graphic.
        SoftwareContext image(40, 20), main(100, 80);
        image.beginDraw();
        second->drawDefault(&image, {0, 0, 40, 20});
        if (inFilter)
            inFilter(image);
        // Must equal the control's default scaleAlgorithm, or the comparison would no longer be
        // between like settings.
        main.setScaleAlgorithm(2);
        image.drawContext(&main, {30, 30, 40, 20}, 0);
        // Same size as the target, since comparing the vectors also compares their lengths.
        SoftwareContext out(target.getWidth(), target.getHeight());
        main.drawContext(&out, {20, 10, 100, 80}, 0);
        return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.getWidth() * out.getHeight() * 4);
    }
    std::string scriptLines() { return controlLines(*control); }
    // The point (60, 50) lies inside the control, which covers x 20 to 119 and y 10 to 89.
    void wheel(float inDelta) { viewMan->getInput().handleMouseWheel(60, 50, 0, inDelta); }
    // The answer is stored before the press, because the press is what opens the popup and needs
    // it. A slash in the path reaches into a submenu.
    void chooseFromMenu(const char *inPath) {
        viewMan->choices = {inPath};
        viewMan->handleMouseDown(60, 50, 2);
        viewMan->getInput().handleMouseUp(60, 50, 2, 0);
    }

    AM_ViewGraphicControl *control = nullptr;
    std::unique_ptr<PatternGraphic> second;
};

} // namespace

TEST(GraphicControl, NewControlShowsTheSecondGraphicUnfilteredAndCentred) {
    GraphicEditor editor;
    EXPECT_STREQ(editor.control->getTypeName(), "GraphicControl");
    // These are the neutral values: with them the chain must leave the graphic unchanged, which
    // the comparison with the unfiltered reference confirms.
    EXPECT_EQ(editor.control->blur, 1.0f);
    EXPECT_EQ(editor.control->gamma, 1.0f);
    EXPECT_EQ(editor.control->perlinN, 0.0f);
    EXPECT_EQ(editor.control->WorleySeed, 1.0f);
    EXPECT_EQ(editor.control->scaleAlgorithm, 2);
    EXPECT_EQ(editor.control->blendMode, 1);
    EXPECT_EQ(editor.draw(), editor.reference(nullptr));
    // The red graphic at (20 + 30, 10 + 30), 40 × 20, nothing around it.
    EXPECT_EQ(editor.pixel(50, 40), 0xFF0000FFu);
    // The last column is 50 + 40 - 1 = 89. The four checks after it look one pixel beyond the
    // left, right, bottom and top edges.
    EXPECT_EQ(editor.pixel(89, 49), 0xFF0000FFu);
    EXPECT_EQ(editor.pixel(49, 40), 0u);
    EXPECT_EQ(editor.pixel(90, 40), 0u);
    EXPECT_EQ(editor.pixel(50, 60), 0u);
    EXPECT_EQ(editor.pixel(50, 39), 0u);
    // Both contexts are made once, at their sizes.
    editor.draw();
    // The order counts too: the context of the control's size is made before the one of the
    // graphic's size.
    const std::vector<std::pair<int, int>> sizes = {{100, 80}, {40, 20}};
    EXPECT_EQ(editor.viewMan->offscreenSizes, sizes);
}

TEST(GraphicControl, WheelStepsTheChosenAmountWithinItsRange) {
    GraphicEditor editor;
    const std::vector<uint8_t> plain = editor.draw();
    editor.chooseFromMenu("blur");
    ASSERT_EQ(editor.viewMan->menus.size(), 1u);
    // The list is flat, each submenu heading followed by its entries. An entry's place after its
    // heading, from 0, is the stored value: normal is 1 and screen 3 under Blendmode, Bilinear 1
    // under Scale Algorithm.
    const std::vector<std::string> expected = {
        "scale",         "blur",       "contrast",   "brightness", "gamma",           "perlinAlpha",
        "perlinBeta",    "perlinN",    "WorleySeed", "WorleyZoom", "Blendmode",       "selected",
        "normal",        "multiply",   "screen",     "overlay",    "darken",          "lighten",
        "colourdodge",   "colourburn", "difference", "colour",     "Scale Algorithm", "Nearest Neighbour",
        "Bilinear",      "Cubic",      "Catrom",     "Mitchell",   "Cubic 2pass",     "Catrom 2pass",
        "Mitchell 2pass"};
    EXPECT_EQ(editor.viewMan->menus[0], expected);
    // The wheel parameter is the place in the list from 0: scale is 0, blur 1.
    EXPECT_EQ(editor.control->wheelParameter, 1);
    {
        LogCapture log;
        editor.wheel(1.0f);
        EXPECT_TRUE(log.contains("blur: 1.01"));
    }
    EXPECT_FLOAT_EQ(editor.control->blur, 1.01f);
    EXPECT_EQ(editor.draw(), editor.reference([](AM_Context &c) { c.gaussianBlur(1.01f); }));
    EXPECT_NE(editor.draw(), plain);
    // The first step returns from 1.01 to 1.00; the second would give 0.99 and is held at 1.
    editor.wheel(-1.0f);
    editor.wheel(-1.0f);
    EXPECT_EQ(editor.control->blur, 1.0f) << "the minimum holds";
    EXPECT_EQ(editor.draw(), plain);

    // The menu marks the current choices.
    editor.chooseFromMenu("Scale Algorithm/Bilinear");
    EXPECT_EQ(editor.control->scaleAlgorithm, 1);
    // Opened once more so the marks include the Bilinear choice just made. Items are counted from
    // 1.
    editor.viewMan->handleMouseDown(60, 50, 2);
    editor.viewMan->getInput().handleMouseUp(60, 50, 2, 0);
    for (int i = 1; i <= editor.viewMan->getMenus().getItemCount(); ++i) {
        const AM_PopupMenuItem &item = editor.viewMan->getMenus().getItem(i);
        if (item.flags & 0x10000)
            continue;
        const std::string text = item.text;
        const bool current = text == "blur" || text == "normal" || text == "Bilinear";
        // Every item checked has 0x20000 set; only the current wheel parameter, blend mode and
        // scale algorithm have 0x40000 as well.
        EXPECT_EQ(item.flags & 0x60000, current ? 0x60000 : 0x20000) << text;
        EXPECT_EQ(item.id & 0xffff, 5);
    }
}

TEST(GraphicControl, TexturesStartAtTheirThresholds) {
    GraphicEditor editor;
    const std::vector<uint8_t> plain = editor.draw();
    // Below 1 no noise is drawn; from exactly 1 it is, and the last argument of perlinFill follows
    // perlinN.
    editor.control->perlinN = 0.5f;
    EXPECT_EQ(editor.draw(), plain);
    editor.control->perlinN = 1.0f;
    EXPECT_EQ(editor.draw(),
              editor.reference([](AM_Context &c) { AM_NoiseTextures::perlinFill(c, 1, 1, 2, 2, 1); }));
    editor.control->perlinN = 1e30f; // a loop bound past the wheel's range is used as 8
    EXPECT_EQ(editor.draw(),
              editor.reference([](AM_Context &c) { AM_NoiseTextures::perlinFill(c, 1, 1, 2, 2, 8); }));
    // Back to 0 so the Worley texture is tested alone.
    editor.control->perlinN = 0.0f;

    editor.control->WorleySeed = 1.0f;
    EXPECT_EQ(editor.draw(), plain);
    // Here the threshold itself draws nothing and the value must exceed 1. The seed is the float's
    // bit pattern read as an integer: 1.0f is 1065353216, and 0.01 adds 83886 steps of 2^-23,
    // giving 1065437102.
    editor.control->WorleySeed = 1.01f;
    EXPECT_EQ(editor.draw(),
              editor.reference([](AM_Context &c) { AM_NoiseTextures::worleyFill(c, 1065437102, 1.0f); }));
    EXPECT_NE(editor.draw(), plain);
}

TEST(GraphicControl, ScaleResizesTheSecondGraphicAroundTheCentre) {
    GraphicEditor editor;
    editor.control->scale = 0.1f;
    // The arguments are the unscaled image size, deliberately not the graphic's 40 × 20. The
    // result is relative to the control: x = (100 - 10) / 2 = 45, without the control's own 20.
    const AM_Rect r = editor.control->imageRect(100, 50);
    EXPECT_EQ(r.w, 10.0f);
    EXPECT_EQ(r.h, 5.0f);
    EXPECT_EQ(r.x, 45.0f);
    EXPECT_EQ(r.y, 37.0f); // 37.5 floored
    editor.control->scale = 2.0f;
    // Nearest neighbour keeps the edges hard, so the pixels just outside can be expected to be
    // exactly 0.
    editor.control->scaleAlgorithm = 0;
    editor.draw();
    // 80 × 40 centred in 100 × 80: (10, 20) in the control, (30, 30) on the target.
    EXPECT_EQ(editor.pixel(30, 30), 0xFF0000FFu);
    EXPECT_EQ(editor.pixel(29, 30), 0u);
    EXPECT_EQ(editor.pixel(109, 68), 0xFF0000FFu); // nearest rows are rounded: the last reads past the source
    EXPECT_EQ(editor.pixel(110, 68), 0u);
}

TEST(GraphicControl, OnlyTheBlendModeIsWrittenAndSelectedWritesNothing) {
    GraphicEditor editor;
    EXPECT_NE(editor.scriptLines().find("PROPERTY control='G' name='blendMode' id='0' value='normal'"),
              std::string::npos);
    // Values away from their defaults, so a property left out merely for being at its default
    // could not pass unnoticed.
    editor.control->blur = 3.0f;
    editor.control->scale = 2.0f;
    EXPECT_EQ(editor.scriptLines().find("blur"), std::string::npos);
    EXPECT_EQ(editor.scriptLines().find("scale"), std::string::npos);
    editor.control->blur = 1.0f;
    editor.control->scale = 1.0f;

    const std::vector<uint8_t> normal = editor.draw();
    editor.chooseFromMenu("Blendmode/selected");
    EXPECT_EQ(editor.control->blendMode, 0);
    EXPECT_EQ(editor.scriptLines().find("blendMode"), std::string::npos);
    EXPECT_EQ(editor.draw(), normal) << "the normal mode set before the composite";

    // The mode is 0 at this point, so a fallback to normal, which is 1, would show.
    editor.control->readProperty("blendMode", 0, "no such mode");
    EXPECT_EQ(editor.control->blendMode, 0) << "unknown names change nothing";
}

TEST(GraphicControl, ScreenReadFromAScriptIsThreeAndWrittenBack) {
    installViewEffectControls();
    TempFolder folder;
    scriptrig::ScriptEditor editor(folder);
    // The control line stands first because the property line refers to the control by the name
    // given there.
    editor.parse("CONTROL type='GraphicControl' name='G' bounds='0 0 100 80' parent='root'\n"
                 "PROPERTY control='G' name='blendMode' id='0' value='screen'\n");
    auto *control = editor.find<AM_ViewGraphicControl>("G");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->blendMode, 3);
    const std::string lines = controlLines(*control);
    EXPECT_NE(lines.find("CONTROL type='GraphicControl' name='G'"), std::string::npos);
    EXPECT_NE(lines.find("PROPERTY control='G' name='blendMode' id='0' value='screen'"), std::string::npos);
}

// The whole chain over stub graphics: a background colour, a first graphic, the second blurred,
// contrasted, gamma-corrected, textured, scaled and screened over it.
TEST(GraphicControl, GoldenChain) {
    GraphicEditor editor;
    auto first = std::make_unique<PatternGraphic>(100.0f, 80.0f, 0x2040A0FFu);
    AM_Colour background(editor.viewMan.get(), "bg", 0x101010FF);
    editor.control->setColour(&background, 0);
    editor.control->setGraphic(first.get(), 0);
    // Each value is away from neutral so every stage takes part. Scale 1.6 makes the second
    // graphic 64 × 32, at (18, 24) in the control.
    editor.control->blur = 2.0f;
    editor.control->contrast = 0.3f;
    editor.control->gamma = 1.4f;
    editor.control->perlinN = 4.0f;
    editor.control->scale = 1.6f;
    editor.control->blendMode = 3;
    editor.draw();
    EXPECT_TRUE(matchesGolden("graphic_control_chain", editor.target, GoldenCheck{.tolerance = 2}));
    // Both locals were declared after the editor and are destroyed before it, so the control must
    // let go of them here. The check above is an EXPECT, so this still runs when the picture
    // differs.
    editor.control->setGraphic(nullptr, 0);
    editor.control->setColour(nullptr, 0);
}

} // namespace graphiccontroltest
