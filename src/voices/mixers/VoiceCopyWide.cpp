// The voice copy's AVX2 group pass: a group of voices into the buses at once, eight samples a
// register. This file is compiled for AVX2 (the rest of the voices stay baseline x86-64) and runs
// only where the process's width has it, chosen once at load with the voice amplifier's copy. The
// loops are templates over the vector type, instantiated here over foundation/AM_SimdFloat8.h's
// (internal to this unit) in an anonymous namespace, so no inline function compiled here can stand
// in for a baseline one. AVX2 brings no fused multiply-add by itself, and the build keeps
// -ffp-contract=off: every sum takes the baseline copy's additions in the same order.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/AM_SimdFloat8.h"
#include "voices/mixers/VoiceMixerBody.h"

namespace {

using namespace VoiceMixerBody;
using AM_simd::Float8;
using AM_simd::Int4;
using AM_simd::laneAt;
using AM_simd::lanesUp;
using AM_simd::shiftLeft;
using AM_simd::shiftRight;

template <class V> constexpr int kLanesOf = int(sizeof(V) / sizeof(float));
// A chunk's channel in registers.
template <class V> constexpr int kSumsPerChannel = kChunkSamples / kLanesOf<V>;
// Where a chunk's sum inSum (the left channel's sums, then the right one's) lies from its left start.
template <class V> constexpr int sumAt(int inSum) {
    return inSum / kSumsPerChannel<V> * kBlockSamples + kLanesOf<V> * (inSum % kSumsPerChannel<V>);
}

// The chunk from sample inSample on of the pairs inFrom[inFirst..inLast-1] (left channels, the
// right ones a block further) added into ioSums (left, then right, kSumsPerChannel<V> vectors each)
// and cleared.
template <class V>
[[gnu::always_inline]] inline void addPairs(float *const *inFrom, int inFirst, int inLast, int inSample,
                                            V *ioSums) {
    const V zero = V::zero();
    for (int i = inFirst; i < inLast; ++i) {
        float *left = inFrom[i] + inSample;
        for (int c = 0; c < 2 * kSumsPerChannel<V>; ++c)
            ioSums[c] = ioSums[c] + V::loadUnaligned(left + sumAt<V>(c));
        for (int c = 0; c < 2 * kSumsPerChannel<V>; ++c)
            zero.storeUnaligned(left + sumAt<V>(c));
    }
}

// The chunk at sample inSample of the bus (ioBus, its right channel a block further) as sums.
template <class V>
[[gnu::always_inline]] inline void loadChunk(const float *inBus, int inSample, V *outSums) {
    for (int c = 0; c < 2 * kSumsPerChannel<V>; ++c)
        outSums[c] = V::loadUnaligned(inBus + inSample + sumAt<V>(c));
}
template <class V>
[[gnu::always_inline]] inline void storeChunk(float *outBus, int inSample, const V *inSums) {
    for (int c = 0; c < 2 * kSumsPerChannel<V>; ++c)
        inSums[c].storeUnaligned(outBus + inSample + sumAt<V>(c));
}
// +0 added into every sum.
template <class V> [[gnu::always_inline]] inline void addPlusZero(V *ioSums) {
    const V zero = V::zero();
    for (int c = 0; c < 2 * kSumsPerChannel<V>; ++c)
        ioSums[c] = ioSums[c] + zero;
}

// One voice's pairs inPairs (bit p; pair p's left channel 2p blocks from inFirst) added into the
// chunk in ioSums from sample inSample on, and cleared, in pair order.
template <class V>
[[gnu::always_inline]] inline void addVoicePairs(float *inFirst, int inPairs, int inSample, V *ioSums) {
    for (int pairs = inPairs; pairs != 0; pairs &= pairs - 1) {
        float *left = inFirst + 2 * std::countr_zero(unsigned(pairs)) * kBlockSamples;
        addPairs(&left, 0, 1, inSample, ioSums);
    }
}

// Where a group's silent pairs on one bus (the pairs of inPairs, bit p) add their +0, from each
// voice's silent pairs (lane k of inSilent, 0 past the group's voices): a silent pair goes in where
// the bus's pair before it (in pair order, the voice before's last one for the first) is live, or
// before any other pair of the call, as pairsToAdd decides; of those +0 adds only the call's last
// one is made, since with denormals read as zero (as on the audio thread) or kept, (a + 0 + x) + 0
// gives (a + x) + 0 to the bit for every a and x. All four voices at once: the walk voice after
// voice is what a one-chunk call would otherwise spend most of its time on.
struct BusAdds {
    alignas(16) int live[kLaneVoices]; // each voice's live pairs on the bus
    int zeroVoice;                     // the voice whose +0 add is made (-1: none)
    int zeroPair;                      // and its pair's bit
};

// The highest bit of a four-bit mask as its number (-1 for none) and as a mask: a look-up is
// shorter than a bit scan on the copy's one-chunk calls.
constexpr std::array<int8_t, 16> kTopBitNumber = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
constexpr std::array<int8_t, 16> kTopBit = {0, 1, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8};

// From each voice's live pairs and +0 adds (lanes), the voice whose +0 add is the last one (the last
// with any) and its last one.
[[gnu::always_inline]] inline BusAdds lastZeroAdd(Int4 inLive, Int4 inZeros) {
    BusAdds adds;
    inLive.store(adds.live);
    const int withZeros = ~signBits(inZeros == Int4::zero()) & 0xf;
    adds.zeroVoice = kTopBitNumber[size_t(withZeros)];
    // Every lane is 0 where there is none, so lane 3 (as -1 picks) gives no pair.
    adds.zeroPair = kTopBit[size_t(laneAt(inZeros, adds.zeroVoice))];
    return adds;
}

// The bus's adds for the pairs of inPairs, all four voices' masks side by side.
[[gnu::always_inline]] inline BusAdds busAdds(Int4 inSilent, int inPairs) {
    const Int4 pairs(inPairs), others(~inPairs & 0xf);
    const int firstPair = inPairs & -inPairs, lastPair = int(std::bit_floor(unsigned(inPairs)));
    const Int4 live = andNot(inSilent, pairs);
    // A live pair's bit carried up through the pairs of other buses and one further gives the
    // pairs after live ones; the first pair follows the voice before's last one.
    Int4 carried = live | (shiftLeft<1>(live) & others);
    carried = carried | (shiftLeft<1>(carried) & others);
    const Int4 last(lastPair);
    const Int4 endsLive = ((live & last) == last) & Int4(firstPair);
    const Int4 afterLive = lanesUp<1>(endsLive) | Int4::first(firstPair);
    const Int4 zeros = (inSilent & pairs) & ((shiftLeft<1>(carried) & pairs) | afterLive);
    return lastZeroAdd(live, zeros);
}

// busAdds where every pair goes to the bus (the usual routing): no other buses' pairs to carry
// through, pair 0 first and pair 3 last.
[[gnu::always_inline]] inline BusAdds busAddsOfAllPairs(Int4 inSilent) {
    const Int4 live = inSilent ^ Int4(0xf);
    const Int4 afterLive = lanesUp<1>(shiftRight<3>(live)) | Int4::first(1);
    return lastZeroAdd(live, inSilent & (shiftLeft<1>(live) | afterLive));
}

// The live pairs' left channels (voice k's from inFirsts[k] on) in the order they go in, with how
// many go in before the +0 (outBeforeZero, -1 none); returns how many.
[[gnu::always_inline]] inline int listPairs(const BusAdds &inAdds, int inVoices, float *const *inFirsts,
                                            float **outFrom, int &outBeforeZero) {
    int count = 0;
    outBeforeZero = -1;
    for (int k = 0; k < inVoices; ++k) {
        if (k == inAdds.zeroVoice)
            outBeforeZero = count + std::popcount(unsigned(inAdds.live[k] & (inAdds.zeroPair - 1)));
        for (int pairs = inAdds.live[k]; pairs != 0; pairs &= pairs - 1)
            outFrom[count++] = inFirsts[k] + 2 * std::countr_zero(unsigned(pairs)) * kBlockSamples;
    }
    return count;
}

// The listed pairs (each from sample inOffset on) added into the bus (ioBus, its right channel a
// block further) and cleared, chunk after chunk, the +0 after the first inBeforeZero of them.
template <class V>
[[gnu::always_inline]] inline void addListIntoBus(float *ioBus, float *const *inFrom, int inCount,
                                                  int inBeforeZero, int inOffset, int inSamples) {
    for (int s = 0; s < inSamples; s += kChunkSamples) {
        V sums[2 * kSumsPerChannel<V>];
        loadChunk(ioBus, s, sums);
        if (inBeforeZero >= 0) {
            addPairs(inFrom, 0, inBeforeZero, inOffset + s, sums);
            addPlusZero(sums);
            addPairs(inFrom, inBeforeZero, inCount, inOffset + s, sums);
        } else {
            addPairs(inFrom, 0, inCount, inOffset + s, sums);
        }
        storeChunk(ioBus, s, sums);
    }
}

// Voice after voice, the pairs of inPairs (bit p: pair p, voice k's channels from inFirsts[k] on)
// added into one bus (ioBus, its right channel a block further) and cleared, each chunk of the bus
// held in registers meanwhile: the bus is read and written once a call instead of once a pair. A
// pair of inSilent's lane k holds +0: it adds +0 without being read, where busAdds says. The same
// sums as copyVoice.
template <class V, int kVoices>
[[gnu::always_inline]] inline void addGroupIntoBus(float *ioBus, float *const *inFirsts, Int4 inSilent,
                                                   int inPairs, int inSamples) {
    const BusAdds adds = inPairs == 0xf ? busAddsOfAllPairs(inSilent) : busAdds(inSilent, inPairs);
    const int *live = adds.live;
    const int zeroVoice = adds.zeroVoice, zeroPair = adds.zeroPair;
    if (inSamples == kChunkSamples) { // one chunk, the span of small host blocks: straight from the masks
        V sums[2 * kSumsPerChannel<V>];
        loadChunk(ioBus, 0, sums);
#pragma GCC unroll 4
        for (int k = 0; k < kVoices; ++k) {
            if (k == zeroVoice) {
                addVoicePairs(inFirsts[k], live[k] & (zeroPair - 1), 0, sums);
                addPlusZero(sums);
                addVoicePairs(inFirsts[k], live[k] & ~(zeroPair - 1), 0, sums);
            } else {
                addVoicePairs(inFirsts[k], live[k], 0, sums);
            }
        }
        storeChunk(ioBus, 0, sums);
        return;
    }
    // Longer spans: the live pairs' left channels listed in the order they go in, then chunk after
    // chunk.
    float *from[kLaneVoices * kVoiceMixerPairs];
    int beforeZero;
    const int count = listPairs(adds, kVoices, inFirsts, from, beforeZero);
    addListIntoBus<V>(ioBus, from, count, beforeZero, 0, inSamples);
}

// A kept group's pass into the main bus (every pair goes there) by the plan in its first voice's
// record (ioLead), made again where the voices' silent pairs (lane k: voice k) are not the ones it
// is for: the pairs, +0 add and order addGroupIntoBus takes for them, so the same sums.
template <class V, int kVoices>
[[gnu::always_inline]] inline void
addKeptGroup(KeptCall &ioLead, float *ioBus, ModuleProcessContext *const *inEntries,
             AM_RenderContext *const *inContexts, Int4 inSilent, int inFirst, int inSamples) {
    const Int4 planned = Int4::loadUnaligned(ioLead.planSilent);
    if (ioLead.planCount < 0 || !allBytesSet(planned == inSilent)) {
        float *bases[kVoices]; // each voice's pairs at the block's start
        for (int k = 0; k < kVoices; ++k)
            bases[k] = inContexts[k]->audioPool + inEntries[k]->inputChannel * kBlockSamples;
        ioLead.planCount =
            listPairs(busAddsOfAllPairs(inSilent), kVoices, bases, ioLead.planFrom, ioLead.planBeforeZero);
        inSilent.storeUnaligned(ioLead.planSilent);
    }
    addListIntoBus<V>(ioBus, ioLead.planFrom, ioLead.planCount, ioLead.planBeforeZero, inFirst, inSamples);
}

// A group of kVoices voices of one mixer (its data inData) whose sends are off (in the data and left
// in no voice's state) and whose pairs lie apart from the buses (in ioBuses), V's width at a time:
// every pair goes straight into its bus, so each bus takes the whole group's pairs in one pass. The
// voices' state, reports and pairs to add as copyVoice leaves them, and the same sums. False, with
// nothing done, for any other group. The voice count and whether the sends follow rows are fixed
// at compile time so that the walks over the voices unroll and each voice's pointers stay in
// registers from the checks to the adds. kKept: a group marked as kept whose last pass (sends
// without rows) found every voice's data, pairs and kept sends fit; none of those moved since, so
// they are not looked at again.
template <class V, int kVoices, bool kRowless, bool kKept = false>
[[gnu::always_inline]] inline bool
copyGroupAtOnce(const VoiceMixerData &inData, AM_RenderContext &ioBuses, int inStart, int inCount,
                ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts) {
    static_assert(kRowless || !kKept);
    const int first = inStart * kChunkSamples, last = 4 * (inStart + inCount) - 1;
    // Sends at levels of +0 (the usual patch), each voice's kept ones zeros or taken afresh, send
    // nothing; any other levels go voice by voice, where copyVoice weighs their sum itself.
    auto levelsPlusZero = [&](const AM_RenderContext &inRows) {
        const float s1 = sendLevel(inRows, inData.send1Source, inData.send1Depth, inData.send1, last);
        const float s2 = sendLevel(inRows, inData.send2Source, inData.send2Depth, inData.send2, last);
        return (std::bit_cast<uint32_t>(s1) | std::bit_cast<uint32_t>(s2)) == 0;
    };
    KeptCall &lead = keptCallOf(inEntries[0]->voiceState);
    // sends without a row: the same levels for all
    if (kRowless && !kKept && !levelsPlusZero(*inContexts[0])) {
        lead.copyGroup = 0;
        return false;
    }
    VoiceMixerVoice *voices[kVoices];
    float *firsts[kVoices];
    int silent[kLaneVoices] = {};
    uint64_t sends = 0; // every voice's kept sends as they stay after the pass
#pragma GCC unroll 4
    for (int k = 0; k < kVoices; ++k) {
        const ModuleProcessContext &entry = *inEntries[k];
        float *pool = inContexts[k]->audioPool;
        voices[k] = static_cast<VoiceMixerVoice *>(entry.voiceState);
        const VoiceMixerVoice &voice = *voices[k];
        if (!kKept) {
            if (entry.data != &inData || !pairsApart(ioBuses.audioPool, inData.outputBase, entry, pool) ||
                (!kRowless && !levelsPlusZero(*inContexts[k]))) {
                lead.copyGroup = 0;
                return false;
            }
            static_assert(offsetof(VoiceMixerVoice, send2) == offsetof(VoiceMixerVoice, send1) + 4);
            uint64_t kept; // both kept sends as one word
            std::memcpy(&kept, &voice.send1, sizeof(kept));
            kept &= 0x7fffffff7fffffffu;
            if (!voice.started && kept != 0) {
                lead.copyGroup = 0;
                return false;
            }
            sends |= kept;
        }
        if (!kKept) // a kept pass finds its pairs in its plan
            firsts[k] = pool + entry.inputChannel * kBlockSamples + first;
        silent[k] = voice.silentPairs & 0xf;
    }
    // The pass leaves the kept sends as they are: where they are zeros, the same group with the same
    // data and pairs passes these checks again (its first kept pass makes its plan).
    if (!kKept) {
        lead.copyGroup = kRowless && sends == 0 ? kVoices : 0;
        lead.planCount = -1;
    }
#pragma GCC unroll 4
    for (int k = 0; k < kVoices; ++k) {
        VoiceMixerVoice &voice = *voices[k];
        voice.started = 0;
        voice.silentPairs = 0;
        int32_t &flags = inEntries[k]->flags;
        flags |= (2 * kVoiceMixerPairs) << ModuleEntryFlag::kPlusZeroShift;
        if (voice.alive == 0) {
            flags |= ModuleEntryFlag::kVoiceSilent;
            voice.alive = kAlive;
        }
    }
    const Int4 silentLanes(silent[0], silent[1], silent[2], silent[3]);
    const int samples = inCount * kChunkSamples;
    // Bit p of busPairs[b]: pair p goes to bus b (a bus number outside 0..2 counts as the nearest).
    const Int4 buses = Int4::loadUnaligned(inData.bus), one(1);
    const int mainPairs = signBits(buses < one);
    if (mainPairs == 0xf) { // every pair on the main bus, the usual routing: one pass, its masks constants
        float *bus = channelAt(&ioBuses, inData.outputBase, first);
        if (kKept)
            addKeptGroup<V, kVoices>(lead, bus, inEntries, inContexts, silentLanes, first, samples);
        else
            addGroupIntoBus<V, kVoices>(bus, firsts, silentLanes, 0xf, samples);
        return true;
    }
    if (kKept) // other routes: each voice's pairs looked up again
        for (int k = 0; k < kVoices; ++k)
            firsts[k] = inContexts[k]->audioPool + inEntries[k]->inputChannel * kBlockSamples + first;
    const int busPairs[3] = {mainPairs, signBits(buses == one), signBits(buses > one)};
    for (int bus = 0; bus < 3; ++bus)
        if (busPairs[bus] != 0)
            addGroupIntoBus<V, kVoices>(channelAt(&ioBuses, inData.outputBase + 2 * bus, first), firsts,
                                        silentLanes, busPairs[bus], samples);
    return true;
}

// The group's voice count, sends' rows and whether its last pass is kept as compile-time choices.
template <class V, int kVoices>
[[gnu::always_inline]] inline bool
copyVoicesAtOnce(const VoiceMixerData &inData, AM_RenderContext &ioBuses, int inStart, int inCount,
                 ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts) {
    if (inData.send1Source <= 0 && inData.send2Source <= 0) {
        if ((inEntries[0]->flags & ModuleEntryFlag::kGroupKept) &&
            keptCallOf(inEntries[0]->voiceState).copyGroup == kVoices)
            return copyGroupAtOnce<V, kVoices, true, true>(inData, ioBuses, inStart, inCount, inEntries,
                                                           inContexts);
        return copyGroupAtOnce<V, kVoices, true>(inData, ioBuses, inStart, inCount, inEntries, inContexts);
    }
    return copyGroupAtOnce<V, kVoices, false>(inData, ioBuses, inStart, inCount, inEntries, inContexts);
}

} // namespace

bool VoiceMixerBody::copyGroupAvx2(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                                   AM_RenderContext *const *inContexts, int inVoices) {
    const auto &data = *static_cast<const VoiceMixerData *>(inEntries[0]->data);
    AM_RenderContext &buses = *inContexts[0];
    switch (inVoices) {
    case 4:
        return copyVoicesAtOnce<Float8, 4>(data, buses, inStart, inCount, inEntries, inContexts);
    case 3:
        return copyVoicesAtOnce<Float8, 3>(data, buses, inStart, inCount, inEntries, inContexts);
    case 2:
        return copyVoicesAtOnce<Float8, 2>(data, buses, inStart, inCount, inEntries, inContexts);
    case 1:
        return copyVoicesAtOnce<Float8, 1>(data, buses, inStart, inCount, inEntries, inContexts);
    }
    return false;
}
