// The voice amplifier and the voice copy: their stored tables and process functions.

#include "voices/mixers/AM_KestrelVoiceMixer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "AudioModulesFrame/AM_CircuitObject.h"
#include "foundation/AM_Simd.h"
#include "foundation/LaneCopyChoice.h"
#include "voices/mixers/MixerLaneRows.h"
#include "voices/mixers/VoiceMixerBody.h"

using AM_simd::Float4;

namespace {

using FlagSet::kHidden;
using FlagSet::kModulatedUnpublished;
using FlagSet::kSourceSelector;
using FlagSet::sourceKind;
using VoiceMixerBody::channelAt;
using VoiceMixerBody::chunkAmplifier;
using VoiceMixerBody::heldRampOf;
using VoiceMixerBody::kAlive;
using VoiceMixerBody::KeptCall;
using VoiceMixerBody::keptCallOf;
using VoiceMixerBody::kKeptCallRoom;
using VoiceMixerBody::kSettingsBytes;
using VoiceMixerBody::kSettingsFrom;
using VoiceMixerBody::kZeroRow;
using VoiceMixerBody::MixerCall;
using VoiceMixerBody::mixVoiceIn;
using VoiceMixerBody::PairGains;
using VoiceMixerBody::PairRamp;
using VoiceMixerBody::PairSpan;
using VoiceMixerBody::processLanesAvx2;
using VoiceMixerBody::processVoicesAvx2;
using VoiceMixerBody::processVoicesIn;
using VoiceMixerBody::rampOf;
using VoiceMixerBody::SpanGains;
using VoiceMixerBody::storeSpanGains;
using VoiceMixerBody::withLastLane;

// Rows 1-28: seven rows per pair.
constexpr int kFirstPairRow = 1;
constexpr int kPairRows = 7;
constexpr int kMuteRow = 29, kBalanceRow = 33, kBusRow = 37;

const ValueNameList kPanningNames[] = {{"Pan"}, {"Bal"}};
const ValueNameList kBusNames[] = {{"main"}, {"bus1"}, {"bus2"}};

constexpr auto kVoiceMixerRows = [] {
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
static_assert(rowsInOrder(kVoiceMixerRows));

constexpr int32_t kStealUnits = 32;

// 1 / samples of a span of n chunks, as the division gives it.
constexpr auto kInverseSamples = [] {
    std::array<float, kChunksPerBlock + 1> inverse{};
    for (int n = 1; n <= kChunksPerBlock; ++n)
        inverse[size_t(n)] = 1.0f / static_cast<float>(n * kChunkSamples);
    return inverse;
}();

// Row inRow's 16 control values (0 "none" and rows outside the block read as zeros).
const float *voiceMixerControlRow(const AM_RenderContext *inContext, int inRow) {
    if (inRow <= 0 || inRow >= inContext->controlRowCount)
        return kZeroRow;
    return inContext->controlValues + inRow * kControlValuesPerBlock;
}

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
    call.restrictedSources = inContext.restrictedSources;
    call.restrictedSourceCount = inContext.restrictedSourceCount;
    call.controlRowCount = inContext.controlRowCount;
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
    call.settles = inCount >= 1 && inCount <= kChunksPerBlock;
    call.mayHold = call.oneAmplifier && call.settles && call.sharedVca > 0 && call.muted == 0;
    call.stamp = 0;
    return call;
}

bool sameSettings(const KeptCall &inKept, const VoiceMixerData &inData) {
    const auto *now = reinterpret_cast<const unsigned char *>(&inData) + kSettingsFrom;
    __m128i same = _mm_set1_epi32(-1);
    for (size_t at = 0; at < kSettingsBytes; at += 16)
        same = _mm_and_si128(
            same, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(now + at)),
                                  _mm_load_si128(reinterpret_cast<const __m128i *>(inKept.settings + at))));
    return _mm_movemask_epi8(same) == 0xffff;
}

// The last stamp handed out; set-ups of every instance draw from it, on any audio thread.
std::atomic<uint64_t> theLastStamp{0};

} // namespace

