#pragma once
// The wave shaper ("Shape1: Shape1" ..): splits its channel pair at "Edge" with fourth-order
// low- and high-passes (two equal biquads each), distorts the low band by one of four algorithms,
// removes the DC the distortion leaves and adds the high band back at its own gain. A voice whose
// input stays silent goes through Tail to Silent and computes nothing.

#include <cmath>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "foundation/AM_Biquad.h"
#include "sources/SourceCall.h"

// The ten parameter values in table order.
struct ShaperData {
    int32_t Type;
    float Depth;
    int32_t DMSrc;
    float DMDpt;
    float Edge;
    int32_t EMSrc;
    float EMDpt;
    float Input;
    float Output;
    float HiOut;
};
static_assert(sizeof(ShaperData) == 40);

struct ShaperVoice {
    float dcState[4]; // DC blockers: left previous input, left previous output, then right
    int32_t clearRequest;
    AM_Biquad lowpassA, lowpassB, highpassA, highpassB;
    float driveState[4]; // "T-Drive": left and right integrator, left and right previous shaped value
    int32_t idleState;   // ShaperIdle
    float biasFade;      // "Shape": fade-in of the bias, 0 .. 1
};
static_assert(sizeof(ShaperVoice) == 16 + 4 + 4 * 56 + 16 + 4 + 4);

namespace ShaperIdle {
constexpr int32_t kActive = 0;
constexpr int32_t kTail = 1; // input silent, output still decaying
constexpr int32_t kSilent = 2;
} // namespace ShaperIdle

class AM_KShaper : public AM_AudioObject {
  public:
    static constexpr int kParamCount = 10;
    enum Param { kType, kDepth, kDMSrc, kDMDpt, kEdge, kEMSrc, kEMDpt, kInput, kOutput, kHiOut };

    AM_KShaper(AM_AudioMan *inAudioMan, const char *inName, bool inPerVoice = true);

    int getVoiceStateSize() override { return static_cast<int>(sizeof(ShaperVoice)); }
    int getDataSize() override { return static_cast<int>(sizeof(ShaperData)); }
    void initData(AM_RenderContext *inContext) override { reset(inContext); }
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;
    // Randomising leaves the shaper as it is.
    void randomize(float inAmount) override {}

    static ModuleProcessForm processShape, processTDrive, processCrush, processWedge;

    // The saturation curve of "Shape" and "T-Drive": a cubic up to 1.2471, then +-0.83595.
    static float saturate(float inValue);
    // "Crush": levels per unit at depth d (about 4705 at 0, 1.62 at 1), and one quantised value
    // (step = output gain / levels), truncated toward zero in float.
    static float crushLevels(float inDepth);
    static float crushValue(float inLow, float inLevels, float inStep) {
        return inStep * std::trunc(inLevels * inLow + 0.5f);
    }
    // The crossover note of an Edge value plus modulation, 80 .. 140 (not a number: 80).
    static float crossoverNote(float inEdge);

    ShaperData *shaperData() const { return static_cast<ShaperData *>(myData); }
    ShaperVoice *shaperVoice(int inVoice) const { return static_cast<ShaperVoice *>(voiceStateOf(inVoice)); }
    int32_t currentType() const { return myCurrentType; }

  private:
    int32_t myCurrentType = -1;
};
