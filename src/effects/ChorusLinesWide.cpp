// The AVX2 copy of the chorus's and the phorus's samples (ChorusLines.h): the baseline copy's
// operations lane by lane in the same order (no fused multiply-add: the build keeps contraction
// off and AVX2 does not bring it), so both give the same bits. The network's stages and the quad
// low-passes share 256-bit registers, the network in the lower half.

#include "effects/ChorusLines.h"
#include "foundation/AM_SimdFloat8.h"

namespace {

using AM_simd::Float8;

// ChorusFilters with each network stage and the quad low-pass of its rank in one register: lanes
// {feed left, feed right, dry left, dry right, quad left, quad right}, the last two idle.
struct WideChorusFilters {
    AM_Biquad *eq;
    Float8 c1[AM_Biquad::kCoefficients], c2[AM_Biquad::kCoefficients], s1a, s1b, s2a, s2b;

    explicit WideChorusFilters(AM_Biquad *ioEq) : eq(ioEq) {
        set(AM_KChorus::kFeedLow, AM_KChorus::kDryLow, AM_KChorus::kQuadLowA, c1, s1a, s1b);
        set(AM_KChorus::kFeedHigh, AM_KChorus::kDryHigh, AM_KChorus::kQuadLowB, c2, s2a, s2b);
    }
    void run(float inL, float inR, Float4 inLines, Float4 &outNetwork, Float4 &outQuad) {
        const Float8 x =
            Float8::fromHalves(Float4(inL, inR, inL, inR), AM_simd::highHalves(inLines, inLines));
        const Float8 y = AM_Biquad::step(c2, s2a, s2b, AM_Biquad::step(c1, s1a, s1b, x));
        outNetwork = y.lowerHalf();
        outQuad = y.upperHalf();
    }
    void store() const {
        store(AM_KChorus::kFeedLow, AM_KChorus::kDryLow, AM_KChorus::kQuadLowA, s1a, s1b);
        store(AM_KChorus::kFeedHigh, AM_KChorus::kDryHigh, AM_KChorus::kQuadLowB, s2a, s2b);
    }

  private:
    // One rank's coefficients and its states {s1, s2} by lane.
    void set(int inFeed, int inDry, int inQuad, Float8 *outC, Float8 &outS1, Float8 &outS2) const {
        const AM_Biquad &f = eq[inFeed], &d = eq[inDry], &q = eq[inQuad];
        for (int k = 0; k < AM_Biquad::kCoefficients; ++k) {
            const float cf = f.coefficient[k], cd = d.coefficient[k], cq = q.coefficient[k];
            outC[k] = Float8(cf, cf, cd, cd, cq, cq, 0.0f, 0.0f);
        }
        outS1 = Float8(f.state[0], f.state[2], d.state[0], d.state[2], q.state[0], q.state[2], 0.0f, 0.0f);
        outS2 = Float8(f.state[1], f.state[3], d.state[1], d.state[3], q.state[1], q.state[3], 0.0f, 0.0f);
    }
    void store(int inFeed, int inDry, int inQuad, Float8 inS1, Float8 inS2) const {
        alignas(32) float s1[8], s2[8];
        inS1.store(s1);
        inS2.store(s2);
        float *records[3] = {eq[inFeed].state, eq[inDry].state, eq[inQuad].state};
        for (int r = 0; r < 3; ++r)
            for (int channel = 0; channel < 2; ++channel) {
                records[r][2 * channel] = s1[2 * r + channel];
                records[r][2 * channel + 1] = s2[2 * r + channel];
            }
    }
};

} // namespace

AM_KChorus::LinesRun AM_KChorus::linesAvx2(bool inPhorus) {
    return inPhorus ? &runChorusLines<true, WideChorusFilters> : &runChorusLines<false, WideChorusFilters>;
}