void VoiceMixerBody::keepMixerCall(KeptCall &outKept, const VoiceMixerData &inData,
                                   const AM_RenderContext &inContext, int inStart, int inCount) {
    outKept.call = mixerCall(inData, inContext, inStart, inCount);
    outKept.call.stamp = theLastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    std::memcpy(outKept.settings, reinterpret_cast<const unsigned char *>(&inData) + kSettingsFrom,
                kSettingsBytes);
    outKept.kept = 1;
    outKept.onePosition = allLanesEqual(_mm_loadu_si128(reinterpret_cast<const __m128i *>(inData.vca)));
    const int position = inData.vca[0];
    const bool listed =
        inContext.restrictedSources && position >= 0 && position < inContext.restrictedSourceCount;
    outKept.listEntry = listed ? inContext.restrictedSources + position : nullptr;
    outKept.listRow = listed ? *outKept.listEntry : 0;
}

bool VoiceMixerBody::sameAmplifierRows(const KeptCall &inKept, const VoiceMixerData &inData,
                                       const AM_RenderContext &inContext) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(
               amplifierRows(inData, inContext),
               _mm_load_si128(reinterpret_cast<const __m128i *>(inKept.call.vcaRow)))) == 0xffff;
}

namespace {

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

} // namespace

void VoiceMixerBody::movePanRoots(const VoiceMixerData &inData, VoiceMixerVoice &ioVoice, int inMoved,
                                  Float4 inPan) {
    ioVoice.settled = 0;
    alignas(16) float pans[kVoiceMixerPairs];
    inPan.store(pans);
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
        if (inMoved & (1 << pair))
            updatePanRoots(inData, ioVoice, pair, pans[pair]);
}

