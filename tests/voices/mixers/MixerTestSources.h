// What the voice amplifier's and the voice copy's tests share: a source module that names the
// amplifier sources, and where the buses lie.

#pragma once

#include "AudioModulesFrame/modules/AM_AudioObject.h"

namespace mixertest {

// Names restricted sources (amplifier sources, like the envelopes) and a plain one; the tests
// write the rows themselves.
class Sources : public AM_AudioObject {
  public:
    Sources() : AM_AudioObject(nullptr, "Src: Sources") { setup(AM_Type_ModSource, 0, 0, 3, 3); }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override {
        AM_AudioObject::getModOutputName(inOutput, outInfo);
        outInfo->flags = inOutput < 2 ? 0x590000 : 0xa0000;
    }
};

constexpr int kBase = 8; // buses at channels 8..13, the voice's pairs at 0..7

} // namespace mixertest
