// The VST 2.4 effect's processing in process: MIDI bytes into event records (MIDI 1.0 meanings),
// host transport into the render context, buffer mapping, the control word around every call,
// and a failing block that comes out silent.

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "Vst2TestHost.h"

using namespace vst2test;

namespace {

// One message and the record it must become. The expected record lists type, data, value, value2
// and sample offset, in that order.
struct MidiCase {
    const char *what;
    std::vector<uint8_t> bytes;
    int32_t delta;
    AM_MidiEvent expected;
};

TEST(Vst2Midi, BytesBecomeEventRecords) {
    // A bend is 14 bits, low seven first, centred on 8192: 0x7F, 0x7F is 16383, and (16383 - 8192)
    // / 8192 gives 8191 / 8192. Data bytes keep seven bits, so 0xC8, which is 200, becomes 72. A
    // note off drops its release velocity and carries 0. Pressure is divided by 127, with the key
    // in data, or -1 for the whole channel.
    const MidiCase cases[] = {
        {"note on", {0x90, 60, 100}, 0, {AM_EventType::kNote, 0, 60.0f, 100.0f, 0}},
        {"note on, channel 16", {0x9F, 61, 1}, 3, {AM_EventType::kNote, 0, 61.0f, 1.0f, 3}},
        {"velocity 0 is a note off", {0x90, 60, 0}, 0, {AM_EventType::kNote, 0, 60.0f, 0.0f, 0}},
        {"note off", {0x80, 60, 64}, 7, {AM_EventType::kNote, 0, 60.0f, 0.0f, 7}},
        {"poly pressure", {0xA0, 62, 127}, 0, {AM_EventType::kPressure, 62, 1.0f, 0.0f, 0}},
        {"channel pressure", {0xD0, 64}, 0, {AM_EventType::kPressure, -1, 64.0f / 127.0f, 0.0f, 0}},
        {"bend centre 0x2000", {0xE0, 0x00, 0x40}, 0, {AM_EventType::kPitchBend, 0, 0.0f, 0.0f, 0}},
        {"bend 0", {0xE0, 0x00, 0x00}, 0, {AM_EventType::kPitchBend, 0, -1.0f, 0.0f, 0}},
        {"bend 0x3FFF", {0xE0, 0x7F, 0x7F}, 0, {AM_EventType::kPitchBend, 0, 8191.0f / 8192.0f, 0.0f, 0}},
        {"data byte 0xC8 is masked", {0x90, 0xC8, 0xFF}, 0, {AM_EventType::kNote, 0, 72.0f, 127.0f, 0}},
        {"delta past the block", {0x90, 60, 90}, 5000, {AM_EventType::kNote, 0, 60.0f, 90.0f, 63}},
        {"negative delta", {0x90, 60, 90}, -5, {AM_EventType::kNote, 0, 60.0f, 90.0f, 0}},
    };
    for (const MidiCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostState host;
        Instance fx(host);
        // The block of 64 samples sets the range for offsets: a delta of 5000 ends at 63, the last
        // sample, and -5 at 0.
        fx.start(48000.0f, 64);
        vst2::VstMidiEvent event{};
        event.type = vst2::EventType::kMidi;
        event.deltaFrames = c.delta;
        // Messages differ in length. The event was zeroed above, so the bytes that a two-byte
        // message leaves out are 0.
        for (size_t k = 0; k < c.bytes.size(); ++k)
            event.midiData[k] = char(c.bytes[k]);
        vst2::VstEvents list{};
        list.numEvents = 1;
        // The list holds pointers to the generic event. A MIDI event starts with the same fields,
        // so the receiver can read the type before it picks the layout.
        list.events[0] = reinterpret_cast<vst2::VstEvent *>(&event);
        EXPECT_EQ(fx.dispatch(vst2::Op::kProcessEvents, 0, 0, &list), 1);
        ASSERT_EQ(fx.man().received.size(), 1u);
        const AM_MidiEvent &got = fx.man().received[0];
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.data, c.expected.data);
        EXPECT_FLOAT_EQ(got.value, c.expected.value);
        EXPECT_FLOAT_EQ(got.value2, c.expected.value2);
        EXPECT_EQ(got.offset, c.expected.offset);
    }
}

