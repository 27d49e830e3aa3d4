// The older family's state-variable filters. Tuning and damping follow every control value; the
// input is scaled by 0.1 and the output by 10, so the drive term acts on the scaled values. LP
// Allround cascades two stages per channel: its four-wide form runs both stages of a sample at once
// (the second on the first's previous output, so it answers two samples late), its scalar form one
// after the other (one sample late).

#include <cstring>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterFrame.h"
#include "filters/KestrelFilterLegacyRules.h"
#include "filters/KestrelFilterLegacySvf.h"

namespace {

using FilterLegacySvf::allroundStage;
using FilterLegacySvf::TwoStep;
using FilterLegacySvf::twoStep;

// What every control value of the call shares: the base note and the damping of the call.
struct SvfCall {
    float base, baseDamping, inverseRate, maxTuning;

    SvfCall(const FilterCall &inCall, float inMaxTuning)
        : base(FilterNote::base(inCall, FilterNote::keyTerm(inCall))),
          baseDamping(FilterLegacy::baseDamping(FilterLegacy::resonanceRoot(inCall.data->Res))),
          inverseRate(inCall.context->inverseSampleRate), maxTuning(inMaxTuning) {}

    // F and q of control value j.
    void coefficients(const FilterCall &inCall, int j, float &outTuning, float &outDamping) const {
        const float n = FilterLegacy::clampNote(FilterNote::modulated(inCall, base, j));
        outTuning = FilterLegacy::tuning(FilterNote::frequency(n), inverseRate, maxTuning);
        outDamping = FilterLegacy::damping(baseDamping, outTuning);
    }
};

inline float magnitude(const LegacySvfChannel &inChannel) {
    return std::fabs(inChannel.low) + std::fabs(inChannel.band);
}

enum class SvfOutput { kLow, kHigh, kBand };

// LP 12dB, HP 12dB, BP RezBand.
template <SvfOutput Output> struct LegacySvf {
    using State = LegacySvfState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;
    static constexpr bool kDrive = Output == SvfOutput::kBand;

    static double tailSum(const State &inState) {
        return double(magnitude(inState.channel[0])) + double(magnitude(inState.channel[1]));
    }

    static float output(const TwoStep &r) {
        switch (Output) {
        case SvfOutput::kLow:
            return (r.low1 + r.low2) * 0.5f;
        case SvfOutput::kHigh:
            return (r.high1 + r.high2) * 0.5f;
        case SvfOutput::kBand:
            return (r.band1 + r.band2) * 0.5f;
        }
        return 0.0f;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const SvfCall call(inCall, kDrive ? FilterLegacy::kMaxTuningRezBand : FilterLegacy::kMaxTuning);
        const float drive = kDrive ? inCall.data->Drv * 0.003f + 0.02f : 0.0f;
        LegacySvfChannel left = ioState.channel[0], right = ioState.channel[1];
        for (int j = 0; j < inCall.controls; ++j) {
            float tuning, damping;
            call.coefficients(inCall, j, tuning, damping);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const float xl = FilterLegacy::kScaleIn10 * inCall.inLeft[i];
                const float xr = FilterLegacy::kScaleIn10 * inCall.inRight[i];
                const TwoStep l = twoStep<kDrive, kDrive>(left, xl, tuning, damping, drive);
                const TwoStep r = twoStep<kDrive, kDrive>(right, xr, tuning, damping, drive);
                inCall.outLeft[i] = FilterLegacy::kScaleOut10 * output(l);
                inCall.outRight[i] = FilterLegacy::kScaleOut10 * output(r);
            }
        }
        ioState.channel[0] = left;
        ioState.channel[1] = right;
    }
};

inline float allroundDrive(const FilterCall &inCall) {
    return inCall.data->Drv * 0.008f + 0.02f;
}

