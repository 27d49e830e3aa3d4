/*
 * Splits a stereo signal at a movable note, distorts the low band with one of four algorithms and
 * adds the high band back at its own gain. The form for the current Type comes from
 * getProcessFunction; runShaper then tests for silence, designs the crossover, loads the voice
 * into lanes and an algorithm object, runs the samples and stores both back. Clears are requested
 * by reset, voiceEvent and the silent path, and carried out by the next call that gets past the
 * silence test. Between loading and storing, the filter, DC and drive memories in the voice are
 * out of date.
 */
#include "sources/AM_KShaper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_DspTables.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "sources/SourceCall.h"

using AM_simd::Float4;

namespace {

using FlagSet::kModulated;
using FlagSet::kSelector;
using FlagSet::kStructural;

// Listed by the value of Type, so the order has to match kForms in getProcessFunction.
const ValueNameList kShaperTypeNames[] = {{"Shape"}, {"T-Drive"}, {"Crush"}, {"Wedge"}};

constexpr ModuleRow kShaperRows[AM_KShaper::kParamCount] = {
    moduleRow(0, {.key = "Type", .name = "Type", .type = k_int, .max = 3, .flags = kStructural},
              AM_FIELD(kData, ShaperData, Type), kShaperTypeNames),
    moduleRow(1, {.key = "Depth", .name = "Depth", .max = 100, .flags = kModulated},
              AM_FIELD(kData, ShaperData, Depth)),
    moduleRow(2, {.key = "DMSrc", .name = "D_ModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, ShaperData, DMSrc)),
    moduleRow(3, {.key = "DMDpt", .name = "D_ModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, ShaperData, DMDpt)),
    moduleRow(4, {.key = "Edge", .name = "Edge", .max = 100, .def = 75, .flags = kModulated},
              AM_FIELD(kData, ShaperData, Edge)),
    moduleRow(5, {.key = "EMSrc", .name = "Edge ModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, ShaperData, EMSrc)),
    moduleRow(6, {.key = "EMDpt", .name = "Edge ModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, ShaperData, EMDpt)),
    moduleRow(7, {.key = "Input", .name = "Input", .min = -24, .max = 24, .flags = kModulated},
              AM_FIELD(kData, ShaperData, Input)),
    moduleRow(8, {.key = "Output", .name = "Output", .min = -24, .max = 24, .flags = kModulated},
              AM_FIELD(kData, ShaperData, Output)),
    moduleRow(9, {.key = "HiOut", .name = "HiOut", .min = -24, .max = 24, .flags = kModulated},
              AM_FIELD(kData, ShaperData, HiOut)),
};
static_assert(rowsInOrder(kShaperRows));

constexpr float kShaperQuiet = 1e-5f;
constexpr float kResonance = 0.71f;
constexpr int kTestStride = 15; // the silence tests read every 15th sample

// Sum of |left| + |right| at samples 0, 15, 30, .. 15 * chunks.
float sparseChunkLevel(const float *inLeft, const float *inRight, int inChunks) {
    // A chunk is 16 samples, so the last index stays inside the buffer: one chunk reads samples 0
    // and 15, four chunks read 0, 15, 30, 45 and 60. Zero chunks would still read sample 0, so
    // runShaper returns before calling this.
    float sum = 0.0f;
    for (int j = 0; j <= kTestStride * inChunks; j += kTestStride)
        sum += std::fabs(inLeft[j]) + std::fabs(inRight[j]);
    return sum;
}

float levelGain(float inLevel) {
    // Forty units are a factor of ten: 0 gives 1, 24 gives about 3.98 and -24 about 0.25.
    return powf(10.0f, 0.025f * inLevel);
}

// The depth of a call or control step: Depth and its modulation in percent.
float depthAt(const ShaperData &inData, float inControl) {
    // The result is not limited: Depth 50 with DMDpt 100 gives 1.0 at a control value of 0.5 and
    // 1.5 at 1. Crush and Wedge clamp what they derive from it.
    return inData.Depth / 100.0f + inData.DMDpt / 100.0f * inControl;
}

// The two DC blockers (a pole near 20 Hz), their memories held in registers over a call.
struct DcBlocker {
    float r;
    float previousIn[2], previousOut[2];
    // The state is ordered input, output of the left channel, then input, output of the right;
    // save writes the same layout.
    DcBlocker(float inR, const float *inState)
        : r(inR), previousIn{inState[0], inState[2]}, previousOut{inState[1], inState[3]} {}
    float run(int c, float inValue) {
        // A constant input cancels in the difference, leaving an output that shrinks by the factor
        // r per sample.
        const float out = inValue - previousIn[c] + r * previousOut[c];
        previousIn[c] = inValue;
        previousOut[c] = out;
        return out;
    }
    void save(float *outState) const {
        outState[0] = previousIn[0], outState[1] = previousOut[0];
        outState[2] = previousIn[1], outState[3] = previousOut[1];
    }
};

struct Gains {
    float in, out, hi;
};

// --- the four low-band algorithms --------------------------------------------------------------
// Each gives the bias of a control step (only "Shape" has one) and the low-band value per channel.

struct Algorithm {
    // The forms hide these methods by name; nothing is virtual, since runShaper is compiled for
    // each form. The base is filled before the default initializers of a derived form run, which
    // is why those can read data, voice and gains.
    const SourceCall &call;
    const ShaperData &data;
    ShaperVoice &voice;
    Gains gains;
    DcBlocker dc;

    // The depth at the call's first control value.
    float startDepth() const { return depthAt(data, call.row(data.DMSrc)[4 * call.start]); }
    float controlStep(int) { return 0.0f; }
    void save() { dc.save(voice.dcState); }
};

struct ShapeAlgorithm : Algorithm {
    const float *depthRow = call.row(data.DMSrc);
    float image = 0.0f; // the bias's shaped image Q

    float controlStep(int k) {
        // Depth follows its modulation at every control step here, while the other three forms
        // keep the depth from the start of the call.
        const float d = depthAt(data, depthRow[4 * call.start + k]);
        // At full depth, a finished fade and an input gain of 1 the bias is 0.3, and its shaped
        // image is about 0.282 times the output gain.
        const float bias = d * voice.biasFade * gains.in * 0.3f;
        image = gains.out * AM_KShaper::saturate(bias);
        // The fade is used before it grows, so the first step after a clear has no bias. It
        // reaches 1 after 64 control steps, or 256 samples, which keeps the offset from jumping
        // in.
        voice.biasFade = std::min(voice.biasFade + 1.0f / 64.0f, 1.0f);
        return bias;
    }
    float low(int c, float lo) {
        // The low band already contains the bias, which makes the curve asymmetric. Subtracting
        // the image removes the offset this brings; the DC blocker takes what remains.
        const float w = gains.out * AM_KShaper::saturate(gains.in * lo) - image;
        return dc.run(c, w);
    }
};

struct TDriveAlgorithm : Algorithm {
    float depth = startDepth();
    // Two integrators, left and right, followed by the last shaped value of each channel.
    float drive[4] = {voice.driveState[0], voice.driveState[1], voice.driveState[2], voice.driveState[3]};

    void save() {
        // This save hides the one in Algorithm, so it has to call it or the DC memories would be
        // lost.
        Algorithm::save();
        std::memcpy(voice.driveState, drive, sizeof drive);
    }
    float low(int c, float lo) {
        float &integrator = drive[c];
        float &previous = drive[2 + c];
        // The leak bounds the sum but allows a gain of 3000 for constants: 0.001 at an input gain
        // of 1 would settle at 3, far into the limit of saturate. Hence the DC blocker comes
        // before the saturation.
        integrator = 0.3f * gains.in * lo + 0.9999f * integrator;
        const float s = depth * AM_KShaper::saturate(dc.run(c, integrator));
        // Adding only the change of s undoes the integration, so a steady s contributes nothing
        // and a depth of 0 leaves the low band at the output gain.
        const float y = gains.out * (lo + s - previous);
        previous = s;
        return y;
    }
};

struct CrushAlgorithm : Algorithm {
    // Must stay declared before step, which divides by it; members are initialized in declaration
    // order.
    float levels = AM_KShaper::crushLevels(startDepth());
    float step = gains.out / levels;

    // Truncation toward zero in float: every value from -1.5 to 0.5 steps lands on 0.
    float low(int c, float lo) { return dc.run(c, AM_KShaper::crushValue(lo, levels, step)); }
};

struct WedgeAlgorithm : Algorithm {
    // Depth 0 gives a drive of 1 and depth 1 a drive of 5.
    float v = wedgeDrive(1.0f + 4.0f * startDepth());
    float scale = gains.out * v;

    static float wedgeDrive(float inRaw) { return std::isnan(inRaw) ? 1.0f : std::clamp(inRaw, 1.0f, 5.0f); }
    float low(int c, float lo) {
        const float x = gains.in * lo;
        // Never negative, because v is at least 1. For such s the polynomial does not fall below
        // 0, so the divisor stays at 0.7 or more.
        const float s = v * x * x;
        const float poly = ((0.007f * s * s - 0.09f) * s + 0.8f) * s;
        const float den = static_cast<float>(static_cast<double>(poly) + 0.7);
        // Small signals get a gain of about v / 0.7, loud ones are held back: with both gains at
        // 1, x = 1 gives about 0.71 at v = 1 and 0.73 at v = 5.
        return dc.run(c, scale * x / den);
    }
};

// --- the crossover on SSE2 lanes ---------------------------------------------------------------
// Lanes: high-pass left, high-pass right, low-pass left, low-pass right. Both sections of a band
// carry the same coefficients (the second copies the first after each design), so one set of
// coefficient lanes steps for both; each lane runs AM_Biquad::step.

struct CrossoverLanes {
    Float4 coefficient[AM_Biquad::kCoefficients];
    Float4 increment[AM_Biquad::kCoefficients];
    Float4 first[2], second[2]; // s1, s2 of the first and second sections

    static Float4 pairs(float inHigh, float inLow) { return Float4(inHigh, inHigh, inLow, inLow); }
    static Float4 stateLanes(const AM_Biquad &inHigh, const AM_Biquad &inLow, int inSlot) {
        return Float4(inHigh.state[inSlot], inHigh.state[2 + inSlot], inLow.state[inSlot],
                      inLow.state[2 + inSlot]);
    }
    static void storeState(Float4 inLanes, AM_Biquad &outHigh, AM_Biquad &outLow, int inSlot) {
        float lanes[4];
        inLanes.storeUnaligned(lanes);
        // AM_Biquad keeps two values per channel, left in slots 0 and 1, right in 2 and 3.
        outHigh.state[inSlot] = lanes[0], outHigh.state[2 + inSlot] = lanes[1];
        outLow.state[inSlot] = lanes[2], outLow.state[2 + inSlot] = lanes[3];
    }

    explicit CrossoverLanes(const ShaperVoice &inVoice) {
        for (int k = 0; k < AM_Biquad::kCoefficients; ++k) {
            // Taken from the A sections only, so runShaper must finish the filter design before
            // building the lanes.
            coefficient[k] = pairs(inVoice.highpassA.coefficient[k], inVoice.lowpassA.coefficient[k]);
            increment[k] = pairs(inVoice.highpassA.increment[k], inVoice.lowpassA.increment[k]);
        }
        for (int slot = 0; slot < 2; ++slot) {
            first[slot] = stateLanes(inVoice.highpassA, inVoice.lowpassA, slot);
            second[slot] = stateLanes(inVoice.highpassB, inVoice.lowpassB, slot);
        }
    }
    void store(ShaperVoice &outVoice) const {
        float lanes[4];
        for (int k = 0; k < AM_Biquad::kCoefficients; ++k) {
            coefficient[k].storeUnaligned(lanes);
            // Lanes 1 and 3 repeat 0 and 2. Both sections receive the ramped values, so they
            // remain equal for the next call.
            outVoice.highpassA.coefficient[k] = outVoice.highpassB.coefficient[k] = lanes[0];
            outVoice.lowpassA.coefficient[k] = outVoice.lowpassB.coefficient[k] = lanes[2];
        }
        for (int slot = 0; slot < 2; ++slot) {
            storeState(first[slot], outVoice.highpassA, outVoice.lowpassA, slot);
            storeState(second[slot], outVoice.highpassB, outVoice.lowpassB, slot);
        }
    }

    void stepCoefficients() {
        // The increment is subtracted, so it has to hold the start value minus the target, scaled
        // to one sample.
        for (int k = 0; k < AM_Biquad::kCoefficients; ++k)
            coefficient[k] = coefficient[k] - increment[k];
    }
    Float4 section(Float4 *s, Float4 x) const { return AM_Biquad::step(coefficient, s[0], s[1], x); }
    // {hi left, hi right, lo left, lo right} of the input and the input plus the bias.
    Float4 run(float inLeft, float inRight, float inBias) {
        // Only the low-pass lanes get the bias; the high band stays free of the offset.
        const Float4 x = Float4(inLeft, inRight, inLeft + inBias, inRight + inBias);
        return section(second, section(first, x));
    }
};

void flushState(float *ioValues, int inCount) {
    for (int i = 0; i < inCount; ++i)
        if (!AM_math::isNormalOrZero(ioValues[i]))
            ioValues[i] = 0.0f;
}

template <class Form>
void runShaper(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    const SourceCall call(inStart, inCount, inEntry, inContext);
    const auto &data = *static_cast<const ShaperData *>(inEntry->data);
    auto &voice = *static_cast<ShaperVoice *>(inEntry->voiceState);
    if (call.chunks <= 0)
        return;

    // Loud input always makes the voice active. Quiet input leads through the tail state, where
    // processing goes on until the output is quiet too.
    if (sparseChunkLevel(call.inLeft, call.inRight, call.chunks) >= kShaperQuiet) {
        voice.idleState = ShaperIdle::kActive;
    } else if (voice.idleState == ShaperIdle::kSilent) {
        // In place, the quiet input simply remains as the output. Otherwise the output must be
        // written, and the memories are marked for clearing before sound returns.
        if (!call.inPlace) {
            call.clearOutput();
            voice.clearRequest = 1;
        }
        return;
    } else {
        voice.idleState = ShaperIdle::kTail;
    }

    const Gains gains = {levelGain(data.Input), levelGain(data.Output), levelGain(data.HiOut)};
    // Uses the last control value of the call, so the coefficient ramp ends at the newest cutoff.
    const float edgeControl = call.control(data.EMSrc, call.lastControl());
    // Edge 75 without modulation gives note 125. With EMDpt -100 and a control value of 0.5 it
    // drops by 30 to 95.
    const float note = AM_KShaper::crossoverNote(80.0f + 0.6f * data.Edge + 0.6f * data.EMDpt * edgeControl);
    // The index is capped at the last table entry, so a long call cannot read past the table.
    const float rate = rampStep[std::min(call.chunks, kRampStepSize - 1)];
    const int clear = voice.clearRequest;
    AM_Biquad::setHighpass(&note, &kResonance, nullptr, &voice.highpassA, inContext->inverseSampleRate, clear,
                           rate);
    AM_Biquad::setLowpass(&note, &kResonance, nullptr, &voice.lowpassA, inContext->inverseSampleRate, clear,
                          rate);
    // The B sections have no design call of their own: they take coefficients and increments from
    // A but keep separate states, which therefore are cleared here.
    for (AM_Biquad *pair : {&voice.highpassB, &voice.lowpassB}) {
        const AM_Biquad &source = pair == &voice.highpassB ? voice.highpassA : voice.lowpassA;
        std::memcpy(pair->increment, source.increment, sizeof source.increment);
        std::memcpy(pair->coefficient, source.coefficient, sizeof source.coefficient);
        if (clear)
            std::memset(pair->state, 0, sizeof pair->state);
    }
    if (clear) {
        voice.clearRequest = 0;
        // Has to happen before the algorithm object is built, as that copies the DC and drive
        // memories.
        std::memset(voice.dcState, 0, sizeof voice.dcState);
        std::memset(voice.driveState, 0, sizeof voice.driveState);
        voice.biasFade = 0.0f;
    } else {
        flushState(voice.dcState, 4);
    }

    // The pole depends on the sample rate: r is about 0.9974 at 48 kHz.
    Form algorithm{
        {call, data, voice, gains, DcBlocker(1.0f - 126.0f * inContext->inverseSampleRate, voice.dcState)}};
    CrossoverLanes lanes(voice);
    const float *inLeft = call.inLeft, *inRight = call.inRight;
    float *outLeft = call.outLeft, *outRight = call.outRight;
    for (int k = 0; k < 4 * call.chunks; ++k) {
        // Runs before the four samples it serves, because Shape's low uses the image computed
        // here.
        const float bias = algorithm.controlStep(k);
        for (int j = 4 * k; j < 4 * k + 4; ++j) {
            // Steps before filtering, so the first sample already uses moved coefficients and the
            // last one the end of the ramp.
            lanes.stepCoefficients();
            float bands[4];
            lanes.run(inLeft[j], inRight[j], bias).storeUnaligned(bands);
            const float left = algorithm.low(0, bands[2]);
            const float right = algorithm.low(1, bands[3]);
            // Both input samples of index j were read above, so the output may share the input's
            // buffer.
            outLeft[j] = left + gains.hi * bands[0];
            outRight[j] = right + gains.hi * bands[1];
        }
    }
    lanes.store(voice);
    algorithm.save();

    // Only a call with quiet input can end in silence. If its output is still loud, the voice
    // returns to active and the next quiet call tests again.
    if (voice.idleState == ShaperIdle::kTail)
        voice.idleState = sparseChunkLevel(outLeft, outRight, call.chunks) >= kShaperQuiet
                              ? ShaperIdle::kActive
                              : ShaperIdle::kSilent;
}

} // namespace

AM_KShaper::AM_KShaper(AM_AudioMan *inAudioMan, const char *inName, bool inPerVoice)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_AudioModule | AM_Type_Switchable | (inPerVoice ? AM_Type_PerVoice : 0), kParamCount, 2, 0,
          0);
}

void AM_KShaper::reset(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    // Covers the single state of a module without voices. A silent voice keeps the request until
    // loud input arrives.
    for (int v = 0; v < std::max(myVoiceCount, 1); ++v)
        shaperVoice(v)->clearRequest = 1;
}

ModuleTable AM_KShaper::moduleTable() {
    return kShaperRows;
}

void AM_KShaper::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        shaperVoice(inVoice)->clearRequest = 1;
}

ModuleProcessFn AM_KShaper::getProcessFunction(AM_RenderContext *inContext) {
    const ShaperData *data = shaperData();
    const int32_t type = data ? data->Type : 0;
    // The algorithms share the DC memories, so values left by one type must not run on in another;
    // all voices are cleared on a change.
    if (type != myCurrentType) {
        reset(inContext);
        myCurrentType = type;
    }
    static constexpr ModuleProcessFn kForms[4] = {&processShape, &processTDrive, &processCrush,
                                                  &processWedge};
    // Values outside 0 to 3 fall back to Shape instead of indexing past the table.
    return kForms[type >= 1 && type <= 3 ? type : 0];
}

float AM_KShaper::saturate(float inValue) {
    // The polynomial peaks at about 1.2471, so limiting there joins the flat part without a
    // corner. The output never exceeds about 0.836 in magnitude.
    const float a = std::min(std::fabs(inValue), 1.2471f);
    const float sign = inValue >= 0.0f ? 1.0f : -1.0f;
    return sign * a * (1.0f + a * (-0.24f + a * (0.18f - 0.16f * a)));
}

float AM_KShaper::crushLevels(float inDepth) {
    // Depth 0 gives 2^12.2, about 4700 levels; depth 0.5 about 87; depth 1 about 1.6.
    const float e = 12.2f - 11.5f * inDepth;
    // NaN needs its own test because std::clamp would pass it on; it counts as the coarsest
    // setting.
    return powf(2.0f, std::isnan(e) ? 0.7f : std::clamp(e, 0.7f, 12.2f));
}

float AM_KShaper::crossoverNote(float inNote) {
    // NaN becomes the lowest note, so the filter design gets a finite cutoff in any case.
    return std::isnan(inNote) ? 80.0f : std::clamp(inNote, 80.0f, 140.0f);
}

void AM_KShaper::processShape(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    runShaper<ShapeAlgorithm>(inStart, inCount, inEntry, inContext);
}
void AM_KShaper::processTDrive(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    runShaper<TDriveAlgorithm>(inStart, inCount, inEntry, inContext);
}
void AM_KShaper::processCrush(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    runShaper<CrushAlgorithm>(inStart, inCount, inEntry, inContext);
}
void AM_KShaper::processWedge(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    runShaper<WedgeAlgorithm>(inStart, inCount, inEntry, inContext);
}
