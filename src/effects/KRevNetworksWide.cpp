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

// LaneQuad::end's reader part for two quads (inA's lanes low), into the lines' records: the new
// readers' positions and last samples become the lines' readers.
[[gnu::always_inline]] inline void endReaderPair(__m128i inReadA, __m128i inReadB, Wide inNewIn,
                                                 Wide inNewOut, Float4 inCoefA, Float4 inCoefB,
                                                 KRevLineQuad &ioA, KRevLineQuad &ioB) {
    storeIndices(inReadA, ioA.readIndex);
    storeIndices(inReadB, ioB.readIndex);
    storeHalves(flush(inNewIn), ioA.lastInput, ioB.lastInput);
    storeHalves(flush(inNewOut), ioA.lastOutput, ioB.lastOutput);
    inCoefA.storeUnaligned(ioA.allpassCoef); // flushed where the tap was set
    inCoefB.storeUnaligned(ioB.allpassCoef);
}
// LaneQuad::end's write part for two quads: the write gains the taps led to, the DC blockers and
// the levels that follow what the call wrote (inScale 1/n).
[[gnu::always_inline]] inline void endWriterPair(Wide inGainTarget, const QuadRun<AM_simd::Float8> &inRun,
                                                 float inScale, KRevLineQuad &ioA, KRevLineQuad &ioB) {
    storeHalves(flush(inGainTarget), ioA.gain, ioB.gain);
    storeHalves(flush(inRun.dcIn), ioA.dcLastInput, ioB.dcLastInput);
    storeHalves(flush(inRun.dcOut), ioA.dcOutput, ioB.dcOutput);
    const Wide level = pair(ioA.level, ioB.level); // flushed where it was stored
    storeHalves(flush(inRun.levelAfter(level, inScale)), ioA.level, ioB.level);
}

// Two quads' readers and writes in eight lanes (see LaneQuad).
struct QuadPair : QuadRun<AM_simd::Float8> {
    // The quads' states at the call's start from the lines' records (inA low, inB high) and their
    // new readers from the call's tap, as LaneQuad::begin takes them.
    [[gnu::always_inline]] QuadPair(const KRevLineQuad &inA, const KRevLineQuad &inB, const PairTap &inTap) {
        oldIn = pair(inA.lastInput, inB.lastInput);
        oldOut = pair(inA.lastOutput, inB.lastOutput);
        oldCoef = pair(inA.allpassCoef, inB.allpassCoef);
        newIn = Wide::load(inTap.newIn);
        newOut = Wide::load(inTap.newOut);
        newCoef = Wide::load(inTap.newCoef);
        dcIn = pair(inA.dcLastInput, inB.dcLastInput);
        dcOut = pair(inA.dcOutput, inB.dcOutput);
        gain = pair(inA.gain, inB.gain);
        gainStep = Wide::load(inTap.gainTarget) - gain;
        energy = AM_simd::Float8::zero();
    }
    // LaneQuad::end's reader part for both quads, into the lines' records: the tap becomes the
    // line's reader. inWriteAfter is the write position after the call.
    [[gnu::always_inline]] void endReaders(const PairTap &inTap, uint32_t inWriteAfter, KRevLineQuad &ioA,
                                           KRevLineQuad &ioB) const {
        const __m256i back = _mm256_load_si256(reinterpret_cast<const __m256i *>(inTap.newBack));
        const __m256i read = _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(int(inWriteAfter)), back),
                                              wideConstant<kMask>());
        endReaderPair(_mm256_castsi256_si128(read), _mm256_extracti128_si256(read, 1), newIn, newOut,
                      lowHalf(newCoef), highHalf(newCoef), ioA, ioB);
    }
    // LaneQuad::end's write part for both quads, into the lines' records: the write gain the tap
    // led to, the DC blocker and the level that follows what the call wrote (inScale 1/n).
    [[gnu::always_inline]] void endWriters(const PairTap &inTap, float inScale, KRevLineQuad &ioA,
                                           KRevLineQuad &ioB) const {
        endWriterPair(Wide::load(inTap.gainTarget), *this, inScale, ioA, ioB);
    }
    // LaneQuad::write in eight lanes: the low half into outA's row inWrite, the high half into outB's.
    template <bool Unity>
    [[gnu::always_inline]] void write(Wide inValue, Wide inDc, Wide inFade, float *outA, float *outB,
                                      uint32_t inWrite) {
        const AM_simd::Float8 value = written<Unity>(inValue, inDc, inFade);
        value.storeHalves(outA + 4 * inWrite, outB + 4 * inWrite);
    }
};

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

