// The pitch detector: its stored table, the cycle tracker and the analysis of a span.

#include "voices/modulators/AM_PitchDetector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "voices/modulators/MeterStore.h"

namespace {

using AM_simd::Float4;

// The position in this list is the stored value: analyse uses mode 0, 1 or 2 as an index into its
// own table of demands, so a reordering here has to be matched there.
const ValueNameList kDetectorModeNames[] = {{"percussive"}, {"voiced"}, {"clear"}};
// Same rule for the input: 1 selects the second channel, 2 the sum, and analyse takes the first
// channel for other values.
const ValueNameList kSourceNames[] = {{"left"}, {"right"}, {"monosum"}};

// Binds the stored keys, ranges and defaults to the fields of PitchDetectorData that analyse reads
// directly. The k_meter rows run the other way: analyse writes those fields as results.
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
// A row inserted or moved without renumbering stops the build here.
static_assert(rowsInOrder(kDetectorRows));
constexpr int kDetectorRowCount = static_cast<int>(std::size(kDetectorRows));

// Event slots of the tracker.
enum Slot { kRising = 0, kAbove = 1, kFalling = 2, kBelow = 3 };
// Candidate periods, by the event that measures them.
enum Candidate {
    // The order has no effect on the result, but pitchDetectorPeriod walks exactly six entries, so
    // a new candidate means changing its loop too. An entry of 0 means no usable period.
    kRisingPeriod = 0,
    kAbovePeriod,
    kMaximumPeriod,
    kFallingPeriod,
    kBelowPeriod,
    kMinimumPeriod
};

// Mean of the last four peaks. After clearTracker the ring holds zeros, so the thresholds made
// from it start at 0 and grow as peaks come in.
float ringMean(const float (&inRing)[4]) {
    return (inRing[0] + inRing[1] + inRing[2] + inRing[3]) * 0.25f;
}

// Forgets everything the tracker learnt: counters, sums, extremes, times, candidates, rings, history.
void clearTracker(PitchTracker &t) {
    // State 0 waits for an upward zero crossing, so tracking resumes at the start of a cycle. The
    // last sample, the pitch, the pitchness and the filter states are left alone, which lets the
    // outputs hold or fade instead of jumping.
    t.state = 0;
    // The counter and the event times have to go back together, because periods are differences
    // between them.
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
    // The first two are signal levels, positive and negative; the third bounds the absolute sum of
    // samples between two events of the same kind.
    float above, below, integral;
};

// What the tracker reads or writes every sample, held in registers over a span: in the record,
// each sample would wait on the last one's stores (the output rows are floats, so the compiler has
// to take them for possible fields of the record). The four slots' running sums ride in a vector.
struct Cycle {
    int32_t state;
    float previous, extreme;
    int64_t extremeTime, k, sinceEvent;
    Float4 sums;

