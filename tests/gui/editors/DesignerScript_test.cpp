// The designer on an editable fixture script read by the real GUI-script reader: the inspector binds
// the fields, and through them a control is renamed, a colour assigned and a float property
// changed; the colour editor makes a two-element gradient and the shape lab a star. The design is
// saved and read back by a second editor (the reader is the outside judge): tree, colours,
// graphics and properties are equal, and a second save is the same file.

#include "gui/editors/DesignerRig.h"

#include "gui/controls/AM_ShapeKinds.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace designerscripttest {

using namespace designerrig;

namespace {

constexpr uint32_t kControlKey = 4;

void collectTree(AM_ViewControl *inFirst, int inDepth, std::vector<std::string> &ioOut) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        const AM_Rect b = control->geometry().getBounds();
        char line[200];
        std::snprintf(line, sizeof line, "%d %s '%s' %.1f %.1f %.1f %.1f %x", inDepth, control->getTypeName(),
                      control->getName(), double(b.x), double(b.y), double(b.w), double(b.h),
                      unsigned(control->getLayerMask()));
        ioOut.push_back(line);
        collectTree(control->firstChildControl(), inDepth + 1, ioOut);
    }
}

std::vector<std::string> treeOf(const DesignerScript &inDesign) {
    std::vector<std::string> lines;
    collectTree(inDesign.editor.viewMan->getRootView(), 0, lines);
    return lines;
}

