/*
 * Checks how MIDI controller messages become host events and parameter moves, and how learned
 * assignments, pages and the text map file behave. A fake host holds parameter values and records
 * what the map sends it, while a separately owned store holds assignments and pages. Tests fill
 * the store by learning, by reading text or by writing records directly, then send messages and
 * look at the host, the store or the captured log. The store must be attached first, learning must
 * be armed before the message that binds, and log lines written while processing messages need a
 * flush before they are checked.
 */
#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "AM_Files/AM_Filesystem.h"
#include "foundation/AM_AudioThreadLog.h"
#include "support/FakeMidiMapHost.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

constexpr float kByMidi = 1.0f / 127.0f;

// Members are built in the order they are declared and destroyed in reverse, so host and store
// exist before map and outlive it. Keep map after both of them.
class MidiMapTest : public ::testing::Test {
  protected:
    // The ranges are chosen so that results can be worked out by hand. Fine spans 0..16383, so its
    // value equals the raw 14-bit number; Cut spans 0..127, so one plain encoder step is 1; Tune
    // is symmetric for octaves and semitones; Wave is the integer case.
    void SetUp() override {
        host.addModule("OSC", "Oscillator");
        level = host.addParameter("Level", "Output Level", k_float, 0, 1, 0);
        cut = host.addParameter("Cut", "Cutoff", k_float, 0, 127, 64);
        tune = host.addParameter("Tune", "Tune", k_float, -48, 48, 0);
        wave = host.addParameter("Wave", "Waveform", k_int, 0, 7, 3);
        fine = host.addParameter("Fine", "Fine Tune", k_float, 0, 16383, 0);
        map.attach(store.get());
    }

    // Writes the mode and type straight into the host's own learn parameters, where the map picks
    // them up when it binds a controller. Call it before the message that is to be learned.
    void setLearn(int inMode, int inType) {
        host.values[size_t(host.midiL)] = float(inMode);
        host.values[size_t(host.midiT)] = float(inType);
    }
    // Learns a parameter on channel/controller with the given mode and type.
    // The learning message is mapped at once; the values it moved are put back and the host's
    // records cleared, so each test starts from its own values. Relative types learn on their
    // zero step, so no remainder is left.
    void learn(int inParameter, int inMode, int inType, uint8_t inController, uint8_t inChannel = 0) {
        setLearn(inMode, inType);
        // Taken before the learning message, because that message also acts as a normal controller
        // move: an absolute type with value 0 would pull the parameter's upper bits to zero.
        const std::vector<float> before = host.values;
        const int last = host.lastParameter;
        map.startMIDILearn(inParameter);
        // Encoder64 counts from 64, so 64 is its zero step; for Encoder127 the zero step is 0.
        // Absolute types also get 0, and the move this causes is undone below.
        map.processMidiController(inChannel, inController, inType == AM_MidiType::kEncoder64 ? 64 : 0, 0);
        // Read back after the message, so that whatever learning leaves in these two parameters
        // survives when the other values are restored.
        const float learnMode = host.values[size_t(host.midiL)], learnType = host.values[size_t(host.midiT)];
        host.values = before;
        host.values[size_t(host.midiL)] = learnMode;
        host.values[size_t(host.midiT)] = learnType;
        // A mapped move makes its parameter the last one set, which would change what a
        // fine-selected assignment acts on in the test that follows.
        host.lastParameter = last;
        host.events.clear();
        host.sets.clear();
        host.hostCalls.clear();
    }
    // The channel is counted from 0 as in the MIDI message, while assignments store it from 1. The
    // last argument is the event offset, zero here.
    void cc(uint8_t inController, uint8_t inValue, uint8_t inChannel = 0) {
        map.processMidiController(inChannel, inController, inValue, 0);
    }
    float value(int inParameter) const { return host.values[size_t(inParameter)]; }
    int count() const { return store->numControllers.load(); }
    // The index is not held against count(), so a test can also look at records behind the end of
    // the list, for example to see that freed ones were cleared.
    const MidiControllerEntry &entry(int inIndex) const { return store->controllers[inIndex]; }

    FakeMidiMapHost host;
    // The fixture owns the store and the map gets only a raw pointer, which lets tests detach it
    // or attach a second map to the same store.
    std::unique_ptr<AM_MidiMapStore> store = std::make_unique<AM_MidiMapStore>();
    AM_MidiControllerMap map{host};
    int level = -1, cut = -1, tune = -1, wave = -1, fine = -1;
};

// --- controller messages -------------------------------------------------------------------------

struct EventCase {
    uint8_t controller, value;
    // Expected events in the order they are sent; an empty list means that the message must
    // produce none.
    std::vector<AM_MidiEvent> want;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from MidiMapTest.
class ControllerEvents : public MidiMapTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ControllerEvents, FollowTheMidiControllerNumbers) {
    const EventCase c = GetParam();
    map.processMidiController(3, c.controller, c.value, 10);
    // Must stop the test on a mismatch, because the loop indexes host.events by the expected size.
    ASSERT_EQ(host.events.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
        EXPECT_EQ(host.events[i].type, c.want[i].type) << i;
        EXPECT_EQ(host.events[i].data, c.want[i].data) << i;
        EXPECT_FLOAT_EQ(host.events[i].value, c.want[i].value) << i;
        EXPECT_EQ(host.events[i].value2, 0.0f) << i;
        EXPECT_EQ(host.events[i].offset, c.want[i].offset) << i;
    }
}

