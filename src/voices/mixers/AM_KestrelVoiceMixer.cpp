// The voice amplifier and the voice copy: their stored tables and process functions.

#include "voices/mixers/AM_KestrelVoiceMixer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "foundation/AM_Simd.h"
#include "platform/ProcessorFeatures.h"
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

struct PairGains {
    float ll, rr, lr, rl;
};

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

// The four pairs' gains side by side, lane p for pair p.
struct PairLanes {
    Float4 ll, rr, lr, rl;
};

// Every pair's target gains from its pan law's roots, volume and the fade: per lane the products
// one pair's targets take ("Bal": near and far root times the gain; "Pan": the near side's root and
// the gain itself, the far root crossing over).
PairLanes pairTargets(const VoiceMixerData &inData, const VoiceMixerVoice &inVoice) {
    const Float4 fade = inVoice.fadeGain;
    const Float4 volume = Float4::loadUnaligned(inData.volume);
    const Float4 balance = _mm_castsi128_ps(_mm_cmpeq_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(inData.balance)), _mm_setzero_si128()));
    const Float4 left = _mm_castsi128_ps(_mm_cmpeq_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(inVoice.panLeft)), _mm_setzero_si128()));
    // balance and left hold the lanes where the flag is clear.
    const Float4 g = select(balance, volume * 0.005f * fade, volume * 0.01f * fade);
    const Float4 nearG = Float4::loadUnaligned(inVoice.panRootNear) * g;
    const Float4 farG = Float4::loadUnaligned(inVoice.panRootFar) * g;
    const Float4 panLeft = andNot(left, balance), panRight = left & balance;
    return {select(panLeft, g, nearG), select(balance, select(left, g, nearG), farG), panRight & farG,
            panLeft & farG};
}

// allPlusZero 32 bytes a load, where the processor has AVX2 (the unused pairs of a patch are
// scanned at every call).
[[gnu::target("avx2")]] bool allPlusZeroWide(const float *inLeft, const float *inRight, int inSamples) {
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

const bool theWideScan = processorRunsAvx2();

// Whether every sample of the pair's span is +0 (all bits clear); a signal shows in its first chunk.
bool allPlusZero(const float *inLeft, const float *inRight, int inSamples) {
    if (theWideScan)
        return allPlusZeroWide(inLeft, inRight, inSamples);
    const __m128i zero = _mm_setzero_si128();
    for (int chunk = 0; chunk < inSamples; chunk += kChunkSamples) {
        __m128i bits = zero;
        for (int s = chunk; s < chunk + kChunkSamples; s += 4)
            bits = _mm_or_si128(bits,
                                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(inLeft + s)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(inRight + s))));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, zero)) != 0xffff)
            return false;
    }
    return true;
}

// Bit p: lane p is plain, neither negative (nor -0) nor too large to scale (nor not a number), a
// gain or amplifier value that turns +0 into +0.
int plainLanes(Float4 inValues) {
    return ~_mm_movemask_ps(inValues) & _mm_movemask_ps(inValues <= Float4(1e30f));
}

// A pair whose span is all +0 stays +0 when every gain and amplifier value of the span is plain:
// each is then a blend of plain values, so every product and sum is +0 again. Such a pair only
// moves its state as a rendered pair would (gains to their targets, the amplifier to the span's
// last control value). Its gains were found plain already; true, with the amplifier's last value
// in outVca, when the amplifier's values are plain too.
bool silentAmplifier(float inDepth, const float *inModRow, const float *inVcaRow, int inStart, int inCount,
                     float &outVca) {
    // The span's amplifier values four at a time (the same operations per lane as one at a time).
    const Float4 depth = inDepth, bound = 1e30f;
    Float4 t = 0.0f;
    for (int j = 4 * inStart; j < 4 * (inStart + inCount); j += 4) {
        t = (1.0f + depth * Float4::loadUnaligned(inModRow + j)) * Float4::loadUnaligned(inVcaRow + j);
        if (_mm_movemask_ps(t) != 0 || _mm_movemask_ps(t <= bound) != 0xf)
            return false; // a sign bit set, or too large (or not a number)
    }
    outVca = t.lane<3>();
    return true;
}

