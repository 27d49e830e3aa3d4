#pragma once
// The two-pole smoother the LFO's slew and the modulation mapper share: per value x,
//   low += h * band;  out = low;  band += (x - low - band) * h.
// Written as the equivalent pair of updates from the previous state alone, so the two lanes do
// not wait for each other and the chain per value is one multiply and two adds.

namespace TwoPoleSmoother {

// Smooths inCount values in place with coefficient inH, carrying the state.
inline void run(float inH, float &ioLow, float &ioBand, float *ioValues, int inCount) {
    const float keep = 1.0f - inH - inH * inH;
    float low = ioLow, band = ioBand;
    for (int i = 0; i < inCount; ++i) {
        const float nextLow = low + inH * band;
        const float nextBand = keep * band - inH * low + inH * ioValues[i];
        ioValues[i] = low = nextLow;
        band = nextBand;
    }
    ioLow = low;
    ioBand = band;
}

} // namespace TwoPoleSmoother
