// The effect-only mode's MIDI section: its stored table, the MIDI sink and remote note, the last
// note of a block, keys from the detected pitch, glide, bend and pressure.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voices/VoiceCircuitRig.h"
#include "voices/VoiceTestSupport.h"
#include "platform/FloatingPointMode.h"
#include "voices/modulators/AM_Midi4FX.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/modulators/AM_PitchDetector.h"

namespace ammidi4fxtest {

using namespace voicetest;

namespace {

// Expected key-follow value: key 64 is 0 and one semitone is 1/64, so key 48 gives -0.25 and key
// 72 gives 0.125.
float keyFollow(float inPitch) {
    return (inPitch - 64.0f) / 64.0f;
}

// Offsets from the section's first output row. The order has to match the output names checked in
// StoredTable.
enum Output { kGate, kKeyFol, kVelocity, kATouch };
constexpr int kFreeRow = 12; // a control row no module writes

// Moves the root's pitch wheel and lets its smoothed row settle; the row's value.
float settleWheel(bench::ModuleBench &ioBench, float inWheel) {
    // Callers compute the expected bend from the value returned here, not from the wheel position
    // they asked for, so what remains of the smoothing does not enter the comparison.
    ioBench.root().receiveEvent(2, 0, inWheel, 0.0f, 0);
    ioBench.runBlocks(400);
    return ioBench.controlRow(VoiceArithmetic::kPitchWheelRow)[0];
}

// The section with a recording child; with a detector before it when asked.
struct SectionRig {
    bench::ModuleBench bench{8};
    AM_PitchDetector *detector = nullptr;
    AM_Midi4FX *section;
    VoiceRecorder *recorder;

