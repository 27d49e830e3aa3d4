#pragma once
// The cut-down edition's master: a module of parameters only (no sound of its own), the child of
// "Delay1". It keeps two texts that cut-down presets carry (the names of the loaded oscillator and
// multi-stage presets) and the patch-compatibility switch "Vers" ("2.3" or "2.5"), which follows
// the patch-version message and sets the FFT's spectrum convention of the instance.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

class PipitMaster : public AM_AudioObject {
  public:
    static constexpr int kTextSize = 64;
    static constexpr int kRegisteredParams = 2; // "Vers" is described, not registered
    static constexpr int kDescribedParams = 3;

    PipitMaster(AM_AudioMan *inAudioMan, const char *inName);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
    ModuleTable moduleTable() override;

    // The texts and the version word behind the rows; not part of the module data.
    struct Texts {
        char oscillator[kTextSize];
        char multiStage[kTextSize];
        int32_t version; // 0 "2.3", 1 "2.5"
    };

    int32_t getVersion() const { return myTexts.version; }
    const char *getText(int inIndex) const { return inIndex == 0 ? myTexts.oscillator : myTexts.multiStage; }

  private:
    Texts myTexts{};
};
