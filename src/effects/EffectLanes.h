#pragma once
// The delay-line effects keep one lane per voice in the voice state; a lane restarts (clears its
// lines and filters) at its next call when asked: every lane at a reset, with its silence count
// cleared, and a voice's lane when the voice starts.

#include "AudioModulesFrame/AM_AudioObject.h"

namespace EffectLanes {

template <class Lane> void restartAll(AM_AudioObject &ioModule) {
    if (!ioModule.getVoiceState())
        return;
    for (int v = 0; v < ioModule.getVoiceCount(); ++v) {
        Lane &lane = *static_cast<Lane *>(ioModule.voiceStateOf(v));
        lane.silenceCount = 0;
        lane.resetFlag = 1;
    }
}

template <class Lane> void restartOnStart(AM_AudioObject &ioModule, int inVoice, int inEvent) {
    if (inEvent == VoiceEvent::kStart && ioModule.getVoiceState() && inVoice >= 0 &&
        inVoice < ioModule.getVoiceCount())
        static_cast<Lane *>(ioModule.voiceStateOf(inVoice))->resetFlag = 1;
}

} // namespace EffectLanes
