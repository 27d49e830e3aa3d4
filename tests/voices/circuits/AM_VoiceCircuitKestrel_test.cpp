// The product voice circuit: its stored table, the MIDI sink, pitch, stealing, the voice modes,
// glides and the re-sending of held notes when the mode changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "voices/VoiceCircuitRig.h"
#include "voices/VoiceTestSupport.h"
#include "foundation/AM_AudioThreadLog.h"
#include "platform/FloatingPointMode.h"
#include "support/LogCapture.h"
#include "voices/circuits/AM_VoiceArithmetic.h"

namespace amvoicecircuitkestreltest {

using namespace voicetest;

namespace {

float keyFollow(float inPitch) {
    return (inPitch - 64.0f) / 64.0f;
}

TEST(VoiceCircuitKestrel, StoredTable) {
    CircuitRig rig;
    std::vector<Row> rows = {
        {"Voices", "Voices", 0, 0, 2, 1, 0x84},
        {"Voicing", "Voicing", 0, 0, 2, 0, 0x4},
        {"Mode", "Mode", 0, 0, 4, 0, 0xa4},
        {"Porta", "Portamento", 1, 0, 100, 0, 0xf},
        {"PB", "PitchBendUp", 0, 0, 24, 2, 0x0},
        {"PBD", "PitchBendDown", 0, 0, 24, 2, 0x0},
        {"ArSc", "ArpSync", 0, 0, 16, 4, 0x0},
        {"ArOrd", "ArpOrder", 0, 0, 1, 0, 0x0},
        {"ArLp", "ArpLoop", 0, 0, 3, 0, 0x0},
        {"ArOct", "ArpOctave", 0, 0, 2, 1, 0x0},
        {"ArLL", "ArpLoopLength", 0, 1, 16, 16, 0x0},
        {"ArTr", "ArpPortamento", 0, 0, 1, 0, 0x0},
        {"ArRun", "ArpRunning", 3, 0, 15, 0, 0x0},
        {"Drft", "Drift", 0, 0, 1, 1, 0x0},
        {"MTunS", "TuningMode", 0, 0, 1, 0, 0x0},
        {"MTunN", "Tuning", 0x604, 0, 64, 0, 0x8000080},
        {"MTunT", "TuningTable", 0x104, 0, 512, 1, 0x80},
        {"Trsp", "Transpose", 0, -24, 24, -12, 0x4},
        {"FTun", "FineTuneCents", 1, -50, 50, 0, 0x4},
        {"PortRg", "PortaRange", 1, 0, 100, 100, 0x0},
        {"PortaM", "PortamentoMode", 0, 0, 1, 0, 0xa0},
        {"Porta2", "Portamento2", 1, -100, 100, 0, 0xb},
    };
    static std::vector<std::string> texts; // keys and names of the step rows, kept alive
    texts.clear();
    texts.reserve(16 * 7 * 2);
    const Row steps[7] = {
        {"Agte", "Arp Gate", 0, 0, 5, 2, 0x0},           {"Atrp", "Arp Transpose", 0, -12, 12, 0, 0x0},
        {"Avoc", "Arp Voices", 0, 0, 6, 1, 0x0},         {"Amul", "Arp Duration", 0, 1, 4, 1, 0x0},
        {"Amod", "Arp Step Control", 0, 0, 3, 0, 0x0},   {"AMDpt", "Arp Step ModA", 1, -100, 100, 0, 0x7},
        {"AMDpB", "Arp Step ModB", 1, -100, 100, 0, 0x3}};
    for (int step = 1; step <= 16; ++step)
        for (const Row &field : steps) {
            texts.push_back(field.key + std::to_string(step));
            texts.push_back(field.name + std::to_string(step));
            Row row = field;
            row.key = texts[texts.size() - 2].c_str();
            row.name = texts.back().c_str();
            rows.push_back(row);
        }
    expectTable(*rig.circuit, rows);
    EXPECT_STREQ(rig.circuit->getParamInfo(22 + 7 * 3 + 4)->shortName, "Amod4");
    EXPECT_STREQ(rig.circuit->getParamInfo(22 + 7 * 3 + 4)->longName, "Arp Step Control4");

    EXPECT_EQ(valueNames(*rig.circuit, 0), "few|medium|many");
    EXPECT_EQ(valueNames(*rig.circuit, 2), "poly|retrigger|legato|arpeggiator|duophonic");
    EXPECT_EQ(valueNames(*rig.circuit, 6), "1/64|1/32|1/16|1/8|1/4|1/2|1/1|1/32 dot|1/16 dot|1/8 dot|1/4 dot|"
                                           "1/2 dot|1/16 trip|1/8 trip|1/4 trip|1/2 trip|1/1 trip");
    EXPECT_EQ(valueNames(*rig.circuit, 7), "by note|as played|F -->|B <--");
    EXPECT_EQ(valueNames(*rig.circuit, 8), "F -->|B <--|FB <->|BF >-<");
    EXPECT_EQ(valueNames(*rig.circuit, 20), "time|rate");
    EXPECT_EQ(valueNames(*rig.circuit, 22 + 4), "next|same|first|last");
    const std::string transpose = valueNames(*rig.circuit, 22 + 7 * 15 + 1);
    EXPECT_EQ(transpose.substr(0, 8), "-12|-11|");
    EXPECT_EQ(transpose.substr(transpose.size() - 5), "11|12");
    EXPECT_EQ(valueNames(*rig.circuit, 3), "");

    const char *outputs[7] = {"Gate", "KeyFol", "KeyFol2", "Velocity", "ATouch", "ArpMod", "ArpMd2"};
    const int32_t flags[7] = {0x410000, 0x20001, 0xa0001, 0x30000, 0x40000, 0xa0001, 0xa0001};
    for (int k = 0; k < 7; ++k) {
        ModSourceInfo info{};
        rig.circuit->getModOutputName(k, &info);
        EXPECT_STREQ(info.name, outputs[k]);
        EXPECT_EQ(info.flags, flags[k]) << k;
        EXPECT_EQ(info.one, 1);
    }
    EXPECT_STREQ(rig.circuit->params()->tuningName, "default scale");
    EXPECT_EQ(rig.circuit->params()->tuningTable[127], 127.0f);
}

// A child whose target a matrix slot may move: it notes the target's value at each call.
class TargetReader : public AM_AudioObject {
  public:
    TargetReader() : AM_AudioObject(nullptr, "Tgt: Target") {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 0, 1, 0, 0);
    }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *, int *, ModuleProcessContext *inEntry, AM_RenderContext *) {
        auto *self = static_cast<TargetReader *>(inEntry->object);
        self->seen.push_back(self->target);
    }
    float target = 0.25f;
    std::vector<float> seen;
};