// Sustain passes its raw value, 127, while the wheel and the plain controllers send value / 127.
// The wheel gives two events, type 3 before type 1. All events keep the offset 10 except
// all-notes-off, which comes 1024 later: 10 + 1024 = 1034.
INSTANTIATE_TEST_SUITE_P(
    Table, ControllerEvents,
    ::testing::Values(EventCase{0, 3, {}},                                                      // bank select
                      EventCase{64, 127, {{AM_EventType::kSchedulerUpdate, 0, 127.0f, 0, 10}}}, // sustain
                      EventCase{123, 0, {{AM_EventType::kAllNotesOff, 0, 0.0f, 0, 1034}}}, // all notes off
                      EventCase{
                          1, 64, {{3, 1, 64 * kByMidi, 0, 10}, {1, 1, 64 * kByMidi, 0, 10}}}, // mod wheel
                      EventCase{7, 127, {{1, 7, 1.0f, 0, 10}}}, EventCase{74, 0, {{1, 74, 0.0f, 0, 10}}}));

// Controller 0 is used up by the bank: its raw value goes to the host and no event follows.
TEST_F(MidiMapTest, BankSelectSetsTheBank) {
    cc(0, 3);
    EXPECT_EQ(host.midiBank, 3);
    EXPECT_TRUE(host.events.empty());
}

// --- learning ------------------------------------------------------------------------------------

TEST_F(MidiMapTest, LearningBindsTheNextControllerWithTheLearnModeAndType) {
    learn(cut, AM_MidiMode::kFine, AM_MidiType::kEncoder64, 21, 4);
    ASSERT_EQ(count(), 1);
    const MidiControllerEntry &e = entry(0);
    // Stored one higher than the message's channel, because 0 in a record stands for every
    // channel.
    EXPECT_EQ(e.channel, 5); // MIDI channel 4
    EXPECT_EQ(e.controller, 21);
    EXPECT_EQ(e.parameter, cut);
    EXPECT_EQ(e.mode, AM_MidiMode::kFine);
    EXPECT_EQ(e.type, AM_MidiType::kEncoder64);
    // No page was selected before learning, so the assignment belongs to page 0 and is not bound
    // to it.
    EXPECT_EQ(e.page, 0);
    EXPECT_EQ(e.pageBound, 0);
    EXPECT_EQ(e.accumulator, 0);
    EXPECT_EQ(map.getLearnParameter(), -1);
    // Taking the request also clears it, unlike isSaveRequested, which only looks.
    EXPECT_TRUE(map.takeSaveRequest());
}

// The message still uses up the armed parameter although no record is added, so a later controller
// cannot be bound by surprise.
TEST_F(MidiMapTest, LearningWithModeNoneEndsLearningAndSavesWithoutAssignment) {
    learn(cut, AM_MidiMode::kNone, AM_MidiType::kContinuous7bit, 21);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(map.getLearnParameter(), -1);
    EXPECT_TRUE(map.isSaveRequested());
}

TEST_F(MidiMapTest, ControllersThatNeverReachTheMapKeepLearningArmed) {
    setLearn(AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit);
    map.startMIDILearn(cut);
    // Bank select, sustain and all-notes-off are dealt with ahead of the learn step, so they
    // neither bind nor disarm.
    for (uint8_t controller : {0, 64, 123})
        cc(controller, 1);
    EXPECT_EQ(map.getLearnParameter(), cut);
    cc(1, 1); // the modulation wheel is learnable
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(entry(0).controller, 1);
}

TEST_F(MidiMapTest, LearningTheSameAssignmentTwiceKeepsOne) {
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kEncoder64, 21);
    cc(21, 65); // leaves a remainder: still the same assignment
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kEncoder64, 21);
    EXPECT_EQ(count(), 1);
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kEncoder64, 21, 1); // another channel is another one
    EXPECT_EQ(count(), 2);
}

// The table's size is the first index past its end, so it tests the upper edge, and -1 the lower.
// The log is checked without a flush, as this message does not wait for one.
TEST_F(MidiMapTest, StartLearnRefusesIndexesOutsideTheTable) {
    LogCapture log;
    map.startMIDILearn(int(host.params.size()));
    map.startMIDILearn(-1);
    EXPECT_EQ(map.getLearnParameter(), -1);
    EXPECT_TRUE(log.contains("AM_AudioMan::startMIDILearn -1"));
    map.startMIDILearn(wave);
    map.startMIDILearn(cut); // re-arming takes the new parameter
    EXPECT_EQ(map.getLearnParameter(), cut);
}

TEST_F(MidiMapTest, LearningOnASelectedPageBindsTheAssignmentToIt) {
    map.readMidiMap("Page1:Main, 0, 2, 0, 0\nPage2:Filter, 1, 0, 0, 0\n");
    // The page has to be current before the controller arrives, since learning copies its number
    // into the record and sets the bound flag.
    map.selectPage(2);
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 30);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(entry(0).page, 2);
    EXPECT_EQ(entry(0).pageBound, 1);
}

