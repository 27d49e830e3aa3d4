// The voice copy: each voice's pairs into the buses (and the sends into theirs), one voice at a
// time and a circuit's group at once, to the bit of adding them one after another.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "foundation/KernelWidths.h"
#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"
#include "voices/mixers/MixerTestSources.h"

namespace amkestrelvoicecopytest {

namespace {

using mixertest::kBase;
using mixertest::Sources;

// The copy reads the mixer's state: built on a bench of its own with both modules.
class VoiceBusRig {
  public:
    VoiceBusRig() : rig(14) {
        sources = new Sources;
        mixer = new AM_KestrelVoiceMixer(nullptr, "VCA1: VoiceMix", 1, kBase);
        copy = new AM_KestrelVoiceCopy(nullptr, "postA1: Voice post Amp", mixer);
        rig.add(sources);
        rig.add(mixer);
        rig.add(copy);
        rig.prepare(48000.0f);
        rig.fillRow(sources->getFirstModSlot(), 1.0f);
        rig.set(mixer, "AttS", 0);
        rig.voiceEvent(0, VoiceEvent::kStart);
    }
    void fillPair(int inPair, float inLeft, float inRight) {
        std::fill_n(rig.channel(2 * inPair), kBlockSamples, inLeft);
        std::fill_n(rig.channel(2 * inPair + 1), kBlockSamples, inRight);
    }
    void clearBuses() {
        for (int c = kBase; c < kBase + 6; ++c)
            std::fill_n(rig.channel(c), kBlockSamples, 0.0f);
    }
    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    Sources *sources;
    AM_KestrelVoiceMixer *mixer;
    AM_KestrelVoiceCopy *copy;
};

// The one-voice form voice after voice on the first rig's pool, each later voice's channels copied
// in first: the sums a circuit without the copy's lane form makes.
void runVoiceAfterVoice(VoiceBusRig *ioRigs, int inVoices, int inStart, int inCount) {
    AM_RenderContext &shared = ioRigs[0].rig.context();
    for (int v = 0; v < inVoices; ++v) {
        AM_RenderContext one = ioRigs[v].rig.context();
        for (int ch = 0; ch < 8 && v > 0; ++ch)
            std::copy_n(one.audioPool + ch * kBlockSamples, kBlockSamples,
                        shared.audioPool + ch * kBlockSamples);
        one.audioPool = shared.audioPool;
        one.scratch = shared.scratch;
        int s = inStart, n = inCount;
        ModuleProcessContext *entry = ioRigs[v].rig.root().entryOf(ioRigs[v].copy);
        entry->process(&s, &n, entry, &one);
    }
}

TEST(VoiceCopy, SharesTheMixersStateAndData) {
    VoiceBusRig b;
    EXPECT_EQ(b.copy->getVoiceState(), b.mixer->getVoiceState());
    EXPECT_EQ(b.copy->getData(), b.mixer->getData());
    EXPECT_EQ(b.copy->getNumParams(), 0);
    EXPECT_EQ(b.copy->getNumChannels(), 2);
}

TEST(VoiceCopy, RoutesPairsToTheirBuses) {
    VoiceBusRig b;
    b.rig.set(b.mixer, "Bus2", 1);
    b.rig.set(b.mixer, "Bus3", 2);
    b.rig.set(b.mixer, "Bus4", 0);
    b.clearBuses();
    for (int pair = 0; pair < 4; ++pair)
        b.fillPair(pair, float(pair + 1), -float(pair + 1));
    b.rig.runBlock();
    // Each pair at half gain ("Pan" at the centre, Vol 50 gives 0.25).
    EXPECT_NEAR(b.rig.channel(kBase)[40], 0.25f * (1 + 4), 1e-6);
    EXPECT_NEAR(b.rig.channel(kBase + 1)[40], -0.25f * (1 + 4), 1e-6);
    EXPECT_NEAR(b.rig.channel(kBase + 2)[40], 0.25f * 2, 1e-6);
    EXPECT_NEAR(b.rig.channel(kBase + 4)[40], 0.25f * 3, 1e-6);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(b.rig.channel(c)[40], 0.0f) << c; // the pairs are cleared
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(b.rig.context().scratch[c * kBlockSamples + 40], 0.0f);
    EXPECT_EQ(static_cast<VoiceMixerVoice *>(b.mixer->getVoiceState())->started, 0);
}

// Pairs that carry silence add nothing, and the buses come out as if they were added: a bus that
// held -0 holds +0 after them (as -0 + +0 gives), every other value unchanged.
TEST(VoiceCopy, SilentPairsLeaveTheBusesAsAddingThemWould) {
    VoiceBusRig b;
    b.rig.set(b.mixer, "Bus1", 1);
    b.clearBuses();
    for (int s = 0; s < kBlockSamples; ++s)
        b.rig.channel(kBase)[s] = s % 2 ? -0.0f : 0.5f * float(s);
    b.fillPair(0, 1.0f, 1.0f);
    for (int pair = 1; pair < 4; ++pair)
        b.fillPair(pair, 0.0f, 0.0f);
    b.rig.runBlock();
    for (int s = 0; s < kBlockSamples; ++s) {
        const float main = b.rig.channel(kBase)[s];
        if (s % 2) {
            EXPECT_EQ(main, 0.0f) << s;
            EXPECT_FALSE(std::signbit(main)) << s;
        } else {
            EXPECT_EQ(main, 0.5f * float(s)) << s;
        }
    }
    EXPECT_NEAR(b.rig.channel(kBase + 2)[40], 0.25f, 1e-6);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(b.rig.channel(c)[40], 0.0f) << c;
    EXPECT_EQ(static_cast<VoiceMixerVoice *>(b.mixer->getVoiceState())->silentPairs, 0);
}

TEST(VoiceCopy, SendsFeedTheOtherBusesFromTheMain) {
    VoiceBusRig b;
    b.rig.set(b.mixer, "Send1", 50);
    b.rig.set(b.mixer, "Send2", 20);
    b.clearBuses();
    b.fillPair(0, 1.0f, 1.0f);
    for (int pair = 1; pair < 4; ++pair)
        b.fillPair(pair, 0.0f, 0.0f);
    b.rig.runBlock();
    // The first span starts the sends at their targets (the amplifier rises over the first four
    // samples).
    EXPECT_NEAR(b.rig.channel(kBase)[8], 0.25f, 1e-6);
    EXPECT_NEAR(b.rig.channel(kBase + 2)[8], 0.125f, 1e-6);
    EXPECT_NEAR(b.rig.channel(kBase + 5)[8], 0.05f, 1e-6);

    // A send change glides over the next span.
    b.rig.set(b.mixer, "Send1", 100);
    b.clearBuses();
    b.fillPair(0, 1.0f, 1.0f);
    b.rig.runBlock();
    const float *bus1 = b.rig.channel(kBase + 2);
    EXPECT_NEAR(bus1[0], 0.25f * (0.5f + 0.5f / 64.0f), 1e-6);
    EXPECT_NEAR(bus1[63], 0.25f, 1e-6);
    for (int s = 1; s < 64; ++s)
        EXPECT_GT(bus1[s], bus1[s - 1]);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(b.rig.context().scratch[c * kBlockSamples + 63], 0.0f);
}

TEST(VoiceCopy, InactiveSendsLeaveTheScratchAlone) {
    VoiceBusRig b;
    b.clearBuses();
    std::fill_n(b.rig.context().scratch, 2 * kBlockSamples, 9.0f);
    b.fillPair(0, 1.0f, 1.0f);
    b.rig.runBlock();
    EXPECT_NEAR(b.rig.channel(kBase)[5], 0.25f, 1e-6);
    EXPECT_EQ(b.rig.channel(kBase + 2)[5], 0.0f);
    EXPECT_EQ(b.rig.context().scratch[5], 9.0f);
}

TEST(VoiceCopy, ReportsTheVoiceFinishedOnce) {
    VoiceBusRig b;
    for (const char *key : {"VCA1", "VCA2", "VCA3", "VCA4"})
        b.rig.set(b.mixer, key, 1); // a row nobody writes, holding 0: nothing plays
    ModuleProcessContext *entry = b.rig.root().entryOf(b.copy);
    b.rig.runBlock();
    EXPECT_TRUE(entry->flags & ModuleEntryFlag::kVoiceSilent);
    EXPECT_EQ(static_cast<VoiceMixerVoice *>(b.mixer->getVoiceState())->alive, 4);
}

// The copy's lane form against the copy called voice after voice the way a voice circuit did
// before: each voice's pairs copied into the shared pool, then the copy there. Four voices (one
// bench each) with their own pairs, rows and sends, the first bench's pool the shared one; the
// buses must come out the same to the bit, -0 included, and each voice's pairs cleared where they
// were read.
TEST(VoiceCopy, LaneFormAddsTheVoicesInOrderAsOneAfterAnother) {
    constexpr int kVoices = 4;
    VoiceBusRig lanes[kVoices], alone[kVoices];
    ASSERT_NE(lanes[0].copy->getLaneProcessFunction(lanes[0].rig.root().entryOf(lanes[0].copy)->process),
              nullptr);
    EXPECT_EQ(lanes[0].copy->getLaneProcessFunction(nullptr), nullptr);
    auto fill = [](VoiceBusRig &ioRig, int inVoice, int inCall) {
        for (int pair = 0; pair < 4; ++pair)
            for (int s = 0; s < kBlockSamples; ++s) {
                const bool silent = (pair + inVoice + inCall) % 3 == 0;
                ioRig.rig.channel(2 * pair)[s] =
                    silent ? 0.0f : 0.01f * float((s * (inVoice + 2) + pair) % 23) - 0.1f;
                ioRig.rig.channel(2 * pair + 1)[s] =
                    silent ? 0.0f : 0.02f * float((s + 5 * inVoice) % 11) - 0.1f;
            }
    };
    for (int v = 0; v < kVoices; ++v)
        for (VoiceBusRig *r : {&lanes[v], &alone[v]}) {
            r->rig.set(r->mixer, "Bus2", float(v % 3));
            r->rig.set(r->mixer, "Bus3", 2);
            r->rig.set(r->mixer, "Send1", 10.0f * float(v));
            r->rig.set(r->mixer, "Send2", v == 2 ? 25.0f : 0.0f);
        }
    for (VoiceBusRig *shared : {&lanes[0], &alone[0]})
        for (int c = kBase; c < kBase + 6; ++c)
            for (int s = 0; s < kBlockSamples; ++s)
                shared->rig.channel(c)[s] = s % 3 == 0 ? -0.0f : 0.001f * float(s + c);
    for (int call = 0; call < 6; ++call) {
        int start = call % kChunksPerBlock, count = call % 2 ? 1 : kChunksPerBlock - start;
        if (call == 3)
            for (int v = 0; v < kVoices; ++v) // a send moved between calls glides from where it was
                for (VoiceBusRig *r : {&lanes[v], &alone[v]})
                    r->rig.set(r->mixer, "Send1", 60.0f - 10.0f * float(v));
        ModuleProcessContext *entries[kVoices];
        AM_RenderContext *contexts[kVoices];
        for (int v = 0; v < kVoices; ++v) {
            fill(lanes[v], v, call);
            fill(alone[v], v, call);
            entries[v] = lanes[v].rig.root().entryOf(lanes[v].copy);
            contexts[v] = &lanes[v].rig.context();
        }
        int s = start, n = count;
        AM_KestrelVoiceCopy::processLanes(&s, &n, entries, contexts, kVoices);

        runVoiceAfterVoice(alone, kVoices, start, count);
        for (int c = kBase; c < kBase + 6; ++c)
            for (int i = 0; i < kBlockSamples; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(lanes[0].rig.channel(c)[i]),
                          std::bit_cast<uint32_t>(alone[0].rig.channel(c)[i]))
                    << "call " << call << " channel " << c << " sample " << i;
        for (int v = 0; v < kVoices; ++v)
            for (int ch = 0; ch < 8; ++ch)
                for (int i = 16 * start; i < 16 * (start + count); ++i)
                    ASSERT_EQ(lanes[v].rig.channel(ch)[i], 0.0f) << "voice " << v << " channel " << ch;
    }
}

// Cases for the copy's lane form with pairs the mixer passed as silence: such a pair goes into a
// destination only while it may hold -0, and what one voice of the group put in counts for the
// voices after it. Per voice: bit p of silent[v] passes pair p as silence (its channels +0).
struct CopyGroupCase {
    const char *name;
    int bus[kVoiceMixerPairs]; // each pair's bus, the same for every voice
    float send1[4];            // voice v's first send (0: no scratch unless the second is on)
    float send2;               // the third voice's second send
    int silent[4];
    bool moves; // routes, sends and silent pairs change between calls
};

// The routes both copy-group suites run.
const CopyGroupCase kCopyGroupCases[] = {
    CopyGroupCase{"OneLivePairOnTheMain", {0, 0, 0, 0}, {}, 0.0f, {0xe, 0xe, 0xe, 0xe}, false},
    CopyGroupCase{"EveryBus", {0, 1, 2, 1}, {}, 0.0f, {0xc, 0x3, 0x6, 0xf}, true},
    CopyGroupCase{"SendsForSomeVoices", {0, 0, 1, 2}, {0, 20, 0, 35}, 15.0f, {0xe, 0x6, 0xb, 0x1}, true},
    CopyGroupCase{"EveryPairSilent", {2, 0, 0, 1}, {10, 10, 10, 10}, 0.0f, {0xf, 0xf, 0xf, 0xf}, false},
    CopyGroupCase{"SendsAfterAVoiceWithout", {0, 1, 0, 2}, {0, 30, 0, 0}, 0.0f, {0x2, 0x4, 0x8, 0}, false},
    CopyGroupCase{"SilentPairsWithoutSends", {0, 1, 2, 0}, {}, 0.0f, {0xf, 0xd, 0xe, 0x7}, true},
    CopyGroupCase{"NoSilentPairs", {1, 0, 2, 0}, {0, 0, 25, 0}, 5.0f, {0, 0, 0, 0}, true},
};

class VoiceCopyGroups : public ::testing::TestWithParam<CopyGroupCase> {};

// Each voice's sums against the copy's one-voice form called voice after voice on the shared pool
// (the baseline copy) adding every pair, silent ones too, for groups of one to four voices in both compiled
// copies: the buses to the bit (-0 included, the shared buses holding -0 in every third sample at every
// call), every voice's pairs cleared, its state and its finished report the same.
TEST_P(VoiceCopyGroups, SilentPairsSharedAcrossTheGroupGiveTheVoiceAfterVoiceSums) {
    const CopyGroupCase c = GetParam();
    constexpr int kSpans[][2] = {{0, 4}, {1, 1}, {2, 2}, {0, 1}, {3, 1}, {1, 3}};
    for (bool wide : {false, true})
        for (int voices = 1; voices <= 4; ++voices) {
            VoiceBusRig lanes[4], alone[4];
            auto setUp = [&](int inCall) {
                for (int v = 0; v < voices; ++v)
                    for (VoiceBusRig *r : {&lanes[v], &alone[v]}) {
                        for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
                            const int bus = c.moves && inCall % 3 == 2 ? (c.bus[pair] + 1) % 3 : c.bus[pair];
                            r->rig.set(r->mixer, ("Bus" + std::to_string(pair + 1)).c_str(), float(bus));
                        }
                        r->rig.set(r->mixer, "Send1",
                                   c.moves && inCall >= 3 ? 40.0f - c.send1[v] : c.send1[v]);
                        r->rig.set(r->mixer, "Send2", v == 2 ? c.send2 : 0.0f);
                        const int silent = c.moves ? c.silent[v] ^ (inCall % 4) : c.silent[v];
                        for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
                            for (int s = 0; s < kBlockSamples; ++s) {
                                const bool zero = silent & (1 << pair);
                                // Values of every size, so that each order of the sums rounds its own way.
                                const float value =
                                    std::sin(0.37f * float(s) + 1.3f * float(v) + 0.7f * float(pair));
                                r->rig.channel(2 * pair)[s] = zero ? 0.0f : value * float(1 << (2 * pair));
                                r->rig.channel(2 * pair + 1)[s] = zero ? 0.0f : value * 0.01f * float(v + 1);
                            }
                        // The reference adds every pair, silent ones too.
                        static_cast<VoiceMixerVoice *>(r->mixer->getVoiceState())->silentPairs =
                            r == &lanes[v] ? silent : 0;
                    }
                for (VoiceBusRig *shared : {&lanes[0], &alone[0]})
                    for (int ch = kBase; ch < kBase + 6; ++ch)
                        for (int s = 0; s < kBlockSamples; ++s)
                            shared->rig.channel(ch)[s] =
                                s % 3 == inCall % 3 ? -0.0f : 3.0f + std::cos(0.23f * float(s * ch));
            };
            for (int call = 0; call < int(std::size(kSpans)); ++call) {
                const int start = kSpans[call][0], count = kSpans[call][1];
                setUp(call);
                ModuleProcessContext *entries[4];
                AM_RenderContext *contexts[4];
                for (int v = 0; v < voices; ++v) {
                    entries[v] = lanes[v].rig.root().entryOf(lanes[v].copy);
                    contexts[v] = &lanes[v].rig.context();
                }
                AM_KestrelVoiceMixer::theWidths.use(wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
                int s = start, n = count;
                AM_KestrelVoiceCopy::processLanes(&s, &n, entries, contexts, voices);
                AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kSse2);
                runVoiceAfterVoice(alone, voices, start, count);
                AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
                const std::string where = std::string(wide ? "wide" : "baseline") + ", " +
                                          std::to_string(voices) + " voices, call " + std::to_string(call);
                for (int ch = kBase; ch < kBase + 6; ++ch)
                    for (int i = 0; i < kBlockSamples; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(lanes[0].rig.channel(ch)[i]),
                                  std::bit_cast<uint32_t>(alone[0].rig.channel(ch)[i]))
                            << where << ", channel " << ch << ", sample " << i;
                for (int ch = 0; ch < 2 * kBlockSamples; ++ch)
                    ASSERT_EQ(std::bit_cast<uint32_t>(lanes[0].rig.context().scratch[ch]),
                              std::bit_cast<uint32_t>(alone[0].rig.context().scratch[ch]))
                        << where << ", scratch " << ch;
                for (int v = 0; v < voices; ++v) {
                    for (int ch = 0; ch < 8; ++ch)
                        for (int i = 16 * start; i < 16 * (start + count); ++i)
                            ASSERT_EQ(std::bit_cast<uint32_t>(lanes[v].rig.channel(ch)[i]), 0u)
                                << where << ", voice " << v << ", channel " << ch;
                    ASSERT_EQ(0, std::memcmp(lanes[v].mixer->getVoiceState(), alone[v].mixer->getVoiceState(),
                                             sizeof(VoiceMixerVoice)))
                        << where << ", voice " << v << ": state differs";
                    ASSERT_EQ(entries[v]->flags & ModuleEntryFlag::kVoiceSilent,
                              alone[v].rig.root().entryOf(alone[v].copy)->flags &
                                  ModuleEntryFlag::kVoiceSilent)
                        << where << ", voice " << v;
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Routes, VoiceCopyGroups, ::testing::ValuesIn(kCopyGroupCases),
                         [](const ::testing::TestParamInfo<CopyGroupCase> &inInfo) {
                             return std::string(inInfo.param.name);
                         });

// One mixer and its copy of four voices sharing one data block, as a voice circuit's group has
// them: voice 0 in the shared context (which holds the buses), the others with a pool and rows of
// their own. Each voice's sends follow a row of its own (send 1 the plain source, send 2 the second
// amplifier source).
class CopyLaneRig {
  public:
    CopyLaneRig() : voices(new bench::VoiceCircuit(kLaneVoices, 14)), rig(14, voices) {
        sources = new Sources;
        mixer = new AM_KestrelVoiceMixer(nullptr, "VCA1: VoiceMix", 1, kBase);
        copy = new AM_KestrelVoiceCopy(nullptr, "postA1: Voice post Amp", mixer);
        rig.add(sources);
        rig.add(mixer);
        rig.add(copy);
        rig.prepare(48000.0f);
        const int plain = sources->getFirstModSlot() + 2;
        rig.set(mixer, "SnSrc1", float(plain));
        rig.set(mixer, "SnDpt1", 100.0f);
        rig.set(mixer, "SnSrc2", float(plain - 1));
        rig.set(mixer, "SnDpt2", 100.0f);
        const AM_RenderContext &shared = rig.context();
        for (int v = 0; v < kLaneVoices; ++v) {
            Voice &voice = each[size_t(v)];
            voice.pool.assign(size_t(14 * kBlockSamples), 0.0f);
            voice.rows.assign(size_t(shared.controlRowCount * kControlValuesPerBlock), 0.0f);
            voice.context = shared;
            voice.context.audioPool = voice.pool.data();
            voice.context.controlValues = voice.rows.data();
            voice.entry = *rig.root().entryOf(copy);
            voice.entry.voiceState = mixer->voiceStateOf(v);
            rig.voiceEvent(v, VoiceEvent::kStart);
        }
    }
    AM_RenderContext &context(int inVoice) {
        return inVoice == 0 ? rig.context() : each[size_t(inVoice)].context;
    }
    float *channel(int inVoice, int inChannel) {
        return context(inVoice).audioPool + inChannel * kBlockSamples;
    }
    VoiceMixerVoice &state(int inVoice) {
        return *static_cast<VoiceMixerVoice *>(mixer->voiceStateOf(inVoice));
    }
    // Sends 1 and 2 of the voice in percent, through its rows over the whole block.
    void setSends(int inVoice, float inSend1, float inSend2) {
        const int plain = sources->getFirstModSlot() + 2;
        float *rows = context(inVoice).controlValues;
        std::fill_n(rows + plain * kControlValuesPerBlock, kControlValuesPerBlock, 0.01f * inSend1);
        std::fill_n(rows + (plain - 1) * kControlValuesPerBlock, kControlValuesPerBlock, 0.01f * inSend2);
    }

    // The one-voice form voice after voice on the shared pool, each voice's channels copied in
    // first: the sums a circuit without the copy's lane form makes.
    void runVoiceAfterVoice(int inVoices, int inStart, int inCount) {
        AM_RenderContext &shared = context(0);
        for (int v = 0; v < inVoices; ++v) {
            AM_RenderContext one = context(v);
            for (int ch = 0; ch < 8 && v > 0; ++ch)
                std::copy_n(channel(v, ch), kBlockSamples, shared.audioPool + ch * kBlockSamples);
            one.audioPool = shared.audioPool;
            one.scratch = shared.scratch;
            int s = inStart, n = inCount;
            AM_KestrelVoiceCopy::process(&s, &n, &each[size_t(v)].entry, &one);
        }
    }

    struct Voice {
        std::vector<float> pool, rows;
        AM_RenderContext context;
        ModuleProcessContext entry;
    };
    ScopedFlushDenormals flush;
    bench::VoiceCircuit *voices;
    bench::ModuleBench rig;
    Sources *sources;
    AM_KestrelVoiceMixer *mixer;
    AM_KestrelVoiceCopy *copy;
    std::array<Voice, kLaneVoices> each;
};

// The shared context's buses and scratch after a group's copy, to the bit (-0 included).
testing::AssertionResult sameBusesAndScratch(CopyLaneRig &inLanes, CopyLaneRig &inAlone) {
    for (int ch = kBase; ch < kBase + 6; ++ch)
        for (int i = 0; i < kBlockSamples; ++i)
            if (std::bit_cast<uint32_t>(inLanes.channel(0, ch)[i]) !=
                std::bit_cast<uint32_t>(inAlone.channel(0, ch)[i]))
                return testing::AssertionFailure() << "channel " << ch << ", sample " << i << " differs";
    for (int i = 0; i < 2 * kBlockSamples; ++i)
        if (std::bit_cast<uint32_t>(inLanes.context(0).scratch[i]) !=
            std::bit_cast<uint32_t>(inAlone.context(0).scratch[i]))
            return testing::AssertionFailure() << "scratch " << i << " differs";
    return testing::AssertionSuccess();
}

// A voice circuit keeps the lane forms it was handed until the routing moves, and the copy's lane
// form follows the copy choice: a new choice moves the routing, so kept groups ask again.
TEST(VoiceCopyLaneForm, ANewCopyChoiceMovesTheRoutingForCircuitsThatKeepLaneForms) {
    CopyLaneRig rig;
    const ModuleProcessFn process = rig.each[0].entry.process;
    const ModuleLaneProcessFn wideForm = [&] {
        AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
        return rig.copy->getLaneProcessFunction(process);
    }();
    for (bool wide : {false, true, false}) {
        const uint64_t before = AM_CircuitObject::routingGeneration();
        AM_KestrelVoiceMixer::theWidths.use(wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
        const bool inUse = AM_KestrelVoiceMixer::theWidths.wide();
        EXPECT_NE(AM_CircuitObject::routingGeneration(), before) << "wide " << wide;
        const ModuleLaneProcessFn form = rig.copy->getLaneProcessFunction(process);
        EXPECT_EQ(form == &AM_KestrelVoiceCopy::processLanes, !inUse) << "wide " << wide;
        if (inUse) {
            EXPECT_EQ(form, wideForm) << "wide " << wide;
        }
    }
    AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
}

// Under the audio thread's flush-to-zero a live pair's sum into a bus can underflow to -0 (here
// 1.5e-38 - 1.6e-38); a silent pair after it turns that into +0 when every pair is added, so it
// must still go in even where an earlier silent pair went into the same bus. Within one voice:
TEST(VoiceCopyUnderflow, ASilentPairAfterAnUnderflowingLivePairStillGoesIn) {
    ScopedFlushDenormals audioThreadMode;
    CopyLaneRig lanes, alone;
    for (CopyLaneRig *r : {&lanes, &alone}) {
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
            r->rig.set(r->mixer, ("Bus" + std::to_string(pair + 1)).c_str(), 0.0f);
        r->setSends(0, 0.0f, 0.0f);
        for (int ch = 0; ch < 8; ++ch)
            for (int s = 0; s < kBlockSamples; ++s)
                r->channel(0, ch)[s] = ch == 2 ? -1.6e-38f : 0.0f;
        r->state(0).silentPairs = r == &lanes ? 0xd : 0;
        for (int ch = kBase; ch < kBase + 6; ++ch)
            for (int s = 0; s < kBlockSamples; ++s)
                r->channel(0, ch)[s] = 1.5e-38f;
    }
    int s = 0, n = 4, s1 = 0, n1 = 4;
    AM_KestrelVoiceCopy::process(&s, &n, &lanes.each[0].entry, &lanes.context(0));
    AM_KestrelVoiceCopy::process(&s1, &n1, &alone.each[0].entry, &alone.context(0));
    EXPECT_EQ(std::bit_cast<uint32_t>(lanes.channel(0, kBase)[0]),
              std::bit_cast<uint32_t>(alone.channel(0, kBase)[0]));
    EXPECT_EQ(std::bit_cast<uint32_t>(alone.channel(0, kBase)[0]), 0u);
}

// Across a group: voice 0's silent pairs went into the main bus, voice 1's live pair underflows
// there, voice 2's silent pairs must turn the -0 back into +0 as the voice-after-voice copy does.
TEST(VoiceCopyUnderflow, ALaterVoicesSilentPairTurnsAnEarlierVoicesUnderflowBackToPlusZero) {
    ScopedFlushDenormals audioThreadMode;
    CopyLaneRig lanes, alone;
    for (CopyLaneRig *r : {&lanes, &alone}) {
        for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
            r->rig.set(r->mixer, ("Bus" + std::to_string(pair + 1)).c_str(), 0.0f);
        for (int v = 0; v < 3; ++v) {
            r->setSends(v, 0.0f, 0.0f);
            for (int ch = 0; ch < 8; ++ch)
                for (int s = 0; s < kBlockSamples; ++s)
                    r->channel(v, ch)[s] = 0.0f;
            if (v == 1)
                for (int s = 0; s < kBlockSamples; ++s)
                    r->channel(v, 0)[s] = -1.6e-38f;
            r->state(v).silentPairs = r == &lanes ? (v == 1 ? 0xe : 0xf) : 0;
        }
        for (int ch = kBase; ch < kBase + 6; ++ch)
            for (int s = 0; s < kBlockSamples; ++s)
                r->channel(0, ch)[s] = 1.5e-38f;
    }
    ModuleProcessContext *entries[kLaneVoices];
    AM_RenderContext *contexts[kLaneVoices];
    for (int v = 0; v < 3; ++v) {
        entries[v] = &lanes.each[size_t(v)].entry;
        contexts[v] = &lanes.context(v);
    }
    int s = 0, n = 4;
    AM_KestrelVoiceCopy::processLanes(&s, &n, entries, contexts, 3);
    alone.runVoiceAfterVoice(3, 0, 4);
    EXPECT_EQ(std::bit_cast<uint32_t>(lanes.channel(0, kBase)[0]),
              std::bit_cast<uint32_t>(alone.channel(0, kBase)[0]));
    EXPECT_EQ(std::bit_cast<uint32_t>(alone.channel(0, kBase)[0]), 0u);
}

class VoiceCopySharedGroups : public ::testing::TestWithParam<CopyGroupCase> {};

// The group's voices share one data block, as in a voice circuit: the copy's lane form carries the
// buses a silent pair already went into from voice to voice and adds each voice's pairs in one
// call. Against the one-voice form called voice after voice on the shared pool (the
// baseline copy) adding every pair, silent ones too: the buses and scratch to the bit (-0
// included), every voice's pairs cleared, its state the same, for groups of one to four voices in
// both compiled copies.
TEST_P(VoiceCopySharedGroups, GivesTheVoiceAfterVoiceSums) {
    const CopyGroupCase c = GetParam();
    constexpr int kSpans[][2] = {{0, 4}, {1, 1}, {2, 2}, {0, 1}, {3, 1}, {1, 3}};
    for (bool wide : {false, true})
        for (int voices = 1; voices <= kLaneVoices; ++voices) {
            CopyLaneRig lanes, alone;
            auto setUp = [&](int inCall) {
                for (CopyLaneRig *r : {&lanes, &alone}) {
                    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
                        const int bus = c.moves && inCall % 3 == 2 ? (c.bus[pair] + 1) % 3 : c.bus[pair];
                        r->rig.set(r->mixer, ("Bus" + std::to_string(pair + 1)).c_str(), float(bus));
                    }
                    for (int v = 0; v < voices; ++v) {
                        const float send1 = c.moves && inCall >= 3 ? 40.0f - c.send1[v] : c.send1[v];
                        r->setSends(v, send1, v == 2 ? c.send2 : 0.0f);
                        const int silent = c.moves ? c.silent[v] ^ (inCall % 4) : c.silent[v];
                        for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
                            for (int s = 0; s < kBlockSamples; ++s) {
                                const bool zero = silent & (1 << pair);
                                // Values of every size, so that each order of the sums rounds its own way.
                                const float value =
                                    std::sin(0.37f * float(s) + 1.3f * float(v) + 0.7f * float(pair));
                                r->channel(v, 2 * pair)[s] = zero ? 0.0f : value * float(1 << (2 * pair));
                                r->channel(v, 2 * pair + 1)[s] = zero ? 0.0f : value * 0.01f * float(v + 1);
                            }
                        // The reference adds every pair, silent ones too.
                        r->state(v).silentPairs = r == &lanes ? silent : 0;
                    }
                    for (int ch = kBase; ch < kBase + 6; ++ch)
                        for (int s = 0; s < kBlockSamples; ++s)
                            r->channel(0, ch)[s] =
                                s % 3 == inCall % 3 ? -0.0f : 3.0f + std::cos(0.23f * float(s * ch));
                }
            };
            for (int call = 0; call < int(std::size(kSpans)); ++call) {
                const int start = kSpans[call][0], count = kSpans[call][1];
                setUp(call);
                ModuleProcessContext *entries[kLaneVoices];
                AM_RenderContext *contexts[kLaneVoices];
                for (int v = 0; v < voices; ++v) {
                    entries[v] = &lanes.each[size_t(v)].entry;
                    contexts[v] = &lanes.context(v);
                }
                AM_KestrelVoiceMixer::theWidths.use(wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
                int s = start, n = count;
                AM_KestrelVoiceCopy::processLanes(&s, &n, entries, contexts, voices);
                AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kSse2);
                alone.runVoiceAfterVoice(voices, start, count);
                AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
                const std::string where = std::string(c.name) + (wide ? ", wide, " : ", baseline, ") +
                                          std::to_string(voices) + " voices, call " + std::to_string(call);
                ASSERT_TRUE(sameBusesAndScratch(lanes, alone)) << where;
                for (int v = 0; v < voices; ++v) {
                    for (int ch = 0; ch < 8; ++ch)
                        for (int i = 16 * start; i < 16 * (start + count); ++i)
                            ASSERT_EQ(std::bit_cast<uint32_t>(lanes.channel(v, ch)[i]), 0u)
                                << where << ", voice " << v << ", channel " << ch;
                    ASSERT_EQ(0, std::memcmp(&lanes.state(v), &alone.state(v), sizeof(VoiceMixerVoice)))
                        << where << ", voice " << v << ": state differs";
                    ASSERT_EQ(entries[v]->flags & ModuleEntryFlag::kVoiceSilent,
                              alone.each[size_t(v)].entry.flags & ModuleEntryFlag::kVoiceSilent)
                        << where << ", voice " << v;
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Routes, VoiceCopySharedGroups, ::testing::ValuesIn(kCopyGroupCases),
                         [](const ::testing::TestParamInfo<CopyGroupCase> &inInfo) {
                             return std::string(inInfo.param.name);
                         });

// Groups whose voices mostly have no sends, so that their pairs go straight into their buses; a
// voice with a send from its row or one left gliding in its state sends the group the other way.
// Per voice: bit p of silent[v] passes pair p as silence.
struct PlainCopyCase {
    const char *name;
    int bus[kVoiceMixerPairs]; // each pair's bus, the same for every voice
    int silent[4];
    bool sendRows;    // the sends follow rows rather than none
    float rowSend[4]; // with rows: each voice's first send in percent (0: the voice has none)
    int leftover;     // a voice whose state holds a send left gliding from the second call on (-1: none)
    bool underflow;   // tiny pairs and buses, so that sums flush to -0
    bool moves;       // routes and silent pairs change between calls
    // The sends the leftover voice's state holds: a glide's end, or values no glide leaves but that
    // the sums must still meet (-0, a denormal, two that cancel).
    float keptSend1 = 0.25f, keptSend2 = 0.0f;
    int leftoverAt = 1; // the call before which the leftover voice's state takes them (0: at its start)
    bool silentMoves = false; // the silent pairs change between calls, the routes stay
};

class VoiceCopyGroupsWithoutSends : public ::testing::TestWithParam<PlainCopyCase> {};

// Bus values near the smallest normal one, and denormal ones (read as zero on the audio thread).
constexpr float kTinyBus[] = {1.5e-38f, -1e-39f, 1e-39f, -1.5e-38f};

// Against the one-voice form called voice after voice on the shared pool (the baseline copy) adding
// every pair, silent ones too: the buses and scratch to the bit (-0 included, also where a live
// pair's sum flushes to -0 and a later silent pair must turn it back), every voice's pairs cleared,
// its state, its finished report and its +0 report the same, for groups of one to four voices in
// both compiled copies (the lane form the copy hands out for each); and again with the group marked
// as kept wherever no route or kept send moved since its last call.
TEST_P(VoiceCopyGroupsWithoutSends, GivesTheVoiceAfterVoiceSums) {
    const PlainCopyCase c = GetParam();
    constexpr int kSpans[][2] = {{0, 4}, {1, 1}, {2, 2}, {0, 1}, {3, 1}, {1, 3}};
    // Unmarked and marked as kept, each in both compiled copies.
    constexpr std::pair<bool, bool> kMarkedAndWide[] = {
        {false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto &[marked, wide] : kMarkedAndWide)
        for (int voices = 1; voices <= kLaneVoices; ++voices) {
            CopyLaneRig lanes, alone;
            for (CopyLaneRig *r : {&lanes, &alone}) {
                if (!c.sendRows) {
                    r->rig.set(r->mixer, "SnSrc1", 0.0f);
                    r->rig.set(r->mixer, "SnSrc2", 0.0f);
                }
                for (int v = 0; v < voices; ++v)
                    r->setSends(v, c.sendRows ? c.rowSend[v] : 50.0f, 0.0f);
            }
            auto setUp = [&](int inCall) {
                for (CopyLaneRig *r : {&lanes, &alone}) {
                    for (int pair = 0; pair < kVoiceMixerPairs; ++pair) {
                        const int bus = c.moves && inCall % 3 == 2 ? (c.bus[pair] + 1) % 3 : c.bus[pair];
                        r->rig.set(r->mixer, ("Bus" + std::to_string(pair + 1)).c_str(), float(bus));
                        if (bus < 0 || bus > 2) // a stored number the table would not let through
                            static_cast<VoiceMixerData *>(r->mixer->getData())->bus[pair] = bus;
                    }
                    for (int v = 0; v < voices; ++v) {
                        const int silent =
                            c.moves || c.silentMoves ? c.silent[v] ^ (inCall % 4) : c.silent[v];
                        for (int pair = 0; pair < kVoiceMixerPairs; ++pair)
                            for (int s = 0; s < kBlockSamples; ++s) {
                                const bool zero = silent & (1 << pair);
                                // Tiny values of both signs and -0, so that some sums flush to -0
                                // just before a silent pair, wherever it lies.
                                const float tiny[] = {-1.6e-38f, 1.6e-38f, -0.0f, -1.6e-38f, -0.0f};
                                const uint32_t mixed =
                                    uint32_t(s + 64 * (v + 4 * (pair + 4 * inCall))) * 2654435761u;
                                const float value =
                                    c.underflow
                                        ? tiny[(mixed >> 24) % 5]
                                        : std::sin(0.37f * float(s) + 1.3f * float(v) + 0.7f * float(pair)) *
                                              float(1 << (2 * pair));
                                r->channel(v, 2 * pair)[s] = zero ? 0.0f : value;
                                r->channel(v, 2 * pair + 1)[s] = zero          ? 0.0f
                                                                 : c.underflow ? tiny[(mixed >> 16) % 5]
                                                                               : value * 0.5f;
                            }
                        r->state(v).silentPairs = r == &lanes ? silent : 0;
                        if (v == c.leftover && inCall == c.leftoverAt) {
                            r->state(v).send1 = c.keptSend1;
                            r->state(v).send2 = c.keptSend2;
                        }
                    }
                    for (int ch = kBase; ch < kBase + 6; ++ch)
                        for (int s = 0; s < kBlockSamples; ++s)
                            r->channel(0, ch)[s] = s % 3 == inCall % 3 ? -0.0f
                                                   : c.underflow       ? kTinyBus[(s + ch) % 4]
                                                                 : 3.0f + std::cos(0.23f * float(s * ch));
                }
            };
            for (int call = 0; call < int(std::size(kSpans)); ++call) {
                const int start = kSpans[call][0], count = kSpans[call][1];
                setUp(call);
                ModuleProcessContext *entries[kLaneVoices];
                AM_RenderContext *contexts[kLaneVoices];
                for (int v = 0; v < voices; ++v) {
                    lanes.each[size_t(v)].entry.flags &= ~ModuleEntryFlag::kPlusZeroMask;
                    entries[v] = &lanes.each[size_t(v)].entry;
                    contexts[v] = &lanes.context(v);
                }
                std::vector<float> before[kLaneVoices];
                for (int v = 0; v < voices; ++v)
                    before[v].assign(lanes.channel(v, 0), lanes.channel(v, 0) + 8 * kBlockSamples);
                AM_KestrelVoiceMixer::theWidths.use(wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
                // The lane form as the voice circuit asks for it, in the copy in use.
                const ModuleLaneProcessFn laneForm = lanes.copy->getLaneProcessFunction(entries[0]->process);
                ASSERT_NE(laneForm, nullptr);
                int s = start, n = count;
                const bool routesMoved = c.moves && (call % 3 == 2 || (call > 0 && call % 3 == 0));
                const bool sendsWritten = c.leftover >= 0 && call == c.leftoverAt;
                const bool kept = marked && call > 0 && voices > 1 && !routesMoved && !sendsWritten;
                for (int v = 0; v < voices; ++v)
                    entries[v]->flags |= kept ? ModuleEntryFlag::kGroupKept : 0;
                laneForm(&s, &n, entries, contexts, voices);
                for (int v = 0; v < voices; ++v)
                    entries[v]->flags &= ~ModuleEntryFlag::kGroupKept;
                AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kSse2);
                alone.runVoiceAfterVoice(voices, start, count);
                AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
                const std::string where = std::string(c.name) + (marked ? ", marked" : "") +
                                          (wide ? ", wide, " : ", baseline, ") + std::to_string(voices) +
                                          " voices, call " + std::to_string(call);
                ASSERT_TRUE(sameBusesAndScratch(lanes, alone)) << where;
                for (int v = 0; v < voices; ++v) {
                    for (int ch = 0; ch < 8; ++ch) // cleared in the span, untouched outside it
                        for (int i = 0; i < kBlockSamples; ++i) {
                            const bool inSpan = i >= 16 * start && i < 16 * (start + count);
                            ASSERT_EQ(
                                std::bit_cast<uint32_t>(lanes.channel(v, ch)[i]),
                                inSpan ? 0u
                                       : std::bit_cast<uint32_t>(before[v][size_t(ch * kBlockSamples + i)]))
                                << where << ", voice " << v << ", channel " << ch << ", sample " << i;
                        }
                    ASSERT_EQ(0, std::memcmp(&lanes.state(v), &alone.state(v), sizeof(VoiceMixerVoice)))
                        << where << ", voice " << v << ": state differs";
                    ASSERT_EQ(entries[v]->flags & ModuleEntryFlag::kVoiceSilent,
                              alone.each[size_t(v)].entry.flags & ModuleEntryFlag::kVoiceSilent)
                        << where << ", voice " << v;
                    ASSERT_EQ((entries[v]->flags & ModuleEntryFlag::kPlusZeroMask) >>
                                  ModuleEntryFlag::kPlusZeroShift,
                              2 * kVoiceMixerPairs)
                        << where << ", voice " << v << ": its pairs are said to be +0";
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, VoiceCopyGroupsWithoutSends,
    ::testing::Values(
        PlainCopyCase{
            "OneLivePairOnTheMain", {0, 0, 0, 0}, {0xe, 0xe, 0xe, 0xe}, false, {}, -1, false, false},
        PlainCopyCase{"EveryBusSendRows", {0, 1, 2, 1}, {0xc, 0x3, 0x6, 0xf}, true, {}, -1, false, true},
        PlainCopyCase{
            "UnderflowBeforeSilentPairs", {0, 0, 1, 0}, {0x2, 0xc, 0xf, 0x5}, false, {}, -1, true, true},
        PlainCopyCase{"SendLeftGliding", {0, 1, 0, 2}, {0xe, 0x1, 0x8, 0}, false, {}, 2, false, false},
        PlainCopyCase{
            "EveryPairSilent", {2, 0, 0, 1}, {0xf, 0xf, 0xf, 0xf}, true, {0, 0, 25, 0}, -1, false, false},
        PlainCopyCase{
            "MainPairsTwoApart", {0, 1, 2, 0}, {0x6, 0x9, 0x1, 0x8}, true, {0, 0, 0, 40}, 1, true, false},
        PlainCopyCase{
            "SilentAfterLiveTwoPairsOn", {0, 1, 1, 0}, {0x8, 0x8, 0x8, 0x8}, false, {}, -1, true, false},
        PlainCopyCase{
            "BusNumbersOutOfRange", {3, -1, 7, 0}, {0x1, 0x8, 0x6, 0x2}, false, {}, -1, false, true},
        PlainCopyCase{"NoSilentPairsUnderflow", {1, 0, 2, 0}, {0, 0, 0, 0}, false, {}, 0, true, true},
        // Every pair on the main bus, sums that flush to -0 before a later voice's silent pairs.
        PlainCopyCase{
            "UnderflowUpToALaterSilentVoice", {0, 0, 0, 0}, {0, 0x6, 0, 0xf}, false, {}, -1, true, true},
        PlainCopyCase{"UnderflowBeforeTheLastPair", {0, 0, 0, 0}, {0, 0, 0, 0x8}, false, {}, -1, true, false},
        // A voice's last pair flushes the main bus to -0 after its silent third pair; the next voice's
        // silent first pair must still add +0 after it.
        PlainCopyCase{
            "LastPairLiveAfterASilentThird", {0, 0, 0, 0}, {0x4, 0xf, 0x4, 0xf}, false, {}, -1, true, false},
        PlainCopyCase{"KeptSendsOfMinusZero",
                      {0, 0, 0, 0},
                      {0xe, 0x3, 0xe, 0},
                      false,
                      {},
                      1,
                      false,
                      false,
                      -0.0f,
                      -0.0f},
        PlainCopyCase{
            "KeptDenormalSend", {0, 0, 0, 0}, {0xe, 0xe, 0x1, 0xe}, false, {}, 2, true, false, 1e-40f},
        PlainCopyCase{"KeptSendsThatCancel",
                      {0, 0, 1, 0},
                      {0x2, 0xe, 0xe, 0x4},
                      false,
                      {},
                      3,
                      false,
                      true,
                      0.25f,
                      -0.25f},
        // Silent pairs that move from call to call on groups marked as kept.
        PlainCopyCase{"SilentPairsMove",
                      {0, 0, 0, 0},
                      {0x2, 0xc, 0x0, 0x5},
                      false,
                      {},
                      -1,
                      true,
                      false,
                      0.25f,
                      0.0f,
                      1,
                      true},
        // A voice started over sends left gliding: its first span takes them afresh, its next glides.
        PlainCopyCase{"StartedOverLeftSends",
                      {0, 0, 0, 0},
                      {0xe, 0x1, 0x8, 0},
                      false,
                      {},
                      2,
                      false,
                      false,
                      0.25f,
                      0.0f,
                      0},
        PlainCopyCase{"KeptSecondSendAlone",
                      {0, 0, 0, 0},
                      {0xe, 0xe, 0xe, 0xe},
                      false,
                      {},
                      0,
                      false,
                      false,
                      0.0f,
                      0.5f}),
    [](const ::testing::TestParamInfo<PlainCopyCase> &inInfo) { return std::string(inInfo.param.name); });

} // namespace

} // namespace amkestrelvoicecopytest