std::vector<std::string> coloursOf(const DesignerScript &inDesign) {
    std::vector<std::string> lines;
    for (AM_Tree *node = inDesign.editor.viewMan->getRegistry().getColours(); node;
         node = node->getNextSibling()) {
        auto *colour = dynamic_cast<AM_Colour *>(node);
        if (!colour || !colour->isMutable())
            continue;
        for (int e = 0; e < colour->getElementCount(); ++e) {
            AM_Colour *element = colour->getElement(e);
            char line[120];
            std::snprintf(line, sizeof line, "%s %08x %.3f %d", element->getName(),
                          ColourMath::packedWord(element->getValue()), double(element->getLocation()),
                          int(element->isElement()));
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> graphicsOf(const DesignerScript &inDesign) {
    std::vector<std::string> lines;
    for (AM_Tree *node = inDesign.editor.viewMan->getRegistry().getGraphics(); node;
         node = node->getNextSibling())
        if (auto *graphic = dynamic_cast<AM_Graphic *>(node))
            lines.push_back(std::string(graphic->getName()) + " " + graphic->getTypeName() + " " +
                            std::to_string(graphic->getPathId()));
    return lines;
}

class DesignerScriptTest : public ::testing::Test {
  protected:
    DesignerScriptTest() { AM_ViewControl::resetClassState(); }
    TempFolder myFolder;
    LogCapture myLog;
};

TEST_F(DesignerScriptTest, ADesignEditedThroughTheFieldsSavesAndReloadsTheSame) {
    myFolder.write("Scripts/Design.txt", kDesignerFixture);
    DesignerScript first(myFolder);
    first.load("Design.txt");
    auto *target = first.find<scriptrig::PropertyKnob>("Target");
    ASSERT_NE(target, nullptr);
    auto *nameRow = first.find<AM_View_EditMenus>("*i*CtrlName");
    ASSERT_NE(nameRow, nullptr);
    EXPECT_TRUE(first.find<AM_View_EditMenus>("*i*CtrlProperty0")->isIterate());
    EXPECT_TRUE(first.find<AM_View_ColourView>("MainColour")->isMainEditor());
    EXPECT_STREQ(first.find<AM_View_ColourView>("Browser")->getEditedColour()->getName(), "Edge");

    // The inspector binds the rows and clones those the knob needs beyond the script's.
    target->showInspector();
    auto *colourRow = first.find<AM_View_EditMenus>("*i*CtrlColour1");
    ASSERT_NE(colourRow, nullptr);
    EXPECT_EQ(colourRow->getMode(), AM_View_EditMenus::kColourSlot);
    EXPECT_STREQ(first.find<AM_View_EditMenus>("*i*CtrlColour0")->getShownText(), "Face");
    EXPECT_STREQ(first.find<AM_View_ColourView>("*i*Ctrl_Co1")->getEditedColour()->getName(), "Face");
    auto *gainRow = first.find<AM_View_EditMenus>("*i*CtrlProperty0");
    ASSERT_NE(first.find<AM_View_EditMenus>("*i*CtrlProperty5"), nullptr);

    // Rename the knob through the name row.
    nameRow->mouseDoubleClick(0, 0, 0);
    first.editor.viewMan->completeTextField("Main'Knob");
    EXPECT_STREQ(target->getName(), "Main Knob");
    // Assign "Edge" to its second colour slot.
    first.editor.viewMan->choices = {"Edge"};
    colourRow->mouseDown(0, 0, 0);
    EXPECT_STREQ(target->getColour(1)->getName(), "Edge");
    // A float property three steps up.
    gainRow->mouseWheel(0, 0, 0, 3);
    EXPECT_FLOAT_EQ(target->gain, 0.503f);
    // A gradient from the browser, which the main editor follows; a second element from the main
    // editor's menu.
    auto *browser = first.find<AM_View_ColourView>("Browser");
    first.editor.viewMan->choices = {"create new Gradient"};
    browser->mouseDown(0, 0, kControlKey);
    first.editor.viewMan->choices = {"add Gradient Element"};
    first.find<AM_View_ColourView>("MainColour")->mouseDown(0, 0, kControlKey);
    AM_Colour *gradient = browser->getEditedColour();
    ASSERT_EQ(gradient->getElementCount(), 3);
    gradient->getElement(1)->setRGBA(0, 1, 0, 1);
    gradient->getElement(1)->setLocation(0.5f);
    EXPECT_EQ(first.find<AM_View_ColourView>("MainColour")->getEditedColour(), gradient);
    EXPECT_NE(first.find("*i*ColSlider_3_5"), nullptr);
    // A star from the shape lab.
    auto *lab = first.find<AM_View_ShapeView>("Lab");
    first.editor.viewMan->choices = {"create new/Star Shape"};
    lab->mouseDown(150, 40, 0);
    ASSERT_NE(dynamic_cast<AM_ShapeStar *>(lab->getShape()), nullptr);
    lab->getShape()->setColour(0, gradient);

    ASSERT_TRUE(first.editor.viewMan->getScripts().saveScript());
    const std::string saved = myFolder.read("Scripts/Design.txt");
    EXPECT_EQ(saved.find("Main'Knob"), std::string::npos);

    DesignerScript second(myFolder);
    second.load("Design.txt");
    EXPECT_EQ(treeOf(second), treeOf(first));
    EXPECT_EQ(coloursOf(second), coloursOf(first));
    EXPECT_EQ(graphicsOf(second), graphicsOf(first));
    auto *reloaded = second.find<scriptrig::PropertyKnob>("Main Knob");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FLOAT_EQ(reloaded->gain, 0.503f);
    EXPECT_STREQ(reloaded->getColour(1)->getName(), "Edge");
    auto *star = dynamic_cast<AM_ShapeStar *>(
        second.editor.viewMan->getRegistry().findGraphic(lab->getShape()->getName()));
    ASSERT_NE(star, nullptr);
    EXPECT_STREQ(star->getColour(0)->getName(), gradient->getName());
    EXPECT_TRUE(second.find<AM_View_EditMenus>("*i*CtrlProperty0")->isIterate());
    EXPECT_TRUE(second.find<AM_View_ColourView>("MainColour")->isMainEditor());
    EXPECT_STREQ(second.find<AM_View_ColourView>("Browser")->getEditedColour()->getName(),
                 gradient->getName());

    ASSERT_TRUE(second.editor.viewMan->getScripts().saveScript());
    EXPECT_EQ(myFolder.read("Scripts/Design.txt"), saved);
}

} // namespace

} // namespace designerscripttest