// Three entries, each dropped for another reason: a wrong event type, a null pointer and a system
// message. The call still answers 1.
TEST(Vst2Midi, OtherEventsAndSystemMessagesAreSkipped) {
    HostState host;
    Instance fx(host);
    fx.start();
    vst2::VstMidiEvent sysex{};
    sysex.type = vst2::EventType::kSysEx;
    // A note-on status inside the SysEx event, so that the event type alone must keep it out.
    sysex.midiData[0] = char(0x90);
    vst2::VstMidiEvent clock{};
    clock.type = vst2::EventType::kMidi;
    clock.midiData[0] = char(0xF8);
    // Starts with the same fields as VstEvents but has room for three pointers, where the declared
    // record has two. The receiver must go by numEvents.
    struct {
        int32_t numEvents;
        intptr_t reserved;
        vst2::VstEvent *events[3];
    } list{3,
           0,
           {reinterpret_cast<vst2::VstEvent *>(&sysex), nullptr, reinterpret_cast<vst2::VstEvent *>(&clock)}};
    EXPECT_EQ(fx.dispatch(vst2::Op::kProcessEvents, 0, 0, &list), 1);
    EXPECT_TRUE(fx.man().received.empty());
}

TEST(Vst2Midi, EveryEventOfALongListArrivesInOrder) {
    HostState host;
    Instance fx(host);
    fx.start(48000.0f, 64);
    // Hosts send lists longer than the record's two declared entries.
    vst2::VstMidiEvent notes[5]{};
    // The same leading fields as VstEvents with five pointers, so the entries past the declared
    // two lie in memory that belongs to the list.
    struct {
        int32_t numEvents;
        intptr_t reserved;
        vst2::VstEvent *events[5];
    } list{5, 0, {}};
    // Keys 60 to 64 in list order, so a lost, doubled or swapped event shows in the values
    // compared below.
    for (int i = 0; i < 5; ++i) {
        notes[i].type = vst2::EventType::kMidi;
        notes[i].midiData[0] = char(0x90);
        notes[i].midiData[1] = char(60 + i);
        notes[i].midiData[2] = char(100);
        list.events[i] = reinterpret_cast<vst2::VstEvent *>(&notes[i]);
    }
    EXPECT_EQ(fx.dispatch(vst2::Op::kProcessEvents, 0, 0, &list), 1);
    ASSERT_EQ(fx.man().received.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fx.man().received[size_t(i)].value, float(60 + i));
}

// Program change 5 arrives, but there is no such program to switch to. The block after it gives a
// pending change the chance to act before the name is checked.
TEST(Vst2Midi, ProgramChangeWithoutAProgramKeepsTheName) {
    HostState host;
    Instance fx(host);
    fx.start();
    fx.dispatch(vst2::Op::kSetProgramName, 0, 0, const_cast<char *>("Mine"));
    fx.sendMidi({0xC8, 5});
    fx.process(64);
    EXPECT_EQ(fx.object().getStoredProgramName(), "Mine");
}

