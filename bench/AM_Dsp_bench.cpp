// Throughput of the DSP kit: the real FFT against FFTW's single-precision real transform (same
// run, reported as a ratio per length, with a table at the end), the biquad step and the
// half-band oversamplers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "foundation/AM_Biquad.h"
#include "foundation/AM_FFT.h"
#include "foundation/AM_Oversampling.h"

#ifdef KESTREL_HAVE_FFTW
#include <fftw3.h>
#endif

namespace dspbench {

namespace {

// FftRatioTable holds this length to a ratio of 1.5 instead of 2.0 and works out the block budget
// line from it.
constexpr int kFftLength = 2048;

// A sum of two sines at 0.01 and 0.37 radians per sample, never beyond ±1.25. It depends on
// nothing but the index, so both FFTs get identical input for the same length.
std::vector<float> testSignal(int n) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = float(std::sin(0.01 * i) + 0.25 * std::sin(0.37 * i));
    return x;
}

// x is never written, so each iteration transforms the same signal. One item is one sample taken
// through both directions, so the rate covers a forward plus an inverse.
void BM_FFT2048_ForwardInverse(benchmark::State &state) {
    AM_FFT fft(kFftLength);
    auto x = testSignal(kFftLength);
    std::vector<float> f(kFftLength), y(kFftLength);
    for (auto _ : state) {
        fft.forward(f.data(), x.data());
        fft.inverse(f.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFftLength);
}
BENCHMARK(BM_FFT2048_ForwardInverse);

#ifdef KESTREL_HAVE_FFTW
// Owns FFTW's buffers and the two plans, which are tied to these very buffers; run() therefore
// needs no arguments.
struct FftwPair {
    explicit FftwPair(int inLength) : length(inLength) {
        in = fftwf_alloc_real(length);
        // A real transform of n samples has n / 2 + 1 distinct complex bins: 1025 for 2048.
        spectrum = fftwf_alloc_complex(length / 2 + 1);
        out = fftwf_alloc_real(length);
        // FFTW_MEASURE times trial transforms and overwrites the arrays while planning, so the
        // signal is copied in after both plans exist.
        forward = fftwf_plan_dft_r2c_1d(length, in, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d(length, spectrum, out, FFTW_MEASURE);
        const auto x = testSignal(length);
        std::copy(x.begin(), x.end(), in);
    }
    ~FftwPair() {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(in);
        fftwf_free(spectrum);
        fftwf_free(out);
    }
    void run() {
        // The inverse may destroy spectrum, FFTW's default for complex-to-real plans. That does no
        // harm here because the forward transform refills it from in, which it leaves intact, on
        // the next run.
        fftwf_execute(forward);
        fftwf_execute(inverse);
    }
    int length;
    float *in;
    fftwf_complex *spectrum;
    float *out;
    fftwf_plan forward, inverse;
};

// One 64-sample block at 48 kHz, the budget the audio manager's transforms share.
constexpr double kBlockNs = 64.0 / 48000.0 * 1e9;

// The fastest forward+inverse seen per length over all repetitions, ours and FFTW's, printed as a
// table when the program ends.
class FftRatioTable {
  public:
    // A new map entry starts as {0, 0}, so 0 stands for "no figure yet" and the first time is
    // taken as it is. Later calls for the same length can only lower either figure.
    void record(int inLength, double inOursNs, double inTheirsNs) {
        auto &best = myBest[inLength];
        best.first = best.first > 0.0 ? std::min(best.first, inOursNs) : inOursNs;
        best.second = best.second > 0.0 ? std::min(best.second, inTheirsNs) : inTheirsNs;
    }
    // Prints when the table's static object is destroyed at program exit. Nothing is printed if no
    // ratio benchmark ran, for example when a filter left them out.
    ~FftRatioTable() {
        if (myBest.empty())
            return;
        std::printf(
            "\nReal FFT, forward + inverse, fastest round (ratio = ours / FFTW, measured in one run)\n");
        std::printf("%8s %12s %12s %8s %8s\n", "length", "ours ns", "FFTW ns", "ratio", "budget");
        for (const auto &[length, best] : myBest) {
            // The two minima may come from different calls of record, so this ratio can differ
            // from the ratio counter of any single run.
            const double ratio = best.first / best.second, budget = length == kFftLength ? 1.5 : 2.0;
            std::printf("%8d %12.1f %12.1f %8.2f %8.1f %s\n", length, best.first, best.second, ratio, budget,
                        ratio <= budget ? "ok" : "OVER");
        }
        if (const auto it = myBest.find(kFftLength); it != myBest.end()) {
            // best.first already covers one forward and one inverse, so the 64 transforms are 32
            // pairs. At 10,000 ns a pair that gives 320 us, or 24% of the 1,333,333 ns block.
            const double ns = 32.0 * it->second.first; // (2 forward + 2 inverse) x 16
            std::printf(
                "2 forward + 2 inverse %d-point transforms x 16: %.1f us = %.1f%% of a 64-sample block "
                "at 48 kHz (%.3f ms)\n",
                kFftLength, ns / 1000.0, 100.0 * ns / kBlockNs, kBlockNs / 1e6);
        }
    }

  private:
    std::map<int, std::pair<double, double>> myBest;
};

// The table is built on the first call, so it exists only once a length has been recorded.
FftRatioTable &fftRatioTable() {
    static FftRatioTable table;
    return table;
}

// Ours and FFTW's (FFTW_MEASURE plans) timed in alternating rounds inside one benchmark, so the
// ratio sees the same machine state; the fastest round of each counts, which a loaded machine
// disturbs least. Counters are nanoseconds per forward+inverse.
void BM_FFT_RatioToFFTW(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    const int n = int(state.range(0));
    AM_FFT fft(n);
    FftwPair fftw(n);
    const auto x = testSignal(n);
    std::vector<float> f(n), y(n);
    // Scales the round so that each length handles 16384 samples per side: 64 pairs at 256, 8 at
    // 2048 and 2 at 8192. This keeps the timed span long compared with a clock reading.
    const int repeats = std::max(1, 16384 / n);
    // Larger than any real time, so the first round replaces both.
    double ours = 1e300, theirs = 1e300;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < repeats; ++r) {
            fft.forward(f.data(), x.data());
            fft.inverse(f.data(), y.data());
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < repeats; ++r) {
            fftw.run();
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        // Divides by repeats to get the time of one pair, then keeps the fastest round.
        ours = std::min(ours, std::chrono::duration<double, std::nano>(t1 - t0).count() / repeats);
        theirs = std::min(theirs, std::chrono::duration<double, std::nano>(t2 - t1).count() / repeats);
    }
    state.counters["kestrel_ns"] = ours;
    state.counters["fftw_ns"] = theirs;
    state.counters["ratio"] = ours / theirs;
    if (n == kFftLength)
        state.counters["block_share"] = 32.0 * ours / kBlockNs;
    fftRatioTable().record(n, ours, theirs);
}
// Runs the powers of two from 256 to 8192, six lengths. The "min" statistic is computed across
// repetitions, beside the library's own mean and median.
BENCHMARK(BM_FFT_RatioToFFTW)
    ->RangeMultiplier(2)
    ->Range(256, 8192)
    ->ComputeStatistics("min",
                        [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
#endif

// Measures a filter whose cutoff keeps moving: the coefficients get a new target for each
// 64-sample block and are stepped once per sample. The samples are filtered in place, so a block's
// output is the next block's input.
void BM_Biquad_StereoBlocks(benchmark::State &state) {
    AM_Biquad filter{};
    float note = 90.0f, resonance = 1.0f, gain = 0.0f;
    AM_Biquad::setLowpass(&note, &resonance, &gain, &filter, 1.0f / 44100.0f, 1, 0.0f);
    auto left = testSignal(64), right = testSignal(64);
    for (auto _ : state) {
        // The note climbs by 0.1 per block until it passes 100, then drops to 80 and climbs again.
        note = note > 100.0f ? 80.0f : note + 0.1f;
        // The last argument, 1/64, matches the 64 stepCoefficients calls below; change the two
        // together.
        AM_Biquad::setLowpass(&note, &resonance, &gain, &filter, 1.0f / 44100.0f, 0, 1.0f / 64.0f);
        for (int i = 0; i < 64; ++i) {
            // One step serves both channels, so it runs once per sample pair, before either
            // channel is processed.
            filter.stepCoefficients();
            left[i] = filter.processSample(0, left[i]);
            right[i] = filter.processSample(1, right[i]);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * 64); // stereo samples per second
}
BENCHMARK(BM_Biquad_StereoBlocks);

// Each stage has its own state, kept across iterations, so the blocks run as one continuous
// stream. The input is not modified.
void BM_Halfband_Up4xDown4x(benchmark::State &state) {
    alignas(16) AM_simd::Float4 up1[AM_math::kUpStageStateVectors] = {},
                                up2[AM_math::kUpStageStateVectors] = {};
    alignas(16) AM_simd::Float4 down1[AM_math::kDownStageStateVectors] = {},
                                down2[AM_math::kDownStageStateVectors] = {};
    // 64 stereo samples at four times the rate are 512 floats, or 128 vectors of four.
    alignas(16) AM_simd::Float4 work[128];
    auto left = testSignal(64), right = testSignal(64);
    std::vector<float> outLeft(64), outRight(64);
    for (auto _ : state) {
        AM_math::oversampleUp4x(work, left.data(), right.data(), 64, up1, up2);
        AM_math::oversampleDown4x(outLeft.data(), outRight.data(), work, 64, down1, down2);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64); // stereo base-rate samples per second
}
BENCHMARK(BM_Halfband_Up4xDown4x);

void BM_Halfband_Up2xDown2x(benchmark::State &state) {
    alignas(16) AM_simd::Float4 up[AM_math::kUpStageStateVectors] = {},
                                down[AM_math::kDownStageStateVectors] = {};
    // Half the size used for 4x: 128 stereo samples are 256 floats, or 64 vectors.
    alignas(16) AM_simd::Float4 work[64];
    auto left = testSignal(64), right = testSignal(64);
    std::vector<float> outLeft(64), outRight(64);
    for (auto _ : state) {
        AM_math::oversampleUp2x(work, left.data(), right.data(), 64, up);
        AM_math::oversampleDown2x(outLeft.data(), outRight.data(), work, 64, down);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Halfband_Up2xDown2x);

} // namespace

} // namespace dspbench
