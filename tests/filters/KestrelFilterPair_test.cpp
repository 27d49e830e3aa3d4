// The multimode filter's pair form: two groups of four voices in one call, each voice's output and
// state checked against the same voice run alone through the one-voice form, to the bit, in the
// AVX-512 copy (both groups in one pass) and the lane form a group at a time, while voices fall
// silent (a group then keeps fewer voices, or only one) and start again, and in calls of other sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterSvfLanes.h"
#include "foundation/AM_AudioThreadLog.h"
#include "platform/FloatingPointMode.h"
#include "support/KernelWidthsCheck.h"

namespace kestrelfilterpairtest {

using filtertest::KestrelFilterRig;

namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlocks = 48;

struct PairCase {
    const char *name;
    int type;
    float res;
    float inputScale; // 8: the two-pole types run into their runaway bound
};
constexpr PairCase kPairTypes[] = {
    {"LP12dB", 6, 60.0f, 1.0f},     {"HP12dB", 11, 60.0f, 1.0f},         {"BPRezBand", 8, 60.0f, 1.0f},
    {"LPAllround", 1, 60.0f, 1.0f}, {"LPAllroundRes95", 1, 95.0f, 1.0f}, {"LPMS2035", 21, 60.0f, 1.0f},
    {"LPMS20SK", 22, 60.0f, 1.0f},  {"LPMS2035Loud", 21, 100.0f, 8.0f},  {"LPMS20SKLoud", 22, 100.0f, 8.0f},
};

// One voice with its own rig, set apart from the others (cutoff, resonance, drive, modulation,
// input); voice 6 filters in place.
struct Voice {
    Voice(const PairCase &inCase, int inIndex)
        : rig(kRate, inCase.type, inIndex == 6), index(inIndex), scale(inCase.inputScale) {
        rig.set("Cut", 40.0f + 11.0f * float(inIndex));
        rig.set("Res", inCase.res - 4.0f * float(inIndex % 4));
        rig.set("Drv", 10.0f + 11.0f * float(inIndex));
        rig.set("FS1", 1.0f);
        rig.set("FM1", 20.0f - 5.0f * float(inIndex));
        rig.refresh();
        rig.startVoice();
    }
    void fill(int inBlock, bool inSilent) {
        uint32_t seed = uint32_t(inBlock * 7919 + index * 104729 + 1);
        for (int i = 0; i < kBlockSamples; ++i) {
            const double t = double(inBlock * kBlockSamples + i) / kRate;
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
            const float left = float(0.6 * std::sin(2.0 * M_PI * (89.0 + 47.0 * index) * t)) + 0.05f * noise;
            const float right =
                float(0.5 * std::sin(2.0 * M_PI * (123.0 + 29.0 * index) * t)) - 0.04f * noise;
            rig.in(0)[i] = inSilent ? 0.0f : scale * left;
            rig.in(1)[i] = inSilent ? 0.0f : scale * right;
        }
        for (int j = 0; j < kControlValuesPerBlock; ++j)
            rig.controlRow(1)[j] = float(std::sin(double(inBlock * 16 + j) * (0.04 + 0.015 * index)));
    }
    KestrelFilterRig rig;
    int index;
    float scale;
};

// Where voices go quiet (until their tails end, or a restart clears them, and they stop computing)
// and start again: the second group keeps a lone voice for a while (its lane call would run it
// alone) while the first keeps three, later the first keeps a lone one.
bool silent(int inVoice, int inBlock) {
    return (inVoice >= 5 && inBlock >= 8 && inBlock < 30) ||
           (inVoice == 2 && inBlock >= 10 && inBlock < 26) || (inVoice <= 2 && inBlock >= 30 && inBlock < 47);
}
bool restarts(int inVoice, int inBlock) {
    return (inVoice == 3 && inBlock == 5) || (inVoice == 6 && inBlock == 30) ||
           (inVoice == 1 && inBlock == 20) || (inVoice <= 2 && inBlock == 33) ||
           (inVoice == 2 && inBlock == 12);
}
// The block's calls, {start, count}, as a host cuts them.
std::vector<std::pair<int, int>> calls(int inBlock) {
    switch (inBlock % 3) {
    case 0:
        return {{0, 4}};
    case 1:
        return {{0, 1}, {1, 3}};
    default:
        return {{0, 2}, {2, 1}, {3, 1}};
    }
}

// inVoices voices through the pair form, the same voices alone: outputs and records equal.
void expectPairMatchesOneVoice(const PairCase &inCase, int inVoices) {
    SCOPED_TRACE(std::string(inCase.name) + ", " + std::to_string(inVoices) + " voices");
    std::vector<std::unique_ptr<Voice>> alone, paired;
    ModuleProcessContext *entries[kPairVoices] = {};
    AM_RenderContext *contexts[kPairVoices] = {};
    for (int v = 0; v < inVoices; ++v) {
        alone.push_back(std::make_unique<Voice>(inCase, v));
        paired.push_back(std::make_unique<Voice>(inCase, v));
        entries[v] = &paired.back()->rig.entry;
        contexts[v] = &paired.back()->rig.bench.context();
    }
    const ModuleLaneProcessFn pairFunction =
        paired[0]->rig.filter->getPairLaneProcessFunction(paired[0]->rig.entry.process);
    ASSERT_NE(pairFunction, nullptr);
    for (int b = 0; b < kBlocks; ++b) {
        for (int v = 0; v < inVoices; ++v)
            for (auto *set : {&alone, &paired}) {
                Voice &voice = *(*set)[size_t(v)];
                if (restarts(v, b))
                    voice.rig.startVoice();
                voice.fill(b, silent(v, b));
            }
        for (const auto &[first, chunks] : calls(b)) {
            for (auto &voice : alone)
                voice->rig.call(first, chunks);
            int start = first, count = chunks;
            pairFunction(&start, &count, entries, contexts, inVoices);
        }
        for (int v = 0; v < inVoices; ++v) {
            KestrelFilterRig &a = alone[size_t(v)]->rig, &p = paired[size_t(v)]->rig;
            ASSERT_EQ(0, std::memcmp(a.out(0), p.out(0), sizeof(float) * 2 * kBlockSamples))
                << "voice " << v << " differs in block " << b;
            ASSERT_EQ(0, std::memcmp(&a.voice(), &p.voice(), sizeof(KestrelFilterVoice)))
                << "voice " << v << "'s state differs after block " << b;
        }
    }
}

// Runs every case under the pair form's way inCopy (the lane copy as chosen), then puts it back.
void expectAllCases(SimdWidth inCopy, int inVoices) {
    ScopedFlushDenormals flush;
    AM_AudioThreadLog::flush();
    KernelWidths::chooseOnce(); // made here, so that the first module made does not choose again
    const SimdWidth before = SvfLanes::gPairWidths.width();
    SvfLanes::gPairWidths.use(inCopy);
    ASSERT_EQ(SvfLanes::gPairWidths.width(), inCopy);
    for (const PairCase &c : kPairTypes)
        expectPairMatchesOneVoice(c, inVoices);
    SvfLanes::gPairWidths.use(before);
    AM_AudioThreadLog::flush();
}

// Two full groups in one pass of the AVX-512 copy (eight voices a register): every voice's output
// and state are its one-voice run's, also while a group keeps fewer voices or a lone one.
TEST(PairForms, EveryVoiceMatchesItsOneVoiceRunInTheAvx512Copy) {
    if (!KernelWidths::runs(SimdWidth::kAvx512))
        GTEST_SKIP() << "the processor has no AVX-512";
    expectAllCases(SimdWidth::kAvx512, kPairVoices);
}

// The way without AVX-512: the lane form a group at a time, in each lane copy.
TEST(PairForms, EveryVoiceMatchesItsOneVoiceRunThroughTheLaneForm) {
    KernelWidths::chooseOnce();
    const SimdWidth before = SvfLanes::gWidths.width();
    for (const SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
        if (copy == SimdWidth::kAvx2 && !KernelWidths::runs(SimdWidth::kAvx2))
            continue;
        SvfLanes::gWidths.use(copy);
        SCOPED_TRACE(copy == SimdWidth::kAvx2 ? "AVX2 lanes" : "SSE2 lanes");
        expectAllCases(SimdWidth::kSse2, kPairVoices);
    }
    SvfLanes::gWidths.use(before);
}

// A call of another size than eight runs as lane calls of up to four voices, in either way.
TEST(PairForms, OtherCountsRunAsLaneCalls) {
    for (const SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx512}) {
        if (copy == SimdWidth::kAvx512 && !KernelWidths::runs(SimdWidth::kAvx512))
            continue;
        for (const int voices : {1, 3, 5, 7})
            expectAllCases(copy, voices);
    }
}

