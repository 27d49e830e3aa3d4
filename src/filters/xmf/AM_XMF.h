#pragma once
// The cross-modulation filter "XMF1: XMF1" .. "XMF3: XMF3": a stereo four-stage saturating ladder,
// or two of them, whose cutoff a side-chain pair moves at audio rate. The response mixes the
// ladder's five taps by one of fifteen types; five drivers choose the saturation, four routings
// combine the two filters. Patches older than 2.5 play the first five types through an older
// family with its own cubic coefficient table.
//
// The older family's coefficient table (4 KB) belongs to each instance: built for 44.1 kHz in the
// constructor and again by reset only when the rate changed, so no instance rebuilds a table
// another one reads.

#include <cstddef>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "filters/xmf/XMFLanes.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"

// The module data block: the tap weights per lane, the parameter values in their stored order
// (the key-follow amount before its source), the side-chain channel and the lane.
struct alignas(16) XMFData {
    alignas(16) float poleMix[5][4]; // per tap (input stage, stages 1-4), one weight per lane
    int32_t Typ;
    float Cut;
    float Res;
    float FM1;
    int32_t FS1;
    float FM2;
    int32_t FS2;
    float KeyScl;
    int32_t KeySrc;
    float FOff;
    float FOMod;
    int32_t FOSrc;
    float XFM;
    float XFMD;
    int32_t XFMS;
    float Bias;
    float OLoad;
    float Click;
    int32_t Drv;
    int32_t Rout;
    int32_t Typ2;
    int32_t sideChainChannel;
    int32_t lane;
};
static_assert(offsetof(XMFData, Typ) == 80 && offsetof(XMFData, lane) == 168);

// One record per voice. The frames and the oversampler's states are in the shared oversampler's
// layout (AM_Oversampling.h).
struct alignas(16) XMFVoice {
    float coefficientPairs[64][2];  // one pair per sample of the call
    AM_simd::Float4 frames[128];    // 256 oversampled (left, right) frames
    AM_simd::Float4 legacyState[8]; // the older family's ladder and DC blocker
    AM_simd::Float4 ramp;           // resonance, input gain, output gain, output gain
    AM_simd::Float4 frame;
    AM_simd::Float4 conversion; // highest note, reference note, scale, 1/12
    AM_simd::Float4 ladder[XMFLadder::kCount];
    AM_simd::Float4 up1xTo2x[AM_math::kUpStageStateVectors];
    AM_simd::Float4 up2xTo4x[AM_math::kUpStageStateVectors];
    AM_simd::Float4 down2xTo1x[AM_math::kDownStageStateVectors];
    AM_simd::Float4 down4xTo2x[AM_math::kDownStageStateVectors];
    int32_t resetFlag;
    float cutoffNote;
    float xfmDepth;
    float coefficientRamp[2];
    float legacyDither; // the older family's dither, sign flipped every sample (0 until first used)
};

// The older family's note-to-coefficient table: 256 cubic segments built for one sample rate.
// Each instance keeps its own, so a rebuild never touches a table another instance reads.
struct XMFLegacyTable {
    static constexpr int kSegments = 256;
    static constexpr int kNotes = 259;

    // Builds for inRate; a rate of 0 or the rate of the last build does nothing.
    void build(float inRate);
    // The coefficient of note inNote (0 .. 255; the integer part truncated).
    float lookup(float inNote) const {
        const int i = int(inNote);
        const float f = inNote - float(i);
        const float *s = segments[i];
        return ((s[0] * f - s[1]) * f + s[2]) * f + s[3];
    }

    float rate = 0.0f;       // the rate of the last build, 0 before the first
    float foldedRate = 0.0f; // the rate the coefficients are designed for
    int fold = 2;            // octave placement of the calibration (2, 1 or 0)
    bool highCalibration = false;
    float segments[kSegments][4] = {}; // h, F, m, c0
};

class AM_XMF : public AM_AudioObject {
  public:
    static constexpr int kNumParams = 21;
    static constexpr int kNumTypes = 15;
    // The version from which the older family is no longer used (2.5).
    static constexpr int32_t kCurrentVersion = 0x20500;
    // Tap weights per type: input stage, then stages 1 to 4.
    static const float kPoleMix[kNumTypes][5];

    // inLane 0 or 1 is added to the key-follow source.
    AM_XMF(AM_AudioMan *inAudioMan, const char *inName, int inLane);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override;
    int getDataSize() override;
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    void setSideChain(int inChannel) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;

    int32_t getPatchVersion() const { return myPatchVersion; }
    int getLane() const { return myLane; }
    const XMFLegacyTable &legacyTable() const { return myLegacyTable; }

    // The current family's function for a driver (outside 0..4: "Analogue") and the older family's
    // for a type 0..4.
    static ModuleProcessFn currentProcess(int inDriver);
    static ModuleProcessFn legacyProcess(int inType);
    // The voice-lane form of a current driver's function (up to four voices per call, each SSE
    // lane one voice, every voice's output the one-voice form's to the bit), or null.
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override;
    // Two full groups in one call (the pair form): the current family's drivers.
    ModuleLaneProcessFn getPairLaneProcessFunction(ModuleProcessFn inProcess) override;

    // The current family's control stage: clears a voice whose reset flag is set, then fills the
    // coefficient pairs of the call's samples.
    static void computeCoefficients(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                    AM_RenderContext *inContext);
    // The older family's control stage with the highest note inHighest.
    static void computeLegacyCoefficients(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                          AM_RenderContext *inContext, float inHighest);

  private:
    struct DriverForms;
    static const DriverForms kDrivers[5];
    static const DriverForms *driverFormsOf(ModuleProcessFn inProcess);
    XMFData *data() const { return static_cast<XMFData *>(myData); }
    void armAllVoices();
    void fillPoleMix();

    int32_t myPatchVersion = kCurrentVersion;
    int32_t myLane = 0;
    XMFLegacyTable myLegacyTable;
};

// The saturation curves of the ladder stages, per lane.
namespace XMFCurve {
using AM_simd::Float4;
Float4 series(Float4 x);    // odd tanh series to x^7 behind a clamp at +-1.139
Float4 rational(Float4 x);  // x(27 + x^2) / (27 + 9x^2) behind +-3.2825
Float4 biased(Float4 x);    // rational(x + 0.4) - rational(0.4)
Float4 quadratic(Float4 x); // x - x|x| / 4 behind +-2
Float4 fold(Float4 x);      // 0.1 x (x^2 - 4)^2 behind +-2
} // namespace XMFCurve

// The gains "Overload" sets: input and output gain of the "XMF" driver and of the other four.
struct XMFGains {
    float in, out;
};
XMFGains xmfDriverGains(int inDriver, float inOverload);
