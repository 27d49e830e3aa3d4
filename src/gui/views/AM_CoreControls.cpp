/*
 * Installs two control types and the factory for "comp" graphics through static calls on
 * AM_ControlRegistry, keeping no state here.
 */
#include "gui/views/AM_CoreControls.h"

#include "gui/views/AM_CompositeView.h"
#include "gui/AM_ViewMan.h"
#include "gui/views/AM_View_TreeGraph.h"

void registerCoreControls() {
    AM_ControlRegistry::installControlType(kCompositeViewType);
    AM_ControlRegistry::installControlType(kTreeGraphType);
    AM_ControlRegistry::installGraphicFactory("comp", &AM_CompositeGraphic::make);
}
