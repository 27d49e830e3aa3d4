#pragma once
// The GUI manager of one open editor. It owns the control tree (a root pane with the root view
// inside), the current control, the object host "ViewHost" every GUI object of the editor joins,
// and its parts: the control registry (with the colours, graphics and value formatters), the
// script host, the input router, the paint scheduler, the undo history, the pop-up menu, the
// standard commands, the preferences, the editor options, the selection, the pages and scale, the
// stored paths, the name index and the info lines. Other code reaches a part through its
// accessor; the manager forwards to a part only the operations the window back end and test
// doubles override.
// Platform-neutral: the window back end derives from it and supplies the drawing context, menus
// and dialogs. Editor thread only.
//
// Control types, graphic kinds and the root view are installed through explicit registration
// functions (AM_ControlRegistry::installControlFactory and its kin), never by self-registering
// objects, which a static library drops. Saves build the whole text in memory and write it whole
// (a failed save leaves the old file); a second save of a loaded design is the same file.

#include "AM_Files/AM_FileService.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"
#include "foundation/AM_Object.h"
#include "gui/AM_ControlRegistry.h"
#include "gui/AM_EditorCommands.h"
#include "gui/AM_EditorOptions.h"
#include "gui/AM_EditorPaths.h"
#include "gui/AM_EditorPreferences.h"
#include "gui/AM_GuiObject.h"
#include "gui/AM_InfoLines.h"
#include "gui/AM_InputRouter.h"
#include "gui/AM_NameIndex.h"
#include "gui/AM_PageSet.h"
#include "gui/AM_PaintScheduler.h"
#include "gui/AM_PopupMenu.h"
#include "gui/AM_ScriptHost.h"
#include "gui/AM_SelectionSet.h"
#include "gui/AM_UndoHistory.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>
#include <vector>

class AM_Colour;
class AM_Context;
class AM_Graphic;
class AM_RootViewBase;
class AM_ScriptReader;
class AM_UndoObject;
class AM_ValueToStringObject;
class AM_View_Interface;
class AM_View_PaneBase;
struct ModuleInfo;

