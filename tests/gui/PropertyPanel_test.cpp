// The GUI editor's inspector on recording rows: rows follow the slots in order, missing rows are
// cloned 20 pixels below the previous one, a section without its row 0 is skipped, and the
// sections are laid out below their riders.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/PropertyPanelDoubles.h"

#include "gui/AM_Colour.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace propertypaneltest {

using namespace guirig;

namespace {

// A pane with a chosen current layer and layer name (riders collapse on layer 1).
class LayerPane : public StubPane {
  public:
    // The defaults give layer 0 and no layer name, which AM_sizeInspector treats as an open
    // section, so a test passes only the value that should collapse it.
    LayerPane(AM_ViewMan *inViewMan, const AM_Rect &inBounds, int inLayer = 0,
              const char *inLayerName = nullptr)
        : StubPane(inViewMan, inBounds), layer(inLayer), layerName(inLayerName) {}
    int getCurrentLayer() const override { return layer; }
    const char *getLayerName(int) const override { return layerName; }
    int layer;
    const char *layerName;
};

class PropertyKnob : public StubKnob {
  public:
    using StubKnob::StubKnob;
    // Each record carries the address of angle or steps, so a row built from it is good only while
    // this knob lives. The return value is the number of records filled.
    int getProperties(ControlProperty *outRecords) override {
        outRecords[0] = {kPropertyFloat, "Angle", nullptr, &angle, 0, 360, 0, 1};
        outRecords[1] = {kPropertyInt, "Steps", nullptr, &steps, 0, 64, 0, 1};
        return 2;
    }
    float angle = 0;
    int32_t steps = 0;
};

struct Editor {
    // The row log and the control class state are shared between tests, so both are reset before
    // the view manager exists. The root pane is added without a parent, and defaultBackground is
    // the one colour the tests register, which is why the selector rows later list it first.
    Editor() {
        registerStubControls();
        AM_ViewControl::resetClassState();
        RecordingRow::log().clear();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 800, 600});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        viewMan->getRegistry().addColour(new AM_Colour(viewMan.get(), "defaultBackground", 0x102030ff));
    }
    // A null parent means the root pane. The control is named only after it is attached.
    template <class T = StubPane> T *add(AM_ViewControl *inParent, const char *inName, AM_Rect inBounds) {
        auto *control = new T(viewMan.get(), inBounds);
        (inParent ? inParent : root)->addChildControl(control, -1, false);
        control->setName(inName);
        return control;
    }
    // The row takes its x from the pane, but inY is in the same coordinates as the pane's own y: a
    // pane at y 30 has its first row at 30, not at 0.
    RecordingRow *row(AM_ViewControl *inPane, const char *inName, float inY) {
        return add<RecordingRow>(inPane, inName, {inPane->geometry().getBounds().x, inY, 150, 18});
    }
    AM_ViewControl *find(const char *inName) {
        return dynamic_cast<AM_ViewControl *>(root->findByName(inName));
    }
    // Declared before viewMan, which keeps a pointer to it, and so destroyed after it.
    FakeViewInterface vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    StubPane *root = nullptr;
};