    // The detector has to be added before the section: StoredTable expects the section's source
    // selectors to default to the detector's rows. The recorder goes in before prepare, and its
    // row is looked up afterwards from the section's parameters.
    explicit SectionRig(bool inDetector = false, float inRate = 44100.0f) {
        if (inDetector) {
            detector = new AM_PitchDetector(nullptr, "Pitch: PitchDetector");
            bench.add(detector);
        }
        section = new AM_Midi4FX(nullptr, "Midi: MidiManager", 8, 0);
        bench.add(section);
        recorder = new VoiceRecorder();
        section->addAudioChild(recorder);
        bench.prepare(inRate, 0, kFreeRow + 1);
        bench.useAllSources();
        recorder->keyFolRow = row(kKeyFol);
        // One idle block, so that tests begin with the circuit at rest and the gate at 0.
        bench.runBlock();
    }
    int row(int inOutput) const { return section->params()->firstOutput + inOutput; }
    float value(int inOutput, int inPosition = kControlValuesPerBlock - 1) {
        return bench.controlRow(row(inOutput))[inPosition];
    }
    // Velocity 0 releases the key. The offset is in samples within the next block, so 20 falls in
    // the second 16-sample chunk.
    void note(float inKey, float inVelocity, int inOffset = 0) {
        bench.sendEvent(0, 0, inKey, inVelocity, inOffset);
    }
    void set(const char *inKey, float inValue) { bench.set(section, inKey, inValue); }
    Midi4FXVoice &voice() { return *section->voice(); }
    // Goes through all 128 keys, so a key left pressed by mistake shows up as well as a missing
    // one.
    int pressedCount() {
        int n = 0;
        for (int k = 0; k < 128; ++k)
            n += section->isKeyPressed(k);
        return n;
    }
};

TEST(Midi4FX, StoredTable) {
    SectionRig rig(true);
    expectTable(*rig.section, {
                                  {"Mode", "Mode", 0, 0, 1, 0, 0xa0},
                                  {"Porta", "Portamento", 1, 0, 100, 0, 0xb},
                                  {"PBUp", "PitchBendUp", 0, 1, 12, 2, 0x0},
                                  {"PBDn", "PitchBendDown", 0, 1, 12, 2, 0x0},
                                  {"MTunS", "TuningMode", 0, 0, 1, 0, 0x0},
                                  {"MTunN", "Tuning", 0x604, 0, 64, 0, 0x8000080},
                                  {"MTunT", "TuningTable", 0x104, 0, 512, 1, 0x80},
                                  {"Trsp", "Transpose", 0, -24, 24, -12, 0x0},
                                  {"FTun", "FineTuneCents", 1, -50, 50, 0, 0x0},
                                  {"PortRg", "PortaRange", 1, 0, 100, 100, 0x0},
                                  {"Note", "Note", 3, 0, 127, 0, 0x0},
                                  {"Vel", "Velocity", 3, 0, 127, 0, 0x0},
                                  {"RNote", "RemoteNote", 0, 0, 127, 0, 0x4},
                                  {"RVel", "RemoteVel", 0, 0, 127, 0, 0x84},
                                  {"KeyP", "KeyPressed", 0x104, 0, 16, 1, 0x400},
                                  {"PSrc", "PitchSource", 0, 0, 0, 0, 0xb0110},
                                  {"TSrc", "TransSource", 0, 0, 0, 0, 0xd0110},
                                  {"KeySrc", "KeySource", 0, 0, 2, 0, 0xa0},
                              });
    EXPECT_EQ(valueNames(*rig.section, 0), "retrigger|legato");
    EXPECT_EQ(valueNames(*rig.section, 17), "MIDI|Input|In Qtz");
    EXPECT_EQ(valueNames(*rig.section, 1), "");

    const char *names[4] = {"Gate", "KeyFol", "Velocity", "ATouch"};
    const int32_t flags[4] = {0x410000, 0x20001, 0x30000, 0x40000};
    for (int k = 0; k < 4; ++k) {
        ModSourceInfo info{};
        rig.section->getModOutputName(k, &info);
        EXPECT_STREQ(info.name, names[k]);
        EXPECT_EQ(info.flags, flags[k]);
    }
    ModSourceInfo other{};
    // An index past the four named outputs gets a generic name made of the module's name and the
    // index, with flags of its own.
    rig.section->getModOutputName(4, &other);
    EXPECT_STREQ(other.name, "MidiManager 4");
    EXPECT_EQ(other.flags, 0xa0000);

    const Midi4FXParams &p = *rig.section->params();
    EXPECT_STREQ(p.tuningName, "default scale");
    // The default scale maps a key to itself; PitchOfAKey relies on this when it changes a single
    // entry.
    EXPECT_EQ(p.tuningTable[100], 100.0f);
    EXPECT_EQ(p.scheduler, &rig.section->scheduler());
    EXPECT_EQ(rig.section->scheduler().polyphony, 1);
    EXPECT_EQ(rig.section->scheduler().keepStolenKeys, 1);
    EXPECT_EQ(rig.voice().pitch, 69.0f);
    // The selectors default to the detector's pitch and transient rows.
    const int detectorRow = static_cast<PitchDetectorData *>(rig.detector->getData())->outputRow;
    EXPECT_EQ(p.pitchSource, detectorRow);
    EXPECT_EQ(p.transientSource, detectorRow + 3);
    // A child that needs more channels than the section has is refused.
    VoiceRecorder wide;
    // Asks for 9 channels where the section was built with 8. The recorder lives on the stack, so
    // the refusal also matters for its lifetime.
    wide.setup(0, 0, 9, 0, 0);
    EXPECT_FALSE(rig.section->addAudioChild(&wide));
}

TEST(Midi4FX, OnlyTheLastNoteOfABlockPlays) {
    ScopedFlushDenormals ftz;
    SectionRig rig;
    rig.note(60, 90, 0);
    // Both notes arrive before the block runs. Key 60 is marked as pressed but starts no voice,
    // because key 67 replaces it within the same block.
    rig.note(67, 100, 20);
    rig.bench.runBlock();
    EXPECT_EQ(rig.voice().lastKey, 67);
    EXPECT_FLOAT_EQ(rig.value(kKeyFol), keyFollow(67.0f)); // Trsp -12, then + 12
    EXPECT_FLOAT_EQ(rig.value(kVelocity), 100.0f / 127.0f);
    EXPECT_EQ(rig.value(kGate), 1.0f);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 1);
    // The note plays from the chunk its offset falls in: before it the circuit still stands at rest.
    EXPECT_EQ(rig.value(kGate, 0), 0.0f);
    EXPECT_EQ(rig.recorder->calls.back().key, 67 - 12 + 12);
    EXPECT_EQ(rig.recorder->calls.back().velocity, 100);
    // The meters show the last record.
    EXPECT_EQ(rig.voice().noteMeter, 67.0f);
    EXPECT_EQ(rig.voice().velocityMeter, 100.0f);
    // The unplayed key must stay marked, because the release below falls back to it.
    EXPECT_TRUE(rig.section->isKeyPressed(60) && rig.section->isKeyPressed(67));