    // From here until storeTo, the copied fields in the record are stale. Code that runs in
    // between has to use the Cycle, as track does.
    explicit Cycle(const PitchTracker &t)
        : state(t.state), previous(t.previous), extreme(t.extreme), extremeTime(t.extremeTime),
          k(t.sampleCounter), sinceEvent(t.sinceEvent), sums(Float4::loadUnaligned(t.sums)) {}
    // Has to run before the record's state or sinceEvent is read, and before clearTracker, whose
    // zeros it would otherwise overwrite.
    void storeTo(PitchTracker &t) const {
        t.state = state, t.previous = previous, t.extreme = extreme, t.extremeTime = extremeTime;
        t.sampleCounter = k, t.sinceEvent = sinceEvent;
        sums.storeUnaligned(t.sums);
    }
    // A sum read and restarted only at its event: through memory is cheap enough there.
    float sum(int inSlot) const {
        alignas(16) float s[4];
        sums.store(s);
        return s[inSlot];
    }
    // Clears one lane and keeps the other three, since the four sums cover overlapping stretches
    // that begin at different events.
    void restart(int inSlot) {
        alignas(16) float s[4];
        sums.store(s);
        s[inSlot] = 0.0f;
        sums = Float4::load(s);
    }
};

// One filtered sample through the tracker; true when it made an event.
[[gnu::always_inline]] inline bool track(PitchTracker &t, Cycle &c, float y, Thresholds &ioThr,
                                         float inSense1) {
    // The states run 0, 1, 3, 4 and back to 0: follow the minimum up to the rising zero crossing,
    // wait for the upper threshold, follow the maximum down to the falling crossing, wait for the
    // lower threshold. A full cycle thus yields six period candidates. A state whose condition is
    // not met stays put; analyse clears the tracker when that lasts too long.
    const int64_t k = c.k;
    const float limit = ioThr.integral;
    bool event = false;
    switch (c.state) {
    case 0:
        // The minimum is followed from the sample that passed the lower threshold, so its time is
        // that of the deepest sample and not of the threshold crossing.
        if (y < c.extreme) {
            c.extreme = y;
            c.extremeTime = k;
        }
        // The previous sample is carried from span to span, so a crossing that falls between two
        // calls is still seen.
        if (y > 0.0f && c.previous <= 0.0f) {
            // The minimum of this cycle against the previous one.
            t.candidates[kMinimumPeriod] = c.extreme > -4.0f * std::fabs(c.extreme - t.previousMinimum)
                                               ? 0
                                               : c.extremeTime - t.minimumTime;
            // The new minimum becomes the reference even when it gave no period, so after a change
            // of level the next cycle is compared with the new level. The comparison lets depths
            // differ by up to a quarter of the new one: -0.8 after -0.7 passes, since -0.8 is not
            // above -0.4; -0.8 after -0.5 fails against -1.2.
            t.previousMinimum = c.extreme;
            t.minimumTime = c.extremeTime;
            t.minima[t.minimaIndex] = c.extreme;
            t.minimaIndex = (t.minimaIndex + 1) & 3;
            // Over a whole period of a signal without offset the samples add up to about zero. A
            // large sum since the last rising crossing means the two crossings do not enclose a
            // full cycle, so the candidate is dropped.
            t.candidates[kRisingPeriod] = std::fabs(c.sum(kRising)) >= limit ? 0 : k - t.eventTimes[kRising];
            t.eventTimes[kRising] = k;
            c.restart(kRising);
            c.sinceEvent = 0;
            // Prepares the level that state 4 will wait for. With four minima of -0.8 and a sense
            // of 33.33 it is about -0.267, so small ripples around zero do not count as the next
            // half wave.
            ioThr.below = ringMean(t.minima) * inSense1 / 100.0f;
            c.state = 1;
            event = true;
        }
        break;
    case 1:
        if (y > ioThr.above) {
            const bool similar =
                y >= 4.0f * std::fabs(y - t.extremes[kAbove]) && std::fabs(c.sum(kAbove)) <= limit;
            // The same two tests as at the crossings, peak likeness and balance of the sum,
            // applied to the sample that passed the threshold. Time and level are renewed even on
            // failure, so the next period is measured from here.
            t.candidates[kAbovePeriod] = similar ? k - t.eventTimes[kAbove] : 0;
            t.eventTimes[kAbove] = k;
            t.extremes[kAbove] = y;
            c.restart(kAbove);
            // Restarts the peak search at this sample; otherwise the minimum of the previous half
            // wave would still be in place.
            c.extreme = y;
            c.extremeTime = k;
            c.state = 3;
            event = true;
        }
        break;
    case 3:
        // Mirror image of state 0: the maximum is followed until the signal falls through zero,
        // then compared, stored in its ring and used for the next upper threshold.
        if (y > c.extreme) {
            c.extreme = y;
            c.extremeTime = k;
        }
        if (y < 0.0f && c.previous >= 0.0f) {
            t.candidates[kMaximumPeriod] = c.extreme >= 4.0f * std::fabs(c.extreme - t.previousMaximum)
                                               ? c.extremeTime - t.maximumTime
                                               : 0;
            t.previousMaximum = c.extreme;
            t.maximumTime = c.extremeTime;
            t.maxima[t.maximaIndex] = c.extreme;
            t.maximaIndex = (t.maximaIndex + 1) & 3;
            t.candidates[kFallingPeriod] =
                std::fabs(c.sum(kFalling)) >= limit ? 0 : k - t.eventTimes[kFalling];
            t.eventTimes[kFalling] = k;
            c.restart(kFalling);
            ioThr.above = ringMean(t.maxima) * inSense1 / 100.0f;
            c.state = 4;
            event = true;
        }
        break;
    default: // 4
        if (y < ioThr.below) {
            // The signs are turned for negative levels: y has to lie at or below minus four times
            // its distance from the last level taken here.
            const bool dissimilar =
                y > -4.0f * std::fabs(y - t.extremes[kBelow]) || std::fabs(c.sum(kBelow)) > limit;
            t.candidates[kBelowPeriod] = dissimilar ? 0 : k - t.eventTimes[kBelow];
            t.eventTimes[kBelow] = k;
            t.extremes[kBelow] = y;
            c.restart(kBelow);
            c.extreme = y;
            c.extremeTime = k;
            c.state = 0;
            event = true;
        }
        break;
    }
    // Has to come after the switch, whose crossing tests need the sample before this one.
    c.previous = y;
    return event;
}

// Takes a detected note when it lies in the range and enough history agrees.
void takeNote(PitchTracker &t, const PitchDetectorData &d, float inNote, int inAgreementsNeeded,
              float inDecay) {
    // The tolerance is in notes: a setting of 30 lets history pitches differ by up to 0.3.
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
    // The pitch becomes the mean of the new note and those that agree. For 60.0 with 60.2, 59.9
    // and 62.0 at a tolerance of 0.3, two agree and the pitch is 180.1 / 3, about 60.03. If three
    // were needed, the old pitch would stay and the pitchness shrink.
    if (agreements >= inAgreementsNeeded) {
        t.pitchness = 1.0f;
        t.pitch = sum / float(agreements + 1);
    } else {
        t.pitchness *= inDecay;
    }
    // Rejected notes are remembered too, otherwise a jump to a new pitch could never gather
    // agreement. As the newest entry is left out of the comparison, a steady new note is accepted
    // at its fourth detection when two agreements are needed, and at its fifth when three are.
    t.history[t.historyIndex] = inNote;
    t.historyIndex = (t.historyIndex + 1) & 3;
}

// The set-up's factors for the call: kept ones where the rate and the settings they came from are
// as they were (the low-pass then stands as its design left it, only its state cleaned as the
// design cleans it), else designed afresh, the low-pass switched at once (cleared on a reset).
const PitchTracker::Rates &rates(PitchTracker &t, const PitchDetectorData &d,
                                 const AM_RenderContext &inContext, bool inReset) {
    PitchTracker::Rates &r = t.rates;
    const float sr = inContext.sampleRate, sps = inContext.inverseSampleRate;
    using AM_math::sameBits;
    // The comparison covers all inputs the factors below depend on. A new setting that enters one
    // of them has to be added here and stored below, or its changes would be ignored.
    if (!inReset && r.kept != 0 && sameBits(r.sampleRate, sr) && sameBits(r.inverseSampleRate, sps) &&
        sameBits(r.sense3, d.sense3) && sameBits(r.transientDecay, d.transientDecay)) {
        int states = 4;
        AM_math::flushDenormals(t.lowpass.state, &states);
        return r;
    }
    const float cutoff = d.sense3 + 50.0f, resonance = 0.0f, gain = 0.0f;
    AM_Biquad::setLowpass(&cutoff, &resonance, &gain, &t.lowpass, sps, inReset ? 1 : 0, 0.0f);
    r.sampleRate = sr, r.inverseSampleRate = sps, r.sense3 = d.sense3, r.transientDecay = d.transientDecay;
    // A per-sample factor that shrinks a distance by exp(kLn001) in 7 ms, whatever the sample
    // rate. The attack takes 15.5 ms and the release 315.5 ms by the same formula.
    r.smoothing = std::exp(AM_math::kLn001 / (sr * 0.007f));
    r.attack = std::exp(AM_math::kLn001 / (0.0155f * sr));
    r.release = std::exp(AM_math::kLn001 / (0.3155f * sr));
    // The fade time grows exponentially with the setting: (1 - 0.9) * 0.02 is 2 ms at 0, (32 -
    // 0.9) * 0.02 about 0.62 s at 50, and about 20 s at 100. Subtracting 0.9 instead of 1 keeps
    // the time above zero at the lowest setting.
    r.decay = std::exp(AM_math::kLn001 / ((AM_math::fastExp2(d.transientDecay / 10.0f) - 0.9f) * 0.02f * sr));
    // Coefficient of the two-integrator filter in analyse, about 0.618 at a rate of 48000.
    r.svfFreq = 2.0f * std::sin(15079.6455f / sr);
    r.dcPole = 1.0f - 126.0f / sr;
    r.kept = 1;
    return r;
}

} // namespace

