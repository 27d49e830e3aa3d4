// The current family's types at four times the rate: the saturating state-variable filters (LP 12dB,
// HP 12dB, BP RezBand and the four-pole LP Allround), the two-pole feedback low-passes LP MS2035 and
// LP MS20SK, the state-variable low-pass LP TN6SVF and the sample-and-hold SR Decimate. Each call
// upsamples its input into a work buffer on the stack, runs its frames in place and downsamples.
//
// The recursions are serial (every frame waits for the one before), so the frame loops keep their
// state in registers, inline the curves and hoist every per-control-value constant; both channels
// share one vector, lanes 0 and 1 (LP Allround runs its second filter in lanes 2 and 3).

#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "filters/FilterLaneOversampling.h"
#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterCurrentOversampled.h"
#include "filters/multimode/KestrelFilterCurves.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLanes.h"
#include "filters/multimode/KestrelFilterSvfLanes.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_STD.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "foundation/KernelWidths.h"

using AM_simd::Float4;

namespace {

using FilterCurve::absolute;
using FilterCurve::softKnee;
using FilterFrame::Kind;

constexpr float kPi = 3.14159274f;

// --- the 4x frame ----------------------------------------------------------------------------------

// The call at four times the rate: two frames {L, R, L, R} per vector, 8 vectors per control value.
struct WorkBuffer {
    alignas(16) Float4 v[2 * kBlockSamples];
};
constexpr int kVectorsPerControl = 8;

inline void upsample(const FilterCall &inCall, FilterOversampler4x &ioOs, WorkBuffer &out) {
    AM_math::oversampleUp4x(out.v, inCall.inLeft, inCall.inRight, inCall.samples, ioOs.up1, ioOs.up2);
}
inline void downsample(const FilterCall &inCall, FilterOversampler4x &ioOs, WorkBuffer &ioWork) {
    AM_math::oversampleDown4x(inCall.outLeft, inCall.outRight, ioWork.v, inCall.samples, ioOs.down1,
                              ioOs.down2);
}

// Frame a of a work vector in lanes 0 and 1 (lanes 2 and 3 zero), frame b likewise, and back.
inline Float4 frameA(Float4 v) {
    return lowHalves(v, Float4::zero());
}
inline Float4 frameB(Float4 v) {
    return highHalves(v, Float4::zero());
}
inline Float4 joinFrames(Float4 a, Float4 b) {
    return lowHalves(a, b);
}

// FilterState::magnitudes of a few state fields, summed in the order given: passed as values, not
// as an array built for the call, they stay in registers.
template <class... V> inline double fieldMagnitudes(V... inFields) {
    const Float4 sum = (Float4::zero() + ... + AM_simd::abs(inFields));
    return double(sum.lane<0>()) + double(sum.lane<1>()) + double(sum.lane<2>()) + double(sum.lane<3>());
}

// A tail sum that also carries a NaN or an infinity held in the oversampler's states, so the frame
// clears them: the saturation curves turn a NaN into a finite value, which would hide it from the
// filter's own sum while the oversampler kept feeding it garbage. Adds nothing to a finite sum.
inline double guarded(double inSum, const FilterOversampler4x &inOs) {
    const Float4 *all = inOs.up1;
    constexpr int count = sizeof(FilterOversampler4x) / sizeof(Float4);
    return inSum + 0.0 * FilterState::magnitudes(all, count);
}

// --- voice lanes -------------------------------------------------------------------------------------

using FilterLanes::laneValue;
using FilterLanes::repeatFirstVoice;

// The group's oversampler in the lane layout (FilterLaneOversampling.h): its states gathered from
// the voices, its channels (the lanes past the group read zeros and write to a spare channel).
struct LaneWork {
    FilterLanes::UpCascade up1, up2;
    FilterLanes::DownCascade down1, down2;
    const float *inLeft[kLaneVoices], *inRight[kLaneVoices];
    float *outLeft[kLaneVoices], *outRight[kLaneVoices];
    int samples;
    FilterLanes::SpareChannel silence, discard;
};

// The group's oversampler states, voice k's in element k.
template <class State> struct OversamplerStates {
    Float4 *up1[kLaneVoices] = {}, *up2[kLaneVoices] = {}, *down1[kLaneVoices] = {}, *down2[kLaneVoices] = {};
    explicit OversamplerStates(const FilterFrame::LaneGroup<State> &inGroup) {
        for (int k = 0; k < inGroup.voices; ++k) {
            FilterOversampler4x &os = inGroup.states[k]->os;
            up1[k] = os.up1, up2[k] = os.up2, down1[k] = os.down1, down2[k] = os.down2;
        }
    }
};

// Gathers the oversampler's states and the channels of the group.
template <class State>
inline void upsampleLanes(const FilterFrame::LaneGroup<State> &inGroup, LaneWork &outWork) {
    const OversamplerStates<State> states(inGroup);
    outWork.up1.gather(states.up1, inGroup.voices);
    outWork.up2.gather(states.up2, inGroup.voices);
    outWork.down1.gather(states.down1, inGroup.voices);
    outWork.down2.gather(states.down2, inGroup.voices);
    for (int k = 0; k < kLaneVoices; ++k) {
        const bool present = k < inGroup.voices;
        outWork.inLeft[k] = present ? inGroup.calls[k]->inLeft : outWork.silence.samples;
        outWork.inRight[k] = present ? inGroup.calls[k]->inRight : outWork.silence.samples;
        outWork.outLeft[k] = present ? inGroup.calls[k]->outLeft : outWork.discard.samples;
        outWork.outRight[k] = present ? inGroup.calls[k]->outRight : outWork.discard.samples;
    }
    outWork.samples = inGroup.calls[0]->samples;
}
// Scatters the oversampler's states back.
template <class State>
inline void downsampleLanes(const FilterFrame::LaneGroup<State> &inGroup, LaneWork &ioWork) {
    const OversamplerStates<State> states(inGroup);
    ioWork.up1.scatter(states.up1, inGroup.voices);
    ioWork.up2.scatter(states.up2, inGroup.voices);
    ioWork.down1.scatter(states.down1, inGroup.voices);
    ioWork.down2.scatter(states.down2, inGroup.voices);
}
// Runs inFrames(i, x, y) over work vector i (inVectors of them) between the lane up- and
// downsampler: x[0..3] are frame a's left and right and frame b's left and right, voice k in lane
// k, and y the same for the result. Two base samples at a time, so the oversampler's chains, which
// wait on nothing of the filter's but its output, run beside the filter's recursion.
template <class Frames> inline void throughLanes(LaneWork &ioWork, int inVectors, Frames &&inFrames) {
    const FilterLanes::UpCoefficients up(AM_math::kHalfband4);
    const FilterLanes::DownCoefficients down(AM_math::kHalfband12Steep);
    const Float4 quarter = 0.25f;
    const int samples = inVectors / 2;
    for (int i = 0; i < samples; i += 4) {
        Float4 left[4], right[4];
        FilterLanes::loadSamples(ioWork.inLeft, i, left);
        FilterLanes::loadSamples(ioWork.inRight, i, right);
        // Two base samples at a time: each stage takes its vectors in a row.
        for (int t = 0; t < 4; t += 2) {
            FilterLanes::LaneVector u[2] = {{left[t], right[t], left[t], right[t]},
                                            {left[t + 1], right[t + 1], left[t + 1], right[t + 1]}};
            ioWork.up1.steps<2>(u, up.a, up.b);
            FilterLanes::LaneVector v[4] = {{u[0][0], u[0][1], u[0][0], u[0][1]},
                                            {u[0][2], u[0][3], u[0][2], u[0][3]},
                                            {u[1][0], u[1][1], u[1][0], u[1][1]},
                                            {u[1][2], u[1][3], u[1][2], u[1][3]}};
            ioWork.up2.steps<4>(v, up.a, up.b);
            FilterLanes::LaneVector y[4];
            for (int j = 0; j < 4; ++j)
                inFrames(2 * (i + t) + j, v[j], y[j]);
            Float4 twiceLeft[4], twiceRight[4];
            FilterLanes::halfbandSteps<4>(y, ioWork.down2, down, twiceLeft, twiceRight);
            FilterLanes::LaneVector twice[2] = {{twiceLeft[0], twiceRight[0], twiceLeft[1], twiceRight[1]},
                                                {twiceLeft[2], twiceRight[2], twiceLeft[3], twiceRight[3]}};
            FilterLanes::halfbandSteps<2>(twice, ioWork.down1, down, left + t, right + t);
            for (int n = t; n < t + 2; ++n) {
                left[n] = left[n] * quarter;
                right[n] = right[n] * quarter;
            }
        }
        FilterLanes::storeSamples(ioWork.outLeft, i, left);
        FilterLanes::storeSamples(ioWork.outRight, i, right);
    }
}

// --- the state-variable types' lane pairs (KestrelFilterSvfLanes.h) ----------------------------------

static_assert(SvfLanes::kUpSections == AM_math::kHalfband4Sections &&
              SvfLanes::kDownSections == AM_math::kHalfband12SteepSections);
static_assert(SvfLanes::kRunawayKnee == FilterTwoPoleState::kRunawayKnee &&
              SvfLanes::kRunawayRange == FilterTwoPoleState::kRunawayRange);

namespace SvfPairs {

// Vector n of every voice's inStates (zero past inVoices) into the pair layout of a block of V
// voices, the group's voices from element inFirst of each half on: lane c of the one-voice vector
// to pair c / 2, half c % 2.
template <int V, class Vector>
inline void gatherVectors(Vector *const (&inStates)[kLaneVoices], int inVoices, int inCount,
                          float (*out)[2][2 * V], int inFirst) {
    for (int n = 0; n < inCount; ++n) {
        Float4 v[kLaneVoices];
        for (int k = 0; k < kLaneVoices; ++k)
            v[k] = k < inVoices ? Float4(inStates[k][n]) : Float4::zero();
        AM_simd::transpose4(v[0], v[1], v[2], v[3]);
        for (int c = 0; c < 4; ++c)
            v[c].store(out[n][c / 2] + V * (c % 2) + inFirst);
    }
}
template <int V, class Vector>
inline void scatterVectors(Vector *const (&outStates)[kLaneVoices], int inVoices, int inCount,
                           const float (*in)[2][2 * V], int inFirst) {
    for (int n = 0; n < inCount; ++n) {
        Float4 v[kLaneVoices];
        for (int c = 0; c < 4; ++c)
            v[c] = Float4::load(in[n][c / 2] + V * (c % 2) + inFirst);
        AM_simd::transpose4(v[0], v[1], v[2], v[3]);
        for (int k = 0; k < inVoices; ++k)
            outStates[k][n] = v[k];
    }
}

// The voices' oversampler states, the channels (the lanes past the group read zeros and write to a
// spare channel) and the half-band coefficients into the block, and the states back; a state field
// of the recursion's (lanes 0 and 1 to pair 0, 2 and 3 to pair 1) likewise. The group takes the
// block's elements inFirst .. inFirst + 3 of each half (the pair form's second group from 4 on).
template <class State, int W>
inline void gatherField(const FilterFrame::LaneGroup<State> &inGroup, Float4 State::*inField,
                        float (&out)[2][W], int inFirst) {
    Float4 *fields[kLaneVoices] = {};
    for (int k = 0; k < inGroup.voices; ++k)
        fields[k] = &(inGroup.states[k]->*inField);
    gatherVectors<W / 2>(fields, inGroup.voices, 1, &out, inFirst);
}
template <class State, int W>
inline void scatterField(const FilterFrame::LaneGroup<State> &inGroup, Float4 State::*inField,
                         const float (&in)[2][W], int inFirst) {
    Float4 *fields[kLaneVoices] = {};
    for (int k = 0; k < inGroup.voices; ++k)
        fields[k] = &(inGroup.states[k]->*inField);
    scatterVectors<W / 2>(fields, inGroup.voices, 1, &in, inFirst);
}
template <class State, int V>
inline void gather(const FilterFrame::LaneGroup<State> &inGroup, FilterLanes::SpareChannel &inSilence,
                   FilterLanes::SpareChannel &outDiscard, SvfLanes::BlockOf<V> &out, int inFirst) {
    const OversamplerStates<State> fields(inGroup);
    const int voices = inGroup.voices;
    gatherVectors<V>(fields.up1, voices, SvfLanes::kUpSections + 1, out.up1, inFirst);
    gatherVectors<V>(fields.up2, voices, SvfLanes::kUpSections + 1, out.up2, inFirst);
    gatherVectors<V>(fields.down1, voices, SvfLanes::kDownSections + 1, out.down1, inFirst);
    gatherVectors<V>(fields.down2, voices, SvfLanes::kDownSections + 1, out.down2, inFirst);
    for (int k = 0; k < SvfLanes::kUpSections; ++k) {
        out.upCoefficients[0][k] = Float4(AM_math::kHalfband4[k]).lane<0>();
        out.upCoefficients[1][k] = Float4(AM_math::kHalfband4[k]).lane<2>();
    }
    for (int k = 0; k < SvfLanes::kDownSections; ++k) {
        out.downCoefficients[0][k] = Float4(AM_math::kHalfband12Steep[k]).lane<0>();
        out.downCoefficients[1][k] = Float4(AM_math::kHalfband12Steep[k]).lane<2>();
    }
    for (int k = 0; k < kLaneVoices; ++k) {
        const bool present = k < voices;
        out.inLeft[inFirst + k] = present ? inGroup.calls[k]->inLeft : inSilence.samples;
        out.inRight[inFirst + k] = present ? inGroup.calls[k]->inRight : inSilence.samples;
        out.outLeft[inFirst + k] = present ? inGroup.calls[k]->outLeft : outDiscard.samples;
        out.outRight[inFirst + k] = present ? inGroup.calls[k]->outRight : outDiscard.samples;
    }
    out.samples = inGroup.calls[0]->samples;
}
template <class State, int V>
inline void scatter(const FilterFrame::LaneGroup<State> &inGroup, const SvfLanes::BlockOf<V> &in,
                    int inFirst) {
    const OversamplerStates<State> fields(inGroup);
    const int voices = inGroup.voices;
    scatterVectors<V>(fields.up1, voices, SvfLanes::kUpSections + 1, in.up1, inFirst);
    scatterVectors<V>(fields.up2, voices, SvfLanes::kUpSections + 1, in.up2, inFirst);
    scatterVectors<V>(fields.down1, voices, SvfLanes::kDownSections + 1, in.down1, inFirst);
    scatterVectors<V>(fields.down2, voices, SvfLanes::kDownSections + 1, in.down2, inFirst);
}

// The coefficient tables of the group ([voice][control value]) into the block's [control
// value][voice] layout, from voice inFirst on.
template <int V>
inline void controlTable(const FilterLanes::LaneTable &inTable, int inControls,
                         float (&out)[kControlValuesPerBlock][V], int inFirst) {
    for (int j = 0; j < inControls; ++j)
        for (int k = 0; k < kLaneVoices; ++k)
            out[j][inFirst + k] = inTable[k][j];
}

// Both groups of a pair form's call in one block, where the AVX-512 copy runs it.
inline bool runsAsPair() {
    return SvfLanes::gPairWidths.wide();
}

} // namespace SvfPairs

// The lane and pair forms of a type that runs in KestrelFilterSvfLanes.h's copies: the type's fill
// puts a group into a block's elements inFirst .. inFirst + 3, its empty takes it back.
template <class Algorithm, class State> struct SvfBlockForms {
    // Up to four voices, one per lane: where the processor has AVX2, the loop of
    // KestrelFilterSvfLanes.h (a lane pair a register), else the type's SSE2 form.
    static void processLanes(const FilterFrame::LaneGroup<State> &inGroup) {
        if (!SvfLanes::gWidths.wide())
            return Algorithm::processLanesSse2(inGroup);
        SvfLanes::Block block;
        FilterLanes::SpareChannel silence, discard;
        Algorithm::fill(inGroup, silence, discard, block, 0);
        SvfLanes::runAvx2(block);
        Algorithm::empty(inGroup, block, 0);
    }
    // Two groups of two to four voices in one pass of the AVX-512 copy, the second group's voices
    // in elements 4-7 of each half.
    static void processPair(const FilterFrame::LaneGroup<State> (&inGroups)[2]) {
        SvfLanes::PairBlock block;
        FilterLanes::SpareChannel silence, discard;
        for (int g = 0; g < 2; ++g)
            Algorithm::fill(inGroups[g], silence, discard, block, kLaneVoices * g);
        SvfLanes::runAvx512(block);
        for (int g = 0; g < 2; ++g)
            Algorithm::empty(inGroups[g], block, kLaneVoices * g);
    }
};

// --- saturating state-variable filters -----------------------------------------------------------------

using SvfLanes::Type;

template <Type T> struct OversampledSvf : SvfBlockForms<OversampledSvf<T>, FilterSvfState> {
    using State = FilterSvfState;
    static constexpr Kind kKind = Kind::kStandard;

    static double tailSum(const State &inState) {
        return guarded(fieldMagnitudes(inState.low, inState.band), inState.os);
    }

    // The drive of the call's settings.
    static float driveOf(const KestrelFilterData &inData) {
        const float drv = inData.Drv;
        return T == Type::kLPAllround ? 50.0f * (drv / 100.0f) * (drv / 100.0f) : 0.6f * drv;
    }

    // F = min(2 s(theta), 0.499) and Q = min(Qmax, 2/F - F/2) of every control value of the call.
    static void coefficients(const FilterCall &inCall, float *outF, float *outQ) {
        const float e = powf(inCall.data->Res * 0.01f, 0.25f);
        const float qMax = 1.0f - e < 2.0f ? 1.0f - e : 2.0f;
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const Float4 toTheta = kPi * 0.25f * inCall.context->inverseSampleRate;
        const Float4 cap = 0.499f;
        for (int j = 0; j < inCall.controls; j += 4) {
            const Float4 n = FilterNote::clamp4(FilterNote::modulated4(inCall, base, j), 24.0f, 160.0f);
            Float4 f = 2.0f * AM_simd::sinPoly(FilterNote::frequency4(n) * toTheta);
            f = (f + cap - absolute(cap - f)) * 0.5f;
            const Float4 bound = 2.0f / f - f * 0.5f;
            f.storeUnaligned(outF + j);
            min(qMax, bound).storeUnaligned(outQ + j);
        }
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const Float4 drive = driveOf(*inCall.data);
        alignas(16) float fTable[4 * kChunksPerBlock], qTable[4 * kChunksPerBlock];
        coefficients(inCall, fTable, qTable);

        WorkBuffer work;
        upsample(inCall, ioState.os, work);
        const Float4 tenth = 0.1f;
        Float4 low = ioState.low, band = ioState.band;
        // One frame: the integrators, then the output mix (off the recursion's path).
        auto frame = [&](Float4 u, Float4 F, Float4 Q) {
            Float4 h;
            SvfLanes::svfFrame<T, 1>(F, Q, &u, &low, &band, &h);
            return SvfLanes::svfOutput<T>(h, band, low, drive);
        };
        for (int j = 0; j < inCall.controls; ++j) {
            const Float4 F = fTable[j], Q = qTable[j];
            Float4 *v = work.v + kVectorsPerControl * j;
            for (int i = 0; i < kVectorsPerControl; ++i) {
                const Float4 x = tenth * v[i];
                if constexpr (T == Type::kLPAllround) {
                    // The second filter (lanes 2, 3) takes the first's low of the previous frame.
                    const Float4 a = frame(lowHalves(x, low), F, Q);
                    const Float4 b = frame(shuffle<2, 3, 0, 1>(x, low), F, Q);
                    v[i] = highHalves(a, b);
                } else {
                    const Float4 a = frame(frameA(x), F, Q);
                    const Float4 b = frame(frameB(x), F, Q);
                    v[i] = joinFrames(a, b);
                }
            }
        }
        ioState.low = low;
        ioState.band = band;
        ioState.freq = fTable[inCall.controls - 1];
        ioState.damp = qTable[inCall.controls - 1];
        downsample(inCall, ioState.os, work);
    }

    // F and Q of each voice's control values and its drive (the lanes past the group repeat voice 0);
    // the group's voices that start afresh are cleared first.
    static Float4 laneCoefficients(const FilterFrame::LaneGroup<State> &inGroup, FilterLanes::LaneTable &outF,
                                   FilterLanes::LaneTable &outQ, float (&outDrives)[kLaneVoices]) {
        FilterLanes::clearLanes(inGroup);
        for (int k = 0; k < inGroup.voices; ++k) {
            outDrives[k] = driveOf(*inGroup.calls[k]->data);
            coefficients(*inGroup.calls[k], outF[k], outQ[k]);
        }
        repeatFirstVoice(outF, inGroup.voices);
        repeatFirstVoice(outQ, inGroup.voices);
        return FilterLanes::laneScalars(outDrives, inGroup.voices);
    }

    // A group's coefficients, states and channels into the block's elements inFirst .. inFirst + 3.
    template <int V>
    static void fill(const FilterFrame::LaneGroup<State> &inGroup, FilterLanes::SpareChannel &inSilence,
                     FilterLanes::SpareChannel &outDiscard, SvfLanes::BlockOf<V> &out, int inFirst) {
        alignas(16) FilterLanes::LaneTable fTable, qTable;
        float drives[kLaneVoices];
        laneCoefficients(inGroup, fTable, qTable, drives);
        const int controls = inGroup.calls[0]->controls;
        SvfPairs::controlTable(fTable, controls, out.freq, inFirst);
        SvfPairs::controlTable(qTable, controls, out.damp, inFirst);
        for (int k = 0; k < kLaneVoices; ++k)
            out.drive[inFirst + k] = drives[k];
        out.type = T;
        SvfPairs::gather(inGroup, inSilence, outDiscard, out, inFirst);
        SvfPairs::gatherField(inGroup, &State::low, out.low, inFirst);
        SvfPairs::gatherField(inGroup, &State::band, out.band, inFirst);
    }
    // The way back: the group's states and its last coefficients.
    template <int V>
    static void empty(const FilterFrame::LaneGroup<State> &inGroup, const SvfLanes::BlockOf<V> &in,
                      int inFirst) {
        SvfPairs::scatter(inGroup, in, inFirst);
        SvfPairs::scatterField(inGroup, &State::low, in.low, inFirst);
        SvfPairs::scatterField(inGroup, &State::band, in.band, inFirst);
        const int last = inGroup.calls[0]->controls - 1;
        for (int k = 0; k < inGroup.voices; ++k) {
            inGroup.states[k]->freq = in.freq[last][inFirst + k];
            inGroup.states[k]->damp = in.damp[last][inFirst + k];
        }
    }
    // The SSE2 form: a vector per channel (LP Allround: per channel and filter), the oversampler
    // of FilterLaneOversampling.h.
    static void processLanesSse2(const FilterFrame::LaneGroup<State> &inGroup) {
        alignas(16) FilterLanes::LaneTable fTable, qTable;
        float drives[kLaneVoices];
        const Float4 drive = laneCoefficients(inGroup, fTable, qTable, drives);

        LaneWork work;
        upsampleLanes(inGroup, work);
        // low[c], band[c]: channel c (left, right; LP Allround's second filter in 2 and 3).
        Float4 low[4], band[4];
        FilterLanes::gatherLanes(inGroup, &State::low, low);
        FilterLanes::gatherLanes(inGroup, &State::band, band);
        const Float4 tenth = 0.1f;
        Float4 F = Float4::zero(), Q = Float4::zero();
        constexpr bool kTwoFilters = T == Type::kLPAllround;
        constexpr int kChains = kTwoFilters ? 4 : 2;
        constexpr int kFirstOut = kTwoFilters ? 2 : 0; // LP Allround puts out its second filter
        const int vectors = kVectorsPerControl * inGroup.calls[0]->controls;
        throughLanes(work, vectors, [&](int i, const Float4 *x, Float4 *y) {
            if (i % kVectorsPerControl == 0) {
                F = laneValue(fTable, i / kVectorsPerControl);
                Q = laneValue(qTable, i / kVectorsPerControl);
            }
            for (int frame = 0; frame < 2; ++frame) {
                // The second filter takes the first's low of the previous frame.
                Float4 u[4] = {tenth * x[2 * frame], tenth * x[2 * frame + 1], low[0], low[1]};
                Float4 h[4];
                SvfLanes::svfFrame<T, kChains>(F, Q, u, low, band, h);
                for (int c = kFirstOut; c < kChains; ++c)
                    y[2 * frame + c - kFirstOut] = SvfLanes::svfOutput<T>(h[c], band[c], low[c], drive);
            }
        });
        FilterLanes::scatterLanes(inGroup, &State::low, low);
        FilterLanes::scatterLanes(inGroup, &State::band, band);
        // Each voice keeps its last F and Q.
        for (int k = 0, last = inGroup.calls[0]->controls - 1; k < inGroup.voices; ++k)
            inGroup.states[k]->freq = fTable[k][last], inGroup.states[k]->damp = qTable[k][last];
        downsampleLanes(inGroup, work);
    }
};

// --- two-pole feedback low-passes ------------------------------------------------------------------------

template <Type T> struct TwoPoleLowpass : SvfBlockForms<TwoPoleLowpass<T>, FilterTwoPoleState> {
    using State = FilterTwoPoleState;
    static constexpr Kind kKind = Kind::kStandard;

    // The input history and both poles, so the tail ends when what the filter outputs has decayed.
    static double tailSum(const State &inState) {
        return guarded(fieldMagnitudes(inState.pole1PrevIn, inState.pole1Out, inState.pole2Out), inState.os);
    }

    static float feedbackOf(const KestrelFilterData &inData) {
        const float r = 1.0f - inData.Res / 100.0f;
        return (T == Type::kMS2035 ? 2.25f : 0.625f) * (1.0f - r * r);
    }
    static float gainOf(const KestrelFilterData &inData) {
        return 0.1f + (T == Type::kMS2035 ? 0.25f : 0.125f) * inData.Drv / 100.0f;
    }
    static void clearState(State &ioState, float inFeedback) {
        std::memset(&ioState, 0, sizeof ioState);
        if constexpr (T == Type::kMS20SK)
            AM_AudioThreadLog::post("Resonance %.7f", double(inFeedback));
    }
    // G and H of every control value: the bilinear one-pole at the prewarped cutoff.
    static void coefficients(const FilterCall &inCall, float *outG, float *outH) {
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const float toAngle = kPi * 0.25f * inCall.context->inverseSampleRate;
        for (int j = 0; j < inCall.controls; ++j) {
            const float n = FilterNote::clamp(FilterNote::modulated(inCall, base, j), 10.0f, 160.0f);
            // The prewarped angle stays below a quarter turn (the oversampled Nyquist) at any rate.
            const float K = tanf(0.5f * AM_math::belowNyquist(2.0f * FilterNote::frequency(n) * toAngle));
            outG[j] = K / (K + 1.0f);
            outH[j] = (K - 1.0f) / (K + 1.0f);
        }
    }
    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const float k = feedbackOf(*inCall.data);
        const float gain = gainOf(*inCall.data);
        if (inClear)
            clearState(ioState, k);
        alignas(16) float gTable[4 * kChunksPerBlock], hTable[4 * kChunksPerBlock];
        coefficients(inCall, gTable, hTable);

        WorkBuffer work;
        upsample(inCall, ioState.os, work);
        const Float4 D = gain, feedback = k;
        Float4 p1 = ioState.pole1PrevIn, p2 = ioState.pole2PrevIn, y1 = ioState.pole1Out,
               y2 = ioState.pole2Out;
        for (int j = 0; j < inCall.controls; ++j) {
            const Float4 G = gTable[j], H = hTable[j];
            auto frame = [&](Float4 x) {
                return SvfLanes::twoPoleFrame<T>(x, feedback, G, H, p1, p2, y1, y2);
            };
            Float4 *v = work.v + kVectorsPerControl * j;
            for (int i = 0; i < kVectorsPerControl; ++i) {
                const Float4 x = D * v[i];
                const Float4 a = frame(frameA(x));
                const Float4 b = frame(frameB(x));
                v[i] = joinFrames(a, b);
            }
        }
        ioState.pole1PrevIn = p1;
        ioState.pole2PrevIn = p2;
        ioState.pole1Out = y1;
        ioState.pole2Out = y2;
        downsample(inCall, ioState.os, work);
    }

