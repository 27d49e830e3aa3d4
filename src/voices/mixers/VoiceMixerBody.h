#pragma once
// The voice amplifier's body for one voice's span, shared by its two compiled copies: the baseline
// one and the AVX2 one in a file of its own. The body is a template over the copy (its vector type,
// its +0 scan and where it reads a pair's gains); each file instantiates it over a type of its own
// anonymous namespace, so the two share no compiled function, and every helper here is inlined
// into the instance.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "foundation/AM_Simd.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"

namespace VoiceMixerBody {

using AM_simd::Float4;
using AM_simd::Int4;

constexpr float kFadeStep = 0.032258064f; // 1/31: a steal fades over 31 units of 16 samples
constexpr int32_t kAlive = 4;
constexpr int kBusChannels = 6; // the voice copy's buses: main, bus 1, bus 2, a stereo pair each

constexpr float kZeroRow[kControlValuesPerBlock] = {};

[[gnu::always_inline]] inline float *channelAt(AM_RenderContext *inContext, int inChannel,
                                               int inFirstSample) {
    return inContext->audioPool + inChannel * kBlockSamples + inFirstSample;
}

// The pan law's roots of the pairs in inMoved (bit p) for their positions in inPan (baseline code,
// called only when a position or a law moved).
void movePanRoots(const VoiceMixerData &inData, VoiceMixerVoice &ioVoice, int inMoved, Float4 inPan);

// What a call's voices share, from the data block and the shape of the context's rows (their count
// and the restricted source list): kept in a voice's state from call to call while those hold, and
// shared by the voices of a circuit's group that fit it.
struct MixerCall {
    const VoiceMixerData *data;
    // The context's shape it was worked out for.
    const int32_t *restrictedSources;
    int32_t restrictedSourceCount, controlRowCount;
    int start, count;
    // Rows as indices, 0 where the row reads as zeros (none, or outside the block).
    int vcaRow[kVoiceMixerPairs], panRow[kVoiceMixerPairs], modRow[kVoiceMixerPairs];
    int muted;     // bit p: pair p muted
    int sharedVca; // the four pairs' amplifier row where they share it, else -1
    float depth[kVoiceMixerPairs];
    // The first pair with pair p's amplifier (its rows and depth): the pairs of a patch mostly share one.
    int amplifierOf[kVoiceMixerPairs];
    bool oneAmplifier; // every pair on pair 0's
    bool panFixed;     // no pan row: every voice's positions are fixedPan
    Float4 fixedPan;
    Float4 pan, panDepth;
    Float4 volume; // x 0.005 under "Pan", x 0.01 under "Bal"
    Float4 panLaw; // lanes under "Pan"
    Int4 law;      // 1 "Pan", 2 "Bal", as the voice keeps it with its pan roots
    Float4 inverse;
    bool settles; // a span count whose 1 / samples is finite, so that a settled voice's gains need no ramp
    // One amplifier on one row for every pair, none muted, a span that settles: a settled voice may
    // take the held voice's steps.
    bool mayHold;
    // A number no other set-up worked out in this process carries (0 none): it stands for every
    // field above but the span's start.
    uint64_t stamp;
};

// The settings a call's set-up follows from: the data block from the pan positions to the pan laws.
constexpr size_t kSettingsFrom = offsetof(VoiceMixerData, pan);
constexpr size_t kSettingsBytes = offsetof(VoiceMixerData, bus) - kSettingsFrom;
static_assert(kSettingsBytes % 16 == 0 && offsetof(VoiceMixerData, vca) > kSettingsFrom &&
              offsetof(VoiceMixerData, balance) < kSettingsFrom + kSettingsBytes);

// A voice's last call set-up with the settings it came from, by their bits, behind the voice's state
// (16-byte aligned): a call of the same data block, settings, context shape, amplifier rows and span
// takes it as it stands, so a steady voice does not work it out at every call. A cleared record
// keeps nothing.
struct KeptCall {
    MixerCall call;
    alignas(16) unsigned char settings[kSettingsBytes];
    int32_t kept;
    int32_t onePosition; // the four pairs' amplifier positions alike: one row to look up again
    // Where the list held that row and what it held (nullptr: the position lies outside the list).
    const int32_t *listEntry;
    int32_t listRow;
    // The stamp of the set-up under which the voice last passed the held voice's checks, kept while
    // it takes no other steps (0 none): under that set-up it passes them again without looking.
    uint64_t heldUnder;
    // Kept in a group's first voice: the stamp under which the group's last lane call took all its
    // groupVoices voices through the held voice's steps on this set-up (0 none), and the voice
    // count of the copy's last group pass whose voice checks the group passes again while nothing
    // moves (0 none). Trusted only for a group the circuit marks as kept (ModuleEntryFlag::kGroupKept).
    uint64_t groupHeld;
    int32_t groupVoices;
    int32_t copyGroup;
    // The copy's plan for such a group with every pair on the main bus, made in a kept pass: the
    // voices' silent pairs it is for, the live pairs' left channels at the block's start in the
    // order they go in, and how many go in before the bus's +0 add (-1 none). planCount -1: none.
    int32_t planSilent[kLaneVoices];
    int32_t planCount, planBeforeZero;
    float *planFrom[kLaneVoices * kVoiceMixerPairs];
};
constexpr int kKeptCallRoom = sizeof(KeptCall) + 15;

[[gnu::always_inline]] inline KeptCall &keptCallOf(void *inVoiceState) {
    const auto behind = reinterpret_cast<uintptr_t>(inVoiceState) + sizeof(VoiceMixerVoice);
    return *reinterpret_cast<KeptCall *>((behind + 15) & ~uintptr_t(15));
}

[[gnu::always_inline]] inline const float *rowValues(const AM_RenderContext &inContext, int inRow) {
    return inRow != 0 ? inContext.controlValues + inRow * kControlValuesPerBlock : kZeroRow;
}

// The four pairs' pan positions (each row's first value of the block) and the pairs (bit p) whose
// position or law moved since their roots were worked out.
struct PanCheck {
    Float4 pan;
    int moved;
};

[[gnu::always_inline]] inline PanCheck panCheck(const MixerCall &inCall, const VoiceMixerVoice &inVoice,
                                                const AM_RenderContext &inContext) {
    Float4 pan = inCall.fixedPan;
    if (!inCall.panFixed) {
        const Float4 rows(
            rowValues(inContext, inCall.panRow[0])[0], rowValues(inContext, inCall.panRow[1])[0],
            rowValues(inContext, inCall.panRow[2])[0], rowValues(inContext, inCall.panRow[3])[0]);
        pan = rows * inCall.panDepth + inCall.pan;
    }
    const Int4 kept = (Int4::bitsOf(pan) == Int4::loadUnaligned(inVoice.panBits)) &
                      (inCall.law == Int4::loadUnaligned(inVoice.panLaw));
    return {pan, ~signBits(kept) & 0xf};
}

// The playing pairs' pan positions, all four at once; only a pair whose position or law moved works
// out its roots again.
[[gnu::always_inline]] inline void updatePlayingPans(const MixerCall &inCall, VoiceMixerVoice &ioVoice,
                                                     int inPlaying, const AM_RenderContext &inContext) {
    const PanCheck check = panCheck(inCall, ioVoice, inContext);
    const int moved = inPlaying & check.moved;
    if (moved != 0)
        movePanRoots(*inCall.data, ioVoice, moved, check.pan);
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
    const Float4 left = (Int4::loadUnaligned(inVoice.panLeft) == Int4::zero()).asFloat();
    // balance and left hold the lanes where the flag is clear.
    const Float4 g = inCall.volume * inVoice.fadeGain;
    const Float4 nearG = Float4::loadUnaligned(inVoice.panRootNear) * g;
    const Float4 farG = Float4::loadUnaligned(inVoice.panRootFar) * g;
    const Float4 panLeft = andNot(left, balance), panRight = left & balance;
    return {select(panLeft, g, nearG), select(balance, select(left, g, nearG), farG), panRight & farG,
            panLeft & farG};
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
    Float4 signs = Float4::zero(), inRange = Int4(-1).asFloat();
    for (int j = 0; j < 4 * inCount; j += 4) {
        const int at = 4 * inStart + j;
        const Float4 t =
            (1.0f + depth * Float4::loadUnaligned(inModRow + at)) * Float4::loadUnaligned(inVcaRow + at);
        t.store(outSpan.values + j);
        signs = signs | t;
        inRange = inRange & (t <= bound);
    }
    outSpan.plain = signBits(signs) == 0 && signBits(inRange) == 0xf;
}

// The voice's amplifiers of this span, each worked out when the first pair using it asks for it.
struct Amplifiers {
    AmplifierSpan spans[kVoiceMixerPairs];
    int filled = 0; // bit a: spans[a] holds pair a's amplifier

