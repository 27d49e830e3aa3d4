// The voice amplifier and the voice copy: their stored tables and process functions.

#include "voices/mixers/AM_KestrelVoiceMixer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "foundation/AM_Simd.h"
#include "foundation/LaneCopyChoice.h"
#include "voices/mixers/MixerLaneRows.h"

using AM_simd::Float4;

namespace {

using namespace FlagSet;

// Rows 1-28: seven rows per pair.
constexpr int kFirstPairRow = 1;
constexpr int kPairRows = 7;
constexpr int kMuteRow = 29, kBalanceRow = 33, kBusRow = 37;

const ValueNameList kPanningNames[] = {{"Pan"}, {"Bal"}};
const ValueNameList kBusNames[] = {{"main"}, {"bus1"}, {"bus2"}};

constexpr auto kRows = [] {
    using Data = VoiceMixerData;
    std::array<ModuleRow, 48> rows{};
    rows[0] = moduleRow(
        0,
        {.key = "Gate1", .name = "Gate1", .type = k_int, .flags = kSourceSelector | kHidden | sourceKind(1)},
        AM_FIELD(kData, Data, gate));
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        const auto lane = mixerLaneRows<Data, true>(kFirstPairRow + kPairRows * pair, pair);
        for (size_t i = 0; i < lane.size(); ++i)
            rows[size_t(kFirstPairRow + kPairRows * pair) + i] = lane[i];
        rows[size_t(kMuteRow + pair)] = mixerMuteRow<Data>(kMuteRow + pair, pair);
        rows[size_t(kBalanceRow + pair)] = numberedRow(
            kBalanceRow + pair, pair + 1, {.key = "PB#", .name = "Panning#", .type = k_int, .max = 1},
            AM_ARRAY(kData, Data, balance).at(pair), kPanningNames);
        rows[size_t(kBusRow + pair)] =
            numberedRow(kBusRow + pair, pair + 1, {.key = "Bus#", .name = "Bus#", .type = k_int, .max = 2},
                        AM_ARRAY(kData, Data, bus).at(pair), kBusNames);
    }
    const ModuleRow sends[] = {
        moduleRow(41, {.key = "Send1", .name = "Send1", .max = 100, .flags = kModulatedUnpublished},
                  AM_FIELD(kData, Data, send1)),
        moduleRow(42, {.key = "SnSrc1", .name = "SendMod1", .type = k_int, .flags = kSourceSelector},
                  AM_FIELD(kData, Data, send1Source)),
        moduleRow(
            43,
            {.key = "SnDpt1", .name = "SendDepth1", .min = -100, .max = 100, .flags = kModulatedUnpublished},
            AM_FIELD(kData, Data, send1Depth)),
        moduleRow(44, {.key = "Send2", .name = "Send2", .max = 100, .flags = kModulatedUnpublished},
                  AM_FIELD(kData, Data, send2)),
        moduleRow(45, {.key = "SnSrc2", .name = "SendMod2", .type = k_int, .flags = kSourceSelector},
                  AM_FIELD(kData, Data, send2Source)),
        moduleRow(
            46,
            {.key = "SnDpt2", .name = "SendDepth2", .min = -100, .max = 100, .flags = kModulatedUnpublished},
            AM_FIELD(kData, Data, send2Depth)),
        moduleRow(47, {.key = "AttS", .name = "AttackSmooth", .type = k_int, .max = 1, .def = 1},
                  AM_FIELD(kData, Data, attackSmooth)),
    };
    for (const ModuleRow &row : sends)
        rows[size_t(row.info.id)] = row;
    return rows;
}();
static_assert(rowsInOrder(kRows));

constexpr float kFadeStep = 0.032258064f; // 1/31: a steal fades over 31 units of 16 samples
constexpr int32_t kStealUnits = 32;
constexpr int32_t kAlive = 4;

const float kZeroRow[kControlValuesPerBlock] = {};

// 1 / samples of a span of n chunks, as the division gives it.
constexpr auto kInverseSamples = [] {
    std::array<float, kChunksPerBlock + 1> inverse{};
    for (int n = 1; n <= kChunksPerBlock; ++n)
        inverse[size_t(n)] = 1.0f / static_cast<float>(n * kChunkSamples);
    return inverse;
}();

// Row inRow's 16 control values (0 "none" and rows outside the block read as zeros).
const float *controlRow(const AM_RenderContext *inContext, int inRow) {
    if (inRow <= 0 || inRow >= inContext->controlRowCount)
        return kZeroRow;
    return inContext->controlValues + inRow * kControlValuesPerBlock;
}

float *channelAt(AM_RenderContext *inContext, int inChannel, int inFirstSample) {
    return inContext->audioPool + inChannel * kBlockSamples + inFirstSample;
}

// Lane 3 of inLast, lanes 0-2 of inValue.
inline Float4 withLastLane(Float4 inValue, Float4 inLast) {
    const Float4 mask = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return andNot(mask, inValue) | (mask & inLast);
}

// What a call's voices share, from the data block and the shape of the context's rows (their count
// and the restricted source list): worked out once for a voice circuit's group of voices.
struct MixerCall {
    const VoiceMixerData *data;
    const AM_RenderContext *shape;
    int start, count;
    // Rows as indices, 0 where the row reads as zeros (none, or outside the block).
    int vcaRow[kVoiceMixerPairs], panRow[kVoiceMixerPairs], modRow[kVoiceMixerPairs];
    int muted;     // bit p: pair p muted
    int sharedVca; // the four pairs' amplifier row where they share it, else -1
    float depth[kVoiceMixerPairs];
    // The first pair with pair p's amplifier (its rows and depth): the pairs of a patch mostly share one.
    int amplifierOf[kVoiceMixerPairs];
    bool oneAmplifier; // every pair on pair 0's
    bool panFixed; // no pan row: every voice's positions are fixedPan
    Float4 fixedPan;
    Float4 pan, panDepth;
    Float4 volume; // x 0.005 under "Pan", x 0.01 under "Bal"
    Float4 panLaw; // lanes under "Pan"
    __m128i law;   // 1 "Pan", 2 "Bal", as the voice keeps it with its pan roots
    Float4 inverse;
};

int rowInBlock(const AM_RenderContext &inContext, int inRow) {
    return inRow > 0 && inRow < inContext.controlRowCount ? inRow : 0;
}

// Four rows at once, each 0 where it lies outside the block.
__m128i rowsInBlock(const AM_RenderContext &inContext, const int32_t *inRows) {
    const __m128i rows = _mm_loadu_si128(reinterpret_cast<const __m128i *>(inRows));
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(rows, _mm_setzero_si128()),
                                         _mm_cmpgt_epi32(_mm_set1_epi32(inContext.controlRowCount), rows));
    return _mm_and_si128(rows, inside);
}

bool allLanesEqual(__m128i inValues) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(inValues, _mm_shuffle_epi32(inValues, 0))) == 0xffff;
}

