// A steady voice group's walk through the full edition's voice circuit runs again as the previous
// call took it only while every word it decided by holds the value it read there: the children's and
// cells' routing flags and the grid's bypass, written straight here (no routing or data write, so
// the walk itself has to see them). Two lane probes (a modulation child of the circuit and a grid
// cell) write down each lane call and the flags its entries carry.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "support/ModuleBench.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace voicegroupwalktest {

namespace {

// A routing-flag bit no one else uses: carried from the routing entry into the group's entries.
constexpr int32_t kMarkBit = 0x80;

class WalkProbe : public AM_AudioObject {
  public:
    struct LaneCall {
        int voices;
        bool kept;   // ModuleEntryFlag::kGroupKept in every entry
        bool marked; // kMarkBit in every entry
    };
    WalkProbe(const char *inName, bool inModSource) : AM_AudioObject(nullptr, inName) {
        if (inModSource)
            setup(AM_Type_PerVoice | AM_Type_ModSource, 0, 0, 1, 1);
        else
            setup(AM_Type_AudioModule | AM_Type_PerVoice, 0, 1, 0, 0);
    }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override {
        return inProcess == &process ? &lanes : nullptr;
    }
    static void process(int *, int *, ModuleProcessContext *, AM_RenderContext *) {}
    static void lanes(int *, int *, ModuleProcessContext *const *inEntries, AM_RenderContext *const *,
                      int inVoices) {
        auto *self = static_cast<WalkProbe *>(inEntries[0]->object);
        LaneCall call{inVoices, true, true};
        for (int k = 0; k < inVoices; ++k) {
            call.kept = call.kept && (inEntries[k]->flags & ModuleEntryFlag::kGroupKept) != 0;
            call.marked = call.marked && (inEntries[k]->flags & kMarkBit) != 0;
        }
        self->calls.push_back(call);
    }
    std::vector<LaneCall> calls;
};

// Eight voices; the circuit's children: a modulation probe, then the grid with a probe cell.
struct Rig {
    bench::ModuleBench bench{6};
    AM_VoiceCircuitKestrel *circuit;
    AM_GridCircuit *grid;
    WalkProbe *child, *cell;

    Rig() {
        circuit = new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", 8, 1, 4, 0);
        bench.add(circuit);
        child = new WalkProbe("PrM: ProbeM", true);
        circuit->addAudioChild(child);
        grid = new AM_GridCircuit(nullptr, "Grid: Grid", 1, 0, 4, 4);
        circuit->addAudioChild(grid);
        cell = new WalkProbe("PrC: ProbeC", false);
        grid->addAudioChild(cell);
        bench.prepare(48000.0f);
        bench.useAllSources();
        bench.set(circuit, "Voices", 2);
        bench.runBlock(0, kChunksPerBlock);
    }
    std::vector<WalkProbe *> probes() const { return {child, cell}; }
    void run(int inChunks) {
        for (WalkProbe *probe : probes())
            probe->calls.clear();
        bench.runBlock(0, inChunks);
    }
    ModuleProcessContext &entryOf(CircuitData *inData, const AM_AudioObject *inObject) {
        for (int i = 0; i < inData->entryCount; ++i)
            if (inData->entries[i].object == inObject)
                return inData->entries[i];
        ADD_FAILURE() << "no entry";
        return inData->entries[0];
    }
    int32_t &flagsOf(WalkProbe *inProbe) {
        return entryOf(inProbe == child ? circuit->circuitData() : grid->circuitData(), inProbe).flags;
    }
    int32_t &bypass() { return *static_cast<int32_t *>(grid->circuitData()->tail); }
};

struct WordCase {
    const char *name;
    // Writes the word and returns the probes that then get no lane call; the second function
    // writes it back.
    std::function<std::vector<WalkProbe *>(Rig &)> change;
    std::function<void(Rig &)> restore;
    bool marks = false; // the change sets kMarkBit in the cell's routing flags
};

const std::vector<WordCase> &wordCases() {
    static const std::vector<WordCase> all = {
        {"CellOff",
         [](Rig &r) {
             r.flagsOf(r.cell) &= ~ModuleEntryFlag::kOn;
             return std::vector<WalkProbe *>{r.cell};
         },
         [](Rig &r) { r.flagsOf(r.cell) |= ModuleEntryFlag::kOn; }},
        {"ChildOff",
         [](Rig &r) {
             r.flagsOf(r.child) &= ~ModuleEntryFlag::kOn;
             return std::vector<WalkProbe *>{r.child};
         },
         [](Rig &r) { r.flagsOf(r.child) |= ModuleEntryFlag::kOn; }},
        {"GridOff",
         [](Rig &r) {
             r.entryOf(r.circuit->circuitData(), r.grid).flags &= ~ModuleEntryFlag::kOn;
             return std::vector<WalkProbe *>{r.cell};
         },
         [](Rig &r) { r.entryOf(r.circuit->circuitData(), r.grid).flags |= ModuleEntryFlag::kOn; }},
        {"GridBypassed",
         [](Rig &r) {
             r.bypass() = 1;
             return std::vector<WalkProbe *>{r.cell};
         },
         [](Rig &r) { r.bypass() = 0; }},
        {"OtherFlagBit",
         [](Rig &r) {
             r.flagsOf(r.cell) |= kMarkBit;
             return std::vector<WalkProbe *>{};
         },
         [](Rig &r) { r.flagsOf(r.cell) &= ~kMarkBit; }, true},
    };
    return all;
}

bool contains(const std::vector<WalkProbe *> &inProbes, const WalkProbe *inProbe) {
    return std::find(inProbes.begin(), inProbes.end(), inProbe) != inProbes.end();
}

} // namespace