// Averages the non-zero candidates without the smallest and the largest, so one wrong measurement
// cannot pull the period away. For 100, 0, 101, 99, 0, 200 the result is (500 - 99 - 200) / 2 =
// 100.5 samples.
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
    // inMoreThan has to be at least 2: then three or more candidates are left here and the divisor
    // below stays positive. With exactly three, the result is the middle one. 0 tells the caller
    // that there is no period.
    if (count <= inMoreThan)
        return 0.0;
    return double(sum - smallest - largest) / double(count - 2);
}

// Level of a linear value from the fast logarithm: 0.5 gives about -6.04. Positive values below
// 0.00001 share the floor of -120.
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
    // Without a context, or when the two bits would not fit the accepted output numbers, the mask
    // stays null. A first output of 3 gives the bits 2 and 3.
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
    // Only raises a flag; the work is done by the voice's next analyse call, which has the
    // settings and the sample rate at hand. Does nothing while there is no voice state.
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
    // A number outside 0 to 3 gets the nearest entry. The order is that of the control rows
    // analyse writes: pitch, pitchness, essness, transient.
    const auto &o = kOutputs[std::clamp(inOutput, 0, 3)];
    // Clearing first and copying one byte less than the size guarantees a terminated name.
    std::memset(outInfo->name, 0, sizeof outInfo->name);
    std::strncpy(outInfo->name, o.name, sizeof outInfo->name - 1);
    outInfo->flags = o.flags;
    outInfo->one = 1;
}

