#pragma once
// The editor's view of the plug-in. Controls never reach the engine themselves: they read and set
// parameters, find them by name, list modules and meta targets and reach presets through this
// object. It keeps, for every parameter, the row of control ports that show it, so that a changed
// value reaches exactly those ports. The plug-in editors derive from it and supply the parameter
// table, the module table, values and host gestures.
//
// Editor thread only: the derived interface hands engine-side changes (host automation, MIDI
// learn, programs) over to the editor thread before it calls parameterChanged.

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A float read from a value pointer (0 for none).
inline float AM_floatAt(const void *inValue) {
    float value = 0.0f;
    if (inValue)
        std::memcpy(&value, inValue, sizeof value);
    return value;
}

class AM_AudioMan;
class AM_ViewMan;
class AM_FileObject;
class ModulePresetList;
class PresetFolder;
class PresetListItem;
struct ControlPort;

constexpr int kListenersPerParameter = 8;
constexpr int kParameterTextSize = 32;

class AM_View_Interface {
  public:
    AM_View_Interface();
    virtual ~AM_View_Interface();

    AM_View_Interface(const AM_View_Interface &) = delete;
    AM_View_Interface &operator=(const AM_View_Interface &) = delete;

    virtual void resizeWindow(int inWidth, int inHeight) {}
    // With preset lists: the first list's current folder and preset into "PFold" and "PFile".
    virtual void storePresetLocation();
    virtual void unexpectedCall();

    // Called once by the derived interface after it built its module table: makes the listener
    // rows, the map of each module's first parameter, counts meta parameters and target slots and
    // looks up the "PCore" parameters the editor follows.
    virtual void setViewMan(AM_ViewMan *inViewMan);
    virtual AM_ViewMan *getViewMan() const { return myViewMan; }
    virtual AM_AudioMan *getAudioMan() { return nullptr; }
    // A note from the editor's keyboard (velocity 0 ends it), played as a host's note is; nothing
    // without an engine.
    virtual void playNote(int inNote, int inVelocity) {}

    // ---- Parameters and modules ---------------------------------------------------------------
    virtual int getNumParameters();
    virtual const ParamInfo *getParameterInfo(int inIndex) { return nullptr; }
    virtual int getNumModules() { return static_cast<int>(myModules.size()); }
    virtual ModuleInfo *findModuleInfo(const char *inShortName);
    // The row whose module index is inIndex.
    virtual ModuleInfo *getModuleInfo(int inIndex);
    // The row whose long name equals the path up to its first '/'.
    virtual ModuleInfo *findModuleInfoByPath(const char *inPath);
    virtual ModuleInfo *setModuleInUse(const char *inShortName, bool inOn);
    virtual ModuleInfo *setModuleInUseByPath(const char *inPath, bool inOn);
    virtual bool isModuleInUse(const char *inShortName);
    // Sends every parameter of the module through parameterChanged, except meters and parameters
    // with any of the flags 0x10000500.
    virtual void refreshModuleParameters(int inModuleIndex);

    // The value to the plug-in (and the host): complex kinds pass their data block, every other
    // kind a float. Finds the row once and hands the value on typed, to setParameterBlock or
    // setParameterNumber; a parameter that rebuilds the GUI then marks the preset as changed.
    // Indexes outside the table are logged and skipped.
    virtual void setParameter(int inId, const void *inValue);
    // The typed calls behind setParameter, for an editor over an engine (nothing by default).
    virtual void setParameterNumber(int inId, const ParamInfo &inInfo, float inValue) {}
    virtual void setParameterBlock(int inId, const ParamInfo &inInfo, const void *inBlock) {}
    // A value changed (by the user, the host or a preset): marks, LED, page, then every port in
    // the parameter's row; the first port of the row also writes info line 0.
    virtual void parameterChanged(int inIndex, const void *inValue);
    // The value as display text (kParameterTextSize bytes).
    virtual void getParameterText(int inIndex, const void *inValue, char *outText);
    // The current value: a float, or the text or data block of complex kinds. May point at a
    // scratch value that the next call overwrites. A complex kind's block is a copy the engine
    // made under the lock that writes it (one per parameter, renewed by each read of it), never
    // the engine's own memory, which other threads write meanwhile.
    virtual const void *getParameterValue(int inId) { return nullptr; }
    virtual void parameterGesture(int inId, bool inBegin) {}
    // Takes the port out of the row of the parameter it is bound to; with add, puts it into the
    // first empty slot of inId's row. Returns the slot, or -1 (a full row takes no ninth port).
    virtual int setParameterListener(ControlPort *inPort, int inId, bool inAdd);
    // Exact names; the module search starts at the module found last time and wraps once.
    virtual const ParamInfo *findParameter(const char *inModule, const char *inKey);

