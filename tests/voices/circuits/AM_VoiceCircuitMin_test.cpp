// The cut-down synthesizer's voice circuit: its rows per configuration, the voice modes and the
// scheduler settings they make, stacking, continuous envelopes, legato, note priority, the low/high
// loop, the MIDI sink's bounds, mode changes and glide times over host blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "voices/VoiceCircuitRig.h"
#include "voices/VoiceTestSupport.h"
#include "platform/FloatingPointMode.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"

using namespace voicetest;

namespace {

// Puts one circuit on a bench with a recorder under it as an audio child, so a test can send notes
// and then read both the voice state and the events the voices raised. flush is the first member,
// so it is constructed before the bench and destroyed after it.
struct MinRig {
    ScopedFlushDenormals flush;
    bench::ModuleBench bench{4};
    AM_VoiceCircuitMin *circuit;
    VoiceRecorder *recorder;

    // inCutDown: configured as the cut-down edition builds it.
    explicit MinRig(bool inCutDown, int inVoices = 16, float inRate = 48000.0f) {
        circuit = new AM_VoiceCircuitMin(nullptr, "VCC: VoiceCircuit", inVoices, 1, 2, 2);
        // These calls come before bench.add and prepare, so the circuit already has its reduced
        // form when the bench takes it on.
        if (inCutDown) {
            circuit->disableArpeggiator();
            circuit->disableStackVoices(true);
            circuit->limitModes();
        }
        bench.add(circuit);
        recorder = new VoiceRecorder();
        circuit->addAudioChild(recorder);
        bench.prepare(inRate);
        bench.useAllSources();
        // Output 3 is KeyFollow, by the names that CutDownConfiguration checks.
        recorder->keyFolRow = row(3);
    }
    int row(int inOutput) const { return circuit->params()->firstOutput + inOutput; }
    float lastValue(int inOutput) { return bench.controlRow(row(inOutput))[kControlValuesPerBlock - 1]; }
    // Velocity 0 lets the key go, so the same call serves for note on and note off.
    void note(float inKey, float inVelocity) { bench.sendEvent(0, 0, inKey, inVelocity); }
    void set(const char *inKey, float inValue) { bench.set(circuit, inKey, inValue); }
    note_scheduler &scheduler() { return circuit->scheduler(); }
    MinVoiceData &voice(int inVoice) { return circuit->voice(inVoice); }
    // Counts voices whose playing is exactly 1. The field can hold other non-zero values, so the
    // mode change test, which waits for full silence, looks for anything but 0 instead.
    int sounding() {
        int count = 0;
        for (int v = 0; v < circuit->voiceCount(); ++v)
            count += voice(v).playing == 1;
        return count;
    }
};

TEST(VoiceCircuitMin, CutDownConfiguration) {
    MinRig rig(true);
    const std::vector<Row> rows = {
        {"Voices", "Voices", 0, 0, 2, 1, 0xa4},
        {"Voicing", "Voice Stack", 0, 1, 8, 1, 0xa4},
        {"Mode", "Mode", 0, 0, 2, 0, 0xa4},
        {"PortaM", "GlideMode", 0, 0, 1, 0, 0xa4},
        {"Porta", "Glide", 1, 0, 100, 0, 0xf},
        {"Porta2", "Glide2", 1, -100, 100, 0, 0xf},
        {"PRange", "PortaRange", 1, 0, 100, 100, 0xf},
        {"PB", "PitchBend Up", 0, 0, 24, 2, 0x4},
        {"PBD", "PitchBend Down", 0, 0, 24, 2, 0x4},
        {"Drft", "Drift", 0, 0, 1, 1, 0x0},
        {"MTunS", "TuningMode", 0, 0, 1, 0, 0x0},
        {"MTunN", "Tuning", 0x604, 0, 64, 0, 0x8000080},
        {"MTunT", "TuningTable", 0x104, 0, 512, 1, 0x80},
        {"Trsp", "Transpose", 0, -24, 24, -12, 0x4},
        {"FTun", "FineTuneCents", 1, -50, 50, 0, 0x4},
    };
    AM_VoiceCircuitMin &c = *rig.circuit;
    const int base = c.ownRow(0);
    // The expected rows are matched by position from ownRow(0), and 15 is the length of the list,
    // so a row added, dropped or moved shifts the comparisons after it.
    ASSERT_EQ(c.getNumParams(), base + 15);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ParamInfo *info = c.getParamInfo(base + int(i));
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->shortName, rows[i].key);
        EXPECT_STREQ(info->longName, rows[i].name);
        EXPECT_EQ(info->type, rows[i].type) << rows[i].key;
        EXPECT_EQ(info->minValue, rows[i].min) << rows[i].key;
        EXPECT_EQ(info->maxValue, rows[i].max) << rows[i].key;
        EXPECT_EQ(info->defaultValue, rows[i].def) << rows[i].key;
        EXPECT_EQ(info->flags, rows[i].flags) << rows[i].key;
    }
    // One past the last row has no info, which shows that no arpeggiator rows follow the fifteen.
    EXPECT_EQ(c.getParamInfo(base + 15), nullptr);
    EXPECT_EQ(valueNames(c, base + MinRow::kMode), "poly|mono|legato");
    EXPECT_EQ(valueNames(c, base + MinRow::kVoices), "few|medium|many");
    ASSERT_EQ(c.getNumModOutputs(), 4);
    const char *names[4] = {"Gate", "Velocity", "Pressure", "KeyFollow"};
    for (int k = 0; k < 4; ++k) {
        ModSourceInfo info{};
        c.getModOutputName(k, &info);
        EXPECT_STREQ(info.name, names[k]);
    }
    // The full configuration's rows stay with their own instance.
    AM_VoiceCircuitMin full(nullptr, "VCC: VoiceCircuit", 16, 1, 2, 2);
    // This instance is made while the cut-down one is still alive. If limitModes changed a table
    // shared by both, the maximum here would read 2 instead of 4.
    EXPECT_EQ(full.getParamInfo(full.ownRow(MinRow::kMode))->maxValue, 4.0f);
    EXPECT_EQ(full.getNumModOutputs(), 9);
    // Each arpeggiator step has six rows after the fixed ones, so 6 * 15 skips the first fifteen
    // steps and + 5 picks the sixth row of step 16.
    EXPECT_STREQ(full.getParamInfo(full.ownRow(kMinFixedRows + 6 * 15 + 5))->shortName, "AMDpt16");
    EXPECT_EQ(valueNames(full, full.ownRow(MinRow::kMode)), "poly|retrigger|legato|arpeggiator|duo");
    // The stack voice output holds a constant where stacking is off; past the list a numbered name.
    ModSourceInfo stack{}, constant{}, past{};
    full.getModOutputName(7, &stack);
    c.getModOutputName(7, &constant);
    full.getModOutputName(9, &past);
    EXPECT_STREQ(stack.name, "StackVoice");
    EXPECT_STREQ(constant.name, "Constant");
    EXPECT_EQ(constant.flags, stack.flags);
    // Compares just the last word with its leading blank, which leaves the wording before the
    // number open.
    EXPECT_EQ(std::string(past.name).substr(std::string(past.name).rfind(' ')), " 9");
    EXPECT_EQ(past.flags, 0xa0000);
}

