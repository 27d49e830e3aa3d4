// The state-variable types' voice-lane loop for AVX2: a lane pair in one register, left in the
// lower half and right in the upper one (or the oversampler's lanes 0 and 1 beside 2 and 3). A
// compiled copy (docs/ARCHITECTURE.md): the loop's instance over Float8 alone, every lane doing the
// SSE2 copy's operations.

#include "filters/multimode/KestrelFilterSvfLanes.h"
#include "foundation/AM_SimdFloat8.h"

namespace {

using AM_simd::Float8;

// A pair in one register: lane pair c's first vector in the lower half, its second in the upper.
struct Layout {
    using V = Float8;
    static constexpr int kVoices = 4;
    // Vector k holds voice k's left samples i .. i + 3 and its right ones: after the transposes,
    // vector t holds sample t in the pair layout.
    static void loadSamples(const float *const *inLeft, const float *const *inRight, int i, Float8 out[4]) {
        for (int k = 0; k < 4; ++k)
            out[k] = Float8::loadHalves(inLeft[k] + i, inRight[k] + i);
        transposeHalves(out[0], out[1], out[2], out[3]);
    }
    static void storeSamples(float *const *outLeft, float *const *outRight, int i, const Float8 in[4]) {
        Float8 v[4] = {in[0], in[1], in[2], in[3]};
        transposeHalves(v[0], v[1], v[2], v[3]);
        for (int k = 0; k < 4; ++k)
            v[k].storeHalves(outLeft[k] + i, outRight[k] + i);
    }
};

static_assert(SvfLanes::kPair == 8, "a pair fills one register");

} // namespace

void SvfLanes::runAvx2(Block &ioBlock) {
    Kernel<Layout>::run(ioBlock);
    AM_simd::leaveWide();
}