// The pairs' amplifier rows, 0 where a row reads as zeros. A position outside the restricted list is
// a row nobody writes. The pairs of a patch mostly share one position: then one look-up.
__m128i amplifierRows(const VoiceMixerData &inData, const AM_RenderContext &inContext) {
    const __m128i positions = _mm_loadu_si128(reinterpret_cast<const __m128i *>(inData.vca));
    if (allLanesEqual(positions))
        return _mm_set1_epi32(rowInBlock(inContext, restrictedSourceRow(inContext, inData.vca[0])));
    alignas(16) int32_t rows[kVoiceMixerPairs];
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
        rows[pair] = rowInBlock(inContext, restrictedSourceRow(inContext, inData.vca[pair]));
    return _mm_load_si128(reinterpret_cast<const __m128i *>(rows));
}

int firstWithAmplifier(const MixerCall &inCall, int inPair) {
    for (int before = 0; before < inPair; ++before)
        if (inCall.vcaRow[before] == inCall.vcaRow[inPair] &&
            inCall.modRow[before] == inCall.modRow[inPair] &&
            std::bit_cast<uint32_t>(inCall.depth[before]) == std::bit_cast<uint32_t>(inCall.depth[inPair]))
            return before;
    return inPair;
}

MixerCall mixerCall(const VoiceMixerData &inData, const AM_RenderContext &inContext, int inStart,
                    int inCount) {
    MixerCall call;
    call.data = &inData;
    call.shape = &inContext;
    call.start = inStart;
    call.count = inCount;
    const __m128i vca = amplifierRows(inData, inContext);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(call.vcaRow), vca);
    const __m128i pan = rowsInBlock(inContext, inData.panSource),
                  mod = rowsInBlock(inContext, inData.modSource);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(call.panRow), pan);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(call.modRow), mod);
    call.muted = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(inData.mute)), _mm_setzero_si128()))) &
                 0xf;
    const Float4 depth = Float4::loadUnaligned(inData.modDepth) * 0.01f;
    depth.storeUnaligned(call.depth);
    call.sharedVca = allLanesEqual(vca) ? call.vcaRow[0] : -1;
    if (call.sharedVca >= 0 && allLanesEqual(mod) && allLanesEqual(_mm_castps_si128(depth))) {
        std::fill_n(call.amplifierOf, kVoiceMixerPairs, 0);
        call.oneAmplifier = true;
    } else {
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
            call.amplifierOf[pair] = firstWithAmplifier(call, pair);
        call.oneAmplifier = false;
    }
    call.pan = Float4::loadUnaligned(inData.pan);
    call.panDepth = Float4::loadUnaligned(inData.panDepth);
    call.panFixed = _mm_movemask_epi8(_mm_cmpeq_epi32(pan, _mm_setzero_si128())) == 0xffff;
    call.fixedPan = Float4(kZeroRow[0]) * call.panDepth + call.pan;
    const __m128i balance = _mm_cmpeq_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(inData.balance)), _mm_setzero_si128());
    call.panLaw = _mm_castsi128_ps(balance);
    call.law = _mm_sub_epi32(_mm_set1_epi32(2), _mm_and_si128(balance, _mm_set1_epi32(1)));
    const Float4 volume = Float4::loadUnaligned(inData.volume);
    call.volume = select(call.panLaw, volume * 0.005f, volume * 0.01f);
    call.inverse = inCount >= 1 && inCount <= kChunksPerBlock
                       ? kInverseSamples[size_t(inCount)]
                       : 1.0f / static_cast<float>(inCount * kChunkSamples);
    return call;
}

// Whether a call worked out for one context holds for another (the voices of a group each have a
// context of their own, copied from the shared one).
bool fitsContext(const MixerCall &inCall, const VoiceMixerData &inData, const AM_RenderContext &inContext) {
    return &inData == inCall.data && inContext.controlRowCount == inCall.shape->controlRowCount &&
           inContext.restrictedSources == inCall.shape->restrictedSources &&
           inContext.restrictedSourceCount == inCall.shape->restrictedSourceCount;
}

[[gnu::always_inline]] inline const float *rowValues(const AM_RenderContext &inContext, int inRow) {
    return inRow != 0 ? inContext.controlValues + inRow * kControlValuesPerBlock : kZeroRow;
}

// The pan law's roots for inPan, worked out only when the position or the law changed since the
// pair's last span (the same roots from the same bits).
void updatePanRoots(const VoiceMixerData &inData, VoiceMixerVoice &ioVoice, int inPair, float inPan) {
    const uint32_t bits = std::bit_cast<uint32_t>(inPan);
    const int32_t law = inData.balance[inPair] ? 2 : 1;
    if (ioVoice.panLaw[inPair] == law && ioVoice.panBits[inPair] == bits)
        return;
    ioVoice.panLaw[inPair] = law;
    ioVoice.panBits[inPair] = bits;
    float d;
    if (law == 2) {
        d = std::clamp(inPan * 0.005f + 0.5f, 0.000001f, 0.999999f);
        ioVoice.panLeft[inPair] = 0;
    } else {
        d = std::clamp(inPan * 0.01f, -0.999999f, 0.999999f);
        ioVoice.panLeft[inPair] = d >= 0.0f ? 0 : 1;
        if (ioVoice.panLeft[inPair])
            d = std::fabs(d);
    }
    ioVoice.panRootNear[inPair] = std::sqrt(1.0f - d);
    ioVoice.panRootFar[inPair] = std::sqrt(d);
}

void movePanRoots(const VoiceMixerData &inData, VoiceMixerVoice &ioVoice, int inMoved, Float4 inPan) {
    alignas(16) float pans[kVoiceMixerPairs];
    inPan.store(pans);
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
        if (inMoved & (1 << pair))
            updatePanRoots(inData, ioVoice, pair, pans[pair]);
}

// The playing pairs' pan positions (each row's first value of the block), all four at once; only a
// pair whose position or law moved works out its roots again.
[[gnu::always_inline]] inline void updatePlayingPans(const MixerCall &inCall, VoiceMixerVoice &ioVoice,
                                                     int inPlaying, const AM_RenderContext &inContext) {
    Float4 pan = inCall.fixedPan;
    if (!inCall.panFixed) {
        const Float4 rows(
            rowValues(inContext, inCall.panRow[0])[0], rowValues(inContext, inCall.panRow[1])[0],
            rowValues(inContext, inCall.panRow[2])[0], rowValues(inContext, inCall.panRow[3])[0]);
        pan = rows * inCall.panDepth + inCall.pan;
    }
    const __m128i kept = _mm_and_si128(
        _mm_cmpeq_epi32(_mm_castps_si128(pan),
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(ioVoice.panBits))),
        _mm_cmpeq_epi32(inCall.law, _mm_loadu_si128(reinterpret_cast<const __m128i *>(ioVoice.panLaw))));
    const int moved = inPlaying & ~_mm_movemask_ps(_mm_castsi128_ps(kept));
    if (moved != 0)
        movePanRoots(*inCall.data, ioVoice, moved, pan);
}

// The four pairs' gains side by side, lane p for pair p.
struct PairLanes {
    Float4 ll, rr, lr, rl;
};