// Polyphony is the voice count divided by the stack size, rounded down: 16 / 3 gives 5 and 4 / 3
// gives 1. keepStolenKeys is 0 at five notes and turns to 1 when a single note is left, and a
// stack of three also selects the stacking loop.
TEST(VoiceCircuitMin, VoiceStackSetsPolyphony) {
    MinRig rig(false);
    rig.set("Voicing", 3);
    rig.set("Voices", 2); // "many": 16 / 3
    EXPECT_EQ(rig.scheduler().polyphony, 5);
    EXPECT_EQ(rig.scheduler().keepStolenKeys, 0);
    rig.set("Voices", 0); // "few": 4 / 3
    EXPECT_EQ(rig.scheduler().polyphony, 1);
    EXPECT_EQ(rig.scheduler().keepStolenKeys, 1);
    EXPECT_EQ(rig.circuit->currentLoop(), &MinVoiceCircuitProcST);
}

TEST(VoiceCircuitMin, StackedVoicesAnOctaveApart) {
    MinRig rig(false);
    rig.set("Voicing", 2);
    rig.set("Vc1", -12);
    rig.set("Vc2", 12);
    rig.set("Drft", 0);
    rig.note(60, 100);
    rig.bench.runBlocks(2);
    std::vector<int> started;
    for (int v = 0; v < 16; ++v)
        if (rig.voice(v).playing == 1)
            started.push_back(v);
    ASSERT_EQ(started.size(), 2u);
    const MinVoiceData &a = rig.voice(started[0]), &b = rig.voice(started[1]);
    // The two members of the stack sit at opposite ends of the spread, while alternate is the same
    // for both because they belong to one note.
    EXPECT_EQ(a.spread, 1.0f);
    EXPECT_EQ(b.spread, -1.0f);
    EXPECT_EQ(a.alternate, b.alternate);
    // KeyFollow of each member: (Vc + pitch - 64) / 64, 24 semitones apart.
    std::vector<float> keyFollow(2, 0.0f);
    // Calls before chunk 4 are passed over, and a later call overwrites an earlier one, so each
    // slot ends with the latest value of its voice.
    for (const auto &call : rig.recorder->calls)
        if (call.chunk >= 4)
            keyFollow[size_t(call.voice == started[0] ? 0 : 1)] = call.keyFol;
    const float pitch = 60 - 12 + 12; // transpose -12, +12 from the key-follow origin
    // With pitch 60 the first member gives (-12 + 60 - 64) / 64 = -0.25 and the second (12 + 60 -
    // 64) / 64 = 0.125, a distance of 0.375 or 24 / 64.
    EXPECT_NEAR(keyFollow[0], (-12 + pitch - 64) / 64, 1e-6f);
    EXPECT_NEAR(keyFollow[1] - keyFollow[0], 24.0f / 64, 1e-6f);
}

