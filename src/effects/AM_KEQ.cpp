/*
 * Runs a stereo signal through four biquad filters in series: a low shelf, two peaks and a high
 * shelf. Each call to process that isn't idle designs the coefficients again from the parameters
 * and ramps towards them while it filters. Voice starts and data set-up only raise a lane's
 * resetFlag; the next call that gets as far as the design acts on it and lowers it. A lane whose
 * input is silent keeps filtering until its stored state has died away, then goes idle.
 */
#include "effects/AM_KEQ.h"

#include <cmath>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "effects/AM_EffectFrame.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace {

using FlagSet::kModulated;

using EqData = AM_KEQ::Data;
// Three rows per band, so a row's index is 3 x band + 0 for frequency, 1 for resonance or 2 for
// gain: row 7 is the resonance of band 2.
constexpr ModuleRow kEqRows[AM_KEQ::kParams] = {
    moduleRow(0, {.key = "fc1", .name = "Freq LowShelf", .max = 100, .def = 20, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, frequency).at(0)),
    moduleRow(1, {.key = "res1", .name = "Q LowShelf", .max = 100, .def = 25, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, resonance).at(0)),
    moduleRow(2, {.key = "gain1", .name = "Gain LowShelf", .min = -24, .max = 24, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, gain).at(0)),
    moduleRow(3, {.key = "fc2", .name = "Freq Mid1", .max = 100, .def = 40, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, frequency).at(1)),
    moduleRow(4, {.key = "res2", .name = "Q Mid1", .max = 100, .def = 25, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, resonance).at(1)),
    moduleRow(5, {.key = "gain2", .name = "Gain Mid1", .min = -24, .max = 24, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, gain).at(1)),
    moduleRow(6, {.key = "fc3", .name = "Freq Mid2", .max = 100, .def = 60, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, frequency).at(2)),
    moduleRow(7, {.key = "res3", .name = "Q Mid2", .max = 100, .def = 25, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, resonance).at(2)),
    moduleRow(8, {.key = "gain3", .name = "Gain Mid2", .min = -24, .max = 24, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, gain).at(2)),
    moduleRow(9, {.key = "fc4", .name = "Freq HiShelf", .max = 100, .def = 80, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, frequency).at(3)),
    moduleRow(10, {.key = "res4", .name = "Q HiShelf", .max = 100, .def = 25, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, resonance).at(3)),
    moduleRow(11, {.key = "gain4", .name = "Gain HiShelf", .min = -24, .max = 24, .flags = kModulated},
              AM_ARRAY_OF(kData, EqData, bands, gain).at(3)),
};
static_assert(rowsInOrder(kEqRows));

// A frequency parameter f is note f + 57: 55 Hz at 0, about 17.7 kHz at 100.
constexpr float kNoteOffset = 57.0f;

using EqLane = AM_KEQ::Lane;

// The reset flag is only read here and must still be set at this point, since the filter set-ups
// take it as an argument; process lowers it afterwards.
void designBands(EqLane &ioLane, const EqData &inData, float inInverseRate, float inRampRate) {
    const int reset = ioLane.resetFlag;
    float note[AM_KEQ::kBands], shape[AM_KEQ::kBands];
    for (int b = 0; b < AM_KEQ::kBands; ++b) {
        note[b] = inData.bands[b].frequency + kNoteOffset;
        const float r = inData.bands[b].resonance * 0.01f;
        // Squaring gives finer control at low settings. The default 25 gives 0.0625 for a shelf
        // and 0.75 for a peak; 100 gives 1 and 12.
        shape[b] = b == 0 || b == 3 ? r * r : r * r * 12.0f;
    }
    AM_Biquad::setLowShelf(&note[0], &shape[0], &inData.bands[0].gain, &ioLane.bands[0], inInverseRate, reset,
                           inRampRate);
    AM_KEQ::setPeakBand(&note[1], &shape[1], &inData.bands[1].gain, &ioLane.bands[1], inInverseRate, reset,
                        inRampRate);
    AM_KEQ::setPeakBand(&note[2], &shape[2], &inData.bands[2].gain, &ioLane.bands[2], inInverseRate, reset,
                        inRampRate);
    AM_Biquad::setHighShelf(&note[3], &shape[3], &inData.bands[3].gain, &ioLane.bands[3], inInverseRate,
                            reset, inRampRate);
}

