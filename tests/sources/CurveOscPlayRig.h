#pragma once
// One wavetable oscillator voice played through a process function directly: input on channels
// 0/1, output on 2/3, the key on control row 1, further modulation rows 2.. free for tests; and the
// measurements the voice tests share (zero-crossing frequency, windowed spectra, DFT at a
// frequency).

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "foundation/AM_FFT.h"
#include "platform/FloatingPointMode.h"
#include "sources/CurveOsc.h"
#include "sources/CurveOscEffects.h"
#include "support/ModuleBench.h"

namespace playtest {

constexpr int kKeyRow = 1;
constexpr int kModRow = 2; // a free row tests fill for one modulation source
constexpr int kRows = 8;

inline double noteFrequency(double inPitch) {
    return 110.0 * std::exp2((inPitch - 69.0) / 12.0);
}

struct Output {
    std::vector<float> left, right;
};

struct PlayRig {
    explicit PlayRig(float inRate = 48000.0f)
        : bench(6, new bench::VoiceCircuit(1)), osc(new CurveOsc(nullptr, "OSC1: Oscillator1", 0)) {
        bench.add(osc);
        CurveOsc::setVoiceSeed(CurveOsc::kSeedStart); // the same start values in every rig
        bench.prepare(inRate, 0, kRows);
        turbulence::resetGenerator();
        data().KeySrc = kKeyRow;
        bench.context().voiceKey = 72;
        bench.context().voiceVelocity = 100;
        entry.voiceState = &voice();
        entry.data = &data();
        entry.object = osc;
        entry.inputChannel = 0;
        entry.outputChannel = 2;
    }
    CurveOscData &data() { return *osc->oscData(); }
    CurveOscVoice &voice() { return *osc->oscVoice(0); }
    float rate() { return bench.context().sampleRate; }

    // The pitch P = 76 + Tune + 64 k (Key scale 100) through Tune and the key row.
    void setPitch(double inPitch) {
        double rest = inPitch - 76.0;
        const double tune = std::clamp(rest, -48.0, 48.0);
        data().Tune = static_cast<float>(tune);
        setKey(static_cast<float>((rest - tune) / 64.0));
    }
    void setKey(float inKey) { bench.fillRow(kKeyRow, inKey); }
    // Every wave of the sample form a pure fundamental: SpectroBlend renders a sine of amplitude 1.
    void useSine() {
        data().Wave = 3;
        for (auto &wave : data().WaTb.Wavevalues) {
            std::fill(std::begin(wave), std::end(wave), 0.0f);
            wave[0] = 1.0f;
        }
    }
    // Overwrites the playable table (entries and guards) with inValue(i), i = 0..2047, no fade.
    template <class Fn> void writeTable(Fn &&inValue) {
        float *table = voice().WaveTables;
        for (int i = 0; i < 2048 + 3; ++i) {
            table[2 * i] = inValue(i & 2047);
            table[2 * i + 1] = 0.0f;
        }
        voice().fadePosition = 0.0f;
        voice().fadeStep = 0.0f;
    }
    void setInput(float inLeft, float inRight) {
        std::fill_n(bench.channel(0), kBlockSamples, inLeft);
        std::fill_n(bench.channel(1), kBlockSamples, inRight);
    }

    // One call over chunks start .. start + count - 1, appending its output.
    void call(ModuleProcessFn inFn, int inStart, int inCount, Output *outOutput = nullptr) {
        int start = inStart, count = inCount;
        inFn(&start, &count, &entry, &bench.context());
        if (outOutput) {
            const int first = kChunkSamples * inStart, n = kChunkSamples * inCount;
            outOutput->left.insert(outOutput->left.end(), bench.channel(2) + first,
                                   bench.channel(2) + first + n);
            outOutput->right.insert(outOutput->right.end(), bench.channel(3) + first,
                                    bench.channel(3) + first + n);
        }
    }
    // inBlocks blocks in calls of inSpan chunks (1, 2 or 4).
    Output play(ModuleProcessFn inFn, int inBlocks, int inSpan = 4) {
        Output out;
        out.left.reserve(static_cast<size_t>(inBlocks) * kBlockSamples);
        out.right.reserve(static_cast<size_t>(inBlocks) * kBlockSamples);
        for (int b = 0; b < inBlocks; ++b)
            for (int start = 0; start < kChunksPerBlock; start += inSpan)
                call(inFn, start, inSpan, &out);
        return out;
    }
    int blocksFor(double inSeconds) { return static_cast<int>(inSeconds * rate() / kBlockSamples) + 1; }