    // G and H of each voice's control values, its gain and feedback (the lanes past the group
    // repeat voice 0); a voice that starts afresh is cleared first.
    static void laneCoefficients(const FilterFrame::LaneGroup<State> &inGroup, FilterLanes::LaneTable &outG,
                                 FilterLanes::LaneTable &outH, float (&outGains)[kLaneVoices],
                                 float (&outFeedbacks)[kLaneVoices]) {
        for (int k = 0; k < inGroup.voices; ++k) {
            const FilterCall &call = *inGroup.calls[k];
            outFeedbacks[k] = feedbackOf(*call.data);
            outGains[k] = gainOf(*call.data);
            if (inGroup.clears[k])
                clearState(*inGroup.states[k], outFeedbacks[k]);
            coefficients(call, outG[k], outH[k]);
        }
        repeatFirstVoice(outG, inGroup.voices);
        repeatFirstVoice(outH, inGroup.voices);
        for (int k = inGroup.voices; k < kLaneVoices; ++k)
            outGains[k] = outGains[0], outFeedbacks[k] = outFeedbacks[0];
    }

    // A group's coefficients, states and channels into the block's elements inFirst .. inFirst + 3
    // (a voice that starts afresh is cleared first).
    template <int V>
    static void fill(const FilterFrame::LaneGroup<State> &inGroup, FilterLanes::SpareChannel &inSilence,
                     FilterLanes::SpareChannel &outDiscard, SvfLanes::BlockOf<V> &out, int inFirst) {
        alignas(16) FilterLanes::LaneTable gTable, hTable;
        float gains[kLaneVoices], feedbacks[kLaneVoices];
        laneCoefficients(inGroup, gTable, hTable, gains, feedbacks);
        for (int k = 0; k < kLaneVoices; ++k)
            out.gain[inFirst + k] = gains[k], out.feedback[inFirst + k] = feedbacks[k];
        const int controls = inGroup.calls[0]->controls;
        SvfPairs::controlTable(gTable, controls, out.g, inFirst);
        SvfPairs::controlTable(hTable, controls, out.h, inFirst);
        out.type = T;
        SvfPairs::gather(inGroup, inSilence, outDiscard, out, inFirst);
        SvfPairs::gatherField(inGroup, &State::pole1PrevIn, out.pole1In, inFirst);
        SvfPairs::gatherField(inGroup, &State::pole2PrevIn, out.pole2In, inFirst);
        SvfPairs::gatherField(inGroup, &State::pole1Out, out.pole1Out, inFirst);
        SvfPairs::gatherField(inGroup, &State::pole2Out, out.pole2Out, inFirst);
    }
    template <int V>
    static void empty(const FilterFrame::LaneGroup<State> &inGroup, const SvfLanes::BlockOf<V> &in,
                      int inFirst) {
        SvfPairs::scatter(inGroup, in, inFirst);
        SvfPairs::scatterField(inGroup, &State::pole1PrevIn, in.pole1In, inFirst);
        SvfPairs::scatterField(inGroup, &State::pole2PrevIn, in.pole2In, inFirst);
        SvfPairs::scatterField(inGroup, &State::pole1Out, in.pole1Out, inFirst);
        SvfPairs::scatterField(inGroup, &State::pole2Out, in.pole2Out, inFirst);
    }

