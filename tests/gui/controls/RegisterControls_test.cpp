// The controls' registration: every CONTROL type name makes its control at the type's default size
// (or the bounds given), a copy made from it is of the same type, and every GRAPHIC kind name makes
// a shape of that kind.

#include "gui/controls/AM_Shape.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/KnobRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace registercontrolstest {
namespace {

struct TypeCase {
    const char *type;
    float width, height;
    const char *typeName; // what the control answers (a rounded pane is a plain pane)
};

// The default sizes a GUI script's new controls have always had.
constexpr TypeCase kTypeCases[] = {
    {"Label", 64, 12, "Label"},
    {"Knob", 28, 28, "Knob"},
    {"Rec_Knob", 28, 28, "Rec_Knob"},
    {"Slider", 24, 103, "Slider"},
    {"FaderBox16", 161, 103, "FaderBox16"},
    {"Meter", 103, 16, "Meter"},
    {"XY", 167, 167, "XY"},
    {"MetaXY", 28, 28, "MetaXY"},
    {"MetaRange", 167, 167, "MetaRange"},
    {"RadiusDial", 64, 64, "RadiusDial"},
    {"SnapshotDial", 129, 129, "SnapshotDial"},
    {"Pane", 200, 200, "Pane"},
    {"CollPane", 200, 200, "CollPane"},
    {"RoundedPane", 200, 200, "Pane"},
    {"Surface", 32, 32, "Surface"},
    {"GSwitch", 16, 16, "GSwitch"},
    {"Hotspot", 24, 24, "Hotspot"},
    {"LayerSelector", 200, 16, "LayerSelector"},
    {"Rack", 200, 400, "Rack"},
    {"Grid", 200, 100, "Grid"},
    {"Wire Out", 24, 24, "Wire Out"},
    {"Wire In", 24, 24, "Wire In"},
    {"Button On-Off", 26, 12, "Button On-Off"},
    {"Radio/Buttongroup", 30, 100, "Radio/Buttongroup"},
    {"Keyboard", 720, 108, "Keyboard"},
    {"Display", 64, 12, "Display"},
    {"InfoDisplay", 200, 24, "InfoDisplay"},
};

TEST(RegisterControls, TypeNamesMakeTheirControlsAtTheDefaultSizeOrTheBoundsGivenAndCopiesKeepTheType) {
    knobrig::KnobViewInterface vi;
    knobrig::KnobEditor editor(&vi);
    AM_ControlRegistry &registry = editor.viewMan->getRegistry();
    for (const TypeCase &row : kTypeCases) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<AM_ViewControl> made(registry.createControl(row.type, nullptr));
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->getTypeName(), row.typeName);
        const AM_Rect bounds = made->geometry().getBounds();
        EXPECT_EQ(bounds.x, 0.0f);
        EXPECT_EQ(bounds.y, 0.0f);
        EXPECT_EQ(bounds.w, row.width);
        EXPECT_EQ(bounds.h, row.height);

        const AM_Rect given{5, 6, 70, 80};
        std::unique_ptr<AM_ViewControl> placed(registry.createControl(row.type, &given));
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(placed->geometry().getBounds().w, given.w);
        EXPECT_EQ(placed->geometry().getBounds().h, given.h);

        std::unique_ptr<AM_ViewControl> copy(placed->clone(false, nullptr, 3, 4));
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->getTypeName(), row.typeName);
        EXPECT_EQ(copy->geometry().getBounds().w, given.w);
        EXPECT_EQ(copy->geometry().getBounds().h, given.h);
    }
}

// What follows the last space of a control's name.
std::string numberOf(const char *inName) {
    const std::string name = inName;
    return name.substr(name.rfind(' ') + 1);
}

TEST(RegisterControls, RestartingATypesCounterNumbersItsNextControlZeroAgain) {
    knobrig::KnobViewInterface vi;
    knobrig::KnobEditor editor(&vi);
    AM_ControlRegistry &registry = editor.viewMan->getRegistry();
    for (const AM_ControlTypeRow *row : {&kKnobType, &kSliderType, &kButtonType, &kGridType}) {
        SCOPED_TRACE(row->name);
        std::unique_ptr<AM_ViewControl> first(registry.createControl(row->name, nullptr));
        std::unique_ptr<AM_ViewControl> second(registry.createControl(row->name, nullptr));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(numberOf(second->getName()), "0");
        guirig::restartInstanceNumbers({row});
        std::unique_ptr<AM_ViewControl> again(registry.createControl(row->name, nullptr));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(numberOf(again->getName()), "0");
    }
}

TEST(RegisterControls, GraphicKindNamesMakeShapesOfThatKind) {
    knobrig::KnobViewInterface vi;
    knobrig::KnobEditor editor(&vi);
    for (const char *kind :
         {"circ", "rotate tri", "rounded rect", "lolli rect", "captioned rect", "star shape", "tick ring"}) {
        SCOPED_TRACE(kind);
        const AM_GraphicFactory factory = AM_ControlRegistry::findGraphicFactory(kind);
        ASSERT_NE(factory, nullptr);
        std::unique_ptr<AM_Graphic> made(factory(editor.viewMan.get(), 0));
        auto *shape = dynamic_cast<AM_Shape *>(made.get());
        ASSERT_NE(shape, nullptr);
        EXPECT_STREQ(shape->getTypeName(), kind);
    }
}

// A parent that counts the wheel steps its children pass on.
class WheelCounter : public AM_ViewControl {
  public:
    using AM_ViewControl::AM_ViewControl;
    void mouseWheel(float, float, uint32_t, int inDelta) override { wheeled += inDelta; }
    int wheeled = 0;
};

struct WheelCase {
    const char *type;
    bool reachesParent;
};

// Kinds without a wheel of their own: some keep it (a dial or pad under the pointer must not
// scroll the rack around it), the rest hand it to their parent.
constexpr WheelCase kWheelCases[] = {
    {"RadiusDial", false},  {"SnapshotDial", false},     {"GSwitch", false},  {"Grid", false},
    {"InfoDisplay", false}, {"Keyboard", false},         {"MetaXY", false},   {"Label", true},
    {"XY", true},           {"Button On-Off", true},     {"Hotspot", true},   {"LayerSelector", true},
    {"Wire Out", true},     {"Radio/Buttongroup", true}, {"MetaRange", true}, {"Meter", true},
};

TEST(RegisterControls, TheWheelReachesTheParentUnlessTheKindKeepsIt) {
    knobrig::KnobViewInterface vi;
    knobrig::KnobEditor editor(&vi);
    AM_ControlRegistry &registry = editor.viewMan->getRegistry();
    auto *parent = editor.add<WheelCounter>({0, 0, 400, 400});
    for (const WheelCase &row : kWheelCases) {
        SCOPED_TRACE(row.type);
        const AM_Rect bounds{10, 10, 40, 40};
        AM_ViewControl *control = registry.createControl(row.type, &bounds);
        ASSERT_NE(control, nullptr);
        parent->addChildControl(control, -1, false);
        parent->wheeled = 0;
        control->mouseWheel(20, 20, 0, 3);
        EXPECT_EQ(parent->wheeled, row.reachesParent ? 3 : 0);
    }
}

} // namespace
} // namespace registercontrolstest
