#include "effects/AM_KCompressor.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "effects/AM_EffectFrame.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace {

using FlagSet::kModulated;

const ValueNameList kTypeNames[] = {{"Eco"}, {"smooth"}, {"strong"}};

using CompressorData = AM_KCompressor::Data;
constexpr ModuleRow kCompressorRows[AM_KCompressor::kParams] = {
    moduleRow(
        0,
        {.key = "Type", .name = "Type", .type = k_int, .max = 2, .def = 1, .flags = ParamFlag::kStructural},
        AM_FIELD(kData, CompressorData, type), kTypeNames),
    moduleRow(1, {.key = "Rat", .name = "Compression", .min = 1, .max = 100, .def = 1, .flags = kModulated},
              AM_FIELD(kData, CompressorData, compression)),
    moduleRow(2, {.key = "Thres", .name = "Threshold", .min = -96, .max = 0, .def = -20, .flags = kModulated},
              AM_FIELD(kData, CompressorData, threshold)),
    moduleRow(3, {.key = "Att", .name = "Attack", .max = 100, .def = 30, .flags = kModulated},
              AM_FIELD(kData, CompressorData, attack)),
    moduleRow(4, {.key = "Rel", .name = "Release", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, CompressorData, release)),
    moduleRow(5, {.key = "Input", .name = "Input", .min = -24, .max = 24, .flags = kModulated},
              AM_FIELD(kData, CompressorData, input)),
    moduleRow(6, {.key = "Output", .name = "Output", .min = -48, .max = 48, .flags = kModulated},
              AM_FIELD(kData, CompressorData, output)),
    moduleRow(7, {.key = "InM", .name = "InMeter", .type = k_meter, .min = -96, .max = 12},
              AM_FIELD(kData, CompressorData, inMeter)),
    moduleRow(8, {.key = "OutM", .name = "OutMeter", .type = k_meter, .max = 36},
              AM_FIELD(kData, CompressorData, outMeter)),
};
static_assert(rowsInOrder(kCompressorRows));

using CompressorLane = AM_KCompressor::Lane;

constexpr float kMaxMeter = 36.0f;
constexpr float kMinInMeter = -96.0f, kMaxInMeter = 12.0f;
constexpr float kIdleEnvelope = 2e-10f;

// Input, Output and the Eco threshold scale by 10^(x / 40): half the decibels their labels suggest.
// Stored presets are balanced on this, so it stays.
float presetGain(float inValue) {
    return powf(10.0f, inValue * 0.025f);
}

// Coefficient of a one-pole follower that covers 99 % of a step in inMilliseconds.
float followerCoefficient(float inMilliseconds, float inSampleRate) {
    const float c = float(std::exp(std::log(0.01) / (double(inMilliseconds) * 0.001 * double(inSampleRate))));
    return c > 0.0f ? c : 0.0f;
}

// The input meter: the span's peak after the input gain in decibels, within the meter's -96..12.
// Read before the detectors run: an in-place call overwrites the input.
void storeInputMeter(CompressorData &ioData, const EffectFrame::StereoSpan &inSpan, float inGain) {
    float peak = 0.0f;
    for (int i = 0; i < inSpan.samples; ++i)
        peak = std::max(peak, std::max(std::fabs(inSpan.inL[i]), std::fabs(inSpan.inR[i])));
    const float level = peak * inGain;
    float decibels = level > 1.6e-5f ? 20.0f * log10f(level) : kMinInMeter;
    decibels = std::isfinite(decibels) ? std::clamp(decibels, kMinInMeter, kMaxInMeter) : kMaxInMeter;
    std::atomic_ref<float>(ioData.inMeter).store(decibels, std::memory_order_relaxed);
}

// After the silence test and the settings: the reset restarts the detector; a rung-out detector on
// quiet input goes idle. False when the call is over.
bool loadState(CompressorLane &ioLane, const EffectFrame::StereoSpan &inSpan) {
    if (ioLane.resetFlag != 0) {
        ioLane.resetFlag = 0;
        ioLane.envelope = 0.0f;
        ioLane.meanSquare = 0.0f;
        return true;
    }
    if (ioLane.idleState == AM_KCompressor::kInputSilent && !(ioLane.envelope > kIdleEnvelope)) {
        ioLane.idleState = AM_KCompressor::kIdle;
        EffectFrame::writeSilence(inSpan);
        return false;
    }
    return true;
}

void storeState(CompressorLane &ioLane, CompressorData &ioData, float inReduction) {
    ioLane.envelope = EffectFrame::clean(ioLane.envelope);
    ioLane.meanSquare = EffectFrame::clean(ioLane.meanSquare);
    const float meter = std::min(inReduction, kMaxMeter);
    std::atomic_ref<float>(ioData.outMeter)
        .store(meter == meter ? meter : kMaxMeter, std::memory_order_relaxed);
}

