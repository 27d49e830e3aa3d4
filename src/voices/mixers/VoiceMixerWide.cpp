// The voice amplifier's voice body and the voice copy's pair adds for AVX2: its +0 scans 32 bytes
// a load, its scaling and adds eight samples a register. This file is compiled for AVX2 (the rest of
// the build stays baseline x86-64) and runs only where the processor has it, chosen once at load.
// The shared body is instantiated here over a copy type of this file's anonymous namespace, so
// everything it calls is inlined into the entry point (the lane form only forwards to it) and no
// inline function compiled here can stand in for a baseline one. AVX2 brings no fused multiply-add
// by itself, and the build keeps -ffp-contract=off: every sample takes the baseline copy's
// operations in the same order.

#include "foundation/AM_SimdFloat8.h"
#include "voices/mixers/VoiceMixerBody.h"

namespace {

using namespace VoiceMixerBody;
using AM_simd::Float8;
using AM_simd::Int8;

// allPlusZero 32 bytes a load (the unused pairs of a patch are scanned at every call).
[[gnu::always_inline]] inline bool allPlusZeroWide(const float *inLeft, const float *inRight, int inSamples) {
    for (int chunk = 0; chunk < inSamples; chunk += kChunkSamples) {
        const float *left = inLeft + chunk, *right = inRight + chunk;
        const Int8 bits = (Int8::loadUnaligned(left) | Int8::loadUnaligned(left + 8)) |
                          (Int8::loadUnaligned(right) | Int8::loadUnaligned(right + 8));
        if (!noBitSet(bits))
            return false;
    }
    return true;
}

// Bit p: pair p of inPairs (its channels from inFirst on, left then right) holds +0 over the span.
[[gnu::always_inline]] inline int plusZeroPairsWide(const float *inFirst, int inPairs, int inSamples) {
    int zero = 0;
    if (inSamples == kChunkSamples) { // one chunk, the span of small host blocks: every pair in one run
        const float *at = inFirst;
        Int8 bits[kVoiceMixerPairs];
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair, at += 2 * kBlockSamples)
            bits[pair] = ((Int8::loadUnaligned(at) | Int8::loadUnaligned(at + 8)) |
                          Int8::loadUnaligned(at + kBlockSamples)) |
                         Int8::loadUnaligned(at + kBlockSamples + 8);
        // The four pairs' bits folded side by side (64-bit lane p: pair p), then one compare: cheaper
        // than a test per pair.
        const Int8 pairs01 = unpackLowWords(bits[0], bits[1]) | unpackHighWords(bits[0], bits[1]);
        const Int8 pairs23 = unpackLowWords(bits[2], bits[3]) | unpackHighWords(bits[2], bits[3]);
        zero = zeroWordBits(lowHalves(pairs01, pairs23) | highHalves(pairs01, pairs23));
        return zero & inPairs;
    }
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        const float *left = inFirst + 2 * pair * kBlockSamples;
        if ((inPairs & (1 << pair)) && allPlusZeroWide(left, left + kBlockSamples, inSamples))
            zero |= 1 << pair;
    }
    return zero;
}

// One pair's gains where its span starts and where it ends, each in every lane.
struct WideGains {
    Float8 fromLL, fromRR, fromLR, fromRL, toLL, toRR, toLR, toRL;
};

// Lane inPair of the span's rows, taken from the registers.
[[gnu::always_inline]] inline WideGains spanGainsOf(const PairSpan &inSpan, int inPair) {
    const Int8 lane(inPair);
    const auto pairOf = [&](Float4 inRow) { return broadcastLane(inRow, lane); };
    return {pairOf(inSpan.from.ll),   pairOf(inSpan.from.rr),   pairOf(inSpan.from.lr),
            pairOf(inSpan.from.rl),   pairOf(inSpan.target.ll), pairOf(inSpan.target.rr),
            pairOf(inSpan.target.lr), pairOf(inSpan.target.rl)};
}

// A held pair's gains, start and end alike, read from the voice.
[[gnu::always_inline]] inline WideGains heldGainsOf(const VoiceMixerVoice &inVoice, int inPair) {
    const Float8 ll(inVoice.gainLL[inPair]), rr(inVoice.gainRR[inPair]), lr(inVoice.gainLR[inPair]),
        rl(inVoice.gainRL[inPair]);
    return {ll, rr, lr, rl, ll, rr, lr, rl};
}

