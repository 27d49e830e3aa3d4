// The AVX2 copy of the grid reverb's passes and delay set-up: two quads to a 256-bit register (the
// first quad in the low half, the second in the high half), lane by lane the operations of the
// baseline copy in KRevNetworks.cpp, so both give the same bits.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "effects/KRevGains.h"
#include "effects/KRevLanes.h"
#include "effects/KRevPassBodies.h"
#include "effects/WideConstant.h"
#include "foundation/AM_SimdFloat8.h"

namespace KRevLanes {

namespace {

// The AVX2 copy's own pass bodies: two quads to a 256-bit register (the first quad in the low half,
// the second in the high half), so one operation serves eight lines, or eight samples where the
// output sums run four samples to a lane. Every lane takes the very operations of the four-line
// passes in the same order (no fused multiply-add: the build keeps contraction off and AVX2 does not
// bring it), so both copies give the same bits. The vector type's own operators are the lanes'
// IEEE operations.
using Wide = AM_simd::Float8;

// The comb lines' base times, this unit's own copy: the shared table may not be emitted in every
// build, and this object names nothing outside its entry points.
alignas(32) constexpr std::array<float, 8> kCombTimes = std::to_array(kCombMs);

[[gnu::always_inline]] inline Wide joinHalves(Float4 inLow, Float4 inHigh) {
    return Wide::fromHalves(inLow, inHigh);
}
[[gnu::always_inline]] inline Float4 lowHalf(Wide inX) {
    return inX.lowerHalf();
}
[[gnu::always_inline]] inline Float4 highHalf(Wide inX) {
    return inX.upperHalf();
}
// One lane's value in all eight (the fade ramps hold the same value in every lane).
[[gnu::always_inline]] inline Wide everyLane(const float &inValue) {
    return _mm256_broadcast_ss(&inValue);
}

[[gnu::always_inline]] inline void storeHalves(Wide inX, float *outLow, float *outHigh) {
    inX.storeHalves(outLow, outHigh);
}

// Four floats from inLow and four from inHigh in one register.
[[gnu::always_inline]] inline Wide pair(const float *inLow, const float *inHigh) {
    return joinHalves(Float4::loadUnaligned(inLow), Float4::loadUnaligned(inHigh));
}

// Two quads' lines as one index reaches them: lane l of the first quad at offset l of its buffer,
// lane l of the second at the distance between the two buffers plus l (all sixteen lines live in
// one block of memory), so eight line positions turn into eight indices from one base in a few
// vector steps, and one gather loads a sample of all eight lanes.
struct PairIndex {
    const float *base;
    __m256i lane;