    // The SSE2 form: a vector per channel, the oversampler of FilterLaneOversampling.h.
    static void processLanesSse2(const FilterFrame::LaneGroup<State> &inGroup) {
        alignas(16) FilterLanes::LaneTable gTable, hTable;
        float feedbacks[kLaneVoices], gains[kLaneVoices];
        laneCoefficients(inGroup, gTable, hTable, gains, feedbacks);
        const Float4 D = FilterLanes::laneScalars(gains, inGroup.voices);
        const Float4 feedback = FilterLanes::laneScalars(feedbacks, inGroup.voices);

        LaneWork work;
        upsampleLanes(inGroup, work);
        Float4 p1[4], p2[4], y1[4], y2[4]; // [0] left, [1] right
        FilterLanes::gatherLanes(inGroup, &State::pole1PrevIn, p1);
        FilterLanes::gatherLanes(inGroup, &State::pole2PrevIn, p2);
        FilterLanes::gatherLanes(inGroup, &State::pole1Out, y1);
        FilterLanes::gatherLanes(inGroup, &State::pole2Out, y2);
        Float4 G = Float4::zero(), H = Float4::zero();
        throughLanes(work, kVectorsPerControl * inGroup.calls[0]->controls,
                     [&](int i, const Float4 *x, Float4 *y) {
                         if (i % kVectorsPerControl == 0) {
                             G = laneValue(gTable, i / kVectorsPerControl);
                             H = laneValue(hTable, i / kVectorsPerControl);
                         }
                         for (int c = 0; c < 4; ++c)
                             y[c] = SvfLanes::twoPoleFrame<T>(D * x[c], feedback, G, H, p1[c % 2], p2[c % 2],
                                                              y1[c % 2], y2[c % 2]);
                     });
        FilterLanes::scatterLanes(inGroup, &State::pole1PrevIn, p1);
        FilterLanes::scatterLanes(inGroup, &State::pole2PrevIn, p2);
        FilterLanes::scatterLanes(inGroup, &State::pole1Out, y1);
        FilterLanes::scatterLanes(inGroup, &State::pole2Out, y2);
        downsampleLanes(inGroup, work);
    }
};

