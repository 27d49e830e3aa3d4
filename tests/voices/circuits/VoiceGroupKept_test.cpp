// The bit by which the full edition's voice circuit tells a lane form that its group is the one of
// the circuit's previous call with nothing in between (ModuleEntryFlag::kGroupKept), seen by a probe
// in a grid cell that records what every lane call is handed: set in a held chord from the group's
// second call on, and absent in the first call after each kind of break.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "support/ModuleBench.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace voicegroupkepttest {

namespace {

// A lane module that does nothing but write down its calls.
class KeptProbe : public AM_AudioObject {
  public:
    struct LaneCall {
        int block;
        std::vector<int> voices;
        bool kept;  // the bit in the first entry
        bool agree; // every entry of the group carries the same bit
    };
    KeptProbe() : AM_AudioObject(nullptr, "Probe: Probe") {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 0, 1, 1, 0); // an output: called for modulations too
    }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override {
        return inProcess == &process ? &lanes : nullptr;
    }
    static void process(int *, int *, ModuleProcessContext *inEntry, AM_RenderContext *) {
        auto *self = static_cast<KeptProbe *>(inEntry->object);
        self->loneKept += (inEntry->flags & ModuleEntryFlag::kGroupKept) != 0;
        self->touched[inEntry->voice] = ++self->sequence;
    }
    void voiceEvent(int inVoice, int, float, float, AM_RenderContext *) override {
        if (inVoice >= 0 && inVoice < kMaxVoices)
            touched[inVoice] = ++sequence;
    }
    static void lanes(int *, int *, ModuleProcessContext *const *inEntries, AM_RenderContext *const *,
                      int inVoices) {
        auto *self = static_cast<KeptProbe *>(inEntries[0]->object);
        LaneCall call{self->block, {}, (inEntries[0]->flags & ModuleEntryFlag::kGroupKept) != 0, true};
        for (int k = 0; k < inVoices; ++k) {
            call.voices.push_back(inEntries[k]->voice);
            call.agree =
                call.agree && ((inEntries[k]->flags & ModuleEntryFlag::kGroupKept) != 0) == call.kept;
        }
        // What the probe saw itself: the same voices in the same lanes in the previous block, and
        // no event or lone call of any of them since.
        GroupSeen &seen = self->groups[call.voices];
        bool allowed = seen.block + 1 == self->block;
        for (int voice : call.voices)
            allowed = allowed && self->touched[voice] < seen.sequence;
        self->wronglyKept += call.kept && !allowed;
        seen = {self->block, ++self->sequence};
        self->calls.push_back(call);
    }
    static constexpr int kMaxVoices = 16;
    struct GroupSeen {
        int block = -2;
        int64_t sequence = 0;
    };
    std::map<std::vector<int>, GroupSeen> groups;
    int64_t touched[kMaxVoices] = {};
    int64_t sequence = 0;
    int wronglyKept = 0; // lane calls handed the bit against what the probe saw
    int block = 0;
    std::vector<LaneCall> calls;
    int loneKept = 0; // one-voice calls handed the bit (never)
};

// Eight voices, all of them playable, through a grid whose one cell is the probe.
struct Rig {
    bench::ModuleBench bench{6};
    AM_VoiceCircuitKestrel *circuit;
    AM_GridCircuit *grid;
    KeptProbe *probe;
    int block = 0;

    Rig() {
        circuit = new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", 8, 1, 4, 0);
        bench.add(circuit);
        grid = new AM_GridCircuit(nullptr, "Grid: Grid", 1, 0, 4, 4);
        circuit->addAudioChild(grid);
        probe = new KeptProbe();
        grid->addAudioChild(probe);
        bench.prepare(48000.0f);
        bench.useAllSources();
        bench.set(circuit, "Voices", 2);
        run();
    }
    // One block; the lane calls the probe saw in it.
    std::vector<KeptProbe::LaneCall> run(int inChunks = kChunksPerBlock) {
        probe->block = ++block;
        probe->calls.clear();
        bench.runBlock(0, inChunks);
        return probe->calls;
    }
    void note(float inKey, float inVelocity, int inOffset = 0) {
        bench.sendEvent(0, 0, inKey, inVelocity, inOffset);
    }
    int voiceOfKey(int inKey) const {
        for (int v = 0; v < circuit->voiceCount(); ++v)
            if (circuit->voice(v).state == 1 && circuit->voice(v).key == inKey)
                return v;
        return -1;
    }
    ModuleProcessContext &probeEntry() {
        CircuitData *data = grid->circuitData();
        for (int i = 0; i < data->entryCount; ++i)
            if (data->entries[i].object == probe)
                return data->entries[i];
        ADD_FAILURE() << "the probe has no entry";
        return data->entries[0];
    }
};

