// The product LFO: its three stored tables, restarts and the process function.

#include "voices/modulators/AM_KestrelLFO.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"
#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_DspTables.h"
#include "foundation/AM_SharedRandom.h"
#include "foundation/AM_Simd.h"
#include "voices/modulators/AM_Lfo.h"
#include "voices/modulators/LaneRecords.h"
#include "voices/modulators/LfoNames.h"
#include "voices/modulators/MeterStore.h"
#include "voices/modulators/TwoPoleSmoother.h"

namespace {

using FlagSet::kAutomatable;
using FlagSet::kModulated;
using FlagSet::kModulatedUnpublished;
using FlagSet::kNotify;
using FlagSet::kSourceSelector;
using FlagSet::kStructural;

const ValueNameList kPerVoiceTrigNames[] = {{"free"}, {"gate"}};
const ValueNameList kKestrelLfoWaveNames[] = {{"sine"},      {"triangle"},   {"saw up"},
                                              {"saw down"},  {"sqr hi-lo"},  {"sqr lo-hi"},
                                              {"rand hold"}, {"rand glide"}, {"user"}};
const ValueNameList kSlewNames[] = {{"off"}, {"fast"}, {"slow"}};
const ValueNameList kUserWaveNames[] = {{"steps"}, {"lines"}};

constexpr auto kFurtherTrigNames = LfoNames::bars(std::array<ValueNameList, 2>{{{"gate"}, {"free"}}});

// The rows every kind shares, with the restart row's range and names and the phase row's flags by
// kind.
constexpr std::array<ModuleRow, 18> makeKestrelLfoRows(float inTrigMin, float inTrigMax,
                                                       ValueNames inTrigNames, uint32_t inPhaseFlags) {
    using Data = KestrelLfoData;
    return {
        moduleRow(0,
                  {.key = "Sync",
                   .name = "Sync",
                   .type = k_int,
                   .min = -3,
                   .max = 23,
                   .def = 4,
                   .flags = kAutomatable},
                  AM_FIELD(kData, Data, sync), LfoNames::kSync),
        moduleRow(1, {.key = "Trig", .name = "Restart", .type = k_int, .min = inTrigMin, .max = inTrigMax},
                  AM_FIELD(kData, Data, trig), inTrigNames),
        moduleRow(
            2, {.key = "Wave", .name = "Waveform", .type = k_int, .max = 8, .flags = kStructural | kNotify},
            AM_FIELD(kData, Data, wave), kKestrelLfoWaveNames),
        moduleRow(3, {.key = "Phse", .name = "Phase", .max = 100, .flags = inPhaseFlags},
                  AM_FIELD(kData, Data, phaseOffset)),
        moduleRow(4, {.key = "VMet", .name = "ValueMeter", .type = k_meter, .min = -1, .max = 1},
                  AM_FIELD(kData, Data, valueMeter)),
        moduleRow(5, {.key = "Rate", .name = "Rate", .max = 200, .def = 100, .flags = kModulatedUnpublished},
                  AM_FIELD(kData, Data, rate)),
        moduleRow(6,
                  {.key = "Amp", .name = "Amplitude", .max = 100, .def = 100, .flags = kModulatedUnpublished},
                  AM_FIELD(kData, Data, amp)),
        moduleRow(7, {.key = "Slew", .name = "SlewRate", .type = k_int, .max = 2, .def = 1},
                  AM_FIELD(kData, Data, slew), kSlewNames),
        moduleRow(8, {.key = "Nstp", .name = "Num Steps", .type = k_int, .min = 2, .max = 32, .def = 16},
                  AM_FIELD(kData, Data, numSteps)),
        moduleRow(
            9,
            {.key = "Stps", .name = "Steps", .type = kArrayRowType, .max = 128, .def = 1, .flags = kNotify},
            AM_FIELD(kData, Data, steps)),
        moduleRow(10, {.key = "Run", .name = "Running", .type = k_meter, .max = 31},
                  AM_FIELD(kData, Data, running)),
        moduleRow(11, {.key = "UWv", .name = "User Wave Mode", .type = k_int, .max = 1},
                  AM_FIELD(kData, Data, userWaveMode), kUserWaveNames),
        moduleRow(12, {.key = "USE", .name = "UseStepEdit", .type = k_meter, .max = 1},
                  AM_FIELD(kData, Data, useStepEdit)),
        moduleRow(13, {.key = "Dly", .name = "Delay", .max = 100, .flags = kModulated},
                  AM_FIELD(kData, Data, delay)),
        moduleRow(14,
                  {.key = "DMS1", .name = "DepthMod Src1", .type = k_int, .max = 7, .flags = kSourceSelector},
                  AM_FIELD(kData, Data, depthSource)),
        moduleRow(15, {.key = "DMD1", .name = "DepthMod Dpt1", .max = 100, .flags = kModulatedUnpublished},
                  AM_FIELD(kData, Data, depthAmount)),
        moduleRow(16,
                  {.key = "FMS1", .name = "FreqMod Src1", .type = k_int, .max = 7, .flags = kSourceSelector},
                  AM_FIELD(kData, Data, freqSource)),
        moduleRow(
            17,
            {.key = "FMD1", .name = "FreqMod Dpt", .min = -100, .max = 100, .flags = kModulatedUnpublished},
            AM_FIELD(kData, Data, freqAmount)),
    };
}

constexpr auto kKestrelLfoVoiceRows = makeKestrelLfoRows(0, 1, kPerVoiceTrigNames, kModulatedUnpublished);
constexpr auto kKestrelLfoGlobalRows =
    makeKestrelLfoRows(0, 32, LfoNames::kGlobalTrig, kModulated); // rows 0..12 only
constexpr auto kFurtherRows = makeKestrelLfoRows(-1, 32, kFurtherTrigNames, kModulatedUnpublished);
constexpr int kGlobalRowCount = 13;
static_assert(rowsInOrder(kKestrelLfoVoiceRows) && rowsInOrder(kKestrelLfoGlobalRows) &&
              rowsInOrder(kFurtherRows));

constexpr double kPerMinute = 1.0 / 60.0;

// The fractional part, without a library call for the usual non-negative phases.
double fractionalPartFast(double inValue) {
    if (inValue >= 0.0 && inValue < 4.0e15)
        return inValue - double(int64_t(inValue));
    return inValue - std::floor(inValue);
}

// -1 up to just below 1, one step of the process-wide generator.
float randomValue() {
    return 2.0f * (AM_SharedRandom::nextOneToTwo() - 1.0f) - 1.0f;
}

float kestrelLfoRowValue(const AM_RenderContext &inContext, int32_t inSource, int inPosition) {
    if (inSource <= 0 || inSource >= inContext.controlRowCount)
        return 0.0f;
    return inContext.controlValues[inSource * kControlValuesPerBlock + inPosition];
}

// Brings a phase that passed 1 back into 0..1; true when it did.
bool wrap(double &ioF) {
    if (ioF >= 1.0) {
        ioF -= 1.0;
        if (ioF >= 1.0)
            ioF = fractionalPartFast(ioF);
        return true;
    }
    return false;
}

// The sine over a span of inCount values, F advancing by M per value, is a straight ramp from inFrom
// to the wave's value at the span's end: its step per value goes to outStep. Returns F at the end.
inline double sineRamp(double inF, double inM, float inA, float inFrom, int inCount, float &outStep) {
    const float v = inA * sineOfCycle(fractionalPartFast(inF + inCount * inM));
    outStep = (v - inFrom) * (1.0f / float(inCount));
    double F = inF + inCount * inM;
    wrap(F);
    return F;
}

// The wave's values over the span, F advancing by M per value. Returns F at the end.
double renderWave(const KestrelLfoData &inData, KestrelLfoVoice &ioVoice, double inF, double inM, float inA,
                  float *outValues, int inCount) {
    using namespace KestrelLfoWave;
    double F = inF;
    switch (inData.wave) {
    case kSine: {
        const float from = ioVoice.lastValue;
        float step;
        F = sineRamp(inF, inM, inA, from, inCount, step);
        for (int j = 0; j < inCount; ++j)
            outValues[j] = from + step * float(j + 1);
        break;
    }
    case kTriangle:
    case kSawUp:
    case kSawDown:
    case kSquareHiLo:
    case kSquareLoHi:
        for (int j = 0; j < inCount; ++j) {
            F += inM;
            wrap(F);
            const float f = float(F);
            switch (inData.wave) {
            case kTriangle:
                outValues[j] = inA - std::fabs(f - 0.5f) * 4.0f * inA;
                break;
            case kSawUp:
                outValues[j] = 2.0f * inA * f - inA;
                break;
            case kSawDown:
                outValues[j] = inA - 2.0f * inA * f;
                break;
            case kSquareHiLo:
                outValues[j] = f > 0.5f ? -inA : inA;
                break;
            default:
                outValues[j] = f > 0.5f ? inA : -inA;
                break;
            }
        }
        break;
    case kRandomHold:
    case kRandomGlide: {
        const bool glide = inData.wave == kRandomGlide;
        bool lookForHalf = F < 0.5, afterHalf = F >= 0.5;
        // Held in locals: the stores to outValues need not reload them.
        float start = ioVoice.previous, goal = ioVoice.current;
        auto redraw = [&start, &goal]() {
            start = goal; // the old goal becomes the glide's start
            goal = randomValue();
        };
        for (int j = 0; j < inCount; ++j) {
            F += inM;
            if (wrap(F)) {
                redraw();
                afterHalf = false;
            }
            if (lookForHalf && F >= 0.5) {
                redraw();
                lookForHalf = false;
                afterHalf = true;
            }
            const float x = afterHalf ? 2.0f * std::fabs(float(F) - 0.5f) : 2.0f * float(F);
            outValues[j] = glide ? ((goal - start) * x + start) * inA : goal * inA;
        }
        ioVoice.previous = start;
        ioVoice.current = goal;
        break;
    }
    default: { // the user's steps
        const int count = std::clamp(inData.numSteps, 2, 32);
        for (int j = 0; j < inCount; ++j) {
            F += inM;
            if (wrap(F)) {
                ioVoice.stepIndex = (ioVoice.stepIndex + 1) % count;
                ioVoice.previous = ioVoice.current;
                ioVoice.current = inData.steps[ioVoice.stepIndex];
            }
            outValues[j] = inData.userWaveMode == 0
                               ? ioVoice.current * inA
                               : ((ioVoice.current - ioVoice.previous) * float(F) + ioVoice.previous) * inA;
        }
        break;
    }
    }
    return F;
}

// The factors the rate takes from Sync, the tempos and the sample period (the products in the order
// the rate's formula multiplies them).
void updateRateFactors(KestrelLfoData &ioData, const AM_RenderContext &inContext) {
    const double tempo = usableTempo(inContext.tempo);
    double cycles = lfoSyncRate(ioData.sync), plainCycles = cycles;
    if (ioData.sync >= 0) {
        cycles *= usableTempo(inContext.effectiveTempo) * kPerMinute;
        plainCycles *= tempo * kPerMinute;
    }
    ioData.tempo = tempo;
    ioData.cyclesPerValue = cycles * 4.0 * inContext.inverseSampleRateD;
    ioData.plainCycles16 = plainCycles * 16.0;
}

bool isKestrelLfoRead(const KestrelLfoData &inData) {
    return inData.useMask && (*inData.useMask & inData.useBit);
}

// Whether the context holds row inRow.
inline bool rowFits(int32_t inRow, const AM_RenderContext &inContext) {
    return inRow > 0 && inRow < inContext.controlRowCount;
}

// What every voice of one call shares: the span, the chunk's first call, the rate's factors.
struct LfoCall {
    int n, values, last, start;
    bool first; // the chunk's first call: the meters take this voice's values
    double offset, secondsPerSample;
};

[[gnu::always_inline]] inline void beginKestrelLfoCall(KestrelLfoData &ioData,
                                                       const AM_RenderContext &inContext, int inStart,
                                                       int inCount, LfoCall &outCall) {
    outCall.first = inContext.chunkCounter != ioData.lastChunk;
    ioData.lastChunk = inContext.chunkCounter;
    outCall.n = inCount;
    outCall.values = 4 * inCount;
    outCall.last = 4 * (inStart + inCount) - 1;
    outCall.start = inStart;
    outCall.offset = ioData.phaseOffset * 0.01;
    outCall.secondsPerSample = inContext.inverseSampleRateD;
    updateRateFactors(ioData, inContext);
}

// The per-voice fade after a call of inValues values: it grows to 1 over the Dly time.
inline float grownFade(const KestrelLfoData &inData, float inFade, int inValues, double inSecondsPerSample,
                       double inSampleRate) {
    const double D = inData.delay * 0.01;
    const double grow = inValues / ((4.0 * D * D * D + inSecondsPerSample) * inSampleRate);
    return float(std::min(1.0, inFade + grow));
}

// Where a voice's call stands once its phase, rate and amplitude are worked out.
struct VoiceStart {
    double before; // the shifted phase before the call (a restart shows as a step back)
    double F, M;   // the phase in 0..1 and its step per value
    float A;       // the amplitude
    float *out;
};

// One voice's call up to its wave: the row mark, a bar restart, the phase and the rate (the phase
// moves on), the swing, the fade and the depth.
[[gnu::always_inline]] inline VoiceStart startVoice(KestrelLfoData &ioData, const LfoCall &inCall,
                                                    KestrelLfoVoice &ioVoice, AM_RenderContext &ioContext) {
    if (ioContext.rowMarks)
        ioContext.rowMarks[ioData.outputRow] = 1;
    const int n = inCall.n, values = inCall.values, last = inCall.last;
    VoiceStart v;
    v.out = ioContext.controlValues + ioData.outputRow * kControlValuesPerBlock + 4 * inCall.start;

    const double offset = inCall.offset;
    v.before = offset + ioVoice.phase;
    if (ioData.kind != KestrelLfoKind::kPerVoice && ioData.trig > 0 && ioContext.barStartFlag) {
        if (++ioVoice.barCount > ioData.trig) {
            ioVoice.phase = 0.0;
            ioVoice.stepIndex = 0;
            ioVoice.barCount = 1;
        }
    }
    // The shifted phase in 0..1 however long the LFO has run, so each value wraps at most once.
    double F = fractionalPartFast(offset + ioVoice.phase);

    double k =
        (kestrelLfoRowValue(ioContext, ioData.freqSource, last) * ioData.freqAmount + ioData.rate) * 0.01;
    k = k * k * k;
    const double secondsPerSample = inCall.secondsPerSample;
    const double tempo = ioData.tempo;
    v.M = ioData.cyclesPerValue * k;
    const double N = ioData.plainCycles16 * n * secondsPerSample * k;
    ioVoice.phase += N;

    if (ioContext.swingAmount > 0.0f) {
        const double rate =
            kSwingNotesPerQuarter[std::clamp(ioContext.swingRateIndex, 0, kSwingRateCount - 1)];
        const double span = 16.0 * n * secondsPerSample * rate * tempo * kPerMinute;
        double m = span > 0.0 ? (ioContext.swingPhase - ioContext.warpedSwingPhase) * 2.0 * N / span : 0.0;
        if (m > 1.0)
            m = fractionalPartFast(m);
        if (std::isfinite(m)) {
            F -= m;
            if (F < 0.0)
                F += 1.0;
        }
        F = fractionalPartFast(F);
    }
    v.F = F;

    float A = ioData.amp * 0.01f;
    if (ioData.kind == KestrelLfoKind::kPerVoice) {
        if (ioVoice.fade < 1.0f)
            ioVoice.fade = grownFade(ioData, ioVoice.fade, values, secondsPerSample, ioContext.sampleRateD);
        A *= ioVoice.fade;
        if (ioData.depthSource != 0) {
            const float depth = ioData.depthAmount * 0.01f;
            A *= 1.0f - depth + depth * kestrelLfoRowValue(ioContext, ioData.depthSource, last);
        }
    }
    v.A = A;
    return v;
}

float slewOf(const KestrelLfoData &inData) {
    return inData.slew == 1 ? inData.fastSlew : inData.slew == 2 ? inData.slowSlew : 0.0f;
}

// The call's end for one voice: the meters (the chunk's first call), the last value, a restart's
// message.
[[gnu::always_inline]] inline void finishVoice(KestrelLfoData &ioData, const LfoCall &inCall,
                                               KestrelLfoVoice &ioVoice, ModuleProcessContext &inEntry,
                                               double inBefore, double inEndF, float inLastValue) {
    if (inCall.first) {
        MeterStore::store(ioData.valueMeter, ioVoice.slewLow);
        if (ioData.wave == KestrelLfoWave::kUser)
            MeterStore::store(ioData.running, float(ioVoice.stepIndex));
        else
            MeterStore::store(ioData.running, float(inEndF));
    }
    ioVoice.lastValue = inLastValue;
    ioVoice.slewReset = 0;

    if (inBefore > inCall.offset + ioVoice.phase) // a bar restart in this call
        inEntry.object->notify(0, AM_Message_LfoCycle, -1, nullptr);
}

// One voice's values of the call.
[[gnu::always_inline]] inline void renderVoice(KestrelLfoData &ioData, const LfoCall &inCall,
                                               KestrelLfoVoice &ioVoice, AM_RenderContext &ioContext,
                                               ModuleProcessContext &inEntry) {
    const VoiceStart v = startVoice(ioData, inCall, ioVoice, ioContext);
    const int values = inCall.values;
    float *const out = v.out;
    const float h = slewOf(ioData);
    double endF;
    float lastValue;
    if (ioData.wave == KestrelLfoWave::kSine && h != 0.0f && !ioVoice.slewReset) {
        // The sine's ramp goes through the slew as it is made, without a pass through memory.
        float step;
        endF = sineRamp(v.F, v.M, v.A, ioVoice.lastValue, values, step);
        lastValue = TwoPoleSmoother::runRamp(h, ioVoice.slewLow, ioVoice.slewBand, ioVoice.lastValue, step,
                                             out, values);
    } else {
        endF = renderWave(ioData, ioVoice, v.F, v.M, v.A, out, values);
        if (ioVoice.slewReset) {
            ioVoice.slewLow = out[0];
            ioVoice.slewBand = 0.0f;
        }
        if (h != 0.0f) {
            TwoPoleSmoother::run(h, ioVoice.slewLow, ioVoice.slewBand, out, values);
        } else {
            ioVoice.slewLow = out[values - 1];
            ioVoice.slewBand = 0.0f;
        }
        lastValue = out[values - 1];
    }
    finishVoice(ioData, inCall, ioVoice, inEntry, v.before, endF, lastValue);
}

// --- up to four voices side by side ------------------------------------------------------------------

using AM_simd::Double2;
using AM_simd::Float4;
using AM_simd::Int4;

// A full group's voices, lane k voice k, with their rows.
struct SineLanes {
    KestrelLfoVoice *voice[kLaneVoices];
    AM_RenderContext *context[kLaneVoices];
    float *out[kLaneVoices];
};

// Whether a full group's sine ramps can go through the slew side by side (a per-voice sine with a
// slew, no voice just restarted, since its slew starts on its first value, every voice writing, no
// swing), and its lanes if so. Marks the rows of the voices it looked at: each of those writes this
// call.
[[gnu::always_inline]] inline bool sineLanesOf(const KestrelLfoData &inData, int inStart,
                                               ModuleProcessContext *const *inEntries,
                                               AM_RenderContext *const *inContexts, SineLanes &outLanes) {
    if (inData.kind != KestrelLfoKind::kPerVoice || inData.wave != KestrelLfoWave::kSine ||
        slewOf(inData) == 0.0f)
        return false;
    const int32_t row = inData.outputRow;
    const int rowOffset = row * kControlValuesPerBlock + 4 * inStart;
    for (int k = 0; k < kLaneVoices; ++k) {
        auto *voice = static_cast<KestrelLfoVoice *>(inEntries[k]->voiceState);
        AM_RenderContext &context = *inContexts[k];
        if (voice->slewReset || !rowFits(row, context) || context.swingAmount > 0.0f)
            return false;
        if (context.rowMarks)
            context.rowMarks[row] = 1;
        outLanes.voice[k] = voice;
        outLanes.context[k] = &context;
        outLanes.out[k] = context.controlValues + rowOffset;
    }
    return true;
}

// fraction() of two lanes: through 32-bit integers when both lie in 0..2^31, where that truncation
// is the 64-bit one.
[[gnu::always_inline]] inline Double2 fractions(Double2 inValue) {
    const Double2 inRange = (inValue >= Double2::zero()) & (inValue < Double2(2147483648.0));
    if (signBits(inRange) == 3)
        return inValue - truncated32(inValue);
    return Double2(fractionalPartFast(inValue.first()), fractionalPartFast(inValue.second()));
}

// fractions() of four lanes, two a register: one range test for all four.
struct Fractions4 {
    Double2 f01, f23;
};

// fractions() of four lanes known to lie in 0..2^31 (or NaN, which either way stays the NaN it is).
[[gnu::always_inline]] inline Fractions4 truncatedFractions(Double2 in01, Double2 in23) {
    return {in01 - truncated32(in01), in23 - truncated32(in23)};
}

[[gnu::always_inline]] inline Fractions4 fractions(Double2 in01, Double2 in23) {
    const Double2 zero = Double2::zero(), limit = 2147483648.0;
    const Double2 inRange01 = (in01 >= zero) & (in01 < limit);
    const Double2 inRange23 = (in23 >= zero) & (in23 < limit);
    if (signBits(inRange01 & inRange23) == 3)
        return truncatedFractions(in01, in23);
    return {fractions(in01), fractions(in23)};
}

// rowValue() of every lane's context (inContexts, lane by lane).
inline Float4 rowValues(AM_RenderContext *const *inContexts, int32_t inSource, int inPosition) {
    if (inSource <= 0)
        return Float4::zero();
    return Float4(kestrelLfoRowValue(*inContexts[0], inSource, inPosition),
                  kestrelLfoRowValue(*inContexts[1], inSource, inPosition),
                  kestrelLfoRowValue(*inContexts[2], inSource, inPosition),
                  kestrelLfoRowValue(*inContexts[3], inSource, inPosition));
}

// sineOfCycle() of four cycles: the table's entry pairs read lane by lane.
[[gnu::always_inline]] inline Float4 sinesOfCycles(Double2 inCycles01, Double2 inCycles23) {
    const Float4 position = toFloat4(inCycles01, inCycles23) * Float4(2048.0f);
    Int4 index = Int4::truncated(position);
    index = andNot(index < Int4::zero(), index);
    const Int4 high = index > Int4(2047);
    index = andNot(high, index) | (high & Int4(2047));
    alignas(16) int32_t at[kLaneVoices];
    index.store(at);
    // Each lane's entry and the one after it in one load: lanes 0 and 1, then 2 and 3, as a b pairs.
    const Float4 pairs01 = AM_simd::loadPairs(sineTable2048 + at[0], sineTable2048 + at[1]);
    const Float4 pairs23 = AM_simd::loadPairs(sineTable2048 + at[2], sineTable2048 + at[3]);
    const Float4 a = evenLanes(pairs01, pairs23);
    const Float4 b = oddLanes(pairs01, pairs23);
    return (a + (b - a) * (position - index.toFloat())) * Float4(0.70710677f);
}

// The phase work of startVoice and sineRamp for every lane: the phases move on (real voices only),
// and the ramp steps come back with the unwrapped phase at the span's end.
struct LanePhases {
    Double2 before01, before23; // the shifted phases before the call
    Double2 end01, end23;       // F + count M, before wrapping
    Double2 next01, next23;     // the phases after the call
};

// The call's values: kValues where the caller knows them (a one-chunk call), else the call's own.
template <int kValues> inline int valuesOf(const LfoCall &inCall) {
    return kValues > 0 ? kValues : inCall.values;
}

// Each lane's phase steps over the call: the phase's (perCall) and the shifted phase's over the
// call's values (perSpan), from the rate and the rate rows' values inRows.
struct LaneSteps {
    Double2 perCall01, perCall23, perSpan01, perSpan23;
};

template <int kValues>
[[gnu::always_inline]] inline LaneSteps laneSteps(const KestrelLfoData &inData, const LfoCall &inCall,
                                                  Float4 inRows) {
    const Float4 rate = inRows * Float4(inData.freqAmount) + Float4(inData.rate);
    Double2 k01 = lowToDouble(rate) * Double2(0.01);
    Double2 k23 = highToDouble(rate) * Double2(0.01);
    k01 = k01 * k01 * k01;
    k23 = k23 * k23 * k23;
    const Double2 perValue(inData.cyclesPerValue),
        perCall(inData.plainCycles16 * (valuesOf<kValues>(inCall) / 4) * inCall.secondsPerSample);
    const Double2 values(double(valuesOf<kValues>(inCall)));
    return {perCall * k01, perCall * k23, values * (perValue * k01), values * (perValue * k23)};
}

// The phases' step through the call from each lane's phase (phase01, phase23).
[[gnu::always_inline]] inline LanePhases advancePhases(double inOffset, const LaneSteps &inSteps,
                                                       Double2 phase01, Double2 phase23) {
    const Double2 offset(inOffset);
    LanePhases p;
    p.before01 = offset + phase01;
    p.before23 = offset + phase23;
    const Fractions4 F = fractions(p.before01, p.before23);
    const Double2 F01 = F.f01, F23 = F.f23;
    p.next01 = phase01 + inSteps.perCall01;
    p.next23 = phase23 + inSteps.perCall23;
    p.end01 = F01 + inSteps.perSpan01;
    p.end23 = F23 + inSteps.perSpan23;
    return p;
}

// The fades that still grow, grown after a call of inValues values, each at its context's rate.
[[gnu::noinline]] Float4 grownFades(const KestrelLfoData &inData, int inValues, double inSecondsPerSample,
                                    AM_RenderContext *const *inContexts, Float4 inFades) {
    alignas(16) float fade[kLaneVoices];
    inFades.store(fade);
    for (int k = 0; k < kLaneVoices; ++k)
        if (fade[k] < 1.0f)
            fade[k] = grownFade(inData, fade[k], inValues, inSecondsPerSample, inContexts[k]->sampleRateD);
    return Float4::load(fade);
}

// The voice's fields from fade to slewLow, one four-float block: the four voices' blocks transpose
// into one register per field, and back.
static_assert(offsetof(KestrelLfoVoice, fade) == 8 && offsetof(KestrelLfoVoice, lastValue) == 12 &&
              offsetof(KestrelLfoVoice, slewBand) == 16 && offsetof(KestrelLfoVoice, slewLow) == 20);

struct SlewBlock {
    Float4 fade, last, band, low;
};

// What the sine lanes carry from call to call: the phases and the slew block.
struct LaneState {
    Double2 phase01, phase23;
    SlewBlock slew;
};

inline LaneState stateOfVoices(KestrelLfoVoice *const *inVoices) {
    LaneState l{Double2(inVoices[0]->phase, inVoices[1]->phase),
                Double2(inVoices[2]->phase, inVoices[3]->phase),
                {Float4::loadUnaligned(&inVoices[0]->fade), Float4::loadUnaligned(&inVoices[1]->fade),
                 Float4::loadUnaligned(&inVoices[2]->fade), Float4::loadUnaligned(&inVoices[3]->fade)}};
    AM_simd::transpose4(l.slew.fade, l.slew.last, l.slew.band, l.slew.low);
    return l;
}

// The voices' phases and blocks written back from the lanes.
inline void storeToVoices(const LaneState &inState, KestrelLfoVoice *const *inVoices) {
    const double phase[kLaneVoices] = {inState.phase01.first(), inState.phase01.second(),
                                       inState.phase23.first(), inState.phase23.second()};
    SlewBlock b = inState.slew;
    AM_simd::transpose4(b.fade, b.last, b.band, b.low);
    const Float4 rows[kLaneVoices] = {b.fade, b.last, b.band, b.low};
    for (int k = 0; k < kLaneVoices; ++k) {
        inVoices[k]->phase = phase[k];
        rows[k].storeUnaligned(&inVoices[k]->fade);
    }
}

inline LaneState stateOfRecord(const KestrelLfoLaneRecord &inRecord) {
    return {Double2::loadUnaligned(inRecord.phase),
            Double2::loadUnaligned(inRecord.phase + 2),
            {Float4::loadUnaligned(inRecord.slew[0]), Float4::loadUnaligned(inRecord.slew[1]),
             Float4::loadUnaligned(inRecord.slew[2]), Float4::loadUnaligned(inRecord.slew[3])}};
}

inline void storeToRecord(const LaneState &inState, KestrelLfoLaneRecord &outRecord) {
    inState.phase01.storeUnaligned(outRecord.phase);
    inState.phase23.storeUnaligned(outRecord.phase + 2);
    inState.slew.fade.storeUnaligned(outRecord.slew[0]);
    inState.slew.last.storeUnaligned(outRecord.slew[1]);
    inState.slew.band.storeUnaligned(outRecord.slew[2]);
    inState.slew.low.storeUnaligned(outRecord.slew[3]);
}

// The record's fields back into its voices (the record stays as it is).
[[gnu::noinline]] void writeKestrelLfoBack(const KestrelLfoLaneRecord &inRecord) {
    storeToVoices(stateOfRecord(inRecord), inRecord.voice);
}

struct KestrelLfoRecordOps {
    static void writeBack(const KestrelLfoLaneRecord &inRecord) { ::writeKestrelLfoBack(inRecord); }
    static bool holds(const KestrelLfoLaneRecord &inRecord) { return inRecord.holds != 0; }
    static void drop(KestrelLfoLaneRecord &ioRecord) { ioRecord.holds = 0; }
};

inline void takeKestrelLfoBack(KestrelLfoVoice &ioVoice) {
    laneRecords::takeBack<KestrelLfoRecordOps>(ioVoice);
}

// Each lane's amplitude: the fades that still grow move on (in ioBlock), then the depth row.
// The call: inValues values ending at value inLast, of the voices of inContexts.
[[gnu::always_inline]] inline Float4 laneAmplitudes(const KestrelLfoData &inData, int inValues, int inLast,
                                                    double inSecondsPerSample,
                                                    AM_RenderContext *const *inContexts, SlewBlock &ioBlock) {
    if (AM_simd::signBits(ioBlock.fade < Float4(1.0f)) != 0)
        ioBlock.fade = grownFades(inData, inValues, inSecondsPerSample, inContexts, ioBlock.fade);
    Float4 A = Float4(inData.amp * 0.01f) * ioBlock.fade;
    if (inData.depthSource != 0) {
        const float depth = inData.depthAmount * 0.01f;
        A = A * (Float4(1.0f - depth) + Float4(depth) * rowValues(inContexts, inData.depthSource, inLast));
    }
    return A;
}

// The sine ramps through the slew, each voice in its lane: the operations of
// TwoPoleSmoother::runRamp per value, four values of every lane transposed into each voice's row.
// The slew's fields in ioBlock move on (the last value is the last low).
using SlewLanes = TwoPoleSmoother::PairCoefficients<Float4>;

inline SlewLanes slewLanesOf(const KestrelLfoData &inData) {
    return TwoPoleSmoother::pairCoefficients<Float4>(TwoPoleSmoother::Coefficients(slewOf(inData)));
}

// inValues values into the rows inOut of the call's voices.
template <int kValues>
[[gnu::always_inline]] inline void rampsThroughSlew(const SlewLanes &c, int inValues, float *const *inOut,
                                                    Float4 inFrom, Float4 inStep, SlewBlock &ioBlock) {
    Float4 lows = ioBlock.low, bands = ioBlock.band;
    const Float4 one(1.0f);
    Float4 n = Float4::zero(); // counts exactly as float(i + 1) would
    for (int i = 0; i < (kValues > 0 ? kValues : inValues); i += 4) {
        Float4 rows[4]; // value i + j of every lane
        for (int j = 0; j < 4; j += 2) {
            n = n + one;
            const Float4 x0 = inFrom + inStep * n;
            n = n + one;
            const Float4 x1 = inFrom + inStep * n;
            rows[j] = TwoPoleSmoother::pairStep(c, lows, bands, x0, x1);
            rows[j + 1] = lows;
        }
        AM_simd::transpose4(rows[0], rows[1], rows[2], rows[3]);
        for (int k = 0; k < kLaneVoices; ++k)
            rows[k].storeUnaligned(inOut[k] + i);
    }
    ioBlock.low = ioBlock.last = lows;
    ioBlock.band = bands;
}

// The lanes' phases move on, and their sines ramp through the slew into the rows inOut: inValues
// values (kValues where known) of the voices of inContexts, ending at value inLast.
// inEndsNear: every lane's step over the call lies in 0..2^30, so the phases at the call's end
// (the shifted phase in 0..1 plus that step) need no range test before their truncation.
template <int kValues>
[[gnu::always_inline]] inline LanePhases
renderRamps(const KestrelLfoData &inData, int inValues, int inLast, double inOffset,
            double inSecondsPerSample, AM_RenderContext *const *inContexts, float *const *inOut,
            const LaneSteps &inSteps, const SlewLanes &inSlew, LaneState &ioState, bool inEndsNear = false) {
    const int values = kValues > 0 ? kValues : inValues;
    const LanePhases p = advancePhases(inOffset, inSteps, ioState.phase01, ioState.phase23);
    ioState.phase01 = p.next01;
    ioState.phase23 = p.next23;
    SlewBlock &slew = ioState.slew;
    const Float4 A = laneAmplitudes(inData, values, inLast, inSecondsPerSample, inContexts, slew);
    const Float4 from = slew.last;
    const Fractions4 ends = inEndsNear ? truncatedFractions(p.end01, p.end23) : fractions(p.end01, p.end23);
    const Float4 wave = A * sinesOfCycles(ends.f01, ends.f23);
    const Float4 step = (wave - from) * Float4(1.0f / float(values));
    rampsThroughSlew<kValues>(inSlew, values, inOut, from, step, slew);
    return p;
}

// The restart messages of the lanes in inRestarts, in voice order.
[[gnu::noinline]] void sendRestarts(int inRestarts, ModuleProcessContext *const *inEntries) {
    for (; inRestarts != 0; inRestarts &= inRestarts - 1)
        inEntries[std::countr_zero(unsigned(inRestarts))]->object->notify(0, AM_Message_LfoCycle, -1,
                                                                          nullptr);
}

// The call's end: the first voice's meters (the chunk's first call, inFirst) and each voice's
// restart message.
[[gnu::always_inline]] inline void endSineLanes(KestrelLfoData &ioData, bool inFirst, double inOffset,
                                                const LanePhases &inPhases, Float4 inLows,
                                                ModuleProcessContext *const *inEntries) {
    if (inFirst) {
        MeterStore::store(ioData.valueMeter, inLows.first());
        double endF = inPhases.end01.first();
        wrap(endF);
        MeterStore::store(ioData.running, float(endF));
    }
    // A bar restart (or a phase going back) in this call.
    const Double2 offset(inOffset);
    const int restarts = signBits(inPhases.before01 > offset + inPhases.next01) |
                         signBits(inPhases.before23 > offset + inPhases.next23) << 2;
    if (restarts != 0)
        sendRestarts(restarts, inEntries);
}

// The group's sines, every voice in a lane: what renderVoice does for each voice (the same
// operations, the doubles two lanes a register), then the first voice's meters and each voice's
// restart message in voice order.
// The rate's steps and the slew's coefficients go in as worked out (inSteps, inSlew).
template <int kValues>
[[gnu::always_inline]] inline void
renderSineLanes(KestrelLfoData &ioData, const LfoCall &inCall, const SineLanes &inLanes,
                ModuleProcessContext *const *inEntries, const LaneSteps &inSteps, const SlewLanes &inSlew,
                LaneState &ioState) {
    const LanePhases p =
        renderRamps<kValues>(ioData, inCall.values, inCall.last, inCall.offset, inCall.secondsPerSample,
                             inLanes.context, inLanes.out, inSteps, inSlew, ioState);
    endSineLanes(ioData, inCall.first, inCall.offset, p, ioState.slew.low, inEntries);
}

// The lanes' phase steps of the call, the rate rows read in each lane.
template <int kValues>
[[gnu::always_inline]] inline LaneSteps stepsOf(const KestrelLfoData &inData, const LfoCall &inCall,
                                                const SineLanes &inLanes) {
    return laneSteps<kValues>(inData, inCall, rowValues(inLanes.context, inData.freqSource, inCall.last));
}

// A full group's call (kValues 4: a one-chunk call, the usual one at small host blocks), out of
// line, so its lanes get the registers to themselves. Its lanes stay in the first voice's record
// from one such call to the next while the group does.
template <int kValues>
[[gnu::noinline]] void renderFullGroup(KestrelLfoData &ioData, const LfoCall &inCall,
                                       const SineLanes &inLanes, ModuleProcessContext *const *inEntries) {
    KestrelLfoVoice *const *v = inLanes.voice;
    KestrelLfoLaneRecord &r = v[0]->record;
    LaneState state;
    if (r.holds && r.voice[0] == v[0] && r.voice[1] == v[1] && r.voice[2] == v[2] && r.voice[3] == v[3]) {
        state = stateOfRecord(r);
    } else {
        for (int k = 0; k < kLaneVoices; ++k)
            takeKestrelLfoBack(*v[k]);
        state = stateOfVoices(v);
        for (int k = 0; k < kLaneVoices; ++k) {
            r.voice[k] = v[k];
            v[k]->lentTo = &r;
        }
        r.holds = 1;
    }
    renderSineLanes<kValues>(ioData, inCall, inLanes, inEntries, stepsOf<kValues>(ioData, inCall, inLanes),
                             slewLanesOf(ioData), state);
    storeToRecord(state, r);
}

// The rate's factors brought up to date and the phases' steps over the span from them.
void takeSpanSteps(KestrelLfoData &ioData, const AM_RenderContext &inContext, int inCount) {
    KestrelLfoSpanSetUp &s = ioData.span;
    updateRateFactors(ioData, inContext);
    LfoCall call;
    call.values = 4 * inCount;
    call.secondsPerSample = inContext.inverseSampleRateD;
    // Every lane reads no rate row, so every lane's steps are the first's.
    const LaneSteps steps = laneSteps<0>(ioData, call, Float4::zero());
    s.perCall = steps.perCall01.first();
    s.perSpan = steps.perSpan01.first();
    s.endsNear = s.perSpan >= 0.0 && s.perSpan <= 1073741824.0;
}

// The span's shared set-up for its parked groups: whether the sine lanes take full groups with an
// unmodulated rate, and if so the rate's factors brought up to date and what the lanes read of them.
[[gnu::noinline]] void setUpSpan(KestrelLfoData &ioData, const AM_RenderContext &inContext, int inStart,
                                 int inCount) {
    KestrelLfoSpanSetUp &s = ioData.span;
    s.chunk = inContext.chunkCounter;
    s.start = inStart;
    s.count = inCount;
    s.contexts.drop(); // the contexts are checked again in every span
    s.lanes = ioData.kind == KestrelLfoKind::kPerVoice && ioData.wave == KestrelLfoWave::kSine &&
              slewOf(ioData) != 0.0f && ioData.freqSource <= 0;
    if (!s.lanes)
        return;
    takeSpanSteps(ioData, inContext, inCount);
    s.offset = ioData.phaseOffset * 0.01;
    const SlewLanes slew = slewLanesOf(ioData);
    const Float4 rows[5] = {slew.h, slew.l2, slew.lx, slew.b2, slew.bx0};
    for (int i = 0; i < 5; ++i)
        rows[i].storeUnaligned(s.slew[i]);
}

// A parked full group's call once its checks passed (runParked's): the span's set-up and its checked
// contexts, the record's lanes.
template <int kValues>
[[gnu::always_inline]] inline void runParkedLanes(KestrelLfoData &ioData, int inStart, int inCount,
                                                  ModuleProcessContext *const *inEntries,
                                                  AM_RenderContext *const *inContexts) {
    KestrelLfoLaneRecord &r = static_cast<KestrelLfoVoice *>(inEntries[0]->voiceState)->record;
    const AM_RenderContext &first = *inContexts[0];
    KestrelLfoSpanSetUp &s = ioData.span;
    laneRecords::SpanContexts &c = s.contexts;
    c.markAll();
    const bool firstCall = first.chunkCounter != ioData.lastChunk;
    ioData.lastChunk = first.chunkCounter;
    const LaneSteps steps{Double2(s.perCall), Double2(s.perCall), Double2(s.perSpan), Double2(s.perSpan)};
    const SlewLanes slew{Float4::loadUnaligned(s.slew[0]), Float4::loadUnaligned(s.slew[1]),
                         Float4::loadUnaligned(s.slew[2]), Float4::loadUnaligned(s.slew[3]),
                         Float4::loadUnaligned(s.slew[4])};
    LaneState state = stateOfRecord(r);
    const LanePhases p = renderRamps<kValues>(ioData, 4 * inCount, 4 * (inStart + inCount) - 1, s.offset,
                                              first.inverseSampleRateD, inContexts, c.out, steps, slew, state,
                                              s.endsNear != 0);
    endSineLanes(ioData, firstCall, s.offset, p, state.slew.low, inEntries);
    storeToRecord(state, r);
}

// A parked full group's call: the record holds these four voices in these lanes, so no voice
// restarted its slew since (a start takes its voice back, which ends the record). The span's shared
// part comes from its set-up, and the contexts' checks from the span's first full group handed the
// same contexts (what the span record reads of them stays over its groups). False when the group
// takes the usual path: no voice, record, row, mark or meter has been written then, but the span
// record may have been (a span set-up taken here, or the span's contexts dropped by a failed
// check), and with a set-up whose lanes take the span, the rate's factors brought up to date for the
// call's sync, tempo and rate.
// A group its circuit marks as kept is the one this module was handed in the circuit's previous
// call, and that call left the record holding those voices or ended it, so its voices need no
// compare.
template <int kValues>
[[gnu::always_inline]] inline bool runParked(KestrelLfoData &ioData, int inStart, int inCount,
                                             ModuleProcessContext *const *inEntries,
                                             AM_RenderContext *const *inContexts) {
    KestrelLfoLaneRecord &r = static_cast<KestrelLfoVoice *>(inEntries[0]->voiceState)->record;
    if (!r.holds)
        return false;
    if (!(inEntries[0]->flags & ModuleEntryFlag::kGroupKept))
        for (int k = 0; k < kLaneVoices; ++k)
            if (r.voice[k] != inEntries[k]->voiceState)
                return false;
    const AM_RenderContext &first = *inContexts[0];
    KestrelLfoSpanSetUp &s = ioData.span;
    if (s.chunk != first.chunkCounter || s.start != inStart || s.count != inCount)
        setUpSpan(ioData, first, inStart, inCount);
    if (!s.lanes)
        return false;
    laneRecords::SpanContexts &c = s.contexts;
    const int32_t row = ioData.outputRow;
    // The contexts checked as sineLanesOf checks them: the output row there, no swing.
    auto fits = [row](const AM_RenderContext &inC) { return rowFits(row, inC) && !(inC.swingAmount > 0.0f); };
    if (!c.keeps(inContexts) && !c.take(row, row * kControlValuesPerBlock + 4 * inStart, inContexts, fits))
        return false;
    runParkedLanes<kValues>(ioData, inStart, inCount, inEntries, inContexts);
    return true;
}

// A group the sine lanes do not take: voice after voice, the call's shared part with the first voice
// that writes, as when that voice's own call came first.
[[gnu::noinline]] void renderEachVoice(KestrelLfoData &ioData, int inStart, int inCount,
                                       ModuleProcessContext *const *inEntries,
                                       AM_RenderContext *const *inContexts, int inVoices) {
    LfoCall call;
    bool begun = false;
    for (int k = 0; k < inVoices; ++k)
        takeKestrelLfoBack(*static_cast<KestrelLfoVoice *>(inEntries[k]->voiceState));
    for (int k = 0; k < inVoices; ++k) {
        AM_RenderContext &context = *inContexts[k];
        if (!rowFits(ioData.outputRow, context))
            continue;
        if (!begun)
            beginKestrelLfoCall(ioData, context, inStart, inCount, call);
        else
            call.first = false;
        begun = true;
        renderVoice(ioData, call, *static_cast<KestrelLfoVoice *>(inEntries[k]->voiceState), context,
                    *inEntries[k]);
    }
}

// A full group's call that does not run parked. The call's shared part once, with the first voice
// that writes, as when that voice's own call came first; the voices after it find the chunk and the
// rate's factors as it left them.
[[gnu::noinline]] void runGroup(KestrelLfoData &ioData, int inStart, int inCount,
                                ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts) {
    LfoCall call;
    SineLanes lanes;
    if (!sineLanesOf(ioData, inStart, inEntries, inContexts, lanes)) {
        renderEachVoice(ioData, inStart, inCount, inEntries, inContexts, kLaneVoices);
        return;
    }
    beginKestrelLfoCall(ioData, *inContexts[0], inStart, inCount, call);
    if (call.values == 4)
        renderFullGroup<4>(ioData, call, lanes, inEntries);
    else
        renderFullGroup<0>(ioData, call, lanes, inEntries);
}

// A full group's call: parked where it can, else the usual way. Out of line, as the other calls,
// so processLanes passes every call on without saving registers.
template <int kValues>
[[gnu::noinline]] void runFour(KestrelLfoData &ioData, int inStart, int inCount,
                               ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts) {
    if (!runParked<kValues>(ioData, inStart, inCount, inEntries, inContexts))
        runGroup(ioData, inStart, inCount, inEntries, inContexts);
}

// An unread call's voices come back from their records: a group handed again next call finds its
// record ended, whatever it is told.
[[gnu::noinline]] void takeBackGroup(ModuleProcessContext *const *inEntries, int inVoices) {
    for (int k = 0; k < inVoices; ++k)
        takeKestrelLfoBack(*static_cast<KestrelLfoVoice *>(inEntries[k]->voiceState));
}

} // namespace

