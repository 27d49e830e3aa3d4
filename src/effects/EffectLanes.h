#pragma once
// The delay-line effects (chorus, delay) keep one lane per voice in the voice state, each over a
// block of line memory the module owns. A lane restarts (clears its lines and filters) at its next
// call when asked: every lane at a reset, with its silence count cleared, and a voice's lane when
// the voice starts. The lane frame below does all of that; a module adds its parameters and its
// process functions.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "effects/AM_EffectFrame.h"
#include "effects/KLineTaps.h"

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

// The module part of a delay-line effect: lane memory, fresh lane records at set-up, restarts.
// Derived names its Data and its Lane (resetFlag, silenceCount, delayMemory, lines[Lines]), each line of
// LineSamples floats. ClearKept: lane memory kept from an earlier set-up is zeroed as well.
template <class Derived, int Lines, std::uint32_t LineSamples, bool ClearKept>
class LaneModule : public AM_AudioObject {
  public:
    static constexpr int kLines = Lines;
    static constexpr std::uint32_t kLineSamples = LineSamples;

    using AM_AudioObject::AM_AudioObject;
    LaneModule(const LaneModule &) = delete;
    LaneModule &operator=(const LaneModule &) = delete;
    ~LaneModule() override {
        for (float *memory : myLaneMemory)
            EffectFrame::freeLines(memory);
    }

    int getVoiceStateSize() override { return int(sizeof(typename Derived::Lane)); }
    int getDataSize() override { return int(sizeof(typename Derived::Data)); }
    void voicesChanged() override { initData(myContext); }
    // Clears nothing and allocates nothing (it may run on the audio thread): the next call of
    // every lane restarts its lines, filters and histories.
    void reset(AM_RenderContext *) override { restartAll<typename Derived::Lane>(*this); }
    void voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) override {
        restartOnStart<typename Derived::Lane>(*this, inVoice, inEvent);
    }

  protected:
    // Off the audio thread: every lane gets its own memory and fresh line records.
    void setUpLanes() {
        using Lane = typename Derived::Lane;
        if (!myVoiceState)
            return;
        if (int(myLaneMemory.size()) < myVoiceCount)
            myLaneMemory.resize(std::size_t(myVoiceCount), nullptr);
        for (int v = 0; v < myVoiceCount; ++v) {
            float *&memory = myLaneMemory[std::size_t(v)];
            const bool fresh = !memory;
            if (fresh)
                memory = EffectFrame::allocateLines(sizeof(float) * kLines * kLineSamples);
            else if (ClearKept)
                std::fill(memory, memory + kLines * kLineSamples, 0.0f);
            Lane &l = *static_cast<Lane *>(voiceStateOf(v));
            l = Lane{};
            l.delayMemory = memory;
            if constexpr (requires { l.linesClear; })
                l.linesClear = memory && (fresh || ClearKept) ? 1 : 0;
            if (memory)
                for (int k = 0; k < kLines; ++k)
                    setUpLine(&l.lines[k], memory + k * kLineSamples, kLineSamples);
        }
    }

  private:
    std::vector<float *> myLaneMemory; // what the lanes point at; freed by the destructor
};

} // namespace EffectLanes