// The last amplifier a silent pair was checked against within a call: the unused pairs of a patch
// mostly share their amplifier, modulation and depth, so the check is made once for them.
struct AmplifierCheck {
    const float *modRow = nullptr, *vcaRow = nullptr;
    uint32_t depthBits = 0;
    bool plain = false;
    float last = 0.0f;

    bool passes(float inDepth, const float *inModRow, const float *inVcaRow, int inStart, int inCount,
                float &outVca) {
        const uint32_t bits = std::bit_cast<uint32_t>(inDepth);
        if (inModRow != modRow || inVcaRow != vcaRow || bits != depthBits) {
            modRow = inModRow, vcaRow = inVcaRow, depthBits = bits;
            plain = silentAmplifier(inDepth, inModRow, inVcaRow, inStart, inCount, last);
        }
        if (plain)
            outVca = last;
        return plain;
    }
};

// What a pair's span scales by: its gains from, per sample and to, and its amplifier rows.
struct PairRamp {
    PairGains from, delta, target;
    float depth;
    const float *modRow, *vcaRow;
};

// Scales the pair's span; returns the amplifier's last value. Sample i of the span uses gain
// from + (i + 1) x delta, the last one the target itself. With kSteady every delta is 0, so each
// gain is from + delta at every sample (an index times a zero delta is that zero), computed once.
template <bool kSteady>
float scalePair(const PairRamp &inRamp, float inVca, int inStart, int inCount, float *ioLeft, float *ioRight) {
    const Float4 fromLL = inRamp.from.ll, fromRR = inRamp.from.rr;
    const Float4 fromLR = inRamp.from.lr, fromRL = inRamp.from.rl;
    const Float4 deltaLL = inRamp.delta.ll, deltaRR = inRamp.delta.rr;
    const Float4 deltaLR = inRamp.delta.lr, deltaRL = inRamp.delta.rl;
    const Float4 steadyLL = fromLL + deltaLL, steadyRR = fromRR + deltaRR;
    const Float4 steadyLR = fromLR + deltaLR, steadyRL = fromRL + deltaRL;
    const Float4 sampleNumbers = Float4(1.0f, 2.0f, 3.0f, 4.0f);
    const Float4 ampSteps = Float4(1.0f, 2.0f, 3.0f, 0.0f);
    const float depth = inRamp.depth;
    const float *modRow = inRamp.modRow, *vcaRow = inRamp.vcaRow;
    const int groups = 4 * inCount;
    float vca = inVca;
    for (int g = 0; g < groups; ++g) {
        const int j = 4 * inStart + g;
        const float t = (1.0f + depth * modRow[j]) * vcaRow[j];
        const float step = (t - vca) * 0.25f;
        const Float4 amp = withLastLane(vca + ampSteps * step, Float4(t));
        Float4 ll = steadyLL, rr = steadyRR, lr = steadyLR, rl = steadyRL;
        if constexpr (!kSteady) {
            const Float4 index = (static_cast<float>(4 * g)) + sampleNumbers;
            ll = fromLL + index * deltaLL;
            rr = fromRR + index * deltaRR;
            lr = fromLR + index * deltaLR;
            rl = fromRL + index * deltaRL;
        }
        if (g == groups - 1) { // the span's last sample takes the targets themselves
            ll = withLastLane(ll, Float4(inRamp.target.ll));
            rr = withLastLane(rr, Float4(inRamp.target.rr));
            lr = withLastLane(lr, Float4(inRamp.target.lr));
            rl = withLastLane(rl, Float4(inRamp.target.rl));
        }
        const Float4 left = Float4::loadUnaligned(ioLeft + 4 * g),
                     right = Float4::loadUnaligned(ioRight + 4 * g);
        (amp * (left * ll + right * rl)).storeUnaligned(ioLeft + 4 * g);
        (amp * (left * lr + right * rr)).storeUnaligned(ioRight + 4 * g);
        vca = t;
    }
    return vca;
}

// What the pairs of a span start from: their gains from, per sample and to (lane p pair p), and the
// pairs (bit p) whose gains and amplifier state are plain.
struct PairSpan {
    PairLanes from, delta, target;
    int plain;
};