TEST(VoiceCircuitMin, ContinuousEnvelopeRestartsAtOnce) {
    for (int continuous : {0, 1}) {
        MinRig rig(false);
        rig.set("ContEn", continuous);
        rig.set("Voices", 0); // few: 4 voices, a fifth note reuses one
        for (int key : {60, 62, 64, 65})
            rig.note(float(key), 100);
        rig.bench.runBlocks(4);
        // Drops the starts of the first four notes, so the counts below belong to the fifth alone.
        rig.recorder->events.clear();
        rig.note(67, 100);
        rig.bench.runBlocks(1);
        if (continuous) {
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kContinue), 1);
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 0);
        } else {
            // Without continuous envelopes the reused voice is stolen first and the new note has
            // to wait for its fade, so no start may show in this block.
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 1);
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 0);
            // Nine more blocks of four chunks bring the total to 40 chunks, enough to pass the 31
            // steps of the fade.
            rig.bench.runBlocks(9); // 31 steps later
            EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 1);
        }
    }
}

TEST(VoiceCircuitMin, LegatoKeepsVelocityWithoutStart) {
    MinRig rig(false);
    rig.set("Mode", MinVoiceMode::kLegato);
    rig.note(60, 90);
    rig.bench.runBlocks(2);
    ASSERT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 1);
    const int v = rig.bench.context().lastVoice;
    rig.note(64, 30);
    rig.bench.runBlocks(2);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 1);
    EXPECT_EQ(rig.bench.context().lastVoice, v);
    // The second key moves the sounding voice to 64 but leaves its velocity at 90 / 127; the 30 it
    // was played with is not taken over.
    EXPECT_NEAR(rig.voice(v).velocity, 90.0f / 127, 1e-6f);
    EXPECT_EQ(rig.voice(v).nextNoteKey1, 64);
    EXPECT_EQ(rig.sounding(), 1);
}

TEST(VoiceCircuitMin, LowestPriorityPicksTheLastVoice) {
    MinRig rig(false);
    rig.set("Prior", 1);
    for (int key : {64, 50, 70})
        rig.note(float(key), 100);
    rig.bench.runBlocks(2);
    const int last = rig.bench.context().lastVoice;
    // The last voice ends: the sounding voice with the lowest key takes over.
    rig.voice(last).playing = 0;
    rig.bench.runBlocks(1);
    EXPECT_EQ(rig.voice(rig.bench.context().lastVoice).nextNoteKey1, 50);
}

TEST(VoiceCircuitMin, DuoGivesLowAndHighPitches) {
    MinRig rig(false);
    rig.set("Mode", MinVoiceMode::kDuo);
    rig.set("Drft", 0);
    EXPECT_EQ(rig.circuit->currentLoop(), &MinVoiceCircuitProcLowHigh);
    rig.note(48, 100);
    rig.note(60, 100);
    rig.bench.runBlocks(3);
    // One voice carries both keys, the lower in pitch and the higher in pitch2, which is why two
    // notes give a single start.
    EXPECT_EQ(rig.voice(0).pitch, 48.0f); // -12 transpose, +12
    EXPECT_EQ(rig.voice(0).pitch2, 60.0f);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 1);
    rig.note(48, 0);
    rig.note(60, 0);
    rig.bench.runBlocks(20);
    // Both keys are up before the next block runs, and the shared voice reports one release, not
    // one per key.
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease), 1);
}