// The knee law of smooth and strong, in decibels.
struct KneeLaw {
    float slope;     // 1 - 1 / ratio
    float knee;      // T, the knee's centre
    float inputGain; // gi
    float outGain;   // go, make-up included
    float attack, release;

    KneeLaw(const CompressorData &inData, float inSampleRate) {
        const float ratio = powf(2.0f, inData.compression * 0.1f);
        slope = inData.compression == 100.0f ? 1.0f : 1.0f - 1.0f / ratio;
        knee = inData.threshold - 6.0f;
        inputGain = presetGain(inData.input);
        outGain = presetGain(inData.output - knee * slope);
        attack = followerCoefficient(powf(2.0f, inData.attack * 0.1f) + 0.001f - 1.0f, inSampleRate);
        release = followerCoefficient(powf(2.0f, inData.release * 0.1f) + 0.001f - 1.0f, inSampleRate);
    }

    // Reduction in dB for an envelope: a 12 dB quadratic knee around T, then slope x (L - T).
    float reduction(float inEnvelope) const {
        return reductionAt(inEnvelope >= 1e-5f ? AM_math::fastLog2(inEnvelope) * 6.0377364f : -120.0f);
    }
    float reductionAt(float level) const {
        if (level > knee + 6.0f)
            return (level - knee) * slope;
        if (level > knee - 6.0f) {
            const float over = level - knee + 6.0f;
            return slope * over * over / 24.0f;
        }
        return 0.0f;
    }
    static float gain(float inReduction) {
        if (inReduction > 120.0f)
            return 0.0f;
        return inReduction == 0.0f ? 1.0f : AM_math::fastExp2(-inReduction * 0.16562499f);
    }
};

// The knee detectors' call: the lane's silence test, the law and the lane's state around the
// detector's own pass over the span, which returns its last reduction.
template <class Pass>
void runKnee(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext,
             Pass inPass) {
    CompressorLane &lane = *static_cast<CompressorLane *>(inEntry->voiceState);
    CompressorData &data = *static_cast<CompressorData *>(inEntry->data);
    const EffectFrame::StereoSpan span =
        EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext, data.channelOffset);
    storeInputMeter(data, span, presetGain(data.input));
    if (!EffectFrame::lanePlays(lane.idleState, span))
        return;
    const KneeLaw law(data, inContext->sampleRate);
    if (!loadState(lane, span))
        return;
    storeState(lane, data, inPass(lane, law, span));
}

// One float in lane 0 of a vector register: the smooth loop keeps its values there, so the bit
// work of the logarithm and the exponential stays in the vector unit.
using Lane0 = AM_simd::Float1;
using AM_simd::Float4;
using AM_simd::Int4;

// The smooth detector's gain from its envelope: the knee law and fastExp2 rearranged for its
// feedback loop, with the constants folded per call so that few operations lie between the
// envelope and its gain. With m the envelope's mantissa in [1, 2) and E its exponent, fastLog2 is
// (E - 128) + (2 - m/3) m - 2/3. Above the knee x = -0.16562499 r is linear in it, so x - 0.5 =
// a1 m^2 + a0 m + a (E - 128) + b; inside the knee x = -(s over)^2 with s = sqrt(0.16562499 slope
// / 24), and s over has the same form. fastExp2's cubic is taken about the middle of its interval
// and evaluated in two halves. The polynomials are those of the straight evaluation, only the
// roundings differ: the gain stays within 4e-6 of the straight evaluation for every envelope.
// The loop carries such differences on, as it does a one-ulp change of the gain: mostly below
// 1e-5 of the output, more in the first samples of a sharp attack from rest.
struct SmoothGain {
    Lane0 upper[4], knee[4]; // a1, a0, a, b
    Lane0 cubic[4];          // fastExp2's cubic in (f - 0.5), highest power first

    explicit SmoothGain(const KneeLaw &inLaw) {
        const double third = 0.333333343f, twoThirds = 0.666666687f, decibels = 6.0377364f,
                     toExponent = 0.16562499f, slope = inLaw.slope, centre = inLaw.knee;
        const double a = -toExponent * decibels * slope;
        fill(upper, -a * third, 2.0 * a, a, -a * twoThirds + toExponent * slope * centre - 0.5);
        const double s = std::sqrt(std::max(toExponent * slope / 24.0, 0.0)), k = s * decibels;
        fill(knee, -k * third, 2.0 * k, k, -k * twoThirds + s * (6.0 - centre));
        const double c3 = 0.0794402361f, c2 = 0.224494338f, c1 = 0.696065664f;
        fill(cubic, c3, 1.5 * c3 + c2, 0.75 * c3 + c2 + c1, 0.125 * c3 + 0.25 * c2 + 0.5 * c1 + 1.0);
    }
    static void fill(Lane0 *outFour, double in0, double in1, double in2, double in3) {
        outFour[0] = Lane0(float(in0));
        outFour[1] = Lane0(float(in1));
        outFour[2] = Lane0(float(in2));
        outFour[3] = Lane0(float(in3));
    }

