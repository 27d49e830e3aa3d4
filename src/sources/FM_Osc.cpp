/*
 * Plays a table oscillator whose phase is modulated by the input or by its own output, or which
 * ring-modulates the input, with a second oscillator in the Poly form. process and processPoly
 * build an FmCall; its sounding() applies the voice start or handles silence, then runCall works
 * out one pitch step and one modulation target per 16-sample chunk and hands them to the runMode
 * loop of the chosen mode. Phases, feedback and the last modulation amount live in FMVoice between
 * calls. initData, voiceEvent and reset only raise resetFlag; the restart itself takes place in
 * the next sounding call.
 */
#include "sources/FM_Osc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <iterator>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_math.h"
#include "sources/AM_KNoise.h"
#include "sources/CurveOscPlayer.h"
#include "sources/SourceGains.h"
#include "sources/SourceRows.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kSelector;
using FlagSet::kStructural;

const ValueNameList kModeNames[] = {
    {"FM by Input"}, {"FM self (+)"}, {"RM Input"}, {"Filtered FM"}, {"FM self2 (+)"}};
// In the order of FM_Osc::generatorTable's index: 0 is the plain sine, 1 to 7 the derived tables.
const ValueNameList kGeneratorNames[] = {{"pure sine"}, {"quadric sine"}, {"dual AM sine"},
                                         {"half sine"}, {"sine shift"},   {"quadric shift"},
                                         {"AM shift"},  {"dual positive"}};

