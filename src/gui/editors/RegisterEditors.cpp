/*
 * Passes the type rows from the included editor headers to the control registry in one call. A new
 * editor needs its header and its row here to be installed with the others.
 */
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

// The list holds addresses; a row such as kShapeEditViewType is a namespace-scope constant, so its
// address holds for the whole run.
void registerEditors() {
    // Each editor's type row, declared beside its class.
    AM_ControlRegistry::installControlTypes(
        {&kEQViewType, &kEQ6ViewType, &kDataGraphType, &kMultiPointType, &kMultiOrderType, &kScale4Type,
         &kMultiStageType, &kGenericStepType, &kEditMenusType, &kColourViewType, &kShapeEditViewType,
         &kPresetSelectorType, &kPresetManagerType, &kPresetSaverType});
}
