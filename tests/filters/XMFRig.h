#pragma once
// One cross-modulation filter in a module bench, run through its own routing entry: input on
// channels 0 and 1, output on 2 and 3, the side chain on 4 and 5, control rows the test fills.

#include <algorithm>
#include <cmath>
#include <complex>

#include "filters/xmf/AM_XMF.h"
#include "support/FilterProbe.h"
#include "support/ModuleBench.h"
#include "support/ModuleEntryRig.h"

namespace xmftest {

constexpr int kRows = 12;       // control rows, row 0 included
constexpr int kSideChannel = 4; // the side-chain pair

class XMFRig : public ModuleEntryRig<AM_XMF> {
  public:
    explicit XMFRig(float inRate = 48000.0f, int inType = 0, int inDriver = 1, int inRouting = 0,
                    int inLane = 0)
        : ModuleEntryRig(new AM_XMF(nullptr, "XMF1: XMF1", inLane), inRate, kRows, false, 6), xmf(module) {
        xmf->setSideChain(kSideChannel);
        set("Typ", float(inType));
        set("Drv", float(inDriver));
        set("Rout", float(inRouting));
        refresh();
    }

    XMFVoice &voice() { return *static_cast<XMFVoice *>(xmf->getVoiceState()); }
    XMFData &data() { return *static_cast<XMFData *>(xmf->getData()); }
    // A constant side-chain signal per channel.
    void side(float inLeft, float inRight) {
        std::fill_n(bench.channel(kSideChannel), kBlockSamples, inLeft);
        std::fill_n(bench.channel(kSideChannel + 1), kBlockSamples, inRight);
    }
    filterprobe::StereoProcess processor() {
        return [this](const filterprobe::Signal &l, const filterprobe::Signal &r, filterprobe::Signal &ol,
                      filterprobe::Signal &or_) { process(l, r, ol, or_); };
    }

    AM_XMF *xmf; // owned by the bench's root circuit
};

// The small-signal response of a type at four times the rate: the five taps of a chain of equal
// one-poles L = c / (1 - (1 - c) z^-1), the first four one frame old, and one frame of output
// delay: z^-1 [z^-1 (m0 + m1 L + m2 L^2 + m3 L^3) + m4 L^4]; c = 1 - e^(-2 pi fc / (4 fs)) with
// fc = 220 * 2^((note - 69) / 12).
inline std::complex<double> smallSignal(int inType, double inNote, double f, double fs) {
    const double fc = 220.0 * std::pow(2.0, (inNote - 69.0) / 12.0);
    const double c = 1.0 - std::exp(-2.0 * M_PI * fc / (4.0 * fs));
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / (4.0 * fs));
    const std::complex<double> L = c / (1.0 - (1.0 - c) * z1);
    const float *m = AM_XMF::kPoleMix[inType];
    return z1 * (z1 * (double(m[0]) + double(m[1]) * L + double(m[2]) * L * L + double(m[3]) * L * L * L) +
                 double(m[4]) * L * L * L * L);
}

inline double cornerHz(double inNote) {
    return 220.0 * std::pow(2.0, (inNote - 69.0) / 12.0);
}

} // namespace xmftest