    // a1 m^2 + a0 m + a E + b: the upper law's x - 0.5, or the knee's s over.
    static Lane0 line(const Lane0 *inFour, Lane0 inMantissa, Lane0 inExponent) {
        const Lane0 linear = inMantissa * inFour[1] + (inExponent * inFour[2] + inFour[3]);
        return inMantissa * inMantissa * inFour[0] + linear;
    }

    // 2^(x + 0.5) for x + 0.5 in about [-20, 0], as fastExp2 gives it.
    Lane0 exp2Shifted(Lane0 x) const {
        const Lane0 magic = Lane0(12582912.0f);
        const Lane0 shifted = x + magic;
        const Lane0 f = x - (shifted - magic); // in [-0.5, 0.5]
        const Lane0 high = cubic[0] * f + cubic[1];
        const Lane0 low = cubic[2] * f + cubic[3];
        const Lane0 p = high * (f * f) + low;
        const Int4 n = Int4::bitsOf(Float4(shifted)) - Int4::bitsOf(Float4(magic));
        return Lane0((Int4::bitsOf(Float4(p)) + AM_simd::shiftLeft<23>(n)).asFloat());
    }

    // The gain for a reduction the knee law gave at a level, from the envelope's parts.
    Lane0 gain(const KneeLaw &inLaw, float inLevel, float inReduction, Lane0 inMantissa,
               Lane0 inExponent) const {
        if (!(inReduction > 0.0f && inReduction <= 120.0f))
            return Lane0(KneeLaw::gain(inReduction)); // 1, 0, or a setting outside the ranges
        if (inLevel > inLaw.knee + 6.0f)
            return exp2Shifted(line(upper, inMantissa, inExponent));
        const Lane0 w = line(knee, inMantissa, inExponent);
        return exp2Shifted(Lane0(-0.5f) - w * w);
    }
};

// The smooth detector over the span: the mean square of the output's power, its root followed
// with attack or release, the gain from the folded knee law; returns the last reduction.
float smoothPass(CompressorLane &lane, const KneeLaw &law, const EffectFrame::StereoSpan &span,
                 float meanSquareCoefficient) {
    const SmoothGain chain(law);
    const Lane0 cm = Lane0(meanSquareCoefficient), attack = Lane0(law.attack), release = Lane0(law.release);
    const Lane0 inputGain = Lane0(law.inputGain), outGain = Lane0(law.outGain);
    const Lane0 one = Lane0(1.0f), rootScale = Lane0(0.7f), inverseSquare = Lane0(1.0f / 0.49f);
    const Lane0 mantissaBits = Lane0(Float4::fromBits(0x007FFFFFu));
    const Int4 bias(128);
    Lane0 envelope = Lane0(lane.envelope), meanSquare = Lane0(lane.meanSquare);
    float reduction = 0.0f;
    for (int i = 0; i < span.samples; ++i) {
        // fastLog2's parts; the level read from them as the knee law reads it picks the region
        // and gives the meter, off the path from the envelope to the gain.
        const Lane0 m = (envelope & mantissaBits) | one;
        const Lane0 exponent =
            Lane0((AM_simd::shiftRight<23>(Int4::bitsOf(Float4(envelope))) - bias).toFloat());
        const float mantissa = m.value();
        const float quadratic = (2.0f - mantissa * 0.333333343f) * mantissa - 0.666666687f;
        const float level = envelope.value() >= 1e-5f ? (exponent.value() + quadratic) * 6.0377364f : -120.0f;
        reduction = law.reductionAt(level);
        const Lane0 g = chain.gain(law, level, reduction, m, exponent);
        const Lane0 aL = inputGain * Lane0::load(span.inL + i);
        const Lane0 aR = inputGain * Lane0::load(span.inR + i);
        (aL * g * outGain).store(span.outL + i);
        (aR * g * outGain).store(span.outR + i);
        // The power as g^2 (aL^2 + aR^2): the sum is ready before the gain is.
        const Lane0 p = g * g * (aL * aL + aR * aR);
        meanSquare = (meanSquare - p) * cm + p;
        // envelope < 0.7 sqrt(m) asked as (envelope / 0.7)^2 < m: known before the root is.
        const Lane0 rising = envelope * envelope * inverseSquare < meanSquare;
        const Lane0 c = select(rising, attack, release);
        const Lane0 target = sqrt(meanSquare) * rootScale;
        envelope = (envelope - target) * c + target;
    }
    lane.envelope = envelope.value();
    lane.meanSquare = meanSquare.value();
    return reduction;
}

} // namespace

