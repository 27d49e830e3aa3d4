// The envelope's and the LFO's voice-lane forms (up to four voices a call) against the same voices
// run one after another through the one-voice form: each voice's output row and state to the bit,
// in groups of one to four voices with their own velocities, pitches and source rows, while voices
// start, restart and release inside the group, while parameters change between calls, and over
// calls of every length.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/AM_SharedRandom.h"
#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/modulators/AM_KestrelLFO.h"

namespace {

constexpr int kBlocks = 120;
constexpr int kFreqRow = 4;  // the LFO's rate source
constexpr int kDepthRow = 5; // and its depth source

// The calls of block b: whole blocks, and spans of one to three chunks.
std::vector<std::array<int, 2>> callsOf(int inBlock) {
    switch (inBlock % 4) {
    case 0:
        return {{0, 4}};
    case 1:
        return {{0, 1}, {1, 3}};
    case 2:
        return {{0, 2}, {2, 1}, {3, 1}};
    default:
        return {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    }
}

// One voice: a rig of its own around one module, so every voice has its own rows and marks.
struct LaneVoice {
    explicit LaneVoice(AM_AudioObject *inModule) : module(inModule) {
        rig.add(module);
        rig.prepare(48000.0f, 0, 8);
        rig.useAllSources();
        entry = rig.root().entryOf(module);
    }
    ScopedFlushDenormals flush;
    bench::ModuleBench rig{2};
    AM_AudioObject *module;
    ModuleProcessContext *entry = nullptr;
};

// What a test does to its voices: the module for voice v, what happens before block b's calls
// (events and parameters, the same parameters on every voice), and the state bytes compared.
struct Script {
    std::function<AM_AudioObject *(int inVoice)> make;
    std::function<void(LaneVoice &ioVoice, int inVoice, int inBlock)> before;
    size_t stateBytes;
    // Values of the module's data block the first voice's calls leave (the meters), or none.
    std::function<std::vector<float>(AM_AudioObject *inModule)> shared = [](AM_AudioObject *) {
        return std::vector<float>();
    };
    // Brings the voices' states up to date before they are read from outside, or nothing.
    std::function<void(AM_AudioObject *inModule)> writeBack = [](AM_AudioObject *) {};
};

struct Snapshot {
    std::vector<float> row;
    std::vector<unsigned char> state;
    std::vector<int32_t> marks;
    std::vector<float> shared;
    int cycles = 0; // the LFO's cycle messages so far
};

Snapshot snapshot(LaneVoice &inVoice, size_t inStateBytes) {
    Snapshot s;
    const int out = inVoice.module->getFirstModSlot();
    const float *row = inVoice.rig.controlRow(out);
    s.row.assign(row, row + kControlValuesPerBlock);
    const auto *bytes = static_cast<const unsigned char *>(inVoice.entry->voiceState);
    s.state.assign(bytes, bytes + inStateBytes);
    s.marks = {inVoice.rig.rowMark(out)};
    s.cycles = inVoice.rig.countMessages(AM_Message_LfoCycle);
    return s;
}

// How the lane pass calls its voices at a call of block b: groups of voice indices, each a lane call
// (a group of one at an odd block a one-voice call instead). Empty: every voice in one lane call.
using Schedule = std::function<std::vector<std::vector<int>>(int inBlock, int inCall, int inVoices)>;

// inVoices voices played twice from the same start, first one after another alone, then in lanes;
// every block's snapshots compared.
void expectLanesMatchOneVoice(const Script &inScript, int inVoices, const std::string &inName,
                              const Schedule &inSchedule = {}) {
    std::vector<std::vector<Snapshot>> alone(static_cast<size_t>(inVoices));
    for (int pass = 0; pass < 2; ++pass) {
        AM_SharedRandom::reset();
        std::vector<std::unique_ptr<LaneVoice>> voices;
        for (int v = 0; v < inVoices; ++v)
            voices.push_back(std::make_unique<LaneVoice>(inScript.make(v)));
        AM_SharedRandom::reset();
        AM_AudioObject *module = voices[0]->module;
        const ModuleLaneProcessFn lanes = module->getLaneProcessFunction(voices[0]->entry->process);
        ASSERT_NE(lanes, nullptr) << inName;
        for (int b = 0; b < kBlocks; ++b) {
            ModuleProcessContext *entries[kLaneVoices] = {};
            AM_RenderContext *contexts[kLaneVoices] = {};
            for (int v = 0; v < inVoices; ++v) {
                LaneVoice &voice = *voices[size_t(v)];
                inScript.before(voice, v, b);
                voice.rig.context().chunkCounter = b * kChunksPerBlock;
                entries[v] = voice.entry;
                contexts[v] = &voice.rig.context();
            }
            int callIndex = 0;
            for (const auto &call : callsOf(b)) {
                int start = call[0], count = call[1];
                if (pass == 1 && inSchedule) {
                    for (const std::vector<int> &group : inSchedule(b, callIndex, inVoices)) {
                        ModuleProcessContext *groupEntries[kLaneVoices] = {};
                        AM_RenderContext *groupContexts[kLaneVoices] = {};
                        for (size_t k = 0; k < group.size(); ++k) {
                            groupEntries[k] = entries[group[k]];
                            groupContexts[k] = contexts[group[k]];
                        }
                        start = call[0], count = call[1];
                        if (group.size() == 1 && b % 2 == 1)
                            groupEntries[0]->process(&start, &count, groupEntries[0], groupContexts[0]);
                        else
                            lanes(&start, &count, groupEntries, groupContexts, int(group.size()));
                    }
                    ++callIndex;
                    continue;
                }
                ++callIndex;
                if (pass == 1) {
                    lanes(&start, &count, entries, contexts, inVoices);
                    continue;
                }
                for (int v = 0; v < inVoices; ++v) {
                    start = call[0], count = call[1];
                    entries[v]->process(&start, &count, entries[v], contexts[v]);
                }
            }
            for (int v = 0; v < inVoices; ++v)
                inScript.writeBack(voices[size_t(v)]->module);
            for (int v = 0; v < inVoices; ++v) {
                Snapshot now = snapshot(*voices[size_t(v)], inScript.stateBytes);
                if (v == 0)
                    now.shared = inScript.shared(voices[0]->module);
                if (pass == 0) {
                    alone[size_t(v)].push_back(std::move(now));
                    continue;
                }
                const Snapshot &was = alone[size_t(v)][size_t(b)];
                const std::string where = inName + ", " + std::to_string(inVoices) + " voices: voice " +
                                          std::to_string(v) + ", block " + std::to_string(b);
                ASSERT_EQ(0, std::memcmp(was.row.data(), now.row.data(), sizeof(float) * now.row.size()))
                    << where << ": output differs";
                ASSERT_EQ(was.state, now.state) << where << ": state differs";
                ASSERT_EQ(was.marks, now.marks) << where << ": row mark differs";
                ASSERT_EQ(was.shared, now.shared) << where << ": meters differ";
                ASSERT_EQ(was.cycles, now.cycles) << where << ": cycle messages differ";
            }
        }
    }
}

// The voices regrouped every few blocks (reordered, split, the first voice alone, the same first voice
// with the others reordered) and within blocks.
const Schedule regroupEveryFewBlocks = [](int inBlock, int inCall, int inVoices) {
    std::vector<int> all(static_cast<size_t>(inVoices));
    for (int v = 0; v < inVoices; ++v)
        all[size_t(v)] = v;
    const auto split = [&all](size_t inAt) {
        return std::vector<std::vector<int>>{{all.begin(), all.begin() + long(inAt)},
                                             {all.begin() + long(inAt), all.end()}};
    };
    switch ((inBlock / 3) % 7) {
    case 1:
        return split(1); // the first voice alone, then the others
    case 2:
        return std::vector<std::vector<int>>{{all.rbegin(), all.rend()}};
    case 3:
        return inCall % 2 == 1 ? split(all.size() - 1) : std::vector<std::vector<int>>{all};
    case 4:
        return split(all.size() / 2);
    case 5:
        std::rotate(all.begin(), all.begin() + 1, all.end());
        return std::vector<std::vector<int>>{all};
    case 6: // the same first voice, the others reversed
        std::reverse(all.begin() + 1, all.end());
        return std::vector<std::vector<int>>{all};
    default:
        return std::vector<std::vector<int>>{all};
    }
};

void expectEveryGroupSize(const Script &inScript, const std::string &inName) {
    for (int voices = 1; voices <= kLaneVoices; ++voices)
        expectLanesMatchOneVoice(inScript, voices, inName);
}

// --- the envelope -----------------------------------------------------------------------------------

struct EnvelopeCase {
    const char *name;
    int mode, sustainMode, initMode, timeBase;
    float fallRise = -40.0f; // 0 holds the sustain level until the release
    bool startFromLevel = false; // each note starts from the level the envelope stands at
};

class EnvelopeLanes : public ::testing::TestWithParam<EnvelopeCase> {};

// Short stages, so stages end inside the calls at other places in every lane; each voice starts,
// restarts and releases at its own blocks, with its own velocity and key; the stage values, the
// velocity and the slope move between calls.
Script envelopeScript(const EnvelopeCase &c) {
    Script script;
    script.make = [](int) { return new AM_EnvelopeKestrel(nullptr, "ENV1: Env1"); };
    // Up to the group record: the one-voice form never lends a voice's fields.
    script.stateBytes = offsetof(EnvelopeVoice, lentTo);
    script.writeBack = [](AM_AudioObject *inModule) {
        static_cast<AM_EnvelopeKestrel *>(inModule)->writeBackLanes();
    };
    script.before = [c](LaneVoice &ioVoice, int inVoice, int inBlock) {
        bench::ModuleBench &rig = ioVoice.rig;
        if (inBlock == 0) {
            rig.set(ioVoice.module, "Mode", float(c.mode));
            rig.set(ioVoice.module, "sMode", float(c.sustainMode));
            rig.set(ioVoice.module, "iMode", float(c.initMode));
            rig.set(ioVoice.module, "TBase", float(c.timeBase));
            rig.set(ioVoice.module, "init", 10);
            rig.set(ioVoice.module, "Atk", 5);
            rig.set(ioVoice.module, "Dec", 8);
            rig.set(ioVoice.module, "SusT", c.fallRise);
            rig.set(ioVoice.module, "Sus2", 30);
            rig.set(ioVoice.module, "Rel", 8);
            rig.set(ioVoice.module, "Vel", 60);
            rig.set(ioVoice.module, "V2A", 10);
            rig.set(ioVoice.module, "K2D", -25);
            static_cast<EnvelopeData *>(ioVoice.module->getData())->startFromLevel = c.startFromLevel ? 1 : 0;
        }
        // Parameter changes between calls, the same on every voice.
        if (inBlock == 30)
            rig.set(ioVoice.module, "Sus", 55);
        if (inBlock == 50)
            rig.set(ioVoice.module, "Slope", 40);
        if (inBlock == 70)
            rig.set(ioVoice.module, "Vel", -50);
        const int offset = 3 * inVoice;
        if (inBlock == 1 + offset || inBlock == 60 + offset) // start, then a retrigger
            rig.voiceEvent(0, VoiceEvent::kStart, 0.3f + 0.2f * float(inVoice), 40.0f + 9.0f * float(inVoice));
        if (c.startFromLevel && inBlock == 20 + offset) // a retrigger while the voice sounds
            rig.voiceEvent(0, VoiceEvent::kStart, 0.9f - 0.2f * float(inVoice),
                           70.0f - 5.0f * float(inVoice));
        if (inBlock == 40 + 2 * offset || inBlock == 95 + offset)
            rig.voiceEvent(0, VoiceEvent::kRelease, 0.0f, 64.0f);
    };
    return script;
}

TEST_P(EnvelopeLanes, EveryVoiceMatchesItsOneVoiceRunToTheBit) {
    expectEveryGroupSize(envelopeScript(GetParam()), GetParam().name);
}

// Groups that change between calls: a group keeps its lanes from one call to the next only while it
// stays the same, so the lane pass regroups its voices every few blocks (reordered, split, one voice
// called alone, a group of one, the same first voice with the others reordered) and within blocks; the shape
// and the sustain move under the voices, and every voice is reset once.
TEST_P(EnvelopeLanes, EveryVoiceMatchesItsOneVoiceRunWhileItsGroupsChange) {
    const EnvelopeCase c = GetParam();
    Script script = envelopeScript(c);
    const auto before = script.before;
    script.before = [before, c](LaneVoice &ioVoice, int inVoice, int inBlock) {
        before(ioVoice, inVoice, inBlock);
        if (inBlock == 80)
            ioVoice.rig.set(ioVoice.module, "Mode", float((c.mode + 1) % 3));
        if (inBlock == 84)
            ioVoice.rig.set(ioVoice.module, "Sus", 20);
        if (inBlock == 86)
            ioVoice.rig.set(ioVoice.module, "Sus", 55); // back to the earlier bits
        if (inBlock == 105)
            ioVoice.module->reset(&ioVoice.rig.context());
        if (inBlock == 107 + inVoice)
            ioVoice.rig.voiceEvent(0, VoiceEvent::kStart, 0.5f, 50.0f + float(inVoice));
    };
    for (int voices = 2; voices <= kLaneVoices; ++voices)
        expectLanesMatchOneVoice(script, voices, c.name, regroupEveryFewBlocks);
}

INSTANTIATE_TEST_SUITE_P(ModesAndSustains, EnvelopeLanes,
                         ::testing::Values(EnvelopeCase{"QuadricHold", 0, 0, 0, 0},
                                           EnvelopeCase{"LinearSust2Init", 1, 1, 1, 0},
                                           EnvelopeCase{"VSlopeLoopA", 2, 2, 0, 0},
                                           EnvelopeCase{"VSlopeLoopSDelay", 2, 4, 2, 0},
                                           EnvelopeCase{"QuadricRel50Quarter", 0, 6, 0, 3},
                                           EnvelopeCase{"LinearLoopD10s", 1, 3, 0, 2},
                                           // Voices holding their sustain level while the
                                           // sustain, slope and velocity move under them.
                                           EnvelopeCase{"QuadricSustainHeld", 0, 0, 0, 0, 0.0f},
                                           EnvelopeCase{"LinearSustainHeld", 1, 0, 0, 0, 0.0f},
                                           EnvelopeCase{"VSlopeSustainHeld", 2, 0, 0, 0, 0.0f},
                                           EnvelopeCase{"VSlopeSustainHeldInit", 2, 0, 1, 0, 0.0f},
                                           // Restarts from the level the voice stands at.
                                           EnvelopeCase{"QuadricFromLevel", 0, 0, 0, 0, -40.0f, true},
                                           EnvelopeCase{"VSlopeFromLevelHeld", 2, 0, 0, 0, 0.0f, true}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// --- the sustain level's inputs -----------------------------------------------------------------

struct SustainInputCase {
    const char *name;
    const char *key;             // the input that moves
    std::array<float, 4> values; // what it moves through, one step every four blocks
    float fallRise;              // 0: the voices hold their sustain levels; else they fall towards 0
};

void PrintTo(const SustainInputCase &inCase, std::ostream *outStream) {
    *outStream << inCase.name;
}

class EnvelopeSustainInputs : public ::testing::TestWithParam<SustainInputCase> {};

// A full group that stays together runs its quiet calls from the lanes it keeps between calls, which
// hold each voice's sustain level as the inputs stood when they were set up (Sus, V2S, K2S, Vel and
// Mode). Each case moves one input between calls every few blocks while the four voices, each with
// its own velocity and key, hold their sustain levels or fall from them: kept lanes that miss a
// change keep writing the old level.
TEST_P(EnvelopeSustainInputs, EveryVoiceFollowsTheInputBetweenCalls) {
    const SustainInputCase c = GetParam();
    Script script = envelopeScript(EnvelopeCase{c.name, 0, 0, 0, 0, c.fallRise});
    const auto before = script.before;
    script.before = [before, c](LaneVoice &ioVoice, int inVoice, int inBlock) {
        before(ioVoice, inVoice, inBlock);
        if (inBlock >= 16 && inBlock % 4 == 0)
            ioVoice.rig.set(ioVoice.module, c.key, c.values[size_t(inBlock / 4) % c.values.size()]);
    };
    expectLanesMatchOneVoice(script, kLaneVoices, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    EachInput, EnvelopeSustainInputs,
    ::testing::Values(SustainInputCase{"SustainHeld", "Sus", {10, 90, 45, 70}, 0.0f},
                      SustainInputCase{"SustainFalling", "Sus", {10, 90, 45, 70}, -40.0f},
                      SustainInputCase{"VelocityToSustainHeld", "V2S", {60, -80, 25, 100}, 0.0f},
                      SustainInputCase{"VelocityToSustainFalling", "V2S", {60, -80, 25, 100}, -40.0f},
                      SustainInputCase{"KeyToSustainHeld", "K2S", {70, -90, 30, -20}, 0.0f},
                      SustainInputCase{"KeyToSustainFalling", "K2S", {70, -90, 30, -20}, -40.0f},
                      SustainInputCase{"VelocityHeld", "Vel", {-70, 80, -20, 50}, 0.0f},
                      SustainInputCase{"VelocityFalling", "Vel", {-70, 80, -20, 50}, -40.0f},
                      SustainInputCase{"ModeHeld", "Mode", {1, 2, 0, 2}, 0.0f},
                      SustainInputCase{"ModeFalling", "Mode", {1, 2, 0, 2}, -40.0f}),
    [](const auto &inInfo) { return std::string(inInfo.param.name); });

// --- the LFO ----------------------------------------------------------------------------------------

struct LfoCase {
    const char *name;
    int wave, slew, trig;
    float rate = 100.0f, freqDepth = 30.0f; // a deep negative rate modulation runs the phase backwards
    bool swing = false;                     // the second voice's host swings for a while
    // No row moves the rate (full groups then run parked); the rate is written as it is, so one below
    // 0 runs the phase backwards.
    bool steadyRate = false;
};

class LfoLanes : public ::testing::TestWithParam<LfoCase> {};

// Each voice reads its own rate and depth rows and restarts at its own blocks; the rate, the delay
// and the slew change between calls; one voice's host may swing while the others' do not.
Script lfoScript(const LfoCase &c) {
    Script script;
    script.make = [](int) { return new AM_KestrelLFO(nullptr, "LFO1: Lfo1", KestrelLfoKind::kPerVoice); };
    // Up to the last field: the bytes after it are padding and the group record, which the
    // one-voice form never uses.
    script.stateBytes = offsetof(KestrelLfoVoice, slewReset) + sizeof(int32_t);
    script.writeBack = [](AM_AudioObject *inModule) {
        static_cast<AM_KestrelLFO *>(inModule)->writeBackLanes();
    };
    // The meters show the chunk's first voice, as when that voice's own call came first.
    script.shared = [](AM_AudioObject *inModule) {
        const KestrelLfoData &d = *static_cast<AM_KestrelLFO *>(inModule)->data();
        return std::vector<float>{d.valueMeter, d.running};
    };
    script.before = [c](LaneVoice &ioVoice, int inVoice, int inBlock) {
        bench::ModuleBench &rig = ioVoice.rig;
        auto *lfo = static_cast<AM_KestrelLFO *>(ioVoice.module);
        if (inBlock == 0) {
            rig.set(lfo, "Wave", float(c.wave));
            rig.set(lfo, "Slew", float(c.slew));
            rig.set(lfo, "Trig", float(c.trig));
            rig.set(lfo, "Sync", -3); // ten cycles a second
            rig.set(lfo, "Phse", 30);
            rig.set(lfo, "Nstp", 7);
            rig.set(lfo, "UWv", 1);
            rig.set(lfo, "Dly", 10);
            rig.set(lfo, "DMD1", 40);
            rig.set(lfo, "FMD1", c.freqDepth);
            rig.set(lfo, "Rate", c.rate);
            lfo->data()->depthSource = kDepthRow;
            lfo->data()->freqSource = kFreqRow;
            for (int k = 0; k < 32; ++k)
                lfo->data()->steps[k] = float(k % 5) * 0.4f - 0.8f;
        }
        if (inBlock == 35)
            rig.set(lfo, "Rate", c.rate * 1.6f);
        if (c.steadyRate) {
            lfo->data()->freqSource = 0;
            lfo->data()->rate = inBlock >= 35 ? c.rate * 1.6f : c.rate;
        }
        AM_RenderContext &context = rig.context();
        const bool swings = c.swing && inVoice == 1 && inBlock >= 20 && inBlock < 45;
        context.swingAmount = swings ? 40.0f : 0.0f;
        context.swingRateIndex = 1;
        context.swingPhase = 0.01 * inBlock;
        context.warpedSwingPhase = 0.008 * inBlock;
        if (inBlock == 55)
            rig.set(lfo, "Dly", 0);
        if (inBlock == 75)
            rig.set(lfo, "Slew", float((c.slew + 1) % 3));
        if (inBlock == 2 * inVoice || inBlock == 50 + 5 * inVoice)
            rig.voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f);
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            const float t = float(inBlock * kControlValuesPerBlock + j);
            rig.controlRow(kFreqRow)[j] = 0.8f * std::sin(0.05f * t * float(inVoice + 1));
            rig.controlRow(kDepthRow)[j] = 0.5f + 0.5f * std::cos(0.03f * t + float(inVoice));
        }
    };
    return script;
}

TEST_P(LfoLanes, EveryVoiceMatchesItsOneVoiceRunToTheBit) {
    expectEveryGroupSize(lfoScript(GetParam()), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Waves, LfoLanes,
    ::testing::Values(LfoCase{"SineFastSlew", 0, 1, 1}, LfoCase{"SineNoSlewFree", 0, 0, 0},
                      LfoCase{"SineSlowSlewFree", 0, 2, 0},
                      LfoCase{"SineFreeSwing", 0, 1, 0, 100.0f, 30.0f, true},
                      LfoCase{"SineBackwards", 0, 1, 0, 20.0f, -100.0f},
                      LfoCase{"SineBackwardsRestarts", 0, 2, 1, 20.0f, -100.0f},
                      LfoCase{"SineSteadyRate", 0, 1, 1, 100.0f, 30.0f, false, true},
                      LfoCase{"SineSteadySwing", 0, 2, 0, 100.0f, 30.0f, true, true},
                      LfoCase{"SineSteadyBackwards", 0, 2, 1, -20.0f, 30.0f, false, true},
                      LfoCase{"TriangleSlowSlew", 1, 2, 1}, LfoCase{"SawUp", 2, 1, 0},
                      LfoCase{"SawDown", 3, 0, 1}, LfoCase{"SquareHiLo", 4, 2, 1},
                      LfoCase{"SquareLoHi", 5, 1, 1}, LfoCase{"RandomHold", 6, 1, 1},
                      LfoCase{"RandomGlide", 7, 0, 1}, LfoCase{"UserLines", 8, 1, 1}),
    [](const auto &inInfo) { return std::string(inInfo.param.name); });

class LfoRegroupedLanes : public ::testing::TestWithParam<LfoCase> {};

// Groups that change between calls: a full group keeps its sine lanes from one call to the next only
// while it stays the same, so the lane pass regroups its voices every few blocks and within blocks,
// and every voice is reset once. The meters show whichever voice a chunk calls first, so they are
// left out here.
TEST_P(LfoRegroupedLanes, EveryVoiceMatchesItsOneVoiceRunWhileItsGroupsChange) {
    const LfoCase c = GetParam();
    Script script = lfoScript(c);
    script.shared = [](AM_AudioObject *) { return std::vector<float>(); };
    const auto before = script.before;
    script.before = [before](LaneVoice &ioVoice, int inVoice, int inBlock) {
        before(ioVoice, inVoice, inBlock);
        if (inBlock == 105)
            ioVoice.module->reset(&ioVoice.rig.context());
    };
    for (int voices = 2; voices <= kLaneVoices; ++voices)
        expectLanesMatchOneVoice(script, voices, c.name, regroupEveryFewBlocks);
}

// The sines the lanes take, with and without restarts and running backwards.
INSTANTIATE_TEST_SUITE_P(
    Sines, LfoRegroupedLanes,
    ::testing::Values(LfoCase{"SineFastSlew", 0, 1, 1}, LfoCase{"SineSlowSlewFree", 0, 2, 0},
                      LfoCase{"SineBackwardsRestarts", 0, 2, 1, 20.0f, -100.0f},
                      LfoCase{"SineSteadyBackwards", 0, 2, 1, -20.0f, 30.0f, false, true}),
    [](const auto &inInfo) { return std::string(inInfo.param.name); });

} // namespace