    // Releasing the later key falls back to the one still held; releasing that closes the gate.
    rig.note(67, 0);
    rig.bench.runBlock();
    EXPECT_FALSE(rig.section->isKeyPressed(67));
    EXPECT_EQ(rig.voice().lastKey, 60);
    EXPECT_FLOAT_EQ(rig.value(kKeyFol), keyFollow(60.0f));
    EXPECT_EQ(rig.value(kGate), 1.0f);
    rig.note(60, 0);
    rig.bench.runBlock();
    EXPECT_EQ(rig.value(kGate), 0.0f);
    EXPECT_EQ(rig.pressedCount(), 0);
}

TEST(Midi4FX, RemoteNotePlaysAndReleases) {
    ScopedFlushDenormals ftz;
    SectionRig rig;
    // The remote note needs both values: RNote names the key and RVel plays it. Setting RVel back
    // to 0 below releases the key, like a note with velocity 0.
    rig.set("RNote", 60);
    rig.set("RVel", 100);
    rig.bench.runBlock();
    EXPECT_EQ(rig.value(kGate), 1.0f);
    EXPECT_FLOAT_EQ(rig.value(kKeyFol), keyFollow(60.0f));
    EXPECT_FLOAT_EQ(rig.value(kVelocity), 100.0f / 127.0f);
    EXPECT_TRUE(rig.section->isKeyPressed(60));
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 1);
    EXPECT_EQ(rig.recorder->calls.back().key, 60);

    rig.set("RVel", 0);
    rig.bench.runBlock();
    EXPECT_EQ(rig.value(kGate), 0.0f);
    EXPECT_FALSE(rig.section->isKeyPressed(60));
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease), 1);
}

TEST(Midi4FX, VoiceMessagesFollowTheNote) {
    ScopedFlushDenormals ftz;
    SectionRig rig;
    // Drops what the rig's construction and idle block recorded, so the counts below belong to
    // this note alone.
    rig.bench.clearMessages();
    rig.note(50, 80);
    rig.bench.runBlock();
    EXPECT_GE(rig.bench.countMessages(AM_Message_FirstVoiceStarted), 1);
    EXPECT_EQ(rig.bench.countMessages(AM_Message_LastVoiceStopped), 0);
    rig.note(50, 0);
    rig.bench.runBlock();
    EXPECT_EQ(rig.bench.countMessages(AM_Message_LastVoiceStopped), 1);
}

TEST(Midi4FX, SinkIgnoresBrokenKeys) {
    ScopedFlushDenormals ftz;
    SectionRig rig;
    rig.bench.sendEvent(0, 0, 200.0f, 100.0f);
    rig.bench.sendEvent(0, 0, -1.0f, 100.0f);
    // NAN compares false with both ends of a range, so it tests a path that 200 and -1 do not.
    rig.bench.sendEvent(0, 0, NAN, 100.0f);
    rig.bench.sendEvent(4, 300, 0.7f);
    // Key -1 would not do here: with this event it means channel pressure, as the sustain test
    // below uses it.
    rig.bench.sendEvent(4, -5, 0.7f);
    rig.bench.runBlock();
    EXPECT_EQ(rig.pressedCount(), 0);
    EXPECT_EQ(rig.value(kGate), 0.0f);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 0);
    for (float pressure : rig.voice().keyPressure)
        ASSERT_EQ(pressure, 0.0f);
    // An overlong velocity is the loudest note.
    rig.note(40, 300);
    rig.bench.runBlock();
    EXPECT_EQ(rig.voice().lastVelocity, 127);
    EXPECT_EQ(rig.value(kVelocity), 1.0f);
}

TEST(Midi4FX, AllNotesOffClearsEveryKeyBit) {
    SectionRig rig;
    // With eight keys to a byte, 0 and 7 are the ends of the first byte, 8 opens the second and
    // 127 closes the last, so a wrong shift or byte index would show.
    for (int key : {0, 7, 8, 60, 64, 127})
        rig.note(float(key), 100);
    // No block has run: the sink updates the key bits as the events arrive.
    EXPECT_EQ(rig.pressedCount(), 6);
    EXPECT_TRUE(rig.section->isKeyPressed(0) && rig.section->isKeyPressed(127));
    rig.bench.sendEvent(6, 0, 0.0f);
    EXPECT_EQ(rig.pressedCount(), 0);
    for (uint8_t byte : rig.voice().keysPressed)
        EXPECT_EQ(byte, 0);
}

