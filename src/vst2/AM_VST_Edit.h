#pragma once
// The effect the library hands to hosts: the product's VST 2.4 effect plus the editor hooks. Until
// the editor exists there is none: no editor flag, and the host's mouse-wheel call answers 0.

#include "vst2/abi/Vst2Abi.h"
#include "vst2/AM_VST_base.h"

class AM_VST_Edit : public AM_VST_base {
  public:
    explicit AM_VST_Edit(vst2::HostCallback inHost) : AM_VST_base(inHost) {}
    ~AM_VST_Edit() override = default;

    // The host's mouse-wheel convention: index 'stCA', value 'Whee', the distance in inOpt.
    intptr_t vendorSpecific(int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) override;
};

// A new effect for the host, or null.
AM_VST_base *createEffectInstance(vst2::HostCallback inHost);
// The library entry: null when the host answers no version or the effect cannot be made.
vst2::AEffect *vst2PluginMain(vst2::HostCallback inHost);