// LP Allround, four lanes per sample: the outputs are the second stages' results of the previous
// sample. The lanes are plain loops over the shared stage.
struct LegacyAllroundVector {
    using State = LegacyAllroundVectorState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    // The second stages' pending outputs are left out: they only ever follow the first stages.
    static double tailSum(const State &inState) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += double(std::fabs(inState.low[k])) + double(std::fabs(inState.band[k]));
        return sum + double(std::fabs(inState.lane[0])) + double(std::fabs(inState.lane[1]));
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const SvfCall call(inCall, FilterLegacy::kMaxTuning);
        const float drive = allroundDrive(inCall);
        LegacySvfChannel stage[4];
        float lane[4];
        for (int k = 0; k < 4; ++k) {
            stage[k] = {ioState.low[k], ioState.band[k]};
            lane[k] = ioState.lane[k];
        }
        for (int j = 0; j < inCall.controls; ++j) {
            float tuning, damping;
            call.coefficients(inCall, j, tuning, damping);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const float xl = FilterLegacy::kScaleIn10 * inCall.inLeft[i];
                const float xr = FilterLegacy::kScaleIn10 * inCall.inRight[i];
                inCall.outLeft[i] = FilterLegacy::kScaleOut10 * lane[2];
                inCall.outRight[i] = FilterLegacy::kScaleOut10 * lane[3];
                lane[2] = lane[0];
                lane[3] = lane[1];
                lane[0] = xl;
                lane[1] = xr;
                for (int k = 0; k < 4; ++k)
                    lane[k] = allroundStage(stage[k], lane[k], tuning, damping, drive);
            }
        }
        for (int k = 0; k < 4; ++k) {
            ioState.low[k] = stage[k].low;
            ioState.band[k] = stage[k].band;
            ioState.lane[k] = lane[k];
        }
    }
};

// LP Allround, one stage after the other: the second stage first, on the first stage's output of
// the previous sample, then the first stage on the new input.
struct LegacyAllroundScalar {
    using State = LegacyAllroundScalarState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    static double tailSum(const State &inState) {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            sum += double(magnitude(inState.first[c])) + double(magnitude(inState.second[c])) +
                   double(std::fabs(inState.pending[c]));
        return sum;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const SvfCall call(inCall, FilterLegacy::kMaxTuning);
        const float drive = allroundDrive(inCall);
        State s = ioState;
        for (int j = 0; j < inCall.controls; ++j) {
            float tuning, damping;
            call.coefficients(inCall, j, tuning, damping);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const float xl = FilterLegacy::kScaleIn10 * inCall.inLeft[i];
                const float xr = FilterLegacy::kScaleIn10 * inCall.inRight[i];
                const float yl = allroundStage(s.second[0], s.pending[0], tuning, damping, drive);
                s.pending[0] = allroundStage(s.first[0], xl, tuning, damping, drive);
                const float yr = allroundStage(s.second[1], s.pending[1], tuning, damping, drive);
                s.pending[1] = allroundStage(s.first[1], xr, tuning, damping, drive);
                inCall.outLeft[i] = FilterLegacy::kScaleOut10 * yl;
                inCall.outRight[i] = FilterLegacy::kScaleOut10 * yr;
            }
        }
        ioState = s;
    }
};

} // namespace

void AM_KestrelFilter::processLP12dBLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                           AM_RenderContext *inContext) {
    FilterFrame::run<LegacySvf<SvfOutput::kLow>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processHP12dBLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                           AM_RenderContext *inContext) {
    FilterFrame::run<LegacySvf<SvfOutput::kHigh>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processBPRezBandLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                              AM_RenderContext *inContext) {
    FilterFrame::run<LegacySvf<SvfOutput::kBand>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPAllroundLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                               AM_RenderContext *inContext) {
    FilterFrame::run<LegacyAllroundVector>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPAllroundScalar(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                               AM_RenderContext *inContext) {
    FilterFrame::run<LegacyAllroundScalar>(inStart, inCount, inEntry, inContext);
}