namespace {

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

// Scales the pair's span by inValues (the amplifier's values of the span) from inVca on. Sample i of
// the span uses gain from + (i + 1) x delta, the last one the target itself. With kSteady every
// delta is 0, so each gain is from + delta at every sample (an index times a zero delta is that
// zero), computed once.
template <bool kSteady>
void scalePairNarrow(const PairRamp &inRamp, const float *inValues, float inVca, int inCount, float *ioLeft,
                     float *ioRight) {
    const PairGains &from = inRamp.from, &delta = inRamp.delta, &target = inRamp.target;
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

// The baseline copy: its +0 scan and its scaling four samples a register.
struct Sse2Copy {
    [[gnu::always_inline]] static int chunks(const MixerCall &inCall) { return inCall.count; }
    [[gnu::always_inline]] static bool sameSettings(const KeptCall &inKept, const VoiceMixerData &inData) {
        return ::sameSettings(inKept, inData);
    }
    [[gnu::always_inline]] static int plusZeroPairs(const float *inFirst, int inPairs, int inSamples) {
        int zero = 0;
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
            const float *left = inFirst + 2 * pair * kBlockSamples;
            if ((inPairs & (1 << pair)) && allPlusZero(left, left + kBlockSamples, inSamples))
                zero |= 1 << pair;
        }
        return zero;
    }
    // Scales a voice's pairs by the span's gains, written into rows the first time a pair asks.
    struct Scaler {
        explicit Scaler(const PairSpan &inSpan) : mySpan(inSpan) {}
        [[gnu::always_inline]] void scale(int inPair, Float4 inInverse, bool inSteady, const float *inValues,
                                          float inVca, int inCount, float *ioLeft, float *ioRight) {
            if (!myStored) {
                storeSpanGains(mySpan, myGains);
                myStored = true;
            }
            const PairRamp ramp = rampOf(myGains, inPair, inInverse);
            if (inSteady)
                scalePairNarrow<true>(ramp, inValues, inVca, inCount, ioLeft, ioRight);
            else
                scalePairNarrow<false>(ramp, inValues, inVca, inCount, ioLeft, ioRight);
        }
        const PairSpan &mySpan;
        alignas(16) SpanGains myGains;
        bool myStored = false;
    };
    // A held pair: the voice's gains are where it starts and ends.
    [[gnu::always_inline]] static void scaleHeld(const VoiceMixerVoice &inVoice, int inPair, bool,
                                                 Float4 inInverse, const float *inValues, float inVca,
                                                 int inCount, float *ioLeft, float *ioRight) {
        scalePairNarrow<true>(heldRampOf(inVoice, inPair, inInverse), inValues, inVca, inCount, ioLeft,
                              ioRight);
    }
};

// The voice's span in the baseline copy; the AVX2 copy (its +0 scans and scaling eight samples a
// register, every operation VEX-encoded) lives in a file of its own: the same operations in the
// same order, so the same bits.
[[gnu::noinline]] void mixVoiceSteps(const MixerCall &inCall, ModuleProcessContext &ioEntry,
                                     AM_RenderContext &ioContext) {
    mixVoiceIn<Sse2Copy>(inCall, ioEntry, ioContext);
}

[[gnu::noinline]] void processVoicesPlain(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                                          AM_RenderContext *const *inContexts, int inVoices) {
    processVoicesIn<Sse2Copy>(inStart, inCount, inEntries, inContexts, inVoices, &mixVoiceSteps);
}

// Written on the set-up thread (the first voice amplifier made) before any voice renders.
LaneCopyChoice theCopyChoice(
    "Voice amplifier: the voice body and the voice copy run the AVX2 copy, eight samples a register",
    "Voice amplifier: the voice body and the voice copy run the SSE2 copy, four samples a register");

// What a voice's record keeps of held steps and group passes, dropped.
void forgetKeptSteps(KeptCall &ioKept) {
    ioKept.heldUnder = 0;
    ioKept.groupHeld = 0;
    ioKept.copyGroup = 0;
    ioKept.planCount = -1;
}

bool wideCopy() {
    return theCopyChoice.chosen() == LaneCopy::kAvx2;
}

void processVoices(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                   AM_RenderContext *const *inContexts, int inVoices) {
    if (wideCopy())
        processVoicesAvx2(inStart, inCount, inEntries, inContexts, inVoices);
    else
        processVoicesPlain(inStart, inCount, inEntries, inContexts, inVoices);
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
    setup(AM_Type_PerVoice | AM_Type_AudioModule, static_cast<int>(kVoiceMixerRows.size()), inChannels, 0, 0);
}

int AM_KestrelVoiceMixer::getVoiceStateSize() {
    return static_cast<int>(sizeof(VoiceMixerVoice)) + kKeptCallRoom;
}

void AM_KestrelVoiceMixer::initData(AM_RenderContext *) {
    if (myVoiceState) {
        static_cast<VoiceMixerVoice *>(myVoiceState)->started = 1;
        forgetKeptSteps(keptCallOf(myVoiceState));
    }
    auto *data = static_cast<VoiceMixerData *>(myData);
    data->outputBase = myOutputBase;
    data->channelCount = myNumChannels;
}

ModuleTable AM_KestrelVoiceMixer::moduleTable() {
    return kVoiceMixerRows;
}

void AM_KestrelVoiceMixer::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inVoice < 0 || inVoice >= myVoiceCount || !myVoiceState)
        return;
    auto *voice = static_cast<VoiceMixerVoice *>(voiceStateOf(inVoice));
    forgetKeptSteps(keptCallOf(voice)); // a start or fade is for the full steps to take
    if (inEvent == VoiceEvent::kStart) {
        voice->started = 1;
        voice->settled = 0;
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

// The lane form of the compiled copy in use (useWideCopy moves the routing, so circuits ask again).
ModuleLaneProcessFn AM_KestrelVoiceMixer::getLaneProcessFunction(ModuleProcessFn inProcess) {
    if (inProcess != &process)
        return nullptr;
    return wideCopy() ? &processLanesAvx2 : &processLanes;
}

void AM_KestrelVoiceMixer::reset(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v) {
        auto *voice = static_cast<VoiceMixerVoice *>(voiceStateOf(v));
        voice->started = 1;
        voice->fadeCount = 0;
        voice->silentPairs = 0;
        voice->settled = 0;
        forgetKeptSteps(keptCallOf(voice));
    }
}

void AM_KestrelVoiceMixer::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext) {
    processVoices(*inStart, *inCount, &inEntry, &inContext, 1);
}

bool AM_KestrelVoiceMixer::useWideCopy(bool inWide) {
    // Chosen first, so a voice amplifier made later keeps the copy asked for here.
    theCopyChoice.chooseOnce();
    theCopyChoice.use(inWide ? LaneCopy::kAvx2 : LaneCopy::kSse2);
    // The copy's lane form follows the choice, and circuits keep the lane forms they were handed
    // until the routing moves.
    AM_CircuitObject::routingChanged();
    return wideCopy();
}

