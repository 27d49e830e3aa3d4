// The state-variable types' pair form for AVX-512: both groups' voices in one pass of the loop,
// eight voices a half of a 16-float register (left of voices 0-7 in the lower half, right in the
// upper one; or the oversampler's lanes 0 and 1 beside 2 and 3). A compiled copy
// (docs/ARCHITECTURE.md): the loop's instance over Float16 alone, every lane doing the SSE2 copy's
// operations; the one estimate AVX-512 would compute differently, the reciprocal, is taken a half
// at a time by the 8-float instruction the AVX2 copy uses.

// GCC 12's AVX-512 headers leave the unused halves of their widening casts and extracts undefined
// on purpose, and warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "filters/multimode/KestrelFilterSvfLanes.h"
#include "foundation/AM_SimdFloat16.h"

namespace {

using AM_simd::Float16;

// Eight voices a half: the first group's in quarters 0 and 2, the second's in 1 and 3.
struct Layout {
    using V = Float16;
    static constexpr int kVoices = 8;
    // Vector k holds the four samples of voice k's left, voice k + 4's left, voice k's right and
    // voice k + 4's right: after the transposes, vector t holds sample t in the pair layout.
    static void loadSamples(const float *const *inLeft, const float *const *inRight, int i, Float16 out[4]) {
        for (int k = 0; k < 4; ++k)
            out[k] =
                Float16::loadQuarters(inLeft[k] + i, inLeft[k + 4] + i, inRight[k] + i, inRight[k + 4] + i);
        transposeQuarters(out[0], out[1], out[2], out[3]);
    }
    static void storeSamples(float *const *outLeft, float *const *outRight, int i, const Float16 in[4]) {
        Float16 v[4] = {in[0], in[1], in[2], in[3]};
        transposeQuarters(v[0], v[1], v[2], v[3]);
        for (int k = 0; k < 4; ++k)
            v[k].storeQuarters(outLeft[k] + i, outLeft[k + 4] + i, outRight[k] + i, outRight[k + 4] + i);
    }
};

static_assert(SvfLanes::PairBlock::kWidth == 16, "a pair fills one register");

} // namespace

void SvfLanes::runAvx512(PairBlock &ioBlock) {
    Kernel<Layout>::run(ioBlock);
    AM_simd::leaveWide();
}
#pragma GCC diagnostic pop
