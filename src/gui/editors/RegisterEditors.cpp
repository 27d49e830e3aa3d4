#include "gui/editors/RegisterEditors.h"

#include "gui/AM_ViewMan.h"
#include "gui/editors/AM_View_ColourView.h"
#include "gui/editors/AM_View_DataGraph.h"
#include "gui/editors/AM_View_EQ6_View.h"
#include "gui/editors/AM_View_EQView.h"
#include "gui/editors/AM_View_EditMenus.h"
#include "gui/editors/AM_View_GenericStep.h"
#include "gui/editors/AM_View_MultiOrder.h"
#include "gui/editors/AM_View_MultiStage.h"
#include "gui/editors/AM_View_PresetManager.h"
#include "gui/editors/AM_View_PresetSaver.h"
#include "gui/editors/AM_View_PresetSelector.h"
#include "gui/editors/AM_View_Multipoint.h"
#include "gui/editors/AM_View_Scale4.h"
#include "gui/editors/AM_View_ShapeView.h"

void registerEditors() {
    // Each editor adds its installControlFactory line here.
    AM_ControlRegistry::installControlFactory("EQView", &AM_View_EQView::create, sizeof(AM_View_EQView));
    AM_ControlRegistry::installControlFactory("EQ6_View", &AM_View_EQ6_View::create,
                                              sizeof(AM_View_EQ6_View));
    AM_ControlRegistry::installControlFactory("DataGraph", &AM_View_DataGraph::create,
                                              sizeof(AM_View_DataGraph));
    AM_ControlRegistry::installControlFactory("MultiPoint", &AM_View_Multipoint::create,
                                              sizeof(AM_View_Multipoint));
    AM_ControlRegistry::installControlFactory("MultiOrder", &AM_View_MultiOrder::create,
                                              sizeof(AM_View_MultiOrder));
    AM_ControlRegistry::installControlFactory("Scale4", &AM_View_Scale4::create, sizeof(AM_View_Scale4));
    AM_ControlRegistry::installControlFactory("MultiStage", &AM_View_MultiStage::create,
                                              sizeof(AM_View_MultiStage));
    AM_ControlRegistry::installControlFactory("GenericStep", &AM_View_GenericStep::create,
                                              sizeof(AM_View_GenericStep));
    AM_ControlRegistry::installControlFactory("EditMenus", &AM_View_EditMenus::create,
                                              sizeof(AM_View_EditMenus));
    AM_ControlRegistry::installControlFactory("ColourView", &AM_View_ColourView::create,
                                              sizeof(AM_View_ColourView));
    AM_ControlRegistry::installControlFactory("ShapeEditView", &AM_View_ShapeView::create,
                                              sizeof(AM_View_ShapeView));
    AM_ControlRegistry::installControlFactory("PresetSelector", &AM_View_PresetSelector::create,
                                              sizeof(AM_View_PresetSelector));
    AM_ControlRegistry::installControlFactory("PresetManager", &AM_View_PresetManager::create,
                                              sizeof(AM_View_PresetManager));
    AM_ControlRegistry::installControlFactory("PresetSaver", &AM_View_PresetSaver::create,
                                              sizeof(AM_View_PresetSaver));
}
