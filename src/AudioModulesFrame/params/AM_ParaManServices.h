#pragma once
// What the parameter manager needs of its audio manager. The audio manager implements it; tests
// hand in their own. Every operation has a harmless default. A header of its own, so the audio
// manager's header need not bring in the whole parameter manager.

struct ModuleInfo;
class AM_PresetAdapter;

class AM_ParaManServices {
  public:
    virtual ~AM_ParaManServices() = default;
    // The host-name text ("Live" changes a default).
    virtual const char *getInfoText() { return ""; }
    // The product's descriptor adjustments, called once by buildParameterTable.
    virtual void adjustParameters() {}
    // The module table row of a module, or null.
    virtual const ModuleInfo *getModuleInfo(int inModuleIndex) { return nullptr; }
    // Sets the flag on which the next block rebuilds the modulation-target lists.
    virtual void requestModulationUpdate() {}
    virtual void startMIDILearn(int inParameter) {}
    virtual void MIDIUnLearn(int inParameter) {}
    // Meter levels of channel 0 .. 15.
    virtual float getInputLevel(int inChannel) { return 0.0f; }
    virtual float getOutputLevel(int inChannel) { return 0.0f; }
    // Where the audio manager keeps the MIDI activity and channel meter values (or null).
    virtual float *getMidiActivityAddress() { return nullptr; }
    virtual float *getChannelMeterAddress() { return nullptr; }

    // --- what the preset text needs ---------------------------------------------------------------
    // The product name written as "#AM=" and compared with a loaded text's one.
    virtual const char *getProductName() { return ""; }
    // The audio manager's options ("!" lines of a preset; 3 prints the binary state).
    virtual bool getOption(int inOption) { return false; }
    virtual void setOption(int inOption, int inValue) {}
    // The adapter for texts of another product, or null.
    virtual AM_PresetAdapter *findPresetAdapter(const char *inProductName) { return nullptr; }
    // Tells the host wrapper (opcode 1: parameter inValue changed).
    virtual void callHost(int inOpcode, int inValue) {}
    // The data of a binary parameter (global index), or null.
    virtual void *getParameterValueComplex(int inIndex) { return nullptr; }
    // Copies inSize bytes (0: the parameter's whole size) into a binary parameter and tells its module.
    virtual void setParameterValueComplex(int inIndex, const void *inData, int inSize) {}
};
