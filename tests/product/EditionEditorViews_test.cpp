// What a musician sees in the editions' shipped editors (data/Scripts) over the real product: the
// equaliser views draw their handles at a size that fits the view, so the response curve shows.

#include "AudioModulesFrame/AM_ParamInfo.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "product/ProductRig.h"
#include "support/ProductViewInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace editioneditorviewstest {

namespace {

struct ViewsEdition {
    const char *name;
    const char *code;
};

// An edition's editor as shipped, without a window.
struct ShippedEditor {
    std::unique_ptr<Kestrel_AudioMan> audioMan;
    std::unique_ptr<guirig::ProductViewInterface> viewInterface;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;

    explicit ShippedEditor(const ViewsEdition &inEdition) {
        audioMan = productrig::makeEdition(productrig::code(inEdition.code));
        viewInterface = std::make_unique<guirig::ProductViewInterface>(*audioMan);
        viewMan = std::make_unique<AM_AGG_ViewMan>(viewInterface.get(), nullptr, nullptr, nullptr, 0);
        AM_PluginInfo info = *audioMan->getPluginInfo();
        info.hasEditor = 0;
        viewMan->setPluginInfo(info);
        viewMan->setPath(AM_ViewMan::kScriptsPath, (std::string(KESTREL_TEST_DATA_DIR) + "/Scripts/").c_str());
        registerGuiTypes();
        AM_Rect window{0, 0, 800, 600};
        viewMan->initGUI(window);
    }
    ~ShippedEditor() {
        viewMan.reset();
        viewInterface.reset();
    }
    AM_ViewControl *root() const { return viewMan->getRootPane(); }
};

// Every control below inFirst and its siblings, a parent before its children.
void forEachControl(AM_ViewControl *inFirst, const std::function<void(AM_ViewControl &)> &inVisit) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        inVisit(*control);
        forEachControl(control->firstChildControl(), inVisit);
    }
}

class EditionEditorViews : public ::testing::TestWithParam<ViewsEdition> {};

} // namespace

// The view draws each band's handle and the output gain's at the graphic's own size, centred on the
// band's point: a handle larger than the gain range hides the curve under it.
TEST_P(EditionEditorViews, EqualiserHandlesFitTheirView) {
    ShippedEditor editor(GetParam());
    int views = 0;
    forEachControl(editor.root(), [&](AM_ViewControl &inControl) {
        if (std::string(inControl.getTypeName()) != "EQView")
            return;
        ++views;
        const AM_Rect bounds = inControl.getBounds();
        for (int slot = 1; slot <= 5; ++slot) {
            const AM_Graphic *handle = inControl.getGraphic(slot);
            ASSERT_NE(handle, nullptr) << inControl.getName() << " slot " << slot << " cannot be hit";
            EXPECT_LE(handle->getWidth(), bounds.w / 12) << inControl.getName() << " slot " << slot;
            EXPECT_LE(handle->getHeight(), bounds.h / 8) << inControl.getName() << " slot " << slot;
        }
    });
    if (std::string(GetParam().name) == "Kestrel2" || std::string(GetParam().name) == "Kestrelize") {
        EXPECT_EQ(views, 2) << "EQ1 and EQ2 each have a view";
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionEditorViews,
                         ::testing::Values(ViewsEdition{"Kestrel2", "QXT2"}, ViewsEdition{"Pipit", "QXT3"},
                                           ViewsEdition{"Kestrelize", "QXF2"}, ViewsEdition{"KRev", "vrQ0"},
                                           ViewsEdition{"KestrelVX", "QXVX"}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

} // namespace editioneditorviewstest