// Every pair's target gains from its pan law's roots, volume and the fade: per lane the products
// one pair's targets take ("Bal": near and far root times the gain; "Pan": the near side's root and
// the gain itself, the far root crossing over).
[[gnu::always_inline]] inline PairLanes pairTargets(const MixerCall &inCall, const VoiceMixerVoice &inVoice) {
    const Float4 balance = inCall.panLaw;
    const Float4 left = _mm_castsi128_ps(_mm_cmpeq_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(inVoice.panLeft)), _mm_setzero_si128()));
    // balance and left hold the lanes where the flag is clear.
    const Float4 g = inCall.volume * inVoice.fadeGain;
    const Float4 nearG = Float4::loadUnaligned(inVoice.panRootNear) * g;
    const Float4 farG = Float4::loadUnaligned(inVoice.panRootFar) * g;
    const Float4 panLeft = andNot(left, balance), panRight = left & balance;
    return {select(panLeft, g, nearG), select(balance, select(left, g, nearG), farG), panRight & farG,
            panLeft & farG};
}

// Whether every sample of the pair's span is +0 (all bits clear); a signal shows in its first chunk.
[[gnu::always_inline]] inline bool allPlusZero(const float *inLeft, const float *inRight, int inSamples) {
    const __m128i zero = _mm_setzero_si128();
    for (int chunk = 0; chunk < inSamples; chunk += kChunkSamples) {
        __m128i bits = zero;
        for (int s = chunk; s < chunk + kChunkSamples; s += 4)
            bits = _mm_or_si128(
                bits, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(inLeft + s)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(inRight + s))));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, zero)) != 0xffff)
            return false;
    }
    return true;
}

// allPlusZero 32 bytes a load (the unused pairs of a patch are scanned at every call).
[[gnu::always_inline, gnu::target("avx2")]] inline bool allPlusZeroWide(const float *inLeft,
                                                                        const float *inRight, int inSamples) {
    for (int chunk = 0; chunk < inSamples; chunk += kChunkSamples) {
        const auto *left = reinterpret_cast<const __m256i *>(inLeft + chunk);
        const auto *right = reinterpret_cast<const __m256i *>(inRight + chunk);
        const __m256i bits =
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(left), _mm256_loadu_si256(left + 1)),
                            _mm256_or_si256(_mm256_loadu_si256(right), _mm256_loadu_si256(right + 1)));
        if (!_mm256_testz_si256(bits, bits))
            return false;
    }
    return true;
}

// Bit p: pair p of inPairs (its channels from inFirst on, left then right) holds +0 over the span.
[[gnu::noinline, gnu::target("avx2")]] int plusZeroPairsWide(const float *inFirst, int inPairs,
                                                             int inSamples) {
    int zero = 0;
    if (inSamples == kChunkSamples) { // one chunk, the span of small host blocks: every pair in one run
        const auto *at = reinterpret_cast<const __m256i *>(inFirst);
        constexpr int kRight = kBlockSamples / 8, kNextPair = 2 * kBlockSamples / 8; // in eight-float loads
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair, at += kNextPair) {
            const __m256i bits = _mm256_or_si256(
                _mm256_or_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
                _mm256_or_si256(_mm256_loadu_si256(at + kRight), _mm256_loadu_si256(at + kRight + 1)));
            zero |= _mm256_testz_si256(bits, bits) << pair;
        }
        return zero & inPairs;
    }
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        const float *left = inFirst + 2 * pair * kBlockSamples;
        if ((inPairs & (1 << pair)) && allPlusZeroWide(left, left + kBlockSamples, inSamples))
            zero |= 1 << pair;
    }
    return zero;
}

template <bool kWide>
[[gnu::always_inline]] inline int plusZeroPairs(const float *inFirst, int inPairs, int inSamples) {
    if constexpr (kWide)
        return plusZeroPairsWide(inFirst, inPairs, inSamples);
    int zero = 0;
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        const float *left = inFirst + 2 * pair * kBlockSamples;
        if ((inPairs & (1 << pair)) && allPlusZero(left, left + kBlockSamples, inSamples))
            zero |= 1 << pair;
    }
    return zero;
}

// An amplifier's values over the span, (1 + depth x modulation) x amplifier row per control value,
// worked out once for every pair of the voice that uses it (the pairs of a patch mostly share it).
// plain: every value is neither negative (nor -0) nor too large to scale (nor not a number), so a
// pair of +0 samples scaled by it (and by plain gains) stays +0.
struct AmplifierSpan {
    alignas(16) float values[kControlValuesPerBlock];
    bool plain;
};

[[gnu::always_inline]] inline void fillAmplifier(AmplifierSpan &outSpan, float inDepth, const float *inModRow,
                                                 const float *inVcaRow, int inStart, int inCount) {
    const Float4 depth = inDepth, bound = 1e30f;
    Float4 signs = Float4::zero(), inRange = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int j = 0; j < 4 * inCount; j += 4) {
        const int at = 4 * inStart + j;
        const Float4 t =
            (1.0f + depth * Float4::loadUnaligned(inModRow + at)) * Float4::loadUnaligned(inVcaRow + at);
        t.store(outSpan.values + j);
        signs = signs | t;
        inRange = inRange & (t <= bound);
    }
    outSpan.plain = _mm_movemask_ps(signs) == 0 && _mm_movemask_ps(inRange) == 0xf;
}

// The voice's amplifiers of this span, each worked out when the first pair using it asks for it.
struct Amplifiers {
    AmplifierSpan spans[kVoiceMixerPairs];
    int filled = 0; // bit a: spans[a] holds pair a's amplifier

    [[gnu::always_inline]] const AmplifierSpan &of(const MixerCall &inCall, int inPair,
                                                   const AM_RenderContext &inContext) {
        const int first = inCall.amplifierOf[inPair];
        AmplifierSpan &span = spans[first];
        if (!(filled & (1 << first))) {
            filled |= 1 << first;
            fillAmplifier(span, inCall.depth[first], rowValues(inContext, inCall.modRow[first]),
                          rowValues(inContext, inCall.vcaRow[first]), inCall.start, inCall.count);
        }
        return span;
    }
};

// One pair's gains, each in every lane.
struct PairGains {
    Float4 ll, rr, lr, rl;
};

// What a pair's span scales by: its gains from, per sample and to.
struct PairRamp {
    PairGains from, delta, target;
};

// The span's gains of every pair: rows ll, rr, lr, rl where they start, then the same where they end.
using SpanGains = float[8][kVoiceMixerPairs];

// Pair inPair's ramp out of the span's gains: per sample (target - from) x (1 / n), as the four
// pairs' lanes give it.
[[gnu::always_inline]] inline PairRamp rampOf(const SpanGains &inGains, int inPair, Float4 inInverse) {
    const auto gainsOf = [&](int inFirst) {
        return PairGains{_mm_load1_ps(&inGains[inFirst][inPair]), _mm_load1_ps(&inGains[inFirst + 1][inPair]),
                         _mm_load1_ps(&inGains[inFirst + 2][inPair]),
                         _mm_load1_ps(&inGains[inFirst + 3][inPair])};
    };
    const PairGains from = gainsOf(0), target = gainsOf(4);
    return {from,
            {(target.ll - from.ll) * inInverse, (target.rr - from.rr) * inInverse,
             (target.lr - from.lr) * inInverse, (target.rl - from.rl) * inInverse},
            target};
}