// Runs of voices that share a set-up (kept in the first one's state from call to call); each voice
// then takes the one-voice form's steps on its own state, rows and channels.
void AM_KestrelVoiceMixer::processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                        AM_RenderContext *const *inContexts, int inVoices) {
    processVoices(*inStart, *inCount, inEntries, inContexts, inVoices);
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
    // Destinations (bits) a +0 pair went into since anything else was added there, so they hold no
    // -0 (adding +0 to anything else gives it back to the bit) and the next silent pairs leave them
    // alone. Any other sum may underflow to -0 under flush-to-zero, so it clears its destination.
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

// Whether the buses (in inBuses from channel inBusesFrom on, and the send scratch, a block of its
// own) lie apart from the voice's pairs in inPairs.
bool pairsApart(const float *inBuses, int inBusesFrom, const ModuleProcessContext &inEntry,
                const float *inPairs) {
    const int pairsFrom = inEntry.inputChannel;
    return inPairs != inBuses || inBusesFrom + kBusChannels <= pairsFrom ||
           pairsFrom + 2 * kVoiceMixerPairs <= inBusesFrom;
}

// A send's level at the span's end, from its row (in inRows), depth and amount.
float sendLevel(const AM_RenderContext &inRows, int inSource, float inDepth, float inAmount, int inLast) {
    return std::max(0.0f, (voiceMixerControlRow(&inRows, inSource)[inLast] * inDepth + inAmount) * 0.01f);
}

// The pairs of a voice that go in (bit p), decided in pair order as they go in: a pair the mixer
// passed as silence (bit p of inSilentPairs) only where its destination may hold a -0.
int pairsToAdd(CopyCall &ioCall, int32_t inSilentPairs, int inToScratch) {
    int adds = 0;
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        const int32_t destination = inToScratch & (1 << pair) ? kScratch : ioCall.destination[pair];
        if (!(inSilentPairs & (1 << pair)))
            ioCall.withoutMinusZero &= ~destination;
        else if (ioCall.withoutMinusZero & destination)
            continue;
        else
            ioCall.withoutMinusZero |= destination;
        adds |= 1 << pair;
    }
    return adds;
}

// One voice's span: pairs read (and cleared) in ioPairs, sends from inRows' control rows, the sums
// into the call's buses and scratch. True when the pairs end at +0 in ioPairs.
bool copyVoice(CopyCall &ioCall, ModuleProcessContext &ioEntry, const AM_RenderContext &inRows,
               float *ioPairs) {
    const VoiceMixerData &data = *ioCall.data;
    VoiceMixerVoice &voice = *static_cast<VoiceMixerVoice *>(ioEntry.voiceState);

    const bool apart = pairsApart(ioCall.buses->audioPool, data.outputBase, ioEntry, ioPairs);
    if (!apart) // what a silent pair may skip holds only where nothing lies on the buses
        ioCall.withoutMinusZero = 0;

    const float s1 = sendLevel(inRows, data.send1Source, data.send1Depth, data.send1, ioCall.last);
    const float s2 = sendLevel(inRows, data.send2Source, data.send2Depth, data.send2, ioCall.last);
    // A voice's first span starts its sends where they are; they are kept only where they glide.
    float send1 = voice.send1, send2 = voice.send2;
    if (voice.started) {
        voice.started = 0;
        send1 = s1;
        send2 = s2;
    }
    const bool sends = s1 + s2 + send1 + send2 != 0.0f;

    // The pairs the mixer passed as silence hold +0 (its flags are taken once, so a span the mixer
    // did not render never reuses them): such a pair goes in only where its destination may hold a
    // -0, which it turns into +0. Decided in pair order, as the pairs go in.
    const int32_t silentPairs = voice.silentPairs & 0xf;
    voice.silentPairs = 0;
    const int toScratch = sends ? ioCall.mainPairs : 0;
    const int adds = pairsToAdd(ioCall, silentPairs, toScratch);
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
    if (toScratch) {
        sendScratch(ioCall, voice, send1, send2, s1, s2);
        ioCall.withoutMinusZero &= kScratch; // the sends' sums went into all three buses
    }
    if (!apart)
        ioCall.withoutMinusZero = 0;
    if (voice.alive == 0) {
        ioEntry.flags |= ModuleEntryFlag::kVoiceSilent;
        voice.alive = kAlive;
    }
    return apart;
}