// A four-character code, first character in the top byte.
constexpr int32_t AM_fourCC(const char (&inCode)[5]) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(inCode[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(inCode[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(inCode[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(inCode[3])));
}

class AM_ViewMan : public AM_Object {
  public:
    AM_ViewMan(AM_View_Interface *inViewInterface, void *inHostData, void *inEditor);
    ~AM_ViewMan() override;

    const char *getName() const override { return "ViewMan"; }

    // ---- The tree ---------------------------------------------------------------------------------
    // Registers with the view host; no parent: the control becomes the root pane, or follows it.
    virtual void addControl(AM_ViewControl *inControl, AM_ViewControl *inParent);

    // ---- Plug-in info, instance records ---------------------------------------------------------
    virtual void setPluginInfo(const AM_PluginInfo &inInfo) { myPluginInfo = inInfo; }
    const AM_PluginInfo &getPluginInfo() const { return myPluginInfo; }
    static int getInstanceCount();

    // ---- Pages and scale (the page set's; overridable seams) ------------------------------------
    virtual void selectPage(const char *inName) { myPages.showPage(inName); }
    virtual void setGUIScale(float inScale) { myPages.applyScale(inScale); }

    // ---- Opening the editor (AM_ViewManInit.cpp) -------------------------------------------------
    // Builds the editor in the window rectangle (window pixels): the patch's GUI scale, the
    // registry, the themes, the edit root pane, the GUI editor's tools, the main script. A script
    // loaded not editable is fitted: it moves to the rectangle's corner and the rectangle's width
    // and height become its scaled size. The plug-in's first open editor reads the UI preferences.
    virtual void initGUI(AM_Rect &ioWindow);

    // ---- Back-end operations (the window back end overrides) -------------------------------------
    virtual AM_Context *getContext() { return nullptr; }
    virtual AM_Context *createOffscreenContext(int inWidth, int inHeight) = 0;
    virtual bool runPopupMenu(int inOpenAt) { return false; }
    // A drag of the control's data out of the editor (the control's getDragData when it gives
    // some, else the data given); the window back end runs it. The base starts none. False.
    virtual bool startDrag(AM_ViewControl *inControl, int32_t inKind, int32_t inSize, const void *inData) {
        return false;
    }
    virtual int askPresetExists(const char *inName) = 0;
    virtual void presetChanged() {}
    virtual void presetNameChanged() {}
    virtual bool isInfoLocked() const { return false; }
    virtual bool isKeyControlEnabled() const { return false; }
    // Called by the view interface's signalViewMan; no effect.
    virtual void signalHook(int32_t inFirst, int32_t inSecond, int32_t inNumber) {}

    // ---- Painting (the paint scheduler's; overridable seams) ------------------------------------
    virtual void invalidate(const AM_Rect *inRect) { myPaint.invalidate(inRect); }
    // The editor tick (about every 50 ms): script load, marks, wheel gestures, timers, painting.
    virtual void handleTimer() { myPaint.tick(); }
    // Loads GUI script set-up n of the script list (nothing for a number not in it).
    virtual void loadScript(int32_t inSetup) { myScriptHost.loadScript(inSetup); }

    // ---- Current control, text entry, edit mode --------------------------------------------------
    virtual AM_ViewControl *getCurrentControl() const { return myCurrentControl; }
    // Commits a keyboard move and drops any other pending undo group, then shows the new control's
    // parameter (key control) and bounds information.
    virtual void setCurrentControl(AM_ViewControl *inControl);
    AM_ViewControl *getTextEditorControl() const { return myTextEditorControl; }
    // Opens a native text field over the control showing the text; when editing ends the back end
    // fills the buffer (capacity with the terminator) and calls closeTextEditor. Code 32 renames a
    // control (names take 32).
    virtual void openTextEditor(AM_ViewControl *inControl, int32_t inCode, const char *inText, char *ioBuffer,
                                int inCapacity, bool inMultiLine);
    virtual void closeTextEditor();
    // Save dialog for a module's preset (none: the patch). The base selects the module in the view
    // interface, so the save that the dialog ends in goes to that module's list; the window back
    // end then shows the dialog.
    virtual void openSavePresetDialog(const char *inModuleName);
    // Clears every pointer this manager keeps to the control (which is going away).
    virtual void forgetControl(AM_ViewControl *inControl);

    virtual AM_ViewControl *getRootPane() const { return myRootPane; }
    virtual AM_RootViewBase *getRootView() const { return myRootView; }
    void setRootView(AM_RootViewBase *inRootView) { myRootView = inRootView; }
    // Forwarded to the root view's editor grid (nothing without a root view).
    virtual void snapToGrid(float &ioX, float &ioY);
    virtual bool isEditMode() const { return myEditMode; }

    // ---- Parts ----------------------------------------------------------------------------------
    AM_UndoHistory &getUndo() { return myUndo; }
    AM_PopupMenu &getMenus() { return myMenus; }
    AM_ControlRegistry &getRegistry() { return myRegistry; }
    AM_EditorPreferences &getPrefs() { return myPrefs; }
    AM_PaintScheduler &getPaint() { return myPaint; }
    AM_InputRouter &getInput() { return myInput; }
    AM_ScriptHost &getScripts() { return myScriptHost; }
    AM_EditorCommands &getCommands() { return myCommands; }
    AM_EditorOptions &getOptions() { return myOptions; }
    AM_SelectionSet &getSelectionSet() { return mySelection; }
    AM_PageSet &getPages() { return myPages; }
    AM_EditorPaths &getPaths() { return myPaths; }
    AM_NameIndex &getNames() { return myNames; }
    AM_InfoLines &getInfoLines() { return myInfoLines; }

    // ---- Commands (the commands part's; overridable seams) ----------------------------------------
    // Starts or ends MIDI learn for the parameter through the "MidiC" parameter.
    virtual void midiLearn(int32_t inParameterId) { myCommands.midiLearn(inParameterId); }
    virtual void midiUnLearn(int32_t inParameterId) { myCommands.midiUnLearn(inParameterId); }
    // ---- Input from the editor window (the input router's; overridable seams) --------------------
    virtual bool handleMouseDown(float inX, float inY, uint32_t inModifiers) {
        return myInput.handleMouseDown(inX, inY, inModifiers);
    }
    virtual bool handleKeyDown(int inKey, uint32_t inModifiers, int32_t inExtra) {
        return myInput.handleKeyDown(inKey, inModifiers, inExtra);
    }
    static constexpr int kKeyBackspace = 8;
    static constexpr int kKeyDelete = 127;
    virtual void setEditMode(bool inOn);
    // 57 (a key shortcut text: "@" adds modifier 8, "^" modifier 1) and 90 (fallback GUI shown).
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;

    // Sends a message to every control (mask 0x800), from the root pane when there is one.
    void broadcastToControls(int32_t inMessage, int32_t inValue, void *inData);

    // ---- GUI scripts (the script host's; overridable seams) ---------------------------------------
    // A theme's bitmaps become graphics of that theme (the window back end loads them).
    virtual void loadImageFolder(const char *inPath, int32_t inTheme) {}
    // Reads the UI-preferences file (the opening of the plug-in's first editor).
    virtual void loadDefaults() { myPrefs.load(); }

    AM_ObjectHost *getViewHost() const { return myViewHost.get(); }
    AM_View_Interface *getViewInterface() const { return myViewInterface; }

  protected:
    AM_View_Interface *myViewInterface = nullptr;
    void *myHostData = nullptr; // as the host handed them in, for the window back end
    void *myEditor = nullptr;
    AM_ViewControl *myRootPane = nullptr;
    AM_ViewControl *myCurrentControl = nullptr;
    std::unique_ptr<AM_ObjectHost> myViewHost;
    bool myEditMode = false;
    AM_RootViewBase *myRootView = nullptr;
    AM_ViewControl *myTextEditorControl = nullptr;
    int32_t myTextEditorCode = 0;
    char *myTextEditorBuffer = nullptr;
    int32_t myTextEditorCapacity = 0;
    const char *myTextEditorText = nullptr;
    AM_PluginInfo myPluginInfo{};

    // The parts, last: they are made with the fields above and go before them.
    friend class AM_UndoHistory;
    friend class AM_EditorPreferences;
    friend class AM_PaintScheduler;
    friend class AM_InputRouter;
    friend class AM_ScriptHost;
    friend class AM_EditorCommands;
    friend class AM_ControlRegistry;
    AM_SelectionSet mySelection{myRootView};
    AM_EditorOptions myOptions{mySelection};
    AM_EditorPaths myPaths;
    AM_NameIndex myNames;
    AM_UndoHistory myUndo{*this};
    AM_PopupMenu myMenus{*this};
    AM_ControlRegistry myRegistry{*this};
    AM_EditorPreferences myPrefs{*this};
    AM_PaintScheduler myPaint{*this};
    AM_InfoLines myInfoLines{*this, myPaint};
    AM_PageSet myPages{*this};
    AM_InputRouter myInput{*this};
    AM_ScriptHost myScriptHost{*this};
    AM_EditorCommands myCommands{*this};
};

// The control of that name below the root pane (null when there is none).
inline AM_ViewControl *AM_findControl(AM_ViewMan *inViewMan, const char *inName) {
    AM_ViewControl *root = inViewMan ? inViewMan->getRootPane() : nullptr;
    return root ? dynamic_cast<AM_ViewControl *>(root->findByName(inName)) : nullptr;
}
// The control below the root pane at the point (editor units; null where there is none).
inline AM_ViewControl *AM_controlAt(AM_ViewMan *inViewMan, float inX, float inY) {
    AM_ViewControl *root = inViewMan ? inViewMan->getRootPane() : nullptr;
    return root ? root->getControlInPoint(inX, inY, false) : nullptr;
}
