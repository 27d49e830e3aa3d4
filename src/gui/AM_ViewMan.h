#pragma once
// The GUI manager of one open editor. It owns the control tree (a root pane with the root view
// inside), the current control and selection, stored folder paths, pages and scale, the object
// host "ViewHost" every GUI object of the editor joins, and its parts: the control registry (with
// the colours, graphics and value formatters), the script host, the input router, the paint
// scheduler, the undo history, the pop-up menu, the standard commands and the preferences. Other
// code reaches a part through its accessor; the manager forwards to a part only the operations
// the window back end and test doubles override and those the page generator calls.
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
#include "gui/AM_EditorPreferences.h"
#include "gui/AM_GuiObject.h"
#include "gui/AM_InputRouter.h"
#include "gui/AM_PaintScheduler.h"
#include "gui/AM_PopupMenu.h"
#include "gui/AM_ScriptHost.h"
#include "gui/AM_UndoHistory.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

// One of the two parameter-information lines that displays show.
struct AM_ParamInfoLine {
    AM_ViewControl *control;  // the control that wrote the line
    const ModuleInfo *module; // the parameter's module, when a parameter is shown
    uint8_t state;
    char title[32];
    char text[32];
};

// A four-character code, first character in the top byte.
constexpr int32_t AM_fourCC(const char (&inCode)[5]) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(inCode[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(inCode[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(inCode[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(inCode[3])));
}

class AM_ViewMan : public AM_Object {
  public:
    static constexpr int kNumPaths = 8;
    enum PathIndex {
        kScriptsPath = 3,
        kImagesPath = 4,
        kFontsPath = 5,
        kScriptFilePath = 6,
        kSetupScriptPath = 7
    };

    AM_ViewMan(AM_View_Interface *inViewInterface, void *inHostData, void *inEditor);
    ~AM_ViewMan() override;

    const char *getName() const override { return "ViewMan"; }

    // ---- The tree ---------------------------------------------------------------------------------
    // Registers with the view host; no parent: the control becomes the root pane, or follows it.
    virtual void addControl(AM_ViewControl *inControl, AM_ViewControl *inParent);

    // ---- Plug-in info, instance records, paths ------------------------------------------------
    virtual void setPluginInfo(const AM_PluginInfo &inInfo) { myPluginInfo = inInfo; }
    const AM_PluginInfo &getPluginInfo() const { return myPluginInfo; }
    static int getInstanceCount();
    virtual int32_t nextObjectInstance() { return myObjectCounter++; }
    // Path i (0..7) as a copy of the text; other indexes are refused.
    virtual void setPath(int inIndex, const char *inText);
    virtual const char *getPath(int inIndex) const;
    // Opens the file at path i (backslash form) through the file layer: for writing it is created
    // anew, for reading it must exist. Null without path i or when it cannot be opened.
    virtual AM_VirtualFilePtr openPathFile(int inIndex, bool inWrite);

    // ---- Pages, scale, offset, LED --------------------------------------------------------------
    virtual void selectPage(const char *inName);
    const char *getCurrentPage() const { return myCurrentPage; }
    virtual void setGUIScale(float inScale);
    virtual float getGUIScale() const { return myGUIScale; }
    virtual float getInverseGUIScale() const { return myInverseGUIScale; }
    virtual void setViewOffset(float inX, float inY);
    const float *getViewOffset() const { return myViewOffset; }

    // ---- Opening the editor (AM_ViewManInit.cpp) -------------------------------------------------
    // The GUI scale of "GScale" + 3 (0..6: 0.5, 2/3, 0.75, 1, 1.5, 2, 2.5).
    static float guiScaleOf(int inIndex);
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
    virtual bool paint(const AM_Rect *inRect) { return myPaint.paint(inRect); }
    // The editor tick (about every 50 ms): script load, marks, wheel gestures, timers, painting.
    virtual void handleTimer() { myPaint.tick(); }
    // Loads GUI script set-up n of the script list (nothing for a number not in it).
    virtual void loadScript(int32_t inSetup) { myScriptHost.loadScript(inSetup); }
    virtual AM_ParamInfoLine &getInfoLine(int inLine);
    virtual void setInfoLineState(int inLine, uint8_t inState);

    // ---- Current control, selection, editor options ---------------------------------------------
    virtual AM_ViewControl *getCurrentControl() const { return myCurrentControl; }
    // Commits a keyboard move and drops any other pending undo group, then shows the new control's
    // parameter (key control) and bounds information.
    virtual void setCurrentControl(AM_ViewControl *inControl);
    virtual AM_ViewControl *getSelection() const { return mySelection; }
    void setSelection(AM_ViewControl *inHead) { mySelection = inHead; }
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
    AM_ViewControl *getFallbackLabel() const { return myFallbackLabel; }
    void setFallbackLabel(AM_ViewControl *inLabel) { myFallbackLabel = inLabel; }
    // Clears every pointer this manager keeps to the control (which is going away).
    virtual void forgetControl(AM_ViewControl *inControl);
    // The name index over this manager's controls, so that a search by name costs no walk of a
    // tree of thousands: a control enters it when it is named, moves when renamed and leaves when
    // it goes away (the control calls these).
    void indexControlName(AM_ViewControl *inControl, const char *inOldName);
    void unindexControlName(AM_ViewControl *inControl);
    // The control findByName from inScope finds (inScope, its subtree, its later siblings and
    // theirs, depth first) when the index can tell: outFound (null when none) and true; false
    // when several controls of the name are in reach and only the walk knows the first.
    bool findIndexed(const char *inName, const AM_ViewControl *inScope, AM_ViewControl *&outFound) const;

    virtual AM_ViewControl *getRootPane() const { return myRootPane; }
    virtual AM_RootViewBase *getRootView() const { return myRootView; }
    void setRootView(AM_RootViewBase *inRootView) { myRootView = inRootView; }
    // Forwarded to the root view's editor grid (nothing without a root view).
    virtual void snapToGrid(float &ioX, float &ioY);
    virtual int32_t getCurrentTheme() const { return myCurrentTheme; }
    void setCurrentTheme(int32_t inTheme) { myCurrentTheme = inTheme; }
    virtual bool getConstructionHistory() const;
    virtual void setConstructionHistory(bool inOn) { myConstructionHistory = inOn; }
    virtual bool getLiveScale() const { return myLiveScale; }
    virtual void setLiveScale(bool inOn) { myLiveScale = inOn; }
    virtual bool getFirstClick() const { return myFirstClick; }
    virtual void setFirstClick(bool inOn) { myFirstClick = inOn; }
    virtual bool isCloneWithSameParameters() const { return myCloneWithSameParameters; }
    virtual int getCloningMode() const { return myCloningMode; }
    virtual void setCloningMode(int inMode) { myCloningMode = inMode; }
    virtual bool isEditMode() const { return myEditMode; }

    // ---- Parts ----------------------------------------------------------------------------------
    AM_UndoHistory &getUndo() { return myUndo; }
    const AM_UndoHistory &getUndo() const { return myUndo; }
    AM_PopupMenu &getMenus() { return myMenus; }
    const AM_PopupMenu &getMenus() const { return myMenus; }
    AM_ControlRegistry &getRegistry() { return myRegistry; }
    const AM_ControlRegistry &getRegistry() const { return myRegistry; }
    AM_EditorPreferences &getPrefs() { return myPrefs; }
    AM_PaintScheduler &getPaint() { return myPaint; }
    const AM_PaintScheduler &getPaint() const { return myPaint; }
    AM_InputRouter &getInput() { return myInput; }
    const AM_InputRouter &getInput() const { return myInput; }
    AM_ScriptHost &getScripts() { return myScriptHost; }
    const AM_ScriptHost &getScripts() const { return myScriptHost; }
    AM_EditorCommands &getCommands() { return myCommands; }
    const AM_EditorPreferences &getPrefs() const { return myPrefs; }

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
    // Immutable, locked-out and root-view controls are left alone; null empties the selection.
    virtual void selectControl(AM_ViewControl *inControl, bool inSelect);
    virtual bool hasMultipleSelection() const;
    virtual void setEditMode(bool inOn);
    // 57 (a key shortcut text: "@" adds modifier 8, "^" modifier 1) and 90 (fallback GUI shown).
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;

    // Sends a message to every control (mask 0x800), from the root pane when there is one.
    void broadcastToControls(int32_t inMessage, int32_t inValue, void *inData);

    // ---- GUI scripts (the script host's; overridable seams) ---------------------------------------
    // A theme's bitmaps become graphics of that theme (the window back end loads them).
    virtual void loadImageFolder(const char *inPath, int32_t inTheme) {}
    // The script host's and the registry's operations the product's page generator calls.
    void parseScript(const char *inText, size_t inLength, int inEditable) {
        myScriptHost.parseScript(inText, inLength, inEditable);
    }
    void loadSetup(const char *inName) { myScriptHost.loadSetup(inName); }
    void clearGUI() { myScriptHost.clearGUI(); }
    void setLoadEditable(bool inEditable) { myScriptHost.setLoadEditable(inEditable); }
    void registerControlTypes() { myRegistry.registerControlTypes(); }
    AM_ViewControl *createControl(const char *inTypeName, const AM_Rect *inBounds) {
        return myRegistry.createControl(inTypeName, inBounds);
    }
    // Reads the UI-preferences file (the opening of the plug-in's first editor).
    virtual void loadDefaults() { myPrefs.load(); }
    // The default layout of a module's controls (the registry's).
    float layoutModuleControls(AM_ViewControl *inPane, int32_t inModuleIndex, float inTop,
                               std::vector<AM_ViewControl *> *outMade) {
        return myRegistry.layoutModuleControls(inPane, inModuleIndex, inTop, outMade);
    }

    AM_ObjectHost *getViewHost() const { return myViewHost.get(); }
    AM_View_Interface *getViewInterface() const { return myViewInterface; }
    void *getHostData() const { return myHostData; }
    void *getEditor() const { return myEditor; }

  protected:
    // The root view rebuilds the selection chain (the target selected alone when exclusive).
    void rebuildSelection(AM_ViewControl *inTarget, bool inExclusive);

    AM_View_Interface *myViewInterface = nullptr;
    void *myHostData = nullptr;
    void *myEditor = nullptr;
    AM_ViewControl *myRootPane = nullptr;
    AM_ViewControl *myCurrentControl = nullptr;
    std::unique_ptr<AM_ObjectHost> myViewHost;
    std::unordered_multimap<std::string, AM_ViewControl *> myControlNames;
    char myCurrentPage[32] = {};
    AM_ParamInfoLine myInfoLines[2] = {};
    bool myEditMode = false;
    bool myConstructionHistory = true;
    bool myLiveScale = true;
    bool myFirstClick = true;
    bool myCloneWithSameParameters = false;
    int32_t myCloningMode = 0;
    AM_ViewControl *mySelection = nullptr;
    AM_RootViewBase *myRootView = nullptr;
    char *myPaths[kNumPaths] = {};
    int32_t myObjectCounter = 0;
    AM_ViewControl *myTextEditorControl = nullptr;
    int32_t myTextEditorCode = 0;
    char *myTextEditorBuffer = nullptr;
    int32_t myTextEditorCapacity = 0;
    const char *myTextEditorText = nullptr;
    AM_PluginInfo myPluginInfo{};
    int32_t myCurrentTheme = 0;
    float myGUIScale = 1.0f;
    float myInverseGUIScale = 1.0f;
    float myViewOffset[2] = {0, 0};
    AM_ViewControl *myFallbackLabel = nullptr;
    void applyInitialScale();
    void fitToWindow(AM_Rect &ioWindow);

    // The parts, last: they are made with the fields above and go before them.
    friend class AM_UndoHistory;
    friend class AM_EditorPreferences;
    friend class AM_PaintScheduler;
    friend class AM_InputRouter;
    friend class AM_ScriptHost;
    friend class AM_EditorCommands;
    friend class AM_ControlRegistry;
    AM_UndoHistory myUndo{*this};
    AM_PopupMenu myMenus{*this};
    AM_ControlRegistry myRegistry{*this};
    AM_EditorPreferences myPrefs{*this};
    AM_PaintScheduler myPaint{*this};
    AM_InputRouter myInput{*this};
    AM_ScriptHost myScriptHost{*this};
    AM_EditorCommands myCommands{*this};
};

// The control of that name below the root pane (null when there is none).
inline AM_ViewControl *AM_findControl(AM_ViewMan *inViewMan, const char *inName) {
    AM_ViewControl *root = inViewMan ? inViewMan->getRootPane() : nullptr;
    return root ? dynamic_cast<AM_ViewControl *>(root->findByName(inName)) : nullptr;
}