// --- LP TN6SVF --------------------------------------------------------------------------------------------

struct Tn6Svf {
    using State = FilterTn6State;
    static constexpr Kind kKind = Kind::kStandard;
    // The largest angle: the polynomial sine folds back above pi / 2, which the note clamp reaches
    // at rates below 44.1 kHz.
    static constexpr float kMaxTheta = 1.57079637f;

    // Band and low, so the tail ends when the low-pass output has decayed.
    static double tailSum(const State &inState) {
        return guarded(fieldMagnitudes(inState.band, inState.low), inState.os);
    }

    struct Control {
        float s, c, m;
    };
    static Control control(const FilterCall &inCall, float inBase, int j, float inLc, float inExtra) {
        float n = FilterNote::modulated(inCall, inBase, j);
        n = n > 160.0f ? 160.0f : n;
        n = n >= 10.0f ? n : 10.0f; // NaN as well
        float d = inLc;
        if (n > 80.0f) {
            const float N = (n - 80.0f) * 0.5f * 0.0125f;
            d = (1.0f - N) * inLc + 2.0f * N;
        }
        const float f = 220.0f * AM_math::fastExp2((n - 69.0f) * FilterNote::kOctavesPerNote);
        float theta = kPi * f * 0.5f * inCall.context->inverseSampleRate;
        theta = theta < kMaxTheta ? theta : kMaxTheta;
        const float fk = 0.00002f * f;
        return {AM_simd::sinPoly(theta), 2.0f - d, 1.0f + inExtra * (1.0f - fk * fk)};
    }