    // ---- Meta sources -----------------------------------------------------------------------
    virtual int beginMetaIteration();
    virtual int getNumMetaTargets() const { return myMetaTargets; }
    // Long name of the next meta parameter (one pass at most); "NoMeta" when there is none.
    virtual const char *nextMetaName();
    // Assigns parameter inParameter to target slot inSlot of meta inMeta (-1: the slot holding
    // it, which unassigns, else the lowest empty one), then sets the slot's range values.
    virtual void assignMetaTarget(int inMeta, int inParameter, int inSlot);
    virtual int getMetaTarget(int inMeta, int inSlot);

    // ---- Modulation sources and marks ---------------------------------------------------------
    virtual void buildModSourceNames(const ParamInfo *inSelector);
    virtual const ValueNameList *getModSourceNames(int *outCount) const;
    virtual void updateModulationMarks(bool inForce);
    virtual bool affectsModulationMarks(const ParamInfo *inInfo) const;

    virtual void getPluginInfo(AM_PluginInfo *outInfo) {}

    // ---- Presets (AM_View_InterfacePresets.cpp) -------------------------------------------------
    // One list per preset type: the whole patch ("Presets", kinds 0 and 1), a module family's
    // presets (kind 2) or a tuning parameter's files (kind 4). A null module name means the first
    // list, the patch presets. Folder and file names from disk and from presets are outside input.
    // Adds the list of the name's preset type unless it exists, scans its folders and picks the
    // current one; returns the list's type name (null when no list could be made). The folders
    // are the user's own ("User", first) and those shipped beside the library ("Local", read
    // only); without a data folder beside the library the user's alone, named "Local". The patch
    // list opens in the shipped folder named after the edition where there is one, else in the
    // first shipped folder.
    virtual const char *addModulePresetList(const char *inModuleName, int inKind);
    // The list "<module long name> Tuning" whose files go to the parameter after inParameter;
    // its type name, or "not applicable".
    virtual const char *addTuningPresetList(const ParamInfo *inParameter);
    // The module whose long name is the name's base becomes the selected one (none: -1).
    virtual void selectModule(const char *inModuleName);
    int getSelectedModule() const { return mySelectedModule; }
    const char *getSelectedModuleName() const { return mySelectedModuleName; }
    virtual ModulePresetList *getModulePresetList(const char *inModuleName);
    virtual PresetFolder *getPresetFolders(const char *inModuleName);
    virtual PresetFolder *getCurrentPresetFolder(const char *inModuleName);
    // Where a save, a new folder or a copy aimed at inWanted goes: inWanted itself unless it lies
    // in a folder that ships beside the library (read, never written), else the user's own root
    // folder; null without one.
    virtual PresetFolder *getWritablePresetFolder(PresetFolder *inWanted, const char *inModuleName);
    // Null: the first folder. Rebuilds the items and tells the preset views (55).
    virtual void setCurrentPresetFolder(PresetFolder *inFolder, const char *inModuleName);
    virtual PresetListItem *getFirstPresetItem(const char *inModuleName);
    virtual void setPresetName(const char *inName, const char *inSuffix, const char *inModuleName);
    virtual const char *getPresetName(const char *inModuleName);
    virtual const char *getPresetSuffix(const char *inModuleName);
    // Copies "PFile" into outText (inCapacity bytes, cut to fit). Without inKeepExtension the text
    // is cut at its last '.', whose position is returned (0 for a text under 5 characters).
    virtual int getPresetFilePath(char *outText, int inCapacity, bool inKeepExtension);
    // The item with that name and extension (junk included); a null suffix matches any extension.
    virtual PresetListItem *doesPresetExist(const char *inName, const char *inSuffix,
                                            const char *inModuleName);
    // Steps to the next (previous) preset across the folders, wrapping, and loads it.
    virtual void nextPreset(const char *inModuleName);
    virtual void previousPreset(const char *inModuleName);
    virtual bool saveSelectedModulePreset(const char *inName, bool inNoQuestion);
    virtual void rescanPresetFolder(const char *inModuleName);
    // A sub-folder of the current folder; the name is cleaned as a preset name, and "", ".",
    // ".." and names with control characters are refused.
    virtual bool createPresetFolder(const char *inFolderName, const char *inModuleName);
    virtual void refreshPresetList(const char *inModuleName);
    virtual void scanPresetFolders(const char *inModuleName);
    virtual void buildPresetItems(const char *inModuleName);
    // Loads a preset, program or tuning file; false when nothing was loaded.
    virtual bool loadPreset(PresetListItem *inItem, const char *inModuleName);
    // Makes the content first and writes the file whole (the old one stays on any failure).
    virtual bool savePreset(const char *inName, const char *inModuleName, bool inNoQuestion);
    // The device patch document (freed with free()), or null.
    virtual void *exportDevicePatch(int *outLength);

