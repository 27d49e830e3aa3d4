#pragma once
// The noise source ("Noise1: Noise1", "Noise2: Noise2"): White, Pink, Digital (random pulses on a
// clock) or Crackles (sparse impulses) per voice, shaped by F1 and F2, scaled by volume, the
// note's zone gain and an equal-power pan and added to the channel pair. With Poly two sources
// sound at once, spread by Width.

#include <atomic>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "sources/KeyVelZones.h"
#include "sources/SourceCall.h"

// The parameter values in table order.
struct NoiseData {
    int32_t Type;
    float F1;
    int32_t F1Src;
    float F1Dpt;
    float F2;
    int32_t F2Src;
    float F2Dpt;
    KeyVelZones KVsc;
    float Vol;
    int32_t VolSc;
    float VolDt;
    float Pan;
    int32_t PanSc;
    float PanDt;
    int32_t Poly;
    float PolW;
};
static_assert(sizeof(NoiseData) == 7 * 4 + 16 + 8 * 4);

constexpr int kPinkRows = 11;

// Sources A and B are the two sources of the Poly forms; the single forms use A.
struct NoiseVoice {
    int32_t resetFlag;                // the next call that sounds starts the voice
    uint32_t noiseSeed, noiseCounter; // the voice's own generator, never reset
    float lowA, lowB;                 // last low-pass outputs
    float highA, highB;               // last high-pass outputs
    float levelA, levelB;             // Digital: pulse levels
    float digitalClock;               // Digital: clock position in cycles
    float pinkRowsA[kPinkRows], pinkSumA;
    float pinkRowsB[kPinkRows], pinkSumB;
    int32_t pinkCounter; // 0 .. 255
    float zoneGainValue;
    float gainLeftA, gainRightA, gainLeftB, gainRightB; // last call's targets, before the zone gain
    // The low-pass coefficient of the last note and inverse rate (a rate of 0: none yet), so its
    // cosine is taken only when the cutoff moves.
    float lowNote, lowInverseRate, lowCoefficient;
};
static_assert(sizeof(NoiseVoice) == 4 * (10 + 24 + 6 + 3));

class AM_KNoise : public AM_AudioObject {
  public:
    static constexpr int kParamCount = 16;
    // The parameter indexes named outside the row table.
    enum Param { kType = 0 };
    enum Generator { kWhitePolyA, kWhitePolyB, kPinkPoly, kCracklePoly, kGenerators };
    static constexpr uint32_t kGeneratorSeeds[kGenerators] = {4210789u, 7654321u, 2222222u, 2222222u};

    AM_KNoise(AM_AudioMan *inAudioMan, const char *inName, bool inPerVoice = true);

    int getVoiceStateSize() override { return static_cast<int>(sizeof(NoiseVoice)); }
    int getDataSize() override { return static_cast<int>(sizeof(NoiseData)); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;

    // Type stored from a value (rounded half up); the FM oscillator's Wave uses the same rule.
    static int32_t roundedType(float inValue);

    static ModuleProcessForm processWhite, processPink, processDigital, processCrackles, processWhitePoly,
        processPinkPoly, processDigitalPoly, processCracklesPoly;

    // The generators of the Poly forms, one set per instance (AM_GeneratorSet): x = x * 1664525 +
    // 1013904223. A call takes its whole run of draws from one loaded state and publishes the end
    // with one compare-exchange, so one thread sees the plain sequence and parallel voices never
    // tear it. The state hooks (tests) reach the process-wide set, which modules run alone use.
    static uint32_t generatorState(Generator inGenerator);
    static void setGeneratorState(Generator inGenerator, uint32_t inState);
    static void resetGenerators(); // back to the seeds (tests)
    static constexpr uint32_t lcgStep(uint32_t inState) { return inState * 1664525u + 1013904223u; }

    // The F1 and F2 notes limited to 24 .. 160, and the one-pole low-pass coefficient of a note:
    // a = b - sqrt(b^2 - 1), b = 2 - cos w, -3 dB at w (scaled by (n - 150) / 10 above note 150).
    static float limitNote(float inNote);
    static float lowpassCoefficient(float inNote, float inInverseRate);

    // Entry j = 2 + trailing zero bits of j + 1: the row replaced at the fourth sample of a group.
    static const int32_t *pinkSchedule();

    NoiseData *noiseData() const { return static_cast<NoiseData *>(myData); }
    NoiseVoice *noiseVoice(int inVoice) const { return static_cast<NoiseVoice *>(voiceStateOf(inVoice)); }
};
