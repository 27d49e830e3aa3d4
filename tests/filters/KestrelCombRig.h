#pragma once
// One comb filter in a module bench, run through its own routing entry: input on channels 0 and 1,
// output on 2 and 3 (or in place), control rows the test fills. Also the measurements the comb
// tests share: the period of a signal by autocorrelation, and RMS over a stretch.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "filters/comb/AM_KestrelComb.h"
#include "filters/comb/AM_KestrelCombFrame.h"
#include "support/FilterProbe.h"
#include "support/ModuleBench.h"
#include "support/ModuleEntryRig.h"

namespace combtest {

constexpr int kRows = 12; // control rows, row 0 included

class KestrelCombRig : public ModuleEntryRig<AM_KestrelComb> {
  public:
    explicit KestrelCombRig(float inRate = 48000.0f, int inMode = 0, bool inInPlace = false, int inLane = 0)
        : ModuleEntryRig(new AM_KestrelComb(nullptr, "Comb1: Comb1", inLane), inRate, kRows, inInPlace),
          comb(module) {
        set("Mode", float(inMode));
        refresh();
    }

    KestrelCombVoice &voice() { return *static_cast<KestrelCombVoice *>(comb->getVoiceState()); }
    KestrelCombData &data() { return *static_cast<KestrelCombData *>(comb->getData()); }
    // The per-call values the structures would compute now (a whole-block call).
    CombValues values(float inDampTerm) {
        int start = 0, count = kChunksPerBlock;
        const CombCall c(&start, &count, &entry, &bench.context());
        return combValues(c, inDampTerm);
    }
    // A silent input of inSamples samples.
    void run(size_t inSamples, filterprobe::Signal &outLeft, filterprobe::Signal &outRight) {
        const filterprobe::Signal zero(inSamples, 0.0f);
        process(zero, zero, outLeft, outRight);
    }

    AM_KestrelComb *comb; // the module, owned by the bench's root circuit
};

// f = 110 * 2^((n - 69) / 12), exactly.
inline double noteHz(double inNote) {
    return 110.0 * std::pow(2.0, (inNote - 69.0) / 12.0);
}
// The Tune that puts the default note 76 at inHz.
inline float tuneFor(double inHz) {
    return float(69.0 + 12.0 * std::log2(inHz / 110.0) - 76.0);
}

// The period of x[first ..] in samples: the lag of the largest autocorrelation between
// 0.8 and 1.25 times the expected period, refined by a parabola through its neighbours.
inline double periodOf(const filterprobe::Signal &x, size_t inFirst, double inExpected) {
    const size_t lo = size_t(inExpected * 0.8), hi = size_t(inExpected * 1.25) + 1;
    const size_t count = x.size() - inFirst - hi - 1;
    auto r = [&](size_t lag) {
        double s = 0.0;
        for (size_t n = 0; n < count; ++n)
            s += double(x[inFirst + n]) * double(x[inFirst + n + lag]);
        return s;
    };
    size_t best = lo;
    double bestValue = r(lo);
    for (size_t lag = lo + 1; lag <= hi; ++lag) {
        const double v = r(lag);
        if (v > bestValue)
            best = lag, bestValue = v;
    }
    const double a = r(best - 1), b = bestValue, c = r(best + 1);
    const double denominator = a - 2.0 * b + c;
    return double(best) + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

inline double rms(const filterprobe::Signal &x, size_t inFirst, size_t inCount) {
    double s = 0.0;
    for (size_t n = inFirst; n < inFirst + inCount && n < x.size(); ++n)
        s += double(x[n]) * double(x[n]);
    return std::sqrt(s / double(inCount));
}

} // namespace combtest