    // Lc and the extra gain of the call's resonance.
    static void damping(const KestrelFilterData &inData, float &outLc, float &outExtra) {
        const float R = inData.Res / 100.0f;
        const bool above = 2.5f * R > 2.0f;
        outLc = above ? 2.0f : 2.5f * R;
        outExtra = above ? (R - 0.8f) * 4.0f * 0.0005f : 0.0f;
    }
    static float gainOf(const KestrelFilterData &inData) { return 0.1f + 0.25f * inData.Drv / 100.0f; }
    // One frame on band and low. Without the extra gain (Res up to 80) m is exactly 1 and stays off
    // the chain.
    template <bool WithGain>
    static Float4 frame(Float4 x, Float4 s, Float4 c, Float4 m, Float4 &ioBand, Float4 &ioLow) {
        auto gain = [&](Float4 y) { return WithGain ? m * y : y; };
        const Float4 h = x - gain(softKnee(c * ioBand + ioLow));
        ioBand = gain(softKnee(s * h + ioBand));
        ioLow = gain(softKnee(ioLow + s * ioBand));
        return 10.0f * ioLow;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        float lc, extra;
        damping(*inCall.data, lc, extra);
        const Float4 D = gainOf(*inCall.data);
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));

        WorkBuffer work;
        upsample(inCall, ioState.os, work);
        Float4 band = ioState.band, low = ioState.low;
        for (int j = 0; j < inCall.controls; ++j) {
            const Control k = control(inCall, base, j, lc, extra);
            const Float4 s = k.s, c = k.c, m = k.m;
            auto frames = [&](auto withGain) {
                constexpr bool kWithGain = decltype(withGain)::value;
                Float4 *v = work.v + kVectorsPerControl * j;
                for (int i = 0; i < kVectorsPerControl; ++i) {
                    const Float4 x = D * v[i];
                    const Float4 a = frame<kWithGain>(frameA(x), s, c, m, band, low);
                    const Float4 b = frame<kWithGain>(frameB(x), s, c, m, band, low);
                    v[i] = joinFrames(a, b);
                }
            };
            if (extra != 0.0f)
                frames(std::true_type{});
            else
                frames(std::false_type{});
        }
        ioState.band = band;
        ioState.low = low;
        downsample(inCall, ioState.os, work);
    }

    // Up to four voices, one per lane: a vector per channel. The gain m is 1 exactly in a lane
    // without the extra gain, so it joins the chain only when some voice has it.
    static void processLanes(const FilterFrame::LaneGroup<State> &inGroup) {
        FilterLanes::clearLanes(inGroup);
        alignas(16) FilterLanes::LaneTable sTable, cTable, mTable;
        float gains[kLaneVoices];
        bool anyExtra = false;
        for (int k = 0; k < inGroup.voices; ++k) {
            const FilterCall &call = *inGroup.calls[k];
            float lc, extra;
            damping(*call.data, lc, extra);
            anyExtra = anyExtra || extra != 0.0f;
            gains[k] = gainOf(*call.data);
            const float base = FilterNote::base(call, FilterNote::keyTerm(call));
            for (int j = 0; j < call.controls; ++j) {
                const Control c = control(call, base, j, lc, extra);
                sTable[k][j] = c.s, cTable[k][j] = c.c, mTable[k][j] = c.m;
            }
        }
        repeatFirstVoice(sTable, inGroup.voices);
        repeatFirstVoice(cTable, inGroup.voices);
        repeatFirstVoice(mTable, inGroup.voices);
        const Float4 D = FilterLanes::laneScalars(gains, inGroup.voices);

        LaneWork work;
        upsampleLanes(inGroup, work);
        Float4 band[4], low[4]; // [0] left, [1] right
        FilterLanes::gatherLanes(inGroup, &State::band, band);
        FilterLanes::gatherLanes(inGroup, &State::low, low);
        Float4 s = Float4::zero(), c = Float4::zero(), m = Float4::zero();
        auto frames = [&](auto withGain) {
            throughLanes(work, kVectorsPerControl * inGroup.calls[0]->controls,
                         [&](int i, const Float4 *x, Float4 *y) {
                             if (i % kVectorsPerControl == 0) {
                                 s = laneValue(sTable, i / kVectorsPerControl);
                                 c = laneValue(cTable, i / kVectorsPerControl);
                                 m = laneValue(mTable, i / kVectorsPerControl);
                             }
                             for (int q = 0; q < 4; ++q)
                                 y[q] = frame<decltype(withGain)::value>(D * x[q], s, c, m, band[q % 2],
                                                                         low[q % 2]);
                         });
        };
        if (anyExtra)
            frames(std::true_type{});
        else
            frames(std::false_type{});
        FilterLanes::scatterLanes(inGroup, &State::band, band);
        FilterLanes::scatterLanes(inGroup, &State::low, low);
        downsampleLanes(inGroup, work);
    }
};

