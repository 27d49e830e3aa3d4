// The full edition's voice circuit played at random (notes at random offsets, pedal, pressure, voice
// counts, mode switches, all-notes-off) in every mode, with a probe as a grid cell and as a
// modulation child. The probe writes down every voice event, reset and one-voice call it gets, and
// checks each lane call that carries ModuleEntryFlag::kGroupKept against what it saw itself: the
// same voices in the same lanes in the previous call, and nothing for any of them in between.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "support/ModuleBench.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace voicegroupkeptoracletest {

namespace {

constexpr int kMaxVoices = 32;

class Probe : public AM_AudioObject {
  public:
    Probe(const char *inName, bool inModSource) : AM_AudioObject(nullptr, inName) {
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
    void reset(AM_RenderContext *) override { std::fill(myTouched.begin(), myTouched.end(), true); }
    void voiceEvent(int inVoice, int, float, float, AM_RenderContext *) override {
        if (inVoice >= 0 && inVoice < kMaxVoices)
            myTouched[size_t(inVoice)] = true;
    }

    int call = 0; // the rig's call number
    int laneCalls = 0, keptCalls = 0, wrongCalls = 0, loneKept = 0;
    std::string firstWrong;

  private:
    static void process(int *, int *, ModuleProcessContext *inEntry, AM_RenderContext *) {
        auto *self = static_cast<Probe *>(inEntry->object);
        self->loneKept += (inEntry->flags & ModuleEntryFlag::kGroupKept) != 0;
        self->myTouched[size_t(inEntry->voice)] = true;
    }
    static void lanes(int *, int *, ModuleProcessContext *const *inEntries, AM_RenderContext *const *,
                      int inVoices) {
        auto *self = static_cast<Probe *>(inEntries[0]->object);
        std::vector<int> group;
        for (int k = 0; k < inVoices; ++k)
            group.push_back(inEntries[k]->voice);
        const bool kept = (inEntries[0]->flags & ModuleEntryFlag::kGroupKept) != 0;
        bool truly = true;
        for (int v : group)
            truly = truly && !self->myTouched[size_t(v)] && self->myLastCall[size_t(v)] == self->call - 1 &&
                    self->myLastGroup[size_t(v)] == group;
        ++self->laneCalls;
        self->keptCalls += kept;
        if (kept && !truly && self->wrongCalls++ == 0) {
            self->firstWrong = "call " + std::to_string(self->call) + ", voices";
            for (int v : group)
                self->firstWrong += " " + std::to_string(v);
        }
        for (int v : group) {
            self->myTouched[size_t(v)] = false;
            self->myLastCall[size_t(v)] = self->call;
            self->myLastGroup[size_t(v)] = group;
        }
    }

    std::vector<bool> myTouched = std::vector<bool>(kMaxVoices, true);
    std::vector<int> myLastCall = std::vector<int>(kMaxVoices, -100);
    std::vector<std::vector<int>> myLastGroup = std::vector<std::vector<int>>(kMaxVoices);
};

struct Rig {
    bench::ModuleBench bench{6};
    AM_VoiceCircuitKestrel *circuit;
    Probe *direct; // a modulation child of the circuit
    Probe *cell;   // a cell of its grid
    Rig() {
        circuit = new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", 8, 1, 4, 0);
        bench.add(circuit);
        direct = new Probe("PrD: ProbeD", true);
        circuit->addAudioChild(direct);
        auto *grid = new AM_GridCircuit(nullptr, "Grid: Grid", 1, 0, 4, 4);
        circuit->addAudioChild(grid);
        cell = new Probe("PrC: ProbeC", false);
        grid->addAudioChild(cell);
        bench.prepare(48000.0f);
        bench.useAllSources();
        bench.set(circuit, "Voices", 2);
        run();
    }
    void run(int inChunks = kChunksPerBlock) {
        ++direct->call;
        ++cell->call;
        bench.runBlock(0, inChunks);
    }
};

struct Case {
    const char *name;
    int mode; // 0 poly, 1 retrigger, 2 legato, 3 arpeggiator, 4 duo
    unsigned seed;
    bool pedal, voiceCounts, modeSwitches;
    bool groups = true; // the mode renders voice groups (duo renders its two voices alone)
};

// Events in bench.sendEvent's numbering: 0 note, 4 pressure, 6 all notes off, 8 pedal.
void playAtRandom(Rig &ioRig, const Case &inCase) {
    if (inCase.mode != 0)
        ioRig.bench.set(ioRig.circuit, "Mode", float(inCase.mode));
    ioRig.run();
    std::mt19937 rng(inCase.seed);
    std::vector<int> held;
    for (int b = 0; b < 700; ++b) {
        const int r = int(rng() % 100);
        if (r < 6) {
            const int key = 40 + int(rng() % 40);
            ioRig.bench.sendEvent(0, 0, float(key), 100.0f, int(rng() % 64));
            held.push_back(key);
        } else if (r < 11 && !held.empty()) {
            const size_t i = rng() % held.size();
            ioRig.bench.sendEvent(0, 0, float(held[i]), 0.0f, int(rng() % 64));
            held.erase(held.begin() + long(i));
        } else if (r < 13 && inCase.pedal) {
            ioRig.bench.sendEvent(8, 0, (rng() % 2) ? 127.0f : 0.0f, 0.0f, int(rng() % 64));
        } else if (r < 15) {
            ioRig.bench.sendEvent(4, held.empty() ? -1 : held[0], float(rng() % 128), 0.0f, int(rng() % 64));
        } else if (r == 15 && inCase.voiceCounts) {
            ioRig.bench.set(ioRig.circuit, "Voices", float(rng() % 3));
        } else if (r == 16 && inCase.modeSwitches) {
            // another mode for one call, then back
            ioRig.bench.set(ioRig.circuit, "Mode", float(rng() % 5));
            ioRig.run(1 + int(rng() % 4));
            ioRig.bench.set(ioRig.circuit, "Mode", float(inCase.mode));
        } else if (r == 17 && inCase.modeSwitches && rng() % 8 == 0) {
            ioRig.bench.sendEvent(6, 0, 0.0f, 0.0f, int(rng() % 64));
        }
        ioRig.run(1 + int(rng() % 4));
    }
}

const Case kCases[] = {
    {"Poly", 0, 1, false, false, false},
    {"PolyPedal", 0, 2, true, false, false},
    {"Retrigger", 1, 1, false, false, false},
    {"RetriggerPedal", 1, 2, true, false, false},
    {"Legato", 2, 1, false, false, false},
    {"LegatoPedal", 2, 2, true, false, false},
    {"Arpeggiator", 3, 1, false, true, false},
    {"ArpeggiatorPedal", 3, 2, true, true, false},
    {"Duo", 4, 1, false, false, false, false},
    {"PolySwitching", 0, 11, false, true, true},
    {"RetriggerSwitching", 1, 12, true, true, true},
    {"LegatoSwitching", 2, 13, false, true, true},
};

} // namespace

class VoiceGroupKeptOracle : public ::testing::TestWithParam<Case> {};

TEST_P(VoiceGroupKeptOracle, EveryKeptCallIsTrulyKept) {
    Rig rig;
    playAtRandom(rig, GetParam());
    for (const Probe *probe : {rig.cell, rig.direct}) {
        SCOPED_TRACE(probe->getName());
        if (GetParam().groups) {
            EXPECT_GT(probe->laneCalls, 100);
            EXPECT_GT(probe->keptCalls, 0); // the bit is there to be checked
        }
        EXPECT_EQ(probe->wrongCalls, 0) << "first: " << probe->firstWrong;
        EXPECT_EQ(probe->loneKept, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, VoiceGroupKeptOracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &inInfo) { return inInfo.param.name; });

} // namespace voicegroupkeptoracletest