// One chunk's amplifier, four samples a register: group g moves from the value before it to its
// control value in four equal steps, ending on the value itself (the same operations per lane as
// one control value at a time, the four transposed into the groups' registers).
[[gnu::always_inline]] inline void chunkAmplifier(Float4 inBefore, Float4 inValues, __m128 (&outGroups)[4]) {
    // Lane g: the value before group g (lane 3 of inBefore before the first).
    const Float4 before = _mm_shuffle_ps(_mm_shuffle_ps(inBefore, inValues, _MM_SHUFFLE(0, 0, 3, 3)),
                                         inValues, _MM_SHUFFLE(2, 1, 2, 0));
    const Float4 step = (inValues - before) * 0.25f;
    outGroups[0] = before + Float4(1.0f) * step;
    outGroups[1] = before + Float4(2.0f) * step;
    outGroups[2] = before + Float4(3.0f) * step;
    outGroups[3] = inValues;
    _MM_TRANSPOSE4_PS(outGroups[0], outGroups[1], outGroups[2], outGroups[3]);
}

// Scales the pair's span by inValues (the amplifier's values of the span) from inVca on. Sample i of
// the span uses gain from + (i + 1) x delta, the last one the target itself. With kSteady every
// delta is 0, so each gain is from + delta at every sample (an index times a zero delta is that
// zero), computed once.
template <bool kSteady>
void scalePairNarrow(const SpanGains &inGains, int inPair, Float4 inInverse, const float *inValues,
                     float inVca, int inCount, float *ioLeft, float *ioRight) {
    const PairRamp ramp = rampOf(inGains, inPair, inInverse);
    const PairGains &from = ramp.from, &delta = ramp.delta, &target = ramp.target;
    const PairGains steady = {from.ll + delta.ll, from.rr + delta.rr, from.lr + delta.lr, from.rl + delta.rl};
    Float4 index = Float4(1.0f, 2.0f, 3.0f, 4.0f); // the group's sample numbers, from 1
    Float4 before = inVca;
    for (int chunk = 0; chunk < inCount; ++chunk) {
        const Float4 values = Float4::load(inValues + 4 * chunk);
        __m128 amp[4];
        chunkAmplifier(before, values, amp);
        before = values;
        for (int g = 0; g < 4; ++g) {
            PairGains gains = steady;
            if constexpr (!kSteady) {
                gains = {from.ll + index * delta.ll, from.rr + index * delta.rr, from.lr + index * delta.lr,
                         from.rl + index * delta.rl};
                index += 4.0f;
            }
            if (g == 3 && chunk == inCount - 1) // the span's last sample takes the targets themselves
                gains = {withLastLane(gains.ll, target.ll), withLastLane(gains.rr, target.rr),
                         withLastLane(gains.lr, target.lr), withLastLane(gains.rl, target.rl)};
            float *left = ioLeft + kChunkSamples * chunk + 4 * g,
                  *right = ioRight + kChunkSamples * chunk + 4 * g;
            const Float4 l = Float4::loadUnaligned(left), r = Float4::loadUnaligned(right);
            (amp[g] * (l * gains.ll + r * gains.rl)).storeUnaligned(left);
            (amp[g] * (l * gains.lr + r * gains.rr)).storeUnaligned(right);
        }
    }
}

// Both halves of a 256-bit register from two 128-bit ones.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256 halves(__m128 inLow, __m128 inHigh) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(inLow), inHigh, 1);
}

// scalePairNarrow eight samples a register: every sample takes the same operations, in the same
// order, with the same gain and amplifier values.
template <bool kSteady>
[[gnu::noinline, gnu::target("avx2")]] void
scalePairWide(const SpanGains &inGains, int inPair, Float4 inInverse, const float *inValues, float inVca,
              int inCount, float *ioLeft, float *ioRight) {
    const __m256 fromLL = _mm256_broadcast_ss(&inGains[0][inPair]),
                 fromRR = _mm256_broadcast_ss(&inGains[1][inPair]);
    const __m256 fromLR = _mm256_broadcast_ss(&inGains[2][inPair]),
                 fromRL = _mm256_broadcast_ss(&inGains[3][inPair]);
    const __m256 toLL = _mm256_broadcast_ss(&inGains[4][inPair]),
                 toRR = _mm256_broadcast_ss(&inGains[5][inPair]);
    const __m256 toLR = _mm256_broadcast_ss(&inGains[6][inPair]),
                 toRL = _mm256_broadcast_ss(&inGains[7][inPair]);
    const __m256 inverse = halves(inInverse, inInverse);
    const __m256 deltaLL = _mm256_mul_ps(_mm256_sub_ps(toLL, fromLL), inverse);
    const __m256 deltaRR = _mm256_mul_ps(_mm256_sub_ps(toRR, fromRR), inverse);
    const __m256 deltaLR = _mm256_mul_ps(_mm256_sub_ps(toLR, fromLR), inverse);
    const __m256 deltaRL = _mm256_mul_ps(_mm256_sub_ps(toRL, fromRL), inverse);
    const __m256 steadyLL = _mm256_add_ps(fromLL, deltaLL), steadyRR = _mm256_add_ps(fromRR, deltaRR);
    const __m256 steadyLR = _mm256_add_ps(fromLR, deltaLR), steadyRL = _mm256_add_ps(fromRL, deltaRL);
    __m256 index = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
    Float4 before = inVca;
    for (int chunk = 0; chunk < inCount; ++chunk) {
        const Float4 values = Float4::load(inValues + 4 * chunk);
        __m128 amp[4];
        chunkAmplifier(before, values, amp);
        before = values;
        for (int h = 0; h < 2; ++h) {
            __m256 ll = steadyLL, rr = steadyRR, lr = steadyLR, rl = steadyRL;
            if constexpr (!kSteady) {
                ll = _mm256_add_ps(fromLL, _mm256_mul_ps(index, deltaLL));
                rr = _mm256_add_ps(fromRR, _mm256_mul_ps(index, deltaRR));
                lr = _mm256_add_ps(fromLR, _mm256_mul_ps(index, deltaLR));
                rl = _mm256_add_ps(fromRL, _mm256_mul_ps(index, deltaRL));
                index = _mm256_add_ps(index, _mm256_set1_ps(8.0f));
            }
            if (h == 1 && chunk == inCount - 1) { // the span's last sample takes the targets themselves
                ll = _mm256_blend_ps(ll, toLL, 0x80);
                rr = _mm256_blend_ps(rr, toRR, 0x80);
                lr = _mm256_blend_ps(lr, toLR, 0x80);
                rl = _mm256_blend_ps(rl, toRL, 0x80);
            }
            const __m256 a = halves(amp[2 * h], amp[2 * h + 1]);
            float *left = ioLeft + kChunkSamples * chunk + 8 * h,
                  *right = ioRight + kChunkSamples * chunk + 8 * h;
            const __m256 l = _mm256_loadu_ps(left), r = _mm256_loadu_ps(right);
            _mm256_storeu_ps(left,
                             _mm256_mul_ps(a, _mm256_add_ps(_mm256_mul_ps(l, ll), _mm256_mul_ps(r, rl))));
            _mm256_storeu_ps(right,
                             _mm256_mul_ps(a, _mm256_add_ps(_mm256_mul_ps(l, lr), _mm256_mul_ps(r, rr))));
        }
    }
}

