#pragma once
// Measuring filters from outside: a sine probe (one DFT bin under a Hann window, after a warm-up)
// that gives gain and phase, the Audio EQ Cookbook responses computed in double, and the signals
// and checks of a robustness run. Header-only; the filter is any callable that turns a stereo
// input into a stereo output of the same length.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace filterprobe {

using Signal = std::vector<float>;
// Processes the whole input in order (the callable cuts it into host blocks itself).
using StereoProcess =
    std::function<void(const Signal &inLeft, const Signal &inRight, Signal &outLeft, Signal &outRight)>;

inline double toDb(double inGain) {
    return 20.0 * std::log10(inGain);
}

// --- sine probe ------------------------------------------------------------------------------------

// The complex amplitude of frequency f in x[first .. first + count) under a Hann window.
inline std::complex<double> singleBin(const Signal &x, size_t inFirst, size_t inCount, double f, double fs) {
    std::complex<double> sum = 0.0;
    const double step = 2.0 * M_PI * f / fs;
    for (size_t n = 0; n < inCount; ++n) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(inCount));
        sum += window * double(x[inFirst + n]) * std::polar(1.0, -step * double(n));
    }
    return sum;
}

struct ToneResult {
    std::complex<double> left, right; // output over input, per channel
    double gain() const { return std::abs(left); }
    double gainDb() const { return toDb(std::abs(left)); }
    double phase() const { return std::arg(left); }
};

// Feeds a sine of amplitude inAmplitude (the right channel the same) for warm-up plus measurement
// time and compares output and input over the measured part.
inline ToneResult probeSine(const StereoProcess &inProcess, double fs, double f, double inAmplitude = 0.1,
                            double inWarmupSeconds = 0.4, double inMeasureSeconds = 0.25) {
    const size_t warmup = size_t(inWarmupSeconds * fs);
    size_t measure = size_t(inMeasureSeconds * fs);
    const double cycles = std::max(8.0, std::round(double(measure) * f / fs));
    measure = size_t(std::round(cycles * fs / f)); // a whole number of cycles
    Signal in(warmup + measure), outLeft, outRight;
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = float(inAmplitude * std::sin(2.0 * M_PI * f * double(n) / fs));
    inProcess(in, in, outLeft, outRight);
    const std::complex<double> x = singleBin(in, warmup, measure, f, fs);
    return {singleBin(outLeft, warmup, measure, f, fs) / x, singleBin(outRight, warmup, measure, f, fs) / x};
}

// --- Audio EQ Cookbook ------------------------------------------------------------------------------

enum class Cookbook { kLowpass, kHighpass, kBandpassPeak0, kNotch, kPeaking, kLowShelf, kHighShelf };

struct Biquad {
    double b0, b1, b2, a0, a1, a2;
    std::complex<double> response(double f, double fs) const {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
    }
};

// The published designs with exact sine and cosine; shelves take their Q as the cookbook's Q form.
inline Biquad cookbook(Cookbook inKind, double f0, double fs, double q, double inGainDb = 0.0) {
    const double w = 2.0 * M_PI * f0 / fs, s = std::sin(w), c = std::cos(w);
    const double alpha = s / (2.0 * q), a = std::pow(10.0, inGainDb / 40.0),
                 root = 2.0 * std::sqrt(a) * alpha;
    switch (inKind) {
    case Cookbook::kLowpass:
        return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case Cookbook::kHighpass:
        return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case Cookbook::kBandpassPeak0:
        return {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
    case Cookbook::kNotch:
        return {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
    case Cookbook::kPeaking:
        return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
    case Cookbook::kLowShelf:
        return {a * ((a + 1) - (a - 1) * c + root), 2 * a * ((a - 1) - (a + 1) * c),
                a * ((a + 1) - (a - 1) * c - root), (a + 1) + (a - 1) * c + root,
                -2 * ((a - 1) + (a + 1) * c),       (a + 1) + (a - 1) * c - root};
    case Cookbook::kHighShelf:
        return {a * ((a + 1) + (a - 1) * c + root), -2 * a * ((a - 1) + (a + 1) * c),
                a * ((a + 1) + (a - 1) * c - root), (a + 1) - (a - 1) * c + root,
                2 * ((a - 1) - (a + 1) * c),        (a + 1) - (a - 1) * c - root};
    }
    return {1, 0, 0, 1, 0, 0};
}

// --- robustness ----------------------------------------------------------------------------------------

enum class Stress { kNoise, kDC, kSquare, kSweep };
inline const char *stressName(Stress inKind) {
    switch (inKind) {
    case Stress::kNoise:
        return "noise";
    case Stress::kDC:
        return "DC";
    case Stress::kSquare:
        return "square";
    case Stress::kSweep:
        return "sweep";
    }
    return "?";
}

// Full-scale test signals: white noise, DC, a 110 Hz square, and noise for the modulated sweeps.
inline Signal stressSignal(Stress inKind, size_t inSamples, double fs, uint32_t inSeed = 1) {
    Signal x(inSamples);
    uint32_t state = inSeed;
    for (size_t n = 0; n < inSamples; ++n) {
        state = state * 1664525u + 1013904223u;
        const float noise = float(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
        switch (inKind) {
        case Stress::kNoise:
        case Stress::kSweep:
            x[n] = noise;
            break;
        case Stress::kDC:
            x[n] = 1.0f;
            break;
        case Stress::kSquare:
            x[n] = std::fmod(double(n) * 110.0 / fs, 1.0) < 0.5 ? 1.0f : -1.0f;
            break;
        }
    }
    return x;
}

struct Bounds {
    bool finite = true;
    double peak = 0.0;
};
inline Bounds measureBounds(const Signal &x, size_t inFirst = 0, size_t inLast = size_t(-1)) {
    Bounds b;
    for (size_t n = inFirst; n < x.size() && n < inLast; ++n) {
        if (!std::isfinite(x[n]))
            b.finite = false;
        else
            b.peak = std::max(b.peak, double(std::fabs(x[n])));
    }
    return b;
}

} // namespace filterprobe