constexpr int kChordKeys[] = {48, 52, 55, 59, 62, 65, 69};

void playChord(Rig &ioRig) {
    for (int key : kChordKeys)
        ioRig.note(float(key), 100.0f);
    for (int b = 0; b < 3; ++b)
        ioRig.run();
}

bool touches(const KeptProbe::LaneCall &inCall, const std::vector<int> &inVoices) {
    return std::any_of(inCall.voices.begin(), inCall.voices.end(), [&](int inVoice) {
        return std::find(inVoices.begin(), inVoices.end(), inVoice) != inVoices.end();
    });
}

} // namespace

TEST(VoiceGroupKept, SetInAHeldChordFromTheGroupsSecondCallOn) {
    for (int chunks : {kChunksPerBlock, 1}) {
        Rig rig;
        for (int key : kChordKeys)
            rig.note(float(key), 100.0f);
        rig.run(chunks); // the notes start: every voice alone
        const auto first = rig.run(chunks);
        ASSERT_EQ(first.size(), 2u) << "seven voices: a group of four and one of three";
        for (const auto &call : first)
            EXPECT_FALSE(call.kept) << "a group's first call";
        for (int b = 0; b < 6; ++b) {
            const auto calls = rig.run(chunks);
            ASSERT_EQ(calls.size(), 2u);
            for (const auto &call : calls) {
                EXPECT_TRUE(call.kept) << "block " << b << ", chunks " << chunks;
                EXPECT_TRUE(call.agree);
            }
        }
        EXPECT_EQ(rig.probe->loneKept, 0) << "never for a lone voice";
        EXPECT_EQ(rig.probe->wronglyKept, 0);
        EXPECT_EQ(rig.circuit->voiceGroupsKept(), 12);
    }
}

// Notes that start, steal, release and retrigger in poly and in retrigger mode, some inside the
// calls' spans: no lane call is handed the bit unless the probe saw the same group in the previous
// call and nothing reach any of its voices since (no voice event, no lone or modulations-only call).
TEST(VoiceGroupKept, NeverSetWhenSomethingReachedAVoiceSinceTheGroupsLastCall) {
    for (float mode : {0.0f, 1.0f})
        for (int chunks : {kChunksPerBlock, 1}) {
            Rig rig;
            rig.bench.set(rig.circuit, "Mode", mode);
            rig.run();
            int kept = 0;
            for (int b = 0; b < 120; ++b) {
                const int key = 40 + (b * 7) % 30;
                if (b % 5 == 0)
                    rig.note(float(key), 100.0f, (b * 16) % (chunks * kChunkSamples));
                if (b % 7 == 3)
                    rig.note(float(40 + ((b - 10) * 7) % 30), 0.0f);
                for (const auto &call : rig.run(chunks))
                    kept += call.kept;
            }
            EXPECT_EQ(rig.probe->wronglyKept, 0) << "mode " << mode << ", chunks " << chunks;
            EXPECT_GT(kept, 0) << "mode " << mode << ", chunks " << chunks;
            EXPECT_EQ(rig.probe->loneKept, 0);
        }
}

struct BreakCase {
    const char *name;
    // Breaks the steady chord before the next block; returns the keys whose voices it reaches
    // (kStolen: the voices it steals), or nothing when it reaches every voice.
    std::function<std::vector<int>(Rig &)> action;
};
constexpr int kStolen = -1;