// Whether a matrix slot applies in the circuit is asked once a call: a slot set up between calls
// moves the target within the next voice spans (and is restored after them), one taken away stops.
TEST(VoiceCircuitKestrel, MatrixSlotsFollowChangesBetweenCalls) {
    ScopedFlushDenormals flush;
    bench::ModuleBench bench{4};
    auto *circuit = new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", 4, 1, 2, 0);
    bench.add(circuit);
    auto *reader = new TargetReader;
    circuit->addAudioChild(reader);
    bench.prepare(44100.0f, 1);
    bench.useAllSources();
    bench.runBlock();
    bench.sendEvent(0, 0, 60.0f, 100.0f);
    bench.runBlock();
    ASSERT_FALSE(reader->seen.empty());
    EXPECT_EQ(reader->seen.back(), 0.25f);

    AM_RenderContext &context = bench.context();
    const int index = circuit->getSecondIndex();
    ASSERT_GE(index, 0);
    ASSERT_LT(index, context.circuitCount);
    AM_MatrixRecord &slot = context.matrix[0];
    slot.sourceRow = circuit->params()->firstOutput + 3; // Velocity
    slot.amount = 1.0f;
    slot.scale = 1.0f;
    slot.minimum = 0.0f;
    slot.maximum = 2.0f;
    slot.target = &reader->target;
    context.applyLists[index] = context.restoreLists[index] = 0;
    context.applyCounts[index] = context.restoreCounts[index] = 1;
    reader->seen.clear();
    bench.runBlock();
    ASSERT_FALSE(reader->seen.empty());
    float velocity = 0.0f; // the one sounding voice's
    for (int v = 0; v < 4; ++v)
        if (circuit->voice(v).state == 1)
            velocity = circuit->voice(v).velocity;
    ASSERT_GT(velocity, 0.5f);
    for (float value : reader->seen)
        EXPECT_EQ(value, 0.25f + velocity);
    EXPECT_EQ(reader->target, 0.25f) << "restored after the span";

    context.applyCounts[index] = context.restoreCounts[index] = 0;
    reader->seen.clear();
    bench.runBlock();
    ASSERT_FALSE(reader->seen.empty());
    for (float value : reader->seen)
        EXPECT_EQ(value, 0.25f);
}