TEST_F(MidiMapTest, AFullMapRefusesTheNextAssignmentAndSaysSo) {
    // The fields are channel, controller, parameter, mode, page, accumulator, type and pageBound,
    // in that order. The records are written directly, so the count has to be set by hand
    // afterwards.
    for (int i = 0; i < AM_MidiMapStore::kControllerLimit; ++i)
        store->controllers[i] = MidiControllerEntry{1, 9, level, 1, 0, 0, 2, 0};
    store->numControllers = AM_MidiMapStore::kControllerLimit;
    LogCapture log;
    // Refusing still ends learning: the armed parameter is dropped, as the last check shows.
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 21);
    EXPECT_EQ(count(), AM_MidiMapStore::kControllerLimit);
    EXPECT_EQ(store->controllers[AM_MidiMapStore::kMaxControllers - 1].parameter, 0); // never written
    EXPECT_EQ(entry(AM_MidiMapStore::kControllerLimit - 1).parameter, level);         // last one kept
    AM_AudioThreadLog::flush(); // the map logs the way the audio thread must
    EXPECT_TRUE(log.contains("MIDI map full"));
    EXPECT_EQ(map.getLearnParameter(), -1);
}

TEST_F(MidiMapTest, WithoutStoreTheMapIsInertButEventsFlow) {
    // With no store there is nowhere to keep an assignment, so learning never arms, claiming the
    // file fails and a page search finds nothing. The event for controller 21 does not depend on
    // the store.
    map.attach(nullptr);
    setLearn(AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit);
    map.startMIDILearn(cut);
    cc(21, 100);
    EXPECT_EQ(host.events.size(), 1u);
    EXPECT_EQ(map.getLearnParameter(), -1);
    EXPECT_FALSE(map.claimLoad());
    EXPECT_EQ(map.findPage(1), nullptr);
    EXPECT_FALSE(map.isSaveRequested());
}

// --- unlearning ----------------------------------------------------------------------------------

TEST_F(MidiMapTest, UnlearnRemovesEveryAssignmentOfTheParameterInOrder) {
    learn(level, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 10);
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 11);
    learn(cut, AM_MidiMode::kFine, AM_MidiType::kContinuous7bit, 12);
    learn(tune, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 13);
    // Learning left a save request behind. It is cleared here so that the request seen later can
    // only come from unlearning.
    map.takeSaveRequest();
    map.MIDIUnLearn(cut);
    // The remaining records close up in their old order: controllers 10, 11, 12, 13 become 10, 13,
    // and the two slots behind them are emptied.
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(entry(0).controller, 10);
    EXPECT_EQ(entry(1).controller, 13);
    EXPECT_EQ(entry(2).controller, 0); // freed records are cleared
    EXPECT_EQ(entry(3).parameter, 0);
    EXPECT_TRUE(map.takeSaveRequest());
    map.MIDIUnLearn(cut); // nothing left to forget: nothing to save
    EXPECT_FALSE(map.isSaveRequested());
}

// --- mapping: modes and types --------------------------------------------------------------------

struct MapCase {
    const char *name;
    // Numeric forms of the mode and type constants. The table uses types 0 Encoder127, 1
    // Encoder64, 2 Continuous7bit and 3 Continuous14bit, and modes such as 1 for normal and 3 for
    // fine.
    int mode, type;
    uint8_t controller;
    float low, high;
    uint32_t kind;
    float start;
    // Raw message values, sent one after another to the same assignment so that remainders add up.
    // On a range of 0..1, which needs ten steps, 70, 58, 74 count +6, -6, +10, and the total of
    // ten moves the parameter by 1.
    std::vector<uint8_t> values;
    float want;
};

class MappingModes : public MidiMapTest, public ::testing::WithParamInterface<MapCase> {};

// Each case adds its own probe parameter and learns it first. learn() puts the start value back,
// so only the listed messages count towards the result.
TEST_P(MappingModes, MoveTheParameterAsTheModeAndTypeSay) {
    const MapCase c = GetParam();
    host.addModule("T", "Test");
    const int p = host.addParameter("P", "Probe", c.kind, c.low, c.high, c.start);
    learn(p, c.mode, c.type, c.controller);
    for (uint8_t v : c.values)
        cc(c.controller, v);
    // The tolerance grows with the expected value, because floats near 8192 are coarser than those
    // near 1: 8192 allows about 0.08, and 0 allows 0.00001.
    EXPECT_NEAR(value(p), c.want, 1e-5f + 1e-5f * std::fabs(c.want)) << c.name;
}

// A 7-bit value replaces the upper half of a 14-bit number and leaves the lower half alone. From
// 0, a value of 127 gives 127 * 128 = 16256 of 16383, about 0.992.
constexpr float k7bitTop = 127.0f * 128.0f / 16383.0f; // 7 bits can never reach the top