template <bool kWide>
[[gnu::always_inline]] inline void scalePair(const SpanGains &inGains, int inPair, Float4 inInverse,
                                             bool inSteady, const float *inValues, float inVca, int inCount,
                                             float *ioLeft, float *ioRight) {
    if constexpr (kWide) {
        if (inSteady)
            scalePairWide<true>(inGains, inPair, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
        else
            scalePairWide<false>(inGains, inPair, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
    } else {
        if (inSteady)
            scalePairNarrow<true>(inGains, inPair, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
        else
            scalePairNarrow<false>(inGains, inPair, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
    }
}

// What the pairs of a span start from: their gains from, per sample and to (lane p pair p), and the
// pairs (bit p) whose gains and amplifier state are plain.
struct PairSpan {
    PairLanes from, target;
    int plain, steady;
};

// Every pair's gains as each pair's own span works them out. Sample i of the span uses gain
// stored + (i + 1) x (target - stored) / n.
[[gnu::always_inline]] inline PairSpan pairSpan(const MixerCall &inCall, const VoiceMixerVoice &inVoice,
                                                bool inJump) {
    PairSpan span;
    span.target = pairTargets(inCall, inVoice);
    span.from = {Float4::loadUnaligned(inVoice.gainLL), Float4::loadUnaligned(inVoice.gainRR),
                 Float4::loadUnaligned(inVoice.gainLR), Float4::loadUnaligned(inVoice.gainRL)};
    if (inJump)
        span.from = span.target;
    const Float4 inverse = inCall.inverse;
    const PairLanes &from = span.from, &target = span.target;
    // Gains that stay where they are (no pan, volume or fade change) need no ramp.
    const Float4 zero = Float4::zero();
    span.steady = _mm_movemask_ps(
        ((target.ll - from.ll) * inverse == zero) & ((target.rr - from.rr) * inverse == zero) &
        ((target.lr - from.lr) * inverse == zero) & ((target.rl - from.rl) * inverse == zero));
    // Plain: no sign bit set and not above the bound (which not a number fails too).
    const Float4 vca = Float4::loadUnaligned(inVoice.vca), bound = 1e30f;
    const Float4 signs =
        from.ll | from.rr | from.lr | from.rl | target.ll | target.rr | target.lr | target.rl | vca;
    const Float4 inRange = (from.ll <= bound) & (from.rr <= bound) & (from.lr <= bound) & (from.rl <= bound) &
                           (target.ll <= bound) & (target.rr <= bound) & (target.lr <= bound) &
                           (target.rl <= bound) & (vca <= bound);
    span.plain = ~_mm_movemask_ps(signs) & _mm_movemask_ps(inRange);
    return span;
}

[[gnu::always_inline]] inline void storeSpanGains(const PairSpan &inSpan, SpanGains &outGains) {
    const Float4 *rows[8] = {&inSpan.from.ll,   &inSpan.from.rr,   &inSpan.from.lr,   &inSpan.from.rl,
                             &inSpan.target.ll, &inSpan.target.rr, &inSpan.target.lr, &inSpan.target.rl};
    for (int i = 0; i < 8; ++i)
        rows[i]->store(outGains[i]);
}

// Every bit of lane p set where bit p of inPairs is.
[[gnu::always_inline]] inline Float4 pairLanes(int inPairs) {
    return _mm_castsi128_ps(_mm_cmpgt_epi32(
        _mm_and_si128(_mm_set1_epi32(inPairs), _mm_setr_epi32(1, 2, 4, 8)), _mm_setzero_si128()));
}

// Every playing pair's gains end on their targets, a pair that passed as silence too.
[[gnu::always_inline]] inline void storeTargets(const PairLanes &inTarget, int inPlaying,
                                                VoiceMixerVoice &ioVoice) {
    Float4 ll = inTarget.ll, rr = inTarget.rr, lr = inTarget.lr, rl = inTarget.rl;
    if (inPlaying != 0xf) {
        const Float4 played = pairLanes(inPlaying);
        ll = select(played, ll, Float4::loadUnaligned(ioVoice.gainLL));
        rr = select(played, rr, Float4::loadUnaligned(ioVoice.gainRR));
        lr = select(played, lr, Float4::loadUnaligned(ioVoice.gainLR));
        rl = select(played, rl, Float4::loadUnaligned(ioVoice.gainRL));
    }
    ll.storeUnaligned(ioVoice.gainLL);
    rr.storeUnaligned(ioVoice.gainRR);
    lr.storeUnaligned(ioVoice.gainLR);
    rl.storeUnaligned(ioVoice.gainRL);
}

// The playing pairs over the span, four samples (one control value) at a time; the last sample
// takes the target itself, and the amplifier moves to each control value's target in four equal
// steps. A pair whose span is all +0, with plain gains and a plain amplifier, stays +0 and only
// moves its state (the unused pairs of a patch carry silence: no need to scale it). Returns those
// pairs (bit p).
template <bool kWide>
[[gnu::always_inline]] inline int renderPairs(const MixerCall &inCall, VoiceMixerVoice &ioVoice,
                                              int inPlaying, bool inJump, float *ioFirst,
                                              const AM_RenderContext &inContext) {
    const int count = inCall.count;
    // Scanned first, while nothing else is at hand.
    const int zeroPairs = plusZeroPairs<kWide>(ioFirst, inPlaying, count * kChunkSamples);
    updatePlayingPans(inCall, ioVoice, inPlaying, inContext);
    const PairSpan span = pairSpan(inCall, ioVoice, inJump);
    const int plusZero = zeroPairs & span.plain;
    Amplifiers amplifiers;
    alignas(16) SpanGains gains;
    bool gainsStored = false;
    int silent = 0;
    if (inCall.oneAmplifier) { // the pairs of a patch mostly share one: the silent ones all at once
        const AmplifierSpan &amplifier = amplifiers.of(inCall, 0, inContext);
        silent = amplifier.plain ? plusZero : 0;
        const Float4 before = Float4::loadUnaligned(ioVoice.vca);
        select(pairLanes(inPlaying), Float4(amplifier.values[4 * count - 1]), before)
            .storeUnaligned(ioVoice.vca);
        alignas(16) float vca[kVoiceMixerPairs];
        before.store(vca);
        for (int pairs = inPlaying & ~silent; pairs != 0; pairs &= pairs - 1) {
            const int pair = std::countr_zero(static_cast<unsigned>(pairs));
            if (!gainsStored) {
                storeSpanGains(span, gains);
                gainsStored = true;
            }
            float *left = ioFirst + 2 * pair * kBlockSamples, *right = left + kBlockSamples;
            scalePair<kWide>(gains, pair, inCall.inverse, (span.steady & (1 << pair)) != 0, amplifier.values,
                             vca[pair], count, left, right);
        }
        storeTargets(span.target, inPlaying, ioVoice);
        return silent;
    }
    for (int pairs = inPlaying; pairs != 0; pairs &= pairs - 1) {
        const int pair = std::countr_zero(static_cast<unsigned>(pairs));
        const AmplifierSpan &amplifier = amplifiers.of(inCall, pair, inContext);
        const float vca = ioVoice.vca[pair];
        ioVoice.vca[pair] = amplifier.values[4 * count - 1];
        if ((plusZero & (1 << pair)) && amplifier.plain) {
            silent |= 1 << pair;
            continue;
        }
        if (!gainsStored) {
            storeSpanGains(span, gains);
            gainsStored = true;
        }
        float *left = ioFirst + 2 * pair * kBlockSamples, *right = left + kBlockSamples;
        scalePair<kWide>(gains, pair, inCall.inverse, (span.steady & (1 << pair)) != 0, amplifier.values, vca,
                         count, left, right);
    }
    storeTargets(span.target, inPlaying, ioVoice);
    return silent;
}

// The voice's start or its steal fade as the span begins; true when its gains jump to their targets.
[[gnu::always_inline]] inline bool beginSpan(const VoiceMixerData &inData, VoiceMixerVoice &ioVoice,
                                             int inCount, ModuleProcessContext &ioEntry) {
    if (ioVoice.started) {
        ioVoice.alive = kAlive;
        std::memset(ioVoice.gainLL, 0, sizeof ioVoice.gainLL);
        std::memset(ioVoice.gainRR, 0, sizeof ioVoice.gainRR);
        std::memset(ioVoice.gainLR, 0, sizeof ioVoice.gainLR);
        std::memset(ioVoice.gainRL, 0, sizeof ioVoice.gainRL);
        std::memset(ioVoice.vca, 0, sizeof ioVoice.vca);
        return inData.attackSmooth == 0;
    }
    if (ioVoice.fadeCount != 0) {
        ioVoice.fadeCount -= inCount;
        if (ioVoice.fadeCount < 1) {
            ioEntry.flags |= ModuleEntryFlag::kVoiceSilent;
            ioVoice.alive = 0;
        }
        ioVoice.fadeGain = std::max(0.0f, ioVoice.fadeGain - static_cast<float>(inCount) * kFadeStep);
    }
    return false;
}

// Which pairs play: a pair on a row some module writes unless it is muted, else while its row holds
// a value at the span's first control value.
[[gnu::always_inline]] inline int playingPairs(const MixerCall &inCall, const AM_RenderContext &inContext) {
    if (inCall.sharedVca == 0)
        return 0;
    if (inCall.sharedVca > 0) { // the pairs of a patch mostly share an amplifier: one look at its row
        const int row = inCall.sharedVca;
        if (inContext.rowMarks && inContext.rowMarks[row] != 0)
            return ~inCall.muted & 0xf;
        return inContext.controlValues[row * kControlValuesPerBlock + 4 * inCall.start] != 0.0f ? 0xf : 0;
    }
    int playing = 0;
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        const int row = inCall.vcaRow[pair];
        if (row == 0)
            continue;
        const bool live = inContext.rowMarks && inContext.rowMarks[row] != 0;
        if (live ? !(inCall.muted & (1 << pair))
                 : inContext.controlValues[row * kControlValuesPerBlock + 4 * inCall.start] != 0.0f)
            playing |= 1 << pair;
    }
    return playing;
}

// One voice's span.
template <bool kWide>
[[gnu::always_inline]] inline void mixVoiceIn(const MixerCall &inCall, ModuleProcessContext &ioEntry,
                                              AM_RenderContext &ioContext) {
    VoiceMixerVoice &voice = *static_cast<VoiceMixerVoice *>(ioEntry.voiceState);
    const bool jump = beginSpan(*inCall.data, voice, inCall.count, ioEntry);
    const int playing = playingPairs(inCall, ioContext);
    float *first = channelAt(&ioContext, ioEntry.inputChannel, inCall.start * kChunkSamples);
    voice.silentPairs = playing ? renderPairs<kWide>(inCall, voice, playing, jump, first, ioContext) : 0;
    const int n = inCall.count * kChunkSamples;
    for (int pair = 0; pair < kVoiceMixerPairs && playing != 0xf; ++pair) {
        if (playing & (1 << pair))
            continue;
        float *left = first + 2 * pair * kBlockSamples;
        std::fill_n(left, n, 0.0f);
        std::fill_n(left + kBlockSamples, n, 0.0f);
    }
    if (!playing) {
        ioEntry.flags |= ModuleEntryFlag::kVoiceSilent;
        voice.alive = 0;
    }
}

// The voice's span in the baseline copy and in the AVX2 one (its +0 scans 32 bytes a load, every
// operation VEX-encoded): the same operations in the same order, so the same bits.
[[gnu::noinline]] void mixVoicePlain(const MixerCall &inCall, ModuleProcessContext &ioEntry,
                                     AM_RenderContext &ioContext) {
    mixVoiceIn<false>(inCall, ioEntry, ioContext);
}

[[gnu::noinline, gnu::target("avx2")]] void
mixVoiceWide(const MixerCall &inCall, ModuleProcessContext &ioEntry, AM_RenderContext &ioContext) {
    mixVoiceIn<true>(inCall, ioEntry, ioContext);
}

// Written on the set-up thread (the first voice amplifier made) before any voice renders.
LaneCopyChoice theCopyChoice(
    "Voice amplifier: the voice body and the voice copy run the AVX2 copy, eight samples a register",
    "Voice amplifier: the voice body and the voice copy run the SSE2 copy, four samples a register");

bool wideCopy() {
    return theCopyChoice.chosen() == LaneCopy::kAvx2;
}

void mixVoice(const MixerCall &inCall, ModuleProcessContext &ioEntry, AM_RenderContext &ioContext) {
    if (wideCopy())
        mixVoiceWide(inCall, ioEntry, ioContext);
    else
        mixVoicePlain(inCall, ioEntry, ioContext);
}

// Adds n samples (a multiple of 16) into the destination and clears the source.
void addAndClear(float *ioDestination, float *ioSource, int inSamples) {
    const Float4 zero = Float4::zero();
    for (int s = 0; s < inSamples; s += 4) {
        (Float4::loadUnaligned(ioDestination + s) + Float4::loadUnaligned(ioSource + s))
            .storeUnaligned(ioDestination + s);
        zero.storeUnaligned(ioSource + s);
    }
}

} // namespace

// --- voice mixer ---------------------------------------------------------------------------------

AM_KestrelVoiceMixer::AM_KestrelVoiceMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels,
                                           int inOutputBase)
    : AM_AudioObject(inAudioMan, inName), myOutputBase(inOutputBase) {
    theCopyChoice.chooseOnce();
    setup(AM_Type_PerVoice | AM_Type_AudioModule, static_cast<int>(kRows.size()), inChannels, 0, 0);
}

void AM_KestrelVoiceMixer::initData(AM_RenderContext *) {
    if (myVoiceState)
        static_cast<VoiceMixerVoice *>(myVoiceState)->started = 1;
    auto *data = static_cast<VoiceMixerData *>(myData);
    data->outputBase = myOutputBase;
    data->channelCount = myNumChannels;
}

ModuleTable AM_KestrelVoiceMixer::moduleTable() {
    return kRows;
}

void AM_KestrelVoiceMixer::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inVoice < 0 || inVoice >= myVoiceCount || !myVoiceState)
        return;
    auto *voice = static_cast<VoiceMixerVoice *>(voiceStateOf(inVoice));
    if (inEvent == VoiceEvent::kStart) {
        voice->started = 1;
        voice->fadeCount = 0;
        voice->fadeGain = 1.0f;
        voice->silentPairs = 0;
    } else if (inEvent == VoiceEvent::kSteal) {
        voice->fadeCount = kStealUnits;
    }
}