AM_KestrelLFO::AM_KestrelLFO(AM_AudioMan *inAudioMan, const char *inName, int32_t inKind)
    : AM_AudioObject(inAudioMan, inName), myKind(std::clamp(inKind, 0, 2)) {
    if (myKind == KestrelLfoKind::kGlobal)
        setup(AM_Type_Switchable | AM_Type_ModSource, kGlobalRowCount, 0, 1, 1);
    else
        setup(AM_Type_Switchable | AM_Type_PerVoice | AM_Type_ModSource, 18, 0, 1, 1);
}

void AM_KestrelLFO::initData(AM_RenderContext *inContext) {
    KestrelLfoData *d = data();
    d->output = myFirstModOutput;
    d->outputRow = myFirstModSlot;
    d->kind = myKind;
    d->lastChunk = -1;
    d->span.count = 0; // no span's set-up
    d->span.contexts.drop();
    std::fill(std::begin(d->steps), std::end(d->steps), 0.0f);
    const SourceUseBit use = sourceUseBit(inContext, myFirstModOutput);
    d->useMask = use.mask;
    d->useBit = use.bit;
}

ModuleTable AM_KestrelLFO::moduleTable() {
    switch (myKind) {
    case KestrelLfoKind::kGlobal:
        return {kKestrelLfoGlobalRows.data(), kGlobalRowCount};
    case KestrelLfoKind::kPerVoice:
        return kKestrelLfoVoiceRows;
    default:
        return kFurtherRows;
    }
}

