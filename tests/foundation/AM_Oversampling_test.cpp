/*
 * Measures the half-band upsampling and downsampling filters and compares them with a response
 * computed from their coefficients, the short set for going up and the steep one for going down.
 * The measuring tests play sines that fit the window exactly, feed them in blocks with the filter
 * state carried over, skip the settling blocks and read single bins with amplitudeAt. The
 * remaining tests cover an impulse, a constant, a count of zero and a count that is not a multiple
 * of four.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <vector>

#include "foundation/AM_Assert.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_math.h"

namespace amoversamplingtest {

namespace {

using cd = std::complex<double>;

// Branch response of a cascade of all-pass sections (c + z^-1) / (1 + c z^-1), with the
// coefficients as the single-precision values the filters run with.
cd branch(const double *c, int n, cd z) {
    cd r = 1.0;
    for (int k = 0; k < n; ++k) {
        const double ck = double(float(c[k]));
        r *= (ck + 1.0 / z) / (1.0 + ck / z);
    }
    return r;
}

// H(w) = (A(z^2) + z^-1 B(z^2)) / 2 at the higher rate, f as a fraction of that rate.
double halfbandMagnitude(const double *a, const double *b, int n, double f) {
    // The branches run at the lower rate, hence z * z; dividing by z delays the B branch by one
    // sample of the higher rate. At f = 0 both branches are 1, so the result is 1.
    const cd z = std::polar(1.0, 2.0 * M_PI * f);
    return std::abs(0.5 * (branch(a, n, z * z) + branch(b, n, z * z) / z));
}

const double kShortA[] = {0.120732121, 0.663202047};
const double kShortB[] = {0.390362173, 0.890786827};
const double kSteepA[] = {0.0366815031, 0.274631768, 0.561098993, 0.769741833, 0.89226079, 0.962094545};
const double kSteepB[] = {0.136547625, 0.423138618, 0.677540064, 0.839889646, 0.931541979, 0.987816393};

double shortSet(double f) {
    return halfbandMagnitude(kShortA, kShortB, 2, f);
}
double steepSet(double f) {
    return halfbandMagnitude(kSteepA, kSteepB, 6, f);
}
double dB(double m) {
    return 20.0 * std::log10(m);
}

TEST(HalfbandCoefficients, ConstantsAreTheDesignedFloats) {
    alignas(16) float lanes[4];
    // A coefficient vector holds branch A in lanes 0 and 1 and branch B in lanes 2 and 3, so left
    // and right pass through the same branch side by side.
    for (int k = 0; k < 2; ++k) {
        _mm_store_ps(lanes, AM_math::kHalfband4[k]);
        EXPECT_EQ(lanes[0], float(kShortA[k]));
        EXPECT_EQ(lanes[1], float(kShortA[k]));
        EXPECT_EQ(lanes[2], float(kShortB[k]));
        EXPECT_EQ(lanes[3], float(kShortB[k]));
    }
    for (int k = 0; k < 6; ++k) {
        _mm_store_ps(lanes, AM_math::kHalfband12Steep[k]);
        EXPECT_EQ(lanes[1], float(kSteepA[k]));
        EXPECT_EQ(lanes[2], float(kSteepB[k]));
    }
}

TEST(HalfbandCoefficients, AnalyticResponseOfBothSets) {
    EXPECT_NEAR(shortSet(0.0), 1.0, 1e-12);
    EXPECT_NEAR(steepSet(0.0), 1.0, 1e-12);
    // At a quarter of the higher rate z * z is -1 and each section gives (c - 1) / (1 - c) = -1.
    // Both sets have an even number of sections per branch, so A = B = 1 and the magnitude is |1 -
    // i| / 2 = 0.7071, or -3.01 dB, whatever the coefficients.
    EXPECT_NEAR(dB(shortSet(0.25)), -3.0103, 1e-3);
    EXPECT_NEAR(dB(steepSet(0.25)), -3.0103, 1e-3);
    // The short set is -0.118 dB at 0.24, within 0.1 dB only up to about 0.238.
    EXPECT_NEAR(dB(shortSet(0.24)), -0.118, 0.001);
    EXPECT_GT(dB(shortSet(0.235)), -0.1);
    for (double f = 0.0; f <= 0.24; f += 0.001)
        EXPECT_GT(dB(steepSet(f)), -0.001) << f;
    for (double f = 0.28; f <= 0.5; f += 0.001)
        EXPECT_LT(dB(shortSet(f)), -53.0) << f;
    for (double f = 0.26; f <= 0.5; f += 0.001)
        EXPECT_LT(dB(steepSet(f)), -104.0) << f;
}

// Amplitude of the component at an exact bin of the window.
double amplitudeAt(const std::vector<float> &y, int bin) {
    const int m = int(y.size());
    cd sum = 0.0;
    for (int i = 0; i < m; ++i)
        sum += double(y[i]) * std::polar(1.0, -2.0 * M_PI * double(bin) * i / m);
    // A sine of amplitude 1 sums to a magnitude of m / 2, hence the factor 2 / m. This holds for
    // bins strictly between 0 and m / 2; tones on other whole bins cancel out.
    return 2.0 * std::abs(sum) / m;
}

constexpr int kBaseWindow = 1024; // samples per channel measured at the base rate
constexpr int kSettle = 64;       // blocks run before measuring

// Runs a sine of the given base-rate bin through oversampleUp2x (or Up4x) block by block and
// returns the last window of the left and right oversampled signals.
void runUp(int bin, int factor, double rightGain, std::vector<float> &outLeft, std::vector<float> &outRight) {
    // The state is zeroed once and carried from block to block; resetting it inside the loop would
    // restart the filter's transient in each block.
    alignas(16) AM_simd::Float4 s1[AM_math::kUpStageStateVectors] = {},
                                s2[AM_math::kUpStageStateVectors] = {};
    constexpr int block = 16;
    alignas(16) AM_simd::Float4 vectors[2 * block];
    float l[block], r[block];
    outLeft.clear();
    outRight.clear();
    const int blocks = kSettle + kBaseWindow / block;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < block; ++i) {
            // n counts samples across blocks, so the sine has no jump at block edges. The right
            // channel gets a cosine with its own gain, so swapped or mixed channels would change
            // the measured amplitudes.
            const int n = b * block + i;
            l[i] = float(std::sin(2.0 * M_PI * bin * n / kBaseWindow));
            r[i] = float(rightGain * std::cos(2.0 * M_PI * bin * n / kBaseWindow));
        }
        // A vector carries two consecutive samples of both channels as left, right, left, right.
        // The 16 inputs become 32 samples at 2x, which is 16 vectors, and 64 samples or 32 vectors
        // at 4x.
        int vectorCount = block;
        if (factor == 2) {
            AM_math::oversampleUp2x(vectors, l, r, block, s1);
        } else {
            AM_math::oversampleUp4x(vectors, l, r, block, s1, s2);
            vectorCount = 2 * block;
        }
        if (b < kSettle)
            continue;
        alignas(16) float lanes[4];
        for (int v = 0; v < vectorCount; ++v) {
            _mm_store_ps(lanes, vectors[v]);
            outLeft.push_back(lanes[0]);
            outRight.push_back(lanes[1]);
            outLeft.push_back(lanes[2]);
            outRight.push_back(lanes[3]);
        }
    }
}

struct UpCase {
    int bin;    // of the base-rate window
    int factor; // 2 or 4
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// UpCase.
void PrintTo(const UpCase &c, std::ostream *os) {
    *os << "bin " << c.bin << " at " << c.factor << "x";
}

class HalfbandUp : public ::testing::TestWithParam<UpCase> {};

TEST_P(HalfbandUp, MeasuredSignalAndImagesMatchTheAnalyticResponse) {
    const auto c = GetParam();
    std::vector<float> left, right;
    runUp(c.bin, c.factor, 0.5, left, right);
    const int m = kBaseWindow * c.factor;
    ASSERT_EQ(int(left.size()), m);
    // Frequencies as fractions of the highest rate; images of each 2x stage mirror around its
    // quarter rate.
    const double f = double(c.bin) / m;
    double wantSignal, wantImage;
    int imageBin;
    if (c.factor == 2) {
        wantSignal = shortSet(f);
        wantImage = shortSet(0.5 - f);
        imageBin = m / 2 - c.bin;
    } else {
        // The first stage runs at half the final rate, so it sees the tone at 2f. Its image sits
        // at 0.5 - 2f of that rate, which is 0.25 - f of the final one, and then passes the second
        // stage. Bin 480 at 4x has m = 4096 and its image at bin 1024 - 480 = 544.
        wantSignal = shortSet(2 * f) * shortSet(f);
        wantImage = shortSet(0.5 - 2 * f) * shortSet(0.25 - f); // the first stage's image at 2x
        imageBin = m / 4 - c.bin;
    }
    EXPECT_NEAR(dB(amplitudeAt(left, c.bin)), dB(wantSignal), 0.002);
    EXPECT_NEAR(dB(amplitudeAt(right, c.bin) / 0.5), dB(wantSignal), 0.002);
    EXPECT_NEAR(dB(amplitudeAt(left, imageBin)), dB(wantImage), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Table, HalfbandUp,
                         ::testing::Values(UpCase{16, 2}, UpCase{205, 2}, UpCase{410, 2}, UpCase{480, 2},
                                           UpCase{492, 2}, UpCase{16, 4}, UpCase{205, 4}, UpCase{480, 4}));

struct DownCase {
    double f; // input frequency as a fraction of the input (higher) rate
    int factor;
};

void PrintTo(const DownCase &c, std::ostream *os) {
    *os << "f " << c.f << " from " << c.factor << "x";
}

class HalfbandDown : public ::testing::TestWithParam<DownCase> {};

TEST_P(HalfbandDown, MeasuredOutputMatchesTheAnalyticResponse) {
    const auto c = GetParam();
    const int inWindow = kBaseWindow * c.factor;
    // Round the frequency up to a whole bin of the window so the sine is exactly periodic.
    const int bin = int(std::ceil(c.f * inWindow));
    // The expectation has to use the rounded frequency: 0.01 from 2x asks for bin 20.48, plays bin
    // 21 and gives f = 0.01025.
    const double f = double(bin) / inWindow;
    constexpr int block = 16;
    alignas(16) AM_simd::Float4 s1[AM_math::kDownStageStateVectors] = {},
                                s2[AM_math::kDownStageStateVectors] = {};
    alignas(16) AM_simd::Float4 vectors[2 * block];
    float l[block], r[block];
    std::vector<float> left;
    const int blocks = kSettle + kBaseWindow / block;
    int n = 0;
    for (int b = 0; b < blocks; ++b) {
        const int vectorCount = block * c.factor / 2;
        for (int v = 0; v < vectorCount; ++v, n += 2) {
            const float x0 = float(std::sin(2.0 * M_PI * bin * n / inWindow));
            const float x1 = float(std::sin(2.0 * M_PI * bin * (n + 1) / inWindow));
            // The right channel is the exact negative of the left, so its output can be checked
            // against the left without a tolerance.
            vectors[v] = _mm_setr_ps(x0, -x0, x1, -x1);
        }
        if (c.factor == 2)
            AM_math::oversampleDown2x(l, r, vectors, block, s1);
        else
            AM_math::oversampleDown4x(l, r, vectors, block, s1, s2);
        if (b < kSettle)
            continue;
        for (int i = 0; i < block; ++i) {
            left.push_back(l[i]);
            ASSERT_EQ(r[i], -l[i]);
        }
    }
    // Fold the input frequency onto the output rate.
    auto fold = [](double f) { return f <= 0.5 ? f : 1.0 - f; };
    double want;
    double outF;
    if (c.factor == 2) {
        want = steepSet(f);
        outF = fold(2.0 * f);
    } else {
        // Each halving of the rate doubles the relative frequency, and fold reflects what passes
        // 0.5. For 0.3 from 4x, bin 1229 gives f = 0.30005, mid = 0.3999 and outF = 0.2002, so the
        // alias is read at output bin 205.
        const double mid = fold(2.0 * f);
        want = steepSet(f) * steepSet(mid);
        outF = fold(2.0 * mid);
    }
    const int outBin = int(std::lround(outF * kBaseWindow));
    const double got = amplitudeAt(left, outBin);
    if (dB(want) > -60.0) {
        EXPECT_NEAR(dB(got), dB(want), 0.002);
    } else {
        // Deep in the stopband: below the design's floor, and near the analytic figure until
        // single-precision rounding noise takes over.
        EXPECT_LT(dB(got), -100.0);
        if (dB(want) > -125.0) {
            EXPECT_NEAR(dB(got), dB(want), 3.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HalfbandDown,
                         ::testing::Values(DownCase{0.01, 2}, DownCase{0.1, 2}, DownCase{0.2, 2},
                                           DownCase{0.24, 2}, DownCase{0.26, 2}, DownCase{0.3, 2},
                                           DownCase{0.45, 2}, DownCase{0.01, 4}, DownCase{0.1, 4},
                                           DownCase{0.12, 4}, DownCase{0.3, 4}, DownCase{0.4, 4}));

TEST(HalfbandOversampling, ImpulseThroughUp2xGivesTheProductOfTheCoefficients) {
    alignas(16) AM_simd::Float4 state[3] = {}, out[4];
    const float left[4] = {1, 0, 0, 0}, right[4] = {0, 0, 0, 0};
    AM_math::oversampleUp2x(out, left, right, 4, state);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, out[0]);
    // From a zero state a section's first output is c times its input, so a cascade gives the
    // product of its coefficients. The first output sample comes from branch A and the second from
    // branch B, while the silent right channel stays at zero.
    EXPECT_EQ(lanes[0], 0.120732121f * 0.663202047f);
    EXPECT_EQ(lanes[2], 0.390362173f * 0.890786827f);
    EXPECT_NEAR(lanes[0], 0.0800698, 1e-7);
    EXPECT_NEAR(lanes[2], 0.3477295, 1e-7);
    EXPECT_EQ(lanes[1], 0.0f);
    EXPECT_EQ(lanes[3], 0.0f);
}

TEST(HalfbandOversampling, ConstantSurvivesUpThenDown) {
    for (int factor : {2, 4}) {
        alignas(16) AM_simd::Float4 up1[3] = {}, up2[3] = {}, down1[7] = {}, down2[7] = {}, work[32];
        float l[16], r[16];
        const float inL[16] = {0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f,
                               0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f};
        float inR[16];
        std::fill(std::begin(inR), std::end(inR), -0.25f);
        // Only the last of the 200 blocks is judged, after 3184 samples have let the filters
        // settle. Both sets have a gain of 1 at DC, so the input level must come back.
        for (int b = 0; b < 200; ++b) {
            if (factor == 2) {
                AM_math::oversampleUp2x(work, inL, inR, 16, up1);
                AM_math::oversampleDown2x(l, r, work, 16, down1);
            } else {
                AM_math::oversampleUp4x(work, inL, inR, 16, up1, up2);
                AM_math::oversampleDown4x(l, r, work, 16, down1, down2);
            }
        }
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(l[i], 0.75f, 4e-6) << factor;
            EXPECT_NEAR(r[i], -0.25f, 4e-6) << factor;
        }
    }
}

TEST(HalfbandOversampling, CountZeroWritesNothing) {
    alignas(16) AM_simd::Float4 state[7] = {}, state2[7] = {}, work[2];
    const __m128 marker = _mm_set1_ps(42.0f);
    // Marker values in the outputs reveal a stray write, and the first state vector has to remain
    // zero as well.
    work[0] = work[1] = marker;
    float l[1] = {7.0f}, r[1] = {7.0f};
    AM_math::oversampleUp2x(work, l, r, 0, state);
    AM_math::oversampleUp4x(work, l, r, 0, state, state2);
    AM_math::oversampleDown2x(l, r, work, 0, state);
    AM_math::oversampleDown4x(l, r, work, 0, state, state2);
    EXPECT_TRUE(AM_simd::allEqual(work[0], marker));
    EXPECT_TRUE(AM_simd::allEqual(work[1], marker));
    EXPECT_EQ(l[0], 7.0f);
    EXPECT_EQ(r[0], 7.0f);
    EXPECT_TRUE(AM_simd::allEqual(state[0], AM_math::kZero4));
}

TEST(HalfbandOversampling, CountsThatAreNotMultiplesOfFourStayInsideTheirBuffers) {
    alignas(16) AM_simd::Float4 state[3] = {}, down[7] = {}, out[6];
    const float l[5] = {1, 2, 3, 4, 5}, r[5] = {1, 2, 3, 4, 5};
    // Five samples fill out[0] to out[4], so the marker behind them reveals a write past the
    // count. Debug builds must refuse the count with an assertion instead.
    out[5] = _mm_set1_ps(42.0f);
#ifndef NDEBUG
    EXPECT_THROW(AM_math::oversampleUp2x(out, l, r, 5, state), AM_AssertionError);
#else
    // Release builds process exactly the samples asked for: nothing past the count is touched.
    AM_math::oversampleUp2x(out, l, r, 5, state);
    EXPECT_TRUE(AM_simd::allEqual(out[5], _mm_set1_ps(42.0f)));
    float left[6] = {}, right[6] = {};
    left[5] = right[5] = 42.0f;
    AM_math::oversampleDown2x(left, right, out, 5, down);
    EXPECT_EQ(left[5], 42.0f);
    EXPECT_EQ(right[5], 42.0f);
#endif
}

} // namespace

} // namespace amoversamplingtest
