#pragma once
// The product's audio manager: one generic engine made into one of the five editions. The edition
// code chooses the names and version in the plug-in info record, the sizes of the parameter core,
// the circuit of modules (EditionCircuits.cpp), the preset adapters, the built-in default patch and
// a few descriptor fix-ups. Everything else is the base audio manager's.
//
// The plug-in entries and the offline renderer make instances through createProductAudioMan; they
// call init() themselves (after registering their host callback).

#include <memory>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"

class Kestrel_AudioMan : public AM_AudioMan {
  public:
    // kWithoutDefaultPatch starts the instance from its modules' constructor defaults, which is how
    // the default patches themselves are made.
    enum class Patch { kDefault, kWithoutDefaultPatch };

    explicit Kestrel_AudioMan(PluginId inId, Patch inPatch = Patch::kDefault);
    ~Kestrel_AudioMan() override;

    void buildCircuit() override;
    void adjustParameters() override;
    void loadDefaultPatch() override;
    // Makes the "KestrelVX" presets folder list the main product's presets through a link named
    // "Kestrel2" to its presets folder. Folder errors skip the link silently.
    virtual void setupFolders();

  private:
    void buildFullEdition();
    void buildCutDownEdition();
    void buildEffectEdition();
    void buildReverbEdition();

    Patch myPatch;
};

// A new, not yet initialised instance of the edition (an unknown code makes a silent instance with
// the base names).
std::unique_ptr<Kestrel_AudioMan> createProductAudioMan(PluginId inId);