// The pan roots of the playing pairs (bit p of inPlaying), then every pair's gains as each pair's
// own span works them out. Sample i of the span uses gain stored + (i + 1) x (target - stored) / n.
PairSpan pairSpan(const VoiceMixerData &inData, VoiceMixerVoice &ioVoice, int inPlaying, bool inJump,
                  int inCount, AM_RenderContext *inContext) {
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        if (!(inPlaying & (1 << pair)))
            continue;
        const float *panRow = controlRow(inContext, inData.panSource[pair]);
        // The block's first value.
        updatePanRoots(inData, ioVoice, pair, panRow[0] * inData.panDepth[pair] + inData.pan[pair]);
    }
    PairSpan span;
    span.target = pairTargets(inData, ioVoice);
    span.from = {Float4::loadUnaligned(ioVoice.gainLL), Float4::loadUnaligned(ioVoice.gainRR),
                 Float4::loadUnaligned(ioVoice.gainLR), Float4::loadUnaligned(ioVoice.gainRL)};
    if (inJump)
        span.from = span.target;
    const int n = inCount * kChunkSamples;
    const Float4 inverse = inCount >= 1 && inCount <= kChunksPerBlock ? kInverseSamples[size_t(inCount)]
                                                                      : 1.0f / static_cast<float>(n);
    const PairLanes &from = span.from, &target = span.target;
    span.delta = {(target.ll - from.ll) * inverse, (target.rr - from.rr) * inverse,
                  (target.lr - from.lr) * inverse, (target.rl - from.rl) * inverse};
    span.plain = plainLanes(from.ll) & plainLanes(from.rr) & plainLanes(from.lr) & plainLanes(from.rl) &
                 plainLanes(target.ll) & plainLanes(target.rr) & plainLanes(target.lr) &
                 plainLanes(target.rl) & plainLanes(Float4::loadUnaligned(ioVoice.vca));
    return span;
}

