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

// Lane inPair of the span's rows, taken from the registers.
[[gnu::always_inline]] inline PairGains<Float8> spanGainsOf(const PairSpan &inSpan, int inPair) {
    const Int8 lane(inPair);
    const auto pairOf = [&](Float4 inRow) { return broadcastLane(inRow, lane); };
    return {pairOf(inSpan.from.ll),   pairOf(inSpan.from.rr),   pairOf(inSpan.from.lr),
            pairOf(inSpan.from.rl),   pairOf(inSpan.target.ll), pairOf(inSpan.target.rr),
            pairOf(inSpan.target.lr), pairOf(inSpan.target.rl)};
}

// kChunks: the span's chunks where the copy is made for one count (the one-chunk span of small host
// blocks, its loops unrolled), else 0.
template <int kChunks> struct Avx2Copy {
    using Vector = Float8;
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
            scaleSpanPair(spanGainsOf(mySpan, inPair), inSteady, inInverse, inValues, inVca, inCount, ioLeft,
                          ioRight);
        }
        const PairSpan &mySpan;
    };
};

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