// Takes absolute values so that states of opposite sign can't cancel and make a ringing filter
// look quiet.
float firstStateMagnitude(const EqLane &inLane) {
    float sum = 0.0f;
    for (const AM_Biquad &band : inLane.bands)
        sum += std::fabs(band.state[0]) + std::fabs(band.state[2]);
    return sum;
}

} // namespace

AM_KEQ::AM_KEQ(AM_AudioMan *inAudioMan, const char *inName) : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_Switchable | AM_Type_AudioModule, kParams, 2, 0, 0);
}

void AM_KEQ::initData(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v)
        lane(v)->resetFlag = 1;
}

ModuleTable AM_KEQ::moduleTable() {
    return kEqRows;
}

// Only a voice start counts, and a voice number outside the lanes is ignored.
void AM_KEQ::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        lane(inVoice)->resetFlag = 1;
}

void AM_KEQ::setPeakBand(const float *inNote, const float *inResonance, const float *inGain,
                         AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate) {
    // This copy has to come before the new coefficients are written below, or the old values would
    // be lost.
    for (int k = 0; k < AM_Biquad::kCoefficients; ++k)
        ioFilter->increment[k] = ioFilter->coefficient[k]; // where the ramp starts
    // Below Nyquist at any rate: the top band frequency (about 17.7 kHz) lies above it at 22.05 kHz.
    const float w = AM_math::belowNyquist(AM_math::fastExp2((*inNote - 69.0f) * 0.0833333358f) * 110.0f *
                                          inInverseSampleRate * 2.0f * 3.14159274f);
    // The square root of the linear gain, as the peak's height is a x a: 24 dB gives a = 3.98 and
    // a peak of about 15.8. At 0 dB a is 1, so numerator and denominator match and the band
    // changes nothing.
    const float a = powf(10.0f, *inGain * 0.025f);
    const float sn = AM_simd::sinPoly(w);
    // Cosine taken as the sine of a quarter turn minus w. The fold keeps it at or below 1 should
    // the polynomial overshoot: 1.0001 becomes 0.9999.
    const float c = 1.0f - std::fabs(1.0f - AM_simd::sinPoly(1.57079637f - w));
    const float alpha = sn / (*inResonance + 0.707f);
    const float a0 = 1.0f + alpha / a;
    float *coefficient = ioFilter->coefficient;
    coefficient[AM_Biquad::kB0] = (1.0f + alpha * a) / a0;
    coefficient[AM_Biquad::kB1] = -2.0f * c / a0;
    coefficient[AM_Biquad::kB2] = (1.0f - alpha * a) / a0;
    coefficient[AM_Biquad::kA1] = coefficient[AM_Biquad::kB1];
    coefficient[AM_Biquad::kA2] = (1.0f - alpha / a) / a0;
    // Without a reset the state carries over, so the sound continues unbroken across calls.
    if (inReset != 0)
        for (float &s : ioFilter->state)
            s = 0.0f;
    ioFilter->applyCoefficients(&inRampRate, inReset);
}

void AM_KEQ::process(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    EqLane &lane = *static_cast<EqLane *>(inEntry->voiceState);
    const EqData &data = *static_cast<const EqData *>(inEntry->data);
    const EffectFrame::StereoSpan span = EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext);
    if (!EffectFrame::lanePlays(lane.idleState, span))
        return;
    // The ramp rate is the inverse of the call's length, 1/64 for 64 samples.
    designBands(lane, data, inContext->inverseSampleRate, 1.0f / float(span.samples));
    // A call that resets skips the idle test and filters at least once.
    if (lane.resetFlag != 0) {
        lane.resetFlag = 0;
    } else if (lane.idleState == kInputSilent && firstStateMagnitude(lane) < EffectFrame::kQuietSum) {
        lane.idleState = kIdle;
        EffectFrame::writeSilence(span);
        return;
    }
    AM_Biquad *bands = lane.bands;
    for (int i = 0; i < span.samples; ++i) {
        float l = span.inL[i], r = span.inR[i];
        for (int b = 0; b < kBands; ++b) {
            // Stepped once per sample, before both channels, so left and right share the same
            // coefficients.
            bands[b].stepCoefficients();
            l = bands[b].processSample(0, l);
            r = bands[b].processSample(1, r);
        }
        span.outL[i] = l;
        span.outR[i] = r;
    }
    // A decaying state can shrink into denormal numbers, which are slow on many processors.
    for (AM_Biquad &band : lane.bands) {
        int four = 4;
        AM_math::flushDenormals(band.state, &four);
    }
}
