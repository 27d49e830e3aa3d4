// What the full edition's voice circuit hands each voice of a group besides its audio: its five
// source rows over the span with their marks, its key and velocity in the context, and the values
// it keeps of its modules' rows from one span to the next. A group the circuit renders again in
// the next call with nothing in between writes these from what it kept of its held voices; they
// must be what the voices get rendered one after another, to the bit, while the span's start and
// length, the pitch wheel and the keys' pressures move, glides start and end, voices are released
// or join, and the shared rows are written by someone else between calls.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "support/ModuleBench.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace voicegroupsourcestest {

namespace {

constexpr int kSources = 5; // gate, the two key-follow pitches, velocity, pressure

// A grid cell that writes down what each voice is handed, one voice at a time or in lanes. Its one
// output row is a counter per voice: it reads at the span's last position what the circuit kept of
// the voice's last span there, and writes that plus one over the span.
class SourcesProbe : public AM_AudioObject {
  public:
    SourcesProbe() : AM_AudioObject(nullptr, "Probe: Probe") {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 0, 1, 1, 1);
    }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override {
        return inProcess == &process ? &lanes : nullptr;
    }
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        static_cast<SourcesProbe *>(inEntry->object)->see(*inStart, *inCount, inEntry->voice, *inContext);
    }
    static void lanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                      AM_RenderContext *const *inContexts, int inVoices) {
        auto *self = static_cast<SourcesProbe *>(inEntries[0]->object);
        for (int k = 0; k < inVoices; ++k)
            self->see(*inStart, *inCount, inEntries[k]->voice, *inContexts[k]);
    }

    int firstSource = 0; // the circuit's gate row
    // Per voice seen: its number, then every bit it was handed.
    std::vector<std::vector<uint32_t>> seen;

  private:
    void see(int inStart, int inCount, int inVoice, AM_RenderContext &ioContext) {
        std::vector<uint32_t> bits{uint32_t(inVoice), uint32_t(inStart), uint32_t(inCount)};
        const int from = 4 * inStart, last = 4 * (inStart + inCount) - 1;
        for (int row = firstSource; row < firstSource + kSources; ++row) {
            const float *values = ioContext.controlValues + row * kControlValuesPerBlock;
            for (int p = from; p <= last; ++p)
                bits.push_back(std::bit_cast<uint32_t>(values[p]));
            bits.push_back(uint32_t(ioContext.rowMarks[row]));
        }
        bits.push_back(uint32_t(ioContext.voiceKey));
        bits.push_back(uint32_t(ioContext.voiceVelocity));
        const int own = getFirstModSlot();
        float *counter = ioContext.controlValues + own * kControlValuesPerBlock;
        const float kept = counter[last];
        bits.push_back(std::bit_cast<uint32_t>(kept));
        for (int p = from; p <= last; ++p)
            counter[p] = kept + 1.0f;
        ioContext.rowMarks[own] = 1;
        seen.push_back(bits);
    }
};

// Eight voices through a grid whose one cell is the probe.
struct Rig {
    bench::ModuleBench bench{6};
    AM_VoiceCircuitKestrel *circuit;
    SourcesProbe *probe;

    explicit Rig(bool inGroups) {
        circuit = new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", 8, 1, 4, 0);
        bench.add(circuit);
        auto *grid = new AM_GridCircuit(nullptr, "Grid: Grid", 1, 0, 4, 4);
        circuit->addAudioChild(grid);
        probe = new SourcesProbe();
        grid->addAudioChild(probe);
        bench.prepare(48000.0f);
        bench.useAllSources();
        bench.set(circuit, "Voices", 2);
        circuit->setVoiceGroups(inGroups);
        probe->firstSource = circuit->params()->firstOutput;
    }
    void note(float inKey, float inVelocity, int inOffset = 0) {
        bench.sendEvent(0, 0, inKey, inVelocity, inOffset);
    }
    void pressure(int inKey, float inValue) { bench.sendEvent(4, inKey, inValue); }
    void wheel(float inValue) { bench.fillRow(kPitchWheelRow, inValue); }
    void run(int inStart = 0, int inCount = kChunksPerBlock) { bench.runBlock(inStart, inCount); }
    // Calls of every span start and length a block holds, a few times over.
    void runSpans(int inRounds = 2) {
        for (int round = 0; round < inRounds; ++round)
            for (int start = 0; start < kChunksPerBlock; ++start)
                for (int count = 1; start + count <= kChunksPerBlock; ++count)
                    run(start, count);
    }
    // Each key struck a little softer than the one before, so every voice has its own velocity.
    void chord(std::initializer_list<int> inKeys) {
        float velocity = 120.0f;
        for (int key : inKeys) {
            note(float(key), velocity);
            velocity -= 9.0f;
        }
    }
};