// A start of 0.5 is 8191 in 14 bits, whose low half is 127, so value 0 leaves 127 / 16383.
// Encoder127 reads 64 as 64 - 128 = -64, taking 100 to 36. A plain encoder is clamped, 126 + 6 to
// 127, but an octave step past the end is dropped: 40 + 12 exceeds 48, so 40 stays. An absolute
// 100 on -48..48 is about 27 and lands on the octave 24. The semitone window reaches 5.9 to either
// side of the octave.
INSTANTIATE_TEST_SUITE_P(
    Table, MappingModes,
    ::testing::Values(
        MapCase{"Encoder64 up", 1, 1, 20, 0, 127, k_float, 10, {65}, 11},
        MapCase{"Encoder64 down", 1, 1, 20, 0, 127, k_float, 10, {63}, 9},
        MapCase{"Encoder64 nine of ten steps",
                1,
                1,
                20,
                0,
                1,
                k_float,
                0,
                {65, 65, 65, 65, 65, 65, 65, 65, 65},
                0},
        MapCase{
            "Encoder64 ten steps", 1, 1, 20, 0, 1, k_float, 0, {65, 65, 65, 65, 65, 65, 65, 65, 65, 65}, 1},
        MapCase{"Encoder64 remainder goes back", 1, 1, 20, 0, 1, k_float, 0, {70, 58, 74}, 1},
        MapCase{"Encoder127 one up", 1, 0, 20, 0, 127, k_float, 10, {1}, 11},
        MapCase{"Encoder127 127 is one down", 1, 0, 20, 0, 127, k_float, 10, {127}, 9},
        MapCase{"Encoder127 64 is far down", 1, 0, 20, 0, 127, k_float, 100, {64}, 36},
        MapCase{"Encoder held in range", 1, 1, 20, 0, 127, k_float, 126, {70}, 127},
        MapCase{"7bit top", 1, 2, 20, 0, 1, k_float, 0, {127}, k7bitTop},
        MapCase{"7bit zero", 1, 2, 20, 0, 1, k_float, 0, {0}, 0},
        MapCase{"7bit upper bits only", 1, 2, 20, 0, 1, k_float, 0.25f, {0}, 127.0f / 16383.0f},
        MapCase{"7bit zero keeps the low bits of the value",
                1,
                2,
                20,
                0,
                1,
                k_float,
                0.5f,
                {0},
                127.0f / 16383.0f},
        MapCase{"7bit keeps the low bits", 1, 2, 20, 0, 16383, k_float, 5, {1}, 133},
        MapCase{"14bit MSB", 1, 3, 20, 0, 16383, k_float, 0, {64}, 8192},
        MapCase{"fine 7bit sets the low bits", 3, 2, 20, 0, 16383, k_float, 8192, {5}, 8197},
        MapCase{"fine encoder steps a hundredth", 3, 1, 20, 0, 1, k_float, 0.5f, {66}, 0.52f},
        MapCase{"integer rounds the 7bit value", 2, 2, 20, 0, 10, k_float, 0, {64}, 5},
        MapCase{"octaves step twelve", 4, 1, 20, -48, 48, k_float, 0, {65}, 12},
        MapCase{"octaves never leave the range", 4, 1, 20, -48, 48, k_float, 40, {65}, 40},
        MapCase{"octaves absolute in whole octaves", 4, 2, 20, -48, 48, k_float, 0, {100}, 24},
        MapCase{"semitone window top", 5, 2, 20, -48, 48, k_float, 0, {127}, 5.9f},
        MapCase{"semitone window bottom", 5, 2, 20, -48, 48, k_float, 0, {0}, -5.9f},
        MapCase{"semitone window of the octave", 5, 1, 20, -48, 48, k_float, 13, {64}, 12.0f},
        MapCase{"semitone Encoder127 steps a tenth", 5, 0, 20, -48, 48, k_float, 0, {1}, 0.1f},
        MapCase{"mode none", 0, 2, 20, 0, 1, k_float, 0.25f, {127}, 0.25f},
        MapCase{"mode page", 7, 2, 20, 0, 1, k_float, 0.25f, {127}, 0.25f},
        MapCase{"integer parameter", 1, 1, 20, 0, 7, k_int, 3, {65}, 3},
        MapCase{"integer parameter ten steps", 1, 1, 20, 0, 7, k_int, 3, {74}, 4}),
    [](const auto &inInfo) {
        // GoogleTest does not accept spaces in a test name, so they become underscores. Two case
        // names must still differ after that, since names within a suite have to be unique.
        std::string name = inInfo.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// Controllers 0..31 have their low-half partner 32 higher, so 7 pairs with 39. Then 64 * 128 + 1 =
// 8193, and after the upper half moves to 2, 2 * 128 + 1 = 257.
TEST_F(MidiMapTest, FourteenBitPairSetsUpperAndLowerBits) {
    learn(fine, AM_MidiMode::kNormal, AM_MidiType::kContinuous14bit, 7);
    learn(fine, AM_MidiMode::kNormal, AM_MidiType::kContinuous14bit, 39);
    ASSERT_EQ(count(), 2);
    LogCapture log;
    cc(7, 64);
    cc(39, 1);
    EXPECT_NEAR(value(fine), 8193.0f, 1e-3f);
    AM_AudioThreadLog::flush(); // the map logs the way the audio thread must
    EXPECT_TRUE(log.contains("rewriting CC to LSB"));
    cc(7, 2); // the upper half moves, the lower half stays
    EXPECT_NEAR(value(fine), 257.0f, 1e-3f);
}

TEST_F(MidiMapTest, AssignmentMatchesItsChannelOrEveryChannel) {
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 20, 2);
    // The assignment was learned on channel 2, so channel 1 must leave the start value of 64
    // alone.
    cc(20, 0, 1);
    EXPECT_EQ(value(cut), 64.0f);
    cc(20, 0, 2);
    EXPECT_NEAR(value(cut), 127.0f * 64 / 16383, 1e-4f); // the lower 7 bits stay
    store->controllers[0].channel = 0;                   // "every channel"
    cc(20, 127, 9);
    // The low half is still about 64, so the value is near (127 * 128 + 64) / 16383 * 127, roughly
    // 126.5.
    EXPECT_GT(value(cut), 126.0f);
}

TEST_F(MidiMapTest, FineSelectedActsOnTheParameterSetLast) {
    learn(wave, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 30);
    // Level is only the parameter this record was learned with. In this mode a message moves
    // host.lastParameter instead, so level must not change.
    learn(level, AM_MidiMode::kFineSelected, AM_MidiType::kEncoder64, 31);
    host.lastParameter = wave; // an integer parameter: integer steps
    cc(31, 65);
    EXPECT_EQ(value(wave), 3.0f); // one step of ten needed for range 7 -> 128 / 7 = 18 -> 10
    for (int i = 0; i < 9; ++i)
        cc(31, 65);
    EXPECT_EQ(value(wave), 4.0f);
    host.lastParameter = tune; // a float parameter: fine steps
    // 66 is two steps up at 0.01 each. The step is in the parameter's own unit and not a share of
    // its range, as Tune spans 96 and still moves by 0.02.
    cc(31, 66);
    EXPECT_NEAR(value(tune), 0.02f, 1e-6f);
    host.lastParameter = -1; // none selected: nothing moves
    // Earlier steps recorded their sets here; without clearing, the check for an empty list would
    // fail.
    host.sets.clear();
    cc(31, 66);
    EXPECT_TRUE(host.sets.empty());
}

TEST_F(MidiMapTest, ChangesTellTheHostOrLogWithoutCallback) {
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 20);
    cc(20, 0);
    ASSERT_EQ(host.hostCalls.size(), 1u);
    // The first number tells the kind of call: 1 comes with a parameter index, 0 with a page
    // number.
    EXPECT_EQ(host.hostCalls[0], std::make_pair(1, cut));
    EXPECT_EQ(host.lastParameter, cut);
    host.withCallback = false;
    LogCapture log;
    cc(20, 5);
    AM_AudioThreadLog::flush(); // the map logs the way the audio thread must
    EXPECT_TRUE(log.contains("No Host-Callback!"));
    // Also clears the low half of the value, which a 7-bit message would otherwise keep. Only then
    // does a message of 0 work out to the value already there.
    host.values[size_t(cut)] = 0.0f;
    host.sets.clear();
    cc(20, 0); // an unchanged value sets nothing
    EXPECT_TRUE(host.sets.empty());
}