// The chunk from sample inSample on of the pairs inFrom[inFirst..inLast-1] (left channels, the
// right ones a block further) added into ioSums (left, then right, eight samples each) and cleared.
[[gnu::target("avx2"), gnu::always_inline]] inline void
addPairsWide(float *const *inFrom, int inFirst, int inLast, int inSample, __m256 *ioSums) {
    const __m256 zero = _mm256_setzero_ps();
    for (int i = inFirst; i < inLast; ++i) {
        float *left = inFrom[i] + inSample, *right = left + kBlockSamples;
        ioSums[0] = _mm256_add_ps(ioSums[0], _mm256_loadu_ps(left));
        ioSums[1] = _mm256_add_ps(ioSums[1], _mm256_loadu_ps(left + 8));
        ioSums[2] = _mm256_add_ps(ioSums[2], _mm256_loadu_ps(right));
        ioSums[3] = _mm256_add_ps(ioSums[3], _mm256_loadu_ps(right + 8));
        _mm256_storeu_ps(left, zero);
        _mm256_storeu_ps(left + 8, zero);
        _mm256_storeu_ps(right, zero);
        _mm256_storeu_ps(right + 8, zero);
    }
}

// One voice's pairs inPairs (bit p; pair p's left channel 2p blocks from inFirst) added into the
// chunk in ioSums from sample inSample on, and cleared, in pair order.
[[gnu::target("avx2"), gnu::always_inline]] inline void addVoicePairsWide(float *inFirst, int inPairs,
                                                                          int inSample, __m256 *ioSums) {
    for (int pairs = inPairs; pairs != 0; pairs &= pairs - 1) {
        float *left = inFirst + 2 * std::countr_zero(unsigned(pairs)) * kBlockSamples;
        addPairsWide(&left, 0, 1, inSample, ioSums);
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
[[gnu::target("avx2"), gnu::always_inline]] inline BusAdds lastZeroAdd(__m128i inLive, __m128i inZeros) {
    BusAdds adds;
    _mm_store_si128(reinterpret_cast<__m128i *>(adds.live), inLive);
    const int withZeros =
        ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(inZeros, _mm_setzero_si128()))) & 0xf;
    adds.zeroVoice = kTopBitNumber[size_t(withZeros)];
    // Every lane is 0 where there is none, so lane 3 (as -1 picks) gives no pair.
    const __m128 zeroLane = _mm_permutevar_ps(_mm_castsi128_ps(inZeros), _mm_cvtsi32_si128(adds.zeroVoice));
    adds.zeroPair = kTopBit[size_t(_mm_cvtsi128_si32(_mm_castps_si128(zeroLane)))];
    return adds;
}

// The bus's adds for the pairs of inPairs, all four voices' masks side by side.
[[gnu::target("avx2"), gnu::always_inline]] inline BusAdds busAdds(__m128i inSilent, int inPairs) {
    const __m128i pairs = _mm_set1_epi32(inPairs), others = _mm_set1_epi32(~inPairs & 0xf);
    const int firstPair = inPairs & -inPairs, lastPair = int(std::bit_floor(unsigned(inPairs)));
    const __m128i live = _mm_andnot_si128(inSilent, pairs);
    // A live pair's bit carried up through the pairs of other buses and one further gives the
    // pairs after live ones; the first pair follows the voice before's last one.
    __m128i carried = _mm_or_si128(live, _mm_and_si128(_mm_slli_epi32(live, 1), others));
    carried = _mm_or_si128(carried, _mm_and_si128(_mm_slli_epi32(carried, 1), others));
    const __m128i last = _mm_set1_epi32(lastPair);
    const __m128i endsLive =
        _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(live, last), last), _mm_set1_epi32(firstPair));
    const __m128i afterLive = _mm_or_si128(_mm_slli_si128(endsLive, 4), _mm_cvtsi32_si128(firstPair));
    const __m128i zeros =
        _mm_and_si128(_mm_and_si128(inSilent, pairs),
                      _mm_or_si128(_mm_and_si128(_mm_slli_epi32(carried, 1), pairs), afterLive));
    return lastZeroAdd(live, zeros);
}

