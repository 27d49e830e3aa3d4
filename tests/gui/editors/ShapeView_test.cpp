// The shape lab: the three previews and the property strip laid out from the bounds, the
// listeners, grabbing and dragging properties, the seven kinds created into the graphics list,
// selecting a shape by the graphics' replies, and the colour slots from the menu and the colour
// views. Faults show as a preview off its square, a press that grabs a property the shape lacks, a
// colour menu stopping at twelve slots.

#include "gui/editors/DesignerRig.h"

#include "gui/controls/AM_ShapeKinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace shapeviewtest {

using namespace designerrig;

namespace {

// Holds a rig with one lab of 300 by 100 and no shape chosen. lab is made from bench, so bench
// must stay declared first; both exist before the constructor's body resets the class state.
class ShapeView : public ::testing::Test {
  protected:
    ShapeView() { AM_ViewControl::resetClassState(); }
    // Registers the shape and returns it under its own type, so a test can read the records of a
    // CountedShape or set a star's colours without a cast. The fixture itself never deletes it.
    template <class Shape> Shape *addShape(Shape *inShape) {
        bench.viewMan->getRegistry().addGraphic(inShape);
        return inShape;
    }
    Bench bench;
    AM_View_ShapeView *lab = bench.add<AM_View_ShapeView>({0, 0, 300, 100});
};

TEST_F(ShapeView, At300By100ThePreviewsAreSquaresOf84At0And108And216AboveA16PixelStrip) {
    const AM_View_ShapeView::Layout l = lab->layout();
    // The strip takes 16 of the 100 pixels of height, leaving squares of 84. Three of them use 252
    // of the 300 pixels of width, and the remaining 48 make two gaps of 24: 84 + 24 = 108, and 108
    // + 108 = 216.
    EXPECT_EQ(l.side, 84.0f);
    for (const auto &[rect, x] :
         {std::pair{l.left, 0.0f}, std::pair{l.centre, 108.0f}, std::pair{l.right, 216.0f}}) {
        EXPECT_EQ(rect.x, x);
        EXPECT_EQ(rect.y, 0.0f);
        EXPECT_EQ(rect.w, 84.0f);
        EXPECT_EQ(rect.h, 84.0f);
    }
    EXPECT_EQ(l.strip.y, 84.0f);
    EXPECT_EQ(l.strip.h, 16.0f);
    EXPECT_EQ(l.strip.w, 300.0f);
    // Moved elsewhere, the layout follows the bounds.
    lab->geometry().moveBy(10, 20, false, false);
    EXPECT_EQ(lab->layout().right.x, 226.0f);
    EXPECT_EQ(lab->layout().strip.y, 104.0f);
}

TEST_F(ShapeView, AWidthFactorOfZeroGivesASixteenPixelCentrePreviewAndOneTheWholeSquare) {
    auto *shape = addShape(new CountedShape(bench.viewMan.get(), 1, 0));
    lab->setShape(shape);
    const float zero = 0.0f, one = 1.0f;
    // Listened value 1 is the width factor, 2 the height factor and 0 the value shown in the
    // centre preview.
    lab->listenedValueChanged(1, &zero);
    lab->listenedValueChanged(2, &one);
    AM_Rect preview = lab->previewRect();
    EXPECT_EQ(preview.w, 16.0f);
    // A preview of 16 in a square of 84 leaves 68, half on each side: 108 + 34 = 142.
    EXPECT_EQ(preview.x, 108.0f + 34.0f) << "centred";
    EXPECT_EQ(preview.h, 84.0f);
    // The shape's own size has a different lower limit from the preview's: the factor stops at
    // 0.2, so 84 x 0.2 + 0.5 = 17.3 becomes 17, while the preview stops at 16 pixels.
    EXPECT_EQ(shape->getWidth(), 17.0f) << "int(84 x 0.2 + 0.5)";
    EXPECT_EQ(shape->getHeight(), 84.0f);
    lab->listenedValueChanged(1, &one);
    preview = lab->previewRect();
    EXPECT_EQ(preview.x, 108.0f);
    EXPECT_EQ(preview.w, 84.0f);

    // The three previews at 0, 1 and the listened value.
    const float value = 0.3f;
    lab->listenedValueChanged(0, &value);
    SoftwareContext context(300, 100);
    context.beginDraw();
    lab->draw(&context);
    // The fixed previews at 0 and 1 are drawn first, left then right, and the live one in the
    // centre last, so the indices below follow drawing order and not position.
    ASSERT_EQ(shape->draws.size(), 3u);
    EXPECT_EQ(shape->draws[0].value, 0.0f);
    EXPECT_EQ(shape->draws[0].rect.x, 0.0f);
    EXPECT_EQ(shape->draws[1].value, 1.0f);
    EXPECT_EQ(shape->draws[1].rect.x, 216.0f);
    EXPECT_EQ(shape->draws[2].value, 0.3f);
    EXPECT_EQ(shape->draws[2].rect.x, 108.0f);
}

TEST_F(ShapeView, APressAtThirtyPercentOfAFivePropertyStripGrabsPropertyOneAndADragUpRaisesIt) {
    auto *shape = addShape(new CountedShape(bench.viewMan.get(), 1, 5));
    lab->setShape(shape);
    // Five properties share 300 pixels, 60 each, so x = 90 gives 1.5 and index 1. y = 92 lies in
    // the strip, which runs from 84 to 100. The press already sends a step, with delta 0.
    EXPECT_TRUE(lab->mouseDown(90, 92, 0));
    EXPECT_EQ(lab->getGrabbed(), 1);
    ASSERT_EQ(shape->steps.size(), 1u);
    EXPECT_EQ(shape->steps[0].index, 1);
    EXPECT_EQ(shape->steps[0].delta, 0.0f);
    // Delta is the previous y minus the new one, so upward is positive: 92 - 87 = 5. The release
    // steps as well, 87 - 90 = -3, which makes three steps in all with the press.
    lab->mouseDrag(90, 87, 0);
    lab->mouseDrag(95, 87, 0); // no vertical motion: no step
    lab->mouseUp(95, 90, 0);
    ASSERT_EQ(shape->steps.size(), 3u);
    EXPECT_EQ(shape->steps[1].delta, 5.0f);
    EXPECT_EQ(shape->steps[2].delta, -3.0f);
    EXPECT_TRUE(bench.viewMan->menus.empty());
    // The far right end still belongs to the last property: 299.5 / 60 is just under 5, so index
    // 4.
    lab->mouseDown(299.5f, 92, 0);
    EXPECT_EQ(lab->getGrabbed(), 4);
}

TEST_F(ShapeView, TheStripIgnoresPressesWhenTheShapeHasNoProperty) {
    auto *shape = addShape(new CountedShape(bench.viewMan.get(), 1, 0));
    lab->setShape(shape);
    // With no property there is nothing to divide the strip into; the press is refused, and it
    // does not open the shape menu either.
    EXPECT_FALSE(lab->mouseDown(90, 92, 0));
    EXPECT_EQ(lab->getGrabbed(), -1);
    EXPECT_TRUE(shape->steps.empty());
    EXPECT_TRUE(bench.viewMan->menus.empty());
}

TEST_F(ShapeView, EachKindIsCreatedIntoTheGraphicsList) {
    // A theme chosen here on purpose, so the key read back from each new shape can be traced to
    // the current theme.
    bench.viewMan->getOptions().setCurrentTheme(2);
    const std::pair<const char *, const char *> kinds[] = {{"create new/Circ Shape", "circ"},
                                                           {"create new/Ticks", "tick ring"},
                                                           {"create new/Rot Triangle", "rotate tri"},
                                                           {"create new/Star Shape", "star shape"},
                                                           {"create new/Rounded Rect", "rounded rect"},
                                                           {"create new/Lolli Rect", "lolli rect"},
                                                           {"create new/Captioned Rect", "captioned rect"}};
    std::set<AM_Graphic *> made;
    for (const auto &[path, type] : kinds) {
        bench.viewMan->choices = {path};
        // (150, 40) lies in the centre square, 108 to 192 across, where a press opens the menu;
        // the queued path is the entry picked.
        lab->mouseDown(150, 40, 0);
        AM_Shape *shape = lab->getShape();
        ASSERT_NE(shape, nullptr) << path;
        EXPECT_STREQ(shape->getTypeName(), type);
        EXPECT_EQ(shape->getPathId(), 1) << "Shapes";
        EXPECT_EQ(shape->getKey(), 2) << "the current theme";
        EXPECT_TRUE(shape->isActive());
        EXPECT_TRUE(shape->isMutable());
        // Lookup is by name, so this also needs every new shape to have a name no other graphic
        // answers to.
        EXPECT_EQ(bench.viewMan->getRegistry().findGraphic(shape->getName()), shape);
        made.insert(shape);
    }
    // Seven different addresses: each choice made a new object and did not hand back an earlier
    // one.
    EXPECT_EQ(made.size(), 7u);
}

TEST_F(ShapeView, AShapeIsSelectedFromTheGraphicsRepliesAndTheColourViewsFollowIt) {
    auto *bitmap = new StubGraphic(nullptr, 0xffffffffu);
    bench.viewMan->getRegistry().addGraphic(bitmap);
    AM_Colour *glow = bench.colour("Glow", 0xff8000ffu);
    auto *star = addShape(new AM_ShapeStar(bench.viewMan.get(), 0));
    star->setName("Star");
    star->setColour(0, glow);
    auto *first = bench.add<AM_View_ColourView>({310, 0, 12, 12});
    // The lab and the colour views are joined by these names alone: the test never introduces them
    // to each other. Co1 goes with slot 0 and Co2 with slot 1.
    first->setName("*i*Col_Co1");
    auto *second = bench.add<AM_View_ColourView>({330, 0, 12, 12});
    second->setName("*i*Col_Co2");
    // Given a colour beforehand, so that finding none later proves the lab emptied it for a slot
    // the star does not have.
    second->setEditedColour(glow);
    bench.viewMan->choices = {"select shape/Star"};
    lab->mouseDown(150, 40, 0);
    ASSERT_EQ(bench.viewMan->menus.size(), 1u);
    EXPECT_FALSE(bench.menuHas(0, bitmap->getName())) << "only vector shapes";
    EXPECT_EQ(lab->getShape(), star);
    EXPECT_EQ(first->getEditedColour(), glow);
    EXPECT_EQ(first->getTarget(), lab);
    EXPECT_EQ(first->getTargetSlot(), 0);
    EXPECT_EQ(second->getEditedColour(), nullptr) << "a star has one slot";
    // A colour picked in the slot's view reaches the shape (message 86).
    AM_Colour *ink = bench.colour("Ink", 0x202020ffu);
    first->setEditedColour(nullptr);
    bench.viewMan->choices = {"Ink"};
    first->mouseDown(315, 5, 4);
    EXPECT_EQ(star->getColour(0), ink);
}

TEST_F(ShapeView, NoColourEmptiesSlotZero) {
    AM_Colour *face = bench.colour("Face", 0x304050ffu);
    auto *circ = addShape(new AM_ShapeCirc(bench.viewMan.get(), 0));
    circ->setColour(0, face);
    // Both slots start filled with the same colour, so a choice that reaches the wrong slot, or
    // both, shows up.
    circ->setColour(1, face);
    lab->setShape(circ);
    // The menu counts colours from 1 and the slots from 0: "colour 1" is slot 0.
    bench.viewMan->choices = {std::string(circ->getName()) + "/colour 1/no colour"};
    lab->mouseDown(150, 40, 0);
    EXPECT_EQ(circ->getColour(0), nullptr);
    EXPECT_EQ(circ->getColour(1), face);
    // Picking the colour a slot already holds must leave it there, not toggle it off.
    bench.viewMan->choices = {std::string(circ->getName()) + "/colour 2/Face"};
    lab->mouseDown(150, 40, 0);
    EXPECT_EQ(circ->getColour(1), face);
    bench.viewMan->choices = {std::string(circ->getName()) + "/colour 1/Face"};
    lab->mouseDown(150, 40, 0);
    EXPECT_EQ(circ->getColour(0), face);
}

TEST_F(ShapeView, TheColourSubmenusRunToColourSixteen) {
    auto *shape = addShape(new CountedShape(bench.viewMan.get(), 16, 0));
    lab->setShape(shape);
    bench.viewMan->choices = {std::string(shape->getName()) + "/colour 16/no colour"};
    // Filled first, since an empty slot 15 would pass the last check without the menu having done
    // anything.
    shape->setColour(15, bench.colour("Last", 0x123456ffu));
    lab->mouseDown(150, 40, 0);
    ASSERT_EQ(bench.viewMan->menus.size(), 1u);
    // 12 and 13 stand on either side of a twelve-slot limit; 1 and 16 are the ends.
    for (const char *title : {"colour 1", "colour 12", "colour 13", "colour 16"})
        EXPECT_TRUE(bench.menuHas(0, title)) << title;
    EXPECT_EQ(shape->getColour(15), nullptr);
}

TEST_F(ShapeView, WithoutAShapeTheViewSaysSo) {
    RecordingContext context(300, 100);
    lab->draw(&context);
    bool said = false;
    // Only the start of an entry is compared, so whatever the log writes after the text does not
    // matter.
    for (const std::string &line : context.log)
        said |= line.rfind("text 'no shape selected'", 0) == 0;
    EXPECT_TRUE(said);
}

} // namespace

} // namespace shapeviewtest
