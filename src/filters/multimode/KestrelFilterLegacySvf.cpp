// The older family's state-variable filters. Tuning and damping follow every control value; the
// input is scaled by 0.1 and the output by 10, so the drive term acts on the scaled values. LP
// Allround cascades two stages per channel: its four-wide form runs both stages of a sample at once
// (the second on the first's previous output, so it answers two samples late), its scalar form one
// after the other (one sample late).

#include <cmath>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLegacyRules.h"
#include "filters/multimode/KestrelFilterLegacySvf.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace {

namespace L = FilterLegacy::Lanes;

// F = min(2 s(pi f (1/sr) 0.5), Fmax) and q = min(q0, 2/F - F/2) of every control value of the call,
// four control values at a time before the samples, lane by lane with the scalar operations.
struct TuningTable {
    alignas(16) float F[4 * kChunksPerBlock], q[4 * kChunksPerBlock];

    TuningTable(const FilterCall &inCall, float inMaxTuning) {
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const Float4 q0 = FilterLegacy::baseDamping(FilterLegacy::resonanceRoot(inCall.data->Res));
        const Float4 half = 0.5f, inverseRate = inCall.context->inverseSampleRate;
        for (int j = 0; j < inCall.controls; j += 4) {
            const Float4 n = FilterLegacy::clampNote4(FilterNote::modulated4(inCall, base, j));
            const Float4 angle = 3.14159274f * FilterNote::frequency4(n) * inverseRate * half;
            const Float4 F = halfSumMinimum<Float4>(2.0f * AM_simd::sinPoly(angle), inMaxTuning);
            F.store(this->F + j);
            halfSumMinimum<Float4>(q0, 2.0f / F - F * half).store(q + j);
        }
    }
};

// The loop of both channels (or of four stages) in lanes.
struct LaneTwoStep {
    Float4 low1, low2, high1, high2, band1, band2;
};

// One sample of the loop per lane, both steps on the same input x. The drive term -|B| d B softly
// limits the band integrator in the first step (FirstDrive) and the second (SecondDrive); both LP
// Allround forms run this step, so they compute the same stages bit for bit.
template <bool FirstDrive, bool SecondDrive>
inline LaneTwoStep laneTwoStep(L::LaneSvf &ioState, Float4 x, Float4 F, Float4 q, Float4 inDrive) {
    LaneTwoStep r;
    const Float4 low = ioState.low, band = ioState.band;
    r.low1 = low + F * band;
    r.high1 = x - q * band - r.low1;
    r.band1 = band + F * r.high1;
    if constexpr (FirstDrive)
        r.band1 = r.band1 - abs(band) * inDrive * band;
    r.low2 = r.low1 + F * r.band1;
    r.high2 = x - q * r.band1 - r.low2;
    r.band2 = r.band1 + F * r.high2;
    if constexpr (SecondDrive)
        r.band2 = r.band2 - abs(r.band1) * inDrive * r.band1;
    ioState.low = r.low2;
    ioState.band = r.band2;
    return r;
}

inline float magnitude(const LegacySvfChannel &inChannel) {
    return std::fabs(inChannel.low) + std::fabs(inChannel.band);
}

enum class SvfOutput { kLow, kHigh, kBand };

// LP 12dB, HP 12dB, BP RezBand: both channels in lanes.
template <SvfOutput Output> struct LegacySvf : FilterLegacy::Algorithm<LegacySvfState> {
    static constexpr bool kDrive = Output == SvfOutput::kBand;

    static double tailSum(const State &inState) {
        return double(magnitude(inState.channel[0])) + double(magnitude(inState.channel[1]));
    }

    static Float4 output(const LaneTwoStep &r) {
        if constexpr (Output == SvfOutput::kLow)
            return (r.low1 + r.low2) * 0.5f;
        else if constexpr (Output == SvfOutput::kHigh)
            return (r.high1 + r.high2) * 0.5f;
        else
            return (r.band1 + r.band2) * 0.5f;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const TuningTable table(inCall, kDrive ? FilterLegacy::kMaxTuningRezBand : FilterLegacy::kMaxTuning);
        const Float4 drive = kDrive ? inCall.data->Drv * 0.003f + 0.02f : 0.0f;
        const Float4 scaleIn = FilterLegacy::kScaleIn10, scaleOut = FilterLegacy::kScaleOut10;
        L::LaneSvf svf = L::load(ioState.channel[0], ioState.channel[1]);
        for (int j = 0; j < inCall.controls; ++j) {
            const Float4 F = table.F[j], q = table.q[j];
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const Float4 x = scaleIn * L::pair(inCall.inLeft[i], inCall.inRight[i]);
                const LaneTwoStep r = laneTwoStep<kDrive, kDrive>(svf, x, F, q, drive);
                L::split(scaleOut * output(r), inCall.outLeft[i], inCall.outRight[i]);
            }
        }
        L::store(svf, ioState.channel[0], ioState.channel[1]);
    }
};