    [[gnu::always_inline]] const AmplifierSpan &of(const MixerCall &inCall, int inPair, int inCount,
                                                   const AM_RenderContext &inContext) {
        const int first = inCall.amplifierOf[inPair];
        AmplifierSpan &span = spans[first];
        if (!(filled & (1 << first))) {
            filled |= 1 << first;
            fillAmplifier(span, inCall.depth[first], rowValues(inContext, inCall.modRow[first]),
                          rowValues(inContext, inCall.vcaRow[first]), inCall.start, inCount);
        }
        return span;
    }
};

// One chunk's amplifier, four samples a register: group g moves from the value before it to its
// control value in four equal steps, ending on the value itself (the same operations per lane as
// one control value at a time, the four transposed into the groups' registers).
[[gnu::always_inline]] inline void chunkAmplifier(Float4 inBefore, Float4 inValues, Float4 (&outGroups)[4]) {
    // Lane g: the value before group g (lane 3 of inBefore before the first).
    const Float4 before = shuffle<0, 2, 1, 2>(shuffle<3, 3, 0, 0>(inBefore, inValues), inValues);
    const Float4 step = (inValues - before) * 0.25f;
    outGroups[0] = before + Float4(1.0f) * step;
    outGroups[1] = before + Float4(2.0f) * step;
    outGroups[2] = before + Float4(3.0f) * step;
    outGroups[3] = inValues;
    AM_simd::transpose4(outGroups[0], outGroups[1], outGroups[2], outGroups[3]);
}

// One pair's gains where its span starts and where it ends, each in every lane of V.
template <class V> struct PairGains { V fromLL, fromRR, fromLR, fromRL, toLL, toRR, toLR, toRL; };

// A held pair's gains, start and end alike, read from the voice.
template <class V>
[[gnu::always_inline]] inline PairGains<V> heldGainsOf(const VoiceMixerVoice &inVoice, int inPair) {
    const V ll(inVoice.gainLL[inPair]), rr(inVoice.gainRR[inPair]), lr(inVoice.gainLR[inPair]),
        rl(inVoice.gainRL[inPair]);
    return {ll, rr, lr, rl, ll, rr, lr, rl};
}

// Scales the pair's span by inValues (the amplifier's values of the span) from inVca on, V's width
// at a time. Sample i of the span uses gain from + (i + 1) x delta, delta = (to - from) x inInverse,
// the last one the target itself. kSteady: every delta is 0, so each gain is from + delta at every
// sample (an index times a zero delta is that zero). kHeld: the gains start and end alike and are
// finite, so each delta is +0 and the steady gain is from + 0. kExact: besides, each gain is +0 or
// normal, so from + 0 is from and the last sample's gains too.
template <class V, bool kSteady, bool kHeld = false, bool kExact = false>
[[gnu::always_inline]] inline void scalePair(const PairGains<V> &inGains, Float4 inInverse,
                                             const float *inValues, float inVca, int inCount, float *ioLeft,
                                             float *ioRight) {
    constexpr int kLanes = int(sizeof(V) / sizeof(float));
    const V fromLL = inGains.fromLL, fromRR = inGains.fromRR, fromLR = inGains.fromLR,
            fromRL = inGains.fromRL;
    const V toLL = inGains.toLL, toRR = inGains.toRR, toLR = inGains.toLR, toRL = inGains.toRL;
    V inverse;
    if constexpr (kLanes == 4)
        inverse = inInverse;
    else
        inverse = V::fromHalves(inInverse, inInverse);
    const V deltaLL = (toLL - fromLL) * inverse, deltaRR = (toRR - fromRR) * inverse;
    const V deltaLR = (toLR - fromLR) * inverse, deltaRL = (toRL - fromRL) * inverse;
    const V zero = V::zero();
    const auto steadyOf = [&](V inFrom, V inDelta) {
        return kExact ? inFrom : inFrom + (kHeld ? zero : inDelta);
    };
    const V steadyLL = steadyOf(fromLL, deltaLL), steadyRR = steadyOf(fromRR, deltaRR);
    const V steadyLR = steadyOf(fromLR, deltaLR), steadyRL = steadyOf(fromRL, deltaRL);
    // Sample numbers from 1, and the last lane alone as a mask.
    alignas(32) static constexpr float kFromOne[8] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    const V lastLane = V::loadUnaligned(kFromOne) == V(float(kLanes));
    V index = V::loadUnaligned(kFromOne);
    Float4 before = inVca;
    for (int chunk = 0; chunk < inCount; ++chunk) {
        const Float4 values = Float4::load(inValues + 4 * chunk);
        Float4 amp[4];
        chunkAmplifier(before, values, amp);
        before = values;
        for (int h = 0; h < kChunkSamples / kLanes; ++h) {
            V ll = steadyLL, rr = steadyRR, lr = steadyLR, rl = steadyRL;
            if constexpr (!kSteady) {
                ll = fromLL + index * deltaLL;
                rr = fromRR + index * deltaRR;
                lr = fromLR + index * deltaLR;
                rl = fromRL + index * deltaRL;
                index = index + V(float(kLanes));
            }
            // The span's last sample takes the targets themselves (an exact gain is its target).
            if (!kExact && h == kChunkSamples / kLanes - 1 && chunk == inCount - 1) {
                ll = select(lastLane, toLL, ll);
                rr = select(lastLane, toRR, rr);
                lr = select(lastLane, toLR, lr);
                rl = select(lastLane, toRL, rl);
            }
            V a;
            if constexpr (kLanes == 4)
                a = amp[h];
            else
                a = V::fromHalves(amp[2 * h], amp[2 * h + 1]);
            float *left = ioLeft + kChunkSamples * chunk + kLanes * h,
                  *right = ioRight + kChunkSamples * chunk + kLanes * h;
            const V l = V::loadUnaligned(left), r = V::loadUnaligned(right);
            (a * (l * ll + r * rl)).storeUnaligned(left);
            (a * (l * lr + r * rr)).storeUnaligned(right);
        }
    }
}

// scalePair for a pair whose gains may or may not be steady.
template <class V>
[[gnu::always_inline]] inline void scaleSpanPair(const PairGains<V> &inGains, bool inSteady, Float4 inInverse,
                                                 const float *inValues, float inVca, int inCount,
                                                 float *ioLeft, float *ioRight) {
    if (inSteady)
        scalePair<V, true>(inGains, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
    else
        scalePair<V, false>(inGains, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
}

// What the pairs of a span start from: their gains from, per sample and to (lane p pair p), and the
// pairs (bit p) whose gains and amplifier state are plain.
struct PairSpan {
    PairLanes from, target;
    int plain, steady;
};

// Every pair's gains as each pair's own span works them out. Sample i of the span uses gain
// stored + (i + 1) x (target - stored) / n.
// Lanes with no sign bit set and not above the bound (which not a number fails too), as a mask.
[[gnu::always_inline]] inline int plainLanes(Float4 inSigns, Float4 inRange) {
    return ~signBits(inSigns) & signBits(inRange);
}

// Whether the call's volumes and pan laws are the ones the voice's gains were kept for, to the bit.
[[gnu::always_inline]] inline bool keptVolumesAndLaws(const MixerCall &inCall,
                                                      const VoiceMixerVoice &inVoice) {
    return allBytesSet((Int4::bitsOf(inCall.volume) == Int4::loadUnaligned(inVoice.keptVolume)) &
                       (inCall.law == Int4::loadUnaligned(inVoice.keptLaw)));
}

// A settled voice's span, where its volumes and laws are the kept ones: its gains are their own
// targets, so each pair's ramp is (target - target) / n, 0 where the gains are finite (as kept),
// and only the amplifier state's part of plain is new.
[[gnu::always_inline]] inline bool settledSpan(const MixerCall &inCall, const VoiceMixerVoice &inVoice,
                                               PairSpan &outSpan) {
    if (!inVoice.settled || !inCall.settles || !keptVolumesAndLaws(inCall, inVoice))
        return false;
    outSpan.from = {Float4::loadUnaligned(inVoice.gainLL), Float4::loadUnaligned(inVoice.gainRR),
                    Float4::loadUnaligned(inVoice.gainLR), Float4::loadUnaligned(inVoice.gainRL)};
    outSpan.target = outSpan.from;
    outSpan.steady = inVoice.settledSteady;
    const Float4 vca = Float4::loadUnaligned(inVoice.vca);
    outSpan.plain = inVoice.settledPlain & plainLanes(vca, vca <= Float4(1e30f));
    return true;
}

// After a span that ends every pair on its targets the voice is settled on them.
[[gnu::always_inline]] inline void settle(const MixerCall &inCall, const PairLanes &inTarget, int inPlaying,
                                          VoiceMixerVoice &ioVoice) {
    ioVoice.settled = inPlaying == 0xf;
    if (!ioVoice.settled)
        return;
    const Float4 zero = Float4::zero(), bound = 1e30f;
    const PairLanes &t = inTarget;
    ioVoice.settledSteady = signBits((t.ll - t.ll == zero) & (t.rr - t.rr == zero) & (t.lr - t.lr == zero) &
                                     (t.rl - t.rl == zero));
    ioVoice.settledPlain = plainLanes(t.ll | t.rr | t.lr | t.rl,
                                      (t.ll <= bound) & (t.rr <= bound) & (t.lr <= bound) & (t.rl <= bound));
    const auto exact = [&](Float4 inGain) { // +0, or normal and not above the bound
        return ((inGain >= Float4(std::numeric_limits<float>::min())) & (inGain <= bound)) |
               (Int4::bitsOf(inGain) == Int4::zero()).asFloat();
    };
    ioVoice.settledExact = signBits(exact(t.ll) & exact(t.rr) & exact(t.lr) & exact(t.rl));
    inCall.volume.storeUnaligned(ioVoice.keptVolume);
    inCall.law.storeUnaligned(ioVoice.keptLaw);
}

[[gnu::always_inline]] inline PairSpan pairSpan(const MixerCall &inCall, VoiceMixerVoice &ioVoice,
                                                int inPlaying, bool inJump) {
    PairSpan span;
    if (settledSpan(inCall, ioVoice, span))
        return span;
    const VoiceMixerVoice &inVoice = ioVoice;
    span.target = pairTargets(inCall, inVoice);
    span.from = {Float4::loadUnaligned(inVoice.gainLL), Float4::loadUnaligned(inVoice.gainRR),
                 Float4::loadUnaligned(inVoice.gainLR), Float4::loadUnaligned(inVoice.gainRL)};
    if (inJump)
        span.from = span.target;
    const Float4 inverse = inCall.inverse;
    const PairLanes &from = span.from, &target = span.target;
    // Gains that stay where they are (no pan, volume or fade change) need no ramp.
    const Float4 zero = Float4::zero();
    span.steady =
        signBits(((target.ll - from.ll) * inverse == zero) & ((target.rr - from.rr) * inverse == zero) &
                 ((target.lr - from.lr) * inverse == zero) & ((target.rl - from.rl) * inverse == zero));
    // Plain: no sign bit set and not above the bound (which not a number fails too).
    const Float4 vca = Float4::loadUnaligned(inVoice.vca), bound = 1e30f;
    const Float4 signs =
        from.ll | from.rr | from.lr | from.rl | target.ll | target.rr | target.lr | target.rl | vca;
    const Float4 inRange = (from.ll <= bound) & (from.rr <= bound) & (from.lr <= bound) & (from.rl <= bound) &
                           (target.ll <= bound) & (target.rr <= bound) & (target.lr <= bound) &
                           (target.rl <= bound) & (vca <= bound);
    span.plain = plainLanes(signs, inRange);
    settle(inCall, span.target, inPlaying, ioVoice);
    return span;
}

// The span's gains of every pair: rows ll, rr, lr, rl where they start, then the same where they end.
using SpanGains = float[8][kVoiceMixerPairs];

[[gnu::always_inline]] inline void storeSpanGains(const PairSpan &inSpan, SpanGains &outGains) {
    const Float4 *rows[8] = {&inSpan.from.ll,   &inSpan.from.rr,   &inSpan.from.lr,   &inSpan.from.rl,
                             &inSpan.target.ll, &inSpan.target.rr, &inSpan.target.lr, &inSpan.target.rl};
    for (int i = 0; i < 8; ++i)
        rows[i]->store(outGains[i]);
}

// Every bit of lane p set where bit p of inPairs is.
[[gnu::always_inline]] inline Float4 pairLanes(int inPairs) {
    return ((Int4(inPairs) & Int4(1, 2, 4, 8)) > Int4::zero()).asFloat();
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
template <class Copy>
[[gnu::always_inline]] inline int renderPairs(const MixerCall &inCall, VoiceMixerVoice &ioVoice,
                                              int inPlaying, bool inJump, float *ioFirst,
                                              const AM_RenderContext &inContext) {
    const int count = Copy::chunks(inCall);
    // Scanned first, while nothing else is at hand.
    const int zeroPairs = Copy::plusZeroPairs(ioFirst, inPlaying, count * kChunkSamples);
    updatePlayingPans(inCall, ioVoice, inPlaying, inContext);
    const PairSpan span = pairSpan(inCall, ioVoice, inPlaying, inJump);
    const int plusZero = zeroPairs & span.plain;
    Amplifiers amplifiers;
    typename Copy::Scaler scaler(span);
    int silent = 0;
    if (inCall.oneAmplifier) { // the pairs of a patch mostly share one: the silent ones all at once
        const AmplifierSpan &amplifier = amplifiers.of(inCall, 0, count, inContext);
        silent = amplifier.plain ? plusZero : 0;
        const Float4 before = Float4::loadUnaligned(ioVoice.vca);
        select(pairLanes(inPlaying), Float4(amplifier.values[4 * count - 1]), before)
            .storeUnaligned(ioVoice.vca);
        alignas(16) float vca[kVoiceMixerPairs];
        before.store(vca);
        for (int pairs = inPlaying & ~silent; pairs != 0; pairs &= pairs - 1) {
            const int pair = std::countr_zero(static_cast<unsigned>(pairs));
            float *left = ioFirst + 2 * pair * kBlockSamples, *right = left + kBlockSamples;
            scaler.scale(pair, inCall.inverse, (span.steady & (1 << pair)) != 0, amplifier.values, vca[pair],
                         count, left, right);
        }
        storeTargets(span.target, inPlaying, ioVoice);
        return silent;
    }
    for (int pairs = inPlaying; pairs != 0; pairs &= pairs - 1) {
        const int pair = std::countr_zero(static_cast<unsigned>(pairs));
        const AmplifierSpan &amplifier = amplifiers.of(inCall, pair, count, inContext);
        const float vca = ioVoice.vca[pair];
        ioVoice.vca[pair] = amplifier.values[4 * count - 1];
        if ((plusZero & (1 << pair)) && amplifier.plain) {
            silent |= 1 << pair;
            continue;
        }
        float *left = ioFirst + 2 * pair * kBlockSamples, *right = left + kBlockSamples;
        scaler.scale(pair, inCall.inverse, (span.steady & (1 << pair)) != 0, amplifier.values, vca, count,
                     left, right);
    }
    storeTargets(span.target, inPlaying, ioVoice);
    return silent;
}

// The voice's start or its steal fade as the span begins; true when its gains jump to their targets.
[[gnu::always_inline]] inline bool beginSpan(const VoiceMixerData &inData, VoiceMixerVoice &ioVoice,
                                             int inCount, ModuleProcessContext &ioEntry) {
    if (ioVoice.started) {
        ioVoice.alive = kAlive;
        ioVoice.settled = 0;
        std::memset(ioVoice.gainLL, 0, sizeof ioVoice.gainLL);
        std::memset(ioVoice.gainRR, 0, sizeof ioVoice.gainRR);
        std::memset(ioVoice.gainLR, 0, sizeof ioVoice.gainLR);
        std::memset(ioVoice.gainRL, 0, sizeof ioVoice.gainRL);
        std::memset(ioVoice.vca, 0, sizeof ioVoice.vca);
        return inData.attackSmooth == 0;
    }
    if (ioVoice.fadeCount != 0) {
        ioVoice.settled = 0;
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

// Whether a settled voice may take the held voice's steps under the call, as far as its own state
// and the set-up tell: every pair on one amplifier, no start or fade, every gain steady and kept for
// the call's volumes and laws.
[[gnu::always_inline]] inline bool mayHoldVoice(const MixerCall &inCall, const VoiceMixerVoice &inVoice) {
    return inCall.mayHold && inVoice.settled && !inVoice.started && inVoice.fadeCount == 0 &&
           inVoice.settledSteady == 0xf && keptVolumesAndLaws(inCall, inVoice);
}

// A settled voice's span with every pair playing on one amplifier and no pan moved: each pair's
// gains start and end on the kept ones and need no ramp, so the span is the +0 scan, the amplifier
// and the scaling of the pairs with a signal, as renderPairs gives it. False, with nothing changed,
// where any of that does not hold: the voice then takes every step. A voice that passed under this
// very set-up (its kept record's heldUnder) and took no other steps since still passes mayHoldVoice,
// and its pans still hold where no row moves them: only the amplifier row's value is looked at again.
template <class Copy>
[[gnu::always_inline]] inline bool mixHeldVoice(const MixerCall &inCall, VoiceMixerVoice &ioVoice,
                                                KeptCall &ioKept, const ModuleProcessContext &inEntry,
                                                AM_RenderContext &inContext) {
    const bool known = ioKept.heldUnder == inCall.stamp;
    if (!known && !mayHoldVoice(inCall, ioVoice))
        return false;
    // Every pair plays (playingPairs with one row and none muted).
    const int row = inCall.sharedVca;
    const bool live = inContext.rowMarks && inContext.rowMarks[row] != 0;
    const int count = Copy::chunks(inCall);
    if (count < 1 ||
        (!live && inContext.controlValues[row * kControlValuesPerBlock + 4 * inCall.start] == 0.0f) ||
        (!(known && inCall.panFixed) && panCheck(inCall, ioVoice, inContext).moved != 0))
        return false;
    ioKept.heldUnder = inCall.stamp;
    const Float4 before = Float4::loadUnaligned(ioVoice.vca);
    AmplifierSpan amplifier;
    const float *amplifierRow = inContext.controlValues + row * kControlValuesPerBlock; // mayHold: not 0
    fillAmplifier(amplifier, inCall.depth[0], rowValues(inContext, inCall.modRow[0]), amplifierRow,
                  inCall.start, count);
    // Only pairs whose gains and amplifier are plain can pass as +0: the scan looks at those alone.
    const int plain =
        amplifier.plain ? ioVoice.settledPlain & plainLanes(before, before <= Float4(1e30f)) : 0;
    // The voice's pairs, looked up once the checks have passed.
    float *ioFirst = channelAt(&inContext, inEntry.inputChannel, inCall.start * kChunkSamples);
    const int silent = plain != 0 ? Copy::plusZeroPairs(ioFirst, plain, count * kChunkSamples) : 0;
    Float4(amplifier.values[4 * count - 1]).storeUnaligned(ioVoice.vca);
    alignas(16) float vca[kVoiceMixerPairs];
    before.store(vca);
    for (int pairs = 0xf & ~silent; pairs != 0; pairs &= pairs - 1) {
        const int pair = std::countr_zero(static_cast<unsigned>(pairs));
        float *left = ioFirst + 2 * pair * kBlockSamples;
        using V = typename Copy::Vector;
        const PairGains<V> gains = heldGainsOf<V>(ioVoice, pair);
        if (ioVoice.settledExact & (1 << pair))
            scalePair<V, true, true, true>(gains, inCall.inverse, amplifier.values, vca[pair], count, left,
                                           left + kBlockSamples);
        else
            scalePair<V, true, true>(gains, inCall.inverse, amplifier.values, vca[pair], count, left,
                                     left + kBlockSamples);
    }
    ioVoice.silentPairs = silent;
    return true;
}

// One voice's span.
template <class Copy>
[[gnu::always_inline]] inline void mixVoiceIn(const MixerCall &inCall, ModuleProcessContext &ioEntry,
                                              AM_RenderContext &ioContext) {
    VoiceMixerVoice &voice = *static_cast<VoiceMixerVoice *>(ioEntry.voiceState);
    float *first = channelAt(&ioContext, ioEntry.inputChannel, inCall.start * kChunkSamples);
    const bool jump = beginSpan(*inCall.data, voice, Copy::chunks(inCall), ioEntry);
    const int playing = playingPairs(inCall, ioContext);
    voice.silentPairs = playing ? renderPairs<Copy>(inCall, voice, playing, jump, first, ioContext) : 0;
    const int n = Copy::chunks(inCall) * kChunkSamples;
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

// Whether a call worked out for one context holds for another (the voices of a group each have a
// context of their own, copied from the shared one).
[[gnu::always_inline]] inline bool fitsContext(const MixerCall &inCall, const void *inData,
                                               const AM_RenderContext &inContext) {
    return inData == inCall.data && inContext.controlRowCount == inCall.controlRowCount &&
           inContext.restrictedSources == inCall.restrictedSources &&
           inContext.restrictedSourceCount == inCall.restrictedSourceCount;
}

// One voice's span through the held voice's steps where they hold, else through inSteps (the
// copy's mixVoiceIn, kept out of line so the held voice's steps stay lean).
// Returns whether the voice took the held voice's steps.
template <class Copy, class Steps>
[[gnu::always_inline]] inline bool mixVoiceHeldFirst(const MixerCall &inCall, ModuleProcessContext &ioEntry,
                                                     AM_RenderContext &ioContext, Steps inSteps) {
    KeptCall &kept = keptCallOf(ioEntry.voiceState);
    if (mixHeldVoice<Copy>(inCall, *static_cast<VoiceMixerVoice *>(ioEntry.voiceState), kept, ioEntry,
                           ioContext))
        return true;
    kept.heldUnder = 0; // the other steps may change what the held voice's checks read
    inSteps(inCall, ioEntry, ioContext);
    return false;
}

// Voices of one call's set-up (entry and context k for voice k), each through the held voice's steps
// or every step, in the copy's form: a run of processVoicesIn. The first
// voice is the one the set-up was worked out for; the run ends before a voice it does not fit.
// Returns the voices rendered; ioHeld stays true while every one took the held voice's steps.
template <class Copy, class Steps>
[[gnu::always_inline]] inline int mixVoicesIn(const MixerCall &inCall, ModuleProcessContext *const *inEntries,
                                              AM_RenderContext *const *inContexts, int inVoices,
                                              Steps inSteps, bool &ioHeld) {
    ModuleProcessContext *entry = inEntries[0];
    AM_RenderContext *context = inContexts[0];
    for (int k = 1;; ++k) { // each voice's entry and context read once
        ioHeld &= mixVoiceHeldFirst<Copy>(inCall, *entry, *context, inSteps);
        if (k == inVoices)
            return k;
        entry = inEntries[k];
        context = inContexts[k];
        if (!fitsContext(inCall, entry->data, *context))
            return k;
    }
}

// Worked out afresh into the voice's kept record, with a new stamp (baseline code).
void keepMixerCall(KeptCall &outKept, const VoiceMixerData &inData, const AM_RenderContext &inContext,
                   int inStart, int inCount);
// Whether the kept record's amplifier rows, for pairs on positions of their own, still hold for
// the context (baseline code).
bool sameAmplifierRows(const KeptCall &inKept, const VoiceMixerData &inData,
                       const AM_RenderContext &inContext);

// The call's set-up from the voice's kept record where its inputs are the kept ones (the restricted
// list's rows looked up again: the list may change in place; the span's start moves only the start),
// else worked out and kept. The settings are compared in the copy's form.
template <class Copy>
[[gnu::always_inline]] inline const MixerCall &
keptMixerCallIn(void *ioVoiceState, const VoiceMixerData &inData, const AM_RenderContext &inContext,
                int inStart, int inCount) {
    KeptCall &kept = keptCallOf(ioVoiceState);
    MixerCall &call = kept.call;
    // Where the four pairs share a position, whether the list still holds the kept row there.
    if (kept.kept && call.count == inCount && fitsContext(call, &inData, inContext) &&
        Copy::sameSettings(kept, inData) &&
        (kept.onePosition ? !kept.listEntry || *kept.listEntry == kept.listRow
                          : sameAmplifierRows(kept, inData, inContext))) {
        call.start = inStart;
        return call;
    }
    keepMixerCall(kept, inData, inContext, inStart, inCount);
    return call;
}

// Whether a kept group's set-up (in its first voice's record) still holds for the call: the span's
// count and each context's shape are read again (the kept-group mark covers neither), and the
// restricted list's one entry (one load; the list itself is rebuilt only with the parameter table,
// which resets every module).
[[gnu::always_inline]] inline bool keptGroupFits(const KeptCall &inKept, int inCount,
                                                 AM_RenderContext *const *inContexts, int inVoices) {
    const MixerCall &call = inKept.call;
    if (inKept.groupHeld == 0 || inKept.groupHeld != call.stamp || inKept.groupVoices != inVoices ||
        call.count != inCount || !inKept.onePosition ||
        (inKept.listEntry && *inKept.listEntry != inKept.listRow))
        return false;
    for (int k = 0; k < inVoices; ++k)
        if (inContexts[k]->controlRowCount != call.controlRowCount ||
            inContexts[k]->restrictedSourceCount != call.restrictedSourceCount)
            return false;
    return true;
}

// A group the circuit marks as the one of its last call, which then took every voice through the
// held voice's steps in one run: the same data, settings and contexts, so the set-up is the kept
// one and each voice goes straight to the held voice's steps (its own held record, rows, marks,
// pans and pairs still looked at), any that no longer passes through every step. False, with
// nothing done, where the record does not fit.
template <class Copy, class Steps>
[[gnu::always_inline]] inline bool
mixKeptGroup(int inStart, int inCount, ModuleProcessContext *const *inEntries,
             AM_RenderContext *const *inContexts, int inVoices, Steps inSteps) {
    KeptCall &lead = keptCallOf(inEntries[0]->voiceState);
    if (!keptGroupFits(lead, inCount, inContexts, inVoices))
        return false;
    lead.call.start = inStart;
    bool held = true;
    for (int k = 0; k < inVoices; ++k)
        held &= mixVoiceHeldFirst<Copy>(lead.call, *inEntries[k], *inContexts[k], inSteps);
    if (!held)
        lead.groupHeld = 0;
    return true;
}

// Runs of voices that share a set-up (kept in the first one's state from call to call), each in
// the copy's form: the body of processVoicesAvx2 and of the baseline one.
template <class Copy, class Steps>
[[gnu::always_inline]] inline void
processVoicesIn(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                AM_RenderContext *const *inContexts, int inVoices, Steps inSteps) {
    if (inVoices == 1) { // a lone voice: no group to keep or take
        const auto &data = *static_cast<const VoiceMixerData *>(inEntries[0]->data);
        mixVoiceHeldFirst<Copy>(
            keptMixerCallIn<Copy>(inEntries[0]->voiceState, data, *inContexts[0], inStart, inCount),
            *inEntries[0], *inContexts[0], inSteps);
        return;
    }
    if ((inEntries[0]->flags & ModuleEntryFlag::kGroupKept) &&
        mixKeptGroup<Copy>(inStart, inCount, inEntries, inContexts, inVoices, inSteps))
        return;
    bool held = true;
    int runs = 0;
    for (int first = 0; first < inVoices; ++runs) {
        const auto &data = *static_cast<const VoiceMixerData *>(inEntries[first]->data);
        const MixerCall &call =
            keptMixerCallIn<Copy>(inEntries[first]->voiceState, data, *inContexts[first], inStart, inCount);
        first +=
            mixVoicesIn<Copy>(call, inEntries + first, inContexts + first, inVoices - first, inSteps, held);
    }
    // What a kept group may take again: one set-up, every voice held (the first's kept stamp).
    KeptCall &lead = keptCallOf(inEntries[0]->voiceState);
    lead.groupHeld = held && runs == 1 ? lead.call.stamp : 0;
    lead.groupVoices = inVoices;
}

// The AVX2 copy's voices, the entry points of its file (only where the processor has AVX2): a span's
// voices, and the lane form the mixer hands out while that copy is in use, so that a group call
// goes straight in.
void processVoicesAvx2(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                       AM_RenderContext *const *inContexts, int inVoices);
void processLanesAvx2(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                      AM_RenderContext *const *inContexts, int inVoices);

// The voice copy's AVX2 adds (in VoiceMixerWide.cpp too): the pairs of inPairs (bit p; pair p's
// channels 2p and 2p + 1 from ioFirst on) added into their destinations (inTo[p], its right channel
// a block further) and cleared.
void addAndClearPairsAvx2(float *const *inTo, float *ioFirst, int inPairs, int inSamples);
// The copy's AVX2 group pass (VoiceCopyWide.cpp): a group of up to four voices into the buses at
// once, false with nothing done where the group cannot go so.
bool copyGroupAvx2(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                   AM_RenderContext *const *inContexts, int inVoices);
// The baseline copy's checks the AVX2 one calls: whether the buses (in inBuses from channel
// inBusesFrom on, and the send scratch, a block of its own) lie apart from the voice's pairs in
// inPairs; and a send's level at the span's end, from its row (in inRows), depth and amount.
bool pairsApart(const float *inBuses, int inBusesFrom, const ModuleProcessContext &inEntry,
                const float *inPairs);
float sendLevel(const AM_RenderContext &inRows, int inSource, float inDepth, float inAmount, int inLast);

} // namespace VoiceMixerBody