TEST(VoiceCircuitKestrel, PolyphonyFollowsVoices) {
    const struct {
        int voices, setting, polyphony;
    } cases[] = {{16, 0, 4}, {16, 1, 8}, {16, 2, 16}, {4, 0, 2}, {2, 2, 2}};
    for (const auto &c : cases) {
        CircuitRig rig(c.voices);
        rig.set("Voices", float(c.setting));
        rig.bench.runBlock();
        EXPECT_EQ(rig.scheduler().polyphony, c.polyphony) << c.voices << " voices, setting " << c.setting;
        EXPECT_EQ(rig.scheduler().keepStolenKeys, 0);
    }
}

TEST(VoiceCircuitKestrel, PitchOfAKeyWithDriftAndTables) {
    ScopedFlushDenormals ftz;
    {
        CircuitRig rig(8);
        rig.set("Voices", 0); // two voices: the first note takes voice 1, the second voice 0
        rig.bench.runBlock();
        rig.note(60, 100);
        rig.bench.runBlock();
        EXPECT_EQ(rig.voice(1).pitch, 60.0f + 0.01f);
        EXPECT_FLOAT_EQ(rig.recorder->calls.back().keyFol, keyFollow(60.01f));
        EXPECT_EQ(rig.recorder->calls.back().key, 60);
        EXPECT_EQ(rig.recorder->calls.back().velocity, 100);
        rig.note(60, 127);
        rig.bench.runBlock();
        EXPECT_EQ(rig.voice(0).pitch, 60.0f);
        EXPECT_EQ(rig.voice(0).velocity, 127 * 0.007874016f);
        rig.set("Drft", 0);
        rig.note(72, 64);
        rig.bench.runBlock(); // voice 1 again (the oldest), postponed while it fades
        rig.bench.runBlocks(10);
        EXPECT_EQ(rig.voice(1).pitch, 72.0f);
    }
    {
        CircuitRig rig;
        float table[128];
        for (int k = 0; k < 128; ++k)
            table[k] = 0.5f * float(k);
        ASSERT_TRUE(rig.bench.setComplex(rig.bench.paramIndex(rig.circuit, "MTunT"), table, sizeof table));
        rig.set("MTunS", 1);
        rig.set("Trsp", 24);
        rig.set("FTun", 50);
        rig.note(106, 100); // transposed to 130: the table's last entry
        rig.bench.runBlock();
        const VoiceRecord &v = rig.voice(rig.bench.context().lastVoice);
        EXPECT_EQ(v.pitch, ((63.5f + VoiceArithmetic::drift(7)) + 50.0f * 0.02f) + 12.0f);
        EXPECT_EQ(v.keyIndex, 127);
        EXPECT_EQ(rig.recorder->calls.back().key, 139);
        // Pressure for key 10 with transpose -24 lands on the first entry.
        rig.set("Trsp", -24);
        rig.bench.sendEvent(4, 10, 0.5f);
        EXPECT_EQ(rig.circuit->circuitState()->keyPressure[0], 0.5f);
        rig.bench.sendEvent(4, -1, 0.25f);
        EXPECT_EQ(rig.circuit->circuitState()->keyPressure[127], 0.25f);
    }
}

