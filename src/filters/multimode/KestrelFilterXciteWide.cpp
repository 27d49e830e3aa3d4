// LP Xcite's voice-lane sample loop for AVX2: four voices a register. This file alone is compiled
// for AVX2 (the rest of the build stays baseline x86-64) and runs only where the processor has it,
// chosen once at load. It holds nothing but the sample loop's instance over its own vector type in
// an anonymous namespace and the still group's pass around it, so no inline function compiled here
// can stand in for a baseline one.
// AVX2 brings no fused multiply-add by itself, and the build keeps -ffp-contract=off: every lane
// does the SSE2 copy's operations.

#include <bit>
#include <cstdint>

#include <immintrin.h>

#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterXciteLanes.h"

namespace {

struct Double4 {
    __m256d v;
    Double4() = default;
    Double4(__m256d inValue) : v(inValue) {}
    explicit Double4(double inValue) : v(_mm256_set1_pd(inValue)) {}
};

inline Double4 operator+(Double4 a, Double4 b) {
    return _mm256_add_pd(a.v, b.v);
}
inline Double4 operator-(Double4 a, Double4 b) {
    return _mm256_sub_pd(a.v, b.v);
}
inline Double4 operator*(Double4 a, Double4 b) {
    return _mm256_mul_pd(a.v, b.v);
}
inline Double4 operator/(Double4 a, Double4 b) {
    return _mm256_div_pd(a.v, b.v);
}

struct Avx2Ops {
    using V = Double4;
    static constexpr int kWidth = 4;
    static V load(const double *inData) { return _mm256_load_pd(inData); }
    static void store(double *outData, V inValue) { _mm256_store_pd(outData, inValue.v); }
    static V loadFloats(const float *inData) { return _mm256_cvtps_pd(_mm_load_ps(inData)); }
    static void storeFloats(float *outData, V inValue) { _mm_store_ps(outData, _mm256_cvtpd_ps(inValue.v)); }
    static V abs(V inValue) {
        return _mm256_and_pd(inValue.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
    }
};

static_assert(Avx2Ops::kWidth == kLaneVoices, "one register holds the whole group");

} // namespace

void XciteLanes::runAvx2(Block &ioBlock) {
    Kernel<Avx2Ops>::run(ioBlock);
    _mm256_zeroupper();
}

namespace {

using Wide = XciteLanes::Kernel<Avx2Ops>;
using XciteLanes::kStates;

// Fields m and m + 1 of the four lanes' pairs: one load a voice holds both {left, right} pairs,
// and the unpacks bring the left values of each field together. outDiffer collects the bits in
// which a right value differs from its left.
void takeTwoFields(double *const (&inCarried)[kLaneVoices], int m, Double4 (&outFields)[kStates],
                   __m256d &ioDiffer) {
    __m256d x[kLaneVoices];
    for (int k = 0; k < kLaneVoices; ++k)
        x[k] = _mm256_loadu_pd(inCarried[k] + 2 * m);
    const __m256d left01 = _mm256_unpacklo_pd(x[0], x[1]), left23 = _mm256_unpacklo_pd(x[2], x[3]);
    const __m256d right01 = _mm256_unpackhi_pd(x[0], x[1]), right23 = _mm256_unpackhi_pd(x[2], x[3]);
    ioDiffer =
        _mm256_or_pd(ioDiffer, _mm256_or_pd(_mm256_xor_pd(left01, right01), _mm256_xor_pd(left23, right23)));
    outFields[m] = _mm256_permute2f128_pd(left01, left23, 0x20);
    outFields[m + 1] = _mm256_permute2f128_pd(left01, left23, 0x31);
}
// The way back: each voice's fields m and m + 1 as {left, left} pairs in one store.
void giveTwoFields(const Double4 (&inFields)[kStates], int m, double *const (&inCarried)[kLaneVoices]) {
    const __m256d lanes01 = _mm256_permute2f128_pd(inFields[m].v, inFields[m + 1].v, 0x20);
    const __m256d lanes23 = _mm256_permute2f128_pd(inFields[m].v, inFields[m + 1].v, 0x31);
    _mm256_storeu_pd(inCarried[0] + 2 * m, _mm256_unpacklo_pd(lanes01, lanes01));
    _mm256_storeu_pd(inCarried[1] + 2 * m, _mm256_unpackhi_pd(lanes01, lanes01));
    _mm256_storeu_pd(inCarried[2] + 2 * m, _mm256_unpacklo_pd(lanes23, lanes23));
    _mm256_storeu_pd(inCarried[3] + 2 * m, _mm256_unpackhi_pd(lanes23, lanes23));
}

// The kept coefficients of four voices' sets in lanes: a 4 x 4 transpose for each four of them,
// the last one gathered. Inlined: a call out would cost more than the transpose.
[[gnu::always_inline]] inline Wide::Section keptSection(const double *const (&inSets)[kLaneVoices]) {
    static_assert(XciteLanes::kCoefficients == 9);
    Double4 rows[XciteLanes::kCoefficients];
    for (int m = 0; m < 8; m += 4) {
        __m256d r[kLaneVoices];
        for (int k = 0; k < kLaneVoices; ++k)
            r[k] = _mm256_loadu_pd(inSets[k] + m);
        const __m256d even01 = _mm256_unpacklo_pd(r[0], r[1]), odd01 = _mm256_unpackhi_pd(r[0], r[1]);
        const __m256d even23 = _mm256_unpacklo_pd(r[2], r[3]), odd23 = _mm256_unpackhi_pd(r[2], r[3]);
        rows[m] = _mm256_permute2f128_pd(even01, even23, 0x20);
        rows[m + 1] = _mm256_permute2f128_pd(odd01, odd23, 0x20);
        rows[m + 2] = _mm256_permute2f128_pd(even01, even23, 0x31);
        rows[m + 3] = _mm256_permute2f128_pd(odd01, odd23, 0x31);
    }
    rows[8] = _mm256_set_pd(inSets[3][8], inSets[2][8], inSets[1][8], inSets[0][8]);
    return {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], rows[7], rows[8]};
}

// Whether every lane's state test sums to a finite number: the one-voice form's sum of the
// magnitudes of the second section's states and the exciter's second stage, in its order, for a
// voice whose right channel is its left (so the channels' sums are one number twice). A state that
// fails is cleared by the frame first, so a still group hands it back.
[[gnu::always_inline]] inline bool tailsFinite(const Double4 (&inState)[kStates]) {
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const int fields[4] = {2, 3, 6, 7};
    __m256d sum = _mm256_setzero_pd();
    for (int m : fields)
        sum = _mm256_add_pd(sum, _mm256_and_pd(inState[m].v, magnitude));
    const __m256d both = _mm256_add_pd(sum, sum);
    const __m256d finite =
        _mm256_cmp_pd(_mm256_and_pd(both, magnitude), _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ);
    return _mm256_movemask_pd(finite) == 0xF;
}

// The states and exciter coefficients into a record's lanes, written out (see keptPass).
[[gnu::always_inline]] inline void storeStates(const Double4 (&inState)[kStates], Double4 inFreq,
                                               XciteLanes::GroupRecord &outRecord) {
    static_assert(kStates == 8);
    _mm256_storeu_pd(outRecord.carried[0], inState[0].v);
    _mm256_storeu_pd(outRecord.carried[1], inState[1].v);
    _mm256_storeu_pd(outRecord.carried[2], inState[2].v);
    _mm256_storeu_pd(outRecord.carried[3], inState[3].v);
    _mm256_storeu_pd(outRecord.carried[4], inState[4].v);
    _mm256_storeu_pd(outRecord.carried[5], inState[5].v);
    _mm256_storeu_pd(outRecord.carried[6], inState[6].v);
    _mm256_storeu_pd(outRecord.carried[7], inState[7].v);
    _mm256_storeu_pd(outRecord.carried[kStates], inFreq.v);
}

// A group's lanes into a record that keeps them: the states and exciter coefficients, the kept
// coefficients and the drive terms and targets the pass read.
void park(const XciteLanes::Block &inBlock, const Double4 (&inState)[kStates], Double4 inFreq,
          const Wide::Section &inKept, XciteLanes::GroupRecord &outRecord) {
    using namespace XciteLanes;
    storeStates(inState, inFreq, outRecord);
    const Double4 rows[kCoefficients] = {inKept.m11, inKept.m12, inKept.m21, inKept.m22, inKept.n1,
                                         inKept.n2,  inKept.d,   inKept.c1,  inKept.c2};
    for (int m = 0; m < kCoefficients; ++m)
        _mm256_storeu_pd(outRecord.kept[m], rows[m].v);
    _mm256_storeu_pd(outRecord.gHalf, _mm256_load_pd(inBlock.gHalf));
    _mm256_storeu_pd(outRecord.gPlus, _mm256_load_pd(inBlock.gPlus));
    _mm256_storeu_pd(outRecord.freqTarget, _mm256_load_pd(inBlock.freqTarget));
}

// The one-channel pass on the records' carried pairs (runAvx2OnCarried's), the kept sets where
// given (always, with Kept: a still group's). With inParkIn the lanes go there, not to the records.
template <bool Kept = false>
[[gnu::always_inline]] inline bool onCarried(XciteLanes::Block &io, double *const (&carried)[kLaneVoices],
                                             const double *const (&inKeptSets)[kLaneVoices],
                                             XciteLanes::GroupRecord *inParkIn = nullptr) {
    using namespace XciteLanes;
    static_assert(kStates % 2 == 0 && kCarriedPairs == kStates + 1);
    __m256d differ = _mm256_setzero_pd();
    Double4 state[kStates];
    for (int m = 0; m < kStates; m += 2)
        takeTwoFields(carried, m, state, differ);
    __m128d pair[kLaneVoices];
    for (int k = 0; k < kLaneVoices; ++k)
        pair[k] = _mm_loadu_pd(carried[k] + 2 * kStates);
    const __m256d left =
        _mm256_set_m128d(_mm_unpacklo_pd(pair[2], pair[3]), _mm_unpacklo_pd(pair[0], pair[1]));
    const __m256d right =
        _mm256_set_m128d(_mm_unpackhi_pd(pair[2], pair[3]), _mm_unpackhi_pd(pair[0], pair[1]));
    differ = _mm256_or_pd(differ, _mm256_xor_pd(left, right));
    const __m256i bits = _mm256_castpd_si256(differ);
    if (!_mm256_testz_si256(bits, bits) || !tailsFinite(state)) {
        _mm256_zeroupper();
        return false;
    }
    // The ramp of the one-voice form: (target - start) / samples.
    const Double4 step = _mm256_div_pd(_mm256_sub_pd(_mm256_load_pd(io.freqTarget), left),
                                       _mm256_set1_pd(double(4 * io.controls)));
    Double4 freq = left;
    io.channels = 1;
    if (!Kept && !io.keptCoefficients)
        Wide::design(io, 0);
    if (Kept && inParkIn) {
        const Wide::Section kept = keptSection(inKeptSets);
        Wide::oneChannelOn<true>(io, 0, state, freq, step, &kept);
        park(io, state, freq, kept, *inParkIn);
        _mm256_zeroupper();
        return true;
    }
    if (Kept || inKeptSets[0] != nullptr) {
        const Wide::Section kept = keptSection(inKeptSets);
        Wide::oneChannelOn<true>(io, 0, state, freq, step, &kept);
    } else if (io.sameSections)
        Wide::oneChannelOn<true>(io, 0, state, freq, step);
    else
        Wide::oneChannelOn<false>(io, 0, state, freq, step);
    for (int m = 0; m < kStates; m += 2)
        giveTwoFields(state, m, carried);
    const __m128d freq01 = _mm256_castpd256_pd128(freq.v), freq23 = _mm256_extractf128_pd(freq.v, 1);
    _mm_storeu_pd(carried[0] + 2 * kStates, _mm_unpacklo_pd(freq01, freq01));
    _mm_storeu_pd(carried[1] + 2 * kStates, _mm_unpackhi_pd(freq01, freq01));
    _mm_storeu_pd(carried[2] + 2 * kStates, _mm_unpacklo_pd(freq23, freq23));
    _mm_storeu_pd(carried[3] + 2 * kStates, _mm_unpackhi_pd(freq23, freq23));
    _mm256_zeroupper();
    return true;
}

// Eight samples of the four lanes' left channels into the lanes' rows, and the bits in which a
// right channel differs from its left.
[[gnu::always_inline]] inline void gatherEight(const float *const (&inLeft)[kLaneVoices], int i,
                                               float (*outRows)[kLaneVoices], __m256 &ioDiffer) {
    __m256 a[kLaneVoices];
    for (int k = 0; k < kLaneVoices; ++k) {
        a[k] = _mm256_loadu_ps(inLeft[k] + i);
        ioDiffer =
            _mm256_or_ps(ioDiffer, _mm256_xor_ps(a[k], _mm256_loadu_ps(inLeft[k] + kBlockSamples + i)));
    }
    const __m256 t0 = _mm256_unpacklo_ps(a[0], a[1]), t1 = _mm256_unpackhi_ps(a[0], a[1]);
    const __m256 t2 = _mm256_unpacklo_ps(a[2], a[3]), t3 = _mm256_unpackhi_ps(a[2], a[3]);
    // Samples {0, 4}, {1, 5}, {2, 6}, {3, 7} of the four lanes.
    const __m256 r0 = _mm256_shuffle_ps(t0, t2, 0x44), r1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 r2 = _mm256_shuffle_ps(t1, t3, 0x44), r3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    _mm256_store_ps(outRows[i], _mm256_permute2f128_ps(r0, r1, 0x20));
    _mm256_store_ps(outRows[i + 2], _mm256_permute2f128_ps(r2, r3, 0x20));
    _mm256_store_ps(outRows[i + 4], _mm256_permute2f128_ps(r0, r1, 0x31));
    _mm256_store_ps(outRows[i + 6], _mm256_permute2f128_ps(r2, r3, 0x31));
}
// The way back: eight samples of the lanes' rows to both channels of each lane.
[[gnu::always_inline]] inline void scatterEight(const float (*inRows)[kLaneVoices], int i,
                                                float *const (&inOut)[kLaneVoices]) {
    const __m256 p01 = _mm256_load_ps(inRows[i]), p23 = _mm256_load_ps(inRows[i + 2]);
    const __m256 p45 = _mm256_load_ps(inRows[i + 4]), p67 = _mm256_load_ps(inRows[i + 6]);
    const __m256 r0 = _mm256_permute2f128_ps(p01, p45, 0x20), r1 = _mm256_permute2f128_ps(p01, p45, 0x31);
    const __m256 r2 = _mm256_permute2f128_ps(p23, p67, 0x20), r3 = _mm256_permute2f128_ps(p23, p67, 0x31);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 v[kLaneVoices] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                                   _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
    for (int k = 0; k < kLaneVoices; ++k) {
        _mm256_storeu_ps(inOut[k] + i, v[k]);
        _mm256_storeu_ps(inOut[k] + kBlockSamples + i, v[k]);
    }
}

// Whether every voice of the group passes the frame's silence test, its right channel its left.
[[gnu::always_inline]] inline bool allLoud(const float (*inRows)[kLaneVoices], int inChunks, int inVoices) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i <= inChunks; ++i) {
        const __m128 x = _mm_and_ps(_mm_load_ps(inRows[15 * i]), magnitude);
        sum = _mm_add_ps(sum, _mm_add_ps(x, x));
    }
    const int loud = _mm_movemask_ps(_mm_cmpge_ps(sum, _mm_set1_ps(FilterFrame::kSilence)));
    const int group = (1 << inVoices) - 1;
    return (loud & group) == group;
}

} // namespace

