// The cross-modulation filter's voice-lane form: up to four voices in one call, each voice's output
// and state against the same voice run alone, to the bit, for every driver and routing, with a
// side chain, voices restarting inside the group and calls of every length, in each compiled copy
// of the ladder; and the two copies against each other on states that take the curves' clamps.
// The pair form (two groups a call) keeps the same promise in its AVX-512 pass and its fallback.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "XMFRig.h"
#include "filters/xmf/XMFLanes.h"
#include "foundation/KernelWidths.h"
#include "platform/FloatingPointMode.h"

namespace xmflanestest {

using xmftest::XMFRig;

namespace {

constexpr float kRate = 48000.0f;

struct Voice {
    Voice(int inDriver, int inRouting, int inIndex)
        : rig(kRate, inIndex % 5, inDriver, inRouting), index(inIndex) {
        rig.set("Cut", 60.0f + 15.0f * float(inIndex));
        rig.set("Res", 40.0f + 15.0f * float(inIndex));
        rig.set("XFM", 20.0f * float(inIndex));
        rig.set("OLoad", 10.0f + 20.0f * float(inIndex));
        rig.set("FS1", 1.0f);
        rig.set("FM1", 12.0f);
        rig.refresh();
    }
    void fill(int inBlock) {
        uint32_t seed = uint32_t(inBlock * 7919 + index * 104729 + 1);
        for (int i = 0; i < kBlockSamples; ++i) {
            const double t = double(inBlock * kBlockSamples + i) / kRate;
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
            rig.in(0)[i] = float(0.5 * std::sin(2.0 * M_PI * (110.0 + 70.0 * index) * t)) + 0.05f * noise;
            rig.in(1)[i] = float(0.4 * std::sin(2.0 * M_PI * (150.0 + 30.0 * index) * t)) - 0.05f * noise;
            rig.bench.channel(xmftest::kSideChannel)[i] = float(0.3 * std::sin(2.0 * M_PI * 37.0 * t));
            rig.bench.channel(xmftest::kSideChannel + 1)[i] = float(0.2 * std::cos(2.0 * M_PI * 23.0 * t));
        }
        for (int j = 0; j < kControlValuesPerBlock; ++j)
            rig.controlRow(1)[j] = float(std::sin(double(inBlock * 16 + j) * (0.04 + 0.01 * index)));
        // A NaN and an infinity in some voices' inputs: the curves' clamps and the state's
        // recovery must treat every lane as the voice alone.
        if (inBlock == 14 && index % 3 == 1)
            rig.in(0)[7] = std::numeric_limits<float>::quiet_NaN();
        if (inBlock == 15 && index % 4 == 2)
            rig.in(1)[3] = std::numeric_limits<float>::infinity();
    }
    XMFRig rig;
    int index;
};

// inPair: the pair form takes the voices (up to eight) in one call; voices 4 on take
// inSecondRouting where it is given.
void expectLanesMatchOneVoice(int inDriver, int inRouting, int inVoices, bool inPair = false,
                              int inSecondRouting = -1) {
    std::vector<std::unique_ptr<Voice>> alone, lanes;
    for (int v = 0; v < inVoices; ++v) {
        const int routing = v >= kLaneVoices && inSecondRouting >= 0 ? inSecondRouting : inRouting;
        alone.push_back(std::make_unique<Voice>(inDriver, routing, v));
        lanes.push_back(std::make_unique<Voice>(inDriver, routing, v));
    }
    AM_XMF &module = *lanes[0]->rig.xmf;
    const ModuleProcessFn process = lanes[0]->rig.entry.process;
    const ModuleLaneProcessFn laneFunction =
        inPair ? module.getPairLaneProcessFunction(process) : module.getLaneProcessFunction(process);
    ASSERT_NE(laneFunction, nullptr);
    const std::string label = "driver " + std::to_string(inDriver) + ", routing " +
                              std::to_string(inRouting) +
                              (inSecondRouting >= 0 ? "/" + std::to_string(inSecondRouting) : "") + ", " +
                              std::to_string(inVoices) + " voices" + (inPair ? ", pair form" : "");
    for (int b = 0; b < 24; ++b) {
        ModuleProcessContext *entries[kPairVoices] = {};
        AM_RenderContext *contexts[kPairVoices] = {};
        for (int v = 0; v < inVoices; ++v) {
            for (auto *set : {&alone, &lanes}) {
                Voice &voice = *(*set)[size_t(v)];
                if (b == 9 + v)
                    voice.rig.startVoice();
                voice.fill(b);
            }
            entries[v] = &lanes[size_t(v)]->rig.entry;
            contexts[v] = &lanes[size_t(v)]->rig.bench.context();
        }
        const int split = b % 4; // 0: one call; else a call of `split` chunks and the rest
        const int calls[2][2] = {{0, split == 0 ? 4 : split}, {split, split == 0 ? 0 : 4 - split}};
        for (const auto &call : calls) {
            if (call[1] == 0)
                continue;
            for (int v = 0; v < inVoices; ++v)
                alone[size_t(v)]->rig.call(call[0], call[1]);
            int start = call[0], count = call[1];
            laneFunction(&start, &count, entries, contexts, inVoices);
        }
        for (int v = 0; v < inVoices; ++v) {
            XMFRig &a = alone[size_t(v)]->rig, &l = lanes[size_t(v)]->rig;
            ASSERT_EQ(0, std::memcmp(a.out(0), l.out(0), sizeof(float) * 2 * kBlockSamples))
                << label << ": voice " << v << " differs in block " << b;
            ASSERT_EQ(0, std::memcmp(a.voice().ladder, l.voice().ladder, sizeof a.voice().ladder))
                << label << ": voice " << v << "'s ladder differs after block " << b;
            const XMFVoice &va = a.voice(), &vl = l.voice();
            for (const auto field : {&XMFVoice::up1xTo2x, &XMFVoice::up2xTo4x})
                ASSERT_EQ(0, std::memcmp(va.*field, vl.*field, sizeof(va.*field)))
                    << label << ": voice " << v << "'s upsampler differs after block " << b;
            for (const auto field : {&XMFVoice::down2xTo1x, &XMFVoice::down4xTo2x})
                ASSERT_EQ(0, std::memcmp(va.*field, vl.*field, sizeof(va.*field)))
                    << label << ": voice " << v << "'s downsampler differs after block " << b;
        }
    }
}

TEST(XMFLanes, EveryDriverAndRoutingMatchesTheOneVoiceRunToTheBit) {
    ScopedFlushDenormals flush;
    for (int driver = 0; driver < 5; ++driver)
        for (int routing = 0; routing < 4; ++routing)
            for (int voices = 1; voices <= kLaneVoices; ++voices)
                expectLanesMatchOneVoice(driver, routing, voices);
}

// The copy the module did not pick at load (SSE2 where the processor has AVX2) keeps the same
// promise.
TEST(XMFLanes, TheOtherCopyMatchesTheOneVoiceRunToTheBit) {
    ScopedFlushDenormals flush;
    XMFRig first(kRate, 0, 0, 0); // the first module made picks the copy
    const SimdWidth before = XMFLanes::gWidths.width();
    const SimdWidth other = before == SimdWidth::kAvx2 ? SimdWidth::kSse2 : SimdWidth::kAvx2;
    if (other == SimdWidth::kAvx2 && !KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2";
    XMFLanes::gWidths.use(other);
    for (int driver = 0; driver < 5; ++driver)
        for (int routing = 0; routing < 4; ++routing)
            expectLanesMatchOneVoice(driver, routing, kLaneVoices);
    XMFLanes::gWidths.use(before);
}

TEST(XMFLaneCopies, TheModuleRunsTheAvx2CopyWhereTheProcessorHasIt) {
    XMFRig rig(kRate, 0, 0, 0);
    EXPECT_EQ(XMFLanes::gWidths.width(),
              KernelWidths::runs(SimdWidth::kAvx2) ? SimdWidth::kAvx2 : SimdWidth::kSse2);
    EXPECT_EQ(XMFLanes::gPairWidths.width(),
              KernelWidths::runs(SimdWidth::kAvx512) ? SimdWidth::kAvx512 : SimdWidth::kSse2);
}

// The pair form in each of its ways: the AVX-512 pass (two full groups of one routing) and the
// lane form a group at a time (no AVX-512, fewer than eight voices, or the groups' routings apart).
TEST(XMFLanes, PairFormMatchesTheOneVoiceRunToTheBit) {
    ScopedFlushDenormals flush;
    XMFRig first(kRate, 0, 0, 0); // the first module made picks the way
    const SimdWidth before = XMFLanes::gPairWidths.width();
    for (const SimdWidth way : {SimdWidth::kAvx512, SimdWidth::kSse2}) {
        if (way == SimdWidth::kAvx512 && !KernelWidths::runs(SimdWidth::kAvx512)) {
            std::printf("the processor has no AVX-512: its pass is not tested here\n");
            continue;
        }
        XMFLanes::gPairWidths.use(way);
        for (int driver = 0; driver < 5; ++driver)
            for (int routing = 0; routing < 4; ++routing)
                expectLanesMatchOneVoice(driver, routing, kPairVoices, true);
        expectLanesMatchOneVoice(1, 2, kPairVoices, true, 1);
        for (const int voices : {5, 7})
            expectLanesMatchOneVoice(2, 3, voices, true);
    }
    XMFLanes::gPairWidths.use(before);
}

// A block of states and frames with magnitudes up to inScale: past 1.139 the series curve, past 2
// the fold and the quadratic, past 3.28 the rational curve clamp, so some lanes of a register take
// a clamp and others not.
std::unique_ptr<XMFLanes::Block> noisyBlock(float inScale, uint32_t inSeed, std::vector<float> &outFrames) {
    auto block = std::make_unique<XMFLanes::Block>();
    std::memset(static_cast<void *>(block.get()), 0, sizeof(XMFLanes::Block));
    uint32_t seed = inSeed;
    auto next = [&](float inLow, float inHigh) {
        seed = seed * 1664525u + 1013904223u;
        return inLow + (inHigh - inLow) * float(seed >> 8) * (1.0f / 16777216.0f);
    };
    for (auto &field : block->ladder)
        for (auto &lane : field)
            for (float &value : lane)
                value = next(-inScale, inScale);
    for (auto &tap : block->poleMix)
        for (auto &lane : tap)
            for (float &value : lane)
                value = next(-4.0f, 6.0f);
    for (int k = 0; k < kLaneVoices; ++k) {
        block->ramp[0][k] = next(0.0f, 4.0f);
        block->ramp[1][k] = next(0.1f, 3.0f);
        block->ramp[2][k] = block->ramp[3][k] = next(0.5f, 6.0f);
        for (int c = 0; c < 4; ++c)
            block->rampStep[c][k] = next(-0.001f, 0.001f);
        block->drive[k] = next(1.0f, 21.0f);
        block->coefficients[0][k] = next(0.0f, 1.0f);
        block->coefficients[1][k] = next(0.0f, 1.0f);
        for (int n = 0; n < kBlockSamples; ++n) {
            block->pairs[n][0][k] = next(0.0f, 1.0f);
            block->pairs[n][1][k] = next(0.0f, 1.0f);
        }
    }
    // The frames start on a 32-byte boundary inside the vector and the noise starts there, so two
    // blocks of one seed hold the same frames wherever their vectors lie.
    outFrames.assign(8 * 4 * kBlockSamples + 8, 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t>(outFrames.data());
    block->frames = outFrames.data() + ((32 - address % 32) % 32) / sizeof(float);
    for (int i = 0; i < 8 * 4 * kBlockSamples; ++i)
        block->frames[i] = next(-inScale, inScale);
    return block;
}

// Every driver and routing, on states of three scales and calls of three lengths: two blocks (one
// calmer, first or second, so one takes clamps the other does not) through the SSE2 copy one at a
// time and through inOther, which runs both; the same frames, ladders, ramps and coefficients to
// the bit.
template <class Run> void expectCopyMatchesTheSse2Copy(Run &&inOther) {
    ScopedFlushDenormals flush;
    for (int driver = 0; driver < XMFLanes::kDriverCount; ++driver)
        for (int routing = 0; routing < 4; ++routing)
            for (const float scale : {0.5f, 2.5f, 6.0f})
                for (const int samples : {4, 60, kBlockSamples})
                    for (const bool calmFirst : {false, true}) {
                        const uint32_t seed = uint32_t(driver * 31 + routing * 7 + samples);
                        const float scales[2] = {calmFirst ? 0.5f : scale, calmFirst ? scale : 0.5f};
                        std::vector<float> frames[4];
                        auto sse0 = noisyBlock(scales[0], seed, frames[0]),
                             sse1 = noisyBlock(scales[1], seed + 1, frames[1]);
                        auto other0 = noisyBlock(scales[0], seed, frames[2]),
                             other1 = noisyBlock(scales[1], seed + 1, frames[3]);
                        sse0->frameCount = sse1->frameCount = other0->frameCount = other1->frameCount =
                            4 * samples;
                        XMFLanes::runSse2(driver, routing, *sse0);
                        XMFLanes::runSse2(driver, routing, *sse1);
                        inOther(driver, routing, *other0, *other1);
                        const std::string label =
                            "driver " + std::to_string(driver) + ", routing " + std::to_string(routing) +
                            ", scale " + std::to_string(scale) + (calmFirst ? ", calm block first" : "");
                        for (const auto &[sse, other] :
                             {std::pair{sse0.get(), other0.get()}, std::pair{sse1.get(), other1.get()}}) {
                            EXPECT_EQ(0, std::memcmp(sse->frames, other->frames,
                                                     sizeof(float) * 32 * size_t(samples)))
                                << label << ": the frames differ";
                            EXPECT_EQ(0, std::memcmp(sse->ladder, other->ladder, sizeof sse->ladder))
                                << label << ": the ladder differs";
                            EXPECT_EQ(0, std::memcmp(sse->ramp, other->ramp, sizeof sse->ramp)) << label;
                            EXPECT_EQ(0, std::memcmp(sse->coefficients, other->coefficients,
                                                     sizeof sse->coefficients))
                                << label;
                        }
                    }
}

TEST(XMFLaneCopies, Avx2CopyMatchesTheSse2CopyToTheBit) {
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2";
    expectCopyMatchesTheSse2Copy(
        [](int inDriver, int inRouting, XMFLanes::Block &ioFirst, XMFLanes::Block &ioSecond) {
            XMFLanes::runAvx2(inDriver, inRouting, ioFirst);
            XMFLanes::runAvx2(inDriver, inRouting, ioSecond);
        });
}

// The pair form's AVX-512 pass takes both blocks in one register.
TEST(XMFLaneCopies, Avx512PairMatchesTheSse2CopyToTheBit) {
    if (!KernelWidths::runs(SimdWidth::kAvx512))
        GTEST_SKIP() << "the processor has no AVX-512";
    expectCopyMatchesTheSse2Copy(&XMFLanes::runAvx512);
}

TEST(XMFLanes, OlderPatchesHaveNoLaneForm) {
    XMFRig rig(kRate, 0, 1, 0);
    rig.xmf->receive(&rig.bench, AM_Message_PatchVersion, 0x20400, nullptr);
    rig.refresh();
    EXPECT_EQ(rig.xmf->getLaneProcessFunction(rig.entry.process), nullptr);
    EXPECT_EQ(rig.xmf->getPairLaneProcessFunction(rig.entry.process), nullptr);
}

} // namespace

} // namespace xmflanestest
