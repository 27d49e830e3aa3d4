#include "foundation/AM_FFT.h"

#include <cmath>
#include <stdexcept>
#include <utility>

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
    mySqrtHalf = 0.70710677f;
    if (myBits > 2)
        myWork = std::make_unique<float[]>(myLength);
}

AM_FFT::~AM_FFT() {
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

void AM_FFT::forward(float *outSpectrum, const float *inSamples) {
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

void AM_FFT::inverse(const float *inSpectrum, float *outSamples) {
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