// The count is 128 divided by the range, cut to a whole number and held within 1..10: 16 gives 8,
// 25 gives 5, and 96 gives 1. A range of 0.5 would give 256 and is held to 10. An empty range,
// such as 5..5, gives 10 as well.
TEST_F(MidiMapTest, StepCountIsRangeOver128HeldToOneToTen) {
    struct {
        float low, high;
        int want;
    } cases[] = {{0, 1, 10},   {0, 127, 1}, {0, 0, 10}, {0, 0.5f, 10},
                 {-48, 48, 1}, {0, 16, 8},  {0, 25, 5}, {5, 5, 10}};
    for (const auto &c : cases) {
        ParamInfo info{};
        info.minValue = c.low;
        info.maxValue = c.high;
        EXPECT_EQ(AM_MidiControllerMap::midiLearnStepCount(info), c.want) << c.low << ".." << c.high;
    }
}

// --- pages ---------------------------------------------------------------------------------------

class MidiPages : public MidiMapTest {
  protected:
    void SetUp() override {
        // The base must run first, as it attaches the store that the pages are read into.
        MidiMapTest::SetUp();
        // The numbers after a name are neighbouring pages: left first, right second, down last,
        // with 0 for none. Page 2 names page 4 below it, which has no record, so that stepping to
        // a missing page can be tested.
        map.readMidiMap("Page1:Main, 0, 2, 0, 0\n"
                        "Page2:Filter, 1, 3, 0, 4\n"
                        "Page3:Amp, 2, 0, 0, 0\n");
    }
};

TEST_F(MidiPages, SelectPageSetsThePageParameterAndTellsTheHost) {
    map.selectPage(2);
    EXPECT_EQ(map.getCurrentPage(), 2);
    EXPECT_EQ(value(host.page), 2.0f);
    // The parameter change is reported before the page change, and the checks below depend on that
    // order.
    ASSERT_EQ(host.hostCalls.size(), 2u);
    EXPECT_EQ(host.hostCalls[0], std::make_pair(1, host.page));
    EXPECT_EQ(host.hostCalls[1], std::make_pair(0, 2));
    map.selectPage(2); // the same page again does nothing
    EXPECT_EQ(host.hostCalls.size(), 2u);
}

TEST_F(MidiPages, PageStepsFollowTheNeighboursAndFallBackToPageOne) {
    // Page steps move no parameter, hence -1. Channel 0 lets them react on every channel, and page
    // 0 without the bound flag makes them work from whichever page is current.
    store->controllers[0] = MidiControllerEntry{0, 40, -1, AM_MidiMode::kPageRight, 0, 0, 2, 0};
    store->controllers[1] = MidiControllerEntry{0, 41, -1, AM_MidiMode::kPageDown, 0, 0, 2, 0};
    store->controllers[2] = MidiControllerEntry{0, 42, -1, AM_MidiMode::kPageLeft, 0, 0, 2, 0};
    store->numControllers = 3;
    map.selectPage(2);
    cc(40, 0); // value 0 does not step
    EXPECT_EQ(map.getCurrentPage(), 2);
    cc(40, 127);
    EXPECT_EQ(map.getCurrentPage(), 3);
    cc(40, 127); // page 3 has no right neighbour: page 1
    EXPECT_EQ(map.getCurrentPage(), 1);
    map.selectPage(2);
    cc(41, 1); // page 4 has no record
    EXPECT_EQ(map.getCurrentPage(), 4);
    LogCapture log;
    // The left neighbour would have to come from page 4's record. As there is none, the step falls
    // back to page 1 and the miss is logged.
    cc(42, 1);
    EXPECT_EQ(map.getCurrentPage(), 1);
    AM_AudioThreadLog::flush(); // the map logs the way the audio thread must
    EXPECT_TRUE(log.contains("can't find page 4"));
}