    // inFirst is the first quad's buffer; the second's follows it (KRevVoiceState: the quads' lines
    // lie one after another in the lane's block).
    [[gnu::always_inline]] explicit PairIndex(const float *inFirst) : base(inFirst) {
        constexpr int32_t second = kKRevQuadFloats;
        lane = _mm256_setr_epi32(0, 1, 2, 3, second, second + 1, second + 2, second + 3);
    }
    // Each lane's index at its line position in inAt (masked here).
    [[gnu::always_inline]] __m256i indices(__m256i inAt) const {
        const __m256i at = _mm256_and_si256(inAt, wideConstant<kMask>());
        return _mm256_add_epi32(_mm256_slli_epi32(at, 2), lane);
    }
    [[gnu::always_inline]] Wide gather(__m256i inAt) const {
        return _mm256_i32gather_ps(base, indices(inAt), 4);
    }
    // How many samples every lane reads from line positions inAt on before one of them wraps.
    [[gnu::always_inline]] static int beforeWrap(__m256i inAt) {
        const __m256i at = _mm256_and_si256(inAt, wideConstant<kMask>());
        __m256i left = _mm256_sub_epi32(wideConstant<uint32_t(kKRevSegment)>(), at);
        left = _mm256_min_epi32(left, _mm256_permute2x128_si256(left, left, 1));
        left = _mm256_min_epi32(left, _mm256_shuffle_epi32(left, _MM_SHUFFLE(1, 0, 3, 2)));
        left = _mm256_min_epi32(left, _mm256_shuffle_epi32(left, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm256_cvtsi256_si32(left);
    }
};

[[gnu::always_inline]] inline __m256i joinIndices(const uint32_t *inLow, const uint32_t *inHigh) {
    return _mm256_set_m128i(loadIndices(inHigh), loadIndices(inLow));
}

// Eight lanes' indices held as plain values (not in memory, where every store of a result might
// alias them), and the lanes' samples at those indices plus inAt, loaded one by one: on some
// processors that is quicker than a gather in the loop.
// The indices are unsigned (positions within the lane's block), so each becomes a pointer offset
// without a sign extension.
struct LaneIndices {
    uint32_t i0, i1, i2, i3, i4, i5, i6, i7;

    [[gnu::always_inline]] explicit LaneIndices(__m256i inIndices) {
        alignas(32) uint32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(at), inIndices);
        i0 = at[0], i1 = at[1], i2 = at[2], i3 = at[3], i4 = at[4], i5 = at[5], i6 = at[6], i7 = at[7];
    }
    [[gnu::always_inline]] Wide load(const float *inBase, int inAt) const {
        const float *at = inBase + inAt;
        return _mm256_setr_ps(at[i0], at[i1], at[i2], at[i3], at[i4], at[i5], at[i6], at[i7]);
    }
};

// The passes' width: a pair of quads in one register, eight samples to a register.
template <> struct PairWidth<Wide> {
    static constexpr int kRegs = 1, kSamples = 8;
    [[gnu::always_inline]] static void load(const float *inA, const float *inB, Wide *out) {
        out[0] = pair(inA, inB);
    }
    [[gnu::always_inline]] static void store(const Wide *in, float *outA, float *outB) {
        in[0].storeHalves(outA, outB);
    }
    [[gnu::always_inline]] static void gather(const float *const *inAt, int inOffset, Wide *out) {
        out[0] = _mm256_setr_ps(inAt[0][inOffset], inAt[1][inOffset], inAt[2][inOffset], inAt[3][inOffset],
                                inAt[4][inOffset], inAt[5][inOffset], inAt[6][inOffset], inAt[7][inOffset]);
    }
    [[gnu::always_inline]] static void ring(const Wide *in, Wide *out) {
        out[0] = _mm256_permutevar8x32_ps(in[0], _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0));
    }
    // Rows i + s and i + 4 + s (s = 0-3) as columns over eight samples.
    [[gnu::always_inline]] static void columns(const Float4 *inRows, Wide *out) {
        for (int s = 0; s < 4; ++s)
            out[s] = joinHalves(inRows[s], inRows[s + 4]);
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
    [[gnu::always_inline]] static float last(Wide inX) { return highHalf(inX).lane<3>(); }
};

// The first of the ten samples a new reader's warm-up reads (read positions inRead), and whether
// none of the eight lanes' ten samples wraps round the end of its line (nearly always).
[[gnu::always_inline]] inline __m256i warmUpFrom(__m256i inRead, bool &outStraight) {
    const __m256i from =
        _mm256_and_si256(_mm256_sub_epi32(inRead, wideConstant<10u>()), wideConstant<kMask>());
    outStraight = _mm256_movemask_epi8(_mm256_cmpgt_epi32(from, wideConstant<kMask - 9>())) == 0;
    return from;
}

// The ten rows of two quads' warm-ups from line positions inFrom on (none wrapping), without a
// gather: one load of 32 bytes per line and pair of rows takes its lane's two samples with the
// three others' beside them, three blends keep each lane's own, and two permutations put the first
// quad's rows beside the second's. The same values as a gather per row.
[[gnu::always_inline]] inline void warmUpRows(const PairIndex &inLines, __m256i inFrom, Wide *outRows) {
    // Each lane's first position as the offset of the four lines' samples there (its own and the
    // three others' of its quad).
    const __m256i quadLane = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const LaneIndices at(_mm256_sub_epi32(inLines.indices(inFrom), quadLane));
    for (int s = 0; s < 10; s += 2) {
        const float *rows = inLines.base + 4 * s;
        const Wide a = _mm256_blend_ps(
            _mm256_blend_ps(Wide::loadUnaligned(rows + at.i0), Wide::loadUnaligned(rows + at.i1), 0x22),
            _mm256_blend_ps(Wide::loadUnaligned(rows + at.i2), Wide::loadUnaligned(rows + at.i3), 0x88),
            0xCC);
        const Wide b = _mm256_blend_ps(
            _mm256_blend_ps(Wide::loadUnaligned(rows + at.i4), Wide::loadUnaligned(rows + at.i5), 0x22),
            _mm256_blend_ps(Wide::loadUnaligned(rows + at.i6), Wide::loadUnaligned(rows + at.i7), 0x88),
            0xCC);
        outRows[s] = _mm256_permute2f128_ps(a, b, 0x20);
        outRows[s + 1] = _mm256_permute2f128_ps(a, b, 0x31);
    }
}

// The ten rows of two quads' warm-ups from their new read positions inRead: by warmUpRows where no
// lane's ten samples wrap round the end of its line (nearly always), else each row one gather.
[[gnu::always_inline]] inline void warmUpRowsAt(const PairIndex &inLines, __m256i inRead, Wide *outRows) {
    bool straight;
    const __m256i from = warmUpFrom(inRead, straight);
    if (straight) {
        warmUpRows(inLines, from, outRows);
        return;
    }
    for (int s = 0; s < 10; ++s)
        outRows[s] = inLines.gather(_mm256_add_epi32(from, _mm256_set1_epi32(s)));
}

// The new readers' warm-ups of two quads (read positions inRead, all-pass inCoef).
[[gnu::always_inline]] inline void warmUpPair(const PairIndex &inLines, __m256i inRead, Wide inCoef,
                                              Wide &outIn, Wide &outOut) {
    Wide x[10];
    warmUpRowsAt(inLines, inRead, x);
    outIn = x[1];
    outOut = x[0];
    for (int s = 2; s < 10; ++s)
        QuadRun<Wide>::allpass(x[s], inCoef, outIn, outOut);
}

// warmUpPair for both pairs of quads (the combs in inFirst, the diffusers in inSecond), their two
// all-pass chains side by side in one loop, so that each step of one waits out the other's
// latency; the very operations of warmUpPair in each lane.
[[gnu::always_inline]] inline void warmUpBothPairs(const PairIndex &inFirst, __m256i inReadFirst,
                                                   Wide inCoefFirst, const PairIndex &inSecond,
                                                   __m256i inReadSecond, Wide inCoefSecond, Wide *outIn,
                                                   Wide *outOut) {
    Wide x0[10], x1[10];
    warmUpRowsAt(inFirst, inReadFirst, x0);
    warmUpRowsAt(inSecond, inReadSecond, x1);
    outIn[0] = x0[1];
    outOut[0] = x0[0];
    outIn[1] = x1[1];
    outOut[1] = x1[0];
    for (int s = 2; s < 10; ++s) {
        QuadRun<Wide>::allpass(x0[s], inCoefFirst, outIn[0], outOut[0]);
        QuadRun<Wide>::allpass(x1[s], inCoefSecond, outIn[1], outOut[1]);
    }
}

// The comb gains (the baseline copy's combGains) from the comb times the delay set-up leaves in
// inPeriods, each taken again only when its time's bits or the feedback moved.
[[gnu::always_inline]] inline void combGainsWide(KRevVoiceState &ioLane, Wide inPeriods, float inFeedback,
                                                 float *outGain) {
    unsigned moved = 0xFFu;
    if (std::bit_cast<uint32_t>(inFeedback) == std::bit_cast<uint32_t>(ioLane.combGainFeedback)) {
        const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ioLane.combGainPeriod));
        const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(inPeriods), kept);
        moved = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xFFu;
    }
    ioLane.combGainFeedback = inFeedback;
    if (moved != 0) {
        inPeriods.storeUnaligned(ioLane.combGainPeriod);
        KRevGains::keepBase(ioLane.gainBase, inFeedback);
        KRevGains::gainsWide(ioLane.gainBase, ioLane.combGainPeriod, moved, ioLane.combGain);
    }
    Wide::loadUnaligned(ioLane.combGain).storeUnaligned(outGain);
}

