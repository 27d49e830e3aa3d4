#include "gui/views/AM_CoreControls.h"

#include "gui/views/AM_CompositeView.h"
#include "gui/AM_ViewMan.h"
#include "gui/views/AM_View_TreeGraph.h"

void registerCoreControls() {
    AM_ControlRegistry::installControlFactory("CompositeView", &AM_CompositeView::make,
                                              sizeof(AM_CompositeView));
    AM_ControlRegistry::installControlFactory("TreeGraph", &AM_View_TreeGraph::make,
                                              sizeof(AM_View_TreeGraph));
    AM_ControlRegistry::installGraphicFactory("comp", &AM_CompositeGraphic::make);
}
