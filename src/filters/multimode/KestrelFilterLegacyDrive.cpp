// The older family's drive low-passes. Each channel runs section A (the resonance), a drive path of
// two damping-1 state-variable filters around a saturating curve, and section B on A's output
// corrected by the drive path; at Drv 0 the chain is the plain cascade of A and B. The input is
// scaled by 0.2 and the output by 5, so the curves act on the scaled values.
//
// The two LP Xcite forms keep their differences (section forms, correction term, pipelines,
// schedules, the start of P, exact or approximate division): stored patches sound by them.

#include <cmath>
#include <cstring>
#include <type_traits>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLegacyDrive.h"
#include "filters/multimode/KestrelFilterLegacyRules.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace {

using FilterLegacy::History;
using FilterLegacy::Section;

// --- shared pieces -----------------------------------------------------------------------------------

// What the call shares: the base note, ao = 1 / (1 + 90 (Res / 100)^2), the drive amount d.
struct DriveCall {
    float base, ao, d, inverseRate;

    explicit DriveCall(const FilterCall &inCall)
        : base(FilterNote::base(inCall, FilterNote::keyTerm(inCall))),
          ao(1.0f / (1.0f + 90.0f * (inCall.data->Res * 0.01f * (inCall.data->Res * 0.01f)))),
          d(inCall.data->Drv * 0.01f), inverseRate(inCall.context->inverseSampleRate) {}
    float note(const FilterCall &inCall, int j) const { return FilterNote::modulated(inCall, base, j); }
    // The drive filters' P from the call's last note, lowered by inLower notes, clamped to [24, 140].
    float driveTarget(const FilterCall &inCall, float inLower) const {
        const float n =
            FilterLegacy::clampDriveNote(note(inCall, FilterLegacy::lastControl(inCall)) - inLower);
        return FilterLegacyDrive::driveCoefficient(FilterNote::frequency(n), inverseRate);
    }
};

// Sections A (resonant, alpha = s ao) and B (plain, alpha = s) of a note clamped to [24, 160].
struct SectionPair {
    Section a, b;
};
SectionPair sectionsOf(float inNote, float inAo, float inInverseRate) {
    const FilterLegacy::Angle w = FilterLegacy::angleOf(inNote, inInverseRate);
    return {FilterLegacy::lowpassSection(w.c, w.s * inAo), FilterLegacy::lowpassSection(w.c, w.s)};
}

// The drive filter, one channel (float) or both in lanes (Float4): the low-pass advances with the
// previous band value, the high-pass is taken with the new low-pass. Returns the high-pass; the
// low-pass is ioSvf.low.
template <class S, class T> inline T driveFilter(S &ioSvf, T v, T inP) {
    ioSvf.low = ioSvf.low + inP * ioSvf.band;
    const T hp = (v - ioSvf.low) - ioSvf.band;
    ioSvf.band = ioSvf.band + inP * hp;
    return hp;
}

// The sections' memory. The drive filters stay out of the silence test: a bias or an offset in the
// drive path leaves a constant in them that never reaches the output once the sections are quiet.
double driveChannelMagnitude(const LegacyDriveChannel &inChannel) {
    return double(FilterLegacy::historyMagnitude(inChannel.stageA)) +
           double(FilterLegacy::historyMagnitude(inChannel.stageB));
}

// Section A in direct form I, its softened output kept as y1 and returned as the drive path's input
// in outSoft.
inline float sectionA(const Section &inK, History &ioH, float x, float &outSoft) {
    const float y = inK.b0 * (x + ioH.x2) + inK.b1 * ioH.x1 - inK.a1 * ioH.y1 - inK.a2 * ioH.y2;
    outSoft = FilterLegacy::softStore4e1(y);
    FilterLegacy::shift(ioH, x, outSoft);
    return y;
}

// --- LP MidDrive and LP OldDrive -----------------------------------------------------------------------

namespace L = FilterLegacy::Lanes;