bool XciteLanes::runAvx2OnCarried(Block &io) {
    // A local copy, so that the stores through them need not reload them from the block.
    double *const carried[kLaneVoices] = {io.carried[0], io.carried[1], io.carried[2], io.carried[3]};
    return onCarried(io, carried, io.keptSets);
}

namespace {

// runAvx2Still for calls of Chunks chunks (0: the call's count). A one-chunk call, every call at
// host blocks of 16, runs its gather, level test and scatter without loops and its divide by a
// constant.
// The input of a still call into the block's rows, and whether every voice's right channel is its
// left to the bit and loud enough for the frame's silence test.
[[gnu::always_inline]] inline bool gatherInput(const float *const (&inIn)[kLaneVoices], int inChunks,
                                               int inVoices, XciteLanes::Block &io) {
    __m256 differ = _mm256_setzero_ps();
    for (int i = 0; i < kChunkSamples * inChunks; i += 8)
        gatherEight(inIn, i, io.io[0], differ);
    // Every bit counts (testz_ps would look at the sign bits alone).
    const __m256i differBits = _mm256_castps_si256(differ);
    return _mm256_testz_si256(differBits, differBits) && allLoud(io.io[0], inChunks, inVoices);
}

template <int Chunks>
[[gnu::always_inline]] inline bool stillPass(const XciteLanes::StillCall &inCall,
                                             XciteLanes::GroupRecord *inParkIn) {
    using namespace XciteLanes;
    Block io;
    const int chunks = Chunks != 0 ? Chunks : inCall.chunks;
    const int samples = kChunkSamples * chunks;
    if (!gatherInput(inCall.in, chunks, inCall.voices, io)) {
        _mm256_zeroupper();
        return false;
    }
    // The drive terms and exciter targets as the lane set-up takes them.
    const __m256d drive = _mm256_div_pd(_mm256_cvtps_pd(_mm_load_ps(inCall.drives)), _mm256_set1_pd(100.0));
    _mm256_store_pd(io.gHalf, _mm256_mul_pd(drive, _mm256_set1_pd(0.5)));
    _mm256_store_pd(io.gPlus, _mm256_add_pd(drive, _mm256_set1_pd(0.2)));
    _mm256_store_pd(io.freqTarget, _mm256_cvtps_pd(_mm_load_ps(inCall.targets)));
    io.controls = 4 * chunks;
    io.voices = inCall.voices;
    io.keptCoefficients = true;
    io.sameSections = true;
    // A local copy, so that the stores through them need not reload them from the call.
    double *const carried[kLaneVoices] = {inCall.carried[0], inCall.carried[1], inCall.carried[2],
                                          inCall.carried[3]};
    if (!onCarried<true>(io, carried, inCall.keptSets, inParkIn))
        return false;
    // Likewise: a store through one output pointer could otherwise be the next one's target.
    float *const out[kLaneVoices] = {inCall.out[0], inCall.out[1], inCall.out[2], inCall.out[3]};
    for (int i = 0; i < samples; i += 8)
        scatterEight(io.io[0], i, out);
    _mm256_zeroupper();
    return true;
}

} // namespace

