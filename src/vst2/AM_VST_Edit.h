#pragma once
// The effect the library hands to hosts: the product's VST 2.4 effect with its editor (made with
// the instance, deleted with it) and the host's mouse-wheel hook. Engine-side changes go to the
// editor object, which lives with the effect whether it is open or not.

#include "vst2/AM_VST_base.h"
#include "vst2/abi/Vst2Abi.h"

class AM_VST_Editor;

class AM_VST_Edit : public AM_VST_base {
  public:
    explicit AM_VST_Edit(vst2::HostCallback inHost) : AM_VST_base(inHost) {}
    // The editor goes first, while the audio manager it shows still exists.
    ~AM_VST_Edit() override;

    // The host's mouse-wheel convention: index 'stCA', value 'Whee', the distance in inOpt.
    intptr_t vendorSpecific(int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) override;
    AM_VST_Editor *getVSTEditor() const;

  protected:
    void noticeParameter(int32_t inIndex) override;
    void refreshEditorParameter(int32_t inHostIndex, float inPlain) override;
    void noticeProgramName() override;
    void noticePresetChanged() override;
};

// A new effect for the host (with its editor), or null.
AM_VST_base *createEffectInstance(vst2::HostCallback inHost);
// The library entry: null when the host answers no version or the effect cannot be made.
vst2::AEffect *vst2PluginMain(vst2::HostCallback inHost);