TEST(Midi4FX, InputIgnoresNotesButTakesPressureAndSustain) {
    ScopedFlushDenormals ftz;
    SectionRig rig;
    rig.set("KeySrc", 1);
    rig.note(60, 100);
    rig.bench.runBlock();
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 0);
    EXPECT_FALSE(rig.section->isKeyPressed(60));
    // With no pitch row the key is 64, played at full velocity.
    EXPECT_TRUE(rig.section->isKeyPressed(64));
    EXPECT_EQ(rig.pressedCount(), 1);
    // The key from the input is handed on without the Trsp default of -12: 64 + 12 = 76, where the
    // MIDI path gives key + Trsp + 12.
    EXPECT_EQ(rig.recorder->calls.back().key, 64 + 12);
    EXPECT_EQ(rig.recorder->calls.back().velocity, 127);
    EXPECT_EQ(rig.value(kVelocity), 1.0f);
    EXPECT_EQ(rig.value(kKeyFol), 0.0f);

    rig.bench.sendEvent(4, -1, 0.5f); // channel pressure
    rig.bench.sendEvent(8, 0, 1.0f);  // sustain down
    EXPECT_EQ(rig.section->scheduler().pedalMode, 1);
    float previous = rig.value(kATouch);
    // The pressure may climb by at most 0.0003 per control value, so 0.5 takes about 1667 values,
    // or 105 blocks; 200 blocks leave room to settle. Keeping previous across blocks also checks
    // the steps at block borders, and the extra 1e-7 allows for float rounding.
    for (int b = 0; b < 200; ++b) {
        rig.bench.runBlock();
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            const float now = rig.bench.controlRow(rig.row(kATouch))[j];
            ASSERT_LE(now - previous, 0.0003f + 1e-7f);
            ASSERT_GE(now, previous);
            previous = now;
        }
    }
    EXPECT_NEAR(previous, 0.5f, 1e-5f);
}

TEST(Midi4FX, QuantisedInputPlaysTheDetectedSemitone) {
    ScopedFlushDenormals ftz;
    for (const float rate : {44100.0f, 48000.0f}) {
        SectionRig rig(true, rate);
        rig.set("KeySrc", 2);
        // One second of sound: 689 blocks at 44100 Hz and 750 at 48000 Hz.
        const int blocks = int(rate / kBlockSamples);
        int lockedBlocks = 0;
        for (int b = 0; b < blocks; ++b) {
            for (int s = 0; s < kBlockSamples; ++s) {
                // Time comes from the running sample index, so the sine continues without a jump
                // from one block to the next. A phase break would disturb the detector.
                const double t = double(b * kBlockSamples + s) / rate;
                rig.bench.channel(0)[s] = rig.bench.channel(1)[s] =
                    float(0.5 * std::sin(2.0 * M_PI * 220.0 * t));
            }
            rig.bench.runBlock();
            // The first half second is left to the detector to find the pitch. From then on each
            // value must be exactly key 57, which is 220 Hz, with no flicker to a neighbour.
            if (b < blocks / 2)
                continue;
            ++lockedBlocks;
            for (int j = 0; j < kControlValuesPerBlock; ++j)
                ASSERT_EQ(rig.value(kKeyFol, j), (57.0f - 64.0f) / 64.0f) << "block " << b << " value " << j;
            ASSERT_TRUE(rig.section->isKeyPressed(57));
            // Exactly one key, so keys tried while the detector was settling have been released.
            ASSERT_EQ(rig.pressedCount(), 1);
            ASSERT_EQ(rig.recorder->calls.back().key, 57 + 12);
        }
        // Guards against a loop that checked no block at all and passed for that reason.
        EXPECT_GT(lockedBlocks, 0);
    }
}

TEST(Midi4FX, UnquantisedInputFollowsThePitchRow) {
    ScopedFlushDenormals ftz;
    SectionRig rig;
    rig.set("KeySrc", 1);
    // Points the section at a row the test fills by hand, so the pitch is known exactly and no
    // detector is needed.
    rig.section->params()->pitchSource = kFreeRow;
    const float wheel = settleWheel(rig.bench, -0.5f);
    for (int j = 0; j < kControlValuesPerBlock; ++j)
        rig.bench.controlRow(kFreeRow)[j] = 0.01f * float(j) - 0.1f;
    rig.bench.runBlock();
    // Makes sure the wheel really moved; otherwise the bend term could vanish and the comparison
    // below would prove little.
    ASSERT_LT(wheel, -0.4f);
    // Bend is range * wheel / 64: about 2 * -0.5 / 64 = -0.0156 on top of the row's own value.
    const float bend = 2.0f * wheel / 64.0f; // PBDn 2
    for (int j = 0; j < kControlValuesPerBlock; ++j)
        EXPECT_FLOAT_EQ(rig.value(kKeyFol, j), bend + 0.01f * float(j) - 0.1f);
    // The key comes from the block's first value: trunc(-0.1 * 64 + 64.5) = 58.
    EXPECT_TRUE(rig.section->isKeyPressed(58));
}