ModuleProcessFn AM_KestrelVoiceMixer::getProcessFunction(AM_RenderContext *) {
    return &process;
}

ModuleLaneProcessFn AM_KestrelVoiceMixer::getLaneProcessFunction(ModuleProcessFn inProcess) {
    return inProcess == &process ? &processLanes : nullptr;
}

void AM_KestrelVoiceMixer::reset(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v) {
        auto *voice = static_cast<VoiceMixerVoice *>(voiceStateOf(v));
        voice->started = 1;
        voice->fadeCount = 0;
        voice->silentPairs = 0;
    }
}

void AM_KestrelVoiceMixer::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext) {
    const VoiceMixerData &data = *static_cast<const VoiceMixerData *>(inEntry->data);
    mixVoice(mixerCall(data, *inContext, *inStart, *inCount), *inEntry, *inContext);
}

bool AM_KestrelVoiceMixer::useWideCopy(bool inWide) {
    // Chosen first, so a voice amplifier made later keeps the copy asked for here.
    theCopyChoice.chooseOnce();
    theCopyChoice.use(inWide ? LaneCopy::kAvx2 : LaneCopy::kSse2);
    return wideCopy();
}

// The set-up the voices share is worked out once; each voice then takes the one-voice form's steps
// on its own state, rows and channels.
void AM_KestrelVoiceMixer::processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                        AM_RenderContext *const *inContexts, int inVoices) {
    const auto *data = static_cast<const VoiceMixerData *>(inEntries[0]->data);
    MixerCall call = mixerCall(*data, *inContexts[0], *inStart, *inCount);
    for (int k = 0; k < inVoices; ++k) {
        const auto *voiceData = static_cast<const VoiceMixerData *>(inEntries[k]->data);
        if (!fitsContext(call, *voiceData, *inContexts[k]))
            call = mixerCall(*voiceData, *inContexts[k], *inStart, *inCount);
        mixVoice(call, *inEntries[k], *inContexts[k]);
    }
}

