// The modulation mapper: its stored table, the step choice by mode, the smoother and the
// band-limited map tables.

#include "voices/modulators/AM_ModMapper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_FFT.h"
#include "foundation/AM_SharedRandom.h"
#include "voices/modulators/MeterStore.h"
#include "voices/modulators/TwoPoleSmoother.h"

namespace {

using ParamFlag::kNotify;
using ParamFlag::kSourceSelector;

// Entry order is the stored value's meaning: index 0 must stay ModMapperMode::kKey and index 3
// kAlternate, since the row stores the list index and processMap switches on it.
const ValueNameList kModMapperModeNames[] = {{"Key"}, {"Map Smooth"}, {"Map Quantize"}, {"Alternate"}};
const ValueNameList kNumNames[] = {{"2"},  {"3"},  {"4"},  {"5"},  {"6"},  {"7"},  {"8"},  {"9"},  {"10"},
                                   {"11"}, {"12"}, {"16"}, {"24"}, {"32"}, {"48"}, {"64"}, {"96"}, {"128"}};

constexpr ModuleRow kModMapperRows[] = {
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 3, .def = 3},
              AM_FIELD(kData, ModMapperData, mode), kModMapperModeNames),
    moduleRow(1, {.key = "MSrc", .name = "MSrc", .type = k_int, .flags = kSourceSelector},
              AM_FIELD(kData, ModMapperData, source)),
    moduleRow(2,
              {.key = "Stps", .name = "Steps", .type = kArrayRowType, .max = 512, .def = 1, .flags = kNotify},
              AM_FIELD(kData, ModMapperData, steps)),
    moduleRow(3, {.key = "Run", .name = "Running", .type = k_meter, .max = 127},
              AM_FIELD(kData, ModMapperData, running)),
    moduleRow(4, {.key = "Num", .name = "Number", .type = k_int, .max = 17, .def = 17, .flags = kNotify},
              AM_FIELD(kData, ModMapperData, num), kNumNames),
};
// parameterChanged recognises the steps by the literal row index 2, so a reordered table needs
// that test changed with it.
static_assert(rowsInOrder(kModMapperRows));
constexpr int kModMapperRowCount = static_cast<int>(std::size(kModMapperRows));
static_assert(kModMapperRowCount == 5);

// Parallel to kNumNames: entry n here is the number shown by label n, so both lists change
// together. The largest entry equals the length of ModMapperData::steps, which keeps every index
// below the step count inside the array.
constexpr int kStepCounts[18] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96, 128};

// 10 tables of 2048 points plus 4 floats make 20484; allocateMapTable adds two buffers of 2048
// behind them, and buildMapTables finds those buffers through this same offset.
constexpr int kTableFloats = AM_ModMapper::kMapTables * AM_ModMapper::kMapPoints + 4;

// At 48000 Hz the argument is 2000 pi / 48000 = 0.1309, giving a coefficient of about 0.261. A
// higher sample rate gives a smaller coefficient.
float smoothingCoefficient(double inSecondsPerSample) {
    return float(2.0 * std::sin(2000.0 * std::numbers::pi * inSecondsPerSample));
}

} // namespace

// The clamp keeps a bad stored value inside the list: 11 gives 16 steps, while 40 is read as 17
// and gives 128.
int modMapperStepCount(int32_t inNum) {
    return kStepCounts[std::clamp(inNum, 0, 17)];
}

AM_ModMapper::AM_ModMapper(AM_AudioMan *inAudioMan, const char *inName) : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_PerVoice | AM_Type_ModSource, kModMapperRowCount, 0, 1, 1);
}

AM_ModMapper::~AM_ModMapper() = default;

void AM_ModMapper::initData(AM_RenderContext *inContext) {
    ModMapperData *d = data();
    d->outputRow = myFirstModSlot;
    const SourceUseBit use = sourceUseBit(inContext, myFirstModOutput);
    d->useMask = use.mask;
    d->useBit = use.bit;
    for (float &step : d->steps)
        step = AM_SharedRandom::next(-1.0f, 1.0f);
    // No chunk has been seen yet. The table pointer below is null unless allocateMapTable has
    // already run, and processMap then skips the table build.
    d->lastChunk = -1;
    d->mapTable = myMapTable.get();
}

ModuleTable AM_ModMapper::moduleTable() {
    return kModMapperRows;
}

void AM_ModMapper::parameterChanged(int inIndex, float &, float) {
    ModMapperData *d = data();
    if (!d)
        return;
    // Counts a change to any row, because Num alters the stretched table as much as the steps do.
    // processMap compares this counter with builtCounter and rebuilds when they differ.
    ++d->changeCounter;
    // std::clamp would let a value that is not a number through, so finiteness is tested first and
    // such a step becomes 0.
    if (inIndex == 2)
        for (float &step : d->steps)
            step = std::isfinite(step) ? std::clamp(step, -1.0f, 1.0f) : 0.0f;
}

