#pragma once
// The editor's view of the plug-in over an audio manager, free of any plug-in format: the VST 2.4
// editor, the VST 3 view and the stand-alone tools build on it. It caches the module and parameter
// descriptors when the GUI manager attaches, forwards parameter changes to the engine (and, in the
// format forms, to the host), keeps the preset name and suffix in step with host program changes,
// saves and restores a module's state through "PCore":"SelMod", and writes the current sound as a
// VST 2 program file (".fxp", an opaque chunk).
//
// Editor thread only: the tables and the scratch value are not locked. Engine-side changes reach
// it on the editor's tick, never from the audio thread.

#include "gui/AM_View_Interface.h"

#include <cstdint>
#include <string>
#include <vector>

class AM_AudioMan;

class AM_Base_View_Interface : public AM_View_Interface {
  public:
    // The size of the fixed part of a program file before the state text.
    static constexpr int kFxpHeaderSize = 60;
    static constexpr int kFxpNameSize = 28;

    explicit AM_Base_View_Interface(AM_AudioMan *inAudioMan);
    ~AM_Base_View_Interface() override;

    // Copies the module rows (each marked in use) and the descriptors, counts the automatable ones,
    // attaches the base, maps published ids to indexes, builds the modulation-source names from the
    // last source selector and tells the GUI manager the preset name. A second attach replaces the
    // tables of the first.
    void setViewMan(AM_ViewMan *inViewMan) override;
    // The audio manager; a failed assertion ("AudioMan != NULL") without one.
    AM_AudioMan *getAudioMan() override;
    // Into the audio manager's event input, where host MIDI goes: queued for the next block.
    void playNote(int inNote, int inVelocity) override;
    int getNumParameters() override { return static_cast<int>(myParameters.size()); }
    // The audio manager's live descriptor (meta ranges move); null outside the cached table.
    const ParamInfo *getParameterInfo(int inIndex) override;
    void getPluginInfo(AM_PluginInfo *outInfo) override;
    // The host-facing operations belong to each format.
    void resizeWindow(int inWidth, int inHeight) override = 0;
    void parameterGesture(int inIndex, bool inBegin) override = 0;
    void setStateInfo(const char *inData, int inLength, const char *inModuleName) override = 0;
    void *getWindowHandle() override = 0;

    // The value to the engine (a data block for complex kinds, the descriptor's size copied), then
    // to the host (hostAutomate, numbers only), then to every control listening.
    void setParameterNumber(int inIndex, const ParamInfo &inInfo, float inValue) override;
    void setParameterBlock(int inIndex, const ParamInfo &inInfo, const void *inBlock) override;
    // List parameters show their value name (entry trunc(value) - trunc(minimum)); without names or
    // outside the names, the whole number; "void" without a value. Other kinds: the base text.
    void getParameterText(int inIndex, const void *inValue, char *outText) override;
    // A copy of a complex kind's data block (taken under the state lock; one buffer per parameter,
    // a zero byte after the block), else a scratch float the next call overwrites (0 outside the
    // table).
    const void *getParameterValue(int inIndex) override;
    void nativePresetChanged(const char *inName) override;
    // A program file of the whole sound (freed with free()), or null without a state.
    void *createFxpData(const char *inFile, int *outLength) override;
    // The state text (freed with free(), terminated); for a module preset list its module is
    // selected through "SelMod" for the time of the call.
    char *getStateInfo(const char *inModuleName, int *outLength) override;

    // The host changed the program: the preset name follows (unless a state load just said so).
    virtual void presentPresetChanged();
    // The host renamed the program.
    virtual void externSetPresetName(const char *inName);
    // The program name the host shows, as a copy (a MIDI program change may rename it on the audio
    // thread meanwhile); the base form takes the current preset name.
    virtual std::string hostProgramName();

    // The parameter index of a published id, or -1.
    int getParameterOfPublished(int inPublishedId) const;
    int getNumAutomatable() const { return myAutomatableCount; }
    bool isIgnoringNextPresetNotice() const { return myIgnoreNextPresetNotice; }

  protected:
    // What the format adds after the engine took a plain value (host automation); nothing here.
    virtual void hostAutomate(const ParamInfo &inInfo, float inPlain) {}
    // A module preset's state into the engine: the next program-change notice is ignored, the
    // module selected for the load and "SelMod" back to 0 after it.
    void loadStateInfo(const char *inData, int inLength, const char *inModuleName, bool inLog);
    // "SelMod" set on the audio manager (never automated to a host); false when it is missing.
    bool selectModuleForState(int inModuleIndex);
    // The module index a module preset list selects, or -1 (no list of kind 2, or no such module).
    int moduleOfPresetList(const char *inModuleName, bool inLog);
    // The engine's copy of a complex kind's block, or null.
    const void *copyBlock(const ParamInfo &inInfo, int inIndex);
    // The stored file name ("PCore":"PFile"), at most 255 characters.
    std::string storedFileName();
    bool validIndex(int inIndex) const {
        return inIndex >= 0 && inIndex < static_cast<int>(myParameters.size());
    }

    AM_AudioMan *myAudioMan = nullptr;
    std::vector<ParamInfo> myParameters;
    std::vector<int32_t> myPublishedMap; // published id -> parameter index, -1 where unmapped
    std::vector<std::vector<uint8_t>> myBlockCopies; // by parameter index, made on first read
    int myAutomatableCount = 0;
    float myScratch = 0.0f;
    bool myIgnoreNextPresetNotice = false;
    // The format-free form logs more and shows "..." as "initialize"; the VST 2.4 form does not.
    bool myBaseForm = true;
};