// readPass with both quads in one register, every reader loaded; inOldAt and inNewAt are the
// readers' line positions at the call's first sample.
[[gnu::always_inline]] inline void readEveryReader(QuadPair &ioPair, const PairIndex &inLines,
                                                   __m256i inOldAt, __m256i inNewAt, const FadeRamp &inFade,
                                                   int inSamples, Float4 *outA, Float4 *outB) {
    for (int i = 0; i < inSamples;) {
        const __m256i step = _mm256_set1_epi32(i);
        const __m256i oldAt = _mm256_add_epi32(inOldAt, step), newAt = _mm256_add_epi32(inNewAt, step);
        const LaneIndices oldIndex(inLines.indices(oldAt)), newIndex(inLines.indices(newAt));
        const int end =
            std::min(inSamples, i + std::min(PairIndex::beforeWrap(oldAt), PairIndex::beforeWrap(newAt)));
        for (int j = 0; i < end; ++i, j += 4) {
            const Wide y = ioPair.readPair(oldIndex.load(inLines.base, j), newIndex.load(inLines.base, j),
                                           everyLane(inFade.at[i][0]));
            outA[i] = lowHalf(y);
            outB[i] = highHalf(y);
        }
    }
}

// readPass with both quads in one register, for lanes whose two readers stand at most a sample
// apart (the delays move slowly, so nearly every call): only the reader ahead (at inLeadAt at the
// call's first sample) is loaded, and the one behind reads at each sample what the one ahead read
// at the sample before. The same values, half the loads.
[[gnu::always_inline]] inline void readLeaders(QuadPair &ioPair, const PairIndex &inLines, __m256i inLeadAt,
                                               Wide inOldTrails, Wide inNewTrails, const FadeRamp &inFade,
                                               int inSamples, Float4 *outA, Float4 *outB) {
    Wide previous = inLines.gather(_mm256_sub_epi32(inLeadAt, wideConstant<1u>()));
    for (int i = 0; i < inSamples;) {
        const __m256i at = _mm256_add_epi32(inLeadAt, _mm256_set1_epi32(i));
        const LaneIndices index(inLines.indices(at));
        const int end = std::min(inSamples, i + PairIndex::beforeWrap(at));
        for (int j = 0; i < end; ++i, j += 4) {
            const Wide x = index.load(inLines.base, j);
            const Wide xOld = select(inOldTrails, previous, x);
            const Wide xNew = select(inNewTrails, previous, x);
            previous = x;
            const Wide y = ioPair.readPair(xOld, xNew, everyLane(inFade.at[i][0]));
            outA[i] = lowHalf(y);
            outB[i] = highHalf(y);
        }
    }
}

// readPass with both quads in one register; how each lane's new reader stands to its old one (on
// it, a sample behind, a sample ahead, or further) is taken for all eight lanes at once.
// The two quads' lines inA and inB start the call as their records and the tap inTap give them, and
// their readers end it there.
[[gnu::always_inline]] inline void readPassWide(KRevLineQuad &ioA, KRevLineQuad &ioB, const PairTap &inTap,
                                                const FadeRamp &inFade, int inSamples, uint32_t inWrite,
                                                uint32_t inWriteAfter, Float4 *outA, Float4 *outB) {
    QuadPair pair(ioA, ioB, inTap);
    const PairIndex lines(ioA.buffer);
    const __m256i write = _mm256_set1_epi32(int(inWrite)), mask = wideConstant<kMask>();
    const __m256i oldBack = _mm256_load_si256(reinterpret_cast<const __m256i *>(inTap.oldBack));
    const __m256i newBack = _mm256_load_si256(reinterpret_cast<const __m256i *>(inTap.newBack));
    const __m256i step = _mm256_and_si256(_mm256_sub_epi32(newBack, oldBack), mask);
    const __m256i behind = _mm256_cmpeq_epi32(step, wideConstant<1u>());
    const __m256i ahead = _mm256_cmpeq_epi32(step, mask);
    const __m256i same = _mm256_cmpeq_epi32(step, _mm256_setzero_si256());
    if (_mm256_movemask_epi8(_mm256_or_si256(same, _mm256_or_si256(behind, ahead))) == -1)
        readLeaders(pair, lines, _mm256_sub_epi32(write, _mm256_blendv_epi8(oldBack, newBack, ahead)),
                    _mm256_castsi256_ps(ahead), _mm256_castsi256_ps(behind), inFade, inSamples, outA, outB);
    else
        readEveryReader(pair, lines, _mm256_sub_epi32(write, oldBack), _mm256_sub_epi32(write, newBack),
                        inFade, inSamples, outA, outB);
    pair.endReaders(inTap, inWriteAfter, ioA, ioB);
}