    ScopedFlushDenormals flush;
    bench::ModuleBench bench;
    CurveOsc *osc;
    ModuleProcessContext entry{};
};

// --- measurements ------------------------------------------------------------------------------

// Frequency from rising zero crossings (linearly interpolated) from sample inSkip on.
inline double crossingFrequency(const std::vector<float> &inSignal, double inRate, size_t inSkip) {
    double first = -1.0, last = -1.0;
    long crossings = 0;
    for (size_t n = inSkip + 1; n < inSignal.size(); ++n) {
        const double a = inSignal[n - 1], b = inSignal[n];
        if (a < 0.0 && b >= 0.0) {
            const double t = static_cast<double>(n - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? static_cast<double>(crossings - 1) * inRate / (last - first) : 0.0;
}

// The 4-term Blackman-Harris window of length n.
inline double blackmanHarris(size_t k, size_t n) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// Power per bin (0 .. n/2) of inSignal[inFirst .. inFirst + n) under the Blackman-Harris window.
inline std::vector<double> powerSpectrum(const std::vector<float> &inSignal, size_t inFirst, int inBits) {
    const size_t n = size_t(1) << inBits;
    std::vector<float> x(n), spectrum(n);
    for (size_t k = 0; k < n; ++k)
        x[k] = static_cast<float>(inSignal[inFirst + k] * blackmanHarris(k, n));
    AM_FFT fft(static_cast<int>(n));
    fft.forward(spectrum.data(), x.data());
    std::vector<double> power(n / 2 + 1);
    power[0] = double(spectrum[0]) * spectrum[0];
    power[n / 2] = double(spectrum[n / 2]) * spectrum[n / 2];
    for (size_t k = 1; k < n / 2; ++k)
        power[k] = double(spectrum[k]) * spectrum[k] + double(spectrum[n / 2 + k]) * spectrum[n / 2 + k];
    return power;
}

// Amplitude of the component at inFrequency (Hz) over inSignal[inFirst, inFirst + inCount), by a
// Blackman-Harris-windowed DFT at that frequency.
inline double amplitudeAt(const std::vector<float> &inSignal, size_t inFirst, size_t inCount,
                          double inFrequency, double inRate) {
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    const double w = 2.0 * std::numbers::pi * inFrequency / inRate;
    for (size_t k = 0; k < inCount; ++k) {
        const double window = blackmanHarris(k, inCount);
        sum += window * static_cast<double>(inSignal[inFirst + k]) *
               std::polar(1.0, -w * static_cast<double>(k));
        weight += window;
    }
    return 2.0 * std::abs(sum) / weight;
}

// The frequency near inGuess (within +-inSpan Hz) where amplitudeAt peaks (golden-section search).
inline double peakFrequency(const std::vector<float> &inSignal, size_t inFirst, size_t inCount,
                            double inGuess, double inSpan, double inRate) {
    double lo = inGuess - inSpan, hi = inGuess + inSpan;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = amplitudeAt(inSignal, inFirst, inCount, a, inRate);
    double fb = amplitudeAt(inSignal, inFirst, inCount, b, inRate);
    for (int i = 0; i < 40; ++i) {
        if (fa > fb) {
            hi = b, b = a, fb = fa;
            a = hi - g * (hi - lo);
            fa = amplitudeAt(inSignal, inFirst, inCount, a, inRate);
        } else {
            lo = a, a = b, fa = fb;
            b = lo + g * (hi - lo);
            fb = amplitudeAt(inSignal, inFirst, inCount, b, inRate);
        }
    }
    return 0.5 * (lo + hi);
}

inline double cents(double inMeasured, double inExpected) {
    return 1200.0 * std::log2(inMeasured / inExpected);
}

} // namespace playtest
