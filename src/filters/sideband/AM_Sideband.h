#pragma once
// The frequency shifter "SB1: SideBand1" .. "SB3: SideBand3": every frequency of the input pair
// moves by a fixed number of hertz (left and right by their own amounts), mixed with the dry
// signal. A Weaver single-sideband shifter: quadrature mixing at a quarter of the rate, a four-lane
// half-band low-pass, and a second quadrature mix with an oscillator at a quarter of the rate plus
// the shift.

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "foundation/AM_Simd.h"
#include <cstdint>

// The module data block: the ten parameter values in their order.
struct SidebandData {
    int32_t Range;
    float Freq;
    int32_t FMSrc;
    float FMDpt;
    float Offs;
    int32_t OMSrc;
    float OMDpt;
    float Mix;
    int32_t MMSrc;
    float MMDpt;
};
static_assert(sizeof(SidebandData) == 40);

// One four-lane half-band low-pass: lanes 0 and 1 are path 0 (left, right), lanes 2 and 3 path 1.
struct SidebandHalfband {
    AM_simd::Float4 x1, x2, p1, q1, p2, q2;
};

struct alignas(16) SidebandVoice {
    SidebandHalfband inPhase;
    SidebandHalfband quadrature;
    int32_t clearRequest;
    uint32_t phaseLeft;
    uint32_t phaseRight;
    float lastMix;
};

class AM_Sideband : public AM_AudioObject {
  public:
    static constexpr int kNumParams = 10;

    // inPerVoice: one state per voice (the voice grid) or one state (the effects grid).
    AM_Sideband(AM_AudioMan *inAudioMan, const char *inName, bool inPerVoice);

    int getVoiceStateSize() override;
    int getDataSize() override;
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;
    // Randomising a patch leaves the shifter as it is.
    void randomize(float inAmount) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

    // The oscillator's 32-bit phase increment for a shift of inShift Hz: a quarter of the rate plus
    // the shift, taken modulo the rate.
    static uint32_t phaseIncrement(float inShift, float inRate, float inInverseRate);

  private:
    void armAllVoices();
};
