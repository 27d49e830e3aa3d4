#pragma once
// One comb filter in a module bench, run through its own routing entry: input on channels 0 and 1,
// output on 2 and 3 (or in place), control rows the test fills. Also the measurements the comb
// tests share: the period of a signal by autocorrelation, and RMS over a stretch.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "filters/AM_KestrelComb.h"
#include "filters/AM_KestrelCombFrame.h"
#include "support/FilterProbe.h"
#include "support/ModuleBench.h"

namespace combtest {

constexpr int kRows = 12; // control rows, row 0 included

class KestrelCombRig {
  public:
    explicit KestrelCombRig(float inRate = 48000.0f, int inMode = 0, bool inInPlace = false, int inLane = 0)
        : comb(new AM_KestrelComb(nullptr, "Comb1: Comb1", inLane)) {
        bench.add(comb);
        bench.prepare(inRate, 0, kRows);
        set("Mode", float(inMode));
        entry.voiceState = comb->getVoiceState();
        entry.data = comb->getData();
        entry.object = comb;
        entry.inputChannel = 0;
        entry.outputChannel = inInPlace ? 0 : 2;
        entry.flags = ModuleEntryFlag::kOn | ModuleEntryFlag::kSetUp;
        refresh();
    }

    void set(const char *inKey, float inValue) { bench.set(comb, inKey, inValue); }
    void refresh() { entry.process = comb->getProcessFunction(&bench.context()); }
    void startVoice() { comb->voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f, &bench.context()); }

    KestrelCombVoice &voice() { return *static_cast<KestrelCombVoice *>(comb->getVoiceState()); }
    KestrelCombData &data() { return *static_cast<KestrelCombData *>(comb->getData()); }
    float *in(int inChannel) { return bench.channel(inChannel); }
    float *out(int inChannel) { return bench.channel(entry.outputChannel + inChannel); }
    float *controlRow(int inRow) { return bench.controlRow(inRow); }

    void call(int inStart = 0, int inCount = kChunksPerBlock) {
        int start = inStart, count = inCount;
        entry.process(&start, &count, &entry, &bench.context());
    }
    // The per-call values the structures would compute now (a whole-block call).
    CombValues values(float inDampTerm) {
        int start = 0, count = kChunksPerBlock;
        const CombCall c(&start, &count, &entry, &bench.context());
        return combValues(c, inDampTerm);
    }

    // Runs a whole signal through in 64-sample blocks of inChunksPerCall-chunk calls.
    void process(const filterprobe::Signal &inLeft, const filterprobe::Signal &inRight,
                 filterprobe::Signal &outLeft, filterprobe::Signal &outRight, int inChunksPerCall = 4) {
        outLeft.assign(inLeft.size(), 0.0f);
        outRight.assign(inLeft.size(), 0.0f);
        for (size_t first = 0; first < inLeft.size(); first += kBlockSamples) {
            const size_t n = std::min<size_t>(kBlockSamples, inLeft.size() - first);
            std::fill(in(0), in(0) + 2 * kBlockSamples, 0.0f);
            std::copy_n(inLeft.data() + first, n, in(0));
            std::copy_n(inRight.data() + first, n, in(1));
            for (int start = 0; start < kChunksPerBlock; start += inChunksPerCall)
                call(start, std::min(inChunksPerCall, kChunksPerBlock - start));
            std::copy_n(out(0), n, outLeft.data() + first);
            std::copy_n(out(1), n, outRight.data() + first);
        }
    }
    // A silent input of inSamples samples.
    void run(size_t inSamples, filterprobe::Signal &outLeft, filterprobe::Signal &outRight) {
        const filterprobe::Signal zero(inSamples, 0.0f);
        process(zero, zero, outLeft, outRight);
    }

    bench::ModuleBench bench{4};
    AM_KestrelComb *comb; // owned by the bench's root circuit
    ModuleProcessContext entry{};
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