// Works on a span of chunks of one voice: picks the input, runs the filters, transient detector
// and tracker per sample, then judges pitch, pitchness and sibilance once for the span and writes
// four control rows. State is carried in the tracker, so spans have to arrive in order.
void AM_PitchDetector::analyse(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    PitchDetectorData &d = *static_cast<PitchDetectorData *>(inEntry->data);
    PitchTracker &t = *static_cast<PitchTracker *>(inEntry->voiceState);
    // A chunk has four control values, while the transient row gets one per four samples; the two
    // counts match for chunks of 16 samples.
    const int first = *inStart * kChunkSamples, n = *inCount * kChunkSamples, values = *inCount * 4;
    const float sr = inContext->sampleRate;

    const float *left = inContext->audioPool + inEntry->inputChannel * kBlockSamples + first;
    const float *x = left;
    if (d.inputSource == 1) {
        // The second channel lies one block behind the first in the pool, so the input needs two
        // adjacent channels for this source and for the sum.
        x = left + kBlockSamples;
    } else if (d.inputSource == 2) {
        // A plain sum, not halved: equal channels come out twice as large, which counts against
        // the level threshold below.
        for (int i = 0; i < n; ++i)
            t.monoSum[i] = left[i] + left[i + kBlockSamples];
        x = t.monoSum;
    }

    // Higher sense means a lower gate: -24 at 0, -45.6 at 30 and -96 at 100.
    const float threshold = -24.0f - 0.72f * d.sense;
    // Kept in a local because rates needs it as well. The pitch restarts in the middle of the note
    // range, 59.5 with the defaults, until a note is taken.
    const bool wasReset = t.resetFlag != 0;
    if (wasReset)
        t.pitch = (d.lowNote + d.highNote) * 0.5f;
    Thresholds thr{ringMean(t.maxima) * d.sense1 / 100.0f, ringMean(t.minima) * d.sense1 / 100.0f,
                   d.sense1 / 10.0f};
    const PitchTracker::Rates &r = rates(t, d, *inContext, wasReset);
    const float v = r.smoothing;
    // Transient detector over the raw input.
    const float attack = r.attack, release = r.release, decay = r.decay;
    // The jump in level that counts as a transient: 13 at a sense of 0, 7 at 50 and 1 at 100.
    const float rise = 13.0f - 0.12f * d.transientSense;
    const int row = d.outputRow;
    // All four rows have to exist, and row 0 counts as none. Without them the analysis still runs,
    // for the meters and the carried state.
    const bool rowsThere = row > 0 && row + 3 < inContext->controlRowCount;
    float *rowValues =
        rowsThere ? inContext->controlValues + row * kControlValuesPerBlock + 4 * *inStart : nullptr;
    bool essFlag = false, anyEvent = false;

    const float f = r.svfFreq, dcPole = r.dcPole;
    const float sense1 = d.sense1;
    const bool transientEss = d.transientEss != 0;
    // The recursions in registers over the span, as the tracker's Cycle; the low-pass without a
    // ramp (set without one above), so its coefficients hold for the span.
    Cycle c(t);
    float envelope = t.transientEnvelope, pulse = t.transientValue;
    float dcInput = t.dcInput, dcOutput = t.dcOutput;
    float lowpass[AM_Biquad::kCoefficients];
    std::copy_n(t.lowpass.coefficient, AM_Biquad::kCoefficients, lowpass);
    float lowpass1 = t.lowpass.state[0], lowpass2 = t.lowpass.state[1];
    float low = t.sibilanceLow, band = t.sibilanceBand;
    // The three mean squares go one recursion, side by side: band, low band and input.
    Float4 energies(t.sibilanceBandEnergy, t.sibilanceLowEnergy, t.meanSquare, 0.0f);
    float *transientRow = rowValues ? rowValues + 3 * kControlValuesPerBlock : nullptr;
    // Four samples to a control value: the transient row takes the last one's pulse.
    for (int position = 0; position < n; position += 4) {
        for (int i = position; i < position + 4; ++i) {
            const float s = x[i];
            // A factor nearer to 1 means slower movement. The envelope is updated before the test
            // below, so a sample is measured against a level that already includes a little of
            // itself.
            envelope = s + (envelope - s) * (s > envelope ? attack : release);
            if (s > envelope) {
                const float db = pitchDetectorDb(s);
                // With the envelope at 0.1, a sample of 0.5 stands about 14 above it and triggers
                // at the default rise of 7, provided it also passes the gate.
                if (db - pitchDetectorDb(envelope) > rise && db > threshold) {
                    pulse = 1.0f;
                    essFlag = essFlag || transientEss;
                }
            }
            // Runs on the triggering sample too, so a pulse starts one decay step below 1.
            pulse *= decay;

            // Removes a constant offset, which would shift the zero crossings and let the
            // tracker's sums drift away from zero.
            dcOutput = dcPole * dcOutput + (s - dcInput);
            dcInput = s;
            const float dc = dcOutput;
            const float y = AM_Biquad::step(lowpass, lowpass1, lowpass2, dc);
            // Counter and sums have to include this sample before track sees it: an event then
            // measures up to and including now, and the restarted sum begins with the next sample.
            ++c.k;
            ++c.sinceEvent;
            c.sums = c.sums + Float4(y);
            // The order matters: the band step uses the low value just updated. This filter takes
            // the signal before the low-pass, which would remove the high content it looks for.
            low += f * band;
            band += (dc - low - 0.72f * band) * f;
            const Float4 values(band, low, s, 0.0f), squares = values * values;
            energies = (energies - squares) * v + squares;
            // The call stands on the left of the || on purpose: swapped, the tracker would be
            // skipped for the rest of the span after the first event.
            anyEvent = track(t, c, y, thr, sense1) || anyEvent;
        }
        if (transientRow)
            transientRow[position / 4] = pulse;
    }
    c.storeTo(t);
    t.transientEnvelope = envelope, t.transientValue = pulse;
    t.dcInput = dcInput, t.dcOutput = dcOutput;
    t.lowpass.state[0] = lowpass1, t.lowpass.state[1] = lowpass2;
    t.sibilanceLow = low, t.sibilanceBand = band;
    alignas(16) float energy[4];
    energies.store(energy);
    t.sibilanceBandEnergy = energy[0], t.sibilanceLowEnergy = energy[1], t.meanSquare = energy[2];
    MeterStore::store(d.transientMeter, t.transientValue);

    const float level = pitchDetectorDb(std::sqrt(t.meanSquare));
    // The factor by which pitchness fades when a note finds too little agreement, 0.89 at the
    // default of 50. The other fades in this function use its square, about 0.79.
    const float j = 0.79f + 0.002f * d.pitchnessSense;
    // Without an event the candidates are unchanged, so there is nothing new to judge. However
    // many events a span has, at most one note comes of it.
    if (anyEvent) {
        // Per mode, the count the candidates have to exceed and the history notes that have to
        // agree. Percussive takes a note at once from three candidates; clear wants four
        // candidates and three agreements.
        static constexpr struct { int moreThan, agreements; } kModes[] = {{2, 0}, {2, 2}, {3, 3}};
        const auto &m = kModes[std::clamp(d.mode, 0, 2)];
        const double period = pitchDetectorPeriod(t.candidates, m.moreThan);
        if (period > 0.0) {
            const float note = AM_math::FrequencyToNote(float(double(sr) / period));
            if (note >= d.lowNote && note <= d.highNote && level > threshold)
                takeNote(t, d, note, m.agreements, j);
        }
    }
    // After 50 ms without an event, 2400 samples at 48000, or with the level under the gate, the
    // old measurements no longer describe the signal. The pitch itself is kept, so the pitch
    // output holds its last value through pauses.
    if (t.sinceEvent >= int64_t(0.05f * sr) || level <= threshold) {
        t.pitchness *= j * j;
        clearTracker(t);
    }
    MeterStore::store(d.pitchMeter, t.pitch);
    MeterStore::store(d.volumeMeter, level > threshold ? 1.0f : 0.0f);
    float ess = 0.0f;
    // At an essSense of 50 the band energy has to exceed half the low energy. A transient can set
    // the result as well when transientEss is on.
    if ((d.essSense / 100.0f * t.sibilanceBandEnergy * 4.0f > t.sibilanceLowEnergy || essFlag) &&
        level > threshold) {
        ess = 1.0f;
        t.pitchness *= j * j;
    }

    // Centred on note 64 and held for the span: 64 gives 0, 96 gives 0.5 and 0 gives -1.
    const float keyFollow = (t.pitch - 64.0f) / 64.0f;
    float q = t.pitchnessSmoothed, e = t.essSmoothed;
    for (int k = 0; k < values; ++k) {
        // The per-sample factor is applied once per control value here, that is once per four
        // samples, so these two outputs take about 28 ms where the energies take 7.
        q = (q - t.pitchness) * v + t.pitchness;
        e = (e - ess) * v + ess;
        // The smoothing stays outside this test so that the meters and the next span's starting
        // values move on without rows.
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
    // Lowered last, after the pitch and the filter have been restarted from it.
    t.resetFlag = 0;
}