void AM_KestrelLFO::parameterChanged(int inIndex, float &, float) {
    KestrelLfoData *d = data();
    if (!d)
        return;
    if (inIndex == 2)
        MeterStore::store(d->useStepEdit, d->wave == KestrelLfoWave::kUser ? 1.0f : 0.0f);
    else if (inIndex == 9)
        for (float &step : d->steps)
            step = std::isfinite(step) ? std::clamp(step, -1.0f, 1.0f) : 0.0f;
}

void AM_KestrelLFO::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    KestrelLfoData *d = data();
    if (inEvent != VoiceEvent::kStart || !d || !myVoiceState || inVoice < 0 || inVoice >= myVoiceCount)
        return;
    auto &voice = *static_cast<KestrelLfoVoice *>(voiceStateOf(inVoice));
    takeKestrelLfoBack(voice);
    const bool restart = (myKind == KestrelLfoKind::kPerVoice && d->trig == 1) ||
                         (myKind == KestrelLfoKind::kFurther && d->trig == -1);
    if (restart) {
        voice.phase = 0.0;
        voice.lastValue = voice.slewBand = voice.slewLow = 0.0f;
        voice.slewReset = 1;
        voice.stepIndex = 0;
        MeterStore::store(d->running, 0.0f);
        // The first cycle starts from values within the amplitude: the previous step, or a
        // second random value.
        if (d->wave == KestrelLfoWave::kUser) {
            voice.current = d->steps[0];
            voice.previous = d->steps[std::clamp(d->numSteps, 2, 32) - 1];
        } else {
            voice.current = randomValue();
            voice.previous = randomValue();
        }
    }
    voice.fade = 0.0f;
}

