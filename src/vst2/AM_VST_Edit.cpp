#include "vst2/AM_VST_Edit.h"

#include "product/AM_HostCallGuard.h"

intptr_t AM_VST_Edit::vendorSpecific(int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) {
    if (!hasEditor() || inIndex != vst2::fourCC("stCA") || inValue != vst2::fourCC("Whee"))
        return 0;
    return 0; // the editor's wheel handler answers here once there is an editor
}

AM_VST_base *createEffectInstance(vst2::HostCallback inHost) {
    return new AM_VST_Edit(inHost);
}

vst2::AEffect *vst2PluginMain(vst2::HostCallback inHost) {
    return guardHostCall<vst2::AEffect *>(nullptr, [&]() -> vst2::AEffect * {
        if (!inHost || inHost(nullptr, vst2::HostOp::kVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        AM_VST_base *effect = createEffectInstance(inHost);
        return effect ? effect->getAeffect() : nullptr;
    });
}