    // The preset type of a module name: cut at its first '/' (unless last), then characters
    // below 'A' trimmed from the end while more than 3 remain ("Osc3" -> "Osc", "XY1" stays).
    static std::string presetTypeName(const char *inModuleName);
    // The name up to its first '/'.
    static std::string moduleBaseName(const char *inModuleName);
    // "Local/Sub/Deeper": the folder's path through its parents (names left off at 255 characters).
    static std::string formatPresetFolderPath(const PresetFolder *inFolder);
    // Every ? " * / \ ' : < > | becomes '_'; returns how many changed.
    static int cleanPresetName(std::string &ioName);
    // Whether a stored short name (8 characters, unterminated when full) reads as the key: the
    // first 8 characters decide.
    static bool sameShortName(const char *inStored, const char *inKey);
    virtual void setPresetFormat(int inFormat) { myPresetFormat = inFormat; }
    virtual int getPresetFormat() const { return myPresetFormat; }
    virtual void nativePresetChanged(const char *inName) = 0;
    virtual void revealFile(AM_FileObject *inFile) {}
    // Program data for dragging a preset out; the caller frees it with free().
    virtual void *createFxpData(const char *inFile, int *outLength) = 0;
    // The state text of a module preset list's module (or the whole state); freed with free().
    virtual char *getStateInfo(const char *inModuleName, int *outLength) = 0;
    virtual void setStateInfo(const char *inData, int inLength, const char *inModuleName) = 0;

    virtual void signalViewMan();
    // Sets "PAGE" to the page number.
    virtual void setPage(int inPage);
    virtual void *getWindowHandle() = 0;

    // The ports in a parameter's row (kListenersPerParameter entries, nulls for empty slots);
    // null outside the table.
    ControlPort *const *getListenerRow(int inId) const;
    int getModulePosition() const { return myModulePosition; }

    // Parameter ids of "PCore" rows the editor follows (-1 when absent).
    int getModU1Id() const { return myModU1; }
    int getModU2Id() const { return myModU2; }
    int getLEDId() const { return myLED; }
    int getPageId() const { return myPage; }
    int getPagesOnId() const { return myPagesOn; }
    int getNumMetas() const { return myMetaCount; }

  protected:
    // The derived interface supplies its module rows (copied; bit 0x100 of a row's group word is
    // "in use").
    void setModuleTable(const ModuleInfo *inRows, int inCount);
    // The id of a "PCore" parameter, or -1.
    int findCoreParameter(const char *inKey);
    bool validId(int inId) const { return inId >= 0 && inId < myNumListenerRows; }

    AM_ViewMan *myViewMan = nullptr;
    std::vector<ControlPort *> myListeners; // kListenersPerParameter per parameter
    int myNumListenerRows = 0;
    int32_t mySignal[2] = {0, 0};
    std::vector<ModuleInfo> myModules;
    std::vector<int32_t> myModuleFirstParameter; // by module index; -1 without parameters
    int32_t mySelectedModule = -1;
    char mySelectedModuleName[32] = {};
    int32_t myPresetFormat = 1;
    char myNativeSuffix[16] = "kpr";
    int myMetaCount = 0;
    int myMetaTargets = 0;
    int myMetaPosition = 0;
    std::vector<ValueNameList> myModSourceNames;
    int myModU1 = -1;
    int myModU2 = -1;
    uint32_t myLastMasks[2] = {0x8fffffffu, 0x8fffffffu};
    int myLED = -1;
    int myPage = -1;
    int myPagesOn = -1;
    int myModulePosition = 0;                  // where findParameter's module search starts (per interface)
    ModulePresetList *myPresetLists = nullptr; // owned chain

  private:
    ModulePresetList *findPresetList(const char *inModuleName);
    void stepPreset(const char *inModuleName, bool inForward);
    bool loadPresetData(ModulePresetList *inList, PresetListItem *inItem, const char *inModuleName,
                        const char *inText, int64_t inSize);
    bool loadTuning(ModulePresetList *inList, const char *inText);
    std::string readTextParameter(const char *inKey);
    void writeTextParameter(const char *inKey, const std::string &inText);
    void broadcastPresetMessage(int32_t inMessage, const char *inModuleName);
};