// Both channels of LP MidDrive and LP OldDrive in lanes.
struct LaneDriveChannels {
    L::History stageA, stageB;
    L::LaneSvf drive1, drive2;

    LaneDriveChannels(const LegacyDriveChannel &inL, const LegacyDriveChannel &inR)
        : stageA(L::load(inL.stageA, inR.stageA)), stageB(L::load(inL.stageB, inR.stageB)),
          drive1(L::load(inL.drive1, inR.drive1)), drive2(L::load(inL.drive2, inR.drive2)) {}
    void store(LegacyDriveChannel &outL, LegacyDriveChannel &outR) const {
        L::store(stageA, outL.stageA, outR.stageA);
        L::store(stageB, outL.stageB, outR.stageB);
        L::store(drive1, outL.drive1, outR.drive1);
        L::store(drive2, outL.drive2, outR.drive2);
    }
};

// z limited to [-1, 1] as (|z + 1| - |z - 1|) / 2, the form the patches were made with.
inline Float4 laneClip(Float4 z) {
    const Float4 one = 1.0f;
    return (abs(z + one) - abs(z - one)) * 0.5f;
}

// The per-sample constants of one drive function.
struct DriveSample {
    Float4 p1, p2; // the drive filters' coefficients
    Float4 gain;   // 3 + 2 d
    Float4 halfD;  // d / 2
    Float4 bias;   // N (LP OldDrive)
};

// Section A, its softened output kept as y1 and fed to the drive path; returns y.
inline Float4 laneSectionA(const L::Section &inK, L::History &ioH, Float4 x, Float4 &outSoft) {
    const Float4 y = inK(ioH, x);
    outSoft = L::softStore4e1(y);
    L::shift(ioH, x, outSoft);
    return y;
}
inline Float4 laneSectionB(const L::Section &inK, L::History &ioH, Float4 z) {
    const Float4 y = inK(ioH, z);
    L::shift(ioH, z, y);
    return y;
}

// LP MidDrive: the high-pass of the first drive filter, amplified and clipped, through the second;
// z = yA - (low2 - a) d / 2.
inline Float4 midDriveSample(LaneDriveChannels &ioC, const L::Section &inA, const L::Section &inB,
                             const DriveSample &inS, Float4 x) {
    Float4 v;
    const Float4 yA = laneSectionA(inA, ioC.stageA, x, v);
    const Float4 a = inS.gain * driveFilter(ioC.drive1, v, inS.p1);
    driveFilter(ioC.drive2, laneClip(a), inS.p1);
    const Float4 z = yA - (ioC.drive2.low - a) * inS.halfD;
    return laneSectionB(inB, ioC.stageB, z);
}

// LP OldDrive: the first drive filter's low-pass plus the bias, clipped and bent by 2k / (k^2 + 1),
// its difference to the unclipped value through the second; z = yA + hp2 d / 2.
inline Float4 oldDriveSample(LaneDriveChannels &ioC, const L::Section &inA, const L::Section &inB,
                             const DriveSample &inS, Float4 x) {
    Float4 v;
    const Float4 yA = laneSectionA(inA, ioC.stageA, x, v);
    driveFilter(ioC.drive1, v, inS.p1);
    const Float4 h = inS.gain * ioC.drive1.low + inS.bias;
    const Float4 k = laneClip(h);
    const Float4 q = 2.0f * k / (k * k + 1.0f);
    const Float4 hp2 = driveFilter(ioC.drive2, q - h, inS.p2);
    const Float4 z = yA + hp2 * inS.halfD;
    return laneSectionB(inB, ioC.stageB, z);
}

// The bias of LP OldDrive climbs towards 0.41 by a step fixed at the call's start and stops once a
// call starts at 0.4 or more.
constexpr float kBiasGoal = 0.41f, kBiasStop = 0.4f, kBiasRate = 0.0001f;

