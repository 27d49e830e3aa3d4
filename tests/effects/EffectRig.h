#pragma once
// One effect module on the module bench: input on channels 0 and 1, output on 2 and 3 (separate
// pairs) or on 0 and 1 (in place), run span by span with flush-to-zero set.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"

using Signal = std::vector<float>;

class EffectRig {
  public:
    template <class Module>
    Module *make(const char *inName, float inRate = 44100.0f, bool inSeparate = true) {
        auto *module = new Module(nullptr, inName);
        EXPECT_TRUE(myBench.add(module));
        myBench.prepare(inRate);
        myModule = module;
        setSeparate(inSeparate);
        return module;
    }

    void setSeparate(bool inSeparate) {
        myOutput = inSeparate ? 2 : 0;
        myBench.root().entryOf(myModule)->outputChannel = uint8_t(myOutput);
    }
    void set(const char *inKey, float inValue) {
        ASSERT_GE(myBench.paramIndex(myModule, inKey), 0) << inKey;
        myBench.set(myModule, inKey, inValue);
    }
    bench::ModuleBench &bench() { return myBench; }
    AM_RenderContext &context() { return myBench.context(); }
    template <class Lane> Lane &lane() { return *static_cast<Lane *>(myModule->voiceStateOf(0)); }
    template <class Data> Data &data() { return *static_cast<Data *>(myModule->getData()); }

    // Runs the pair through in calls of inSpan samples (16, 32, 48 or 64); returns the output pair.
    void run(const Signal &inL, const Signal &inR, Signal &outL, Signal &outR, int inSpan = 64) {
        outL.assign(inL.size(), 0.0f);
        outR.assign(inL.size(), 0.0f);
        for (size_t first = 0; first < inL.size(); first += size_t(inSpan)) {
            const size_t n = std::min(inL.size() - first, size_t(inSpan));
            float *l = myBench.channel(0), *r = myBench.channel(1);
            for (size_t i = 0; i < size_t(inSpan); ++i) {
                l[i] = i < n ? inL[first + i] : 0.0f;
                r[i] = i < n ? inR[first + i] : 0.0f;
            }
            myBench.runBlock(0, inSpan / kChunkSamples);
            const float *ol = myBench.channel(myOutput), *orr = myBench.channel(myOutput + 1);
            for (size_t i = 0; i < n; ++i) {
                outL[first + i] = ol[i];
                outR[first + i] = orr[i];
            }
        }
    }
    // The pair run once in calls of each of inSpans, the outputs one after the other; inBetween(span)
    // runs after each.
    template <class Between = void (*)(int)>
    void runSpans(
        const Signal &inL, const Signal &inR, std::initializer_list<int> inSpans, Signal &outL, Signal &outR,
        Between inBetween = [](int) {}) {
        for (int span : inSpans) {
            Signal partL, partR;
            run(inL, inR, partL, partR, span);
            outL.insert(outL.end(), partL.begin(), partL.end());
            outR.insert(outR.end(), partR.begin(), partR.end());
            inBetween(span);
        }
    }
    // The left output of a mono input on the left channel.
    Signal runLeft(const Signal &inL, int inSpan = 64) {
        Signal outL, outR;
        run(inL, Signal(inL.size(), 0.0f), outL, outR, inSpan);
        return outL;
    }
    void runSilence(int inSamples, int inSpan = 64) {
        Signal outL, outR;
        run(Signal(size_t(inSamples)), Signal(size_t(inSamples)), outL, outR, inSpan);
    }

  private:
    ScopedFlushDenormals myFlush;
    bench::ModuleBench myBench{4};
    AM_AudioObject *myModule = nullptr;
    int myOutput = 2;
};

// Whether two signals hold the same bits.
inline bool sameBits(const Signal &inA, const Signal &inB) {
    return inA.size() == inB.size() && std::memcmp(inA.data(), inB.data(), sizeof(float) * inA.size()) == 0;
}

inline Signal impulseSignal(size_t inLength, size_t inAt = 0, float inHeight = 1.0f) {
    Signal x(inLength, 0.0f);
    x[inAt] = inHeight;
    return x;
}

inline Signal noiseSignal(size_t inLength, uint32_t inSeed = 7, float inAmplitude = 0.5f) {
    Signal x(inLength);
    uint32_t state = inSeed;
    for (float &v : x) {
        state = state * 1664525u + 1013904223u;
        v = inAmplitude * (float(state >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    return x;
}

inline size_t peakIndex(const Signal &x, size_t inFrom = 0) {
    size_t best = inFrom;
    for (size_t i = inFrom; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    return best;
}

// The peak's position refined by a parabola through it and its neighbours.
inline double refinedPeak(const Signal &x, size_t inFrom = 0) {
    const size_t p = peakIndex(x, inFrom);
    if (p == 0 || p + 1 >= x.size())
        return double(p);
    const double a = std::fabs(x[p - 1]), b = std::fabs(x[p]), c = std::fabs(x[p + 1]);
    const double d = a - 2.0 * b + c;
    return d == 0.0 ? double(p) : double(p) + 0.5 * (a - c) / d;
}
