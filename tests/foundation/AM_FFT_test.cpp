#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "foundation/AM_FFT.h"

namespace {

// Packed spectrum by the definition, in double: cosine sums up to N/2, then the sine sums.
std::vector<double> naiveForward(const std::vector<float> &x) {
    const int n = int(x.size());
    std::vector<double> f(n, 0.0);
    for (int k = 0; k <= n / 2 && k < n; ++k)
        for (int i = 0; i < n; ++i)
            f[k] += x[i] * std::cos(2.0 * M_PI * double(k) * i / n);
    for (int k = 1; k < n / 2; ++k)
        for (int i = 0; i < n; ++i)
            f[n / 2 + k] += x[i] * std::sin(2.0 * M_PI * double(k) * i / n);
    return f;
}

std::vector<double> naiveInverse(const std::vector<float> &f) {
    const int n = int(f.size());
    std::vector<double> x(n, 0.0);
    if (n == 1)
        return {f[0]};
    for (int i = 0; i < n; ++i) {
        double v = f[0] + ((i & 1) ? -f[n / 2] : f[n / 2]);
        for (int k = 1; k < n / 2; ++k)
            v += 2.0 * (f[k] * std::cos(2.0 * M_PI * double(k) * i / n) +
                        f[n / 2 + k] * std::sin(2.0 * M_PI * double(k) * i / n));
        x[i] = v;
    }
    return x;
}

std::vector<float> randomSignal(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto &v : x)
        v = dist(gen);
    return x;
}

class FFTSizes : public ::testing::TestWithParam<int> {};

TEST_P(FFTSizes, ForwardMatchesTheDefinitionInThePackedLayout) {
    const int n = GetParam();
    AM_FFT fft(n);
    const auto x = randomSignal(n, 7u + n);
    std::vector<float> f(n);
    fft.forward(f.data(), x.data());
    const auto want = naiveForward(x);
    const double tolerance = 1e-6 * n * std::log2(2.0 * n);
    for (int k = 0; k < n; ++k)
        ASSERT_NEAR(f[k], want[k], tolerance) << "bin " << k << " of " << n;
}

TEST_P(FFTSizes, InverseMatchesTheDefinitionAndUndoesForwardTimesN) {
    const int n = GetParam();
    AM_FFT fft(n);
    const auto spectrum = randomSignal(n, 99u + n);
    std::vector<float> x(n);
    fft.inverse(spectrum.data(), x.data());
    const auto want = naiveInverse(spectrum);
    const double tolerance = 2e-6 * n * std::log2(2.0 * n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(x[i], want[i], tolerance) << "sample " << i << " of " << n;

    const auto signal = randomSignal(n, 3u + n);
    std::vector<float> f(n), back(n);
    fft.forward(f.data(), signal.data());
    fft.inverse(f.data(), back.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(back[i], n * signal[i], 1e-6 * n * std::log2(2.0 * n)) << i;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FFTSizes, ::testing::Values(1, 2, 4, 8, 16, 32, 64, 256, 1024, 2048));

TEST(FFT, ImpulseConstantAndSineAt2048) {
    const int n = 2048;
    AM_FFT fft(n);
    std::vector<float> x(n, 0.0f), f(n);
    x[0] = 1.0f;
    fft.forward(f.data(), x.data());
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(f[k], k <= n / 2 ? 1.0f : 0.0f) << k;

    std::fill(x.begin(), x.end(), 1.0f);
    fft.forward(f.data(), x.data());
    EXPECT_EQ(f[0], float(n));
    for (int k = 1; k < n; ++k)
        EXPECT_NEAR(f[k], 0.0f, 1e-3) << k;

    for (int i = 0; i < n; ++i)
        x[i] = float(std::sin(2.0 * M_PI * i / n));
    fft.forward(f.data(), x.data());
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(f[k], k == n / 2 + 1 ? n / 2.0 : 0.0, 2e-3) << k;
}

TEST(FFT, TableSizes) {
    AM_FFT big(2048);
    EXPECT_EQ(big.getBits(), 11);
    EXPECT_EQ(big.getCosineTableSize(), 1020);
    EXPECT_NE(big.getCosineTable(), nullptr);
    EXPECT_NE(big.getWorkBuffer(), nullptr);
    const std::int32_t *rev = big.getBitReversalTable();
    for (int i = 0; i < 2048; ++i) {
        int reversed = 0;
        for (int b = 0; b < 11; ++b)
            reversed |= ((i >> b) & 1) << (10 - b);
        ASSERT_EQ(rev[i], reversed) << i;
    }
    AM_FFT four(4);
    EXPECT_EQ(four.getCosineTable(), nullptr);
    EXPECT_EQ(four.getWorkBuffer(), nullptr);
    AM_FFT eight(8);
    EXPECT_EQ(eight.getCosineTable(), nullptr);
    EXPECT_NE(eight.getWorkBuffer(), nullptr);
    AM_FFT sixteen(16);
    EXPECT_EQ(sixteen.getCosineTableSize(), 4);
    EXPECT_FLOAT_EQ(sixteen.getCosineTable()[1], float(std::cos(M_PI / 8)));
}

TEST(FFT, RejectsLengthsThatAreNotPowersOfTwo) {
    for (int n : {0, -8, 3, 6, 12, 1000, 2047, 2049, 3 << 20})
        EXPECT_THROW(AM_FFT{n}, std::invalid_argument) << n;
}

TEST(FFT, ForwardLeavesTheSamplesAlone) {
    const auto x = randomSignal(64, 5);
    auto copy = x;
    AM_FFT fft(64);
    std::vector<float> f(64);
    fft.forward(f.data(), copy.data());
    EXPECT_EQ(copy, x);
    auto spectrum = f;
    std::vector<float> back(64);
    fft.inverse(spectrum.data(), back.data());
    EXPECT_EQ(spectrum, f);
}

} // namespace
