// The "Attach Pane" item of a button's and a display's edit menu: a button offers every pane, a
// display only the panes with layers to follow; the pane chosen becomes the client.

#include "gui/controls/SwitchRig.h"

#include "gui/controls/AM_View_Pane.h"

#include <gtest/gtest.h>

#include <string>

namespace attachpanetest {
namespace {

using namespace switchrig;

template <class Control> AM_ViewControl *attachThroughMenu(SwitchEditor &ioEditor, AM_ViewControl *inPane) {
    auto *control = ioEditor.add<Control>({300, 10, 40, 12});
    ioEditor.viewMan->choices = {"Attach Pane/" + std::string(inPane->getName())};
    const float point[2] = {305, 15};
    control->fillEditMenu(point, true);
    return control->getClientPane();
}

TEST(AttachPane, AButtonOffersEveryPaneADisplayOnlyPanesWithLayers) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *plain = editor.add<AM_View_Pane>({10, 10, 100, 100});
    auto *layered = editor.add<AM_View_Pane>({120, 10, 100, 100});
    layered->addLayer();
    ASSERT_EQ(layered->getNumLayers(), 2);

    struct Case {
        const char *what;
        AM_ViewControl *(*attach)(SwitchEditor &, AM_ViewControl *);
        AM_ViewControl *pane;
        bool offered;
    };
    const Case cases[] = {
        {"button, one layer", &attachThroughMenu<AM_View_Button>, plain, true},
        {"button, two layers", &attachThroughMenu<AM_View_Button>, layered, true},
        {"display, one layer", &attachThroughMenu<AM_View_Display>, plain, false},
        {"display, two layers", &attachThroughMenu<AM_View_Display>, layered, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.attach(editor, c.pane), c.offered ? c.pane : nullptr);
    }
}

} // namespace
} // namespace attachpanetest