TEST(VoiceCircuitKestrel, BrokenNoteEventsAreIgnoredOrClamped) {
    CircuitRig rig;
    rig.note(200, 100);
    rig.note(-5, 100);
    rig.note(NAN, 100);
    rig.bench.sendEvent(4, 300, 1.0f);
    rig.bench.sendEvent(4, -7, 1.0f);
    rig.bench.runBlocks(2);
    EXPECT_TRUE(rig.recorder->events.empty());
    rig.note(60, 300);  // velocity clamped to 127
    rig.note(61, 0.5f); // a note-on that truncates to 0 still plays, softly
    rig.bench.runBlock();
    ASSERT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 2);
    std::vector<float> velocities = {rig.recorder->events[0].velocity, rig.recorder->events[1].velocity};
    std::sort(velocities.begin(), velocities.end());
    EXPECT_EQ(velocities[0], 0.007874016f);
    EXPECT_EQ(velocities[1], 127 * 0.007874016f);
    EXPECT_EQ(rig.circuit->circuitState()->keyDown[60], 1);
}

TEST(VoiceCircuitKestrel, StealFadesTheVoiceAndPostponesTheNoteBy496Samples) {
    CircuitRig rig(4);
    rig.set("Voices", 0); // polyphony 2
    rig.bench.runBlock();
    rig.note(48, 100);
    rig.note(50, 100);
    rig.bench.runBlocks(3);
    const int stolen = 1; // the first note's voice
    ASSERT_EQ(rig.voice(stolen).key, 48);
    const size_t callsBefore = rig.recorder->calls.size();
    const int chunkOfNote = rig.bench.context().chunkCounter;
    rig.note(52, 90);
    rig.bench.runBlock();
    EXPECT_EQ(rig.voice(stolen).state, 2);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal, stolen), 1);
    EXPECT_EQ(rig.voice(stolen).gateStep, 0.007874016f);
    // Gate falls by 1/127 per control value while the voice fades.
    EXPECT_NEAR(rig.voice(stolen).gate, 1.0f - 16.0f / 127.0f, 1e-5f);
    rig.bench.runBlocks(10);
    ASSERT_EQ(rig.recorder->countEvents(VoiceEvent::kStart, stolen), 2);
    // The note's voice start: the first call after the second start event begins at its step.
    int startChunk = -1;
    for (size_t i = callsBefore; i < rig.recorder->calls.size(); ++i) {
        const auto &call = rig.recorder->calls[i];
        if (call.voice == stolen && call.key == 52 + 0) {
            startChunk = call.chunk;
            break;
        }
    }
    EXPECT_EQ((startChunk - chunkOfNote) * kChunkSamples, 496);
    EXPECT_EQ(rig.voice(stolen).key, 52);
    EXPECT_EQ(rig.voice(stolen).state, 1);
}

TEST(VoiceCircuitKestrel, ReleasedVoiceGateEndsAfter127Steps) {
    CircuitRig rig;
    rig.note(60, 100);
    rig.bench.runBlock();
    const int v = rig.bench.context().lastVoice;
    rig.note(60, 0);
    rig.bench.runBlocks(3); // the note-off waits for the 128-sample minimum
    ASSERT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease, v), 1);
    EXPECT_EQ(rig.voice(v).gateStep, 0.001953125f);
    EXPECT_EQ(rig.voice(v).state, 1);
    int blocks = 0;
    while (rig.voice(v).countdown > 0 && blocks < 100) {
        rig.bench.runBlock();
        ++blocks;
    }
    EXPECT_EQ(rig.voice(v).gate, 0.0f);
    EXPECT_EQ(rig.bench.rowMark(rig.row(0)), 0);
    EXPECT_EQ(rig.voice(v).state, 1); // only the voice's output module ends it
    rig.recorder->finishVoice = v;
    rig.bench.runBlock();
    EXPECT_EQ(rig.voice(v).state, 0);
}