// The panel is built with gaps and surplus on purpose: one colour row too many, one selector row,
// one graphic row for three slots, and a property list that starts at row 1.
TEST(Inspector, RowsFollowTheSlotsAndMissingRowsAreClonedBelow) {
    Editor editor;
    auto *colourRider = editor.add(nullptr, "*i*ColoursRider", {600, 0, 150, 20});
    auto *colours = editor.add(nullptr, "*i*CtrlColours", {600, 30, 150, 100});
    editor.row(colours, "*i*CtrlColour0", 30);
    editor.row(colours, "*i*CtrlColour1", 50);
    RecordingRow *spare = editor.row(colours, "*i*CtrlColour2", 70);
    editor.row(colours, "*i*Ctrl_Co1", 30);
    auto *graphics = editor.add(nullptr, "*i*CtrlGraphics", {600, 200, 150, 100});
    editor.add(nullptr, "*i*GraphicsRider", {600, 170, 150, 20});
    RecordingRow *graphic0 = editor.row(graphics, "*i*CtrlGraphic0", 200);
    auto *params = editor.add(nullptr, "*i*CtrlParams", {600, 320, 150, 77}); // no rows: skipped
    auto *props = editor.add(nullptr, "*i*CtrlProps", {600, 420, 150, 100});
    editor.add(nullptr, "*i*CtrlRider", {600, 400, 150, 20});
    RecordingRow *nameRow = editor.row(props, "*i*CtrlName", 420);
    editor.row(props, "*i*CtrlProperty1", 460);
    RecordingRow *extra = editor.row(props, "*i*CtrlProperty2", 480);

    auto *knob = editor.add<PropertyKnob>(nullptr, "K", {10, 10, 30, 30});
    knob->showInspector();

    // The order is part of the check. The third colour row is still told "none", while the surplus
    // property row gets no entry at all. Ctrl_Co2, the later graphic rows and CtrlProperty0 were
    // not created above, so their lines come from clones.
    EXPECT_EQ(RecordingRow::log(), (std::vector<std::string>{
                                       "*i*CtrlColour0: colour K 0",
                                       "*i*CtrlColour1: colour K 1",
                                       "*i*CtrlColour2: colour none 2",
                                       "*i*Ctrl_Co1: select 0 defaultBackground",
                                       "*i*Ctrl_Co2: select 1 none",
                                       "*i*CtrlGraphic0: graphic K 0",
                                       "*i*CtrlGraphic1: graphic K 1",
                                       "*i*CtrlGraphic2: graphic K 2",
                                       "*i*CtrlName: text K K 32 Control",
                                       "*i*CtrlProperty0: property K Angle",
                                       "*i*CtrlProperty1: property K Steps",
                                   }));
    // Mask 4 marks a row with nothing to show, mask 1 a row in use.
    EXPECT_EQ(spare->getLayerMask(), 4);
    EXPECT_EQ(editor.find("*i*CtrlColour1")->getLayerMask(), 1);
    EXPECT_EQ(extra->getLayerMask(), 4);
    EXPECT_EQ(editor.find("*i*CtrlProperty1")->getLayerMask(), 1);
    ASSERT_NE(editor.find("*i*CtrlGraphic2"), nullptr);
    // Measured from row 0's present bounds, because the layout also moves the sections.
    EXPECT_EQ(editor.find("*i*CtrlGraphic1")->geometry().getBounds().y,
              graphic0->geometry().getBounds().y + 20);
    EXPECT_EQ(editor.find("*i*CtrlGraphic2")->geometry().getBounds().y,
              graphic0->geometry().getBounds().y + 40);
    // The name row stands in as the previous row for property 0. It was placed at 420 and row 1 at
    // 460, so the clone fills the gap at 440.
    EXPECT_EQ(editor.find("*i*CtrlProperty0")->geometry().getBounds().y,
              nameRow->geometry().getBounds().y + 20);
    EXPECT_EQ(editor.find("*i*CtrlParam1"), nullptr);
    // 77 is no multiple of 20, so any layout of this section would show.
    EXPECT_EQ(params->geometry().getBounds().h, 77.0f) << "the section without row 0 is left alone";

    // Sections: the pane 20 per row, 20 below its rider, which grows with it.
    EXPECT_EQ(colours->geometry().getBounds().h, 40.0f);
    // Two rows in use make the pane 2 * 20 = 40 high, and the rider its own 20 plus 40. The hidden
    // third row adds nothing.
    EXPECT_EQ(colourRider->geometry().getBounds().h, 60.0f);
    EXPECT_EQ(colours->geometry().getBounds().y, 20.0f);
    // One name row and two properties: 3 * 20 = 60.
    EXPECT_EQ(props->geometry().getBounds().h, 60.0f) << "the name row counts";
    EXPECT_EQ(graphics->geometry().getBounds().h, 60.0f);

    // A control with fewer slots hides the rows it does not need; row 0 stays.
    RecordingRow::log().clear();
    auto *bare = editor.add<StubPane>(nullptr, "Bare", {10, 100, 30, 30});
    bare->showInspector();
    EXPECT_EQ(RecordingRow::log()[0], "*i*CtrlColour0: colour none 0");
    EXPECT_EQ(editor.find("*i*CtrlColour0")->getLayerMask(), 1);
    EXPECT_EQ(editor.find("*i*CtrlColour1")->getLayerMask(), 4);
    EXPECT_EQ(editor.find("*i*Ctrl_Co1")->getLayerMask(), 4);
    // Property 0 may hide, since the name row is what keeps this section open.
    EXPECT_EQ(editor.find("*i*CtrlProperty0")->getLayerMask(), 4);
    EXPECT_EQ(colours->geometry().getBounds().h, 20.0f);
}

