// The cross-modulation filter's voice-lane form: up to four voices in one call, each voice's output
// and state against the same voice run alone, to the bit, for every driver and routing, with a
// side chain, voices restarting inside the group and calls of every length.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "XMFRig.h"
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
    }
    XMFRig rig;
    int index;
};

void expectLanesMatchOneVoice(int inDriver, int inRouting, int inVoices) {
    std::vector<std::unique_ptr<Voice>> alone, lanes;
    for (int v = 0; v < inVoices; ++v) {
        alone.push_back(std::make_unique<Voice>(inDriver, inRouting, v));
        lanes.push_back(std::make_unique<Voice>(inDriver, inRouting, v));
    }
    const ModuleLaneProcessFn laneFunction =
        lanes[0]->rig.xmf->getLaneProcessFunction(lanes[0]->rig.entry.process);
    ASSERT_NE(laneFunction, nullptr);
    const std::string label = "driver " + std::to_string(inDriver) + ", routing " +
                              std::to_string(inRouting) + ", " + std::to_string(inVoices) + " voices";
    for (int b = 0; b < 24; ++b) {
        ModuleProcessContext *entries[kLaneVoices] = {};
        AM_RenderContext *contexts[kLaneVoices] = {};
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

TEST(XMFLanes, OlderPatchesHaveNoLaneForm) {
    XMFRig rig(kRate, 0, 1, 0);
    rig.xmf->receive(&rig.bench, AM_Message_PatchVersion, 0x20400, nullptr);
    rig.refresh();
    EXPECT_EQ(rig.xmf->getLaneProcessFunction(rig.entry.process), nullptr);
}

} // namespace

} // namespace xmflanestest