// --- SR Decimate
// ----------------------------------------------------------------------------------------------

struct SRDecimate {
    using State = FilterDecimateState;
    static constexpr Kind kKind = Kind::kStandard;

    // The first upsampling stage: the tail ends as soon as the recent input has died away.
    static double tailSum(const State &inState) {
        const double held = FilterState::magnitudes(&inState.heldFrame, 1) + double(inState.holdPhase);
        return guarded(FilterState::magnitudes(inState.os.up1, AM_math::kUpStageStateVectors), inState.os) +
               0.0 * held;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        WorkBuffer work;
        upsample(inCall, ioState.os, work);
        if (inClear)
            ioState.heldFrame = frameA(work.v[0]);

        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const float rate = inCall.context->sampleRate;
        Float4 held = ioState.heldFrame;
        Float4 phase = ioState.holdPhase;
        for (int j = 0; j < inCall.controls; ++j) {
            const Float4 period = Float4(FilterHold::period(FilterNote::modulated(inCall, base, j), rate));
            Float4 *v = work.v + kVectorsPerControl * j;
            for (int i = 0; i < kVectorsPerControl; ++i) {
                const Float4 a = FilterHold::step(phase, held, frameA(v[i]), period);
                const Float4 b = FilterHold::step(phase, held, frameB(v[i]), period);
                v[i] = joinFrames(a, b);
            }
        }
        ioState.heldFrame = held;
        ioState.holdPhase = phase.first();
        downsample(inCall, ioState.os, work);
    }
};

} // namespace

