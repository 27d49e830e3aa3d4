// The pitch detector: its stored table, the cycle tracker and the analysis of a span.

#include "voices/modulators/AM_PitchDetector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "foundation/AM_math.h"
#include "voices/modulators/MeterStore.h"

namespace {

const ValueNameList kDetectorModeNames[] = {{"percussive"}, {"voiced"}, {"clear"}};
const ValueNameList kSourceNames[] = {{"left"}, {"right"}, {"monosum"}};

constexpr ModuleRow kDetectorRows[] = {
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 2},
              AM_FIELD(kData, PitchDetectorData, mode), kDetectorModeNames),
    moduleRow(1, {.key = "LowN", .name = "LowNote", .type = k_float, .max = 60, .def = 23},
              AM_FIELD(kData, PitchDetectorData, lowNote)),
    moduleRow(2, {.key = "HiN", .name = "HiNote", .type = k_float, .min = 61, .max = 100, .def = 96},
              AM_FIELD(kData, PitchDetectorData, highNote)),
    moduleRow(3, {.key = "Sens1", .name = "Sense1", .type = k_float, .max = 100, .def = 33.33f},
              AM_FIELD(kData, PitchDetectorData, sense1)),
    moduleRow(4, {.key = "Sens2", .name = "Sense2", .type = k_float, .max = 100, .def = 15},
              AM_FIELD(kData, PitchDetectorData, sense2)),
    moduleRow(5, {.key = "Sens3", .name = "Sense3", .type = k_float, .max = 100, .def = 30},
              AM_FIELD(kData, PitchDetectorData, sense3)),
    moduleRow(6, {.key = "Sens4", .name = "Sense4", .type = k_float, .max = 100, .def = 30},
              AM_FIELD(kData, PitchDetectorData, sense4)),
    moduleRow(7, {.key = "VMet", .name = "volMeter", .type = k_meter, .max = 1},
              AM_FIELD(kData, PitchDetectorData, volumeMeter)),
    moduleRow(8, {.key = "pnes", .name = "pitchness", .type = k_meter, .max = 1},
              AM_FIELD(kData, PitchDetectorData, pitchnessMeter)),
    moduleRow(9, {.key = "PMet", .name = "pitchMeter", .type = k_meter, .max = 127},
              AM_FIELD(kData, PitchDetectorData, pitchMeter)),
    moduleRow(10, {.key = "Sense", .name = "Sense", .type = k_float, .max = 100, .def = 30},
              AM_FIELD(kData, PitchDetectorData, sense)),
    moduleRow(11, {.key = "PSens", .name = "PitchnessSense", .type = k_float, .max = 100, .def = 50},
              AM_FIELD(kData, PitchDetectorData, pitchnessSense)),
    moduleRow(12, {.key = "SSens", .name = "EssSense", .type = k_float, .max = 100, .def = 50},
              AM_FIELD(kData, PitchDetectorData, essSense)),
    moduleRow(13, {.key = "SMet", .name = "essMeter", .type = k_meter, .max = 1},
              AM_FIELD(kData, PitchDetectorData, essMeter)),
    moduleRow(14, {.key = "TSens", .name = "TransientSense", .type = k_float, .max = 100, .def = 50},
              AM_FIELD(kData, PitchDetectorData, transientSense)),
    moduleRow(15, {.key = "TDecay", .name = "TransDecay", .type = k_float, .max = 100, .def = 50},
              AM_FIELD(kData, PitchDetectorData, transientDecay)),
    moduleRow(16, {.key = "TMet", .name = "TransMeter", .type = k_meter, .max = 1},
              AM_FIELD(kData, PitchDetectorData, transientMeter)),
    moduleRow(17, {.key = "TEss", .name = "TransEss", .type = k_int, .max = 1},
              AM_FIELD(kData, PitchDetectorData, transientEss)),
    moduleRow(18, {.key = "InSrc", .name = "InputSource", .type = k_int, .max = 2},
              AM_FIELD(kData, PitchDetectorData, inputSource), kSourceNames),
};
static_assert(rowsInOrder(kDetectorRows));
constexpr int kDetectorRowCount = static_cast<int>(std::size(kDetectorRows));

// Event slots of the tracker.
enum Slot { kRising = 0, kAbove = 1, kFalling = 3, kBelow = 4 };
// Candidate periods, by the event that measures them.
enum Candidate {
    kRisingPeriod = 0,
    kAbovePeriod,
    kMaximumPeriod,
    kFallingPeriod,
    kBelowPeriod,
    kMinimumPeriod
};

float ringMean(const float (&inRing)[4]) {
    return (inRing[0] + inRing[1] + inRing[2] + inRing[3]) * 0.25f;
}

