#pragma once
// One voice of a module played through its process function directly: input on channels 0/1,
// output on 2/3 (or in place), a side chain on 4/5, control rows 1.. free for tests; and the
// measurements the tests of the noise source, FM oscillator, shaper and ring modulator share.

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"

namespace rig {

constexpr int kRows = 8;

template <class Module> struct ModuleRig {
    template <class... Args>
    explicit ModuleRig(float inRate, Args &&...inArgs)
        : bench(6, new bench::VoiceCircuit(1)), module(new Module(nullptr, inArgs...)) {
        bench.add(module);
        bench.prepare(inRate, 0, kRows);
        entry.voiceState = module->voiceStateOf(0);
        entry.data = module->getData();
        entry.object = module;
        entry.inputChannel = 0;
        entry.outputChannel = 2;
    }
    float rate() { return bench.context().sampleRate; }
    float *channel(int c) { return bench.channel(c); }

    // Runs the current process function over one block in spans of inChunks (1, 2 or 4).
    void runBlock(int inChunks = 4) {
        const ModuleProcessFn fn = module->getProcessFunction(&bench.context());
        for (int s = 0; s < 4; s += inChunks) {
            int start = s, count = inChunks;
            fn(&start, &count, &entry, &bench.context());
        }
    }
    void runBlocks(int inBlocks) {
        for (int b = 0; b < inBlocks; ++b)
            runBlock();
    }
    // Plays inSamples of input (left, right as functions of the sample index), collecting output.
    template <class In>
    void play(int inSamples, In &&inInput, std::vector<float> *outLeft,
              std::vector<float> *outRight = nullptr, int inChunks = 4) {
        for (int b = 0; b * kBlockSamples < inSamples; ++b) {
            for (int j = 0; j < kBlockSamples; ++j)
                inInput(b * kBlockSamples + j, channel(0)[j], channel(1)[j], channel(4)[j], channel(5)[j]);
            runBlock(inChunks);
            const int out = entry.outputChannel;
            for (int j = 0; j < kBlockSamples; ++j) {
                if (outLeft)
                    outLeft->push_back(channel(out)[j]);
                if (outRight)
                    outRight->push_back(channel(out + 1)[j]);
            }
        }
    }

    ScopedFlushDenormals flush;
    bench::ModuleBench bench;
    Module *module;
    ModuleProcessContext entry{};
};

// Complex amplitude of the component at inFrequency over the given samples (a least-squares fit
// through a Hann-windowed DFT, scaled so a sine of amplitude A gives |.| = A).
inline std::complex<double> toneAt(const std::vector<float> &inSignal, size_t inFirst, size_t inCount,
                                   double inFrequency, double inRate) {
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (size_t n = 0; n < inCount; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (double(n) + 0.5) / double(inCount));
        const double phase = -2.0 * std::numbers::pi * inFrequency * double(n) / inRate;
        sum += w * double(inSignal[inFirst + n]) * std::polar(1.0, phase);
        weight += w;
    }
    return 2.0 * sum / weight;
}

inline double decibels(double inRatio) {
    return 20.0 * std::log10(inRatio);
}

} // namespace rig
