#pragma once
// One wavetable oscillator on the module bench, with the table renderer called directly for a
// voice at a given increment and pitch, and the table's spectrum measured by a plain DFT.

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "sources/CurveOsc.h"
#include "sources/CurveOscEffects.h"
#include "support/ModuleBench.h"

namespace rendertest {

constexpr int kPoints = 2048;

// An increment whose harmonic limit is g.
inline float incrementFor(int inLimit) {
    return 0.5f / (static_cast<float>(inLimit) + 0.5f);
}

struct RenderRig {
    explicit RenderRig(int inVoices = 2, float inRate = 44100.0f)
        : bench(4, new bench::VoiceCircuit(inVoices)), osc(new CurveOsc(nullptr, "OSC1: Oscillator1", 0)) {
        bench.add(osc);
        bench.prepare(inRate);
        turbulence::resetGenerator();
    }
    CurveOscData &data() { return *osc->oscData(); }
    CurveOscVoice &voice(int inVoice = 0) { return *osc->oscVoice(inVoice); }

    void render(int inVoice, float inIncrement, float inPitch = 60.0f, int inChunk = 3) {
        int bits = static_cast<int>(std::bit_cast<uint32_t>(1.0f + inIncrement) & 0x7FFFFFu);
        ModuleProcessContext entry{};
        entry.voiceState = &voice(inVoice);
        entry.data = &data();
        entry.object = osc;
        CurveOsc::renderWavetable(&inChunk, &inPitch, &bits, &entry, &bench.context());
    }
    // A voice start: renders at once, then the start is taken.
    void start(int inVoice, float inIncrement, float inPitch = 60.0f) {
        voice(inVoice).renderRequest = 1;
        render(inVoice, inIncrement, inPitch);
        voice(inVoice).renderRequest = 0;
    }
    std::vector<float> table(int inVoice = 0) {
        std::vector<float> out(kPoints);
        for (int n = 0; n < kPoints; ++n)
            out[static_cast<size_t>(n)] = voice(inVoice).WaveTables[2 * n];
        return out;
    }
    void fillSamples(float inValue) {
        for (auto &wave : data().WaTb.Wavevalues)
            for (float &v : wave)
                v = inValue;
    }

    ScopedFlushDenormals flush;
    bench::ModuleBench bench;
    CurveOsc *osc;
};

// Cosine and sine coefficients of harmonic h as amplitudes: x[n] = sum a cos + b sin.
struct Harmonic {
    double cosine, sine;
};
inline Harmonic harmonicOf(const std::vector<float> &inWave, int inH) {
    static const std::vector<double> kCos = [] {
        std::vector<double> t(kPoints);
        for (int n = 0; n < kPoints; ++n)
            t[static_cast<size_t>(n)] = std::cos(2.0 * std::numbers::pi * n / kPoints);
        return t;
    }();
    double c = 0.0, s = 0.0;
    for (int n = 0; n < kPoints; ++n) {
        const size_t k = static_cast<size_t>((inH * n) & (kPoints - 1));
        const size_t q =
            static_cast<size_t>((inH * n + 3 * kPoints / 4) & (kPoints - 1)); // sin = cos(x - pi/2)
        c += inWave[static_cast<size_t>(n)] * kCos[k];
        s += inWave[static_cast<size_t>(n)] * kCos[q];
    }
    return {2.0 * c / kPoints, 2.0 * s / kPoints};
}

} // namespace rendertest
