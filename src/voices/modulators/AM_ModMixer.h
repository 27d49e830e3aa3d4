#pragma once
// The modulation mixer: combines up to three modulation sources and a constant into a new
// modulation source (a sum, a sum scaled by the constant, or a crossfade of the first two by the
// third times the constant). One control row, per voice inside a voice circuit.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

namespace ModMixerType {
constexpr int32_t kSum = 0;
constexpr int32_t kScaledSum = 1;
constexpr int32_t kFade = 2;
} // namespace ModMixerType

struct ModMixerData {
    int32_t type;
    int32_t sources[3]; // Mod1..Mod3: control rows, 0 none
    float constant;     // Cst, percent
    uint32_t *useMask;  // the render context's mask of sources in use holding the output
    uint32_t useBit;
    int32_t outputRow; // the control row written
};

struct ModMixerVoice {
    int32_t resetFlag;
    float constant; // the constant reached at the end of the last span
};

class AM_ModMixer : public AM_AudioObject {
  public:
    AM_ModMixer(AM_AudioMan *inAudioMan, const char *inName);

    int getVoiceStateSize() override { return sizeof(ModMixerVoice); }
    int getDataSize() override { return sizeof(ModMixerData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Unread, the mixer changes nothing: its first step is the use check.
    bool restsWhenUnread() const override { return true; }
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

    ModMixerData *data() const { return static_cast<ModMixerData *>(myData); }
};