TEST(VoiceCircuitKestrel, HangingNotesAreReleasedOnlyWithThePedalUp) {
    for (int pedal : {0, 127}) {
        CircuitRig rig;
        rig.bench.sendEvent(8, 0, float(pedal));
        // The scheduler hears a note the host never held.
        rig.scheduler().putEvent(60, 100, 0);
        rig.bench.runBlock();
        const int v = rig.bench.context().lastVoice;
        ASSERT_EQ(rig.voice(v).state, 1);
        LogCapture log;
        rig.bench.runBlock();
        AM_AudioThreadLog::flush();
        if (pedal == 0) {
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease, v), 1);
            EXPECT_TRUE(log.contains("Found a hanging note. Releasing it!"));
        } else {
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease, v), 0);
            EXPECT_EQ(rig.voice(v).noteVelocity, 100);
        }
    }
}

// A note hangs when a voice sounds a key the host does not hold; with the pedal up it is released
// at the next call, however long nothing moved before (the check may rest only while no key, pedal
// or voice note moves), and the voices of held keys play on.
TEST(VoiceCircuitKestrel, HangingNotesAreFoundAfterCallsWithoutEvents) {
    struct Case {
        int quietBlocks; // calls with voices sounding and nothing moving, before the note hangs
        bool keysHeld;
    };
    for (const Case c : {Case{0, false}, Case{6, false}, Case{6, true}, Case{40, true}}) {
        SCOPED_TRACE(testing::Message() << c.quietBlocks << " quiet blocks, keys held " << c.keysHeld);
        CircuitRig rig;
        if (c.keysHeld) {
            rig.note(48, 100);
            rig.note(52, 100);
        }
        rig.bench.runBlocks(c.quietBlocks);
        rig.scheduler().putEvent(60, 100, 0); // heard by the scheduler, never held by the host
        rig.bench.runBlock();
        int hanging = -1;
        for (int v = 0; v < rig.circuit->voiceCount(); ++v)
            if (rig.voice(v).state == 1 && rig.voice(v).key == 60)
                hanging = v;
        ASSERT_GE(hanging, 0);
        LogCapture log;
        rig.bench.runBlock();
        AM_AudioThreadLog::flush();
        EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease, hanging), 1);
        EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease), 1) << "only the hanging note";
        EXPECT_TRUE(log.contains("Found a hanging note. Releasing it!"));
    }
}

TEST(VoiceCircuitKestrel, PolyToLegatoSendsTheHeldKeysAgain) {
    CircuitRig rig;
    for (int key : {60, 64, 67})
        rig.note(float(key), 100);
    rig.bench.runBlocks(2);
    ASSERT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 3);
    rig.set("Mode", 2);
    rig.bench.runBlock();
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 3);
    EXPECT_EQ(rig.scheduler().polyphony, 1);
    EXPECT_EQ(rig.scheduler().keepStolenKeys, 1);
    for (int key : {60, 64, 67}) {
        EXPECT_EQ(rig.scheduler().soundingCount[key], 1) << key;
        EXPECT_EQ(rig.circuit->circuitState()->keyDown[key], 1) << key;
    }
    rig.bench.runBlocks(2);
    int sounding = 0;
    for (int v = 0; v < 16; ++v)
        sounding += rig.voice(v).state == 1 && rig.voice(v).noteVelocity > 0;
    EXPECT_EQ(sounding, 1);
    // Releasing the sounding key hands the voice back to a held one, legato.
    const int v = rig.bench.context().lastVoice;
    const int sound = rig.voice(v).key;
    const int starts = rig.recorder->countEvents(VoiceEvent::kStart);
    rig.note(float(sound), 0);
    rig.bench.runBlocks(3);
    EXPECT_NE(rig.voice(rig.bench.context().lastVoice).key, sound);
    EXPECT_EQ(rig.voice(rig.bench.context().lastVoice).state, 1);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), starts);
}