template <bool Old> using DriveState = std::conditional_t<Old, LegacyOldDriveState, LegacyMidDriveState>;
template <bool Old> struct LegacyDrive : FilterLegacy::Algorithm<DriveState<Old>> {
    using State = DriveState<Old>;

    static double tailSum(const State &inState) {
        return driveChannelMagnitude(inState.channel[0]) + driveChannelMagnitude(inState.channel[1]) +
               FilterLegacy::finiteGuard(&inState, sizeof inState);
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        LegacyDrive::clearOn(inClear, ioState); // P rises from 0 during the first call
        const DriveCall call(inCall);
        float target, p2 = 0.0f;
        if constexpr (Old) {
            target = FilterLegacyDrive::capDrive(2.0f * sinf(12566.3711f * call.inverseRate));
            p2 = FilterLegacyDrive::capDrive(2.0f * sinf(1570.79639f * call.inverseRate));
        } else {
            target = call.driveTarget(inCall, 12.0f);
        }
        DriveSample k;
        k.p1 = ioState.drive.current;
        k.p2 = p2;
        k.gain = 3.0f + 2.0f * call.d;
        k.halfD = call.d * 0.5f;
        const Float4 step = (target - ioState.drive.current) / float(inCall.samples);
        float bias = 0.0f, biasStep = 0.0f;
        if constexpr (Old) {
            bias = ioState.bias;
            if (bias < kBiasStop)
                biasStep = (kBiasGoal - bias) * kBiasRate;
        }
        k.bias = bias;
        const Float4 biasSteps = biasStep;
        const Float4 scaleIn = FilterLegacy::kScaleIn5, scaleOut = FilterLegacy::kScaleOut5;
        LaneDriveChannels lanes(ioState.channel[0], ioState.channel[1]);
        for (int j = 0; j < inCall.controls; ++j) {
            const SectionPair sections = sectionsOf(call.note(inCall, j), call.ao, call.inverseRate);
            const L::Section a(sections.a), b(sections.b);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                k.p1 = k.p1 + step;
                const Float4 x = scaleIn * L::pair(inCall.inLeft[i], inCall.inRight[i]);
                Float4 y;
                if constexpr (Old) {
                    k.bias = k.bias + biasSteps;
                    y = oldDriveSample(lanes, a, b, k, x);
                } else {
                    y = midDriveSample(lanes, a, b, k, x);
                }
                L::split(scaleOut * y, inCall.outLeft[i], inCall.outRight[i]);
            }
        }
        ioState.drive.finish(target);
        if constexpr (Old)
            k.bias.storeFirst(&ioState.bias);
        lanes.store(ioState.channel[0], ioState.channel[1]);
    }
};

// --- LP Xcite, scalar --------------------------------------------------------------------------------

// One channel: u = 2 hp1 + 0.02 bent by u / (1 + J |u|) through the second drive filter;
// z = yA - (hp2 - 2 hp1) d / 2, and section B runs on the z of the previous sample.
inline float xciteScalarSample(LegacyXciteScalarChannel &ioC, const SectionPair &inK, float inP, float inJ,
                               float inHalfD, float inInput) {
    float v;
    const float x = FilterLegacy::kScaleIn5 * inInput;
    const float yA = sectionA(inK.a, ioC.stageA, x, v);
    const float hp1 = driveFilter(ioC.drive1, v, inP);
    const float u = 2.0f * hp1 + 0.02f;
    const float t = u / (1.0f + inJ * std::fabs(u));
    const float hp2 = driveFilter(ioC.drive2, t, inP);
    const float z = yA - (hp2 - 2.0f * hp1) * inHalfD;
    const Section &b = inK.b;
    const float yB = b.b0 * (ioC.z1 + ioC.z3) + b.b1 * ioC.z2 - b.a1 * ioC.y1 - b.a2 * ioC.y2;
    ioC.z3 = ioC.z2;
    ioC.z2 = ioC.z1;
    ioC.z1 = z;
    ioC.y2 = ioC.y1;
    ioC.y1 = yB;
    return FilterLegacy::kScaleOut5 * yB;
}

struct LegacyXciteScalar : FilterLegacy::Algorithm<LegacyXciteScalarState> {