// Only the oversampled state-variable and two-pole types of the current family offer a pair form
// (the two-pole types, which only ever had one algorithm, in older patches too).
TEST(PairForms, OfferedOnlyBesideTheStateVariableAndTwoPoleTypes) {
    for (int type = 0; type < AM_KestrelFilter::kNumTypes; ++type) {
        KestrelFilterRig rig(kRate, type);
        const bool expected = type == 1 || type == 6 || type == 8 || type == 11 || type == 21 || type == 22;
        EXPECT_EQ(rig.filter->getPairLaneProcessFunction(rig.entry.process) != nullptr, expected)
            << "type " << type;
        rig.older();
        EXPECT_EQ(rig.filter->getPairLaneProcessFunction(rig.entry.process) != nullptr,
                  type == 21 || type == 22)
            << "older patch, type " << type;
    }
}

// The pair form's way chosen when the first filter module is made is AVX-512 exactly where the
// processor has it; asking for AVX-512 without it keeps the lane form.
TEST(PairForms, RunTheAvx512CopyWhereTheProcessorHasIt) {
    KestrelFilterRig rig(kRate, 1);
    expectChoiceFollowsTheProcessor(SvfLanes::gPairWidths, SimdWidth::kAvx512);
}

} // namespace

} // namespace kestrelfilterpairtest