// scalePairNarrow eight samples a register: every sample takes the same operations, in the same
// order, with the same gain and amplifier values. kHeld: the gains start and end alike and are
// finite, so each delta (g - g) x (1 / n) is +0 and the steady gain from + delta is from + 0.
// kExact: besides, each gain is +0 or normal, so from + 0 is from and the last sample's gains too.
template <bool kSteady, bool kHeld = false, bool kExact = false>
[[gnu::always_inline]] inline void scalePairWide(const WideGains &inGains, Float4 inInverse,
                                                 const float *inValues, float inVca, int inCount,
                                                 float *ioLeft, float *ioRight) {
    const Float8 fromLL = inGains.fromLL, fromRR = inGains.fromRR, fromLR = inGains.fromLR,
                 fromRL = inGains.fromRL;
    const Float8 toLL = inGains.toLL, toRR = inGains.toRR, toLR = inGains.toLR, toRL = inGains.toRL;
    const Float8 inverse = Float8::fromHalves(inInverse, inInverse);
    const Float8 deltaLL = (toLL - fromLL) * inverse, deltaRR = (toRR - fromRR) * inverse;
    const Float8 deltaLR = (toLR - fromLR) * inverse, deltaRL = (toRL - fromRL) * inverse;
    const Float8 zero = Float8::zero();
    const auto steadyOf = [&](Float8 inFrom, Float8 inDelta) {
        return kExact ? inFrom : inFrom + (kHeld ? zero : inDelta);
    };
    const Float8 steadyLL = steadyOf(fromLL, deltaLL), steadyRR = steadyOf(fromRR, deltaRR);
    const Float8 steadyLR = steadyOf(fromLR, deltaLR), steadyRL = steadyOf(fromRL, deltaRL);
    // Sample numbers from 1, and the last lane alone as a mask.
    alignas(32) static constexpr float kFromOne[8] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    const Float8 lastLane = Float8::loadUnaligned(kFromOne) == Float8(8.0f);
    Float8 index = Float8::loadUnaligned(kFromOne);
    Float4 before = inVca;
    for (int chunk = 0; chunk < inCount; ++chunk) {
        const Float4 values = Float4::load(inValues + 4 * chunk);
        __m128 amp[4];
        chunkAmplifier(before, values, amp);
        before = values;
        for (int h = 0; h < 2; ++h) {
            Float8 ll = steadyLL, rr = steadyRR, lr = steadyLR, rl = steadyRL;
            if constexpr (!kSteady) {
                ll = fromLL + index * deltaLL;
                rr = fromRR + index * deltaRR;
                lr = fromLR + index * deltaLR;
                rl = fromRL + index * deltaRL;
                index = index + Float8(8.0f);
            }
            // The span's last sample takes the targets themselves (an exact gain is its target).
            if (!kExact && h == 1 && chunk == inCount - 1) {
                ll = select(lastLane, toLL, ll);
                rr = select(lastLane, toRR, rr);
                lr = select(lastLane, toLR, lr);
                rl = select(lastLane, toRL, rl);
            }
            const Float8 a = Float8::fromHalves(amp[2 * h], amp[2 * h + 1]);
            float *left = ioLeft + kChunkSamples * chunk + 8 * h,
                  *right = ioRight + kChunkSamples * chunk + 8 * h;
            const Float8 l = Float8::loadUnaligned(left), r = Float8::loadUnaligned(right);
            (a * (l * ll + r * rl)).storeUnaligned(left);
            (a * (l * lr + r * rr)).storeUnaligned(right);
        }
    }
}