    static double tailSum(const State &inState) {
        double sum = FilterLegacy::finiteGuard(&inState, sizeof inState);
        for (const LegacyXciteScalarChannel &c : inState.channel)
            sum += double(FilterLegacy::historyMagnitude(c.stageA)) + double(std::fabs(c.z1)) +
                   double(std::fabs(c.z2)) + double(std::fabs(c.z3)) + double(std::fabs(c.y1)) +
                   double(std::fabs(c.y2));
        return sum;
    }

    static_assert(sizeof(SectionPair) == 8 * sizeof(float));
    static void store(const SectionPair &inK, float *outK) { std::memcpy(outK, &inK, sizeof inK); }
    static SectionPair load(const float *inK) {
        SectionPair k;
        std::memcpy(&k, inK, sizeof k);
        return k;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            AM_AudioThreadLog::post("Xcite skalar");
        clearOn(inClear, ioState); // P rises from 0 during the first call
        const DriveCall call(inCall);
        const float pTarget = call.driveTarget(inCall, 0.0f);
        float p = ioState.drive.current;
        const float pStep = (pTarget - p) / float(inCall.samples);
        const float J = call.d + 0.2f, halfD = call.d * 0.5f;

        // After a clear every control value's sections as they are; otherwise the call's last
        // control value's, reached in equal steps per group of 4 samples.
        float target[8], step[8], current[8];
        store(sectionsOf(call.note(inCall, FilterLegacy::lastControl(inCall)), call.ao, call.inverseRate),
              target);
        for (int n = 0; n < 8; ++n) {
            step[n] = (target[n] - ioState.stage[n].current) / float(inCall.controls);
            current[n] = ioState.stage[n].current;
        }
        LegacyXciteScalarChannel left = ioState.channel[0], right = ioState.channel[1];
        for (int j = 0; j < inCall.controls; ++j) {
            if (inClear) {
                store(sectionsOf(call.note(inCall, j), call.ao, call.inverseRate), current);
            } else {
                for (int n = 0; n < 8; ++n)
                    current[n] += step[n];
            }
            const SectionPair sections = load(current);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                p += pStep;
                inCall.outLeft[i] = xciteScalarSample(left, sections, p, J, halfD, inCall.inLeft[i]);
                inCall.outRight[i] = xciteScalarSample(right, sections, p, J, halfD, inCall.inRight[i]);
            }
        }
        ioState.drive.finish(pTarget);
        for (int n = 0; n < 8; ++n)
            ioState.stage[n].finish(target[n]);
        ioState.channel[0] = left;
        ioState.channel[1] = right;
    }
};

// --- LP Xcite, four-wide -------------------------------------------------------------------------------

// The block's section coefficients b0, b1, a1, a2 in lanes: A for lanes 0 and 1, B for lanes 2 and 3.
void laneSections(const SectionPair &inK, Float4 (&outK)[4]) {
    const float a[4] = {inK.a.b0, inK.a.b1, inK.a.a1, inK.a.a2},
                b[4] = {inK.b.b0, inK.b.b1, inK.b.a1, inK.b.a2};
    for (int n = 0; n < 4; ++n)
        outK[n] = Float4(a[n], a[n], b[n], b[n]);
}

struct LegacyXciteVector : FilterLegacy::Algorithm<LegacyXciteVectorState> {

