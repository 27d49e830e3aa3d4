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

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "foundation/AM_Simd.h"
#include "foundation/KernelWidths.h"
#include "voices/mixers/MixerLaneRows.h"
#include "voices/mixers/VoiceMixerBody.h"

using AM_simd::Float4;
using AM_simd::Int4;

namespace {

using FlagSet::kHidden;
using FlagSet::kModulatedUnpublished;
using FlagSet::kSourceSelector;
using FlagSet::sourceKind;
using namespace VoiceMixerBody;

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
Int4 rowsInBlock(const AM_RenderContext &inContext, const int32_t *inRows) {
    const Int4 rows = Int4::loadUnaligned(inRows);
    return rows & ((rows > Int4::zero()) & (Int4(inContext.controlRowCount) > rows));
}

bool allLanesEqual(Int4 inValues) {
    return allBytesSet(inValues == inValues.broadcast<0>());
}

// The pairs' amplifier rows, 0 where a row reads as zeros. A position outside the restricted list is
// a row nobody writes. The pairs of a patch mostly share one position: then one look-up.
Int4 amplifierRows(const VoiceMixerData &inData, const AM_RenderContext &inContext) {
    if (allLanesEqual(Int4::loadUnaligned(inData.vca)))
        return Int4(rowInBlock(inContext, restrictedSourceRow(inContext, inData.vca[0])));
    alignas(16) int32_t rows[kVoiceMixerPairs];
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
        rows[pair] = rowInBlock(inContext, restrictedSourceRow(inContext, inData.vca[pair]));
    return Int4::load(rows);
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
    const Int4 vca = amplifierRows(inData, inContext);
    vca.storeUnaligned(call.vcaRow);
    const Int4 pan = rowsInBlock(inContext, inData.panSource), mod = rowsInBlock(inContext, inData.modSource);
    pan.storeUnaligned(call.panRow);
    mod.storeUnaligned(call.modRow);
    call.muted = ~signBits(Int4::loadUnaligned(inData.mute) == Int4::zero()) & 0xf;
    const Float4 depth = Float4::loadUnaligned(inData.modDepth) * 0.01f;
    depth.storeUnaligned(call.depth);
    call.sharedVca = allLanesEqual(vca) ? call.vcaRow[0] : -1;
    if (call.sharedVca >= 0 && allLanesEqual(mod) && allLanesEqual(Int4::bitsOf(depth))) {
        std::fill_n(call.amplifierOf, kVoiceMixerPairs, 0);
        call.oneAmplifier = true;
    } else {
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
            call.amplifierOf[pair] = firstWithAmplifier(call, pair);
        call.oneAmplifier = false;
    }
    call.pan = Float4::loadUnaligned(inData.pan);
    call.panDepth = Float4::loadUnaligned(inData.panDepth);
    call.panFixed = allBytesSet(pan == Int4::zero());
    call.fixedPan = Float4(kZeroRow[0]) * call.panDepth + call.pan;
    const Int4 balance = Int4::loadUnaligned(inData.balance) == Int4::zero();
    call.panLaw = balance.asFloat();
    call.law = Int4(2) - (balance & Int4(1));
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
    Int4 same(-1);
    for (size_t at = 0; at < kSettingsBytes; at += 16)
        same = same & (Int4::loadUnaligned(now + at) == Int4::load(inKept.settings + at));
    return allBytesSet(same);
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
    outKept.onePosition = allLanesEqual(Int4::loadUnaligned(inData.vca));
    const int position = inData.vca[0];
    const bool listed =
        inContext.restrictedSources && position >= 0 && position < inContext.restrictedSourceCount;
    outKept.listEntry = listed ? inContext.restrictedSources + position : nullptr;
    outKept.listRow = listed ? *outKept.listEntry : 0;
}

bool VoiceMixerBody::sameAmplifierRows(const KeptCall &inKept, const VoiceMixerData &inData,
                                       const AM_RenderContext &inContext) {
    return allBytesSet(amplifierRows(inData, inContext) == Int4::load(inKept.call.vcaRow));
}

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
    const Int4 zero = Int4::zero();
    for (int chunk = 0; chunk < inSamples; chunk += kChunkSamples) {
        Int4 bits = zero;
        for (int s = chunk; s < chunk + kChunkSamples; s += 4)
            bits = bits | (Int4::loadUnaligned(inLeft + s) | Int4::loadUnaligned(inRight + s));
        if (!allBytesSet(bits == zero))
            return false;
    }
    return true;
}

