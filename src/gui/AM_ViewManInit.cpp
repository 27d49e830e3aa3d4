// Opening the editor: the GUI scale of the patch, the registry, the themes, the edit root pane,
// the GUI editor's tools, the main script fitted to the window and the UI preferences.
#include "gui/AM_ViewMan.h"

#include "foundation/AM_STD.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_View_Interface.h"
#include "gui/PresetLibrary.h"

#include <cstring>
#include <string>

// Builds an editor around the given window: it counts the editor as live, registers the control
// types, makes the root pane and loads the scripts. The order matters: the live count is raised
// before it is read, so a count of 1 means this is the first editor, and control types are
// registered before the pane is created from one of them. If no pane can be made, the method
// returns before any script is loaded. Stored preferences and the closing notices come last, after
// the scripts.
void AM_ViewMan::initGUI(AM_Rect &ioWindow) {
    getPrefs().raiseLiveCount();
    const AM_ViewInstanceRecord *record = getPrefs().getInstanceRecord();
    // The preferences belong to the plug-in's record: read when its first editor opens.
    const bool firstOfPlugin = record && myPrefs.hasRaisedLiveCount() && record->liveCount == 1;

    if (myViewInterface)
        myViewInterface->addModulePresetList("Presets", ModulePresetList::kPatchList);
    myPages.applyStoredScale();
    getRegistry().registerControlTypes();
    loadImageFolder(myPaths.getPath(AM_EditorPaths::kImagesPath), 0);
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

    const char *scripts = myPaths.getPath(AM_EditorPaths::kScriptsPath);
    if (myPluginInfo.hasEditor) {
        myScriptHost.setLoadEditable(true);
        myEditMode = true;
        if (!myPaths.getPath(AM_EditorPaths::kSetupScriptPath) && scripts) {
            char path[1024];
            AM_STD::snprintv(path, sizeof path, "%s/EditorSetup.txt", scripts);
            myPaths.setPath(AM_EditorPaths::kSetupScriptPath, path);
        }
        // The flag is up for this one load and taken down again, so the main script further down
        // is not loaded as the editor's own.
        myScriptHost.setLoadingOwnScript(true);
        myScriptHost.loadScriptFile(myPaths.getPath(AM_EditorPaths::kSetupScriptPath), 0);
        myScriptHost.setLoadingOwnScript(false);
        editRoot->setVisible(true, -1, true);
        if (AM_ViewControl *first = editRoot->firstChildControl())
            first->setVisible(false, -1, true);
    }
    if (!myPaths.getPath(AM_EditorPaths::kScriptFilePath) && scripts) {
        char path[1024];
        AM_STD::snprintv(path, sizeof path, "%s%s.txt", scripts, myPluginInfo.productName);
        myPaths.setPath(AM_EditorPaths::kScriptFilePath, path);
    }
    myScriptHost.clearGUI();

    if (myScriptHost.getLoadEditable()) {
        myScriptHost.loadScriptFile(myPaths.getPath(AM_EditorPaths::kScriptFilePath), 1);
    } else {
        // Only this branch fits the window to the pages; when the script is loaded as editable,
        // that step is left out.
        myScriptHost.loadScriptFile(myPaths.getPath(AM_EditorPaths::kScriptFilePath), 0);
        myPages.fitToWindow(ioWindow);
    }

    if (myViewInterface) {
        PresetFolder *folder = myViewInterface->getCurrentPresetFolder("Presets");
        myViewInterface->setCurrentPresetFolder(folder, "Presets");
    }
    // Runs after the main script, so a stored value replaces one already set under the same
    // section, key and id.
    if (firstOfPlugin)
        loadDefaults();
    editRoot->notify(0, AM_Message_ScriptLoaded, 0, nullptr);
    myUndo.updateButtons();
    myPaint.requestModulationMarks(1);
}