// Forgets everything the tracker learnt: counters, sums, extremes, times, candidates, rings, history.
void clearTracker(PitchTracker &t) {
    t.state = 0;
    t.sampleCounter = 0;
    t.sinceEvent = 0;
    std::fill(std::begin(t.sums), std::end(t.sums), 0.0f);
    std::fill(std::begin(t.extremes), std::end(t.extremes), 0.0f);
    std::fill(std::begin(t.eventTimes), std::end(t.eventTimes), int64_t{0});
    std::fill(std::begin(t.candidates), std::end(t.candidates), int64_t{0});
    t.extreme = 0.0f;
    t.extremeTime = t.minimumTime = t.maximumTime = 0;
    t.previousMinimum = t.previousMaximum = 0.0f;
    t.maximaIndex = t.minimaIndex = 0;
    std::fill(std::begin(t.maxima), std::end(t.maxima), 0.0f);
    std::fill(std::begin(t.minima), std::end(t.minima), 0.0f);
    t.historyIndex = 0;
    std::fill(std::begin(t.history), std::end(t.history), 0.0f);
}

// The thresholds and the integral limit of the tracker.
struct Thresholds {
    float above, below, integral;
};

// One filtered sample through the tracker; true when it made an event.
bool track(PitchTracker &t, float y, Thresholds &ioThr, float inSense1) {
    const int64_t k = t.sampleCounter;
    const float limit = ioThr.integral;
    bool event = false;
    switch (t.state) {
    case 0:
        if (y < t.extreme) {
            t.extreme = y;
            t.extremeTime = k;
        }
        if (y > 0.0f && t.previous <= 0.0f) {
            // The minimum of this cycle against the previous one.
            t.candidates[kMinimumPeriod] = t.extreme > -4.0f * std::fabs(t.extreme - t.previousMinimum)
                                               ? 0
                                               : t.extremeTime - t.minimumTime;
            t.previousMinimum = t.extreme;
            t.minimumTime = t.extremeTime;
            t.minima[t.minimaIndex] = t.extreme;
            t.minimaIndex = (t.minimaIndex + 1) & 3;
            t.candidates[kRisingPeriod] = std::fabs(t.sums[kRising]) >= limit ? 0 : k - t.eventTimes[kRising];
            t.eventTimes[kRising] = k;
            t.sums[kRising] = 0.0f;
            t.sinceEvent = 0;
            ioThr.below = ringMean(t.minima) * inSense1 / 100.0f;
            t.state = 1;
            event = true;
        }
        break;
    case 1:
        if (y > ioThr.above) {
            const bool similar =
                y >= 4.0f * std::fabs(y - t.extremes[kAbove]) && std::fabs(t.sums[kAbove]) <= limit;
            t.candidates[kAbovePeriod] = similar ? k - t.eventTimes[kAbove] : 0;
            t.eventTimes[kAbove] = k;
            t.extremes[kAbove] = y;
            t.sums[kAbove] = 0.0f;
            t.extreme = y;
            t.extremeTime = k;
            t.state = 3;
            event = true;
        }
        break;
    case 3:
        if (y > t.extreme) {
            t.extreme = y;
            t.extremeTime = k;
        }
        if (y < 0.0f && t.previous >= 0.0f) {
            t.candidates[kMaximumPeriod] = t.extreme >= 4.0f * std::fabs(t.extreme - t.previousMaximum)
                                               ? t.extremeTime - t.maximumTime
                                               : 0;
            t.previousMaximum = t.extreme;
            t.maximumTime = t.extremeTime;
            t.maxima[t.maximaIndex] = t.extreme;
            t.maximaIndex = (t.maximaIndex + 1) & 3;
            t.candidates[kFallingPeriod] =
                std::fabs(t.sums[kFalling]) >= limit ? 0 : k - t.eventTimes[kFalling];
            t.eventTimes[kFalling] = k;
            t.sums[kFalling] = 0.0f;
            ioThr.above = ringMean(t.maxima) * inSense1 / 100.0f;
            t.state = 4;
            event = true;
        }
        break;
    default: // 4
        if (y < ioThr.below) {
            const bool dissimilar =
                y > -4.0f * std::fabs(y - t.extremes[kBelow]) || std::fabs(t.sums[kBelow]) > limit;
            t.candidates[kBelowPeriod] = dissimilar ? 0 : k - t.eventTimes[kBelow];
            t.eventTimes[kBelow] = k;
            t.extremes[kBelow] = y;
            t.sums[kBelow] = 0.0f;
            t.extreme = y;
            t.extremeTime = k;
            t.state = 0;
            event = true;
        }
        break;
    }
    t.previous = y;
    return event;
}