const std::vector<BreakCase> &breakCases() {
    static const std::vector<BreakCase> all = {
        {"NoteOn",
         [](Rig &r) {
             r.note(72.0f, 100.0f);
             return std::vector<int>{72};
         }},
        {"NoteOnInsideTheSpan",
         [](Rig &r) {
             r.note(72.0f, 100.0f, 24);
             return std::vector<int>{72};
         }},
        {"NoteOffInsideAGroup",
         [](Rig &r) {
             r.note(52.0f, 0.0f, 40);
             return std::vector<int>{52};
         }},
        {"NoteOffAtTheSpanStart",
         [](Rig &r) {
             r.note(62.0f, 0.0f);
             return std::vector<int>{62};
         }},
        // The eighth and ninth notes: the ninth steals a voice.
        {"Steal",
         [](Rig &r) {
             r.note(72.0f, 100.0f);
             for (int b = 0; b < 3; ++b)
                 r.run();
             r.note(74.0f, 100.0f);
             return std::vector<int>{kStolen};
         }},
        {"HostParameterChange",
         [](Rig &r) {
             r.bench.set(r.circuit, "Porta", 10.0f);
             return std::vector<int>{};
         }},
        {"StateLoad",
         [](Rig &r) {
             r.circuit->receive(nullptr, AM_Message_StateLoad, 1, nullptr);
             return std::vector<int>{};
         }},
        {"VoiceGroupsOffForACall",
         [](Rig &r) {
             r.circuit->setVoiceGroups(false);
             r.run();
             r.circuit->setVoiceGroups(true);
             return std::vector<int>{};
         }},
        // The grid's bypass value written straight (no parameter write): its cells skip a call.
        {"GridBypassedForACall",
         [](Rig &r) {
             auto *bypass = static_cast<int32_t *>(r.grid->circuitData()->tail);
             *bypass = 1;
             r.run();
             *bypass = 0;
             return std::vector<int>{};
         }},
        {"CellOffForACall",
         [](Rig &r) {
             r.probeEntry().flags &= ~ModuleEntryFlag::kOn;
             r.run();
             r.probeEntry().flags |= ModuleEntryFlag::kOn;
             return std::vector<int>{};
         }},
    };
    return all;
}

class VoiceGroupKeptBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(VoiceGroupKeptBreaks, AbsentInTheFirstCallAfterTheBreakThenBack) {
    Rig rig;
    playChord(rig);
    const auto steady = rig.run();
    ASSERT_EQ(steady.size(), 2u);
    for (const auto &call : steady)
        ASSERT_TRUE(call.kept);
    const std::vector<int> keys = GetParam().action(rig);
    const auto after = rig.run();
    // The voices the break reached: every one, or those of its keys.
    std::vector<int> reached;
    for (int v = 0; v < rig.circuit->voiceCount(); ++v) {
        const VoiceRecord &r = rig.circuit->voice(v);
        for (int key : keys)
            if ((key == kStolen && r.state == 2) || (key >= 0 && r.state != 0 && r.key == key))
                reached.push_back(v);
    }
    ASSERT_EQ(keys.empty(), reached.empty()) << "the break reaches a voice";
    for (const auto &call : after) {
        if (keys.empty() || touches(call, reached)) {
            EXPECT_FALSE(call.kept) << "the first call after the break, a group of " << call.voices.size();
        }
    }
    // A voice the break reached rendered alone or in another group: its next group is new as well.
    if (!keys.empty()) {
        for (const auto &call : rig.run()) {
            if (touches(call, reached)) {
                EXPECT_FALSE(call.kept) << "the second call after the break";
            }
        }
    }
    // Once the notes settle the bit comes back for every group.
    std::vector<KeptProbe::LaneCall> later;
    for (int b = 0; b < 16; ++b)
        later = rig.run();
    ASSERT_FALSE(later.empty());
    for (const auto &call : later)
        EXPECT_TRUE(call.kept);
    EXPECT_EQ(rig.probe->loneKept, 0);
    EXPECT_EQ(rig.probe->wronglyKept, 0);
}

INSTANTIATE_TEST_SUITE_P(Breaks, VoiceGroupKeptBreaks, ::testing::ValuesIn(breakCases()),
                         [](const ::testing::TestParamInfo<BreakCase> &inInfo) { return inInfo.param.name; });

} // namespace voicegroupkepttest