// planQuadDelays for two quads (inA low, inB high) in eight lanes: which lanes' times moved and
// where their new readers start, with the all-pass coefficients of those readers.
struct PairPlan {
    Wide seconds, period, moved, delay, coef;
    __m256i oldRead, newRead;
    int movedLanes;

    [[gnu::always_inline]] PairPlan(const KRevLineQuad &inA, const KRevLineQuad &inB, Wide inMs,
                                    float inFactor, float inRate, __m256i inWrite) {
        const Wide one = Wide(1.0f);
        oldRead = joinIndices(inA.readIndex, inB.readIndex);
        // max and min take the second operand where the first is NaN or equal, as the selects of the
        // baseline copy do: the same bits in one step.
        seconds = max(inMs * Wide(0.001f) * everyLane(inFactor), Wide(1e-4f));
        period = pair(inA.period, inB.period);
        moved = (seconds < period) | (seconds > period);
        movedLanes = signBits(moved);
        if (movedLanes == 0)
            return;
        Wide d = seconds * Wide(inRate);
        d = min(max(d, Wide(kMinDelay)), Wide(kMaxDelay));
        d = d - Wide(0.3f);
        const __m256i k = _mm256_sub_epi32(_mm256_cvttps_epi32(d), wideConstant<1u>());
        newRead = _mm256_and_si256(_mm256_sub_epi32(inWrite, k), wideConstant<kMask>());
        const Wide p = d - _mm256_cvtepi32_ps(k) - Wide(0.7f);
        coef = (one - p) / (one + p);
        delay = d;
    }
};