TEST(Inspector, ColourAssignedFromTheMenuOrAPickerRefreshesTheInspector) {
    Editor editor;
    auto *colours = editor.add(nullptr, "*i*CtrlColours", {600, 30, 150, 100});
    editor.row(colours, "*i*CtrlColour0", 30);
    auto *knob = editor.add<StubKnob>(nullptr, "K", {10, 10, 30, 30});
    AM_Colour *red = editor.viewMan->getRegistry().findColour("defaultBackground");
    knob->receive(nullptr, AM_Message_AssignColour, 1, red);
    EXPECT_EQ(knob->getColour(1), red);
    // Nothing was logged before the message, so both entries come from the refresh: the existing
    // row for slot 0 and a clone for slot 1.
    EXPECT_EQ(RecordingRow::log().size(), 2u);
}

TEST(Inspector, SizeInspectorLaysOutOneSection) {
    struct Case {
        const char *name;
        int riderLayer;
        const char *paneLayerName;
        int rows;
        float riderHeight;
    };
    // An open rider is 20 plus 20 per row, so 3 rows give 80 and 1 row gives 40; a collapsed one
    // stays at 20.
    const Case cases[] = {
        {"open", 0, nullptr, 3, 80},
        {"collapsed on layer 1", 1, nullptr, 3, 20},
        {"a pane layer named -", 0, "-", 3, 20},
        {"a named pane layer", 2, "Shown", 1, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        auto *rider = new LayerPane(editor.viewMan.get(), AM_Rect{10, 100, 150, 20}, c.riderLayer);
        editor.root->addChildControl(rider, -1, false);
        // Neither y 300 nor height 33 is an expected result, so both must be set by the call.
        auto *pane = new LayerPane(editor.viewMan.get(), AM_Rect{10, 300, 150, 33}, 0, c.paneLayerName);
        editor.root->addChildControl(pane, -1, false);
        // Hidden first, so that a visible pane afterwards is the work of AM_sizeInspector.
        pane->setVisible(false, -1, false);
        AM_sizeInspector(rider, pane, c.rows);
        EXPECT_EQ(pane->geometry().getBounds().h, 20.0f * c.rows);
        // The rider's top at 100 plus 20, in the collapsed cases as well.
        EXPECT_EQ(pane->geometry().getBounds().y, 120.0f);
        EXPECT_EQ(rider->geometry().getBounds().h, c.riderHeight);
        // Only layer 1 hides the pane. The layer name "-" shrinks the rider but leaves the pane
        // visible.
        EXPECT_EQ(pane->isVisible(), c.riderLayer != 1);
    }
    Editor editor;
    auto *pane = new LayerPane(editor.viewMan.get(), AM_Rect{10, 300, 150, 33});
    editor.root->addChildControl(pane, -1, false);
    AM_sizeInspector(nullptr, pane, 2);
    EXPECT_EQ(pane->geometry().getBounds().h, 40.0f);
    EXPECT_EQ(pane->geometry().getBounds().y, 300.0f) << "no rider: not moved";
    // Passes by returning without touching either pointer.
    AM_sizeInspector(nullptr, nullptr, 2); // nothing to lay out
}

} // namespace

} // namespace propertypaneltest
