// The AVX2 copy of the grid reverb's delay set-up and passes: the passes two quads to a 256-bit
// register (the first quad in the low half, the second in the high half), lane by lane the
// operations of the baseline copy in KRevNetworks.cpp, so both give the same bits.

#include <cstdint>

#include "effects/KRevLanes.h"
#include "effects/KRevPassBodies.h"
#include "foundation/AM_SimdFloat8.h"

namespace KRevLanes {

namespace {

// Every lane takes the very operations of the baseline copy in the same order (no fused
// multiply-add: the build keeps contraction off and AVX2 does not bring it).
using Wide = AM_simd::Float8;

// The passes' width: a pair of quads in one register, eight samples to a register.
template <> struct PairWidth<Wide> {
    static constexpr int kRegs = 1, kSamples = 8;
    [[gnu::always_inline]] static void load(const float *inA, const float *inB, Wide *out) {
        out[0] = Wide::loadHalves(inA, inB);
    }
    [[gnu::always_inline]] static void store(const Wide *in, float *outA, float *outB) {
        in[0].storeHalves(outA, outB);
    }
    [[gnu::always_inline]] static void gather(const float *const *inAt, int inOffset, Wide *out) {
        out[0] = Wide(inAt[0][inOffset], inAt[1][inOffset], inAt[2][inOffset], inAt[3][inOffset],
                      inAt[4][inOffset], inAt[5][inOffset], inAt[6][inOffset], inAt[7][inOffset]);
    }
    [[gnu::always_inline]] static void join(Float4 inA, Float4 inB, Wide *out) {
        out[0] = Wide::fromHalves(inA, inB);
    }
    [[gnu::always_inline]] static void split(const Wide *in, Float4 &outA, Float4 &outB) {
        outA = Float4(in[0].lowerHalf());
        outB = Float4(in[0].upperHalf());
    }
    [[gnu::always_inline]] static void ring(const Wide *in, Wide *out) { out[0] = lanesRotated(in[0]); }
    // Rows i + s and i + 4 + s (s = 0-3) as columns over eight samples.
    [[gnu::always_inline]] static void columns(const Float4 *inRows, Wide *out) {
        for (int s = 0; s < 4; ++s)
            out[s] = Wide::fromHalves(inRows[s], inRows[s + 4]);
        transposeHalves(out[0], out[1], out[2], out[3]);
    }
    // Afterwards u[s] holds the first quad's samples s and 4 + s, u[4 + s] the second's.
    [[gnu::always_inline]] static void rows(Wide *io) {
        transposeHalves(io[0], io[1], io[2], io[3]);
        transposeHalves(io[4], io[5], io[6], io[7]);
    }
    [[gnu::always_inline]] static void row(const Wide *in, int inSample, Wide *out) {
        const int s = inSample % 4;
        out[0] = inSample < 4 ? Wide::fromHalves(in[s].lowerHalf(), in[4 + s].lowerHalf())
                              : Wide::fromHalves(in[s].upperHalf(), in[4 + s].upperHalf());
    }
    [[gnu::always_inline]] static float last(Wide inX) { return Float4(inX.upperHalf()).lane<3>(); }
    // planLanes with the eight lanes in one register.
    [[gnu::always_inline]] static void plan(const PairTap &inTap, uint32_t inWrite, LanePlan<Wide> &out) {
        using AM_simd::Int8;
        const Int8 oldBack = Int8::loadUnaligned(inTap.oldBack), newBack = Int8::loadUnaligned(inTap.newBack);
        const Int8 write{int(inWrite)}, mask{int(kMask)};
        const Int8 oldAt = write - oldBack, newAt = write - newBack;
        const Int8 step = (newBack - oldBack) & mask;
        const Int8 ahead = step == mask, behind = step == Int8(1);
        out.leaders = allSet(ahead | behind | (step == Int8::zero()));
        oldAt.storeUnaligned(out.oldAt);
        newAt.storeUnaligned(out.newAt);
        select(ahead, newAt, oldAt).storeUnaligned(out.leadAt);
        out.oldMask[0] = asFloat(ahead);
        out.newMask[0] = asFloat(behind);
    }
    // placeLanes with the eight lanes in one register.
    [[gnu::always_inline]] static int place(const KRevLineQuad &inA, const KRevLineQuad &inB,
                                            const uint32_t *inAt, int inSample, const float **outRead) {
        using AM_simd::Int8;
        const Int8 at = (Int8::loadUnaligned(inAt) + Int8(inSample)) & Int8(int(kMask));
        // Lane l's byte in its quad's buffer: 16 bytes to a row, 4 to a lane.
        alignas(32) static constexpr int32_t kLaneBytes[8] = {0, 4, 8, 12, 0, 4, 8, 12};
        const Int8 bytes = shiftLeft<4>(at) + Int8::loadUnaligned(kLaneBytes);
        const void **read = reinterpret_cast<const void **>(outRead);
        addressesAt(inA.buffer, bytes, false, read);
        addressesAt(inB.buffer, bytes, true, read + 4);
        return int(uint32_t(kKRevSegment) - largestUnsigned(at));
    }
};

} // namespace

void AvxPasses::setUp(KRevVoiceState &ioLane, const float *inMs, const float *inFactor, float inRate,
                      int inReset, KRevCall &outCall) {
    setLineDelays<Wide>(ioLane, inMs, inFactor, inRate, inReset, outCall);
}

// The comb quads' reads, then the diffuser quads'.
void AvxPasses::read(KRevLineQuad *ioQuads, const PairTap *inTaps, uint32_t inWrite, uint32_t inWriteAfter,
                     const FadeRamp &inFade, int inSamples, Float4 (*outComb)[kBlockSamples],
                     Float4 (*outDiff)[kBlockSamples]) {
    readPasses<Wide>(ioQuads, inTaps, inWrite, inWriteAfter, inFade, inSamples, outComb, outDiff);
}

// The comb feedback and the pre-delay, then the output sums, the diffusers and their writes, in one
// function so that the call enters once for both.
template <bool Metal>
void AvxPasses::writeAll(const ReverbStereoIO &inIO, const KRevCall &inCall,
                         const Float4 (*inComb)[kBlockSamples], const Float4 (*inDiff)[kBlockSamples],
                         const FadeRamp &inFade, uint32_t inWrite, KRevVoiceState &ioLane,
                         float *outLastWet) {
    writePasses<Wide, Metal>(inIO, inCall, inComb, inDiff, inFade, inWrite, ioLane, outLastWet);
}
template void AvxPasses::writeAll<false>(const ReverbStereoIO &, const KRevCall &, const Float4 (*)[kBlockSamples],
                                         const Float4 (*)[kBlockSamples], const FadeRamp &, uint32_t,
                                         KRevVoiceState &, float *);
template void AvxPasses::writeAll<true>(const ReverbStereoIO &, const KRevCall &, const Float4 (*)[kBlockSamples],
                                        const Float4 (*)[kBlockSamples], const FadeRamp &, uint32_t,
                                        KRevVoiceState &, float *);

} // namespace KRevLanes