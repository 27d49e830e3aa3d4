#include "foundation/AM_FFT.h"

#include "foundation/AM_Simd.h"

#include <cmath>
#include <stdexcept>
#include <utility>

using AM_simd::Float4;

namespace {

int bitsOfLength(int inLength) {
    if (inLength < 1)
        return -1;
    const int bits = int(std::floor(double(logf(float(inLength)) / logf(2.0f)) + 0.5));
    if (bits < 0 || bits > 30 || (1 << bits) != inLength)
        return -1;
    return bits;
}

} // namespace

AM_FFT::AM_FFT(int inLength) {
    const int bits = bitsOfLength(inLength);
    if (bits < 0)
        throw std::invalid_argument("AM_FFT: length must be a power of two");
    myLength = inLength;
    myBits = bits;
    // Tables already made are released by their owners if a later allocation throws.
    makeBitReversalTable();
    makeCosineTable();
    makeVectorTables();
    mySqrtHalf = 0.70710677f;
    if (myBits > 2)
        myWork = std::make_unique<float[]>(myLength);
}

AM_FFT::~AM_FFT() {
    freeTable(mySplitTwiddle);
    freeTable(myTwiddles);
    freeTable(myWork);
    freeTable(myCosine);
    freeTable(myBitReversal);
}

void AM_FFT::makeBitReversalTable() {
    myBitReversal = std::make_unique<std::int32_t[]>(myLength);
    // Bit-reversed increment: add one at the top bit and carry downwards.
    std::int32_t running = 0;
    myBitReversal[0] = 0;
    for (int i = 1; i < myLength; ++i) {
        std::int32_t bit = myLength / 2;
        running ^= bit;
        while ((running & bit) == 0) {
            bit >>= 1;
            running ^= bit;
        }
        myBitReversal[i] = running;
    }
}

void AM_FFT::makeCosineTable() {
    if (myBits <= 3)
        return;
    myCosine = std::make_unique<float[]>(getCosineTableSize());
    const double pi = 4.0 * std::atan(1.0);
    for (int level = 3; level < myBits; ++level) {
        const int runLength = 1 << (level - 1);
        float *run = myCosine.get() + runLength - 4;
        for (int i = 0; i < runLength; ++i)
            run[i] = float(std::cos(i * pi / double(1 << level)));
    }
}

void AM_FFT::forwardSmall(float *f, const float *x) const {
    if (myLength == 1) {
        f[0] = x[0];
    } else if (myLength == 2) {
        f[0] = x[0] + x[1];
        f[1] = x[0] - x[1];
    } else {
        f[1] = x[0] - x[2];
        f[3] = x[1] - x[3];
        const float a = x[0] + x[2];
        const float b = x[1] + x[3];
        f[0] = a + b;
        f[2] = a - b;
    }
}

void AM_FFT::forwardScalar(float *outSpectrum, const float *inSamples) {
    if (myBits <= 2) {
        forwardSmall(outSpectrum, inSamples);
        return;
    }
    const int n = myLength;
    const float *x = inSamples;
    const std::int32_t *rev = myBitReversal.get();
    // Alternate between the output and the work buffer so that the last pass lands in the output.
    float *dst = (myBits & 1) ? myWork.get() : outSpectrum;
    float *other = (myBits & 1) ? outSpectrum : myWork.get();

    for (int c = 0; c < n; c += 4) {
        const int r0 = rev[c], r1 = rev[c + 1], r2 = rev[c + 2], r3 = rev[c + 3];
        dst[c + 1] = x[r0] - x[r1];
        dst[c + 3] = x[r2] - x[r3];
        const float a = x[r0] + x[r1];
        const float b = x[r2] + x[r3];
        dst[c] = a + b;
        dst[c + 2] = a - b;
    }
    std::swap(dst, other);

    const float s = mySqrtHalf;
    const float *d = other;
    for (int c = 0; c < n; c += 8) {
        dst[c] = d[c] + d[c + 4];
        dst[c + 4] = d[c] - d[c + 4];
        dst[c + 2] = d[c + 2];
        dst[c + 6] = d[c + 6];
        float v = (d[c + 5] - d[c + 7]) * s;
        dst[c + 1] = d[c + 1] + v;
        dst[c + 3] = d[c + 1] - v;
        v = (d[c + 5] + d[c + 7]) * s;
        dst[c + 5] = v + d[c + 3];
        dst[c + 7] = v - d[c + 3];
    }
    std::swap(dst, other);

    for (int level = 3; level < myBits; ++level) {
        const int m = 1 << level, h = m / 2;
        const float *run = cosineRun(level);
        const float *S = other;
        float *D = dst;
        for (int c = 0; c < n; c += 2 * m) {
            D[c] = S[c] + S[c + m];
            D[c + m] = S[c] - S[c + m];
            D[c + h] = S[c + h];
            D[c + m + h] = S[c + m + h];
            for (int i = 1; i < h; ++i) {
                const float co = run[i], si = run[h - i];
                float v = S[c + m + i] * co - S[c + m + h + i] * si;
                D[c + i] = S[c + i] + v;
                D[c + m - i] = S[c + i] - v;
                v = S[c + m + i] * si + S[c + m + h + i] * co;
                D[c + m + i] = v + S[c + h + i];
                D[c + 2 * m - i] = v - S[c + h + i];
            }
        }
        std::swap(dst, other);
    }
}

