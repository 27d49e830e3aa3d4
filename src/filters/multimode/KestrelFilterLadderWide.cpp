// LP Vintage's and LP Vintage2's voice-lane loop for AVX2: left and right of four voices in one
// register, so each frame takes half the instructions (the two channels' ladders share every
// coefficient and ramp). A compiled copy (docs/ARCHITECTURE.md): the loop's instances over Float8
// alone, every lane doing the SSE2 form's operations.

#include "filters/multimode/KestrelFilterLadderLanes.h"
#include "foundation/AM_SimdFloat8.h"

namespace {

using AM_simd::Float4;
using AM_simd::Float8;

// Both channels' ladders in one register, left in the lower half; the ramps run in both halves.
template <bool Vintage2> struct BothLadders {
    using Ladder = LadderLanes::Ladder<Vintage2, Float8>;
    Ladder ladder;
    Float8 g, kStep, giStep, goStep, k, gi, go;

    static Float8 both(Float4 inValue) { return Float8::fromHalves(inValue, inValue); }
    explicit BothLadders(const LadderLanes::Pass &in)
        : g(both(in.g)), kStep(both(in.kStep)), giStep(both(in.giStep)), goStep(both(in.goStep)),
          k(both(in.k)), gi(both(in.gi)), go(both(in.go)) {
        for (int f = 0; f < Ladder::kFields; ++f)
            ladder.*Ladder::kOrder[f] = Float8::fromHalves(in.fields[0][f], in.fields[1][f]);
    }
    void frame(Float4 &ioLeft, Float4 &ioRight) {
        k = k + kStep;
        gi = gi + giStep;
        go = go + goStep;
        const Float8 y = ladder.frame(Float8::fromHalves(ioLeft, ioRight), g, k, gi, go);
        ioLeft = y.lowerHalf();
        ioRight = y.upperHalf();
    }
    void store(LadderLanes::Pass &out) const {
        for (int f = 0; f < Ladder::kFields; ++f) {
            out.fields[0][f] = (ladder.*Ladder::kOrder[f]).lowerHalf();
            out.fields[1][f] = (ladder.*Ladder::kOrder[f]).upperHalf();
        }
        out.k = k.lowerHalf(), out.gi = gi.lowerHalf(), out.go = go.lowerHalf();
    }
};

} // namespace

void LadderLanes::runAvx2(bool inVintage2, Pass &io) {
    if (inVintage2)
        run<BothLadders<true>>(io);
    else
        run<BothLadders<false>>(io);
    AM_simd::leaveWide();
}
