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
    AM_ViewMan::installControlFactory("EQView", &AM_View_EQView::create, sizeof(AM_View_EQView));
    AM_ViewMan::installControlFactory("EQ6_View", &AM_View_EQ6_View::create, sizeof(AM_View_EQ6_View));
    AM_ViewMan::installControlFactory("DataGraph", &AM_View_DataGraph::create, sizeof(AM_View_DataGraph));
    AM_ViewMan::installControlFactory("MultiPoint", &AM_View_Multipoint::create, sizeof(AM_View_Multipoint));
    AM_ViewMan::installControlFactory("MultiOrder", &AM_View_MultiOrder::create, sizeof(AM_View_MultiOrder));
    AM_ViewMan::installControlFactory("Scale4", &AM_View_Scale4::create, sizeof(AM_View_Scale4));
    AM_ViewMan::installControlFactory("MultiStage", &AM_View_MultiStage::create, sizeof(AM_View_MultiStage));
    AM_ViewMan::installControlFactory("GenericStep", &AM_View_GenericStep::create,
                                      sizeof(AM_View_GenericStep));
    AM_ViewMan::installControlFactory("EditMenus", &AM_View_EditMenus::create, sizeof(AM_View_EditMenus));
    AM_ViewMan::installControlFactory("ColourView", &AM_View_ColourView::create, sizeof(AM_View_ColourView));
    AM_ViewMan::installControlFactory("ShapeEditView", &AM_View_ShapeView::create, sizeof(AM_View_ShapeView));
    AM_ViewMan::installControlFactory("PresetSelector", &AM_View_PresetSelector::create,
                                      sizeof(AM_View_PresetSelector));
    AM_ViewMan::installControlFactory("PresetManager", &AM_View_PresetManager::create,
                                      sizeof(AM_View_PresetManager));
    AM_ViewMan::installControlFactory("PresetSaver", &AM_View_PresetSaver::create, sizeof(AM_View_PresetSaver));
}