// feedbackPass with both comb quads in one register: the ring's rotation by one across the two
// quads is one permutation of the eight lanes.
// The comb gains, the damping and its states come straight from the call's record (MetalVerb's
// last gain negated, as the ring takes it), and the damping states the call leaves go flushed into
// outDampState.
template <bool Metal, bool Plain>
[[gnu::always_inline]] inline void
feedbackPassWide(const ReverbStereoIO &inIO, const KRevCall &inCall, const Float4 (*inComb)[kBlockSamples],
                 const FadeRamp &inFade, uint32_t inWrite, ReverbLineRun &ioPre, KRevLineQuad &ioA,
                 KRevLineQuad &ioB, float *outDampState) {
    const PairTap &inTap = inCall.taps[0];
    ReverbLineRun pre = ioPre;
    QuadPair pair(ioA, ioB, inTap);
    Wide gain = Wide::loadUnaligned(inCall.gain);
    if constexpr (Metal)
        gain = gain ^ Wide(_mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0f));
    const Wide a = everyLane(inCall.a);
    const Wide oneMinusA = everyLane(inCall.oneMinusA);
    const Wide dcWide = everyLane(inCall.dc);
    const Wide sign = _mm256_setr_ps(1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f);
    const __m256i ring = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    Wide damp = Wide::loadUnaligned(inCall.damp);
    float *bufA = ioA.buffer, *bufB = ioB.buffer;
    const float dc = inCall.dc;
    const float *inL = inIO.inL, *inR = inIO.inR;
    const int n = inIO.samples;
    for (int i = 0; i < n; ++i) {
        const float next = inFade.at[i + 1][0];
        const float P = Plain ? pre.readTogether(inFade.at[i][0]) : pre.read(inFade.at[i][0]);
        pre.write<Plain>((inL[i] + inR[i]) * 0.1f, dc, next);
        const uint32_t w = (inWrite + uint32_t(i)) & kMask;
        const Wide c = joinHalves(inComb[0][i], inComb[1][i]);
        const Wide vP = Wide(P);
        if constexpr (Metal)
            damp = dampStep<Wide>(damp, gain, _mm256_permutevar8x32_ps(c, ring), sign * vP, a, oneMinusA);
        else
            damp = dampStep(damp, gain, c, vP, a, oneMinusA);
        pair.write<Plain>(damp, dcWide, everyLane(inFade.at[i + 1][0]), bufA, bufB, w);
    }
    if constexpr (Plain)
        pre.joinReaders();
    ioPre = pre;
    flush(damp).storeUnaligned(outDampState);
    pair.endWriters(inTap, inCall.invN, ioA, ioB);
}

// Rows i + s and i + 4 + s of a quad's values (s = 0-3), as columns over eight samples.
[[gnu::always_inline]] inline void columnsOf(const Float4 *inRows, Wide *outColumns) {
    for (int s = 0; s < 4; ++s)
        outColumns[s] = joinHalves(inRows[s], inRows[s + 4]);
    transposeHalves(outColumns[0], outColumns[1], outColumns[2], outColumns[3]);
}
// outputPass eight samples to a register (each lane one sample), with the diffusers' writes of
// each eight samples as soon as their values are there (both quads in one register, sample by
// sample as writePass takes them): nothing the call reads is written in it.
template <bool Metal> struct CombWeights {
    // Rows 0-7: the left side's weight of comb line k in all eight lanes; rows 8-15 the right side's.
    alignas(32) static constexpr std::array<std::array<float, 8>, 16> rows = [] {
        std::array<std::array<float, 8>, 16> r{};
        for (size_t k = 0; k < 8; ++k)
            for (size_t l = 0; l < 8; ++l) {
                r[k][l] = Metal ? kMetalLeft[k] : kReverbLeft[k];
                r[8 + k][l] = Metal ? kMetalRight[k] : kReverbRight[k];
            }
        return r;
    }();
};

