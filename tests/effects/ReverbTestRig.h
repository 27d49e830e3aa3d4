#pragma once
// A reverb on the module bench, and the room-acoustics measures the reverb tests use: the decay
// time from the Schroeder integral, the normalised echo density, and the correlation of two tails.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"

namespace reverbtest {

struct Stereo {
    std::vector<float> left, right;
};

template <class Module> class Rig {
  public:
    explicit Rig(float inRate = 48000.0f, const char *inName = "Rev1: Reverb1") : myRate(inRate) {
        myModule = new Module(nullptr, inName);
        myBench.add(myModule);
        myBench.prepare(inRate);
    }
    Module &module() { return *myModule; }
    bench::ModuleBench &bench() { return myBench; }
    float rate() const { return myRate; }
    void set(const char *inKey, float inValue) { myBench.set(myModule, inKey, inValue); }
    // Output to channels 2 and 3, input from 0 and 1.
    void separateOutput() { myBench.root().entryOf(myModule)->outputChannel = 2; }
    int outputChannel() { return myBench.root().entryOf(myModule)->outputChannel; }

    // Renders inSamples samples in spans of inSpan samples (a multiple of 16 up to 64); the source
    // gives the input pair of sample i.
    Stereo render(int inSamples, const std::function<void(int, float &, float &)> &inSource,
                  int inSpan = 64) {
        Stereo out;
        out.left.reserve(size_t(inSamples));
        out.right.reserve(size_t(inSamples));
        const int out0 = outputChannel();
        for (int done = 0; done < inSamples;) {
            for (int start = 0; start < kBlockSamples && done < inSamples; start += inSpan, done += inSpan) {
                float *inL = myBench.channel(0), *inR = myBench.channel(1);
                for (int i = 0; i < inSpan; ++i)
                    inSource(done + i, inL[start + i], inR[start + i]);
                myBench.runBlock(start / 16, inSpan / 16);
                const float *outL = myBench.channel(out0), *outR = myBench.channel(out0 + 1);
                for (int i = 0; i < inSpan && done + i < inSamples; ++i) {
                    out.left.push_back(outL[start + i]);
                    out.right.push_back(outR[start + i]);
                }
            }
        }
        return out;
    }
    Stereo impulse(double inSeconds, float inLeft = 1.0f, float inRight = 1.0f) {
        return render(int(std::lround(inSeconds * myRate)), [&](int i, float &l, float &r) {
            l = i == 0 ? inLeft : 0.0f;
            r = i == 0 ? inRight : 0.0f;
        });
    }
    Stereo silence(double inSeconds) {
        return render(int(std::lround(inSeconds * myRate)), [](int, float &l, float &r) { l = r = 0.0f; });
    }

  private:
    ScopedFlushDenormals myFlush;
    bench::ModuleBench myBench{4};
    Module *myModule = nullptr;
    float myRate;
};

// Decay time (60 dB) from the Schroeder integral of the summed energy of both sides, fitted
// between -5 and -25 dB and extrapolated.
inline double schroederRt60(const Stereo &inIr, double inRate) {
    const size_t n = inIr.left.size();
    std::vector<double> edc(n + 1, 0.0);
    for (size_t i = n; i-- > 0;)
        edc[i] = edc[i + 1] + double(inIr.left[i]) * inIr.left[i] + double(inIr.right[i]) * inIr.right[i];
    const double total = edc[0];
    // Least-squares line through the decay curve in dB between -5 and -25 dB.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        const double db = 10.0 * std::log10(edc[i] / total);
        if (db > -5.0)
            continue;
        if (db < -25.0)
            break;
        const double t = double(i) / inRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx); // dB per second
    return -60.0 / slope;
}

// Share of samples beyond one standard deviation in the 20 ms window centred on t, over the share
// a Gaussian would give (erfc(1/sqrt 2)): about 1 for a dense tail, near 0 for sparse echoes.
inline double echoDensity(const std::vector<float> &inIr, double inRate, double inSeconds) {
    const int half = int(0.010 * inRate);
    const int centre = int(inSeconds * inRate);
    const int from = std::max(0, centre - half), to = std::min(int(inIr.size()), centre + half);
    double sum = 0, sumSq = 0;
    for (int i = from; i < to; ++i) {
        sum += inIr[size_t(i)];
        sumSq += double(inIr[size_t(i)]) * inIr[size_t(i)];
    }
    const int n = to - from;
    const double mean = sum / n;
    const double sigma = std::sqrt(std::max(sumSq / n - mean * mean, 0.0));
    int beyond = 0;
    for (int i = from; i < to; ++i)
        beyond += std::fabs(inIr[size_t(i)] - mean) > sigma ? 1 : 0;
    return (double(beyond) / n) / std::erfc(1.0 / std::sqrt(2.0));
}

inline double correlation(const Stereo &inIr, double inRate, double inFrom, double inTo) {
    const size_t a = size_t(inFrom * inRate), b = std::min(inIr.left.size(), size_t(inTo * inRate));
    double ll = 0, rr = 0, lr = 0;
    for (size_t i = a; i < b; ++i) {
        ll += double(inIr.left[i]) * inIr.left[i];
        rr += double(inIr.right[i]) * inIr.right[i];
        lr += double(inIr.left[i]) * inIr.right[i];
    }
    return lr / std::sqrt(ll * rr);
}

// Energy of one side pair over [from, to) seconds.
inline double energy(const Stereo &inIr, double inRate, double inFrom, double inTo) {
    const size_t a = size_t(inFrom * inRate), b = std::min(inIr.left.size(), size_t(inTo * inRate));
    double e = 0;
    for (size_t i = a; i < b; ++i)
        e += double(inIr.left[i]) * inIr.left[i] + double(inIr.right[i]) * inIr.right[i];
    return e;
}

} // namespace reverbtest
