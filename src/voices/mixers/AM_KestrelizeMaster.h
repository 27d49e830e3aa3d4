#pragma once
// The effect-only edition's master: copies the host's stereo input into four lane pairs, each
// with its own level and channel mode. It keeps the same patch texts, editor memories and "Vers"
// switch as the full edition's master; its return and master levels are stored but not used.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "voices/mixers/AM_KestrelMaster.h"

struct KestrelizeMasterData {
    int32_t outputBase;
    float return1, return2, master;
    float input[4];  // In1..In4, 0..100 (50 is unity)
    int32_t mode[4]; // Ch1..Ch4: 0 stereo, 1 left, 2 right, 3 mono
};

struct KestrelizeMasterState {
    float mono[kBlockSamples]; // left + right, filled once per call when a lane needs it
    int32_t firstBlock;
    float gain[4]; // current gains of the four inputs
};

class AM_KestrelizeMaster : public AM_AudioObject {
  public:
    // Lane 4 is channels 6 and 7, so the master declares eight channels.
    static constexpr int kChannels = 8;

    AM_KestrelizeMaster(AM_AudioMan *inAudioMan, const char *inName, int inOutputBase);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return sizeof(KestrelizeMasterState); }
    int getDataSize() override { return sizeof(KestrelizeMasterData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;
    void forgetSound(AM_RenderContext *inContext) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

    const MasterTextBlock &texts() const { return myTexts; }
    int32_t getVersionWord() const { return myTexts.version; }

  private:
    int myOutputBase;
    MasterTextBlock myTexts{};
};
