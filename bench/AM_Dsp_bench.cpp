// Throughput of the DSP kit: the real FFT against FFTW's single-precision real transform (same
// run, reported as a ratio), the biquad step and the half-band oversamplers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "foundation/AM_Biquad.h"
#include "foundation/AM_FFT.h"
#include "foundation/AM_Oversampling.h"

#ifdef KESTREL_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr int kFftLength = 2048;

std::vector<float> testSignal(int n) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = float(std::sin(0.01 * i) + 0.25 * std::sin(0.37 * i));
    return x;
}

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
struct FftwPair {
    FftwPair() {
        in = fftwf_alloc_real(kFftLength);
        spectrum = fftwf_alloc_complex(kFftLength / 2 + 1);
        out = fftwf_alloc_real(kFftLength);
        forward = fftwf_plan_dft_r2c_1d(kFftLength, in, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d(kFftLength, spectrum, out, FFTW_MEASURE);
        const auto x = testSignal(kFftLength);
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
        fftwf_execute(forward);
        fftwf_execute(inverse);
    }
    float *in;
    fftwf_complex *spectrum;
    float *out;
    fftwf_plan forward, inverse;
};

void BM_FFTW2048_ForwardInverse(benchmark::State &state) {
    FftwPair fftw;
    for (auto _ : state) {
        fftw.run();
        benchmark::DoNotOptimize(fftw.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFftLength);
}
BENCHMARK(BM_FFTW2048_ForwardInverse);

// Both transforms timed in alternation inside one benchmark, so the ratio sees the same machine
// state: "ratio" is our time per forward+inverse over FFTW's.
void BM_FFT2048_RatioToFFTW(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    AM_FFT fft(kFftLength);
    FftwPair fftw;
    auto x = testSignal(kFftLength);
    std::vector<float> f(kFftLength), y(kFftLength);
    constexpr int kRepeats = 64;
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            fft.forward(f.data(), x.data());
            fft.inverse(f.data(), y.data());
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            fftw.run();
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double calls = double(state.iterations()) * kRepeats;
    state.counters["kestrel_ns"] = ours / calls;
    state.counters["fftw_ns"] = theirs / calls;
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_FFT2048_RatioToFFTW);
#endif

void BM_Biquad_StereoBlocks(benchmark::State &state) {
    AM_Biquad filter{};
    float note = 90.0f, resonance = 1.0f, gain = 0.0f;
    AM_Biquad::setLowpass(&note, &resonance, &gain, &filter, 1.0f / 44100.0f, 1, 0.0f);
    auto left = testSignal(64), right = testSignal(64);
    for (auto _ : state) {
        note = note > 100.0f ? 80.0f : note + 0.1f;
        AM_Biquad::setLowpass(&note, &resonance, &gain, &filter, 1.0f / 44100.0f, 0, 1.0f / 64.0f);
        for (int i = 0; i < 64; ++i) {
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

void BM_Halfband_Up4xDown4x(benchmark::State &state) {
    alignas(16) __m128 up1[AM_math::kUpStageStateVectors] = {}, up2[AM_math::kUpStageStateVectors] = {};
    alignas(16) __m128 down1[AM_math::kDownStageStateVectors] = {},
                       down2[AM_math::kDownStageStateVectors] = {};
    alignas(16) __m128 work[128];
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
    alignas(16) __m128 up[AM_math::kUpStageStateVectors] = {}, down[AM_math::kDownStageStateVectors] = {};
    alignas(16) __m128 work[64];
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