void AM_ModMapper::voiceEvent(int inVoice, int inEvent, float, float inPitch, AM_RenderContext *) {
    if (inEvent != VoiceEvent::kStart || !myVoiceState || inVoice < 0 || inVoice >= myVoiceCount)
        return;
    auto &voice = *static_cast<ModMapperVoice *>(voiceStateOf(inVoice));
    // Clamping before rounding keeps the result within int32_t; a pitch of 60.4 gives key 60. The
    // flag set next stays pending until processMap renders this voice with its output in use.
    voice.key = std::isfinite(inPitch) ? int32_t(std::lround(std::clamp(inPitch, -1e6f, 1e6f))) : 0;
    voice.restartFlag = 1;
}

ModuleProcessFn AM_ModMapper::getProcessFunction(AM_RenderContext *) {
    return &processMap;
}

void AM_ModMapper::reset(AM_RenderContext *inContext) {
    ModMapperData *d = data();
    if (d) {
        // The instance owns the table and the data block only borrows the pointer, so it is handed
        // over again here.
        d->mapTable = myMapTable.get();
        // Again at every reset, so a new sample rate takes effect.
        d->coefficient = inContext && inContext->sampleRate > 0.0f
                             ? smoothingCoefficient(inContext->inverseSampleRateD)
                             : 0.0f;
    }
    // Each voice's next rendered span starts its smoother afresh and takes a new turn in the
    // rotation, as after a voice start.
    if (myVoiceState)
        for (int v = 0; v < myVoiceCount; ++v)
            static_cast<ModMapperVoice *>(voiceStateOf(v))->restartFlag = 1;
}

void AM_ModMapper::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    AM_AudioObject::getModOutputName(inOutput, outInfo);
    if (outInfo)
        outInfo->flags |= 0xa0001;
}

void AM_ModMapper::allocateMapTable() {
    // A second call keeps the buffers and their contents, so a pointer already handed out through
    // mapTable stays valid.
    if (!myMapTable) {
        myMapTable = std::make_unique<float[]>(kTableFloats + 2 * kMapPoints); // zeroed
        myFFT = std::make_unique<AM_FFT>(kMapPoints);
    }
    if (ModMapperData *d = data())
        d->mapTable = myMapTable.get();
}

const float *AM_ModMapper::mapTable(int inTable) const {
    if (!myMapTable || inTable < 0 || inTable >= kMapTables)
        return nullptr;
    return myMapTable.get() + inTable * kMapPoints;
}

// Table 0 holds the steps stretched over 2048 points; table t keeps its harmonics up to 2^(10 - t),
// scaled to table 0's peak. Clearing bins between the forward and the inverse transform gives the
// same tables under either sign convention of the spectrum.
void AM_ModMapper::buildMapTables(int inStepCount) {
    // Data, table and transform are used unchecked here; processMap calls this only once
    // data.mapTable is set.
    const ModMapperData &d = *data();
    float *tables = myMapTable.get();
    float *time = tables + kTableFloats, *spectrum = time + kMapPoints;
    float position = 0.0f;
    const float increment = float(inStepCount) / float(kMapPoints);
    float peak = 0.0f;
    for (int k = 0; k < kMapPoints; ++k) {
        // The minimum guards the last points against rounding in the summed position. With 128
        // steps each one covers 16 points, with 2 steps 1024.
        const int step = std::min(int(position), inStepCount - 1);
        tables[k] = d.steps[step];
        peak = std::max(peak, std::fabs(tables[k]));
        position += increment;
    }
    constexpr int kHalf = kMapPoints / 2;
    // c = 9 keeps harmonics up to 512 and fills table 1; c = 1 keeps two and fills table 9.
    for (int c = 9; c >= 1; --c) {
        // The transform reads a scratch copy, so table 0 stays the source for every round.
        std::memcpy(time, tables, sizeof(float) * kMapPoints);
        myFFT->forward(spectrum, time);
        // Real parts lie in the first half of the spectrum and imaginary parts in the second, so
        // both slots of a bin are cleared. Bin 0, the steps' mean, is kept.
        for (int f = (1 << c) + 1; f < kHalf; ++f)
            spectrum[f] = spectrum[kHalf + f] = 0.0f;
        spectrum[kHalf] = 0.0f; // the Nyquist value
        float *table = tables + (10 - c) * kMapPoints;
        myFFT->inverse(spectrum, table);
        float q = 0.0f;
        for (int k = 0; k < kMapPoints; ++k)
            q = std::max(q, std::fabs(table[k]));
        // All-zero steps leave q at 0, and dividing by it would spoil the table. Otherwise the
        // scaling also cancels any constant gain of the transform pair.
        if (q != 0.0f)
            for (int k = 0; k < kMapPoints; ++k)
                table[k] *= peak / q;
    }
}

