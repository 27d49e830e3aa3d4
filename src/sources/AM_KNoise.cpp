/*
 * Generates white, pink, pulse and crackle noise for a voice, each in a one-stream and a
 * two-stream form. getProcessFunction turns Type and Poly into one of eight static forms, and
 * playForm wraps the form's work: it builds the Frame, leaves early when nothing sounds and
 * finishes the frame afterwards. Filter and trigger settings are computed per chunk, random draws
 * per sample. What must outlast a call lives in NoiseVoice. The two-stream white, pink and crackle
 * forms take their draws from shared generators, so their fill code may run more than once and
 * must not touch the voice.
 */
#include "sources/AM_KNoise.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <iterator>
#include <utility>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_GeneratorSet.h"
#include "foundation/AM_math.h"
#include "sources/NoiseCall.h"
#include "sources/SourceRows.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kSelector;
using FlagSet::kStructural;

// In the order of the Type values, which is also the column order of kForms in getProcessFunction;
// a new type has to be entered in both and in the Type row's maximum.
const ValueNameList kNoiseTypeNames[] = {{"White"}, {"Pink"}, {"Digital"}, {"Crackles"}};

using NoiseShared = SourceRows<NoiseData>;
// The numbers are parameter indices. The shared output rows start at 7 and fill the gap up to Poly
// at 14; the assertion below stops the build when a row is missing or out of order.
constexpr auto kNoiseRows = joinRows(
    moduleRow(0, {.key = "Type", .name = "Type", .type = k_int, .max = 3, .flags = kStructural},
              AM_FIELD(kData, NoiseData, Type), kNoiseTypeNames),
    moduleRow(1, {.key = "F1", .name = "Filter1", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, NoiseData, F1)),
    moduleRow(2, {.key = "F1Src", .name = "F1 ModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, NoiseData, F1Src)),
    moduleRow(3, {.key = "F1Dpt", .name = "F1 ModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, NoiseData, F1Dpt)),
    moduleRow(4, {.key = "F2", .name = "Filter2", .max = 100, .flags = kModulated},
              AM_FIELD(kData, NoiseData, F2)),
    moduleRow(5, {.key = "F2Src", .name = "F2 ModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, NoiseData, F2Src)),
    moduleRow(6, {.key = "F2Dpt", .name = "F2 ModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, NoiseData, F2Dpt)),
    NoiseShared::output(7),
    moduleRow(14, {.key = "Poly", .name = "Poly", .type = k_int, .max = 1, .flags = kStructural},
              AM_FIELD(kData, NoiseData, Poly)),
    moduleRow(15, {.key = "PolW", .name = "Width", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, NoiseData, PolW)));
static_assert(kNoiseRows.size() == AM_KNoise::kParamCount && rowsInOrder(kNoiseRows));

// Entry j is 2 plus the number of trailing zero bits of j + 1: entries 0, 1, 3 and 7 give rows 2,
// 3, 4 and 5, and entry 255 gives row 10. Each higher row up to 9 comes up half as often as the
// one before, which gives the sum its pink slope.
constexpr std::array<int32_t, 256> kPinkSchedule = [] {
    std::array<int32_t, 256> table{};
    for (int j = 0; j < 256; ++j)
        table[static_cast<size_t>(j)] = 2 + std::countr_zero(static_cast<unsigned>(j + 1));
    return table;
}();

using noise::bipolar;
using noise::Frame;
using noise::pinkValue;
using noise::unitValue;

// --- per-chunk values --------------------------------------------------------------------------

using LimitNote = float (*)(float);
constexpr LimitNote limitNote = &AM_KNoise::limitNote;

// Value and depth are percentages: value 50, depth 25 and control 1 give 0.75, control -1 gives
// 0.25. Nothing is clamped here; the callers limit the result in their own units.
float percentOf(float inValue, float inDepth, float inControl) {
    return 0.01f * (inValue + inDepth * inControl);
}

// The voice's coefficient, taken again only when the note or the rate moved.
float lowpassCoefficient(NoiseVoice &ioVoice, float inNote, float inInverseRate) {
    // By bits, so -0 and every NaN count as notes of their own.
    if (!AM_math::sameBits(inNote, ioVoice.lowNote) ||
        !AM_math::sameBits(inInverseRate, ioVoice.lowInverseRate) || inInverseRate == 0.0f) {
        // Both keys are stored with the result. A rate key of 0 is never accepted as a hit, so a
        // zero-filled voice can't pass off its empty coefficient as a computed one.
        ioVoice.lowNote = inNote;
        ioVoice.lowInverseRate = inInverseRate;
        ioVoice.lowCoefficient = AM_KNoise::lowpassCoefficient(inNote, inInverseRate);
    }
    return ioVoice.lowCoefficient;
}

struct Highpass {
    float x, r;
};
// First-order high-pass by the bilinear transform, without prewarping: x scales the input
// difference, r feeds the last output back. 440 Hz at 48000 gives w = 2764.6 and t = 96000, so x =
// 0.972 and r = 0.944.
Highpass highpassOf(float inNote, float inRate) {
    const float w = 2.0f * 3.14159274f * AM_math::NoteToFrequency(inNote);
    const float t = 2.0f * inRate;
    return {t / (t + w), (t - w) / (t + w)};
}

struct Filters {
    float a;     // low-pass coefficient
    Highpass hp; // White and Pink
};
// F1 from 0 to 100 % sets the low-pass note from 40 to 160. F2 sets the high-pass note from 16 to
// 160, where limitNote raises anything under 24. Crackles passes false because F2 is its density,
// and the high-pass values then stay 0 and unused.
Filters chunkFilters(const Frame &inFrame, int k, bool inHighpass) {
    const NoiseData &d = inFrame.data;
    const int j = inFrame.call.chunkControl(k);
    const float n1 = limitNote(percentOf(d.F1, d.F1Dpt, inFrame.call.control(d.F1Src, j)) * 120.0f + 40.0f);
    Filters f{lowpassCoefficient(inFrame.voice, n1, inFrame.call.context->inverseSampleRate), {0.0f, 0.0f}};
    if (inHighpass) {
        const float n2 =
            limitNote(percentOf(d.F2, d.F2Dpt, inFrame.call.control(d.F2Src, j)) * 144.0f + 16.0f);
        f.hp = highpassOf(n2, inFrame.call.context->sampleRate);
    }
    return f;
}

// Chunk k's filters of White and Pink, for Frame::eachSample.
auto bandFilters(const Frame &inFrame) {
    // Holds the frame by reference, so the returned function may only be used while that frame
    // lives; playForm keeps it through the whole form.
    return [&inFrame](int k) { return chunkFilters(inFrame, k, true); };
}

// One source's filter memories, kept in registers over the call and stored back at its end
// (the output buffers are floats too, so the compiler could not keep them otherwise).
struct Stream {
    // The members copy the memories when the Stream is built. A form therefore has to clear the
    // voice's memories first: zeros written later would be overwritten by the destructor.
    float &lowRef, &highRef;
    float low = lowRef, high = highRef;
    ~Stream() {
        lowRef = low;
        highRef = high;
    }
    // One-pole filter: a = 0 passes x unchanged, and the closer a comes to 1, the slower the
    // output follows.
    float lowpass(const Filters &f, float x) { return low = (1.0f - f.a) * x + f.a * low; }
    // Low-pass then high-pass; the high-pass input memory is the previous low-pass output.
    float bandpass(const Filters &f, float x) {
        // Has to be read before lowpass() overwrites it, otherwise the difference below would
        // always be 0.
        const float previous = low;
        const float y = lowpass(f, x);
        // y(n) = x * (low(n) - low(n - 1)) + r * y(n - 1), so a constant input dies away.
        return high = (y - previous) * f.hp.x + f.hp.r * high;
    }
};

// A float of the voice state kept in a register over the call.
struct Held {
    float &ref;
    float value = ref;
    // As with Stream, the value reaches the voice only when the scope ends; reading the voice's
    // field before that gives the old value.
    ~Held() { ref = value; }
};

// The generator's word in a generator set.
AM_GeneratorSet::Slot slotOf(AM_KNoise::Generator inGenerator) {
    // Works only while the Generator values and the slots from kNoiseWhiteA on are in the same
    // order.
    return static_cast<AM_GeneratorSet::Slot>(AM_GeneratorSet::kNoiseWhiteA + inGenerator);
}

// Takes a run of draws from the instance's generator: fill(x) advances a copy of the loaded
// state; one compare-exchange publishes its end, retried when another voice drew meanwhile.
template <class Fill> void drawShared(AM_KNoise::Generator inGenerator, Fill &&inFill) {
    // Since the fill can run again from another state, it must write its whole output afresh each
    // time and not add to earlier results.
    drawFromGenerator(slotOf(inGenerator), AM_KNoise::kGeneratorSeeds[inGenerator], inFill);
}

uint32_t lcgDraw(uint32_t &ioState) {
    ioState = AM_KNoise::lcgStep(ioState);
    return ioState & 0x7FFFFFu;
}

// Four steps of the generator at once: x(n + 4) = kA4 x(n) + kC4, so a run of draws is four
// independent multiply chains instead of one; the states are the plain sequence's.
constexpr uint32_t kA4 = 1664525u * 1664525u * 1664525u * 1664525u;
// Four steps from 0 leave just the additive part of the four-step formula. The assertion below
// checks the pair on a start value of 7.
constexpr uint32_t kC4 = AM_KNoise::lcgStep(AM_KNoise::lcgStep(AM_KNoise::lcgStep(AM_KNoise::lcgStep(0u))));
static_assert(kA4 * 7u + kC4 ==
              AM_KNoise::lcgStep(AM_KNoise::lcgStep(AM_KNoise::lcgStep(AM_KNoise::lcgStep(7u)))));

// inCount (a multiple of 4) draws from ioState into outDraws; ioState ends at the last state.
void lcgRun(uint32_t &ioState, uint32_t *outDraws, int inCount) {
    // The four lanes start at the next four states of the plain sequence; each then jumps four
    // states at a time.
    uint32_t x[4];
    x[0] = AM_KNoise::lcgStep(ioState);
    for (int i = 1; i < 4; ++i)
        x[i] = AM_KNoise::lcgStep(x[i - 1]);
    // Works in whole groups: a count of 6 would write 8 draws and advance the state by 8. A count
    // of 0 leaves the state alone.
    for (int i = 0; i < inCount; i += 4) {
        for (int k = 0; k < 4; ++k) {
            outDraws[i + k] = x[k] & 0x7FFFFFu;
            // Stored before the lane jumps ahead, so after the last group ioState is the state of
            // the last draw handed out and the next run continues without a gap or a repeat.
            ioState = x[k];
            x[k] = kA4 * x[k] + kC4;
        }
    }
}

// Used by the crackle forms before anything else. A value that isNormalOrZero refuses would
// otherwise be fed back by the recursive filter from one sample to the next.
void flushMemories(NoiseVoice &ioVoice) {
    for (float *v :
         {&ioVoice.lowA, &ioVoice.lowB, &ioVoice.highA, &ioVoice.highB, &ioVoice.levelA, &ioVoice.levelB})
        if (!AM_math::isNormalOrZero(*v))
            *v = 0.0f;
}

// A form's call: the frame, its silence path and its end around the form's own work.
template <class Form>
void playForm(int inSources, int *inStart, int *inCount, ModuleProcessContext *inEntry,
              AM_RenderContext *inContext, Form &&inForm) {
    Frame f(inStart, inCount, inEntry, inContext, inSources);
    // A silent call ends here: the form doesn't run, so it draws nothing and leaves its filter
    // memories as they were.
    if (!f.sounding())
        return;
    // The form's Stream and Held objects are destroyed when it returns, so the voice holds the new
    // memories by the time finish() runs.
    inForm(f, f.voice);
    f.finish();
}

// --- pink rows -----------------------------------------------------------------------------------

// The row replaced at sample n of the call (groups of four): 0, 1, 0, then the schedule's row
// with the counter raised first. Stream B reads the schedule 37 entries on.
struct PinkRows {
    // Refers to the voice's own counter, so the schedule goes on across calls. next() has to be
    // called once per sample, with n counted from 0 in each call.
    int32_t &counter;
    int rowA = 0, rowB = 0;
    void next(int n) {
        switch (n & 3) {
        case 0:
        case 2:
            rowA = rowB = 0;
            break;
        case 1:
            rowA = rowB = 1;
            break;
        default:
            // Wraps from 255 to 0, the length of the schedule. From counter 0, sample 3 raises it
            // to 1: stream A replaces row 3 (entry 1) and stream B row 2 (entry 38).
            counter = (counter + 1) & 255;
            rowA = kPinkSchedule[static_cast<size_t>(counter)];
            rowB = kPinkSchedule[static_cast<size_t>((counter + 37) & 255)];
            break;
        }
    }
};

float replaceRow(float *ioRows, float &ioSum, int inRow, float inValue) {
    // Keeps the total current with one subtraction and one addition instead of a sum over all
    // rows. The old row value is needed here, so the row is overwritten afterwards.
    ioSum = ioSum - ioRows[inRow] + inValue;
    ioRows[inRow] = inValue;
    return ioSum;
}

// A full sum, taken when a voice starts; it removes the rounding error that replaceRow's running
// total gathers.
float rowSum(const float *inRows) {
    float sum = 0.0f;
    for (int i = 0; i < kPinkRows; ++i)
        sum += inRows[i];
    return sum;
}

} // namespace

AM_KNoise::AM_KNoise(AM_AudioMan *inAudioMan, const char *inName, bool inPerVoice)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_AudioModule | AM_Type_Switchable | AM_Type_GridHintA | (inPerVoice ? AM_Type_PerVoice : 0),
          kParamCount, 2, 0, 0);
}

void AM_KNoise::initData(AM_RenderContext *) {
    if (NoiseData *data = noiseData())
        data->KVsc = kNoiseFmDefaultZones;
}

ModuleTable AM_KNoise::moduleTable() {
    return kNoiseRows;
}

int32_t AM_KNoise::roundedType(float inValue) {
    // Rounds halves up for positive values: 1.5 gives 2 and 1.4 gives 1.
    const float t = std::trunc(inValue + 0.5f);
    // Converting NaN or a float outside the int32 range is undefined, so NaN becomes 0 and the
    // rest is clamped. 2147483520 is the largest float below 2^31.
    return std::isnan(t) ? 0 : static_cast<int32_t>(std::clamp(t, -2147483648.0f, 2147483520.0f));
}

void AM_KNoise::parameterChanged(int inIndex, float &ioValue, float) {
    // Type is the only parameter handled here. The relaxed store keeps the write of this word
    // indivisible but orders no other field with it.
    if (inIndex == kType)
        if (NoiseData *data = noiseData())
            std::atomic_ref<int32_t>(data->Type).store(roundedType(ioValue), std::memory_order_relaxed);
}

void AM_KNoise::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    // Only marks the voice; no filter memory is cleared here. Events for a voice out of range, or
    // before the voice states exist, are dropped.
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        noiseVoice(inVoice)->resetFlag = 1;
}

void AM_KNoise::reset(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    // Runs at least once, so the first state is reset even when the voice count is 0.
    for (int v = 0; v < std::max(myVoiceCount, 1); ++v) {
        NoiseVoice *voice = noiseVoice(v);
        voice->resetFlag = 1;
        std::fill_n(voice->pinkRowsA, 10, 0.0f);
    }
}

ModuleProcessFn AM_KNoise::getProcessFunction(AM_RenderContext *) {
    static constexpr ModuleProcessFn kForms[2][4] = {
        {&processWhite, &processPink, &processDigital, &processCrackles},
        {&processWhitePoly, &processPinkPoly, &processDigitalPoly, &processCracklesPoly}};
    // The form number is Type + 100 Poly; any other number plays White.
    const NoiseData *data = noiseData();
    // Type 2 with Poly 1 gives 102, which splits into row 1, column 2: processDigitalPoly. Type 7
    // gives column 7 and Poly 2 gives column 100; both are past the table and play White in one
    // stream, as does missing data.
    const int32_t form = data ? data->Type + 100 * data->Poly : 0;
    const int poly = form >= 100 ? 1 : 0, type = form - 100 * poly;
    return form >= 0 && type < 4 ? kForms[poly][type] : &processWhite;
}

// (|n - 24| + 184 - |n - 160|) / 2.
float AM_KNoise::limitNote(float n) {
    // A clamp to 24..160 without branches: n = 60 gives (36 + 184 - 100) / 2 = 60, n = 0 gives 24
    // and n = 200 gives 160.
    return (std::fabs(n - 24.0f) + 184.0f - std::fabs(n - 160.0f)) * 0.5f;
}

float AM_KNoise::lowpassCoefficient(float inNote, float inInverseRate) {
    // Above Nyquist the cosine would fold back and darken the noise as the cutoff rises.
    const float w =
        AM_math::belowNyquist(2.0f * 3.14159274f * AM_math::NoteToFrequency(inNote) * inInverseRate);
    // Solves the one-pole filter for half power at w. At w = pi / 2, b is 2 and a is 2 - sqrt(3) =
    // 0.268; at w = 0, a is 1 and the filter holds its value.
    const float b = 2.0f - cosf(w);
    float a = b - sqrtf(b * b - 1.0f);
    // Kept as the sound has it: above note 150 the coefficient scales by (n - 150) / 10, so it
    // drops to nearly 0 just above 150 and is back to its plain value at 160.
    if (inNote > 150.0f)
        a *= (inNote - 150.0f) * 0.1f;
    return a;
}

uint32_t AM_KNoise::generatorState(Generator inGenerator) {
    const uint64_t stored =
        AM_GeneratorSet::processWide().word(slotOf(inGenerator)).load(std::memory_order_relaxed);
    // Words are stored XORed with the generator's seed, so a word of 0 reads as the seed itself.
    // setGeneratorState applies the same XOR, and both must stay in step with the seed drawShared
    // passes.
    return static_cast<uint32_t>(stored ^ kGeneratorSeeds[inGenerator]);
}
void AM_KNoise::setGeneratorState(Generator inGenerator, uint32_t inState) {
    AM_GeneratorSet::processWide()
        .word(slotOf(inGenerator))
        .store(inState ^ kGeneratorSeeds[inGenerator], std::memory_order_relaxed);
}
// Puts each word back to 0, the stored form of its seed, in the set the whole process uses; this
// reaches beyond one module.
void AM_KNoise::resetGenerators() {
    for (int g = 0; g < kGenerators; ++g)
        setGeneratorState(static_cast<Generator>(g), kGeneratorSeeds[g]);
}
const int32_t *AM_KNoise::pinkSchedule() {
    return kPinkSchedule.data();
}

// --- White -------------------------------------------------------------------------------------

void AM_KNoise::processWhite(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                             AM_RenderContext *inContext) {
    playForm(1, inStart, inCount, inEntry, inContext, [](const Frame &f, NoiseVoice &v) {
        noise::VoiceGenerator gen(v);
        // Cleared before the Stream below copies them, so a new note doesn't begin with the tail
        // of the last one.
        if (f.starting)
            v.lowA = v.highA = 0.0f;
        Stream a{v.lowA, v.highA};
        f.eachSample(bandFilters(f), [&](int n, const Filters &filters) {
            f.add(n, 0, a.bandpass(filters, bipolar(gen.draw())));
        });
    });
}

void AM_KNoise::processWhitePoly(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    playForm(2, inStart, inCount, inEntry, inContext, [](const Frame &f, NoiseVoice &v) {
        if (f.starting)
            v.lowA = v.highA = v.lowB = v.highB = 0.0f;
        // lcgRun fills these in fours, so the sample count of a call has to be a multiple of 4 and
        // at most kBlockSamples.
        uint32_t drawsA[kBlockSamples], drawsB[kBlockSamples];
        const int samples = f.call.samples;
        // Each stream has its own generator, so the two don't share a sequence.
        drawShared(AM_KNoise::kWhitePolyA, [&](uint32_t &x) { lcgRun(x, drawsA, samples); });
        drawShared(AM_KNoise::kWhitePolyB, [&](uint32_t &x) { lcgRun(x, drawsB, samples); });
        Stream a{v.lowA, v.highA}, b{v.lowB, v.highB};
        f.eachSample(bandFilters(f), [&](int n, const Filters &filters) {
            const float ya = a.bandpass(filters, bipolar(drawsA[n]));
            f.add2(n, ya, b.bandpass(filters, bipolar(drawsB[n])));
        });
    });
}

// --- Pink --------------------------------------------------------------------------------------

void AM_KNoise::processPink(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    playForm(1, inStart, inCount, inEntry, inContext, [](const Frame &f, NoiseVoice &v) {
        noise::VoiceGenerator gen(v);
        if (f.starting) {
            v.lowA = v.highA = 0.0f;
            // The rows themselves are kept from the last note; only their total is taken anew.
            v.pinkSumA = rowSum(v.pinkRowsA);
        }
        Stream a{v.lowA, v.highA};
        Held sumA{v.pinkSumA};
        PinkRows rows{v.pinkCounter};
        f.eachSample(bandFilters(f), [&](int n, const Filters &filters) {
            rows.next(n);
            // Two draws per sample in a fixed order: the first replaces a row, the second is the
            // white part. Exchanging them would change the sequence heard.
            const float sum = replaceRow(v.pinkRowsA, sumA.value, rows.rowA, pinkValue(gen.draw()));
            const float white = pinkValue(gen.draw());
            f.add(n, 0, a.bandpass(filters, white + sum));
        });
    });
}

void AM_KNoise::processPinkPoly(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    playForm(2, inStart, inCount, inEntry, inContext, [](const Frame &f, NoiseVoice &v) {
        if (f.starting) {
            v.lowA = v.highA = v.lowB = v.highB = 0.0f;
            v.pinkSumA = rowSum(v.pinkRowsA);
            v.pinkSumB = rowSum(v.pinkRowsB);
        }
        // Four draws per sample: row A, white A, row B, white B. Sample 5 uses draws 20 to 23.
        uint32_t draws[4 * kBlockSamples];
        const int count = 4 * f.call.samples;
        drawShared(AM_KNoise::kPinkPoly, [&](uint32_t &x) { lcgRun(x, draws, count); });
        Stream a{v.lowA, v.highA}, b{v.lowB, v.highB};
        Held heldA{v.pinkSumA}, heldB{v.pinkSumB};
        // One counter serves both streams; the offset in PinkRows makes their slow rows change at
        // different times.
        PinkRows rows{v.pinkCounter};
        f.eachSample(bandFilters(f), [&](int n, const Filters &filters) {
            rows.next(n);
            const uint32_t *d = draws + 4 * n;
            const float sumA = replaceRow(v.pinkRowsA, heldA.value, rows.rowA, pinkValue(d[0]));
            const float ya = a.bandpass(filters, pinkValue(d[1]) + sumA);
            const float sumB = replaceRow(v.pinkRowsB, heldB.value, rows.rowB, pinkValue(d[2]));
            f.add2(n, ya, b.bandpass(filters, pinkValue(d[3]) + sumB));
        });
    });
}

// --- Digital -----------------------------------------------------------------------------------

namespace {

struct Clock {
    float increment, threshold;
};
// F1 from 0 to 100 % sets the clock note from 60 to 160, and the increment is in cycles per
// sample. The threshold is capped at 1 but has no lower limit: at 0 or below, each draw passes it.
Clock digitalClock(const Frame &inFrame, int k) {
    const NoiseData &d = inFrame.data;
    const int j = inFrame.call.chunkControl(k);
    const float note = limitNote(percentOf(d.F1, d.F1Dpt, inFrame.call.control(d.F1Src, j)) * 100.0f + 60.0f);
    const float q = percentOf(d.F2, d.F2Dpt, inFrame.call.control(d.F2Src, j));
    return {AM_math::NoteToFrequency(note) * inFrame.call.context->inverseSampleRate, q > 1.0f ? 1.0f : q};
}

// An event starts a pulse only while no pulse sounds.
void trigger(float &ioLevel, float u, float inThreshold) {
    // The cube makes events rare: a threshold of 0.5 needs |u| of at least 0.794. While a level is
    // still above 0, the event is lost, not postponed.
    if (std::fabs(u * u * u) >= inThreshold && ioLevel <= 0.0f)
        ioLevel = 1.0f;
}

// Each clock wrap lowers the level by 1e-9; flush-to-zero makes it 0 on the fifth.
constexpr float kPulseDecay = 1.0e-9f;

} // namespace

void AM_KNoise::processDigital(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    playForm(1, inStart, inCount, inEntry, inContext, [](const Frame &f, NoiseVoice &v) {
        noise::VoiceGenerator gen(v);
        if (f.starting)
            v.levelA = v.digitalClock = 0.0f;
        Held level{v.levelA}, phase{v.digitalClock};
        const auto clockAt = [&f](int k) { return digitalClock(f, k); };
        f.eachSample(clockAt, [&](int n, const Clock &clock) {
            // Comes before the output, so a pulse is heard in the sample that starts it.
            trigger(level.value, bipolar(gen.draw()), clock.threshold);
            phase.value += clock.increment;
            f.add(n, 0, level.value);
            if (phase.value > 1.0f) {
                // Subtracting 1 instead of clearing keeps the fraction, so the average clock rate
                // stays exact. One sample takes at most one wrap.
                phase.value -= 1.0f;
                // After the first wrap the pulse is inaudible at 1e-9 but still above 0, so
                // trigger() refuses a new one until the later wraps have brought the level to 0.
                level.value *= kPulseDecay;
            }
        });
    });
}

void AM_KNoise::processDigitalPoly(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext) {
    playForm(2, inStart, inCount, inEntry, inContext, [](const Frame &f, NoiseVoice &v) {
        noise::VoiceGenerator gen(v);
        if (f.starting)
            v.levelA = v.levelB = v.digitalClock = 0.0f;
        Held levelA{v.levelA}, levelB{v.levelB}, phase{v.digitalClock};
        const auto clockAt = [&f](int k) { return digitalClock(f, k); };
        f.eachSample(clockAt, [&](int n, const Clock &clock) {
            // Both streams draw from the voice's generator, A before B, and share the clock and
            // threshold; only their events differ.
            trigger(levelA.value, bipolar(gen.draw()), clock.threshold);
            trigger(levelB.value, bipolar(gen.draw()), clock.threshold);
            phase.value += clock.increment;
            if (phase.value > 1.0f) {
                phase.value -= 1.0f;
                levelA.value *= kPulseDecay;
                levelB.value *= kPulseDecay;
            }
            // Written after the wrap, unlike in processDigital: the sample in which the clock
            // wraps already carries the lowered level.
            f.add2(n, levelA.value, levelB.value);
        });
    });
}

// --- Crackles ----------------------------------------------------------------------------------

namespace {

struct Density {
    float d, g;
    float impulse(float u) const {
        const float c = u * (u * u);
        // The cube keeps the sign of u, and g brings the peak back to about 1: with d = 0.875, g
        // is 7.94 and u = 1 gives 0.125 * 7.94 = 0.99.
        return std::fabs(c) >= d ? (std::fabs(c) - d) * (c * g) : 0.0f;
    }
};
Density crackleDensity(const Frame &inFrame, int k) {
    const NoiseData &data = inFrame.data;
    const float p =
        percentOf(data.F2, data.F2Dpt, inFrame.call.control(data.F2Src, inFrame.call.chunkControl(k)));
    // Capped above only; a NaN fails the comparison and counts as 1.
    const float s = 1.0f - (p < 1.0f ? p : 1.0f);
    // p = 0.5 gives s = 0.5 and d = 0.875, p = 0 gives d = 0, where each draw fires. The 0.001 in
    // the gain keeps the division finite at d = 1.
    const float d = 1.0f - s * s * s;
    return {d, 1.0f / (1.001f - d)};
}

} // namespace

void AM_KNoise::processCrackles(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    flushMemories(*static_cast<NoiseVoice *>(inEntry->voiceState));
    playForm(1, inStart, inCount, inEntry, inContext, [](const Frame &f, NoiseVoice &v) {
        noise::VoiceGenerator gen(v);
        // The high-pass isn't used here, so its memory needs no clearing; the Stream writes it
        // back unchanged.
        if (f.starting)
            v.lowA = 0.0f;
        Stream a{v.lowA, v.highA};
        const auto chunk = [&f](int k) { return std::pair{chunkFilters(f, k, false), crackleDensity(f, k)}; };
        f.eachSample(chunk, [&](int n, const std::pair<Filters, Density> &c) {
            f.add(n, 0, a.lowpass(c.first, c.second.impulse(bipolar(gen.draw()))));
        });
    });
}

void AM_KNoise::processCracklesPoly(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                    AM_RenderContext *inContext) {
    flushMemories(*static_cast<NoiseVoice *>(inEntry->voiceState));
    playForm(2, inStart, inCount, inEntry, inContext, [](const Frame &f, NoiseVoice &v) {
        if (f.starting)
            v.lowA = v.lowB = 0.0f;
        // Worked out before the draws, so a repeated fill only reads them. One entry per chunk of
        // 16 samples: sample 17 uses entry 1.
        Density densities[4];
        for (int k = 0; k < f.call.chunks; ++k)
            densities[k] = crackleDensity(f, k);
        // The impulses and their splits: a split is drawn only when the impulse fires.
        float impulses[kBlockSamples], splits[kBlockSamples];
        const int samples = f.call.samples;
        // A sample takes one draw or two, so the fixed-length lcgRun can't serve here.
        drawShared(AM_KNoise::kCracklePoly, [&](uint32_t &x) {
            for (int n = 0; n < samples; ++n) {
                const Density &density = densities[n / 16];
                const float u = bipolar(lcgDraw(x));
                impulses[n] = density.impulse(u);
                // The same test, with the same grouping of the product, as in Density::impulse, so
                // both agree on whether the sample fires.
                splits[n] = std::fabs(u * (u * u)) >= density.d ? unitValue(lcgDraw(x)) : 0.0f;
            }
        });
        Stream a{v.lowA, v.highA}, b{v.lowB, v.highB};
        f.eachSample([&f](int k) { return chunkFilters(f, k, false); },
                     [&](int n, const Filters &filters) {
                         // The split shares one impulse between the streams: 0.8 with a split of
                         // 0.25 sends 0.6 to A and 0.2 to B, and the sum stays 0.8.
                         const float ya = a.lowpass(filters, (1.0f - splits[n]) * impulses[n]);
                         f.add2(n, ya, b.lowpass(filters, splits[n] * impulses[n]));
                     });
    });
}