// The baseline copy: its +0 scan and its scaling four samples a register.
struct Sse2Copy {
    using Vector = Float4;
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
            const auto row = [&](int inRow) { return Float4(myGains[inRow][inPair]); };
            const PairGains<Float4> gains = {row(0), row(1), row(2), row(3), row(4), row(5), row(6), row(7)};
            scaleSpanPair(gains, inSteady, inInverse, inValues, inVca, inCount, ioLeft, ioRight);
        }
        const PairSpan &mySpan;
        alignas(16) SpanGains myGains;
        bool myStored = false;
    };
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

// What a voice's record keeps of held steps and group passes, dropped.
void forgetKeptSteps(KeptCall &ioKept) {
    ioKept.heldUnder = 0;
    ioKept.groupHeld = 0;
    ioKept.copyGroup = 0;
    ioKept.planCount = -1;
}

bool wideCopy() {
    return AM_KestrelVoiceMixer::theWidths.wide();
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

// The copy's lane form follows the choice, and circuits keep the lane forms they were handed until
// the routing moves.
KernelWidths AM_KestrelVoiceMixer::theWidths("Voice amplifier: the voice body and the voice copy (SSE2 four "
                                             "samples a register, AVX2 eight)",
                                             SimdWidth::kAvx2, &AM_CircuitObject::routingChanged);

AM_KestrelVoiceMixer::AM_KestrelVoiceMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels,
                                           int inOutputBase)
    : AM_AudioObject(inAudioMan, inName), myOutputBase(inOutputBase) {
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

// Runs of voices that share a set-up (kept in the first one's state from call to call); each voice
// then takes the one-voice form's steps on its own state, rows and channels.
void AM_KestrelVoiceMixer::processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                        AM_RenderContext *const *inContexts, int inVoices) {
    processVoices(*inStart, *inCount, inEntries, inContexts, inVoices);
}

bool VoiceMixerBody::pairsApart(const float *inBuses, int inBusesFrom, const ModuleProcessContext &inEntry,
                                const float *inPairs) {
    const int pairsFrom = inEntry.inputChannel;
    return inPairs != inBuses || inBusesFrom + kBusChannels <= pairsFrom ||
           pairsFrom + 2 * kVoiceMixerPairs <= inBusesFrom;
}

float VoiceMixerBody::sendLevel(const AM_RenderContext &inRows, int inSource, float inDepth, float inAmount,
                                int inLast) {
    return std::max(0.0f, (voiceMixerControlRow(&inRows, inSource)[inLast] * inDepth + inAmount) * 0.01f);
}

// --- voice copy ----------------------------------------------------------------------------------

namespace {

constexpr int32_t kScratch = 8; // the scratch as a destination bit, beside 1 << bus

// What the voices of a copy call share: the span, the buses' channels and where each pair goes,
// worked out once for a voice circuit's group.
struct CopyCall {
    const VoiceMixerData *data;
    AM_RenderContext *buses;
    int first, n, last;
    bool wide;     // the amplifier's copy choice holds for the copy into the buses too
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
void sendScratch(const CopyCall &inCall, VoiceMixerVoice &ioVoice, float inFrom1, float inFrom2,
                 float inSend1, float inSend2) {
    const int n = inCall.n;
    float *scratchL = inCall.scratch, *scratchR = scratchL + kBlockSamples;
    float *mainL = inCall.bus[0], *mainR = mainL + kBlockSamples;
    float *bus1L = inCall.bus[1], *bus1R = bus1L + kBlockSamples;
    float *bus2L = inCall.bus[2], *bus2R = bus2L + kBlockSamples;
    float send1 = inFrom1, send2 = inFrom2;
    const float step1 = (inSend1 - send1) / static_cast<float>(n),
                step2 = (inSend2 - send2) / static_cast<float>(n);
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
        addAndClearPairsAvx2(to, first, adds, ioCall.n);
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

// The lane form in the AVX2 copy: a group that can goes into the buses at once (VoiceCopyWide.cpp),
// any other voice after voice.
void processLanesWide(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                      AM_RenderContext *const *inContexts, int inVoices) {
    if (!copyGroupAvx2(*inStart, *inCount, inEntries, inContexts, inVoices))
        copyVoiceByVoice(*inStart, *inCount, inEntries, inContexts, inVoices);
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
    CopyCall call =
        copyCall(*static_cast<const VoiceMixerData *>(inEntry->data), *inContext, *inStart, *inCount);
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
