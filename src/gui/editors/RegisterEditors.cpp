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

namespace {
template <class Editor> void installEditor(const char *inTypeName) {
    AM_ControlRegistry::installControlFactory(inTypeName, &Editor::create, sizeof(Editor));
}
} // namespace

void registerEditors() {
    // Each editor adds its line here.
    installEditor<AM_View_EQView>("EQView");
    installEditor<AM_View_EQ6_View>("EQ6_View");
    installEditor<AM_View_DataGraph>("DataGraph");
    installEditor<AM_View_Multipoint>("MultiPoint");
    installEditor<AM_View_MultiOrder>("MultiOrder");
    installEditor<AM_View_Scale4>("Scale4");
    installEditor<AM_View_MultiStage>("MultiStage");
    installEditor<AM_View_GenericStep>("GenericStep");
    installEditor<AM_View_EditMenus>("EditMenus");
    installEditor<AM_View_ColourView>("ColourView");
    installEditor<AM_View_ShapeView>("ShapeEditView");
    installEditor<AM_View_PresetSelector>("PresetSelector");
    installEditor<AM_View_PresetManager>("PresetManager");
    installEditor<AM_View_PresetSaver>("PresetSaver");
}