// Both LP Allround forms run four stages per sample in the lanes (first stage left, right, second
// stage left, right); a second stage takes its channel's first-stage output of the previous
// sample. A stage puts out its averaged low-pass, drive in the first step only. The four-wide form
// outputs the second stages' results of the previous sample, the scalar form those of this sample,
// so it answers one sample earlier.
template <bool Scalar>
inline void allroundLoop(const FilterCall &inCall, L::LaneSvf &ioStages, Float4 &ioLanes) {
    const TuningTable table(inCall, FilterLegacy::kMaxTuning);
    const Float4 drive = inCall.data->Drv * 0.008f + 0.02f;
    const Float4 scaleIn = FilterLegacy::kScaleIn10, scaleOut = FilterLegacy::kScaleOut10;
    L::LaneSvf stages = ioStages;
    Float4 lanes = ioLanes;
    for (int j = 0; j < inCall.controls; ++j) {
        const Float4 F = table.F[j], q = table.q[j];
        for (int i = 4 * j; i < 4 * j + 4; ++i) {
            const Float4 in = scaleIn * L::pair(inCall.inLeft[i], inCall.inRight[i]);
            if constexpr (!Scalar)
                L::split(scaleOut * highHalves(lanes, lanes), inCall.outLeft[i], inCall.outRight[i]);
            const LaneTwoStep r = laneTwoStep<true, false>(stages, lowHalves(in, lanes), F, q, drive);
            lanes = (r.low1 + r.low2) * 0.5f;
            if constexpr (Scalar)
                L::split(scaleOut * highHalves(lanes, lanes), inCall.outLeft[i], inCall.outRight[i]);
        }
    }
    ioStages = stages;
    ioLanes = lanes;
}

struct LegacyAllroundVector : FilterLegacy::Algorithm<LegacyAllroundVectorState> {

    // The second stages' pending outputs are left out: they only ever follow the first stages.
    static double tailSum(const State &inState) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += double(std::fabs(inState.low[k])) + double(std::fabs(inState.band[k]));
        return sum + double(std::fabs(inState.lane[0])) + double(std::fabs(inState.lane[1]));
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        L::LaneSvf stages{Float4::loadUnaligned(ioState.low), Float4::loadUnaligned(ioState.band)};
        Float4 lanes = Float4::loadUnaligned(ioState.lane);
        allroundLoop<false>(inCall, stages, lanes);
        stages.low.storeUnaligned(ioState.low);
        stages.band.storeUnaligned(ioState.band);
        lanes.storeUnaligned(ioState.lane);
    }
};

struct LegacyAllroundScalar : FilterLegacy::Algorithm<LegacyAllroundScalarState> {

    static double tailSum(const State &inState) {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            sum += double(magnitude(inState.first[c])) + double(magnitude(inState.second[c])) +
                   double(std::fabs(inState.pending[c]));
        return sum;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        State &s = ioState;
        L::LaneSvf stages{Float4(s.first[0].low, s.first[1].low, s.second[0].low, s.second[1].low),
                          Float4(s.first[0].band, s.first[1].band, s.second[0].band, s.second[1].band)};
        // lanes 0 and 1 carry the first stages' outputs to the second stages
        Float4 lanes = Float4(s.pending[0], s.pending[1], 0.0f, 0.0f);
        allroundLoop<true>(inCall, stages, lanes);
        alignas(16) float low[4], band[4], out[4];
        stages.low.store(low);
        stages.band.store(band);
        lanes.store(out);
        for (int c = 0; c < 2; ++c) {
            s.first[c] = {low[c], band[c]};
            s.second[c] = {low[2 + c], band[2 + c]};
            s.pending[c] = out[c];
        }
    }
};

} // namespace

const FilterForms kLegacySvfForms[5] = {
    {FilterAlgorithm::kLP12dBLegacy, &FilterFrame::run<LegacySvf<SvfOutput::kLow>>},
    {FilterAlgorithm::kHP12dBLegacy, &FilterFrame::run<LegacySvf<SvfOutput::kHigh>>},
    {FilterAlgorithm::kBPRezBandLegacy, &FilterFrame::run<LegacySvf<SvfOutput::kBand>>},
    {FilterAlgorithm::kLPAllroundLegacy, &FilterFrame::run<LegacyAllroundVector>},
    {FilterAlgorithm::kLPAllroundScalar, &FilterFrame::run<LegacyAllroundScalar>},
};
