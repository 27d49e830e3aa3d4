#pragma once
// The full edition's preset adapters: presets of the cut-down edition ("#AM=Pipit") and of the
// "KestrelPX" edition open on top of a template of the full product that reproduces their layout.
// The cut-down edition's voice mixer "VMix" lands in the full product's "VCA1" with its keys
// numbered. The templates load straight from their embedded text (the preset reader works on its
// own copy), so instances on several threads share nothing.

#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "product/EmbeddedPatches.h"

// Loads an embedded template as a preset (mode 0); parameters keep the template's values where the
// foreign preset names none.
class TemplateAdapter : public AM_PresetAdapter {
  public:
    TemplateAdapter(AM_AudioMan *inAudioMan, std::uint32_t inPluginId, const char *inProductName,
                    EmbeddedPatch inTemplate);
    bool useDefaults() override { return false; }
    void loadTemplate() override;

  private:
    EmbeddedPatch myTemplate;
};

class PipitAdapter : public TemplateAdapter {
  public:
    explicit PipitAdapter(AM_AudioMan *inAudioMan);
};

class KestrelPXAdapter : public TemplateAdapter {
  public:
    explicit KestrelPXAdapter(AM_AudioMan *inAudioMan);
};