struct SourcesCase {
    const char *name;
    std::function<void(Rig &)> play;
};

const std::vector<SourcesCase> &cases() {
    static const std::vector<SourcesCase> all = {
        // A held chord, its groups called with spans of every start and length.
        {"SpansMoveUnderHeldGroups",
         [](Rig &r) {
             r.chord({48, 52, 55, 59, 62, 65, 69});
             r.run();
             r.runSpans(3);
         }},
        // The pitch wheel moves between calls and inside runs of kept calls.
        {"WheelMoves",
         [](Rig &r) {
             r.chord({48, 52, 55, 59, 62, 65, 69});
             for (float wheel : {0.0f, 0.0f, 0.5f, 0.5f, 0.5f, -0.25f, -0.25f, 1.0f, 0.0f, 0.0f}) {
                 r.wheel(wheel);
                 r.run(0, 1);
                 r.run(1, 3);
             }
         }},
        // One key's pressure, then every key's, then one again: the voices slew there (in calls of
        // one chunk and of four) and hold again.
        {"PressureMovesUnderHeldGroups",
         [](Rig &r) {
             r.chord({48, 52, 55, 59, 62, 65, 69});
             r.runSpans(1);
             r.pressure(55, 0.4f);
             for (int b = 0; b < 6; ++b)
                 r.run(0, 1);
             r.pressure(-1, 0.001f);
             for (int b = 0; b < 8; ++b)
                 r.run(b % 4, 1);
             r.pressure(65, 0.0f);
             r.runSpans(2);
         }},
        // Glides start with each new voice and end in different calls, both pitches apart.
        {"GlidesStartAndEndInsideGroups",
         [](Rig &r) {
             r.bench.set(r.circuit, "Porta", 12.0f);
             r.bench.set(r.circuit, "Porta2", 9.0f);
             r.chord({48, 52, 55, 59});
             r.runSpans(1);
             r.note(80.0f, 100.0f);
             r.runSpans(3);
             r.note(40.0f, 100.0f, 20);
             for (int b = 0; b < 40; ++b)
                 r.run(0, 1 + b % 4);
         }},
        // Voices released (their gates falling, then closed while they sound) and joining, so the
        // same places of the pass take other voices.
        {"VoicesReleasedAndJoining",
         [](Rig &r) {
             r.chord({48, 52, 55, 59, 62, 65, 69});
             r.runSpans(1);
             r.note(52.0f, 0.0f, 17);
             r.note(62.0f, 0.0f);
             for (int b = 0; b < 40; ++b)
                 r.run(0, 1 + b % 4);
             r.note(72.0f, 90.0f, 5);
             r.runSpans(2);
         }},
        // Someone else writes the circuit's source rows and their marks in the shared rows between
        // calls of kept groups.
        {"SharedSourceRowsWrittenBetweenCalls",
         [](Rig &r) {
             r.chord({48, 52, 55, 59, 62, 65, 69});
             r.run();
             const int first = r.circuit->params()->firstOutput;
             for (int b = 0; b < 12; ++b) {
                 for (int row = first; row < first + kSources; ++row)
                     r.bench.fillRow(row, -7.5f - float(b), b % 3 == 0 ? 0 : 5);
                 r.run(b % 2, 1 + b % 3);
             }
         }},
    };
    return all;
}

class VoiceGroupSources : public ::testing::TestWithParam<SourcesCase> {};

TEST_P(VoiceGroupSources, EveryVoiceIsHandedWhatItIsHandedVoiceAfterVoice) {
    Rig alone(false), grouped(true);
    GetParam().play(alone);
    GetParam().play(grouped);
    EXPECT_EQ(alone.circuit->voiceGroupsRendered(), 0);
    EXPECT_GT(grouped.circuit->voiceGroupsKept(), 8) << "kept groups render";
    const auto &expected = alone.probe->seen, &actual = grouped.probe->seen;
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(expected[i], actual[i]) << "voice span " << i << " (voice " << expected[i][0] << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceGroupSources, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SourcesCase> &inInfo) {
                             return inInfo.param.name;
                         });

} // namespace

} // namespace voicegroupsourcestest