// kChunks: the span's chunks where the copy is made for one count (the one-chunk span of small host
// blocks, its loops unrolled), else 0.
template <int kChunks> struct Avx2Copy {
    [[gnu::always_inline]] static int chunks(const MixerCall &inCall) {
        return kChunks > 0 ? kChunks : inCall.count;
    }
    // The kept settings' bytes against the data block's, 32 a load (the last load overlaps the one
    // before where the bytes are not a multiple of 32).
    [[gnu::always_inline]] static bool sameSettings(const KeptCall &inKept, const VoiceMixerData &inData) {
        static_assert(kSettingsBytes >= 32);
        const auto *now = reinterpret_cast<const unsigned char *>(&inData) + kSettingsFrom;
        const auto sameAt = [&](size_t inOffset) {
            return Int8::loadUnaligned(now + inOffset) == Int8::loadUnaligned(inKept.settings + inOffset);
        };
        Int8 same = sameAt(kSettingsBytes - 32);
        for (size_t offset = 0; offset + 32 < kSettingsBytes; offset += 32)
            same = same & sameAt(offset);
        return allSet(same);
    }
    [[gnu::always_inline]] static int plusZeroPairs(const float *inFirst, int inPairs, int inSamples) {
        return plusZeroPairsWide(inFirst, inPairs, inSamples);
    }
    struct Scaler {
        explicit Scaler(const PairSpan &inSpan) : mySpan(inSpan) {}
        [[gnu::always_inline]] void scale(int inPair, Float4 inInverse, bool inSteady, const float *inValues,
                                          float inVca, int inCount, float *ioLeft, float *ioRight) {
            const WideGains gains = spanGainsOf(mySpan, inPair);
            if (inSteady)
                scalePairWide<true>(gains, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
            else
                scalePairWide<false>(gains, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
        }
        const PairSpan &mySpan;
    };
    [[gnu::always_inline]] static void scaleHeld(const VoiceMixerVoice &inVoice, int inPair, bool inExact,
                                                 Float4 inInverse, const float *inValues, float inVca,
                                                 int inCount, float *ioLeft, float *ioRight) {
        const WideGains gains = heldGainsOf(inVoice, inPair);
        if (inExact)
            scalePairWide<true, true, true>(gains, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
        else
            scalePairWide<true, true>(gains, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
    }
};

} // namespace

namespace {

template <int kChunks>
[[gnu::noinline]] void mixVoiceSteps(const MixerCall &inCall, ModuleProcessContext &ioEntry,
                                     AM_RenderContext &ioContext) {
    mixVoiceIn<Avx2Copy<kChunks>>(inCall, ioEntry, ioContext);
}

} // namespace

void VoiceMixerBody::processVoicesAvx2(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                                       AM_RenderContext *const *inContexts, int inVoices) {
    if (inCount == 1)
        processVoicesIn<Avx2Copy<1>>(inStart, inCount, inEntries, inContexts, inVoices, &mixVoiceSteps<1>);
    else
        processVoicesIn<Avx2Copy<0>>(inStart, inCount, inEntries, inContexts, inVoices, &mixVoiceSteps<0>);
}

void VoiceMixerBody::processLanesAvx2(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                      AM_RenderContext *const *inContexts, int inVoices) {
    processVoicesAvx2(*inStart, *inCount, inEntries, inContexts, inVoices);
}

// The voice copy's pairs added into their destinations and cleared, eight samples a load: the copy
// runs it for every voice, so its width is most of its cost. The same sums, in the same order, as
// the baseline copy's adds pair by pair.
void VoiceMixerBody::addAndClearPairsAvx2(float *const *inTo, float *ioFirst, int inPairs, int inSamples) {
    const Float8 zero = Float8::zero();
    for (int pairs = inPairs; pairs != 0; pairs &= pairs - 1) {
        const int pair = std::countr_zero(static_cast<unsigned>(pairs));
        float *toLeft = inTo[pair], *toRight = toLeft + kBlockSamples;
        float *fromLeft = ioFirst + 2 * pair * kBlockSamples, *fromRight = fromLeft + kBlockSamples;
        for (int s = 0; s < inSamples; s += 8) {
            (Float8::loadUnaligned(toLeft + s) + Float8::loadUnaligned(fromLeft + s))
                .storeUnaligned(toLeft + s);
            (Float8::loadUnaligned(toRight + s) + Float8::loadUnaligned(fromRight + s))
                .storeUnaligned(toRight + s);
            zero.storeUnaligned(fromLeft + s);
            zero.storeUnaligned(fromRight + s);
        }
    }
}