    // The transposed-form states of the four lanes. With drive, the correction term passes the
    // curve's offset on to section B, which then holds a constant: such a voice never goes Silent.
    static double tailSum(const State &inState) {
        alignas(16) float s1[4], s2[4];
        inState.s1.store(s1);
        inState.s2.store(s2);
        double sum = FilterLegacy::finiteGuard(&inState, sizeof inState);
        for (int k = 0; k < 4; ++k)
            sum += double(std::fabs(s1[k])) + double(std::fabs(s2[k]));
        return sum;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const DriveCall call(inCall);
        // P: at its target after a clear, else stepped there across the call.
        const float pTarget = call.driveTarget(inCall, 0.0f);
        const float p0 = inClear ? pTarget : ioState.drive.first();
        const Float4 pStep = Float4((pTarget - p0) * rampStep[inCall.chunks]);
        Float4 p = p0;

        const Float4 J = call.d + 0.2f, halfD = call.d * 0.5f;
        const Float4 two = 2.0f, offset = 0.02f, one = 1.0f;
        const Float4 scaleIn = FilterLegacy::kScaleIn5;
        const Float4 absMask = Float4::fromBits(0x7FFFFFFF);
        const float scaleOut = FilterLegacy::kScaleOut5;
        Float4 k[4] = {ioState.k[0], ioState.k[1], ioState.k[2], ioState.k[3]}; // b0, b1, a1, a2
        Float4 s1 = ioState.s1, s2 = ioState.s2, low = ioState.low, band = ioState.band;
        Float4 lane = ioState.lane, previous = ioState.previous;

        for (int chunk = 0; chunk < inCall.chunks; ++chunk) {
            Float4 target[4], step[4];
            laneSections(
                sectionsOf(call.note(inCall, FilterLegacy::blockControl(chunk)), call.ao, call.inverseRate),
                target);
            for (int n = 0; n < 4; ++n) {
                if (inClear)
                    k[n] = target[n];
                step[n] = (target[n] - k[n]) * Float4(1.0f / 16.0f);
            }
            const int first = kChunkSamples * chunk;
            for (int i = first; i < first + kChunkSamples; ++i) {
                for (int n = 0; n < 4; ++n)
                    k[n] = k[n] + step[n];
                p = p + pStep;
                // X = (0.2 left, 0.2 right, C2, C3); the transposed direct form II per lane.
                const Float4 in = Float4(inCall.inLeft[i], inCall.inRight[i], 0.0f, 0.0f) * scaleIn;
                const Float4 x = shuffle<0, 1, 2, 3>(in, lane);
                const Float4 bx = k[0] * x;
                const Float4 y = bx + s1;
                s1 = k[1] * x - k[2] * y + s2;
                s2 = bx - k[3] * y;
                inCall.outLeft[i] = scaleOut * FilterLegacy::laneLeftOutput(y);
                inCall.outRight[i] = scaleOut * FilterLegacy::laneRightOutput(y);
                // The drive filters on (yA left, yA right, C0, C1), then the curve per lane.
                const Float4 v = lowHalves(y, lane);
                low = low + p * band;
                const Float4 hp = v - low - band;
                band = band + p * hp;
                const Float4 u = two * hp + offset;
                const Float4 t = u * reciprocalEstimate(one + J * (u & absMask));
                // C = (t0, t1, yA' - (hp2 - t0') d / 2, ...) with the previous sample's yA' and t'.
                const Float4 yPrev = shuffle<0, 1, 0, 1>(previous, previous);
                const Float4 tPrev = shuffle<2, 3, 2, 3>(previous, previous);
                const Float4 corrected = yPrev - (hp - tPrev) * halfD;
                lane = shuffle<0, 1, 2, 3>(t, corrected);
                previous = lowHalves(y, t);
            }
            for (int n = 0; n < 4; ++n)
                k[n] = target[n];
        }
        for (int n = 0; n < 4; ++n)
            ioState.k[n] = k[n];
        ioState.s1 = s1;
        ioState.s2 = s2;
        ioState.low = low;
        ioState.band = band;
        ioState.drive = Float4(pTarget);
        ioState.lane = lane;
        ioState.previous = previous;
    }
};

} // namespace

const FilterForms kLegacyDriveForms[4] = {
    {FilterAlgorithm::kLPMidDrive, &FilterFrame::run<LegacyDrive<false>>},
    {FilterAlgorithm::kLPOldDrive, &FilterFrame::run<LegacyDrive<true>>},
    {FilterAlgorithm::kLPXciteLegacy, &FilterFrame::run<LegacyXciteVector>},
    {FilterAlgorithm::kLPXciteScalar, &FilterFrame::run<LegacyXciteScalar>},
};