TEST_F(MidiPages, BoundAssignmentsActOnlyOnTheirPageUnboundOnesSelectIt) {
    // The two records differ in the last field: the first acts only while page 2 is current, the
    // second acts from any page and makes page 2 current first.
    store->controllers[0] = MidiControllerEntry{0, 20, cut, AM_MidiMode::kNormal, 2, 0, 2, 1};
    store->controllers[1] = MidiControllerEntry{0, 21, tune, AM_MidiMode::kNormal, 2, 0, 2, 0};
    store->numControllers = 2;
    map.selectPage(1);
    cc(20, 0);
    EXPECT_EQ(value(cut), 64.0f);
    map.selectPage(2);
    cc(20, 0);
    // Cut started at 64, whose low half stays, so the result is about 0.5 and not exactly 0.
    EXPECT_LT(value(cut), 1.0f);
    map.selectPage(3);
    cc(21, 127);
    EXPECT_EQ(map.getCurrentPage(), 2);
    // Even with a low half of zero, 127 gives about 47.26 on -48..48, so this bound holds whatever
    // the low bits are.
    EXPECT_GT(value(tune), 47.0f);
}

TEST_F(MidiPages, FindPageLogsAMissingPage) {
    // Page numbers count from 1, so 3 is the third record. The assertion ends the test before a
    // null pointer could be followed.
    ASSERT_NE(map.findPage(3), nullptr);
    EXPECT_STREQ(map.findPage(3)->name, "Amp");
    LogCapture log;
    EXPECT_EQ(map.findPage(9), nullptr);
    AM_AudioThreadLog::flush(); // the map logs the way the audio thread must
    EXPECT_TRUE(log.contains("can't find page 9"));
}

TEST_F(MidiPages, SelectPageWithoutPageParameterOnlyMovesTheCurrentPage) {
    // The page parameter is found by its short name when a page is selected, so renaming it after
    // the fixture is set up is enough to hide it.
    std::strcpy(host.params[size_t(host.page)].shortName, "PAGX");
    map.selectPage(3);
    EXPECT_EQ(map.getCurrentPage(), 3);
    EXPECT_TRUE(host.hostCalls.empty());
    EXPECT_EQ(value(host.page), 0.0f);
}

// --- the map file --------------------------------------------------------------------------------

TEST_F(MidiMapTest, ReadsAHandWrittenFileAndDropsBadLines) {
    const std::string longName(40, 'x');
    // Two pages and five assignments survive. Dropped are the page without neighbours, the unknown
    // parameter and module, channel 17, controller 200, the line of plain words and the one that
    // ends after the parameter. Unknown words do not drop a line: sideways becomes mode none,
    // Wobble type 0 and Maybe not bound.
    const std::string text = "// Global MidiCC Map\n\n\n"
                             "Page1:Main, 0, 2, 0, 0\n"
                             "Page2:" +
                             longName +
                             ", 1, 0, 0, 0\n"
                             "Page3:broken\n"
                             "1:7=OSC:Level, normal, 0, Continuous7bit, No //Oscillator:Output Level\n"
                             "1:8=OSC:Nothing, normal, 0, Continuous7bit, No //gone\n"
                             "0:9=none, pageRight, 0, Encoder64, No //no parameter\n"
                             "3:10=OSC:Cut, octaves, 2, Continuous14bit, Yes\n"
                             "2:11=OSC:Tune, sideways, 0, Wobble, Maybe\n"
                             "17:12=OSC:Tune, normal, 0, Encoder64, No\n"
                             "1:200=OSC:Tune, normal, 0, Encoder64, No\n"
                             "1:13=NOPE:Tune, normal, 0, Encoder64, No\n"
                             "1:14=\x01weird, normal, 0, Encoder64, No\n"
                             "this line is nothing, a, b\n"
                             "1:15=OSC:Wave\r\n";
    LogCapture log;
    map.readMidiMap(text.c_str());

    ASSERT_EQ(store->numPages.load(), 2);
    EXPECT_STREQ(store->pages[0].name, "Main");
    EXPECT_EQ(store->pages[0].right, 2);
    // A 40-character page name is cut to its first 23 characters instead of costing the page.
    EXPECT_EQ(std::string(store->pages[1].name), std::string(23, 'x'));
    EXPECT_EQ(store->pages[1].left, 1);

    ASSERT_EQ(count(), 5);
    const MidiControllerEntry want[] = {
        {1, 7, level, AM_MidiMode::kNormal, 0, 0, AM_MidiType::kContinuous7bit, 0},
        {0, 9, -1, AM_MidiMode::kPageRight, 0, 0, AM_MidiType::kEncoder64, 0},
        {3, 10, cut, AM_MidiMode::kOctaves, 2, 0, AM_MidiType::kContinuous14bit, 1},
        {2, 11, tune, AM_MidiMode::kNone, 0, 0, AM_MidiType::kEncoder127, 0},
        {1, 14, -1, AM_MidiMode::kNormal, 0, 0, AM_MidiType::kEncoder64, 0}, // logged, kept without parameter
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entry(i).channel, want[i].channel) << i;
        EXPECT_EQ(entry(i).controller, want[i].controller) << i;
        EXPECT_EQ(entry(i).parameter, want[i].parameter) << i;
        EXPECT_EQ(entry(i).mode, want[i].mode) << i;
        EXPECT_EQ(entry(i).page, want[i].page) << i;
        EXPECT_EQ(entry(i).type, want[i].type) << i;
        EXPECT_EQ(entry(i).pageBound, want[i].pageBound) << i;
    }
    EXPECT_TRUE(log.contains("PAGE!"));
    EXPECT_TRUE(log.contains("2 results"));
    EXPECT_TRUE(log.contains("numFounds = 7"));
    EXPECT_TRUE(log.contains("Param starts non-ascii"));
    EXPECT_TRUE(log.contains("Mode = 4 - octaves"));
    EXPECT_TRUE(log.contains("Type = 0 - Wobble"));
    EXPECT_FALSE(map.isSaveRequested()); // reading is not a change to save
}

