// The edit menu of several control types: the control's name first, the common items in edit
// mode, then the type's own items after them, item for item.

#include "gui/controls/SliderRig.h"

#include "gui/controls/AM_View_Knob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace editmenuitemstest {

using namespace sliderrig;

namespace {

template <class T> AM_ViewControl *placed(ControlsEditor &ioEditor) {
    return ioEditor.add<T>({10, 10, 60, 60});
}

struct MenuCase {
    const char *type;
    AM_ViewControl *(*make)(ControlsEditor &);
    const char *name;
    // The menu's last items, from the common "Rename Control" on.
    std::vector<std::string> tail;
};

TEST(EditMenuItems, EachTypeAddsItsOwnItemsAfterTheCommonOnes) {
    const std::vector<MenuCase> cases = {
        {"Knob",
         &placed<AM_View_Knob>,
         "Knob 0",
         {"Rename Control", "-", "touchSelect", "Value To CustomScale", "Value To CustomSnap",
          "Value To Quantize", "Value To Modulo", "Value To PointerRadius", "Value To PointerSize"}},
        {"Slider", &placed<AM_View_Slider>, "Slider 0", {"Rename Control", "-", "vertical", "upsideDown"}},
        {"Meter",
         &placed<AM_View_Meter>,
         "Meter 0",
         {"Rename Control", "-", "vertical", "ModuleUpdate", "Dimming", "RunningLight"}},
        {"FaderBox16", &placed<AM_View_FaderBox>, "FaderBox 0", {"Rename Control", "-", "vertical"}},
    };
    for (const MenuCase &c : cases) {
        SCOPED_TRACE(c.type);
        ControlsViewInterface vi;
        ControlsEditor editor(&vi);
        AM_ViewControl *control = c.make(editor);
        const float point[2] = {12, 12};
        // Outside edit mode: the name and the type's own items only.
        editor.viewMan->setEditMode(false);
        EXPECT_FALSE(control->fillEditMenu(point, true)) << "no choice: closed without a command";
        ASSERT_EQ(editor.viewMan->menus.size(), 1u);
        std::vector<std::string> playing{c.name};
        playing.insert(playing.end(), c.tail.begin() + 1, c.tail.end());
        EXPECT_EQ(editor.viewMan->menus[0], playing);
        // In edit mode the common items come between.
        editor.viewMan->setEditMode(true);
        control->fillEditMenu(point, true);
        ASSERT_EQ(editor.viewMan->menus.size(), 2u);
        const std::vector<std::string> &items = editor.viewMan->menus[1];
        ASSERT_GT(items.size(), c.tail.size() + 1);
        EXPECT_EQ(items.front(), c.name);
        EXPECT_NE(std::find(items.begin(), items.end(), "LayerMask"), items.end());
        const std::vector<std::string> tail(items.end() - static_cast<long>(c.tail.size()), items.end());
        EXPECT_EQ(tail, c.tail);
    }
}

} // namespace

} // namespace editmenuitemstest
