#pragma once
// The grid reverb's comb feedback gains, powf(x, t) for the eight comb times t of a call. The times
// move with the modulation every call, so the gains are taken every call: the base's logarithm is
// kept while the feedback stands still, and each power comes from a double-precision exponential
// wherever that lies clearly off the midpoint between two floats (there powf rounds to the same
// float); powf itself gives the few that lie near a midpoint.

#include <bit>
#include <cstdint>

struct KRevGainBase {
    float feedback; // what the base was taken from (compared by bits)
    float base;     // fb^3, or 0.001 below a feedback of 0.1
    double logBase; // ln(base) where the exponential serves
    int32_t usable; // base in (0, 1]
    int32_t kept;   // 0 in a zeroed record: nothing taken yet
};

namespace KRevGains {
// The base for feedback inFeedback.
void takeBase(KRevGainBase &ioBase, float inFeedback);
// The same, only when the feedback's bits moved.
inline void keepBase(KRevGainBase &ioBase, float inFeedback) {
    if (ioBase.kept == 0 || std::bit_cast<uint32_t>(inFeedback) != std::bit_cast<uint32_t>(ioBase.feedback))
        takeBase(ioBase, inFeedback);
}
// ioGain[k] = feedback >= 0.1 ? powf(fb^3, t[k]) : 10 fb powf(0.001, t[k]) for the lanes whose bit
// in inMoved is set, to the bit.
void gains(const KRevGainBase &inBase, const float *inPeriods, unsigned inMoved, float *ioGain);
} // namespace KRevGains
