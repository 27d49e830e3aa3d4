// The editors' registration: a GUI script's type names make the equaliser views and the data graph
// at the registry's default sizes, named after their class.

#include "gui/editors/EditorsRig.h"
#include "gui/editors/RegisterEditors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace registereditorstest {

using namespace editorsrig;

TEST(RegisterEditors, TypeNamesMakeTheViewsAtTheirDefaultSizes) {
    registerEditors(); // installing again replaces by name, so other tests keep their types
    Editor editor;
    struct Row {
        const char *type;
        float width, height;
        const char *namePrefix;
    };
    for (const Row &row : {Row{"EQView", 221, 117, "EQView "}, Row{"EQ6_View", 221, 117, "EQ6_View "},
                           Row{"DataGraph", 128, 128, "DataGraph "}}) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<AM_ViewControl> control(
            editor.viewMan->getRegistry().createControl(row.type, nullptr));
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->getTypeName(), row.type);
        EXPECT_EQ(control->geometry().getBounds().w, row.width);
        EXPECT_EQ(control->geometry().getBounds().h, row.height);
        EXPECT_EQ(std::string(control->getName()).rfind(row.namePrefix, 0), 0u);
        EXPECT_TRUE(control->isTimerEnabled());
        const AM_ControlTypeInfo *info = editor.viewMan->getRegistry().getControlTypes();
        while (info && std::string(info->name) != row.type)
            info = info->next;
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->labelOptions, 0x1700);
    }
}

} // namespace registereditorstest