// finishQuadDelays for two quads from their plan and the warmed-up new readers (inIn, inOut where a
// lane moved), then the call's tap for them and noteRuns' share: the nearest reader into ioNearest,
// whether both write at gain 1 into outUnity. The comb times the quads keep come back.
[[gnu::always_inline]] inline Wide finishPair(const PairPlan &inPlan, Wide inIn, Wide inOut, __m256i inWrite,
                                              KRevLineQuad &ioA, KRevLineQuad &ioB, PairTap &outTap,
                                              __m256i &ioNearest, bool &outUnity) {
    const Wide one = Wide(1.0f);
    const Wide level = pair(ioA.level, ioB.level);
    const Wide gainTarget = select(level > one, one / level, one);
    // The tap: the lines' readers where the times stand still, the new readers where they moved.
    Wide lastIn, lastOut, coef;
    __m256i read;
    Wide newPeriod = inPlan.period;
    if (inPlan.movedLanes == 0) {
        lastIn = pair(ioA.lastInput, ioB.lastInput);
        lastOut = pair(ioA.lastOutput, ioB.lastOutput);
        coef = pair(ioA.allpassCoef, ioB.allpassCoef);
        read = inPlan.oldRead;
    } else {
        const Wide in = flush(inIn), out = flush(inOut);
        // The kit flushes d and the coefficient too, but neither can change there: d lies in
        // [kMinDelay - 0.3, kMaxDelay - 0.3], and p in [0.3, 1.3) leaves 1 - p exact, so the
        // coefficient is +0 or at least 2^-25 in magnitude.
        if (inPlan.movedLanes == 0xFF) {
            lastIn = in;
            lastOut = out;
            coef = inPlan.coef;
            read = inPlan.newRead;
            newPeriod = flush(inPlan.seconds);
            storeHalves(newPeriod, ioA.period, ioB.period);
            storeHalves(inPlan.delay, ioA.delaySamples, ioB.delaySamples);
        } else {
            const Wide moved = inPlan.moved;
            lastIn = select(moved, in, pair(ioA.lastInput, ioB.lastInput));
            lastOut = select(moved, out, pair(ioA.lastOutput, ioB.lastOutput));
            coef = select(moved, inPlan.coef, pair(ioA.allpassCoef, ioB.allpassCoef));
            read = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(inPlan.oldRead),
                                                        _mm256_castsi256_ps(inPlan.newRead), moved));
            newPeriod = select(moved, flush(inPlan.seconds), inPlan.period);
            storeHalves(newPeriod, ioA.period, ioB.period);
            storeHalves(select(moved, inPlan.delay, pair(ioA.delaySamples, ioB.delaySamples)),
                        ioA.delaySamples, ioB.delaySamples);
        }
    }
    // The call's tap for both quads, from the registers; the passes take the rest from the lines.
    const __m256i mask = wideConstant<kMask>(), oneStep = wideConstant<1u>();
    const __m256i oldBack = _mm256_sub_epi32(inWrite, inPlan.oldRead),
                  newBack = _mm256_sub_epi32(inWrite, read);
    const Wide gain = pair(ioA.gain, ioB.gain);
    lastIn.store(outTap.newIn);
    lastOut.store(outTap.newOut);
    coef.store(outTap.newCoef);
    gainTarget.store(outTap.gainTarget);
    _mm256_store_si256(reinterpret_cast<__m256i *>(outTap.oldBack), oldBack);
    _mm256_store_si256(reinterpret_cast<__m256i *>(outTap.newBack), newBack);
    // noteRuns for the two quads.
    ioNearest = _mm256_min_epu32(ioNearest, _mm256_and_si256(_mm256_sub_epi32(oldBack, oneStep), mask));
    ioNearest = _mm256_min_epu32(ioNearest, _mm256_and_si256(_mm256_sub_epi32(newBack, oneStep), mask));
    outUnity = allSet((gain == one) & (gainTarget - gain == Wide::zero()));
    return newPeriod;
}

} // namespace