// busAdds where every pair goes to the bus (the usual routing): no other buses' pairs to carry
// through, pair 0 first and pair 3 last.
[[gnu::target("avx2"), gnu::always_inline]] inline BusAdds busAddsOfAllPairs(__m128i inSilent) {
    const __m128i live = _mm_xor_si128(inSilent, _mm_set1_epi32(0xf));
    const __m128i afterLive = _mm_or_si128(_mm_slli_si128(_mm_srli_epi32(live, 3), 4), _mm_cvtsi32_si128(1));
    return lastZeroAdd(live, _mm_and_si128(inSilent, _mm_or_si128(_mm_slli_epi32(live, 1), afterLive)));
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
[[gnu::target("avx2"), gnu::always_inline]] inline void addListIntoBusWide(float *ioBus, float *const *inFrom,
                                                                           int inCount, int inBeforeZero,
                                                                           int inOffset, int inSamples) {
    const __m256 zero = _mm256_setzero_ps();
    float *left = ioBus, *right = left + kBlockSamples;
    for (int s = 0; s < inSamples; s += kChunkSamples) {
        __m256 sums[4] = {_mm256_loadu_ps(left + s), _mm256_loadu_ps(left + s + 8),
                          _mm256_loadu_ps(right + s), _mm256_loadu_ps(right + s + 8)};
        if (inBeforeZero >= 0) {
            addPairsWide(inFrom, 0, inBeforeZero, inOffset + s, sums);
            for (__m256 &sum : sums)
                sum = _mm256_add_ps(sum, zero);
            addPairsWide(inFrom, inBeforeZero, inCount, inOffset + s, sums);
        } else {
            addPairsWide(inFrom, 0, inCount, inOffset + s, sums);
        }
        _mm256_storeu_ps(left + s, sums[0]);
        _mm256_storeu_ps(left + s + 8, sums[1]);
        _mm256_storeu_ps(right + s, sums[2]);
        _mm256_storeu_ps(right + s + 8, sums[3]);
    }
}

// Voice after voice, the pairs of inPairs (bit p: pair p, voice k's channels from inFirsts[k] on)
// added into one bus (ioBus, its right channel a block further) and cleared, each chunk of the bus
// held in registers meanwhile: the bus is read and written once a call instead of once a pair. A
// pair of inSilent's lane k holds +0: it adds +0 without being read, where busAdds says. The same
// sums as copyVoice.
template <int kVoices>
[[gnu::target("avx2"), gnu::always_inline]] inline void
addGroupIntoBusWide(float *ioBus, float *const *inFirsts, __m128i inSilent, int inPairs, int inSamples) {
    const BusAdds adds = inPairs == 0xf ? busAddsOfAllPairs(inSilent) : busAdds(inSilent, inPairs);
    const int *live = adds.live;
    const int zeroVoice = adds.zeroVoice, zeroPair = adds.zeroPair;
    const __m256 zero = _mm256_setzero_ps();
    float *left = ioBus, *right = left + kBlockSamples;
    if (inSamples == kChunkSamples) { // one chunk, the span of small host blocks: straight from the masks
        __m256 sums[4] = {_mm256_loadu_ps(left), _mm256_loadu_ps(left + 8), _mm256_loadu_ps(right),
                          _mm256_loadu_ps(right + 8)};
#pragma GCC unroll 4
        for (int k = 0; k < kVoices; ++k) {
            if (k == zeroVoice) {
                addVoicePairsWide(inFirsts[k], live[k] & (zeroPair - 1), 0, sums);
                for (__m256 &sum : sums)
                    sum = _mm256_add_ps(sum, zero);
                addVoicePairsWide(inFirsts[k], live[k] & ~(zeroPair - 1), 0, sums);
            } else {
                addVoicePairsWide(inFirsts[k], live[k], 0, sums);
            }
        }
        _mm256_storeu_ps(left, sums[0]);
        _mm256_storeu_ps(left + 8, sums[1]);
        _mm256_storeu_ps(right, sums[2]);
        _mm256_storeu_ps(right + 8, sums[3]);
        return;
    }
    // Longer spans: the live pairs' left channels listed in the order they go in, then chunk after
    // chunk.
    float *from[kLaneVoices * kVoiceMixerPairs];
    int beforeZero;
    const int count = listPairs(adds, kVoices, inFirsts, from, beforeZero);
    addListIntoBusWide(ioBus, from, count, beforeZero, 0, inSamples);
}

// A kept group's pass into the main bus (every pair goes there) by the plan in its first voice's
// record (ioLead), made again where the voices' silent pairs (lane k: voice k) are not the ones it
// is for: the pairs, +0 add and order addGroupIntoBusWide takes for them, so the same sums.
template <int kVoices>
[[gnu::target("avx2"), gnu::always_inline]] inline void
addKeptGroupWide(KeptCall &ioLead, float *ioBus, ModuleProcessContext *const *inEntries,
                 AM_RenderContext *const *inContexts, __m128i inSilent, int inFirst, int inSamples) {
    const __m128i planned = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ioLead.planSilent));
    if (ioLead.planCount < 0 || _mm_movemask_epi8(_mm_cmpeq_epi32(planned, inSilent)) != 0xffff) {
        float *bases[kVoices]; // each voice's pairs at the block's start
        for (int k = 0; k < kVoices; ++k)
            bases[k] = inContexts[k]->audioPool + inEntries[k]->inputChannel * kBlockSamples;
        ioLead.planCount =
            listPairs(busAddsOfAllPairs(inSilent), kVoices, bases, ioLead.planFrom, ioLead.planBeforeZero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ioLead.planSilent), inSilent);
    }
    addListIntoBusWide(ioBus, ioLead.planFrom, ioLead.planCount, ioLead.planBeforeZero, inFirst, inSamples);
}