template <bool Unity, bool Metal>
[[gnu::always_inline]] inline void
outputPassWide(const ReverbStereoIO &inIO, const KRevCall &inCall, uint32_t inWrite,
               const Float4 (*inComb)[kBlockSamples], const Float4 (*inDiff)[kBlockSamples],
               const FadeRamp &inFade, KRevLineQuad &ioA, KRevLineQuad &ioB, float *outLastWet) {
    const PairTap &inTap = inCall.taps[1];
    const Wide f = Wide(inCall.diffFeedback), mix = Wide(inCall.diffMix);
    const Wide dry = Wide(inCall.dry), wet = Wide(inCall.wet);
    // The network's output weights, each in every lane of a row laid down at compile time: the
    // loop takes them from memory, and no call spreads them out again.
    const auto &weights = CombWeights<Metal>::rows;
    QuadPair diffusers(ioA, ioB, inTap);
    const Wide dc = everyLane(inCall.dc);
    float *bufA = ioA.buffer, *bufB = ioB.buffer;
    Wide wetL = Wide::zero(), wetR = Wide::zero();
    for (int i = 0; i < inIO.samples; i += 8) {
        Wide c[8], e[8], u[8];
        columnsOf(&inComb[0][i], c);
        columnsOf(&inComb[1][i], c + 4);
        columnsOf(&inDiff[0][i], e);
        columnsOf(&inDiff[1][i], e + 4);
        Wide SL = Wide::loadUnaligned(weights[0].data()) * c[0],
             SR = Wide::loadUnaligned(weights[8].data()) * c[0];
        for (size_t k = 1; k < 8; ++k) {
            SL = SL + Wide::loadUnaligned(weights[k].data()) * c[k];
            SR = SR + Wide::loadUnaligned(weights[8 + k].data()) * c[k];
        }
        Wide DL, DR;
        diffuse(e, f, SL, u, DL);
        diffuse(e + 4, f, SR, u + 4, DR);
        // Back to rows: u[s] holds the first quad's samples s and 4 + s, u[4 + s] the second's.
        transposeHalves(u[0], u[1], u[2], u[3]);
        transposeHalves(u[4], u[5], u[6], u[7]);
        for (int half = 0; half < 2; ++half)
            for (int s = 0; s < 4; ++s) {
                const int at = i + 4 * half + s;
                const Wide row = half == 0 ? Wide::fromHalves(u[s].lowerHalf(), u[4 + s].lowerHalf())
                                           : Wide::fromHalves(u[s].upperHalf(), u[4 + s].upperHalf());
                diffusers.write<Unity>(row, dc, everyLane(inFade.at[at + 1][0]), bufA, bufB,
                                       (inWrite + uint32_t(at)) & kMask);
            }
        wetL = SL + (DL - SL) * mix;
        wetR = SR + (DR - SR) * mix;
        // Both inputs are loaded before either output is stored: the pairs may share channels.
        const Wide inL = Wide::loadUnaligned(inIO.inL + i), inR = Wide::loadUnaligned(inIO.inR + i);
        (inL * dry + wetL * wet).storeUnaligned(inIO.outL + i);
        (inR * dry + wetR * wet).storeUnaligned(inIO.outR + i);
    }
    diffusers.endWriters(inTap, inCall.invN, ioA, ioB);
    outLastWet[0] = highHalf(wetL).lane<3>();
    outLastWet[1] = highHalf(wetR).lane<3>();
}