TEST(VoiceCircuitKestrel, LegatoContinuesWithoutAStartAndRetriggerRestarts) {
    for (int mode : {1, 2}) {
        CircuitRig rig;
        rig.set("Mode", float(mode));
        rig.bench.runBlock();
        rig.note(60, 100);
        rig.bench.runBlocks(2);
        rig.note(64, 50);
        rig.bench.runBlocks(2);
        const VoiceRecord &v = rig.voice(rig.bench.context().lastVoice);
        EXPECT_EQ(v.key, 64);
        EXPECT_FLOAT_EQ(v.pitch, 64.0f + VoiceArithmetic::drift(rig.bench.context().lastVoice));
        if (mode == 2) {
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 1);
            EXPECT_EQ(v.velocity, 100 * 0.007874016f) << "legato keeps the first note's level";
        } else {
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 2);
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 1);
        }
    }
}

TEST(VoiceCircuitKestrel, DuophonicPlaysLowestAndHighestKeysOnVoiceZero) {
    CircuitRig rig;
    rig.set("Mode", 4);
    rig.bench.runBlock();
    rig.note(48, 100);
    rig.note(60, 100);
    rig.bench.runBlocks(2);
    EXPECT_FLOAT_EQ(rig.lastValue(1), keyFollow(48.0f));
    EXPECT_FLOAT_EQ(rig.lastValue(2), keyFollow(60.0f));
    rig.note(55, 100);
    rig.bench.runBlocks(2);
    EXPECT_FLOAT_EQ(rig.lastValue(1), keyFollow(48.0f));
    EXPECT_FLOAT_EQ(rig.lastValue(2), keyFollow(60.0f));
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart, 0), 1);
    for (int key : {48, 55, 60})
        rig.note(float(key), 0);
    rig.bench.runBlocks(4);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease, 0), 1);
    EXPECT_EQ(rig.recorder->events.size(), 2u);
}

TEST(VoiceCircuitKestrel, StateLoadMutesUntilItEndsThenReappliesTheMode) {
    CircuitRig rig;
    rig.note(60, 100);
    rig.bench.runBlock();
    const size_t calls = rig.recorder->calls.size();
    rig.circuit->receive(nullptr, AM_Message_StateLoad, 0, nullptr);
    rig.bench.runBlocks(3);
    EXPECT_EQ(rig.recorder->calls.size(), calls);
    rig.circuit->receive(nullptr, AM_Message_StateLoad, 1, nullptr);
    rig.bench.runBlocks(2);
    EXPECT_GT(rig.recorder->calls.size(), calls);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 1); // the mode was applied again
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 2); // and the held key sent again
}

// A host loads its project and plays at once: the voice mode the load re-applies must not drop
// the notes of the first block.
TEST(VoiceCircuitKestrel, ANoteInTheFirstBlockAfterAHostStateLoadPlays) {
    CircuitRig rig;
    rig.bench.runBlock();
    rig.circuit->receive(nullptr, AM_Message_StateLoad, 1, nullptr);
    rig.note(60, 100);
    rig.note(64, 90);
    rig.bench.runBlocks(2);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 2);
    EXPECT_EQ(rig.scheduler().soundingCount[60], 1);
    EXPECT_EQ(rig.scheduler().soundingCount[64], 1);
}