// --- voice copy ----------------------------------------------------------------------------------

namespace {

// The pairs of inPairs (bit p; pair p's channels 2p and 2p + 1 from inFirst on) added into their
// destinations (inTo[p], its right channel a block further) and cleared, eight samples a load where
// the processor has AVX2: the copy runs it for every voice, so its width is most of its cost. The
// same sums, in the same order, as addAndClear pair by pair.
[[gnu::target("avx2")]] void addAndClearPairsWide(float *const *inTo, float *ioFirst, int inPairs, int inSamples) {
    const __m256 zero = _mm256_setzero_ps();
    for (int pairs = inPairs; pairs != 0; pairs &= pairs - 1) {
        const int pair = std::countr_zero(static_cast<unsigned>(pairs));
        float *toLeft = inTo[pair], *toRight = toLeft + kBlockSamples;
        float *fromLeft = ioFirst + 2 * pair * kBlockSamples, *fromRight = fromLeft + kBlockSamples;
        for (int s = 0; s < inSamples; s += 8) {
            _mm256_storeu_ps(toLeft + s, _mm256_add_ps(_mm256_loadu_ps(toLeft + s), _mm256_loadu_ps(fromLeft + s)));
            _mm256_storeu_ps(toRight + s,
                             _mm256_add_ps(_mm256_loadu_ps(toRight + s), _mm256_loadu_ps(fromRight + s)));
            _mm256_storeu_ps(fromLeft + s, zero);
            _mm256_storeu_ps(fromRight + s, zero);
        }
    }
}

constexpr int kBusChannels = 6;  // main, bus 1, bus 2: a stereo pair each
constexpr int32_t kScratch = 8; // the scratch as a destination bit, beside 1 << bus

// What the voices of a copy call share: the span, the buses' channels and where each pair goes,
// worked out once for a voice circuit's group.
struct CopyCall {
    const VoiceMixerData *data;
    AM_RenderContext *buses;
    int first, n, last;
    bool wide; // the amplifier's copy choice holds for the copy into the buses too
    float *bus[3]; // the buses' left channels at the span (the right one a block further)
    float *scratch;
    // Pair p's destination (its left channel) without sends and with them (the main bus's pairs
    // then go to the scratch), and its bit.
    float *to[kVoiceMixerPairs];
    float *toWithSends[kVoiceMixerPairs];
    int32_t destination[kVoiceMixerPairs];
    int mainPairs; // bit p: pair p goes to the main bus
    // Destinations (bits) a +0 pair went into during this call, so they hold no -0: adding +0 to
    // anything else gives it back to the bit, and no later sum into them makes a -0, so the silent
    // pairs of later voices leave them alone.
    int32_t withoutMinusZero;
};

CopyCall copyCall(const VoiceMixerData &inData, AM_RenderContext &ioBuses, int inStart, int inCount) {
    CopyCall call;
    call.data = &inData;
    call.buses = &ioBuses;
    call.first = inStart * kChunkSamples;
    call.n = inCount * kChunkSamples;
    call.last = 4 * (inStart + inCount) - 1;
    call.wide = wideCopy();
    for (int bus = 0; bus < 3; ++bus)
        call.bus[bus] = channelAt(&ioBuses, inData.outputBase + 2 * bus, call.first);
    call.scratch = ioBuses.scratch + call.first;
    call.mainPairs = 0;
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        const int bus = std::clamp(inData.bus[pair], 0, 2);
        call.to[pair] = call.bus[bus];
        call.toWithSends[pair] = bus == 0 ? call.scratch : call.bus[bus];
        call.destination[pair] = 1 << bus;
        call.mainPairs |= (bus == 0) << pair;
    }
    call.withoutMinusZero = 0;
    return call;
}