TEST(VoiceCircuitMin, MidiSinkBounds) {
    MinRig rig(true);
    rig.set("Trsp", -24);
    // Key 10 moved down by the transpose falls below key 0, and its pressure lands in entry 0
    // instead of in front of the array.
    rig.bench.sendEvent(4, 10, 0.5f);
    EXPECT_EQ(rig.circuit->circuitState()->keyPressure[0], 0.5f);
    // Key -1 ends in entry 127, even with the transpose at -24.
    rig.bench.sendEvent(4, -1, 0.25f);
    EXPECT_EQ(rig.circuit->circuitState()->keyPressure[127], 0.25f);
    rig.bench.sendEvent(4, 300, 0.9f); // outside the keys: ignored
    EXPECT_EQ(rig.circuit->circuitState()->keyPressure[127], 0.25f);
    // Keys outside the keyboard on either side are played and let go, and must leave no voice
    // hanging.
    for (float key : {200.0f, -5.0f}) {
        rig.note(key, 100);
        rig.note(key, 0);
    }
    rig.bench.runBlocks(4);
    EXPECT_EQ(rig.sounding(), 0);

    // All notes off releases every sounding key, 127 included.
    rig.note(127, 100);
    rig.note(40, 100);
    rig.bench.runBlocks(4);
    EXPECT_EQ(rig.sounding(), 2);
    rig.bench.sendEvent(6, 0, 0.0f);
    rig.bench.runBlocks(4);
    // The recorder has not been cleared since the rig was made, so a count of 2 also shows that
    // the out-of-range keys above raised no release.
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease), 2);
}

TEST(VoiceCircuitMin, ModeChangesStealOnlyWhenTheyChange) {
    MinRig rig(true);
    rig.note(60, 100);
    rig.note(64, 100);
    rig.bench.runBlocks(4);
    ASSERT_EQ(rig.sounding(), 2);
    rig.set("Mode", 0); // the same mode again
    EXPECT_EQ(rig.sounding(), 2);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 0);

    rig.set("Voices", 2);
    // Counted before any block runs, so the steals come from the setting itself, one for each of
    // the two sounding notes.
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 2);
    // The stolen voices' Gate falls by 1/127 per control value and they fall silent after 31 steps.
    int steps = 0;
    auto anyPlaying = [&rig] {
        for (int v = 0; v < 16; ++v)
            if (rig.voice(v).playing != 0)
                return true;
        return false;
    };
    while (anyPlaying()) {
        // Blocks of a single chunk make steps count chunks, so the length of the fade is measured
        // exactly.
        rig.bench.runBlock(0, 1);
        ++steps;
        // Ends the test if a voice never falls silent, since the loop has no other limit.
        ASSERT_LT(steps, 100);
    }
    EXPECT_EQ(steps, 31);
    EXPECT_EQ(rig.sounding(), 0);
}

TEST(VoiceCircuitMin, GlideTimeDoesNotDependOnHostBlocks) {
    for (int chunks : {1, 4}) {
        MinRig rig(true);
        rig.set("Porta", 100);
        rig.set("Drft", 0);
        rig.note(48, 100);
        rig.bench.runBlocks(4);
        rig.note(48, 0);
        rig.note(72, 100);
        // 4 s at 48 kHz: 12000 chunks.
        int blocks = 0;
        // The first note took voice 0, so the gliding second note is expected on voice 1.
        const int v = 1;
        rig.bench.runBlock(0, chunks);
        while (rig.voice(v).glide < 1.0f && blocks < 20000) {
            rig.bench.runBlock(0, chunks);
            ++blocks;
        }
        // blocks + 1 adds the block run before the loop. The 12000 chunks take 12000 blocks of one
        // chunk or 3000 of four, and the 0.01 s tolerance is 480 samples, or 7.5 blocks of four
        // chunks.
        EXPECT_NEAR(double(blocks + 1) * chunks * 16 / 48000.0, 4.0, 0.01) << chunks;
    }
}

} // namespace