void AM_ModMapper::processMap(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    ModMapperData &data = *static_cast<ModMapperData *>(inEntry->data);
    const int a = modMapperStepCount(data.num);
    data.stepCount = a;
    // This comes before the use check, so tables are brought up to date even while nobody reads
    // the output. Afterwards both counters are equal, and no rebuild follows until the next
    // parameter change.
    if (data.mapTable && data.builtCounter != data.changeCounter) {
        AM_AudioThreadLog::post("AM_ModMapperProcedure doing a tapable map! %.0f", double(a));
        data.builtCounter = ++data.changeCounter;
        static_cast<AM_ModMapper *>(inEntry->object)->buildMapTables(a);
    }
    if (!data.useMask || !(*data.useMask & data.useBit))
        return; // nobody reads the output
    if (data.outputRow <= 0 || data.outputRow >= inContext->controlRowCount)
        return;
    if (inContext->rowMarks)
        inContext->rowMarks[data.outputRow] = 1;
    // lastChunk belongs to the instance, not the voice, so the first voice rendered in a chunk
    // updates the Run meter and the others leave it alone.
    const bool newChunk = inContext->chunkCounter != data.lastChunk;
    data.lastChunk = inContext->chunkCounter;
    if (data.coefficient == 0.0f)
        data.coefficient = smoothingCoefficient(inContext->inverseSampleRateD);
    const float c = data.coefficient;

    ModMapperVoice &voice = *static_cast<ModMapperVoice *>(inEntry->voiceState);
    // The rotation is shared by all voices and is incremented before use: from 0 with 4 steps,
    // successive restarts get steps 1, 2, 3, 0. The flag is cleared only at the end, because the
    // smoother needs it too.
    if (voice.restartFlag)
        voice.rotationStep = ++data.rotation % a;

    // Start and count are in chunks of four control values: start 2 and count 3 address values 8
    // to 19.
    const int first = 4 * *inStart, values = 4 * *inCount;
    float *out = inContext->controlValues + data.outputRow * kControlValuesPerBlock + first;
    const float *source = data.source > 0 && data.source < inContext->controlRowCount
                              ? inContext->controlValues + data.source * kControlValuesPerBlock + first
                              : nullptr;
    // Scale and offset spread the source over 0..a. With 8 steps a bipolar source maps -1, 0, 1 to
    // 0, 4, 8; a unipolar 0.5 also maps to 4.
    const float m = isBipolarSource(*inContext, data.source) ? float(a) * 0.5f : float(a);
    const float o = isBipolarSource(*inContext, data.source) ? float(a) * 0.5f : 0.0f;
    // The value a control value maps to, kept between -1 and a + 1 (not a number as -1).
    auto mapped = [&](int inValue) {
        // The bounds keep the later conversion to int defined for huge or infinite sources, and
        // the comparison is false for a value that is not a number.
        const float e = m * (source ? source[inValue] : 0.0f) + o;
        return e >= -1.0f ? std::min(e, float(a) + 1.0f) : -1.0f;
    };

    int shown = 0;
    switch (data.mode) {
    case ModMapperMode::kKey:
        // The mask brings negative keys into 0..127 before the remainder. Key 60 with 16 steps
        // picks step 12.
        shown = (voice.key & 127) % a;
        std::fill_n(out, values, data.steps[shown]);
        break;
    case ModMapperMode::kMapSmooth:
        for (int v = 0; v < values; ++v) {
            const float e = mapped(v);
            // Values between -1 and 0 truncate to 0, so the negative branch is reached only at the
            // lower bound of -1.
            const int f = int(e); // toward zero
            if (f < 0) {
                out[v] = data.steps[0];
                shown = 0;
                continue;
            }
            // The last step has no successor and is held rather than blended into step 0. With 4
            // steps, 2.25 gives a quarter of the way from step 2 to step 3, while 3.6 gives step 3
            // itself.
            const int i = std::min(f, a - 1), j = f + 1 < a ? f + 1 : i;
            // Between the steps only: a value just below 0 does not reach past step 0.
            const float fraction = f < a ? std::max(e - float(f), 0.0f) : 0.0f;
            out[v] = data.steps[i] + (data.steps[j] - data.steps[i]) * fraction;
            shown = i;
        }
        break;
    case ModMapperMode::kMapQuantize:
        for (int v = 0; v < values; ++v) {
            // A source at full scale maps to a itself, one past the last step, so the clamp gives
            // it step a - 1.
            shown = std::clamp(int(mapped(v)), 0, a - 1);
            out[v] = data.steps[shown];
        }
        break;
    default:
        shown = voice.rotationStep;
        std::fill_n(out, values, data.steps[shown]);
        break;
    }
    if (newChunk)
        MeterStore::store(data.running, float(shown));

    // Starting the smoother on the first new value, at rest, keeps a restarted voice from gliding
    // out of the previous note's level. This has to follow the switch, which fills out[0].
    if (voice.restartFlag) {
        voice.restartFlag = 0;
        voice.velocity = 0.0f;
        voice.output = out[0];
    }
    TwoPoleSmoother::run(c, voice.output, voice.velocity, out, values);
}