// The file counts channels from 1, so its channel 1 answers messages on channel 0 and ignores
// those on channel 1.
TEST_F(MidiMapTest, TheFirstLineOfTheEditionKeepsMidiChannelZero) {
    map.readMidiMap("1:7=OSC:Level, normal, 0, Continuous7bit, No\n");
    cc(7, 127, 0);
    EXPECT_NEAR(value(level), k7bitTop, 1e-6f);
    cc(7, 0, 1);
    EXPECT_NEAR(value(level), k7bitTop, 1e-6f);
}

// The last field is cut short and is not the word Yes, so the assignment is kept unbound. The
// second text has thousand-digit numbers for channel and controller, and the count must still be 1
// after it.
TEST_F(MidiMapTest, OverlongLinesAreCutNotOverrun) {
    std::string line = "1:7=OSC:Level, normal, 0, Continuous7bit, " + std::string(500, 'Y') + "\n";
    map.readMidiMap(line.c_str());
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(entry(0).pageBound, 0);
    map.readMidiMap((std::string(1000, '1') + ":" + std::string(1000, '2') + "\n").c_str());
    EXPECT_EQ(count(), 1);
}

TEST_F(MidiMapTest, AFullMapRefusesFurtherFileLines) {
    std::string text;
    // More lines than the array has records. The controllers run through 1..127 and are never 0,
    // so a 0 in the last record proves that it was not written.
    for (int i = 0; i < AM_MidiMapStore::kMaxControllers + 5; ++i)
        text += "1:" + std::to_string(1 + i % 127) + "=OSC:Cut, normal, 0, Encoder64, No\n";
    LogCapture log;
    map.readMidiMap(text.c_str());
    EXPECT_EQ(count(), AM_MidiMapStore::kControllerLimit);
    EXPECT_EQ(store->controllers[AM_MidiMapStore::kMaxControllers - 1].controller, 0);
    AM_AudioThreadLog::flush(); // the map logs the way the audio thread must
    EXPECT_TRUE(log.contains("MIDI map full"));
}

TEST_F(MidiMapTest, WritesTheExactLineFormats) {
    map.readMidiMap("Page1:Main, 0, 2, 0, 0\n");
    learn(cut, AM_MidiMode::kOctaves, AM_MidiType::kEncoder127, 74, 15);
    // Goes behind the learned record, and the count is raised afterwards so that the formatter
    // sees both. With parameter -1 the line says none and its trailing remark says no parameter.
    store->controllers[1] = MidiControllerEntry{0, 9, -1, AM_MidiMode::kPageRight, 1, 0, 1, 1};
    store->numControllers = 2;
    const std::vector<char> text = map.formatMidiMap("// Global MidiCC Map\n\n\n");
    // Comparing the whole text fixes the order, header, pages, then assignments, and shows that no
    // closing zero is part of it. Channel 15 is written as 16.
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "// Global MidiCC Map\n\n\n"
              "Page1:Main, 0, 2, 0, 0\n"
              "16:74=OSC:Cut, octaves, 0, Encoder127, No //Oscillator:Cutoff\n"
              "0:9=none, pageRight, 1, Encoder64, Yes //no parameter\n");
    const std::vector<char> bare = map.formatMidiMap(nullptr); // no header built: none written
    EXPECT_EQ(std::string(bare.begin(), bare.end()).rfind("Page1", 0), 0u);
}