TEST(VoiceCircuitKestrel, EachVoiceRendersWithItsOwnStateSlice) {
    CircuitRig rig;
    rig.note(60, 100);
    rig.note(62, 100);
    rig.bench.runBlocks(2);
    const int stride = rig.circuit->params()->voiceStride;
    ASSERT_GT(stride, 0);
    char *base = static_cast<char *>(rig.recorder->getVoiceState());
    std::set<int> voices;
    for (const auto &call : rig.recorder->calls) {
        EXPECT_EQ(call.state, base + call.voice * stride);
        EXPECT_EQ(call.offsetWords, call.voice * stride / 4);
        voices.insert(call.voice);
    }
    EXPECT_GE(voices.size(), 2u);
    // The routing entry is voice 0's again after every voice.
    const ModuleProcessContext *entry = rig.circuit->entryOf(rig.recorder);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->voiceState, base);
    EXPECT_EQ(entry->voiceStateOffset, 0);
    EXPECT_EQ(entry->voice, 0);
}

// Glide time from the KeyFol row: legato from 48 to the target, counted in samples.
double glideSeconds(float inPorta, int inPortaMode, int inTarget, int inChunksPerBlock) {
    CircuitRig rig;
    rig.set("Mode", 2);
    rig.set("Drft", 0);
    rig.set("Porta", inPorta);
    rig.set("PortaM", float(inPortaMode));
    rig.bench.runBlock();
    rig.note(48, 100);
    rig.bench.runBlock();
    rig.note(float(inTarget), 100);
    const float target = keyFollow(float(inTarget));
    int chunks = 0;
    for (; chunks < 44100 * 20 / 16; chunks += inChunksPerBlock) {
        rig.bench.runBlock(0, inChunksPerBlock);
        if (rig.bench.controlRow(rig.row(1))[4 * inChunksPerBlock - 1] == target)
            break;
    }
    return chunks * 16.0 / 44100.0;
}

TEST(VoiceCircuitKestrel, GlideTimeIsIndependentOfTheHostBlock) {
    ScopedFlushDenormals ftz;
    for (int chunksPerBlock : {1, 2, 4}) {
        SCOPED_TRACE(chunksPerBlock);
        EXPECT_NEAR(glideSeconds(100, 0, 60, chunksPerBlock), 4.0, 0.01);
        EXPECT_NEAR(glideSeconds(50, 0, 60, chunksPerBlock), 0.5, 0.01);
        // Rate mode: 12 semitones take the time-mode duration, 24 twice as long.
        EXPECT_NEAR(glideSeconds(50, 1, 60, chunksPerBlock), 0.5, 0.01);
        EXPECT_NEAR(glideSeconds(50, 1, 72, chunksPerBlock), 1.0, 0.01);
    }
}

TEST(VoiceCircuitKestrel, BendAndPressureSlew) {
    CircuitRig rig;
    rig.bench.root().receiveEvent(2, 0, 0.5f, 0.0f, 0); // pitch wheel half up
    rig.bench.runBlocks(400);                           // the root's smoothed row settles
    rig.set("Drft", 0);
    rig.note(64, 100);
    rig.bench.runBlock();
    const float wheel = rig.bench.controlRow(kPitchWheelRow)[0];
    EXPECT_FLOAT_EQ(rig.lastValue(1), 2.0f * wheel / 64.0f);
    // Pressure moves at most 0.0003 per control value.
    rig.bench.sendEvent(4, -1, 1.0f);
    rig.bench.runBlock();
    EXPECT_NEAR(rig.lastValue(4), 16 * 0.0003f, 1e-6f);
}

