// Opening the editor: the GUI scale of the patch, the registry, the themes, the edit root pane,
// the GUI editor's tools, the main script fitted to the window and the UI preferences.
#include "gui/AM_ViewMan.h"

#include "foundation/AM_STD.h"
#include "gui/draw/AM_Context.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_View_Interface.h"

#include <cstring>
#include <string>

namespace {

// "GScale" -3 .. 3.
constexpr float kGuiScales[7] = {0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 1.5f, 2.0f, 2.5f};

} // namespace

float AM_ViewMan::guiScaleOf(int inIndex) {
    return kGuiScales[inIndex < 0 ? 0 : inIndex > 6 ? 6 : inIndex];
}

void AM_ViewMan::applyInitialScale() {
    const ParamInfo *info = myViewInterface ? myViewInterface->findParameter("PCore", "GScale") : nullptr;
    const void *value = info ? myViewInterface->getParameterValue(info->id) : nullptr;
    if (!value) {
        AM_STD::debugLog("NO GUIScale on init");
        return;
    }
    float stored = 0;
    std::memcpy(&stored, value, sizeof stored);
    if (stored == 0) {
        AM_STD::debugLog("NO INITIAL SCALE");
        return;
    }
    int index = static_cast<int>(stored + 3.0f);
    index = index < 0 ? 0 : index > 6 ? 6 : index;
    myGUIScale = kGuiScales[index];
    myInverseGUIScale = 1.0f / myGUIScale;
    AM_STD::debugLog("GUIScale on init %d -> %.6f", index, myGUIScale);
    if (AM_Context *context = getContext())
        context->setScale(myGUIScale, 0, 0);
}

void AM_ViewMan::initGUI(AM_Rect &ioWindow) {
    getPrefs().raiseLiveCount();
    const AM_ViewInstanceRecord *record = getPrefs().getInstanceRecord();
    // The preferences belong to the plug-in's record: read when its first editor opens.
    const bool firstOfPlugin = record && myPrefs.hasRaisedLiveCount() && record->liveCount == 1;

    if (myViewInterface)
        myViewInterface->addModulePresetList("Presets", 0);
    applyInitialScale();
    getRegistry().registerControlTypes();
    loadImageFolder(getPath(kImagesPath), 0);
    myScriptHost.scanScripts();

    AM_ViewControl *editRoot = getRegistry().createControl("Pane", &ioWindow);
    if (!editRoot) {
        AM_STD::debugLog("no pane type registered: no editor");
        return;
    }
    editRoot->setName("editRootControl");
    editRoot->setEditState(0);
    editRoot->setColour(nullptr, 0);
    addControl(editRoot, nullptr);

    const char *scripts = getPath(kScriptsPath);
    if (myPluginInfo.hasEditor) {
        myScriptHost.setLoadEditable(true);
        myEditMode = true;
        if (!getPath(kSetupScriptPath) && scripts) {
            char path[1024];
            AM_STD::snprintv(path, sizeof path, "%s/EditorSetup.txt", scripts);
            setPath(kSetupScriptPath, path);
        }
        myScriptHost.setLoadingOwnScript(true);
        myScriptHost.loadScriptFile(getPath(kSetupScriptPath), 0);
        myScriptHost.setLoadingOwnScript(false);
        editRoot->setVisible(true, -1, true);
        if (AM_ViewControl *first = editRoot->firstChildControl())
            first->setVisible(false, -1, true);
    }
    if (!getPath(kScriptFilePath) && scripts) {
        char path[1024];
        AM_STD::snprintv(path, sizeof path, "%s%s.txt", scripts, myPluginInfo.productName);
        setPath(kScriptFilePath, path);
    }
    myScriptHost.clearGUI();

    if (myScriptHost.getLoadEditable()) {
        myScriptHost.loadScriptFile(getPath(kScriptFilePath), 1);
    } else {
        myScriptHost.loadScriptFile(getPath(kScriptFilePath), 0);
        fitToWindow(ioWindow);
    }

    if (myViewInterface) {
        PresetFolder *folder = myViewInterface->getCurrentPresetFolder("Presets");
        myViewInterface->setCurrentPresetFolder(folder, "Presets");
    }
    if (firstOfPlugin)
        loadDefaults();
    editRoot->notify(0, AM_Message_ScriptLoaded, 0, nullptr);
    myUndo.updateButtons();
    myPaint.requestModulationMarks(1);
}

void AM_ViewMan::fitToWindow(AM_Rect &ioWindow) {
    AM_ViewControl *top = myRootView ? myRootView->firstChildControl() : nullptr;
    if (!top || !myRootPane) {
        AM_STD::debugLog("the script made no control: nothing to fit, the window keeps its size");
        return;
    }
    const bool history = myConstructionHistory;
    myConstructionHistory = false;
    AM_Rect total{};
    top->geometry().getTotalBounds(total, false);
    top->geometry().moveBy(ioWindow.x - total.x, ioWindow.y - total.y, false, false);
    for (AM_ViewControl *control : {static_cast<AM_ViewControl *>(myRootView), myRootPane}) {
        const AM_Rect bounds = control->getBounds();
        control->geometry().resizeBy(0, 0, total.w - bounds.w, total.h - bounds.h, false);
    }
    myConstructionHistory = history;
    ioWindow.w = total.w * myGUIScale;
    ioWindow.h = total.h * myGUIScale;
    myPaint.clearDirty();
    myRootPane->setVisible(true, -1, true);
}