// setLineDelays with no reset, two quads to a register: planQuadDelays, the warm-up and
// finishQuadDelays, lane by lane the same operations.
void setLineDelaysWide(KRevVoiceState &ioLane, Float4 inComb, Float4 inDiffuser, const KRevCallSetUp &inSetUp,
                       KRevCall &outCall) {
    // The sixteen times in milliseconds, as the baseline copy takes them four lanes a step: comb line
    // k at its base time times the comb factor of k % 4; diffuser line k of the first four at its
    // base time times 1 + the modulation of k, of the last four times 1 - the modulation of 7 - k.
    const Wide combMs = Wide::load(kCombTimes.data()) * joinHalves(inComb, inComb);
    const Float4 one4 = 1.0f;
    const Wide diffuserMs =
        _mm256_setr_ps(55.6f, 44.1f, 34.1f, 22.5f, 55.6f, 44.1f, 34.1f, 22.5f) *
        joinHalves(one4 + inDiffuser,
                   one4 - Float4(_mm_shuffle_ps(inDiffuser, inDiffuser, _MM_SHUFFLE(0, 1, 2, 3))));
    KRevLineQuad *quads = ioLane.quads;
    const __m256i write = _mm256_set1_epi32(int(ioLane.writeIndex));
    const PairPlan combs(quads[0], quads[1], combMs, inSetUp.size, inSetUp.rate, write);
    const PairPlan diffusers(quads[2], quads[3], diffuserMs, inSetUp.diffSize, inSetUp.rate, write);
    // The warm-ups of the pairs that moved: where both did (the modulation moves every line nearly
    // every call), their chains run side by side.
    const PairIndex combLines(quads[0].buffer), diffuserLines(quads[2].buffer);
    Wide in[2] = {Wide::zero(), Wide::zero()}, out[2] = {Wide::zero(), Wide::zero()};
    if (combs.movedLanes != 0 && diffusers.movedLanes != 0)
        warmUpBothPairs(combLines, combs.newRead, combs.coef, diffuserLines, diffusers.newRead,
                        diffusers.coef, in, out);
    else if (combs.movedLanes != 0)
        warmUpPair(combLines, combs.newRead, combs.coef, in[0], out[0]);
    else if (diffusers.movedLanes != 0)
        warmUpPair(diffuserLines, diffusers.newRead, diffusers.coef, in[1], out[1]);
    __m256i nearest = wideConstant<kMask>();
    bool unity[2];
    const Wide combPeriods =
        finishPair(combs, in[0], out[0], write, quads[0], quads[1], outCall.taps[0], nearest, unity[0]);
    finishPair(diffusers, in[1], out[1], write, quads[2], quads[3], outCall.taps[1], nearest, unity[1]);
    nearest = _mm256_min_epu32(nearest, _mm256_permute2x128_si256(nearest, nearest, 1));
    nearest = _mm256_min_epu32(nearest, _mm256_shuffle_epi32(nearest, _MM_SHUFFLE(1, 0, 3, 2)));
    nearest = _mm256_min_epu32(nearest, _mm256_shuffle_epi32(nearest, _MM_SHUFFLE(2, 3, 0, 1)));
    outCall.nearest = uint32_t(_mm256_cvtsi256_si32(nearest));
    outCall.combsUnity = unity[0];
    outCall.diffusersUnity = unity[1];
    outCall.wideTaps = true;
    combGainsWide(ioLane, combPeriods, inSetUp.feedback, outCall.gain);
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