// One pair over the span, four samples (one control value) at a time; the last sample takes the
// target itself, and the amplifier moves to each control value's target in four equal steps. True
// when the pair passed as silence (its span all +0, left so).
bool renderPair(const VoiceMixerData &inData, VoiceMixerVoice &ioVoice, const PairSpan &inSpan, int inPair,
                int inVcaRow, int inStart, int inCount, float *ioLeft, float *ioRight,
                AmplifierCheck &ioCheck, AM_RenderContext *inContext) {
    const float depth = inData.modDepth[inPair] * 0.01f;
    const float *modRow = controlRow(inContext, inData.modSource[inPair]);
    const float *vcaRow = controlRow(inContext, inVcaRow);
    // The unused pairs of a patch carry silence: no need to scale it.
    if ((inSpan.plain & (1 << inPair)) && allPlusZero(ioLeft, ioRight, inCount * kChunkSamples) &&
        ioCheck.passes(depth, modRow, vcaRow, inStart, inCount, ioVoice.vca[inPair]))
        return true;
    alignas(16) float lanes[12][kVoiceMixerPairs];
    const Float4 *all[12] = {&inSpan.from.ll,   &inSpan.from.rr,   &inSpan.from.lr,   &inSpan.from.rl,
                             &inSpan.delta.ll,  &inSpan.delta.rr,  &inSpan.delta.lr,  &inSpan.delta.rl,
                             &inSpan.target.ll, &inSpan.target.rr, &inSpan.target.lr, &inSpan.target.rl};
    for (int i = 0; i < 12; ++i)
        all[i]->store(lanes[i]);
    const auto gainsOf = [&](int inFirst) {
        return PairGains{lanes[inFirst][inPair], lanes[inFirst + 1][inPair], lanes[inFirst + 2][inPair],
                         lanes[inFirst + 3][inPair]};
    };
    const PairRamp ramp = {gainsOf(0), gainsOf(4), gainsOf(8), depth, modRow, vcaRow};
    const PairGains &delta = ramp.delta;
    float vca = ioVoice.vca[inPair];
    // Gains that stay where they are (no pan, volume or fade change) need no ramp.
    if (delta.ll == 0.0f && delta.rr == 0.0f && delta.lr == 0.0f && delta.rl == 0.0f)
        vca = scalePair<true>(ramp, vca, inStart, inCount, ioLeft, ioRight);
    else
        vca = scalePair<false>(ramp, vca, inStart, inCount, ioLeft, ioRight);
    ioVoice.vca[inPair] = vca;
    return false;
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
    VoiceMixerVoice &voice = *static_cast<VoiceMixerVoice *>(inEntry->voiceState);
    const int start = *inStart, count = *inCount, n = count * kChunkSamples;

    bool jump = false;
    if (voice.started) {
        voice.alive = kAlive;
        std::memset(voice.gainLL, 0, sizeof voice.gainLL);
        std::memset(voice.gainRR, 0, sizeof voice.gainRR);
        std::memset(voice.gainLR, 0, sizeof voice.gainLR);
        std::memset(voice.gainRL, 0, sizeof voice.gainRL);
        std::memset(voice.vca, 0, sizeof voice.vca);
        jump = data.attackSmooth == 0;
    } else if (voice.fadeCount != 0) {
        voice.fadeCount -= count;
        if (voice.fadeCount < 1) {
            inEntry->flags |= ModuleEntryFlag::kVoiceSilent;
            voice.alive = 0;
        }
        voice.fadeGain = std::max(0.0f, voice.fadeGain - static_cast<float>(count) * kFadeStep);
    }

    // Which pairs play: a position outside the restricted list is a row nobody writes.
    int rows[kVoiceMixerPairs];
    int playing = 0;
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        const int row = restrictedSourceRow(*inContext, data.vca[pair]);
        rows[pair] = row;
        const bool live = row > 0 && row < inContext->controlRowCount && inContext->rowMarks &&
                          inContext->rowMarks[row] != 0;
        if (live ? data.mute[pair] == 0 : controlRow(inContext, row)[4 * start] != 0.0f)
            playing |= 1 << pair;
    }
    int32_t silentPairs = 0;
    if (playing) {
        const PairSpan span = pairSpan(data, voice, playing, jump, count, inContext);
        AmplifierCheck check;
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
            float *left = channelAt(inContext, inEntry->inputChannel + 2 * pair, start * kChunkSamples);
            float *right = left + kBlockSamples;
            if (!(playing & (1 << pair))) {
                std::fill_n(left, n, 0.0f);
                std::fill_n(right, n, 0.0f);
            } else if (renderPair(data, voice, span, pair, rows[pair], start, count, left, right, check,
                                  inContext)) {
                silentPairs |= 1 << pair;
            }
        }
        // Every playing pair's gains end on their targets, a pair that passed as silence too.
        const Float4 played = _mm_castsi128_ps(_mm_cmpgt_epi32(
            _mm_and_si128(_mm_set1_epi32(playing), _mm_setr_epi32(1, 2, 4, 8)), _mm_setzero_si128()));
        select(played, span.target.ll, Float4::loadUnaligned(voice.gainLL)).storeUnaligned(voice.gainLL);
        select(played, span.target.rr, Float4::loadUnaligned(voice.gainRR)).storeUnaligned(voice.gainRR);
        select(played, span.target.lr, Float4::loadUnaligned(voice.gainLR)).storeUnaligned(voice.gainLR);
        select(played, span.target.rl, Float4::loadUnaligned(voice.gainRL)).storeUnaligned(voice.gainRL);
    } else {
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
            float *left = channelAt(inContext, inEntry->inputChannel + 2 * pair, start * kChunkSamples);
            std::fill_n(left, n, 0.0f);
            std::fill_n(left + kBlockSamples, n, 0.0f);
        }
    }
    voice.silentPairs = silentPairs;
    if (!playing) {
        inEntry->flags |= ModuleEntryFlag::kVoiceSilent;
        voice.alive = 0;
    }
}

// --- voice copy ----------------------------------------------------------------------------------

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
    copyVoice(*inStart, *inCount, *inEntry, *inContext, inContext->audioPool, *inContext);
}

// The voices one after another into the buses of the first context (the shared one the circuit
// renders its group's first voice in), each voice's pairs from its own pool and its sends from its
// own rows: the sums the voices make when each is copied into the shared pool and added alone.
// Each voice's entry tells the circuit its pairs were left at +0, where they were (a pair is added
// and cleared, or the mixer left it at +0 and it is passed over), unless a bus lies on them.
void AM_KestrelVoiceCopy::processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                       AM_RenderContext *const *inContexts, int inVoices) {
    for (int k = 0; k < inVoices; ++k) {
        ModuleProcessContext &entry = *inEntries[k];
        if (copyVoice(*inStart, *inCount, entry, *inContexts[k], inContexts[k]->audioPool, *inContexts[0]))
            entry.flags |= (2 * kVoiceMixerPairs) << ModuleEntryFlag::kPlusZeroShift;
    }
}

