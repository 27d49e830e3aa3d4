#pragma once
// The editor's GUI scripts: the interpreter, the list of known scripts and themes, loading a
// script into a new GUI and fitting it, the fallback message pane, and writing the design back.
// Files are outside input: INCLUDE and ALTERNATIVE names stay inside the scripts folder, no file
// loads inside itself, and every save writes a whole file or leaves the old one. Editor thread
// only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AM_ScriptReader;
class AM_ViewControl;
class AM_ViewMan;

// One known GUI script: a theme's script (full path, theme number 1, 2, ...) or a plain script
// (path relative to the scripts folder, theme 0) that an ALTERNATIVE line registered.
struct AM_GuiScriptEntry {
    char path[1024];
    char themeName[32];
    int32_t themeNumber;
    int32_t hasEditorSetup; // the theme's scripts folder holds "EditorSetup.txt"
};

class AM_ScriptHost {
  public:
    explicit AM_ScriptHost(AM_ViewMan &inViewMan);
    ~AM_ScriptHost();
    AM_ScriptHost(const AM_ScriptHost &) = delete;
    AM_ScriptHost &operator=(const AM_ScriptHost &) = delete;

    // Interprets a whole script text; editable: the objects belong to the editable design.
    void parseScript(const char *inText, size_t inLength, int inEditable);
    // The value of schema row inRow in the line being interpreted (numbers in the line's lists).
    const char *getScriptAttribute(int inRow, int *outCount);
    AM_ScriptReader &getScriptReader();
    // Finds the themes in the support folder's "Themes" and registers them.
    void scanScripts();
    // Appends an entry unless one has the same path.
    void addScript(const char *inPath, const char *inThemeName, int32_t inTheme, int32_t inHasEditorSetup);
    // Entry n counted from 0, or null.
    const AM_GuiScriptEntry *getScript(int inIndex) const;
    int getScriptCount() const { return static_cast<int>(myScripts.size()); }
    // Loads a script file into the GUI (a null path with editable -1: the current script, editable).
    void loadScriptFile(const char *inPath, int inEditable);
    // "default": the script "GFile" names, else the default file; any other name: in the scripts folder.
    void loadSetup(const char *inName);
    // Loads GUI script set-up n of the script list (nothing for a number not in it).
    void loadScript(int32_t inSetup);
    void makeDefaultScript();
    void loadFallbackScript(const char *inMessage, bool inCentre);
    // The fallback GUI's message label while it is shown (null otherwise).
    AM_ViewControl *getFallbackLabel() const { return myFallbackLabel; }
    void setFallbackLabel(AM_ViewControl *inLabel) { myFallbackLabel = inLabel; }
    // Deletes the GUI (root view, orphans, undo) and makes a new, empty root view.
    void clearGUI();
    // Writes the whole design to the current script path; false when nothing was written.
    bool saveScript();
    // Writes a pane's children beside the current script as <script><pane name>.txt.
    bool saveControlScript(AM_ViewControl *inPane);
    // The file last loaded (where saveScript writes).
    const char *getCurrentScriptPath() const { return myCurrentScriptPath.c_str(); }
    void setLoadEditable(bool inEditable) { myLoadEditable = inEditable; }
    bool getLoadEditable() const { return myLoadEditable; }
    // False while the designer's own panels load (the set-up script): their colours and graphics
    // are no part of the design a save writes.
    bool isLoadingDesign() const { return !myLoadingOwnScript; }
    void setLoadingOwnScript(bool inOn) { myLoadingOwnScript = inOn; }
    // Controls a script placed under the root pane because their parent was missing; clearGUI
    // deletes them.
    void addOrphan(AM_ViewControl *inControl);
    const std::vector<AM_ViewControl *> &getOrphans() const { return myOrphans; }
    // The control is going away.
    void forget(AM_ViewControl *inControl);

  private:
    AM_ViewMan &myViewMan;
    std::unique_ptr<AM_ScriptReader> myScriptReader;
    std::vector<AM_GuiScriptEntry> myScripts;
    std::vector<AM_ViewControl *> myOrphans;
    std::string myCurrentScriptPath;
    AM_ViewControl *myFallbackLabel = nullptr;
    bool myLoadEditable = false;
    bool myLoadingOwnScript = false;
};
