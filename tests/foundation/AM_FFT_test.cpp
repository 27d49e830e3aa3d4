/*
 * Checks the transform against slow references that sum the definition in double precision, and
 * against closed-form answers for impulses, constants and sines. Generated signals go through
 * forward and inverse and are compared within a bound that grows with N. Neither direction divides
 * by N, so a round trip returns N times the input. Further tests pin the lookup tables, the
 * rejected lengths, bit-exact repeatability and unchanged inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "foundation/AM_FFT.h"

namespace {

// cos and sin of 2 pi j / N, j = 0 .. N-1, in double: the definition's factors, looked up by
// (k n) mod N so the reference costs no trigonometry per term.
struct Unit {
    explicit Unit(int n) : c(n), s(n) {
        for (int j = 0; j < n; ++j) {
            c[j] = std::cos(2.0 * M_PI * j / n);
            s[j] = std::sin(2.0 * M_PI * j / n);
        }
    }
    std::vector<double> c, s;
};

// Packed spectrum by the definition, in double: cosine sums up to N/2, then the sine sums.
std::vector<double> naiveForward(const std::vector<float> &x) {
    const int n = int(x.size());
    const Unit u(n);
    std::vector<double> f(n, 0.0);
    for (int k = 0; k <= n / 2 && k < n; ++k)
        for (int i = 0; i < n; ++i)
            f[k] += x[i] * u.c[std::int64_t(k) * i % n];
    // Bins 0 and N/2 get no sine slot because their sine sums are zero. For n = 8 the cosine sums
    // fill indices 0 to 4 and the sine sums of bins 1 to 3 fill 5 to 7, so n values hold the whole
    // spectrum.
    for (int k = 1; k < n / 2; ++k)
        for (int i = 0; i < n; ++i)
            f[n / 2 + k] += x[i] * u.s[std::int64_t(k) * i % n];
    return f;
}

// Sums the inverse without scaling. An inner bin counts twice because the packed layout stores one
// of each conjugate pair, while DC and Nyquist stand alone. Nyquist's cosine is +1 on even samples
// and -1 on odd ones, so it needs no table lookup.
std::vector<double> naiveInverse(const std::vector<float> &f) {
    const int n = int(f.size());
    // With one point, n / 2 is 0 and the general sum would add f[0] a second time as Nyquist.
    if (n == 1)
        return {f[0]};
    const Unit u(n);
    std::vector<double> x(n, 0.0);
    for (int i = 0; i < n; ++i) {
        double v = f[0] + ((i & 1) ? -f[n / 2] : f[n / 2]);
        for (int k = 1; k < n / 2; ++k) {
            const std::int64_t j = std::int64_t(k) * i % n;
            v += 2.0 * (f[k] * u.c[j] + f[n / 2 + k] * u.s[j]);
        }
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
    // The factor 2 inside the logarithm keeps the tolerance above zero at n = 1, where log2(n)
    // would be 0. For n = 8 it is 1e-6 * 8 * 4 = 3.2e-5.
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

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FFTSizes,
                         ::testing::Values(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192));

enum class Signal { Random, Impulse, Constant, SineOnBin, SineBetweenBins, Square };

const char *signalName(Signal inSignal) {
    switch (inSignal) {
    case Signal::Random:
        return "random";
    case Signal::Impulse:
        return "impulse";
    case Signal::Constant:
        return "constant";
    case Signal::SineOnBin:
        return "sine on a bin";
    case Signal::SineBetweenBins:
        return "sine between bins";
    case Signal::Square:
        return "square";
    }
    return "";
}

std::vector<float> makeSignal(Signal inSignal, int n) {
    std::vector<float> x(n, 0.0f);
    const double bin = std::max(1, n / 8) + 1; // off the quarter points, so both halves are busy
    switch (inSignal) {
    case Signal::Random:
        return randomSignal(n, 1234u + n);
    case Signal::Impulse:
        // From n = 4 up this is not index 0, where each sine factor is 0 and the sine half of the
        // spectrum would stay empty.
        x[n / 3] = 1.0f;
        break;
    case Signal::Constant:
        std::fill(x.begin(), x.end(), 0.75f);
        break;
    case Signal::SineOnBin:
        // The phase of 0.3 splits the tone between the cosine and the sine place of its bin.
        for (int i = 0; i < n; ++i)
            x[i] = float(std::sin(2.0 * M_PI * bin * i / n + 0.3));
        break;
    case Signal::SineBetweenBins:
        for (int i = 0; i < n; ++i)
            x[i] = float(std::sin(2.0 * M_PI * (bin + 0.37) * i / n));
        break;
    case Signal::Square: // full scale, five periods
        // The integer division numbers ten half periods, and the odd ones are negative. At n =
        // 2048, i = 204 gives 2040 / 2048 = 0 and so +1, while i = 205 gives 1 and so -1.
        for (int i = 0; i < n; ++i)
            x[i] = (std::int64_t(i) * 10 / n) % 2 ? -1.0f : 1.0f;
        break;
    }
    return x;
}

float peak(const std::vector<float> &x) {
    float m = 0.0f;
    for (float v : x)
        m = std::max(m, std::fabs(v));
    return m;
}

// Every power of two and every signal kind: the forward transform within 1e-6 N max|x| of the
// definition, the round trip within the same of N x, and Parseval's sum of squares.
TEST(FFT, EverySizeAndSignalMatchesTheDefinition) {
    for (int bits = 0; bits <= 13; ++bits) {
        const int n = 1 << bits;
        AM_FFT fft(n);
        for (Signal kind : {Signal::Random, Signal::Impulse, Signal::Constant, Signal::SineOnBin,
                            Signal::SineBetweenBins, Signal::Square}) {
            SCOPED_TRACE(::testing::Message() << signalName(kind) << ", " << n << " points");
            const auto x = makeSignal(kind, n);
            // At n = 1 the SineBetweenBins signal is the single value sin(0) = 0, so its peak is
            // 0. The 1e-30 floor keeps the bound above zero there.
            const double bound = 1e-6 * n * std::max(peak(x), 1e-30f);
            std::vector<float> f(n), back(n);
            fft.forward(f.data(), x.data());
            const auto want = naiveForward(x);
            for (int k = 0; k < n; ++k)
                ASSERT_NEAR(f[k], want[k], bound) << "bin " << k;

            fft.inverse(f.data(), back.data());
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(back[i], double(n) * x[i], bound) << "sample " << i;

            double energy = 0.0, spectral = 0.0;
            for (float v : x)
                energy += double(v) * v;
            for (int k = 0; k < n; ++k) {
                // Parseval's sum runs over all N complex bins, but the packed array keeps about
                // half of them. An entry of an inner bin therefore counts twice, for itself and
                // its mirror: at n = 8 indices 0 and 4 weigh 1 and the other six weigh 2.
                const bool single = k == 0 || k == n / 2; // DC and Nyquist stand for one bin each
                spectral += (single ? 1.0 : 2.0) * double(f[k]) * f[k];
            }
            if (n == 2) // the Nyquist index is 1: counted once above, through k == n/2
                spectral = double(f[0]) * f[0] + double(f[1]) * f[1];
            // The allowance is relative for energies above 1 and absolute below, so a near-silent
            // signal is not held to a vanishing margin.
            EXPECT_NEAR(spectral / n, energy, 1e-5 * std::max(energy, 1.0));
        }
    }
}

TEST(FFT, InverseOfARandomSpectrumMatchesTheDefinitionAtEverySize) {
    for (int bits = 0; bits <= 13; ++bits) {
        const int n = 1 << bits;
        AM_FFT fft(n);
        const auto spectrum = randomSignal(n, 77u + n);
        std::vector<float> x(n);
        fft.inverse(spectrum.data(), x.data());
        const auto want = naiveInverse(spectrum);
        // The inverse sums N values, all but two of them doubled.
        const double bound = 2e-6 * n * peak(spectrum);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(x[i], want[i], bound) << "sample " << i << " of " << n;
    }
}

// DC sits at index 0, Nyquist at N/2, the cosine of bin k at k and its sine at N/2 + k, both ways.
TEST(FFT, PackedPlacesOfDcNyquistCosineAndSine) {
    for (int bits = 1; bits <= 13; ++bits) {
        // k is the bin just under half of Nyquist, 511 at n = 2048. The max keeps it off DC at n =
        // 4, where n / 4 - 1 is 0.
        const int n = 1 << bits, k = std::max(1, n / 4 - 1);
        SCOPED_TRACE(::testing::Message() << n << " points");
        AM_FFT fft(n);
        std::vector<float> x(n), f(n);
        for (int i = 0; i < n; ++i)
            x[i] = (i & 1) ? -1.0f : 1.0f;
        fft.forward(f.data(), x.data());
        for (int j = 0; j < n; ++j)
            ASSERT_NEAR(f[j], j == n / 2 ? double(n) : 0.0, 1e-6 * n) << j;

        // Hides the cosine and sine table of the same name above. shape gives the samples the
        // inverse must return for a single 1 at index; it is a plain function pointer, so the
        // lambdas cannot capture and receive n and k as arguments.
        struct Unit {
            int index;
            bool inner;
            double (*shape)(int i, int n, int k);
        };
        const Unit units[] = {
            {0, false, [](int, int, int) { return 1.0; }},
            {n / 2, false, [](int i, int, int) { return (i & 1) ? -1.0 : 1.0; }},
            {k, true, [](int i, int n, int k) { return 2.0 * std::cos(2.0 * M_PI * k * i / n); }},
            {n / 2 + k, true, [](int i, int n, int k) { return 2.0 * std::sin(2.0 * M_PI * k * i / n); }},
        };
        for (const Unit &unit : units) {
            // The skip has to come before f is written: at n = 2, k is 1 and n / 2 + k is 2, one
            // past the end of f.
            if (n < 4 && unit.inner)
                continue; // no bins between DC and Nyquist below 4 points
            std::fill(f.begin(), f.end(), 0.0f);
            f[unit.index] = 1.0f;
            fft.inverse(f.data(), x.data());
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(x[i], unit.shape(i, n, k), 1e-6 * n)
                    << "unit at " << unit.index << ", sample " << i;
        }
    }
}

// Two instances, repeated calls, other work in between and unaligned arrays all give the same
// bits: nothing but the input decides the output.
TEST(FFT, OutputIsReproducibleBitForBit) {
    for (int n : {16, 32, 64, 512, 2048, 8192}) {
        SCOPED_TRACE(::testing::Message() << n << " points");
        AM_FFT first(n), second(n);
        const auto x = randomSignal(n, 11u), other = randomSignal(n, 12u);
        std::vector<float> f1(n), f2(n), f3(n), y1(n), y2(n), scratch(n);
        first.forward(f1.data(), x.data());
        first.inverse(f1.data(), y1.data());
        // These two calls put other data through the same instance, so f2 matches f1 only if
        // nothing left over from them has an effect.
        first.forward(scratch.data(), other.data());
        first.inverse(other.data(), scratch.data());
        first.forward(f2.data(), x.data());
        second.forward(f3.data(), x.data());
        second.inverse(f1.data(), y2.data());
        EXPECT_EQ(0, std::memcmp(f1.data(), f2.data(), n * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(f1.data(), f3.data(), n * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(y1.data(), y2.data(), n * sizeof(float)));

        // One float past a vector boundary on both sides.
        std::vector<float> shiftedIn(n + 1), shiftedOut(n + 1);
        std::copy(x.begin(), x.end(), shiftedIn.begin() + 1);
        second.forward(shiftedOut.data() + 1, shiftedIn.data() + 1);
        EXPECT_EQ(0, std::memcmp(f1.data(), shiftedOut.data() + 1, n * sizeof(float)));
        std::copy(f1.begin(), f1.end(), shiftedIn.begin() + 1);
        second.inverse(shiftedIn.data() + 1, shiftedOut.data() + 1);
        EXPECT_EQ(0, std::memcmp(y1.data(), shiftedOut.data() + 1, n * sizeof(float)));
    }
}

TEST(FFT, TablesHoldTheirDefinedContentsAtEverySize) {
    for (int bits = 0; bits <= 13; ++bits) {
        const int n = 1 << bits;
        SCOPED_TRACE(::testing::Message() << n << " points");
        AM_FFT fft(n);
        EXPECT_EQ(fft.getLength(), n);
        EXPECT_EQ(fft.getBits(), bits);
        const std::int32_t *rev = fft.getBitReversalTable();
        for (int i = 0; i < n; ++i) {
            // Mirrors the low bits of i: at 8 points i = 3, binary 011, becomes 110, which is 6.
            int reversed = 0;
            for (int b = 0; b < bits; ++b)
                reversed |= ((i >> b) & 1) << (bits - 1 - b);
            ASSERT_EQ(rev[i], reversed) << i;
        }
        // Each level from 3 to bits - 1 adds 2^(level - 1) entries. At 32 points that is 4 + 8 =
        // 12, equal to 32 / 2 - 4; at 8 points or fewer there is no such level and the table
        // pointer must be null.
        EXPECT_EQ(fft.getCosineTableSize(), bits > 3 ? n / 2 - 4 : 0);
        EXPECT_EQ(fft.getCosineTable() != nullptr, bits > 3);
        EXPECT_EQ(fft.getWorkBuffer() != nullptr, bits > 2);
        for (int level = 3; level < bits; ++level) {
            // A level's entries follow those of the lower levels, starting at run - 4: level 3 at
            // 0, level 4 at 4, level 5 at 12. They must equal the double-precision cosine rounded
            // to float, with no tolerance.
            const int run = 1 << (level - 1);
            for (int i = 0; i < run; ++i)
                ASSERT_EQ(fft.getCosineTable()[run - 4 + i], float(std::cos(i * M_PI / (1 << level))))
                    << "level " << level << ", entry " << i;
        }
    }
}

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
    // One cycle of a sine lands in the sine place of bin 1, index 1025, and its value is the sum
    // of the squared sine, 1024.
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
    // The braces matter: AM_FFT(n) as a statement would declare a new variable n instead of
    // building a transform of that length. 3 << 20 shows that many trailing zero bits do not pass
    // for a power of two.
    for (int n : {0, -8, 3, 6, 12, 1000, 2047, 2049, 3 << 20})
        EXPECT_THROW(AM_FFT{n}, std::invalid_argument) << n;
}

// The inverse is held to the same rule for its spectrum. The bit-for-bit test depends on it, since
// it uses f1 again after inverting it.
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