bool AM_KestrelVoiceCopy::copyVoice(int inStart, int inCount, ModuleProcessContext &ioEntry,
                                    const AM_RenderContext &inRows, float *ioPairs,
                                    AM_RenderContext &ioBuses) {
    const VoiceMixerData &data = *static_cast<const VoiceMixerData *>(ioEntry.data);
    VoiceMixerVoice &voice = *static_cast<VoiceMixerVoice *>(ioEntry.voiceState);
    const int start = inStart, count = inCount, n = count * kChunkSamples;
    const int first = start * kChunkSamples, last = 4 * (start + count) - 1;
    AM_RenderContext *const inContext = &ioBuses;

    const float s1 = std::max(
        0.0f, (controlRow(&inRows, data.send1Source)[last] * data.send1Depth + data.send1) * 0.01f);
    const float s2 = std::max(
        0.0f, (controlRow(&inRows, data.send2Source)[last] * data.send2Depth + data.send2) * 0.01f);
    float send1 = voice.send1, send2 = voice.send2;
    if (voice.started) {
        voice.started = 0;
        send1 = s1;
        send2 = s2;
    }
    const bool sends = s1 + s2 + send1 + send2 != 0.0f;

    float *scratchL = inContext->scratch + first;
    float *scratchR = scratchL + kBlockSamples;
    bool scratchUsed = false;
    // The pairs the mixer passed as silence hold +0 (its flags are taken once, so a span the mixer
    // did not render never reuses them). Adding +0 changes a sum only where it is -0; once one such
    // pair was added into a destination (bus or scratch, bit 1 << bus or 8) none is, and later
    // silent pairs leave it alone.
    const int32_t silentPairs = voice.silentPairs;
    voice.silentPairs = 0;
    int32_t withoutMinusZero = 0;
    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
        float *left = ioPairs + (ioEntry.inputChannel + 2 * pair) * kBlockSamples + first;
        float *right = left + kBlockSamples;
        const int bus = std::clamp(data.bus[pair], 0, 2);
        float *toL, *toR;
        int32_t destination = 1 << bus;
        if (bus == 0 && sends) {
            toL = scratchL, toR = scratchR;
            scratchUsed = true;
            destination = 8;
        } else {
            toL = channelAt(inContext, data.outputBase + 2 * bus, first);
            toR = toL + kBlockSamples;
        }
        if (silentPairs & (1 << pair)) {
            if (withoutMinusZero & destination)
                continue;
            withoutMinusZero |= destination;
        }
        addAndClear(toL, left, n);
        addAndClear(toR, right, n);
    }

    if (scratchUsed) {
        float *mainL = channelAt(inContext, data.outputBase, first), *mainR = mainL + kBlockSamples;
        float *bus1L = channelAt(inContext, data.outputBase + 2, first), *bus1R = bus1L + kBlockSamples;
        float *bus2L = channelAt(inContext, data.outputBase + 4, first), *bus2R = bus2L + kBlockSamples;
        const float step1 = (s1 - send1) / static_cast<float>(n),
                    step2 = (s2 - send2) / static_cast<float>(n);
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
        voice.send1 = send1;
        voice.send2 = send2;
    }
    if (voice.alive == 0) {
        ioEntry.flags |= ModuleEntryFlag::kVoiceSilent;
        voice.alive = kAlive;
    }
    // The pairs end at +0 unless a bus (the send scratch is a block of its own) lies on them.
    constexpr int kBusChannels = 6; // main, bus 1, bus 2: a stereo pair each
    const int pairsFrom = ioEntry.inputChannel, busesFrom = data.outputBase;
    return ioPairs != ioBuses.audioPool || busesFrom + kBusChannels <= pairsFrom ||
           pairsFrom + 2 * kVoiceMixerPairs <= busesFrom;
}