KernelWidths SvfLanes::gWidths("Kestrel filter: state-variable and two-pole voice lanes (SSE2 four voices a "
                               "register, AVX2 left and right of four)",
                               SimdWidth::kAvx2);
KernelWidths
    SvfLanes::gPairWidths("Kestrel filter: state-variable and two-pole pair form (SSE2 the lane form a "
                          "group at a time, AVX-512 eight voices a register)",
                          SimdWidth::kAvx512);

float FilterHold::period(float inNote, float inSampleRate) {
    const float n = (std::fabs(inNote) + 160.0f - std::fabs(inNote - 160.0f)) * 0.5f;
    return 4.0f * inSampleRate / FilterNote::frequency(n);
}

// --- many-voice forms --------------------------------------------------------------------------------

namespace {
// The pair form: both groups in one pass where the AVX-512 copy runs; else, or for another count
// than eight, the lane form a group at a time.
template <class Algorithm>
void runPair(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
             AM_RenderContext *const *inContexts, int inVoices) {
    FilterFrame::runPair<Algorithm>(inStart, inCount, inEntries, inContexts, inVoices,
                                    SvfPairs::runsAsPair());
}
template <class Algorithm> constexpr FilterForms pairedForms(FilterAlgorithm inAlgorithm) {
    return {inAlgorithm, &FilterFrame::run<Algorithm>, &FilterFrame::runLanes<Algorithm>,
            &runPair<Algorithm>};
}
} // namespace

const FilterForms kOversampledForms[8] = {
    pairedForms<OversampledSvf<Type::kLP12dB>>(FilterAlgorithm::kLP12dB),
    pairedForms<OversampledSvf<Type::kHP12dB>>(FilterAlgorithm::kHP12dB),
    pairedForms<OversampledSvf<Type::kBPRezBand>>(FilterAlgorithm::kBPRezBand),
    pairedForms<OversampledSvf<Type::kLPAllround>>(FilterAlgorithm::kLPAllround),
    pairedForms<TwoPoleLowpass<Type::kMS2035>>(FilterAlgorithm::kLPMS2035),
    pairedForms<TwoPoleLowpass<Type::kMS20SK>>(FilterAlgorithm::kLPMS20SK),
    {FilterAlgorithm::kLPTN6SVF, &FilterFrame::run<Tn6Svf>, &FilterFrame::runLanes<Tn6Svf>},
    {FilterAlgorithm::kSRDecimate, &FilterFrame::run<SRDecimate>},
};
