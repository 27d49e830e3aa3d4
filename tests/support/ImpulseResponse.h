#pragma once
// Frequency responses from impulse responses, in double: a radix-2 FFT of the whole response
// (zero-padded to a power of two) for bin grids, and the transform at any angular frequency for
// exact probe points. Magnitude in dB and phase come from the complex values.

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace impulse {

using Complex = std::complex<double>;

// In-place iterative FFT; the size must be a power of two.
inline void fftInPlace(std::vector<Complex> &ioData) {
    const size_t n = ioData.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(ioData[i], ioData[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const Complex step = std::polar(1.0, -2.0 * M_PI / double(length));
        for (size_t first = 0; first < n; first += length) {
            Complex w = 1.0;
            for (size_t k = 0; k < length / 2; ++k) {
                const Complex u = ioData[first + k], v = ioData[first + k + length / 2] * w;
                ioData[first + k] = u + v;
                ioData[first + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Bins 0 .. n/2 of the response zero-padded to n (a power of two at least its length); bin k is
// the angular frequency 2 pi k / n.
template <class Sample> std::vector<Complex> spectrum(const std::vector<Sample> &inResponse) {
    size_t n = 1;
    while (n < inResponse.size())
        n <<= 1;
    std::vector<Complex> data(n);
    for (size_t i = 0; i < inResponse.size(); ++i)
        data[i] = double(inResponse[i]);
    fftInPlace(data);
    data.resize(n / 2 + 1);
    return data;
}

// H(e^jw) = sum h[n] e^(-j w n).
template <class Sample> Complex responseAt(const std::vector<Sample> &inResponse, double inW) {
    Complex sum = 0.0;
    const Complex step = std::polar(1.0, -inW);
    Complex z = 1.0;
    for (size_t n = 0; n < inResponse.size(); ++n) {
        sum += double(inResponse[n]) * z;
        z *= step;
        if ((n & 1023) == 1023) // keep the rotation on the unit circle
            z = std::polar(1.0, -inW * double(n + 1));
    }
    return sum;
}

inline double magnitudeDb(Complex inValue) {
    return 20.0 * std::log10(std::abs(inValue));
}

// Phase wrapped to (-pi, pi].
inline double wrapPhase(double inPhase) {
    return std::remainder(inPhase, 2.0 * M_PI);
}

} // namespace impulse
