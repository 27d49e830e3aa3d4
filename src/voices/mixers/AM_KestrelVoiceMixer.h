#pragma once
// The voice amplifier of the full edition and the copy that follows it. Per voice the mixer shapes
// four stereo pairs of the voice's grid, each by its own amplifier source, modulation, pan or
// balance and volume, and fades a stolen voice out; the copy then adds each pair into the main bus
// or one of two send buses, with two send levels from the main bus into the others.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

class KernelWidths;

constexpr int kVoiceMixerPairs = 4;

struct VoiceMixerData {
    int32_t gate;
    float pan[kVoiceMixerPairs];
    int32_t panSource[kVoiceMixerPairs];
    float panDepth[kVoiceMixerPairs];
    float volume[kVoiceMixerPairs];
    int32_t vca[kVoiceMixerPairs]; // positions in the restricted source list
    int32_t modSource[kVoiceMixerPairs];
    float modDepth[kVoiceMixerPairs];
    int32_t mute[kVoiceMixerPairs];
    int32_t balance[kVoiceMixerPairs]; // 0 "Pan", 1 "Bal"
    int32_t bus[kVoiceMixerPairs];     // 0 main, 1 bus 1, 2 bus 2
    int32_t outputBase;
    int32_t channelCount;
    float send1;
    int32_t send1Source;
    float send1Depth;
    float send2;
    int32_t send2Source;
    float send2Depth;
    int32_t attackSmooth;
};

// Shared by the mixer and the copy.
struct VoiceMixerVoice {
    int32_t started; // from a voice start (and reset) until the copy's first span
    float gainLL[kVoiceMixerPairs];
    float gainRR[kVoiceMixerPairs];
    float gainLR[kVoiceMixerPairs];
    float gainRL[kVoiceMixerPairs];
    float vca[kVoiceMixerPairs];
    float send1, send2;
    int32_t fadeCount; // 16-sample units of a steal fade left
    float fadeGain;
    int32_t alive; // 4 while the voice sounds, 0 once found silent or faded out
    int32_t silentPairs; // bit p: the mixer's last span left pair p all +0 (the copy takes it)
    // The pan law's two square roots for the pan position with bits panBits under law panLaw (0 none
    // yet, 1 pan, 2 balance; panLeft: left of the centre), kept while neither changes.
    uint32_t panBits[kVoiceMixerPairs];
    int32_t panLaw[kVoiceMixerPairs];
    int32_t panLeft[kVoiceMixerPairs];
    float panRootNear[kVoiceMixerPairs], panRootFar[kVoiceMixerPairs];
    // Set while every pair's gains are its targets for the volumes keptVolume (as the mixer scales
    // them) and laws keptLaw, with the pan roots and fade as they stand: a span with the same volumes
    // and laws and no start, fade or pan move starts and ends there, with the pairs whose gains need
    // no ramp (settledSteady) and whose gains are plain (settledPlain) as last worked out.
    int32_t settled;
    int32_t settledSteady, settledPlain;
    // Bit p: pair p's settled gains are each +0 or a normal number, so gain + 0 is the gain itself
    // in every flush mode and a held span may scale by the gains as they stand.
    int32_t settledExact;
    float keptVolume[kVoiceMixerPairs];
    int32_t keptLaw[kVoiceMixerPairs];
};

class AM_KestrelVoiceMixer : public AM_AudioObject {
  public:
    AM_KestrelVoiceMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels, int inOutputBase);

    // The voice's state, then room for the set-up its last call worked out.
    int getVoiceStateSize() override;
    int getDataSize() override { return sizeof(VoiceMixerData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Its lane form takes a voice circuit's group: the set-up the voices share once, then each voice
    // as the process function takes it.
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override;
    void reset(AM_RenderContext *inContext) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);
    static void processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                             AM_RenderContext *const *inContexts, int inVoices);

    // The compiled copy that renders: the AVX2 one where the process's width allows it or the
    // baseline one, both giving the same bits; tests compare them. A switch moves the routing.
    static KernelWidths theWidths;

  private:
    int myOutputBase;
};

// Works on its voice mixer's data and voice states; owns nothing of its own.
class AM_KestrelVoiceCopy : public AM_AudioObject {
  public:
    AM_KestrelVoiceCopy(AM_AudioMan *inAudioMan, const char *inName, AM_KestrelVoiceMixer *inMixer);

    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
    void initData(AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Its lane form takes a voice circuit's group: each voice's pairs from that voice's own pool,
    // added voice after voice into the buses (and send scratch) of the first context.
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);
    static void processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                             AM_RenderContext *const *inContexts, int inVoices);

  private:
    AM_KestrelVoiceMixer *myMixer;
};