TEST(Vst2Midi, NotesPlayTheStandInTone) {
    HostState host;
    Instance fx(host);
    fx.start(48000.0f, 256);
    fx.sendMidi({0x90, 69, 127});
    float peak = 0.0f;
    // Twenty blocks of 256 are 5120 samples, about a tenth of a second at 48000, which leaves the
    // tone time to rise. fmax passes over NaN, so a block of NaN cannot lift the peak over the
    // threshold.
    for (int b = 0; b < 20; ++b) {
        fx.process(256);
        for (float s : fx.out[0])
            peak = std::fmax(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.05f);
}

struct TransportCase {
    const char *what;
    bool giveTime;
    int32_t flags;
    double ppq, tempo, barStart;
    int32_t numerator, denominator;
    double expectTempo;
    // In quarter notes, numerator * 4 / denominator: 3/4 and 6/8 both give 3.
    float expectBarLength;
};

// An unusable tempo falls back to 120 and an unusable signature to a bar of 4, each on its own: a
// denominator of 0 still keeps the host's tempo of 100. Clearing a valid flag has the same effect
// as a bad value, although the field itself holds a good one.
TEST(Vst2Transport, HostTimeOrTheEnginesOwnDefaults) {
    constexpr int32_t kAll = vst2::TimeFlag::kMusicalRequest;
    const TransportCase cases[] = {
        {"no time info", false, 0, 0, 0, 0, 0, 0, 120.0, 4.0f},
        {"3/4 at 90", true, kAll, 0.0, 90.0, 0.0, 3, 4, 90.0, 3.0f},
        {"6/8", true, kAll, 0.0, 140.0, 0.0, 6, 8, 140.0, 3.0f},
        {"tempo 0", true, kAll, 0.0, 0.0, 0.0, 4, 4, 120.0, 4.0f},
        {"tempo NaN", true, kAll, 0.0, std::nan(""), 0.0, 4, 4, 120.0, 4.0f},
        {"denominator 0", true, kAll, 0.0, 100.0, 0.0, 7, 0, 100.0, 4.0f},
        {"negative numerator", true, kAll, 0.0, 100.0, 0.0, -3, 4, 100.0, 4.0f},
        {"tempo not valid", true, kAll & ~vst2::TimeFlag::kTempoValid, 0.0, 90.0, 0.0, 4, 4, 120.0, 4.0f},
        {"signature not valid", true, kAll & ~vst2::TimeFlag::kTimeSigValid, 0.0, 90.0, 0.0, 3, 4, 90.0,
         4.0f},
    };
    for (const TransportCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostState host;
        host.giveTime = c.giveTime;
        host.time.flags = c.flags;
        host.time.ppqPos = c.ppq;
        host.time.tempo = c.tempo;
        host.time.barStartPos = c.barStart;
        host.time.timeSigNumerator = c.numerator;
        host.time.timeSigDenominator = c.denominator;
        Instance fx(host);
        fx.start(48000.0f, 480);
        fx.process(480);
        const AM_RenderContext &context = *fx.man().getRenderContext();
        // Compared with a number, not the flag constants, so a change to those would be noticed.
        // The request is made even where the host then gives no time.
        EXPECT_EQ(host.lastTimeRequest, 0x2E00);
        EXPECT_DOUBLE_EQ(context.tempo, c.expectTempo);
        EXPECT_FLOAT_EQ(context.barLength, c.expectBarLength);
        EXPECT_EQ(context.blockLength, 480);
        EXPECT_EQ(context.positionJumpFlag, 0); // position 0 never moved
    }
}

// A block of 12000 samples is a quarter of a second at 48000, half a quarter note at 120, so two
// blocks on the effect's own clock reach position 1. The context is held by reference and shows
// the state after each block.
TEST(Vst2Transport, OwnClockAdvancesAndJumpsSetTheFlagForTheirBlock) {
    HostState host;
    Instance fx(host);
    fx.start(48000.0f, 12000);
    const AM_RenderContext &context = *fx.man().getRenderContext();
    // Without time info: 120 quarter notes a minute, a quarter note every 24000 samples.
    fx.process(12000);
    fx.process(12000);
    EXPECT_NEAR(context.position, 1.0, 1e-6);
    EXPECT_EQ(context.positionJumpFlag, 0);
    EXPECT_DOUBLE_EQ(context.barStart, 0.0);

    host.giveTime = true;
    host.time.flags = vst2::TimeFlag::kMusicalRequest;
    host.time.tempo = 120.0;
    host.time.timeSigNumerator = 4;
    host.time.timeSigDenominator = 4;
    host.time.ppqPos = 9.0;
    host.time.barStartPos = 8.0;
    // The host's time now puts position 9 where the own clock stood near 1. That is a jump,
    // flagged for this block, and the bar start is taken from the host.
    fx.process(12000);
    EXPECT_EQ(context.positionJumpFlag, 1);
    EXPECT_DOUBLE_EQ(context.lastHostPosition, 9.0);
    EXPECT_DOUBLE_EQ(context.barStart, 8.0);
    // The host's position stands: no jump, the engine's own position, bars floored from it.
    fx.process(12000);
    // The host sent 9 again, so the engine runs on from there by itself. In bars of 4, any
    // position from 8 up to 12 floors to a bar start of 8.
    EXPECT_EQ(context.positionJumpFlag, 0);
    EXPECT_DOUBLE_EQ(context.barStart, 8.0);
    EXPECT_GT(context.position, 9.0);
}

// With one output channel both output slots point at the same buffer, so code that writes left and
// right needs no mono case. The inputs stay two separate buffers, and the slot after the outputs
// in use is null.
TEST(Vst2Buffers, MonoOutputFillsBothSlots) {
    HostState host;
    Instance fx(host);
    fx.start();
    vst2::SpeakerArrangementBuffer stereo, mono;
    stereo.allocate(vst2::Speaker::kStereo, 2);
    mono.allocate(vst2::Speaker::kMono, 1);
    // The input arrangement travels in value as an integer and the output one in the pointer, so
    // this asks for stereo in and mono out.
    EXPECT_EQ(fx.dispatch(vst2::Op::kSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(stereo.get()),
                          mono.get()),
              1);
    fx.process(64);
    const AM_RenderContext &context = *fx.man().getRenderContext();
    EXPECT_EQ(context.outputs[0], fx.out[0].data());
    EXPECT_EQ(context.outputs[1], fx.out[0].data());
    EXPECT_EQ(context.inputs[0], fx.in[0].data());
    EXPECT_EQ(context.inputs[1], fx.in[1].data());
    EXPECT_EQ(context.outputs[2], nullptr);
}

TEST(Vst2Guard, ControlWordComesBackAfterEveryCall) {
    HostState host;
    // The control word belongs to the thread, so the test puts its own back at the end, or later
    // tests would round toward zero.
    const unsigned int saved = _mm_getcsr();
    // Round toward zero, exceptions masked, no flushing: nothing the plug-in would choose.
    const unsigned int caller = 0x7F80;
    _mm_setcsr(caller);
    {
        // The inner scope ends the instance before the last check, so that creating and destroying
        // the effect are covered as well.
        Instance fx(host);
        EXPECT_EQ(_mm_getcsr(), caller);
        fx.start();
        EXPECT_EQ(_mm_getcsr(), caller);
        char text[64];
        // Calls that write text, calls that switch processing, and an opcode with no meaning here,
        // which must restore the word too.
        for (int32_t opcode :
             {vst2::Op::kGetParamDisplay, vst2::Op::kGetEffectName, vst2::Op::kGetProgramName,
              vst2::Op::kStartProcess, vst2::Op::kStopProcess, 9999}) {
            fx.dispatch(opcode, 0, 0, text);
            EXPECT_EQ(_mm_getcsr(), caller) << opcode;
        }
        fx.sendMidi({0x90, 60, 100});
        EXPECT_EQ(_mm_getcsr(), caller);
        fx.process(64);
        EXPECT_EQ(_mm_getcsr(), caller);
        fx.effect->setParameter(fx.effect, 10001, 0.5f);
        EXPECT_EQ(_mm_getcsr(), caller);
        (void)fx.effect->getParameter(fx.effect, 10001);
        EXPECT_EQ(_mm_getcsr(), caller);
    }
    EXPECT_EQ(_mm_getcsr(), caller);
    _mm_setcsr(saved);
}

TEST(Vst2Guard, FailingBlockIsSilentAndTheHostLivesOn) {
    HostState host;
    Instance fx(host);
    fx.start();
    RecordingAudioMan::throwInBlocks = true;
    // The input is all ones, so the zeros checked below cannot simply be a silent input passed
    // through.
    fx.process(64, 1.0f);
    // The flag is static and goes back before the checks: a failing ASSERT leaves the test at once
    // and would let the next test's blocks throw.
    RecordingAudioMan::throwInBlocks = false;
    for (int c = 0; c < 2; ++c)
        for (float s : fx.out[c])
            ASSERT_EQ(s, 0.0f);
    fx.process(64, 1.0f);
    EXPECT_TRUE(std::isfinite(fx.out[0][0])); // a later block runs again
}

TEST(Vst2Rate, NonPositiveRatesAreIgnored) {
    HostState host;
    Instance fx(host);
    fx.start(44100.0f);
    // NaN needs its own case, because each ordering comparison with it is false and a plain test
    // for rate <= 0 would let it through.
    for (float rate : {0.0f, -48000.0f, std::nanf("")}) {
        fx.dispatch(vst2::Op::kSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_FLOAT_EQ(fx.man().getRenderContext()->sampleRate, 44100.0f);
    }
    fx.dispatch(vst2::Op::kSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_FLOAT_EQ(fx.man().getRenderContext()->sampleRate, 96000.0f);
    EXPECT_GE(host.wantMidi, 1);
}

} // namespace

namespace {

// A controller mapped to a parameter arrives in the host's event list while another thread holds
// the parameter manager's lock: the change still lands in the next block, so the audio thread
// never waited on the lock.
TEST(Vst2Midi, AMappedControllerLandsWhileAnotherThreadHoldsTheParameterLock) {
    // The table is shared beyond a single instance, so it is emptied on both sides of the test.
    // The inner scope ends the instance before the second clearing.
    AM_SharedPluginData::clearTable();
    {
        HostState host;
        Instance fx(host);
        fx.start(48000.0f, 64);
        const int level = fx.man().indexOf("Tone", "Level");
        ASSERT_GE(level, 0);
        AM_MidiMapStore &map = *fx.man().getSharedData()->midiMap;
        MidiControllerEntry entry{};
        entry.controller = 7;
        entry.parameter = level;
        entry.mode = AM_MidiMode::kNormal;
        entry.type = AM_MidiType::kContinuous7bit;
        map.controllers[0] = entry;
        // The count is stored after the entry is complete, so a reader that sees 1 finds a filled
        // entry behind it.
        map.numControllers.store(1);
        // One block with the mapping in place but no controller yet, so the value taken next is a
        // settled starting point.
        fx.process(64);
        const float before = fx.man().getParameter(level, false);

        std::unique_lock<std::mutex> held(fx.man().getParaMan()->applyMutexForTesting());
        // Runs on a thread of its own: the default launch policy could put the work off until
        // get(), and nothing would run while the lock is held.
        auto done = std::async(std::launch::async, [&] {
            // Controller 7 at 0 on the first channel, which matches the entry in the map and
            // should move the parameter off its present value.
            fx.sendMidi({0xB0, 7, 0});
            fx.process(64);
        });
        // A hang guard, not a measure.
        const bool finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Read while the lock is still held, which proves that the change did not wait for the
        // release. getParam must not take this lock itself, since a std::mutex is not recursive.
        const float after = fx.man().getParaMan()->getParam(level);
        // Released before get(), so that a block that did wait on the lock can finish. The test
        // then fails on the checks below instead of hanging.
        held.unlock();
        done.get();
        EXPECT_TRUE(finished);
        EXPECT_NE(after, before);
        EXPECT_FLOAT_EQ(after, fx.man().getParameter(level, false));
    }
    AM_SharedPluginData::clearTable();
}

} // namespace