// A group of kVoices voices of one mixer (its data inData) whose sends are off (in the data and left
// in no voice's state) and whose pairs lie apart from the buses (in ioBuses), in the AVX2 copy:
// every pair goes straight into its bus, so each bus takes the whole group's pairs in one pass. The
// voices' state, reports and pairs to add as copyVoice leaves them, and the same sums. False, with
// nothing done, for any other group. The voice count and whether the sends follow rows are fixed
// at compile time so that the walks over the voices unroll and each voice's pointers stay in
// registers from the checks to the adds. kKept: a group marked as kept whose last pass (sends
// without rows) found every voice's data, pairs and kept sends fit; none of those moved since, so
// they are not looked at again.
template <int kVoices, bool kRowless, bool kKept = false>
[[gnu::target("avx2"), gnu::always_inline]] inline bool
copyGroupAtOnceWide(const VoiceMixerData &inData, AM_RenderContext &ioBuses, int inStart, int inCount,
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
    const __m128i silentLanes = _mm_setr_epi32(silent[0], silent[1], silent[2], silent[3]);
    const int samples = inCount * kChunkSamples;
    // Bit p of busPairs[b]: pair p goes to bus b (a bus number outside 0..2 counts as the nearest).
    const __m128i buses = _mm_loadu_si128(reinterpret_cast<const __m128i *>(inData.bus));
    const int mainPairs = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(buses, _mm_set1_epi32(1))));
    if (mainPairs == 0xf) { // every pair on the main bus, the usual routing: one pass, its masks constants
        float *bus = channelAt(&ioBuses, inData.outputBase, first);
        if (kKept)
            addKeptGroupWide<kVoices>(lead, bus, inEntries, inContexts, silentLanes, first, samples);
        else
            addGroupIntoBusWide<kVoices>(bus, firsts, silentLanes, 0xf, samples);
        return true;
    }
    if (kKept) // other routes: each voice's pairs looked up again
        for (int k = 0; k < kVoices; ++k)
            firsts[k] = inContexts[k]->audioPool + inEntries[k]->inputChannel * kBlockSamples + first;
    const int busPairs[3] = {mainPairs,
                             _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(buses, _mm_set1_epi32(1)))),
                             _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(buses, _mm_set1_epi32(1))))};
    for (int bus = 0; bus < 3; ++bus)
        if (busPairs[bus] != 0)
            addGroupIntoBusWide<kVoices>(channelAt(&ioBuses, inData.outputBase + 2 * bus, first), firsts,
                                         silentLanes, busPairs[bus], samples);
    return true;
}