// LaneQuad::end for two quads in eight lanes, the first quad low: each lane the same operations.
[[gnu::always_inline]] inline void endPairWide(const LaneQuad &inA, const LaneQuad &inB, float inScale,
                                               uint32_t inWrite, KRevLineQuad &ioA, KRevLineQuad &ioB) {
    const __m128i write = _mm_set1_epi32(int(inWrite)), mask = _mm_set1_epi32(int(kMask));
    endReaderPair(_mm_and_si128(_mm_sub_epi32(write, loadIndices(inA.newBack)), mask),
                  _mm_and_si128(_mm_sub_epi32(write, loadIndices(inB.newBack)), mask),
                  joinHalves(inA.newIn, inB.newIn), joinHalves(inA.newOut, inB.newOut),
                  inA.newCoef, inB.newCoef, ioA, ioB);
    QuadRun<AM_simd::Float8> both; // only what the write part takes
    both.dcIn = joinHalves(inA.dcIn, inB.dcIn);
    both.dcOut = joinHalves(inA.dcOut, inB.dcOut);
    both.energy = joinHalves(inA.energy, inB.energy);
    endWriterPair(joinHalves(inA.gainTarget, inB.gainTarget), both, inScale, ioA, ioB);
}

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

// The four quads' ends, two a step.
void AvxPasses::end(const NetworkRun &inRun, float inScale, uint32_t inWrite, KRevLineQuad *ioQuads) {
    endPairWide(inRun.combA, inRun.combB, inScale, inWrite, ioQuads[0], ioQuads[1]);
    endPairWide(inRun.diffA, inRun.diffB, inScale, inWrite, ioQuads[2], ioQuads[3]);
}

// The comb quads' reads, then the diffuser quads'.
void AvxPasses::read(KRevLineQuad *ioQuads, const PairTap *inTaps, uint32_t inWrite, uint32_t inWriteAfter,
                     const FadeRamp &inFade, int inSamples, Float4 (*outComb)[kBlockSamples],
                     Float4 (*outDiff)[kBlockSamples]) {
    readPassWide(ioQuads[0], ioQuads[1], inTaps[0], inFade, inSamples, inWrite, inWriteAfter, outComb[0],
                 outComb[1]);
    readPassWide(ioQuads[2], ioQuads[3], inTaps[1], inFade, inSamples, inWrite, inWriteAfter, outDiff[0],
                 outDiff[1]);
}

// The comb feedback with the pre-delay beside it (from its line's record, the line's own reader
// where its time stood still), then the output sums, the diffusers and their writes, in one
// function so that the call enters once for both. Plain: see feedbackPassWide.
template <bool Metal>
void AvxPasses::writeAll(const ReverbStereoIO &inIO, const KRevCall &inCall,
                         const Float4 (*inComb)[kBlockSamples], const Float4 (*inDiff)[kBlockSamples],
                         const FadeRamp &inFade, uint32_t inWrite, KRevVoiceState &ioLane,
                         float *outLastWet) {
    AM_DelayLine &preDelay = ioLane.preDelayLine;
    KRevLineQuad *quads = ioLane.quads;
    ReverbLineRun pre;
    if (inCall.preStill)
        pre.beginOnReader(preDelay, inCall.pre.gainTarget);
    else
        pre.begin(preDelay, inCall.pre);
    if (inCall.combsUnity && pre.unityGain() && (inCall.preStill || pre.readersTogether()))
        feedbackPassWide<Metal, true>(inIO, inCall, inComb, inFade, inWrite, pre, quads[0], quads[1],
                                      ioLane.dampState);
    else
        feedbackPassWide<Metal, false>(inIO, inCall, inComb, inFade, inWrite, pre, quads[0], quads[1],
                                       ioLane.dampState);
    storePreDelay(pre, inCall.pre, inCall.invN, preDelay);
    if (inCall.diffusersUnity)
        outputPassWide<true, Metal>(inIO, inCall, inWrite, inComb, inDiff, inFade, quads[2], quads[3], outLastWet);
    else
        outputPassWide<false, Metal>(inIO, inCall, inWrite, inComb, inDiff, inFade, quads[2], quads[3],
                                     outLastWet);
}
template void AvxPasses::writeAll<false>(const ReverbStereoIO &, const KRevCall &, const Float4 (*)[kBlockSamples],
                                         const Float4 (*)[kBlockSamples], const FadeRamp &, uint32_t,
                                         KRevVoiceState &, float *);
template void AvxPasses::writeAll<true>(const ReverbStereoIO &, const KRevCall &, const Float4 (*)[kBlockSamples],
                                        const Float4 (*)[kBlockSamples], const FadeRamp &, uint32_t,
                                        KRevVoiceState &, float *);

} // namespace KRevLanes