bool XciteLanes::runAvx2Still(const StillCall &inCall, GroupRecord *inParkIn) {
    return inCall.chunks == 1 ? stillPass<1>(inCall, inParkIn) : stillPass<0>(inCall, inParkIn);
}

namespace {

// runAvx2Kept for calls of Chunks chunks (0: the call's count): stillPass's steps with the lanes
// the record holds instead of the voices' records, on each lane's input and output channels.
template <int Chunks>
[[gnu::always_inline]] inline bool keptPass(const float *const (&inIn)[kLaneVoices],
                                            float *const (&inOut)[kLaneVoices], int inChunks,
                                            XciteLanes::GroupRecord &ioRecord) {
    using namespace XciteLanes;
    Block io;
    const int chunks = Chunks != 0 ? Chunks : inChunks;
    const int samples = kChunkSamples * chunks;
    // Written out, not as loops: a loop of copies would become a block copy, and the states would
    // stay in memory through the pass.
    Double4 state[kStates] = {_mm256_loadu_pd(ioRecord.carried[0]), _mm256_loadu_pd(ioRecord.carried[1]),
                              _mm256_loadu_pd(ioRecord.carried[2]), _mm256_loadu_pd(ioRecord.carried[3]),
                              _mm256_loadu_pd(ioRecord.carried[4]), _mm256_loadu_pd(ioRecord.carried[5]),
                              _mm256_loadu_pd(ioRecord.carried[6]), _mm256_loadu_pd(ioRecord.carried[7])};
    static_assert(kStates == 8);
    if (!gatherInput(inIn, chunks, kLaneVoices, io) || !tailsFinite(state)) {
        _mm256_zeroupper();
        return false;
    }
    _mm256_store_pd(io.gHalf, _mm256_loadu_pd(ioRecord.gHalf));
    _mm256_store_pd(io.gPlus, _mm256_loadu_pd(ioRecord.gPlus));
    io.controls = 4 * chunks;
    io.voices = kLaneVoices;
    io.keptCoefficients = true;
    io.sameSections = true;
    io.channels = 1;
    // The ramp of the one-voice form: (target - start) / samples.
    const __m256d left = _mm256_loadu_pd(ioRecord.carried[kStates]);
    const Double4 step = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(ioRecord.freqTarget), left),
                                       _mm256_set1_pd(double(samples)));
    Double4 freq = left;
    const Wide::Section kept{_mm256_loadu_pd(ioRecord.kept[0]), _mm256_loadu_pd(ioRecord.kept[1]),
                             _mm256_loadu_pd(ioRecord.kept[2]), _mm256_loadu_pd(ioRecord.kept[3]),
                             _mm256_loadu_pd(ioRecord.kept[4]), _mm256_loadu_pd(ioRecord.kept[5]),
                             _mm256_loadu_pd(ioRecord.kept[6]), _mm256_loadu_pd(ioRecord.kept[7]),
                             _mm256_loadu_pd(ioRecord.kept[8])};
    Wide::oneChannelOn<true>(io, 0, state, freq, step, &kept);
    storeStates(state, freq, ioRecord);
    for (int i = 0; i < samples; i += 8)
        scatterEight(io.io[0], i, inOut);
    _mm256_zeroupper();
    return true;
}

} // namespace

bool XciteLanes::runAvx2Kept(const StillCall &inCall, GroupRecord &ioRecord) {
    const float *const in[kLaneVoices] = {inCall.in[0], inCall.in[1], inCall.in[2], inCall.in[3]};
    float *const out[kLaneVoices] = {inCall.out[0], inCall.out[1], inCall.out[2], inCall.out[3]};
    return inCall.chunks == 1 ? keptPass<1>(in, out, 1, ioRecord)
                              : keptPass<0>(in, out, inCall.chunks, ioRecord);
}