// The group's voice count, sends' rows and whether its last pass is kept as compile-time choices.
template <int kVoices>
[[gnu::target("avx2"), gnu::always_inline]] inline bool
copyVoicesAtOnceWide(const VoiceMixerData &inData, AM_RenderContext &ioBuses, int inStart, int inCount,
                     ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts) {
    if (inData.send1Source <= 0 && inData.send2Source <= 0) {
        if ((inEntries[0]->flags & ModuleEntryFlag::kGroupKept) &&
            keptCallOf(inEntries[0]->voiceState).copyGroup == kVoices)
            return copyGroupAtOnceWide<kVoices, true, true>(inData, ioBuses, inStart, inCount, inEntries,
                                                            inContexts);
        return copyGroupAtOnceWide<kVoices, true>(inData, ioBuses, inStart, inCount, inEntries, inContexts);
    }
    return copyGroupAtOnceWide<kVoices, false>(inData, ioBuses, inStart, inCount, inEntries, inContexts);
}

// The voices one after another into the buses of the first context (the shared one the circuit
// renders its group's first voice in), each voice's pairs from its own pool and its sends from its
// own rows: the sums the voices make when each is copied into the shared pool and added alone.
// Each voice's entry tells the circuit its pairs were left at +0, where they were (a pair is added
// and cleared, or the mixer left it at +0 and it is passed over), unless a bus lies on them.
[[gnu::noinline]] void copyVoiceByVoice(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                                        AM_RenderContext *const *inContexts, int inVoices) {
    CopyCall call =
        copyCall(*static_cast<const VoiceMixerData *>(inEntries[0]->data), *inContexts[0], inStart, inCount);
    keptCallOf(inEntries[0]->voiceState).copyGroup = 0; // the sends may move voice by voice
    for (int k = 0; k < inVoices; ++k) {
        ModuleProcessContext &entry = *inEntries[k];
        if (entry.data != call.data) // another mixer's voice: its own buses and routes
            call =
                copyCall(*static_cast<const VoiceMixerData *>(entry.data), *inContexts[0], inStart, inCount);
        if (copyVoice(call, entry, *inContexts[k], inContexts[k]->audioPool))
            entry.flags |= (2 * kVoiceMixerPairs) << ModuleEntryFlag::kPlusZeroShift;
    }
}

// The lane form in the AVX2 copy: a group that can goes into the buses at once, any other voice
// after voice.
[[gnu::target("avx2")]] void processLanesWide(int *inStart, int *inCount,
                                              ModuleProcessContext *const *inEntries,
                                              AM_RenderContext *const *inContexts, int inVoices) {
    const auto &data = *static_cast<const VoiceMixerData *>(inEntries[0]->data);
    AM_RenderContext &buses = *inContexts[0];
    const int start = *inStart, count = *inCount;
    bool done = false;
    switch (inVoices) {
    case 4:
        done = copyVoicesAtOnceWide<4>(data, buses, start, count, inEntries, inContexts);
        break;
    case 3:
        done = copyVoicesAtOnceWide<3>(data, buses, start, count, inEntries, inContexts);
        break;
    case 2:
        done = copyVoicesAtOnceWide<2>(data, buses, start, count, inEntries, inContexts);
        break;
    case 1:
        done = copyVoicesAtOnceWide<1>(data, buses, start, count, inEntries, inContexts);
        break;
    }
    if (!done)
        copyVoiceByVoice(start, count, inEntries, inContexts, inVoices);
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
    if (inProcess != &process)
        return nullptr;
    return wideCopy() ? &processLanesWide : &processLanes;
}

void AM_KestrelVoiceCopy::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                  AM_RenderContext *inContext) {
    CopyCall call = copyCall(*static_cast<const VoiceMixerData *>(inEntry->data), *inContext, *inStart, *inCount);
    keptCallOf(inEntry->voiceState).copyGroup = 0; // its sends may move alone
    copyVoice(call, *inEntry, *inContext, inContext->audioPool);
}

// In the copy in use (where it is the AVX2 one, getLaneProcessFunction hands out processLanesWide itself).
void AM_KestrelVoiceCopy::processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                       AM_RenderContext *const *inContexts, int inVoices) {
    if (wideCopy())
        processLanesWide(inStart, inCount, inEntries, inContexts, inVoices);
    else
        copyVoiceByVoice(*inStart, *inCount, inEntries, inContexts, inVoices);
}