// Each control value of the five source rows follows from the one before: pressure takes its step
// (the change to the key's pressure over the call's 16 values, at most 0.0003, a change of zero as
// it is) and is written; gate is written and falls by the voice's gate step; the key-follow rows and
// velocity hold for a voice past its glide. Written position by position here, to the bit, for
// voices whose sources stand still and voices whose sources move.
TEST(VoiceCircuitKestrel, SourceRowsFollowTheVoicePositionByPosition) {
    struct Case {
        const char *name;
        float pressureBefore; // every key's pressure before the note
        bool moveTheKeyPressure;
        bool release;
    };
    const Case cases[] = {
        {"Held", 0.0f, false, false},
        {"HeldAtMinusZeroPressure", -0.0f, false, false},
        {"PressureMoving", 0.0f, true, false},
        {"Released", 0.25f, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CircuitRig rig;
        rig.set("Drft", 0);
        rig.bench.sendEvent(4, -1, c.pressureBefore);
        rig.note(70, 100);
        rig.bench.runBlocks(2);
        const int v = rig.bench.context().lastVoice;
        if (c.moveTheKeyPressure)
            rig.bench.sendEvent(4, -1, 1.0f);
        if (c.release) {
            rig.note(70, 0);
            rig.bench.runBlocks(3);
            ASSERT_GT(rig.voice(v).gateStep, 0.0f);
        }
        const VoiceRecord before = rig.voice(v);
        ASSERT_EQ(before.state, 1);
        ASSERT_GE(before.glide, 1.0f);
        const float target = c.moveTheKeyPressure ? 1.0f : c.pressureBefore;
        const float change = target - before.pressure;
        const float step =
            change == 0.0f ? change : std::clamp(change / 16.0f, -0.0003f, 0.0003f);
        rig.bench.runBlock();
        float pressure = before.pressure, gate = before.gate;
        EXPECT_FLOAT_EQ(before.velocity, 100.0f / 127.0f);
        const float keyFol = keyFollow(before.pitch);
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            pressure += step;
            const float expected[5] = {gate, keyFol, keyFol, before.velocity, pressure};
            for (int k = 0; k < 5; ++k)
                ASSERT_EQ(std::bit_cast<uint32_t>(rig.bench.controlRow(rig.row(k))[j]),
                          std::bit_cast<uint32_t>(expected[k]))
                    << "row " << k << ", position " << j;
            gate -= before.gateStep;
        }
    }
}

} // namespace

namespace {

TEST(VoiceCircuitKestrel, ModulePresetLoadLeavesTheVoiceModeAlone) {
    CircuitRig rig;
    rig.note(60, 100);
    rig.bench.runBlock();
    rig.circuit->receive(nullptr, AM_Message_StateLoad, 2, nullptr);
    rig.bench.runBlocks(2);
    EXPECT_EQ(rig.circuit->circuitState()->modeUpdate, 0);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 0);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 1);
}

TEST(VoiceCircuitKestrel, VoicesChangeKeepsPedalHeldKeysHeldByThePedal) {
    CircuitRig rig;
    rig.bench.sendEvent(8, 0, 127.0f); // pedal down
    rig.note(60, 100);
    rig.note(64, 100);
    rig.bench.runBlock();
    rig.note(60, 0); // the host lets go of 60; the pedal holds it
    rig.bench.runBlocks(3);
    ASSERT_TRUE(rig.scheduler().isKeyAssigned(60));
    rig.set("Voices", 2);
    rig.bench.runBlocks(4);
    EXPECT_EQ(rig.scheduler().polyphony, 16);
    // Both keys come back; 60 goes to the pedal again after its minimum length.
    EXPECT_EQ(rig.scheduler().pedalMode, 1);
    EXPECT_TRUE(rig.scheduler().isKeyAssigned(60));
    const int releases = rig.recorder->countEvents(VoiceEvent::kRelease);
    rig.bench.sendEvent(8, 0, 0.0f); // pedal up: the held release comes out
    rig.bench.runBlocks(2);
    EXPECT_FALSE(rig.scheduler().isKeyAssigned(60));
    EXPECT_EQ(rig.circuit->circuitState()->keyDown[64], 1);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease), releases + 1);
}

} // namespace

} // namespace amvoicecircuitkestreltest