ModuleProcessFn AM_KestrelLFO::getProcessFunction(AM_RenderContext *) {
    return &process;
}

ModuleLaneProcessFn AM_KestrelLFO::getLaneProcessFunction(ModuleProcessFn inProcess) {
    return inProcess == &process ? &processLanes : nullptr;
}

void AM_KestrelLFO::reset(AM_RenderContext *inContext) {
    KestrelLfoData *d = data();
    if (d && inContext && inContext->sampleRate > 0.0f) {
        const double secondsPerSample = inContext->inverseSampleRateD;
        d->fastSlew = float(2.0 * std::sin(6283.1854820251465 * secondsPerSample));
        d->slowSlew = float(2.0 * std::sin(502.6548385620117 * secondsPerSample));
    }
    if (d) { // the slews and the contexts may have moved
        d->span.count = 0;
        d->span.contexts.drop();
    }
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v)
        takeKestrelLfoBack(*static_cast<KestrelLfoVoice *>(voiceStateOf(v)));
    for (int v = 0; v < myVoiceCount; ++v) {
        auto &voice = *static_cast<KestrelLfoVoice *>(voiceStateOf(v));
        voice.phase = 0.0;
        voice.barCount = 0;
        voice.current = randomValue();
        voice.previous = randomValue();
    }
}