TEST(Midi4FX, PitchOfAKey) {
    ScopedFlushDenormals ftz;
    // The expected pitch is key + transpose + 12 + fineTune / 50. Key 60 with transpose 0 gives
    // 72, and with -12 and fine tune 25 it gives 60.5. The bend is added to the expectation
    // separately.
    const struct {
        int key;
        float transpose, fineTune, bendWheel;
        bool table;
        float pitch; // semitones before the bend
    } cases[] = {
        {60, -12, 0, 0, false, 60.0f},   {60, 0, 0, 0, false, 72.0f},      {60, -12, 25, 0, false, 60.5f},
        {60, -12, -50, 0, false, 59.0f}, {60, -12, 0, 1.0f, false, 60.0f}, {60, -12, 0, 0, true, 54.0f},
    };
    for (const auto &c : cases) {
        // A fresh rig for each case, so that a changed tuning entry or a moved wheel does not
        // carry over.
        SectionRig rig;
        rig.set("Trsp", c.transpose);
        rig.set("FTun", c.fineTune);
        // Differs from the default of 2, so the bend case fails if the parameter is not read.
        rig.set("PBUp", 7);
        if (c.table) {
            rig.set("MTunS", 1);
            // Transposition comes before the lookup: 60 - 12 = 48 selects the entry 42, and adding
            // 12 gives the expected 54.
            rig.section->params()->tuningTable[48] = 42.0f; // key 60 - 12
        }
        const float wheel = c.bendWheel != 0.0f ? settleWheel(rig.bench, c.bendWheel) : 0.0f;
        rig.note(float(c.key), 64);
        rig.bench.runBlock();
        EXPECT_FLOAT_EQ(rig.value(kKeyFol), keyFollow(c.pitch) + 7.0f * wheel / 64.0f)
            << "transpose " << c.transpose << " fine " << c.fineTune << " table " << c.table;
    }
}

// Porta 50 glides in 4 * 0.5^3 = 0.5 s whatever the host's blocks; a PortRg below 100 starts part
// of the way there.
TEST(Midi4FX, GlideTakesItsTimeAtAnySpanLength) {
    ScopedFlushDenormals ftz;
    const float rate = 48000.0f;
    std::vector<float> reference;
    // The same glide in spans of four, two and one chunks. A glide that advanced per call instead
    // of per sample would finish at different times.
    for (const int chunksPerCall : {4, 2, 1}) {
        SectionRig rig(false, rate);
        rig.note(48, 100); // without glide: the voice stands at 48
        rig.bench.runBlock();
        // Set only after key 48 has sounded, so the glide has a settled starting pitch.
        rig.set("Porta", 50);
        rig.note(48, 0);
        rig.note(72, 100);
        std::vector<float> ends;
        const int blocks = int(0.6f * rate / kBlockSamples);
        for (int b = 0; b < blocks; ++b) {
            for (int c = 0; c < kChunksPerBlock; c += chunksPerCall)
                rig.bench.runBlock(c, chunksPerCall);
            ends.push_back(rig.value(kKeyFol));
        }
        const float from = keyFollow(48.0f), to = keyFollow(72.0f);
        // 0.5 s is 375 blocks. The checks just before and just after it bracket the arrival, and
        // the one at block 187 expects the middle of the glide, about -0.0625, which shows that it
        // runs in a straight line.
        const int halfBlocks = int(0.5f * rate / kBlockSamples);
        EXPECT_LT(ends[size_t(halfBlocks) - 3], to);
        EXPECT_FLOAT_EQ(ends[size_t(halfBlocks) + 1], to);
        EXPECT_NEAR(ends[size_t(halfBlocks / 2)], from + 0.5f * (to - from), 0.01f);
        // The first pass, with whole blocks, becomes the reference for the two split passes; it is
        // also compared with itself, which holds trivially.
        if (reference.empty())
            reference = ends;
        for (size_t i = 0; i < ends.size(); ++i)
            ASSERT_NEAR(ends[i], reference[i], 1e-4f) << chunksPerCall << " chunks per call, block " << i;
    }
    SectionRig rig(false, rate);
    rig.note(48, 100);
    rig.bench.runBlock();
    rig.set("Porta", 50);
    // A range of 25 leaves a quarter of the 24 semitones to glide, so the start moves up to 48 +
    // 18 = 66.
    rig.set("PortRg", 25);
    rig.note(72, 100);
    rig.bench.runBlock();
    EXPECT_FLOAT_EQ(rig.voice().glideStart, 48.0f + 0.75f * 24.0f);
}

} // namespace

} // namespace ammidi4fxtest