void AM_FFT::inverseSmall(const float *f, float *x) const {
    if (myLength == 1) {
        x[0] = f[0];
    } else if (myLength == 2) {
        x[0] = f[0] + f[1];
        x[1] = f[0] - f[1];
    } else {
        const float a = f[0] + f[2];
        const float b = f[0] - f[2];
        x[0] = a + 2.0f * f[1];
        x[2] = a - 2.0f * f[1];
        x[1] = b + 2.0f * f[3];
        x[3] = b - 2.0f * f[3];
    }
}

void AM_FFT::inverseScalar(const float *inSpectrum, float *outSamples) {
    if (myBits <= 2) {
        inverseSmall(inSpectrum, outSamples);
        return;
    }
    const int n = myLength;
    // Every pass but the last alternates between the samples and the work buffer, chosen so that
    // the last of them lands in the work buffer; the last pass scatters into the samples.
    float *dst = (myBits & 1) ? myWork.get() : outSamples;
    float *other = (myBits & 1) ? outSamples : myWork.get();
    const float *S = inSpectrum;

    for (int level = myBits - 1; level >= 3; --level) {
        const int m = 1 << level, h = m / 2;
        const float *run = cosineRun(level);
        float *D = dst;
        for (int c = 0; c < n; c += 2 * m) {
            D[c] = S[c] + S[c + m];
            D[c + m] = S[c] - S[c + m];
            D[c + h] = 2.0f * S[c + h];
            D[c + m + h] = 2.0f * S[c + m + h];
            for (int i = 1; i < h; ++i) {
                const float co = run[i], si = run[h - i];
                D[c + i] = S[c + i] + S[c + m - i];
                D[c + h + i] = S[c + m + i] - S[c + 2 * m - i];
                const float vr = S[c + i] - S[c + m - i];
                const float vi = S[c + m + i] + S[c + 2 * m - i];
                D[c + m + i] = vr * co + vi * si;
                D[c + m + h + i] = vi * co - vr * si;
            }
        }
        S = dst;
        std::swap(dst, other);
    }

    const float s = mySqrtHalf;
    for (int c = 0; c < n; c += 8) {
        const float *d = S;
        float *e = dst;
        e[c] = d[c] + d[c + 4];
        e[c + 4] = d[c] - d[c + 4];
        e[c + 2] = 2.0f * d[c + 2];
        e[c + 6] = 2.0f * d[c + 6];
        e[c + 1] = d[c + 1] + d[c + 3];
        e[c + 3] = d[c + 5] - d[c + 7];
        const float vr = d[c + 1] - d[c + 3];
        const float vi = d[c + 5] + d[c + 7];
        e[c + 5] = (vi + vr) * s;
        e[c + 7] = (vi - vr) * s;
    }

    const float *g = dst;
    const std::int32_t *rev = myBitReversal.get();
    for (int c = 0; c < n; c += 4) {
        const float a = g[c] + g[c + 2];
        const float b = g[c] - g[c + 2];
        outSamples[rev[c]] = a + 2.0f * g[c + 1];
        outSamples[rev[c + 1]] = a - 2.0f * g[c + 1];
        outSamples[rev[c + 2]] = b + 2.0f * g[c + 3];
        outSamples[rev[c + 3]] = b - 2.0f * g[c + 3];
    }
}