void AM_KestrelLFO::writeBackLanes() {
    laneRecords::writeBackAll<KestrelLfoRecordOps, KestrelLfoVoice>(*this, myVoiceState != nullptr);
}

void AM_KestrelLFO::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    AM_AudioObject::getModOutputName(inOutput, outInfo);
    if (outInfo)
        outInfo->flags = myKind == KestrelLfoKind::kGlobal ? 0xa0001 : 0x8a0001;
}

void AM_KestrelLFO::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    KestrelLfoData &data = *static_cast<KestrelLfoData *>(inEntry->data);
    if (!isKestrelLfoRead(data) || !rowFits(data.outputRow, *inContext))
        return;
    auto &voice = *static_cast<KestrelLfoVoice *>(inEntry->voiceState);
    takeKestrelLfoBack(voice);
    LfoCall call;
    beginKestrelLfoCall(data, *inContext, *inStart, *inCount, call);
    renderVoice(data, call, voice, *inContext, *inEntry);
}

void AM_KestrelLFO::processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                 AM_RenderContext *const *inContexts, int inVoices) {
    KestrelLfoData &data = *static_cast<KestrelLfoData *>(inEntries[0]->data);
    if (!isKestrelLfoRead(data)) {
        takeBackGroup(inEntries, inVoices);
        return;
    }
    // Out of line, so the parked groups' calls, the usual ones, pass through here without saving
    // registers.
    if (inVoices != kLaneVoices)
        renderEachVoice(data, *inStart, *inCount, inEntries, inContexts, inVoices);
    else if (*inCount == 1)
        runFour<4>(data, *inStart, 1, inEntries, inContexts);
    else
        runFour<0>(data, *inStart, *inCount, inEntries, inContexts);
}