// Takes a detected note when it lies in the range and enough history agrees.
void takeNote(PitchTracker &t, const PitchDetectorData &d, float inNote, int inAgreementsNeeded,
              float inDecay) {
    const float tolerance = d.sense4 / 100.0f;
    int agreements = 0;
    float sum = inNote;
    // The three oldest of the four history pitches (the ring's next slot is the oldest).
    for (int i = 0; i < 3; ++i) {
        const float h = t.history[(t.historyIndex + i) & 3];
        if (std::fabs(h - inNote) <= tolerance) {
            ++agreements;
            sum += h;
        }
    }
    if (agreements >= inAgreementsNeeded) {
        t.pitchness = 1.0f;
        t.pitch = sum / float(agreements + 1);
    } else {
        t.pitchness *= inDecay;
    }
    t.history[t.historyIndex] = inNote;
    t.historyIndex = (t.historyIndex + 1) & 3;
}

} // namespace

double pitchDetectorPeriod(const int64_t *inCandidates, int inMoreThan) {
    int count = 0;
    int64_t sum = 0, smallest = INT64_MAX, largest = INT64_MIN;
    for (int k = 0; k < 6; ++k) {
        const int64_t c = inCandidates[k];
        if (c == 0)
            continue;
        ++count;
        sum += c;
        smallest = std::min(smallest, c);
        largest = std::max(largest, c);
    }
    if (count <= inMoreThan)
        return 0.0;
    return double(sum - smallest - largest) / double(count - 2);
}

float pitchDetectorDb(float inValue) {
    if (inValue <= 0.0f)
        return 0.0f;
    return inValue < 0.00001f ? -120.0f : AM_math::fastLog2(inValue) * 6.0377364f;
}

AM_PitchDetector::AM_PitchDetector(AM_AudioMan *inAudioMan, const char *inName)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_Switchable | AM_Type_ModSource, kDetectorRowCount, 0, 4, 4);
}

void AM_PitchDetector::initData(AM_RenderContext *inContext) {
    auto *d = static_cast<PitchDetectorData *>(myData);
    d->outputRow = myFirstModSlot;
    d->useMask = nullptr;
    d->useBits = 0;
    if (inContext && myFirstModOutput >= 1 && myFirstModOutput + 1 <= 23) {
        d->useMask = &inContext->sourcesInUse[0];
        d->useBits = 3u << (myFirstModOutput - 1);
    }
}

ModuleTable AM_PitchDetector::moduleTable() {
    return kDetectorRows;
}

ModuleProcessFn AM_PitchDetector::getProcessFunction(AM_RenderContext *) {
    return &analyse;
}

void AM_PitchDetector::reset(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v)
        static_cast<PitchTracker *>(voiceStateOf(v))->resetFlag = 1;
}

void AM_PitchDetector::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    static constexpr struct {
        const char *name;
        int32_t flags;
    } kOutputs[] = {
        {"PitchTrk", 0xb0001}, {"Pitchness", 0xa0000}, {"Essness", 0xa0000}, {"Transient", 0xd0000}};
    if (!outInfo)
        return;
    const auto &o = kOutputs[std::clamp(inOutput, 0, 3)];
    std::memset(outInfo->name, 0, sizeof outInfo->name);
    std::strncpy(outInfo->name, o.name, sizeof outInfo->name - 1);
    outInfo->flags = o.flags;
    outInfo->one = 1;
}

