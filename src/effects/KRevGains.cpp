#include "effects/KRevGains.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "effects/KRevGainTerms.h"
#include "foundation/AM_Simd.h"

namespace {

using AM_simd::Double2;
using AM_simd::Float4;
using AM_simd::Int4;

// The lanes of inLow and inHigh (two doubles each) that lie clear of the midpoint, as the low four
// bits of a mask; the rounding bits sit in the low 32-bit half of each double.
int clearOfMidpoint(Double2 inLow, Double2 inHigh) {
    const Float4 halves = evenLanes(Int4::bitsOf(inLow).asFloat(), Int4::bitsOf(inHigh).asFloat());
    const Int4 off = (Int4::bitsOf(halves) & Int4(int(KRevGainTerms::kRoundingBits))) -
                     Int4(int(KRevGainTerms::kMidpoint));
    const Int4 clear = (off > Int4(KRevGainTerms::kClearance)) | (off < Int4(-KRevGainTerms::kClearance));
    return signBits(clear);
}

// e^(t ln x) for the eight times as floats in outPower; the mask of the lanes clear of a midpoint.
int powers(const float *inT, double inLog, float *outPower) {
    int clear = 0;
    for (int k = 0; k < 8; k += 4) {
        const Float4 t = Float4::loadUnaligned(inT + k);
        Double2 low, high;
        KRevGainTerms::expNearZero(lowToDouble(t) * inLog, low);
        KRevGainTerms::expNearZero(highToDouble(t) * inLog, high);
        toFloat4(low, high).storeUnaligned(outPower + k);
        clear |= clearOfMidpoint(low, high) << k;
    }
    return clear;
}

// The lanes whose time lies in [0, kLongestTime].
int inRange(const float *inT) {
    int mask = 0;
    for (int k = 0; k < 8; k += 4) {
        const Float4 t = Float4::loadUnaligned(inT + k);
        mask |= signBits((t >= Float4::zero()) & (t <= KRevGainTerms::kLongestTime)) << k;
    }
    return mask;
}

} // namespace

void KRevGains::takeBase(KRevGainBase &ioBase, float inFeedback) {
    ioBase.kept = 1;
    ioBase.feedback = inFeedback;
    ioBase.base = inFeedback >= 0.1f ? inFeedback * inFeedback * inFeedback : 0.001f;
    ioBase.usable = ioBase.base >= KRevGainTerms::kLowestBase && ioBase.base <= 1.0f;
    ioBase.logBase = ioBase.usable != 0 ? std::log(double(ioBase.base)) : 0.0;
}

void KRevGains::gains(const KRevGainBase &inBase, const float *inPeriods, unsigned inMoved, float *ioGain) {
    alignas(32) float power[8];
    const int clear = powers(inPeriods, inBase.logBase, power);
    const unsigned exact = inBase.usable != 0 ? unsigned(clear & inRange(inPeriods)) : 0u;
    for (unsigned left = inMoved & ~exact & 0xFFu; left != 0; left &= left - 1)
        power[std::countr_zero(left)] = powf(inBase.base, inPeriods[std::countr_zero(left)]);
    const float fb = inBase.feedback;
    if (!(fb >= 0.1f))
        for (int k = 0; k < 8; k += 4)
            (Float4(10.0f * fb) * Float4::loadUnaligned(power + k)).storeUnaligned(power + k);
    if ((inMoved & 0xFFu) == 0xFFu) {
        std::memcpy(ioGain, power, sizeof power);
        return;
    }
    for (unsigned left = inMoved & 0xFFu; left != 0; left &= left - 1)
        ioGain[std::countr_zero(left)] = power[std::countr_zero(left)];
}
