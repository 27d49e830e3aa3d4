// The product's GUI types: every type a GUI script may name has its row installed by
// registerGuiTypes and makes its own control at the row's default size.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include "editor/AM_GuiRegistration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace guiregistrationtest {
namespace {

TEST(GuiRegistration, EveryTypeMakesItsOwnControlAtTheRowsSize) {
    registerGuiTypes();
    guirig::FakeViewInterface vi;
    guirig::HeadlessViewMan viewMan(&vi);
    viewMan.getRegistry().registerControlTypes();
    int count = 0;
    for (const AM_ControlTypeInfo *type = viewMan.getRegistry().getControlTypes(); type; type = type->next) {
        SCOPED_TRACE(type->name);
        ++count;
        ASSERT_NE(type->factory, nullptr) << "no row installed";
        EXPECT_GT(type->defaultWidth, 0.0f);
        EXPECT_GT(type->defaultHeight, 0.0f);
        EXPECT_GT(viewMan.getRegistry().getControlObjectSize(type->factory), 0);
        std::unique_ptr<AM_ViewControl> control(viewMan.getRegistry().createControl(type->name, nullptr));
        ASSERT_NE(control, nullptr);
        // A rounded pane is a pane with a rounded background, and is saved as one.
        const std::string expected = std::strcmp(type->name, "RoundedPane") == 0 ? "Pane" : type->name;
        EXPECT_EQ(control->getTypeName(), expected);
        EXPECT_EQ(control->geometry().getBounds().w, type->defaultWidth);
        EXPECT_EQ(control->geometry().getBounds().h, type->defaultHeight);
    }
    EXPECT_EQ(count, 50);
    // The hooks are process-wide: the other tests of the program get the stubs back.
    AM_ControlRegistry::clearInstalledFactories();
    AM_ControlRegistry::clearInstalledGraphicFactories();
    guirig::registerStubControls();
}

} // namespace
} // namespace guiregistrationtest
