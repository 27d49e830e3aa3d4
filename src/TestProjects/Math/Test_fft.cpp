#include "foundation/AM_FFT.h"

#include <boost/test/unit_test.hpp>

#include <cmath>
#include <vector>

// The audio manager's 2048-point transform against the closed forms of its packed layout: bin k
// (0..N/2) holds sum x[n] cos(2 pi k n / N), bin N/2 + k (k = 1..N/2-1) sum x[n] sin(2 pi k n / N);
// the inverse gives N times the signal.
BOOST_AUTO_TEST_CASE(fft) {
    constexpr int n = 2048, half = n / 2;
    constexpr double twoPi = 6.283185307179586;
    AM_FFT transform(n);
    std::vector<float> signal(n), spectrum(n), back(n);

    // An impulse at 0 has a flat spectrum: every cosine part 1, every sine part 0.
    signal[0] = 1.0f;
    transform.forward(spectrum.data(), signal.data());
    float cosineError = 0.0f, sineError = 0.0f;
    for (int k = 0; k <= half; ++k)
        cosineError = std::fmax(cosineError, std::fabs(spectrum[k] - 1.0f));
    for (int k = 1; k < half; ++k)
        sineError = std::fmax(sineError, std::fabs(spectrum[half + k]));
    BOOST_CHECK_SMALL(cosineError, 1e-4f);
    BOOST_CHECK_SMALL(sineError, 1e-4f);

    // 0.25 + cos(37 t) + 0.5 sin(5 t): DC 0.25 N, cosine part N/2 at 37, sine part N/4 at 5.
    for (int i = 0; i < n; ++i) {
        const double t = twoPi * i / n;
        signal[i] = static_cast<float>(0.25 + std::cos(37 * t) + 0.5 * std::sin(5 * t));
    }
    transform.forward(spectrum.data(), signal.data());
    BOOST_CHECK_CLOSE(spectrum[0], 0.25f * n, 1e-2f);
    BOOST_CHECK_CLOSE(spectrum[37], 0.5f * n, 1e-2f);
    BOOST_CHECK_CLOSE(spectrum[half + 5], 0.25f * n, 1e-2f);
    float leak = 0.0f;
    for (int k = 1; k < n; ++k)
        if (k != 37 && k != half + 5)
            leak = std::fmax(leak, std::fabs(spectrum[k]));
    BOOST_CHECK_SMALL(leak, 1e-2f);

    // There and back: N times the signal.
    transform.inverse(spectrum.data(), back.data());
    float roundTripError = 0.0f;
    for (int i = 0; i < n; ++i)
        roundTripError = std::fmax(roundTripError, std::fabs(back[i] / n - signal[i]));
    BOOST_CHECK_SMALL(roundTripError, 1e-4f);
}