class VoiceGroupWalkWords : public ::testing::TestWithParam<WordCase> {};

// Seven held voices (a group of four and one of three) play steadily; then the word changes for two
// calls and is written back. Each call, every probe's lane calls follow the word at once, and a
// probe's first call after it skipped one never carries the kept bit.
TEST_P(VoiceGroupWalkWords, FollowedFromTheFirstCallAfterEachWrite) {
    const WordCase &word = GetParam();
    for (int chunks : {1, kChunksPerBlock}) {
        SCOPED_TRACE(chunks);
        Rig rig;
        for (int key : {48, 52, 55, 59, 62, 65, 69})
            rig.bench.sendEvent(0, 0, float(key), 100.0f, 0);
        for (int b = 0; b < 4; ++b)
            rig.run(chunks);
        for (WalkProbe *probe : rig.probes()) {
            ASSERT_EQ(probe->calls.size(), 2u);
            for (const auto &call : probe->calls)
                ASSERT_TRUE(call.kept && !call.marked) << "steady before the write";
        }
        const std::vector<WalkProbe *> silenced = word.change(rig);
        for (int b = 0; b < 2; ++b) {
            rig.run(chunks);
            for (WalkProbe *probe : rig.probes()) {
                if (contains(silenced, probe)) {
                    EXPECT_TRUE(probe->calls.empty()) << "call " << b << " after the write";
                    continue;
                }
                ASSERT_EQ(probe->calls.size(), 2u) << "call " << b << " after the write";
                for (const auto &call : probe->calls) {
                    EXPECT_TRUE(call.kept) << "a probe the write left running stays kept";
                    EXPECT_EQ(call.marked, word.marks && probe == rig.cell);
                }
            }
        }
        word.restore(rig);
        rig.run(chunks);
        for (WalkProbe *probe : rig.probes()) {
            ASSERT_EQ(probe->calls.size(), 2u) << "the call after the write back";
            for (const auto &call : probe->calls) {
                EXPECT_EQ(call.kept, !contains(silenced, probe)) << "the call after the write back";
                EXPECT_FALSE(call.marked);
            }
        }
        rig.run(chunks);
        for (WalkProbe *probe : rig.probes())
            for (const auto &call : probe->calls)
                EXPECT_TRUE(call.kept) << "kept again from the second call on";
    }
}

INSTANTIATE_TEST_SUITE_P(Words, VoiceGroupWalkWords, ::testing::ValuesIn(wordCases()),
                         [](const ::testing::TestParamInfo<WordCase> &inInfo) { return inInfo.param.name; });

} // namespace voicegroupwalktest