AM_KCompressor::AM_KCompressor(AM_AudioMan *inAudioMan, const char *inName)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_Switchable | AM_Type_AudioModule, kParams, 2, 0, 0);
    myOptionOffset = 0;
}

void AM_KCompressor::initData(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v)
        lane(v)->resetFlag = 1;
}

ModuleTable AM_KCompressor::moduleTable() {
    return kCompressorRows;
}

ModuleProcessFn AM_KCompressor::getProcessFunction(AM_RenderContext *) {
    const auto *data = static_cast<const CompressorData *>(myData);
    const int32_t type = data ? data->type : kEco;
    return type == kSmooth ? &processSmooth : type == kStrong ? &processStrong : &processEco;
}

void AM_KCompressor::reset(AM_RenderContext *) {
    if (auto *data = static_cast<CompressorData *>(myData))
        data->channelOffset = myOptionOffset;
    initData(nullptr);
}

void AM_KCompressor::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        lane(inVoice)->resetFlag = 1;
}

void AM_KCompressor::processSmooth(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext) {
    runKnee(inStart, inCount, inEntry, inContext,
            [inContext](CompressorLane &lane, const KneeLaw &law, const EffectFrame::StereoSpan &span) {
                return smoothPass(lane, law, span, expf(-1.0f / (inContext->sampleRate * 0.007f)));
            });
}

void AM_KCompressor::processStrong(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext) {
    runKnee(inStart, inCount, inEntry, inContext,
            [](CompressorLane &ioLane, const KneeLaw &inLaw, const EffectFrame::StereoSpan &inSpan) {
                float r = 0.0f;
                for (int i = 0; i < inSpan.samples; ++i) {
                    const float sL = inLaw.inputGain * inSpan.inL[i], sR = inLaw.inputGain * inSpan.inR[i];
                    const float peak = std::max(std::fabs(sL), std::fabs(sR));
                    ioLane.envelope =
                        (ioLane.envelope - peak) * (ioLane.envelope < peak ? inLaw.attack : inLaw.release) +
                        peak;
                    r = inLaw.reduction(ioLane.envelope);
                    const float g = KneeLaw::gain(r) * inLaw.outGain;
                    inSpan.outL[i] = sL * g;
                    inSpan.outR[i] = sR * g;
                }
                return r;
            });
}

void AM_KCompressor::processEco(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    CompressorLane &lane = *static_cast<CompressorLane *>(inEntry->voiceState);
    CompressorData &data = *static_cast<CompressorData *>(inEntry->data);
    const EffectFrame::StereoSpan span =
        EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext, data.channelOffset);
    storeInputMeter(data, span, presetGain(data.input));
    if (!EffectFrame::lanePlays(lane.idleState, span))
        return;
    const float sr = inContext->sampleRate;
    const float t = presetGain(data.threshold), k = data.compression * 0.01f;
    const float gi = presetGain(data.input), go = presetGain(data.output);
    const float ca = followerCoefficient(data.attack + 1.0f, sr),
                cr = followerCoefficient(data.release + 1.0f, sr);
    const float note = 60.0f, resonance = 0.0f;
    AM_Biquad::setHighpass(&note, &resonance, nullptr, &lane.highpass, inContext->inverseSampleRate,
                           lane.resetFlag, 0.0f);
    if (!loadState(lane, span))
        return;
    float g = 1.0f;
    AM_Biquad &hp = lane.highpass;
    for (int i = 0; i < span.samples; ++i) {
        const float sL = gi * span.inL[i], sR = gi * span.inR[i];
        const float x = std::max(
            std::max(std::fabs(hp.processSample(0, sL)), std::fabs(hp.processSample(1, sR))) - t, 1e-10f);
        float e = std::max(lane.envelope, 1e-10f);
        e = (e - x) * (x > e ? ca : cr) + x;
        lane.envelope = e;
        g = t / (e * k + t);
        span.outL[i] = g * go * sL;
        span.outR[i] = g * go * sR;
    }
    int four = 4;
    AM_math::flushDenormals(hp.state, &four);
    storeState(lane, data, -20.0f * log10f(g));
}