using FMShared = SourceRows<FMData>;
constexpr auto kFMRows = joinRows(
    moduleRow(0, {.key = "Wave", .name = "Mode", .type = k_int, .max = 4}, AM_FIELD(kData, FMData, Wave),
              kModeNames),
    FMShared::pitch(1),
    moduleRow(6, {.key = "FM", .name = "FM Depth", .max = 100, .flags = kModulated},
              AM_FIELD(kData, FMData, FM)),
    moduleRow(7, {.key = "FMSrc", .name = "FM ModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, FMData, FMSrc)),
    moduleRow(8, {.key = "FMDpt", .name = "FM ModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, FMData, FMDpt)),
    FMShared::vibrato(9),
    moduleRow(11, {.key = "Dtun", .name = "Detune", .min = -50, .max = 50, .flags = kModulated},
              AM_FIELD(kData, FMData, Dtun)),
    FMShared::output(12),
    moduleRow(19, {.key = "Poly", .name = "Poly", .type = k_int, .max = 1, .flags = kStructural},
              AM_FIELD(kData, FMData, Poly)),
    moduleRow(20, {.key = "PolW", .name = "Width", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, FMData, PolW)),
    moduleRow(21, {.key = "Getr", .name = "Generator", .type = k_int, .max = 7},
              AM_FIELD(kData, FMData, Getr), kGeneratorNames));
// A row added without raising kParamCount, or put out of index order, stops the build here.
static_assert(kFMRows.size() == FM_Osc::kParamCount && rowsInOrder(kFMRows));

using CurveOscPlayer::fractionBits;
using CurveOscPlayer::kFraction;

// One cycle is 2^23 phase units: the top 11 bits pick one of 2048 table points, the next 6 the
// interpolation weight, and the low 6 only accumulate.
constexpr uint32_t kPhaseMask = 0x7FFFFFu;

// A modulation value m as a phase offset: frac(64 m) of a cycle, m limited to [-0.5, 0.49999905].
uint32_t phaseOffset(float m) {
    float x = 1.5f + m;
    x = x >= 1.0f ? (x <= 1.99999905f ? x : 1.99999905f) : 1.0f; // not a number: 1
    // Between 1 and 2 a float's exponent is fixed, so its low 23 bits are the fraction on a linear
    // scale. The shift multiplies by 64 and the mask drops whole cycles. The 0.5 from the 1.5
    // becomes 32 whole cycles and vanishes, so m = 0 gives offset 0 and m = 1/256 gives a quarter
    // cycle, 0x200000.
    return (std::bit_cast<uint32_t>(x) << 6) & kPhaseMask;
}

// The position must already be masked to 23 bits. At the last point, i = 2047, the read of i + 1
// needs a guard sample after the table.
float readTable(const float *inTable, uint32_t inPosition) {
    const uint32_t i = inPosition >> 12;
    const float w = kFraction[(inPosition >> 6) & 63u];
    return inTable[i] + w * (inTable[i + 1] - inTable[i]);
}

// --- the call ------------------------------------------------------------------------------------

enum Mode { kByInput, kSelf, kRing, kFiltered, kSelf2 };

// Unknown values fall back to kByInput, which also keeps runCall's function table from being
// indexed out of range.
Mode modeOf(int32_t inWave) {
    return inWave >= 1 && inWave <= 4 ? static_cast<Mode>(inWave) : kByInput;
}

float modeAmount(Mode inMode, float d, bool inPoly) {
    switch (inMode) {
    case kSelf:
    case kSelf2: {
        if (!(d > 0.375f))
            return 0.008f * d;
        const float e = d - 0.375f;
        return 12.0f * e * e * e * e + 0.003f;
    }
    case kRing:
        return d * d;
    case kFiltered:
        return 0.2f * d * d;
    default:
        return (inPoly ? 0.25f : 0.125f) * d * d;
    }
}

// One oscillator's phase and feedback memories, kept in registers over the call and stored back
// at its end (the output buffers are floats too, so the compiler could not keep them otherwise).
struct Oscillator {
    uint32_t &phaseRef;
    float &feedbackRef, &historyRef, &filterRef;
    // Members are initialised in declaration order, so the references must stay above the copies
    // that read through them.
    uint32_t phase = phaseRef;
    float feedback = feedbackRef, history = historyRef, filter = filterRef;
    ~Oscillator() {
        phaseRef = phase;
        feedbackRef = feedback;
        historyRef = history;
        filterRef = filter;
    }

    // One sample: advance, offset by the mode's modulation, read; keeps the feedback values.
    template <Mode M>
    float next(const float *inTable, uint32_t inIncrement, float h, float inModInput, float inFilterScale) {
        // The phase moves before the read, so the first sample after a restart is taken one
        // increment into the wave.
        phase = (phase + inIncrement) & kPhaseMask;
        float m = 0.0f;
        if constexpr (M == kByInput)
            m = h * inModInput;
        else if constexpr (M == kSelf || M == kSelf2)
            m = h * feedback;
        else if constexpr (M == kFiltered) {
            // A one-pole low-pass in which h is the coefficient, not the depth: more FM Depth
            // opens the filter, while the modulation's scale stays fixed.
            filter += (inModInput - filter) * h;
            m = inFilterScale * filter;
        }
        const float y = readTable(inTable, (phase + (M == kRing ? 0u : phaseOffset(m))) & kPhaseMask);
        if constexpr (M == kSelf)
            feedback = y;
        else if constexpr (M == kSelf2) {
            // The feedback is the mean of the squares of the last two outputs, so it is never
            // negative: outputs 0.8 and then 0.6 give 0.32 + 0.18 = 0.5.
            const float half = 0.5f * y * y;
            feedback = half + history;
            history = half;
        }
        return y;
    }
};

// The state of one process call. Member order matters, since gains is built from call, data and
// voice. starting is a copy of the flag, so it holds for the whole call.
struct FmCall {
    SourceCall call;
    const FMData &data;
    FMVoice &voice;
    bool starting;
    bool poly;
    Mode mode;
    SourceGains gains;
    const float *table;

    FmCall(const int *inStart, const int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext,
           bool inPoly)
        : call(inStart, inCount, inEntry, inContext), data(*static_cast<const FMData *>(inEntry->data)),
          voice(*static_cast<FMVoice *>(inEntry->voiceState)), starting(voice.resetFlag != 0), poly(inPoly),
          mode(modeOf(data.Wave)),
          gains(call, {data.Vol, data.VolSc, data.VolDt, data.Pan, data.PanSc, data.PanDt, data.PolW},
                data.KVsc, voice, inPoly ? 2 : 1),
          table(FM_Osc::generatorTable(data.Getr)) {}

    // Voice start values (the mode-3 memories clear even when the call then stays silent), then
    // the silence path: modes 1, 2 and 4 pass the input, the others write zeros.
    bool sounding() const {
        if (starting) {
            voice.filterA = voice.filterB = 0.0f;
        }
        // A silent call never reaches finish(), so resetFlag stays set and a voice started in
        // silence still restarts from phase 0 in its first sounding call.
        if (!gains.silent) {
            if (starting) {
                voice.phaseA = voice.phaseB = 0;
                voice.feedbackA = voice.feedbackB = voice.historyA = voice.historyB = 0.0f;
            }
            return true;
        }
        if (mode == kSelf || mode == kRing || mode == kSelf2)
            call.passInput();
        else
            call.clearOutput();
        return false;
    }

    // Detune is left out here because the two Poly oscillators take it with opposite signs;
    // runCall adds it.
    float pitch(int k) const {
        const int j = call.chunkControl(k);
        return data.Tune + 76.0f + data.VtoD * 0.005f * call.control(data.VtoS, j) +
               data.KeyScl * 0.64f * call.control(data.KeySrc, j) + data.TMDpt * call.control(data.TMSrc, j);
    }
    // FM Depth 100 alone gives 0.75. The sum isn't clamped, so a negative FM ModDepth can take it
    // below 0.
    float depth(int k) const {
        return 0.0075f * (data.FM + data.FMDpt * call.control(data.FMSrc, call.chunkControl(k)));
    }
    void finish() const {
        gains.store(voice);
        voice.resetFlag = 0;
    }
};

// The sample loop of one mode. Poly runs oscillator B on the right input beside A on the left.
template <Mode M, bool Poly>
void runMode(FmCall &c, const uint32_t (&inIncrements)[2][4], const float (&inTargets)[4]) {
    FMVoice &v = c.voice;
    // Both oscillators are loaded in either form; without Poly, B's phase and feedback are written
    // back unchanged. The write-back happens when they go out of scope, at the end of this
    // function.
    Oscillator a{v.phaseA, v.feedbackA, v.historyA, v.filterA};
    Oscillator b{v.phaseB, v.feedbackB, v.historyB, v.filterB};
    const float filterScale = Poly ? 0.04f : 0.02f;
    const float *in[2] = {c.call.inLeft, c.call.inRight};
    float *out[2] = {c.call.outLeft, c.call.outRight};
    float h = v.modAmount;
    for (int k = 0; k < c.call.chunks; ++k) {
        const float target = inTargets[k];
        // One sixteenth of the way per sample: from 0.1 to 0.5 the step is 0.025, the first sample
        // uses 0.125 and the last 0.5. A starting call skips the ramp and uses each chunk's target
        // directly.
        const float step = (target - h) * 0.0625f;
        if (c.starting && M == kFiltered)
            a.filter = b.filter = 0.0f;
        for (int i = 0; i < 16; ++i) {
            const int n = 16 * k + i;
            const float amount = c.starting ? target : h + float(i + 1) * step;
            const float inL = in[0][n], inR = in[1][n];
            if constexpr (!Poly) {
                const float ya = a.next<M>(c.table, inIncrements[0][k], amount, inL + inR, filterScale);
                for (int ch = 0; ch < 2; ++ch) {
                    const float x = ch == 0 ? inL : inR;
                    // Ring mode crossfades from the dry input to the product: an amount of 0.5625
                    // leaves 0.4375 of x. The self modes add the full input, and the other two
                    // write the oscillator alone.
                    const float g = c.gains.at(n, ch);
                    if constexpr (M == kRing)
                        out[ch][n] = x * amount * ya * g + (1.0f - amount) * x;
                    else if constexpr (M == kSelf || M == kSelf2)
                        out[ch][n] = 0.7f * ya * g + x;
                    else
                        out[ch][n] = 0.7f * ya * g;
                }
            } else {
                const float ya = a.next<M>(c.table, inIncrements[0][k], amount, inL, filterScale);
                const float yb = b.next<M>(c.table, inIncrements[1][k], amount, inR, filterScale);
                for (int ch = 0; ch < 2; ++ch) {
                    const float x = ch == 0 ? inL : inR;
                    // Gains 0 and 1 take oscillator A to left and right, 2 and 3 take B, so each
                    // oscillator can reach both outputs.
                    const float ga = c.gains.at(n, ch), gb = c.gains.at(n, 2 + ch);
                    if constexpr (M == kRing)
                        out[ch][n] = inL * amount * ya * ga + inR * amount * yb * gb + (1.0f - amount) * x;
                    else if constexpr (M == kSelf || M == kSelf2)
                        out[ch][n] = 0.7f * ya * ga + 0.7f * yb * gb + x;
                    else
                        out[ch][n] = 0.7f * ya * ga + 0.7f * yb * gb;
                }
            }
        }
        // Set exactly, so that rounding in the ramp doesn't carry into the next chunk or, through
        // modAmount, the next call.
        h = target;
    }
    v.modAmount = h;
}

// The arrays hold four chunks, so a call must not have more than that.
template <bool Poly> void runCall(FmCall &c) {
    uint32_t increments[2][4] = {};
    float targets[4] = {};
    const float inverseRate = c.call.context->inverseSampleRate;
    for (int k = 0; k < c.call.chunks; ++k) {
        const float p = c.pitch(k);
        if constexpr (Poly) {
            // Detune 50 moves A up and B down by 0.5; the single form only adds it. The pair is
            // converted to frequencies in place.
            float fa = p + c.data.Dtun * 0.01f, fb = p - c.data.Dtun * 0.01f;
            CurveOscPitch::toFrequencyPair(&fa, &fb);
            increments[0][k] = fractionBits(fa * inverseRate);
            increments[1][k] = fractionBits(fb * inverseRate);
        } else {
            increments[0][k] = fractionBits(AM_math::NoteToFrequency(p + c.data.Dtun * 0.01f) * inverseRate);
        }
        targets[k] = modeAmount(c.mode, c.depth(k), Poly);
    }
    // The mode's own loop (modeOf keeps the mode within the table).
    static constexpr void (*kRuns[])(FmCall &, const uint32_t(&)[2][4], const float(&)[4]) = {
        &runMode<kByInput, Poly>, &runMode<kSelf, Poly>, &runMode<kRing, Poly>, &runMode<kFiltered, Poly>,
        &runMode<kSelf2, Poly>};
    // Indexed by Mode, so the entries must follow the enum's order; a new mode also needs a higher
    // limit in modeOf and in the Mode row, and a name.
    kRuns[c.mode](c, increments, targets);
    c.finish();
}

} // namespace

FM_Osc::FM_Osc(AM_AudioMan *inAudioMan, const char *inName, int inLane, bool inPerVoice)
    : AM_AudioObject(inAudioMan, inName), myLane(inLane) {
    setup(AM_Type_AudioModule | AM_Type_Switchable | AM_Type_GridHintA | (inPerVoice ? AM_Type_PerVoice : 0),
          kParamCount, 2, 0, 0);
    // Any index from 1 to 7 builds all the derived tables at once; 0 would return the plain sine
    // and build nothing.
    generatorTable(1); // the shared tables exist before any voice plays
}

void FM_Osc::initData(AM_RenderContext *) {
    FMData *data = fmData();
    if (!data || !myVoiceState)
        return;
    data->KVsc = kNoiseFmDefaultZones;
    data->keySourceLatch = myLane;
    // Voice 0 is set up even when the voice count is 0.
    for (int v = 0; v < std::max(myVoiceCount, 1); ++v) {
        fmVoice(v)->resetFlag = 1;
        fmVoice(v)->phaseA = 0;
    }
}

ModuleTable FM_Osc::moduleTable() {
    return kFMRows;
}

void FM_Osc::parameterChanged(int inIndex, float &ioValue, float) {
    // Relaxed order is enough because no other data depends on this store. FmCall turns Wave into
    // a mode once, so a change can't switch loops in the middle of a call.
    if (inIndex == kWave)
        if (FMData *data = fmData())
            std::atomic_ref<int32_t>(data->Wave)
                .store(AM_KNoise::roundedType(ioValue), std::memory_order_relaxed);
}

void FM_Osc::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        fmVoice(inVoice)->resetFlag = 1;
}

void FM_Osc::reset(AM_RenderContext *) {
    FMData *data = fmData();
    if (!data || !myVoiceState)
        return;
    for (int v = 0; v < std::max(myVoiceCount, 1); ++v) {
        fmVoice(v)->resetFlag = 1;
        fmVoice(v)->phaseA = 0;
    }
    // The key-source latch, as the wavetable oscillator keeps it.
    if (data->keySourceLatch < 2)
        data->keySourceLatch += data->KeySrc;
    // From 2 up the latch no longer changes here: latch 0 with KeySrc 3 makes both 3, and the next
    // reset writes 3 again.
    std::atomic_ref<int32_t>(data->KeySrc).store(data->keySourceLatch, std::memory_order_relaxed);
}

void FM_Osc::randomize(float inAmount) {
    CurveOsc::randomizeParameters(*this, inAmount);
}

// The form is fixed by the function returned; the process functions don't look at Poly again.
ModuleProcessFn FM_Osc::getProcessFunction(AM_RenderContext *) {
    const FMData *data = fmData();
    return data && data->Poly == 1 ? &processPoly : &process;
}

void FM_Osc::process(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    FmCall call(inStart, inCount, inEntry, inContext, false);
    if (call.sounding())
        runCall<false>(call);
}

void FM_Osc::processPoly(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                         AM_RenderContext *inContext) {
    // This flag and runCall's template argument must agree: the Poly loop reads gains 2 and 3,
    // which belong to the second oscillator that FmCall requests only when the flag is true.
    FmCall call(inStart, inCount, inEntry, inContext, true);
    if (call.sounding())
        runCall<true>(call);
}