// The vector transform. A real signal of N = 2M samples is read as M complex values z[j] =
// x[2j] + i x[2j+1]; their DFT Z comes from self-sorting (Stockham) passes that keep real parts
// and imaginary parts in separate halves of a buffer, so no bit reversal is needed; a last step
// splits Z into the spectra of the even and odd samples and joins them into the real spectrum.
// The inverse runs the same steps backwards, with the inverse complex DFT taken as the forward
// one with real and imaginary halves exchanged.
namespace {

// Below this many bits the plain passes run; from it on the vector passes (the first vector pass
// needs at least four lanes of four quarter-length butterflies).
constexpr int kVectorBits = 5;

// Four complex values, real parts in one vector and imaginary parts in the other.
struct Complex4 {
    Float4 re, im;
};

inline Complex4 operator+(Complex4 a, Complex4 b) {
    return {a.re + b.re, a.im + b.im};
}
inline Complex4 operator-(Complex4 a, Complex4 b) {
    return {a.re - b.re, a.im - b.im};
}

inline Complex4 rotate(Complex4 a, Float4 c, Float4 s) {
    return {a.re * c - a.im * s, a.re * s + a.im * c};
}

inline Complex4 loadSplit(const float *inReal, int inHalf) {
    return {Float4::loadUnaligned(inReal), Float4::loadUnaligned(inReal + inHalf)};
}

inline void storeSplit(float *outReal, int inHalf, Complex4 v) {
    v.re.storeUnaligned(outReal);
    v.im.storeUnaligned(outReal + inHalf);
}

// Four consecutive complex values from interleaved pairs (even sample = real, odd = imaginary).
inline Complex4 loadPairs(const float *inPairs) {
    const Float4 lo = Float4::loadUnaligned(inPairs), hi = Float4::loadUnaligned(inPairs + 4);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

// The four-point forward DFT across the lanes: a_k becomes sum_j a_j e^(-2 pi i jk / 4).
inline void butterfly4(Complex4 &a0, Complex4 &a1, Complex4 &a2, Complex4 &a3) {
    const Complex4 t0 = a0 + a2, t1 = a0 - a2, t2 = a1 + a3, t3 = a1 - a3;
    a0 = t0 + t2;
    a2 = t0 - t2;
    a1 = {t1.re + t3.im, t1.im - t3.re};
    a3 = {t1.re - t3.im, t1.im + t3.re};
}

inline Float4 reversed(Float4 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// Transposes four vectors of four lanes and stores them as 16 consecutive floats.
inline void storeTransposed(float *out, Float4 r0, Float4 r1, Float4 r2, Float4 r3) {
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    r0.storeUnaligned(out);
    r1.storeUnaligned(out + 4);
    r2.storeUnaligned(out + 8);
    r3.storeUnaligned(out + 12);
}

// First pass (stride 1, sub-length M): lanes run over p, twiddles per lane, and the results
// of four lanes are transposed into their places 4p + k.
template <bool kFromPairs>
void firstPass(float *outSplit, const float *in, int inHalf, const float *inTwiddles) {
    const int m = inHalf / 4;
    for (int p = 0; p < m; p += 4, inTwiddles += 24) {
        Complex4 a0, a1, a2, a3;
        if constexpr (kFromPairs) {
            a0 = loadPairs(in + 2 * p);
            a1 = loadPairs(in + 2 * (p + m));
            a2 = loadPairs(in + 2 * (p + 2 * m));
            a3 = loadPairs(in + 2 * (p + 3 * m));
        } else {
            a0 = loadSplit(in + p, inHalf);
            a1 = loadSplit(in + p + m, inHalf);
            a2 = loadSplit(in + p + 2 * m, inHalf);
            a3 = loadSplit(in + p + 3 * m, inHalf);
        }
        butterfly4(a0, a1, a2, a3);
        a1 = rotate(a1, Float4::load(inTwiddles), Float4::load(inTwiddles + 4));
        a2 = rotate(a2, Float4::load(inTwiddles + 8), Float4::load(inTwiddles + 12));
        a3 = rotate(a3, Float4::load(inTwiddles + 16), Float4::load(inTwiddles + 20));
        storeTransposed(outSplit + 4 * p, a0.re, a1.re, a2.re, a3.re);
        storeTransposed(outSplit + inHalf + 4 * p, a0.im, a1.im, a2.im, a3.im);
    }
}

// A middle pass of stride s >= 4: lanes run over q, each p has one set of twiddles (stored
// already spread over the four lanes).
inline void middleButterflies(float *dst, const float *src, int inHalf, int inStride,
                              const float *inTwiddles) {
    const int quarter = inHalf / 4;
    Complex4 a0 = loadSplit(src, inHalf);
    Complex4 a1 = loadSplit(src + quarter, inHalf);
    Complex4 a2 = loadSplit(src + 2 * quarter, inHalf);
    Complex4 a3 = loadSplit(src + 3 * quarter, inHalf);
    butterfly4(a0, a1, a2, a3);
    storeSplit(dst, inHalf, a0);
    storeSplit(dst + inStride, inHalf, rotate(a1, Float4::load(inTwiddles), Float4::load(inTwiddles + 4)));
    storeSplit(dst + 2 * inStride, inHalf,
               rotate(a2, Float4::load(inTwiddles + 8), Float4::load(inTwiddles + 12)));
    storeSplit(dst + 3 * inStride, inHalf,
               rotate(a3, Float4::load(inTwiddles + 16), Float4::load(inTwiddles + 20)));
}

void middlePass(float *outSplit, const float *inSplit, int inHalf, int inStride, const float *inTwiddles) {
    const int s = inStride, m = inHalf / (4 * s);
    if (s == 4) { // one vector per twiddle group
        for (int p = 0; p < m; ++p, inTwiddles += 24)
            middleButterflies(outSplit + 16 * p, inSplit + 4 * p, inHalf, 4, inTwiddles);
        return;
    }
    for (int p = 0; p < m; ++p, inTwiddles += 24)
        for (int q = 0; q < s; q += 4)
            middleButterflies(outSplit + 4 * s * p + q, inSplit + s * p + q, inHalf, s, inTwiddles);
}

// Interleaves real and imaginary lanes back into pairs, the imaginary first: the inverse
// transform's halves are exchanged.
inline void storeExchangedPairs(float *out, Complex4 v) {
    Float4(_mm_unpacklo_ps(v.im, v.re)).storeUnaligned(out);
    Float4(_mm_unpackhi_ps(v.im, v.re)).storeUnaligned(out + 4);
}

// Last pass (sub-length 4 or 2, no twiddles); each value stays in its place, so the forward
// transform runs it in place and the inverse writes the exchanged pairs.
template <bool kToPairs> void lastPass4(float *out, const float *inSplit, int inHalf) {
    const int s = inHalf / 4;
    for (int q = 0; q < s; q += 4) {
        Complex4 a0 = loadSplit(inSplit + q, inHalf);
        Complex4 a1 = loadSplit(inSplit + q + s, inHalf);
        Complex4 a2 = loadSplit(inSplit + q + 2 * s, inHalf);
        Complex4 a3 = loadSplit(inSplit + q + 3 * s, inHalf);
        butterfly4(a0, a1, a2, a3);
        if constexpr (kToPairs) {
            storeExchangedPairs(out + 2 * q, a0);
            storeExchangedPairs(out + 2 * (q + s), a1);
            storeExchangedPairs(out + 2 * (q + 2 * s), a2);
            storeExchangedPairs(out + 2 * (q + 3 * s), a3);
        } else {
            storeSplit(out + q, inHalf, a0);
            storeSplit(out + q + s, inHalf, a1);
            storeSplit(out + q + 2 * s, inHalf, a2);
            storeSplit(out + q + 3 * s, inHalf, a3);
        }
    }
}

template <bool kToPairs> void lastPass2(float *out, const float *inSplit, int inHalf) {
    const int s = inHalf / 2;
    for (int q = 0; q < s; q += 4) {
        const Complex4 a0 = loadSplit(inSplit + q, inHalf);
        const Complex4 a1 = loadSplit(inSplit + q + s, inHalf);
        if constexpr (kToPairs) {
            storeExchangedPairs(out + 2 * q, a0 + a1);
            storeExchangedPairs(out + 2 * (q + s), a0 - a1);
        } else {
            storeSplit(out + q, inHalf, a0 + a1);
            storeSplit(out + q + s, inHalf, a0 - a1);
        }
    }
}

inline Complex4 loadReversedSplit(const float *inReal, int inHalf) {
    return {reversed(Float4::loadUnaligned(inReal)), reversed(Float4::loadUnaligned(inReal + inHalf))};
}

inline void storeReversedSplit(float *outReal, int inHalf, Complex4 v) {
    reversed(v.re).storeUnaligned(outReal);
    reversed(v.im).storeUnaligned(outReal + inHalf);
}

inline Complex4 loadOne(const float *inReal, int inHalf) {
    return {_mm_set_ss(inReal[0]), _mm_set_ss(inReal[inHalf])};
}

inline void storeOne(float *outReal, int inHalf, Complex4 v) {
    outReal[0] = v.re.first();
    outReal[inHalf] = v.im.first();
}

// Forward: a = Z[k], b = Z[M-k] become X[k] and X[M-k] as (cosine part, sine part). With
// B = conj Z[M-k], the even samples' spectrum is E = (A + B) / 2, the odd ones' O = (A - B) / 2i,
// and X[k] = E + W^k O, X[M-k] = conj(E - W^k O), W = e^(-2 pi i / N); c, s = cos, sin 2 pi k / N.
inline void splitPair(Complex4 &a, Complex4 &b, Float4 c, Float4 s) {
    const Float4 er = a.re + b.re, ei = a.im - b.im;
    const Float4 orr = a.im + b.im, oi = b.re - a.re;
    const Float4 tr = orr * c + oi * s;
    const Float4 ti = oi * c - orr * s;
    const Float4 half = 0.5f, minusHalf = -0.5f;
    a = {(er + tr) * half, (ei + ti) * minusHalf};
    b = {(er - tr) * half, (ei - ti) * half};
}

// Inverse: the packed values of X[k] and X[M-k] in a and b become Z[k] = E'[k] + i O'[k] and
// Z[M-k], stored with halves exchanged. E'[k] = X[k] + conj X[M-k] carries the even samples,
// O'[k] = (X[k] - conj X[M-k]) W^-k the odd ones; Z[M-k] = conj E' + i conj O'.
inline void mergePair(Complex4 &a, Complex4 &b, Float4 c, Float4 s) {
    const Float4 er = a.re + b.re, ei = b.im - a.im;
    const Float4 dr = a.re - b.re, sines = a.im + b.im;
    const Float4 orr = dr * c + sines * s;
    const Float4 oi = dr * s - sines * c;
    a = {ei + orr, er - oi};
    b = {orr - ei, er + oi};
}

// Z (real parts f[0..M), imaginary parts f[M..2M)) into the packed real spectrum, in place;
// k = M/2 is already in place (X[M/2] = conj Z[M/2]).
void splitSpectrum(float *f, int inHalf, const float *inCos, const float *inSin) {
    const int half = inHalf, quarter = inHalf / 2;
    const float r = f[0], i = f[half];
    f[0] = r + i;
    f[half] = r - i;
    for (int k = 4; k < quarter; k += 4) {
        Complex4 a = loadSplit(f + k, half), b = loadReversedSplit(f + half - k - 3, half);
        splitPair(a, b, Float4::loadUnaligned(inCos + k), Float4::loadUnaligned(inSin + k));
        storeSplit(f + k, half, a);
        storeReversedSplit(f + half - k - 3, half, b);
    }
    for (int k = 1; k < 4; ++k) {
        Complex4 a = loadOne(f + k, half), b = loadOne(f + half - k, half);
        splitPair(a, b, _mm_set_ss(inCos[k]), _mm_set_ss(inSin[k]));
        storeOne(f + k, half, a);
        storeOne(f + half - k, half, b);
    }
}

// The packed spectrum f into Z with exchanged halves (dst real half = Im Z, imaginary = Re Z).
void mergeSpectrum(float *outSplit, const float *f, int inHalf, const float *inCos, const float *inSin) {
    const int half = inHalf, quarter = inHalf / 2;
    outSplit[0] = f[0] - f[half];
    outSplit[half] = f[0] + f[half];
    outSplit[quarter] = 2.0f * f[half + quarter];
    outSplit[half + quarter] = 2.0f * f[quarter];
    for (int k = 4; k < quarter; k += 4) {
        Complex4 a = loadSplit(f + k, half), b = loadReversedSplit(f + half - k - 3, half);
        mergePair(a, b, Float4::loadUnaligned(inCos + k), Float4::loadUnaligned(inSin + k));
        storeSplit(outSplit + k, half, a);
        storeReversedSplit(outSplit + half - k - 3, half, b);
    }
    for (int k = 1; k < 4; ++k) {
        Complex4 a = loadOne(f + k, half), b = loadOne(f + half - k, half);
        mergePair(a, b, _mm_set_ss(inCos[k]), _mm_set_ss(inSin[k]));
        storeOne(outSplit + k, half, a);
        storeOne(outSplit + half - k, half, b);
    }
}

// The middle passes run at strides 4, 16, ... while a pass still has at least two twiddle
// groups (sub-length 8 or more); the last pass is radix 4 or radix 2.
int middlePassCount(int inHalf) {
    int count = 0;
    for (int s = 4; inHalf / (4 * s) >= 2; s *= 4)
        ++count;
    return count;
}

} // namespace

void AM_FFT::makeVectorTables() {
    if (myBits < kVectorBits)
        return;
    const int half = myLength / 2;
    const double pi = 4.0 * std::atan(1.0);
    const int middles = middlePassCount(half);
    int groups = half / 16;
    for (int i = 0, s = 4; i < middles; ++i, s *= 4)
        groups += half / (4 * s);
    myTwiddles = std::make_unique<Quad[]>(6 * std::size_t(groups));

    // w^(kp) = e^(-2 pi i kp / n) for k = 1..3 as (cos, -sin) pairs, one vector each.
    Quad *group = myTwiddles.get();
    auto putTwiddles = [&](Quad *outGroup, int inLane, int inP, int inSubLength) {
        for (int k = 1; k <= 3; ++k) {
            const double angle = 2.0 * pi * double((k * inP) % inSubLength) / double(inSubLength);
            outGroup[2 * (k - 1)].lane[inLane] = float(std::cos(angle));
            outGroup[2 * (k - 1) + 1].lane[inLane] = float(-std::sin(angle));
        }
    };
    for (int p = 0; p < half / 4; p += 4, group += 6)
        for (int lane = 0; lane < 4; ++lane)
            putTwiddles(group, lane, p + lane, half);
    for (int i = 0, s = 4; i < middles; ++i, s *= 4)
        for (int p = 0; p < half / (4 * s); ++p, group += 6)
            for (int lane = 0; lane < 4; ++lane)
                putTwiddles(group, lane, p, half / s);

    const int quarter = half / 2;
    mySplitTwiddle = std::make_unique<float[]>(2 * std::size_t(quarter + 4));
    for (int k = 0; k <= quarter; ++k) {
        const double angle = 2.0 * pi * double(k) / double(myLength);
        mySplitTwiddle[k] = float(std::cos(angle));
        mySplitTwiddle[quarter + 4 + k] = float(std::sin(angle));
    }
}

void AM_FFT::forward(float *outSpectrum, const float *inSamples) {
    if (myBits < kVectorBits) {
        forwardScalar(outSpectrum, inSamples);
        return;
    }
    const int half = myLength / 2, quarter = half / 2;
    const int middles = middlePassCount(half);
    // Passes alternate between the work buffer and the output so that the last of them lands in
    // the output, where the twiddle-free last pass and the split run in place.
    auto destination = [&](int inPass) { return (middles - inPass) % 2 == 0 ? outSpectrum : myWork.get(); };
    const float *twiddles = myTwiddles[0].lane;
    firstPass<true>(destination(0), inSamples, half, twiddles);
    twiddles += 24 * (half / 16);
    for (int i = 0, s = 4; i < middles; ++i, s *= 4) {
        middlePass(destination(i + 1), destination(i), half, s, twiddles);
        twiddles += 24 * (half / (4 * s));
    }
    if (myBits % 2 == 1)
        lastPass4<false>(outSpectrum, outSpectrum, half);
    else
        lastPass2<false>(outSpectrum, outSpectrum, half);
    splitSpectrum(outSpectrum, half, mySplitTwiddle.get(), mySplitTwiddle.get() + quarter + 4);
}

void AM_FFT::inverse(const float *inSpectrum, float *outSamples) {
    if (myBits < kVectorBits) {
        inverseScalar(inSpectrum, outSamples);
        return;
    }
    const int half = myLength / 2, quarter = half / 2;
    const int middles = middlePassCount(half);
    // The merge, the first pass and the middle passes alternate between the work buffer and the
    // samples so that the last of them lands in the work buffer; the last pass writes the samples.
    auto destination = [&](int inStep) {
        return (middles + 1 - inStep) % 2 == 0 ? myWork.get() : outSamples;
    };
    mergeSpectrum(destination(0), inSpectrum, half, mySplitTwiddle.get(), mySplitTwiddle.get() + quarter + 4);
    const float *twiddles = myTwiddles[0].lane;
    firstPass<false>(destination(1), destination(0), half, twiddles);
    twiddles += 24 * (half / 16);
    for (int i = 0, s = 4; i < middles; ++i, s *= 4) {
        middlePass(destination(i + 2), destination(i + 1), half, s, twiddles);
        twiddles += 24 * (half / (4 * s));
    }
    if (myBits % 2 == 1)
        lastPass4<true>(outSamples, myWork.get(), half);
    else
        lastPass2<true>(outSamples, myWork.get(), half);
}
