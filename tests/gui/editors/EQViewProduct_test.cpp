// The four-band view on the product: bound to "EQ1"'s twelve parameters through the editor's view
// of a real audio manager, drags and "clear" reach the module, and the module's state read into a
// second instance gives the same twelve values.

#include "AudioModulesFrame/records/AM_Editions.h"
#include "gui/editors/AM_View_EQView.h"
#include "product/ProductRig.h"
#include "support/GuiRig.h"
#include "support/ProductViewInterface.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace eqviewproducttest {

using namespace guirig;

namespace {

constexpr const char *kKeys[12] = {"fc1", "fc2", "fc3", "fc4", "gain1", "gain2",
                                   "gain3", "gain4", "res1", "res2", "res3", "res4"};

struct ProductEditor {
    std::unique_ptr<Kestrel_AudioMan> audioMan = productrig::makeEdition(AM_Edition::kKestrelize);
    ProductViewInterface vi{*audioMan};
    std::unique_ptr<HeadlessViewMan> viewMan = std::make_unique<HeadlessViewMan>(&vi);

    std::array<float, 12> values() {
        std::array<float, 12> out{};
        for (int i = 0; i < 12; ++i) {
            const ParamInfo *info = vi.findParameter("EQ1", kKeys[i]);
            const void *value = info ? vi.getParameterValue(info->id) : nullptr;
            out[size_t(i)] = value ? *static_cast<const float *>(value) : NAN;
        }
        return out;
    }
};

TEST(EQViewProduct, DragsAndClearReachTheEqualiserAndItsStateTravels) {
    ProductEditor editor;
    registerStubControls();
    editor.viewMan->getRegistry().registerControlTypes();
    auto *root = new StubPane(editor.viewMan.get(), AM_Rect{0, 0, 400, 300});
    editor.viewMan->addControl(root, nullptr);
    auto *view = new AM_View_EQView(editor.viewMan.get(), AM_Rect{0, 0, 221, 117});
    root->addChildControl(view, -1, false);
    view->setEditMode(false);
    for (int i = 0; i < 12; ++i) {
        const ParamInfo *info = editor.vi.findParameter("EQ1", kKeys[i]);
        ASSERT_NE(info, nullptr) << kKeys[i];
        view->setPortParameter(i, info);
    }
    // The module's defaults arrive in the view.
    EXPECT_EQ(view->getSetting(0), 20.0f);
    EXPECT_EQ(view->getSetting(8), 25.0f);

    auto handle = std::make_unique<StubGraphic>("handle", 0xFFFFFFFFu);
    handle->setWidth(10);
    handle->setHeight(10);
    view->setGraphic(handle.get(), 2); // Mid1
    ASSERT_TRUE(view->handleMouseDown(10 + 80, 58, 0));
    view->handleMouseDrag(10 + 110, 58 - 12, 0);
    view->handleMouseUp(10 + 110, 58 - 12, 0);
    ASSERT_TRUE(view->handleMouseDown(10 + 110, 58 - 12, 2)); // Q with the secondary button
    view->handleMouseUp(10 + 110, 58 - 12 - 30, 2);
    std::array<float, 12> expected = {20, 55, 60, 80, 0, 6, 0, 0, 25, 55, 25, 25};
    EXPECT_EQ(editor.values(), expected);

    // The state text into a second instance.
    const std::string state = productrig::stateOf(*editor.audioMan);
    ProductEditor second;
    second.audioMan->setState(state.c_str(), int(state.size()), 0);
    EXPECT_EQ(second.values(), expected);

    // "clear" gives every band its default back.
    editor.viewMan->choices = {"clear"};
    view->handleMouseDown(200, 5, 2);
    EXPECT_EQ(editor.values(), (std::array<float, 12>{20, 40, 60, 80, 0, 0, 0, 0, 25, 25, 25, 25}));
    EXPECT_EQ(view->getSetting(5), 0.0f);
    view->setGraphic(nullptr, 2);
}

} // namespace

} // namespace eqviewproducttest