void AM_PitchDetector::analyse(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    PitchDetectorData &d = *static_cast<PitchDetectorData *>(inEntry->data);
    PitchTracker &t = *static_cast<PitchTracker *>(inEntry->voiceState);
    const int first = *inStart * kChunkSamples, n = *inCount * kChunkSamples, values = *inCount * 4;
    const float sr = inContext->sampleRate, sps = inContext->inverseSampleRate;

    const float *left = inContext->audioPool + inEntry->inputChannel * kBlockSamples + first;
    const float *x = left;
    if (d.inputSource == 1) {
        x = left + kBlockSamples;
    } else if (d.inputSource == 2) {
        for (int i = 0; i < n; ++i)
            t.monoSum[i] = left[i] + left[i + kBlockSamples];
        x = t.monoSum;
    }

    const float threshold = -24.0f - 0.72f * d.sense;
    const float v = std::exp(AM_math::kLn001 / (sr * 0.007f));
    const bool wasReset = t.resetFlag != 0;
    if (wasReset)
        t.pitch = (d.lowNote + d.highNote) * 0.5f;
    Thresholds thr{ringMean(t.maxima) * d.sense1 / 100.0f, ringMean(t.minima) * d.sense1 / 100.0f,
                   d.sense1 / 10.0f};
    const float cutoff = d.sense3 + 50.0f, resonance = 0.0f, gain = 0.0f;
    AM_Biquad::setLowpass(&cutoff, &resonance, &gain, &t.lowpass, sps, wasReset ? 1 : 0, 0.0f);

    // Transient detector over the raw input.
    const float attack = std::exp(AM_math::kLn001 / (0.0155f * sr)),
                release = std::exp(AM_math::kLn001 / (0.3155f * sr));
    const float decay =
        std::exp(AM_math::kLn001 / ((AM_math::fastExp2(d.transientDecay / 10.0f) - 0.9f) * 0.02f * sr));
    const float rise = 13.0f - 0.12f * d.transientSense;
    const int row = d.outputRow;
    const bool rowsThere = row > 0 && row + 3 < inContext->controlRowCount;
    float *rowValues =
        rowsThere ? inContext->controlValues + row * kControlValuesPerBlock + 4 * *inStart : nullptr;
    bool essFlag = false, anyEvent = false;

    const float f = 2.0f * std::sin(15079.6455f / sr), dcPole = 1.0f - 126.0f / sr;
    for (int i = 0; i < n; ++i) {
        const float s = x[i];
        t.transientEnvelope = s + (t.transientEnvelope - s) * (s > t.transientEnvelope ? attack : release);
        if (s > t.transientEnvelope) {
            const float db = pitchDetectorDb(s);
            if (db - pitchDetectorDb(t.transientEnvelope) > rise && db > threshold) {
                t.transientValue = 1.0f;
                essFlag = essFlag || d.transientEss != 0;
            }
        }
        t.transientValue *= decay;
        if (rowValues)
            rowValues[3 * kControlValuesPerBlock + i / 4] = t.transientValue;

        t.dcOutput = dcPole * t.dcOutput + (s - t.dcInput);
        t.dcInput = s;
        const float dc = t.dcOutput;
        const float y = t.lowpass.processSample(0, dc);
        ++t.sampleCounter;
        ++t.sinceEvent;
        for (float &sum : t.sums)
            sum += y;
        t.sibilanceLow += f * t.sibilanceBand;
        t.sibilanceBand += (dc - t.sibilanceLow - 0.72f * t.sibilanceBand) * f;
        const float band2 = t.sibilanceBand * t.sibilanceBand, low2 = t.sibilanceLow * t.sibilanceLow;
        t.sibilanceBandEnergy = (t.sibilanceBandEnergy - band2) * v + band2;
        t.sibilanceLowEnergy = (t.sibilanceLowEnergy - low2) * v + low2;
        anyEvent = track(t, y, thr, d.sense1) || anyEvent;
        t.meanSquare = (t.meanSquare - s * s) * v + s * s;
    }
    MeterStore::store(d.transientMeter, t.transientValue);

    const float level = pitchDetectorDb(std::sqrt(t.meanSquare));
    const float j = 0.79f + 0.002f * d.pitchnessSense;
    if (anyEvent) {
        static constexpr struct { int moreThan, agreements; } kModes[] = {{2, 0}, {2, 2}, {3, 3}};
        const auto &m = kModes[std::clamp(d.mode, 0, 2)];
        const double period = pitchDetectorPeriod(t.candidates, m.moreThan);
        if (period > 0.0) {
            const float note = AM_math::FrequencyToNote(float(double(sr) / period));
            if (note >= d.lowNote && note <= d.highNote && level > threshold)
                takeNote(t, d, note, m.agreements, j);
        }
    }
    if (t.sinceEvent >= int64_t(0.05f * sr) || level <= threshold) {
        t.pitchness *= j * j;
        clearTracker(t);
    }
    MeterStore::store(d.pitchMeter, t.pitch);
    MeterStore::store(d.volumeMeter, level > threshold ? 1.0f : 0.0f);
    float ess = 0.0f;
    if ((d.essSense / 100.0f * t.sibilanceBandEnergy * 4.0f > t.sibilanceLowEnergy || essFlag) &&
        level > threshold) {
        ess = 1.0f;
        t.pitchness *= j * j;
    }

    const float keyFollow = (t.pitch - 64.0f) / 64.0f;
    float q = t.pitchnessSmoothed, e = t.essSmoothed;
    for (int k = 0; k < values; ++k) {
        q = (q - t.pitchness) * v + t.pitchness;
        e = (e - ess) * v + ess;
        if (rowValues) {
            rowValues[k] = keyFollow;
            rowValues[kControlValuesPerBlock + k] = q;
            rowValues[2 * kControlValuesPerBlock + k] = e;
        }
    }
    if (rowsThere && inContext->rowMarks)
        for (int r = 0; r < 4; ++r)
            inContext->rowMarks[row + r] = 1;
    t.pitchnessSmoothed = q;
    t.essSmoothed = e;
    MeterStore::store(d.pitchnessMeter, q);
    MeterStore::store(d.essMeter, e);
    t.resetFlag = 0;
}
