#pragma once
// The two-pole smoother the LFO's slew and the modulation mapper share: per value x,
//   low += h * band;  out = low;  band += (x - low - band) * h.
// Written as a linear map of the previous state, two values at a time (the state after two values
// straight from the state before them, the value between them off that chain), so the dependency
// chain per pair of values is one multiply and two adds.

namespace TwoPoleSmoother {

// Smooths inCount values, taken in order from inNext(), into outValues with coefficient inH,
// carrying the state; returns the last value written. Value i is taken before outValues[i] is
// written.
// One value: low' = low + h band;  band' = g band + h (x - low), with g = 1 - h - h^2.
// Two values: low'' = low + h (1 + g) band + h^2 (x0 - low);
//             band'' = (g^2 - h^2) band + g h (x0 - low) + h (x1 - low).
// Written against x - low, a constant input at rest stays exactly where it is.
struct Coefficients {
    explicit Coefficients(float inH)
        : h(inH), g(1.0f - h - h * h), l2(h * (1.0f + g)), lx(h * h), b2(g * g - h * h), bx0(g * h) {}
    float h, g, l2, lx, b2, bx0;
};

// The coefficients a pair step reads, as values of T (a float, or the same value in every lane).
template <typename T> struct PairCoefficients { T h, l2, lx, b2, bx0; };

template <typename T> inline PairCoefficients<T> pairCoefficients(const Coefficients &inC) {
    return {T(inC.h), T(inC.l2), T(inC.lx), T(inC.b2), T(inC.bx0)};
}

// Two values through the smoother: gives the first output and leaves the second in ioLow.
template <typename T> inline T pairStep(const PairCoefficients<T> &inC, T &ioLow, T &ioBand, T inX0, T inX1) {
    const T h = inC.h, l2 = inC.l2, lx = inC.lx, b2 = inC.b2, bx0 = inC.bx0;
    const T d0 = inX0 - ioLow, d1 = inX1 - ioLow;
    const T nextLow = (ioLow + l2 * ioBand) + lx * d0;
    const T nextBand = b2 * ioBand + (bx0 * d0 + h * d1);
    const T first = ioLow + h * ioBand;
    ioLow = nextLow;
    ioBand = nextBand;
    return first;
}

template <typename Next>
inline float smooth(float inH, float &ioLow, float &ioBand, float *outValues, int inCount, Next inNext) {
    const Coefficients c(inH);
    const PairCoefficients<float> pair = pairCoefficients<float>(c);
    const float h = c.h, g = c.g;
    float low = ioLow, band = ioBand;
    int i = 0;
    for (; i + 1 < inCount; i += 2) {
        const float x0 = inNext(), x1 = inNext();
        outValues[i] = pairStep(pair, low, band, x0, x1);
        outValues[i + 1] = low;
    }
    if (i < inCount) {
        const float nextLow = low + h * band;
        band = g * band + h * (inNext() - low);
        outValues[i] = low = nextLow;
    }
    ioLow = low;
    ioBand = band;
    return low;
}

// Smooths inCount values in place with coefficient inH, carrying the state.
inline void run(float inH, float &ioLow, float &ioBand, float *ioValues, int inCount) {
    const float *in = ioValues;
    smooth(inH, ioLow, ioBand, ioValues, inCount, [&in]() { return *in++; });
}

// Smooths the straight ramp inFrom + inStep * (i + 1), i < inCount, into outValues: the same
// values run() gives for that ramp written out first, without the trip through memory. Returns the
// last value written.
inline float runRamp(float inH, float &ioLow, float &ioBand, float inFrom, float inStep, float *outValues,
                     int inCount) {
    float k = 0.0f; // counts exactly as float(i + 1) would
    auto next = [inFrom, inStep, &k]() {
        k += 1.0f;
        return inFrom + inStep * k;
    };
    // The four control values of one chunk, the usual span, unrolled.
    if (inCount == 4)
        return smooth(inH, ioLow, ioBand, outValues, 4, next);
    return smooth(inH, ioLow, ioBand, outValues, inCount, next);
}

} // namespace TwoPoleSmoother
