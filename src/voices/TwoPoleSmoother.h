#pragma once
// The two-pole smoother the LFO's slew and the modulation mapper share: per value x,
//   low += h * band;  out = low;  band += (x - low - band) * h.
// Written as a linear map of the previous state, two values at a time (the state after two values
// straight from the state before them, the value between them off that chain), so the dependency
// chain per pair of values is one multiply and two adds.

namespace TwoPoleSmoother {

// Smooths inCount values in place with coefficient inH, carrying the state.
inline void run(float inH, float &ioLow, float &ioBand, float *ioValues, int inCount) {
    // One value: low' = low + h band;  band' = g band + h (x - low), with g = 1 - h - h^2.
    // Two values: low'' = low + h (1 + g) band + h^2 (x0 - low);
    //             band'' = (g^2 - h^2) band + g h (x0 - low) + h (x1 - low).
    // Written against x - low, a constant input at rest stays exactly where it is.
    const float h = inH, g = 1.0f - h - h * h;
    const float l2 = h * (1.0f + g), lx = h * h;
    const float b2 = g * g - h * h, bx0 = g * h;
    float low = ioLow, band = ioBand;
    int i = 0;
    for (; i + 1 < inCount; i += 2) {
        const float x0 = ioValues[i], x1 = ioValues[i + 1];
        const float d0 = x0 - low, d1 = x1 - low;
        const float nextLow = (low + l2 * band) + lx * d0;
        const float nextBand = b2 * band + (bx0 * d0 + h * d1);
        ioValues[i] = low + h * band;
        ioValues[i + 1] = low = nextLow;
        band = nextBand;
    }
    if (i < inCount) {
        const float nextLow = low + h * band;
        band = g * band + h * (ioValues[i] - low);
        ioValues[i] = low = nextLow;
    }
    ioLow = low;
    ioBand = band;
}

} // namespace TwoPoleSmoother