// The scratch (the main bus's pairs) into the main bus and, by the sends, into buses 1 and 2.
void sendScratch(const CopyCall &inCall, VoiceMixerVoice &ioVoice, float inFrom1, float inFrom2, float inSend1,
                 float inSend2) {
    const int n = inCall.n;
    float *scratchL = inCall.scratch, *scratchR = scratchL + kBlockSamples;
    float *mainL = inCall.bus[0], *mainR = mainL + kBlockSamples;
    float *bus1L = inCall.bus[1], *bus1R = bus1L + kBlockSamples;
    float *bus2L = inCall.bus[2], *bus2R = bus2L + kBlockSamples;
    float send1 = inFrom1, send2 = inFrom2;
    const float step1 = (inSend1 - send1) / static_cast<float>(n), step2 = (inSend2 - send2) / static_cast<float>(n);
    if (step1 == 0.0f && step2 == 0.0f) {
        // Steady sends: the same sums as the gliding loop below, four samples at a time.
        const Float4 g1 = send1, g2 = send2, zero = Float4::zero();
        for (int s = 0; s < n; s += 4) {
            const Float4 l = Float4::loadUnaligned(scratchL + s), r = Float4::loadUnaligned(scratchR + s);
            (Float4::loadUnaligned(mainL + s) + l).storeUnaligned(mainL + s);
            (Float4::loadUnaligned(mainR + s) + r).storeUnaligned(mainR + s);
            (Float4::loadUnaligned(bus1L + s) + l * g1).storeUnaligned(bus1L + s);
            (Float4::loadUnaligned(bus1R + s) + r * g1).storeUnaligned(bus1R + s);
            (Float4::loadUnaligned(bus2L + s) + l * g2).storeUnaligned(bus2L + s);
            (Float4::loadUnaligned(bus2R + s) + r * g2).storeUnaligned(bus2R + s);
            zero.storeUnaligned(scratchL + s);
            zero.storeUnaligned(scratchR + s);
        }
    } else {
        for (int s = 0; s < n; ++s) {
            send1 += step1;
            send2 += step2;
            const float l = scratchL[s], r = scratchR[s];
            mainL[s] += l;
            mainR[s] += r;
            bus1L[s] += l * send1;
            bus1R[s] += r * send1;
            bus2L[s] += l * send2;
            bus2R[s] += r * send2;
            scratchL[s] = scratchR[s] = 0.0f;
        }
    }
    ioVoice.send1 = send1;
    ioVoice.send2 = send2;
}

// One voice's span: pairs read (and cleared) in ioPairs, sends from inRows' control rows, the sums
// into the call's buses and scratch. True when the pairs end at +0 in ioPairs.
bool copyVoice(CopyCall &ioCall, ModuleProcessContext &ioEntry, const AM_RenderContext &inRows,
               float *ioPairs) {
    const VoiceMixerData &data = *ioCall.data;
    VoiceMixerVoice &voice = *static_cast<VoiceMixerVoice *>(ioEntry.voiceState);

    // The buses (and the send scratch, a block of its own) lie apart from the pairs.
    const int pairsFrom = ioEntry.inputChannel, busesFrom = data.outputBase;
    const bool apart = ioPairs != ioCall.buses->audioPool || busesFrom + kBusChannels <= pairsFrom ||
                       pairsFrom + 2 * kVoiceMixerPairs <= busesFrom;
    if (!apart) // what a silent pair may skip holds only where nothing lies on the buses
        ioCall.withoutMinusZero = 0;

    const int last = ioCall.last;
    const float s1 = std::max(
        0.0f, (controlRow(&inRows, data.send1Source)[last] * data.send1Depth + data.send1) * 0.01f);
    const float s2 = std::max(
        0.0f, (controlRow(&inRows, data.send2Source)[last] * data.send2Depth + data.send2) * 0.01f);
    // A voice's first span starts its sends where they are; they are kept only where they glide.
    float send1 = voice.send1, send2 = voice.send2;
    if (voice.started) {
        voice.started = 0;
        send1 = s1;
        send2 = s2;
    }
    const bool sends = s1 + s2 + send1 + send2 != 0.0f;

    // The pairs the mixer passed as silence hold +0 (its flags are taken once, so a span the mixer
    // did not render never reuses them): such a pair goes in only where its destination may still
    // hold a -0, which it turns into +0.
    const int32_t silentPairs = voice.silentPairs & 0xf;
    voice.silentPairs = 0;
    const int toScratch = sends ? ioCall.mainPairs : 0;
    int adds = ~silentPairs & 0xf;
    for (int pairs = silentPairs; pairs != 0; pairs &= pairs - 1) {
        const int pair = std::countr_zero(static_cast<unsigned>(pairs));
        const int32_t destination = toScratch & (1 << pair) ? kScratch : ioCall.destination[pair];
        if (!(ioCall.withoutMinusZero & destination)) {
            ioCall.withoutMinusZero |= destination;
            adds |= 1 << pair;
        }
    }
    float *const *to = toScratch ? ioCall.toWithSends : ioCall.to;
    float *first = ioPairs + ioEntry.inputChannel * kBlockSamples + ioCall.first;
    if (ioCall.wide && apart) { // apart: the channels may go side by side
        addAndClearPairsWide(to, first, adds, ioCall.n);
    } else {
        for (int pairs = adds; pairs != 0; pairs &= pairs - 1) {
            const int pair = std::countr_zero(static_cast<unsigned>(pairs));
            float *left = first + 2 * pair * kBlockSamples;
            addAndClear(to[pair], left, ioCall.n);
            addAndClear(to[pair] + kBlockSamples, left + kBlockSamples, ioCall.n);
        }
    }
    if (toScratch)
        sendScratch(ioCall, voice, send1, send2, s1, s2);
    if (!apart)
        ioCall.withoutMinusZero = 0;
    if (voice.alive == 0) {
        ioEntry.flags |= ModuleEntryFlag::kVoiceSilent;
        voice.alive = kAlive;
    }
    return apart;
}

} // namespace

AM_KestrelVoiceCopy::AM_KestrelVoiceCopy(AM_AudioMan *inAudioMan, const char *inName,
                                         AM_KestrelVoiceMixer *inMixer)
    : AM_AudioObject(inAudioMan, inName), myMixer(inMixer) {
    setup(AM_Type_AudioModule, 0, 2, 0, 0);
}

void AM_KestrelVoiceCopy::initData(AM_RenderContext *) {
    if (!myMixer)
        return;
    myVoiceState = myMixer->getVoiceState();
    myData = myMixer->getData();
}

ModuleProcessFn AM_KestrelVoiceCopy::getProcessFunction(AM_RenderContext *) {
    return myMixer ? &process : &nullProcess;
}

ModuleLaneProcessFn AM_KestrelVoiceCopy::getLaneProcessFunction(ModuleProcessFn inProcess) {
    return inProcess == &process ? &processLanes : nullptr;
}

void AM_KestrelVoiceCopy::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                  AM_RenderContext *inContext) {
    CopyCall call = copyCall(*static_cast<const VoiceMixerData *>(inEntry->data), *inContext, *inStart, *inCount);
    copyVoice(call, *inEntry, *inContext, inContext->audioPool);
}

// The voices one after another into the buses of the first context (the shared one the circuit
// renders its group's first voice in), each voice's pairs from its own pool and its sends from its
// own rows: the sums the voices make when each is copied into the shared pool and added alone.
// Each voice's entry tells the circuit its pairs were left at +0, where they were (a pair is added
// and cleared, or the mixer left it at +0 and it is passed over), unless a bus lies on them.
void AM_KestrelVoiceCopy::processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                       AM_RenderContext *const *inContexts, int inVoices) {
    CopyCall call = copyCall(*static_cast<const VoiceMixerData *>(inEntries[0]->data), *inContexts[0], *inStart,
                             *inCount);
    for (int k = 0; k < inVoices; ++k) {
        ModuleProcessContext &entry = *inEntries[k];
        if (entry.data != call.data) // another mixer's voice: its own buses and routes
            call = copyCall(*static_cast<const VoiceMixerData *>(entry.data), *inContexts[0], *inStart, *inCount);
        if (copyVoice(call, entry, *inContexts[k], inContexts[k]->audioPool))
            entry.flags |= (2 * kVoiceMixerPairs) << ModuleEntryFlag::kPlusZeroShift;
    }
}