TEST_F(MidiMapTest, FileRoundTripThroughTheFileSystem) {
    map.readMidiMap("Page1:Main, 0, 2, 0, 0\nPage2:Second page, 1, 0, 3, 0\n");
    learn(level, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 7);
    learn(cut, AM_MidiMode::kFine, AM_MidiType::kContinuous14bit, 39, 3);
    learn(tune, AM_MidiMode::kSemitone, AM_MidiType::kEncoder64, 16);
    learn(wave, AM_MidiMode::kFineSelected, AM_MidiType::kEncoder127, 17, 15);
    // count() is read here for the first free slot, so the number may only be raised on the next
    // line.
    store->controllers[count()] = MidiControllerEntry{0, 9, -1, AM_MidiMode::kPageDown, 2, 0, 3, 1};
    store->numControllers = count() + 1;

    TempFolder folder;
    auto files = makePlatformFilesystem(folder.path().string().c_str());
    {
        // The file object lives only in this block, so it is gone before the text is read back
        // from the folder.
        AM_VirtualFilePtr out = files->open("map.txt", AM_Filesystem::kWrite);
        ASSERT_FALSE(out->hasError());
        EXPECT_TRUE(map.writeMidiMap(*out, "// Global MidiCC Map\n\n\n"));
    }
    const std::string written = folder.read("map.txt");

    // A fresh store and a second map, so that whatever is found below can only have come from the
    // file.
    auto other = std::make_unique<AM_MidiMapStore>();
    AM_MidiControllerMap reader(host);
    reader.attach(other.get());
    AM_VirtualFilePtr in = files->open("map.txt", AM_Filesystem::kRead);
    // Only a pointer is passed and no length, so the buffer has to end with a zero.
    reader.readMidiMap(in->getContentBuffer());
    ASSERT_EQ(other->numControllers.load(), count());
    ASSERT_EQ(other->numPages.load(), 2);
    for (int i = 0; i < count(); ++i) {
        // The file has no field for the accumulator. It matches because learn() sends a zero step
        // and so leaves no remainder.
        const MidiControllerEntry &a = other->controllers[i], &b = entry(i);
        EXPECT_TRUE(a.channel == b.channel && a.controller == b.controller && a.parameter == b.parameter &&
                    a.mode == b.mode && a.page == b.page && a.accumulator == b.accumulator &&
                    a.type == b.type && a.pageBound == b.pageBound)
            << i;
    }
    // Compares whole records, so the bytes behind the end of each name have to match too.
    EXPECT_EQ(std::memcmp(other->pages, store->pages, sizeof(MidiPage) * 2), 0);
    const std::vector<char> again = reader.formatMidiMap("// Global MidiCC Map\n\n\n");
    EXPECT_EQ(std::string(again.begin(), again.end()), written);
}

// A file that takes fewer bytes than it is given.
class ShortFile : public AM_VirtualFile {
  public:
    bool flush() override { return true; }
    bool load() override { return true; }
    bool hasError() const override { return false; }
    int64_t getSize() override { return int64_t(text.size()); }
    uint32_t getDate(int) override { return 0; }
    bool seek(int64_t, int) override { return false; }
    int64_t tell() override { return int64_t(text.size()); }
    // Leaves out the last four bytes of a longer write and reports the smaller count: 10 bytes
    // given, 6 taken. Writes of up to four bytes are taken whole.
    uint32_t write(const char *inData, uint32_t inCount) override {
        const uint32_t taken = inCount > 4 ? inCount - 4 : inCount;
        text.append(inData, taken);
        return taken;
    }
    // Valid only until the next write, since appending may move the string's memory.
    char *getContentBuffer() override { return text.data(); }
    std::string text;
};

TEST_F(MidiMapTest, AShortWriteIsLoggedAndTheRestStillWritten) {
    learn(level, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 7);
    learn(cut, AM_MidiMode::kNormal, AM_MidiType::kContinuous7bit, 8);
    ShortFile file;
    LogCapture log;
    EXPECT_FALSE(map.writeMidiMap(file, nullptr));
    EXPECT_TRUE(log.contains("write bytes to midimap file failed a bit"));
    // This is the start of the second assignment, so finding it shows that the short write did not
    // stop the output before that point.
    EXPECT_NE(file.text.find("1:8=OSC:C"), std::string::npos);
}

// The claim is kept in the store and not in the map, so of two maps sharing a store only the first
// caller is told to load the file.
TEST_F(MidiMapTest, TheFileIsClaimedOncePerStore) {
    AM_MidiControllerMap second(host);
    second.attach(store.get());
    EXPECT_TRUE(map.claimLoad());
    EXPECT_FALSE(map.claimLoad());
    EXPECT_FALSE(second.claimLoad());
}

// --- threads -------------------------------------------------------------------------------------

// Learning on an audio thread and forgetting on the editor's thread never lose, duplicate or tear
// an assignment: the list only ever holds whole learned entries, each at most once.
using MidiMapThreads = MidiMapTest;

// The test's own thread plays the audio thread and binds controllers while the other arms and
// forgets. Only cut is ever forgotten, so tune assignments pile up while cut ones come and go.
TEST_F(MidiMapThreads, LearnAndUnlearnFromTwoThreadsKeepTheListWhole) {
    setLearn(AM_MidiMode::kNormal, AM_MidiType::kEncoder64);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i) {
            map.MIDIUnLearn(cut);
            map.startMIDILearn(i % 2 ? cut : tune);
        }
        // Set last, so messages keep arriving for as long as the editor thread is changing the
        // list.
        stop = true;
    });
    uint8_t controller = 1;
    while (!stop) {
        map.processMidiController(0, controller, 65, 0);
        // Runs through 1..100 and starts again, since 100 % 100 + 1 is 1. Coming back to the same
        // controllers gives duplicates a chance to appear.
        controller = uint8_t(controller % 100 + 1);
    }
    // The list is read below without any locking, which is only sound once the other thread has
    // ended.
    editor.join();
    const int n = count();
    ASSERT_LE(n, AM_MidiMapStore::kControllerLimit);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(entry(i).parameter == tune || entry(i).parameter == cut) << i;
        EXPECT_EQ(entry(i).mode, AM_MidiMode::kNormal);
        // Compares each pair once. The channel can be left out because every message was sent on
        // channel 0.
        for (int j = i + 1; j < n; ++j)
            EXPECT_FALSE(entry(i).controller == entry(j).controller &&
                         entry(i).parameter == entry(j).parameter);
    }
}

} // namespace
