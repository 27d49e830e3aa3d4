#pragma once
// Clamps every sample of a channel pair to plus or minus "Limit", so a runaway module cannot send
// extreme values on.

#include "AudioModulesFrame/modules/AM_AudioObject.h"

class AM_OutputLimiter : public AM_AudioObject {
  public:
    struct Data {
        float limit;
        int32_t channelCount;
    };
    // 40 bytes per voice: the reset flag in the third word, the "Clip" meter in the fifth.
    struct VoiceState {
        int32_t words[2];
        int32_t resetFlag;
        int32_t word3;
        float clip;
        int32_t rest[5];
    };
    static_assert(sizeof(Data) == 8);
    static_assert(sizeof(VoiceState) == 40);

    AM_OutputLimiter(AM_AudioMan *inAudioMan, const char *inName, int inChannels);

    int getVoiceStateSize() override { return sizeof(VoiceState); }
    int getDataSize() override { return sizeof(Data); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;

  private:
    static void limiterProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext);
    int32_t myChannelCount;
};
