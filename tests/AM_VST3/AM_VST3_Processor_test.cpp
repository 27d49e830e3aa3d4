// The VST 3 processor over the stand-in product: host parameter ids, note events, engine-side
// changes, buffers, the caller's floating-point state and the length-prefixed state.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

#include "AM_VST3/Vst3TestHost.h"
#include "product/AM_RestoreClock.h"
#include "support/LogCapture.h"

namespace {

using namespace vst3;
using namespace vst3test;

// The three points lie in one block, at samples 0, 5 and 10. After it the level reads 25, which is
// the last point, 0.25, on a range of 0 to 100; neither 10 nor 90 remains.
TEST(Vst3Processor, ALevelQueueAppliesOnlyItsLastPoint) {
    Processor fx;
    const int level = fx.man().indexOf("Tone", "Level");
    ASSERT_GE(level, 0);
    Changes changes;
    // An engine parameter is addressed by the internal base plus its engine index, so the index
    // must be checked as non-negative before the unsigned cast.
    changes.add(AM_VST3_Processor::kInternalIdBase + uint32_t(level), {{0, 0.1}, {5, 0.9}, {10, 0.25}});
    ASSERT_EQ(fx.run(64, &changes), Result::kOk);
    EXPECT_FLOAT_EQ(fx.man().getParameter(level, false), 25.0f);
}

// The ids in the table follow 200000 + 130 x channel + controller. 200007 is channel 0, controller
// 7, and 200130 is channel 1, controller 0. Slots 128 and 129 of a channel are pressure and bend.
// 202080 is 200000 + 16 x 130, one past the last channel, 15. A controller value is scaled by 127
// and rounded: 0.5 gives 63.5, hence 64.
TEST(Vst3Processor, ControllerIdsBecomeControllersPressureAndBend) {
    struct Case {
        uint32_t id;
        double value;
        int moves; // controller moves expected
        int channel, controller, midiValue;
        int events; // engine events expected
        int32_t type, data;
        float eventValue;
    };
    const Case cases[] = {
        {200130, 1.0, 1, 1, 0, 127, 0, 0, 0, 0.0f},                        // channel 1, controller 0
        {200007, 0.5, 1, 0, 7, 64, 0, 0, 0, 0.0f},                         // rounded to the nearest step
        {200128, 0.75, 0, 0, 0, 0, 1, AM_EventType::kPressure, -1, 0.75f}, // channel pressure
        {200129, 0.25, 0, 0, 0, 0, 1, AM_EventType::kPitchBend, 0, -0.5f}, // bend value x 2 - 1
        {300000, 1.0, 0, 0, 0, 0, 0, 0, 0, 0.0f},                          // the controller's own
        {202080, 1.0, 0, 0, 0, 0, 0, 0, 0, 0.0f},                          // channel 16 does not exist
        {99999, 1.0, 0, 0, 0, 0, 0, 0, 0, 0.0f},                           // no such published id
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // A fresh processor for each row, so that moves and received hold what this one point
        // caused and entry 0 is the one to look at.
        Processor fx;
        Changes changes;
        changes.add(c.id, {{3, c.value}});
        ASSERT_EQ(fx.run(32, &changes), Result::kOk);
        ASSERT_EQ(int(fx.man().moves.size()), c.moves);
        if (c.moves) {
            EXPECT_EQ(fx.man().moves[0].channel, c.channel);
            EXPECT_EQ(fx.man().moves[0].controller, c.controller);
            EXPECT_EQ(fx.man().moves[0].value, c.midiValue);
            // The point was queued at sample 3, and that offset has to survive the translation,
            // for controller moves and for engine events alike.
            EXPECT_EQ(fx.man().moves[0].offset, 3);
        }
        ASSERT_EQ(int(fx.man().received.size()), c.events);
        if (c.events) {
            EXPECT_EQ(fx.man().received[0].type, c.type);
            EXPECT_EQ(fx.man().received[0].data, c.data);
            EXPECT_FLOAT_EQ(fx.man().received[0].value, c.eventValue);
            EXPECT_EQ(fx.man().received[0].offset, 3);
        }
    }
}

// Builds a note-on in the host's layout. The tuning is in cents, and a note id of -1 means the
// host gave none. The literal 0 is the note length.
Event noteOn(int16_t inChannel, int16_t inPitch, float inTuning, float inVelocity, int32_t inNoteId,
             int32_t inOffset) {
    Event event{};
    event.type = Event::kNoteOn;
    event.sampleOffset = inOffset;
    event.noteOn = {inChannel, inPitch, inTuning, inVelocity, 0, inNoteId};
    return event;
}

// Five events go in and four come out. The pitch becomes pitch + cents / 100, so 60 with 50 cents
// is 60.5, and the velocity is scaled by 127, so 0.5 is 63.5. The data field carries the note id
// when there is one, 17 for the third event, and otherwise the channel, 3 for the first.
TEST(Vst3Processor, NoteEventsReachTheEngineChecked) {
    Processor fx;
    Events events;
    // The second event has a pitch outside the MIDI range and the third an offset far past the
    // 256-sample block. The first is dropped whole, the other is kept with its offset moved to the
    // last sample, 255.
    events.events = {noteOn(3, 60, 50.0f, 0.5f, -1, 4), noteOn(0, 300, 0.0f, 1.0f, -1, 0),
                     noteOn(2, 64, 0.0f, 1.0f, 17, 9999)};
    Event off{};
    off.type = Event::kNoteOff;
    off.noteOff = {3, 60, 0.0f, -1, 0.0f};
    events.events.push_back(off);
    Event pressure{};
    pressure.type = Event::kPolyPressure;
    pressure.polyPressure = {0, 62, 0.3f, -1};
    events.events.push_back(pressure);
    ASSERT_EQ(fx.run(256, nullptr, &events), Result::kOk);
    const auto &got = fx.man().received;
    ASSERT_EQ(got.size(), 4u); // pitch 300 dropped
    EXPECT_EQ(got[0].type, AM_EventType::kNote);
    EXPECT_EQ(got[0].data, 3);
    EXPECT_FLOAT_EQ(got[0].value, 60.5f);
    EXPECT_FLOAT_EQ(got[0].value2, 63.5f);
    EXPECT_EQ(got[0].offset, 4);
    EXPECT_EQ(got[1].data, 17);
    EXPECT_EQ(got[1].offset, 255); // clamped into the block
    // A note-off reaches the engine as a note with velocity 0, so value2 tells the two apart.
    EXPECT_FLOAT_EQ(got[2].value2, 0.0f);
    EXPECT_EQ(got[3].type, AM_EventType::kPressure);
    // For poly pressure the data field is the pitch, 62, where channel pressure uses -1 in the
    // controller test above.
    EXPECT_EQ(got[3].data, 62);
    EXPECT_FLOAT_EQ(got[3].value, 0.3f);
}

// One change more than the list can hold is reported before the block runs. The surplus one is
// dropped, and the block empties the list into the host's output changes.
TEST(Vst3Processor, EngineChangesAreReportedUpToTheListSize) {
    Processor fx;
    const int level = fx.man().indexOf("Tone", "Level");
    // The engine really holds the reported value, 25, which on the range of 0 to 100 goes out to
    // the host as 0.25.
    fx.man().setParameter(level, 25.0f, false);
    for (int i = 0; i < AM_VST3_Processor::kChangeListSize + 1; ++i)
        fx.processor->parameterChanged(level, 25.0f);
    Changes out;
    ASSERT_EQ(fx.run(32, nullptr, nullptr, &out), Result::kOk);
    // The reports name the same parameter but are not merged: they arrive as separate queues with
    // one point each, so the number of queues is the number of reports kept.
    ASSERT_EQ(out.queues.size(), size_t(AM_VST3_Processor::kChangeListSize));
    ASSERT_EQ(out.queues[0]->points.size(), 1u);
    EXPECT_EQ(out.queues[0]->points[0].first, 0);
    EXPECT_DOUBLE_EQ(out.queues[0]->points[0].second, 0.25);
    // The list starts empty again.
    Changes next;
    ASSERT_EQ(fx.run(32, nullptr, nullptr, &next), Result::kOk);
    EXPECT_TRUE(next.queues.empty());
}

// The engine is handed the host's own channel pointers, not copies, which is why the test compares
// addresses rather than samples.
TEST(Vst3Processor, BuffersMapByBusAndChannelCounts) {
    Processor fx;
    std::vector<float> mono(64), l(64), r(64);
    float *monoChannels[1] = {mono.data()};
    float *outChannels[2] = {l.data(), r.data()};
    AudioBusBuffers in{1, 0, {monoChannels}};
    AudioBusBuffers out{2, 0, {outChannels}};
    ProcessData data{};
    data.symbolicSampleSize = SampleSize::k32;
    data.numSamples = 64;
    data.numInputs = 1;
    data.inputs = &in;
    data.numOutputs = 1;
    data.outputs = &out;
    ASSERT_EQ(fx.processor->process(data), Result::kOk);
    EXPECT_EQ(fx.man().lastInputs[0], mono.data());
    EXPECT_EQ(fx.man().lastInputs[1], mono.data()); // a mono input fills both slots
    EXPECT_EQ(fx.man().lastOutputs[1], r.data());

    // The out structure is still linked in data, but the count decides: with zero output buses the
    // engine must get null instead of the old pointer.
    data.numOutputs = 0; // no output bus
    ASSERT_EQ(fx.processor->process(data), Result::kOk);
    EXPECT_EQ(fx.man().lastOutputs[0], nullptr);

    // A 0-sample call still applies parameters and runs the block, with null buffers.
    const int before = fx.man().blocks;
    Changes changes;
    const int level = fx.man().indexOf("Tone", "Level");
    changes.add(AM_VST3_Processor::kInternalIdBase + uint32_t(level), {{0, 0.75}});
    // Sample count, bus counts and bus pointers all stay zero here, as when a host sends parameter
    // changes without audio.
    ProcessData flush{};
    flush.symbolicSampleSize = SampleSize::k32;
    flush.inputParameterChanges = &changes;
    ASSERT_EQ(fx.processor->process(flush), Result::kOk);
    EXPECT_EQ(fx.man().blocks, before + 1);
    EXPECT_EQ(fx.man().lastInputs[0], nullptr);
    EXPECT_EQ(fx.man().lastOutputs[0], nullptr);
    EXPECT_FLOAT_EQ(fx.man().getParameter(level, false), 75.0f);

    // 64-bit samples are not taken.
    EXPECT_EQ(fx.processor->canProcessSampleSize(SampleSize::k64), Result::kFalse);
    EXPECT_EQ(fx.processor->canProcessSampleSize(SampleSize::k32), Result::kTrue);
    // process checks the sample size itself and does not rely on the host having asked
    // canProcessSampleSize first.
    data.symbolicSampleSize = SampleSize::k64;
    EXPECT_EQ(fx.processor->process(data), Result::kInvalidArgument);
}

// Here the caller's mode is deliberately unlike a usual audio setting, so a processor that left
// its own mode behind would show up in the comparison.
TEST(Vst3Processor, TheCallersControlWordComesBack) {
    Processor fx;
    const unsigned saved = _mm_getcsr();
    // In the SSE control word 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero, both
    // cleared here; 0x6000 sets the two rounding bits, which selects rounding toward zero.
    const unsigned callers = (saved & ~0x8040u) | 0x6000u; // round toward zero, no flushing
    _mm_setcsr(callers);
    fx.run(64);
    const unsigned after = _mm_getcsr();
    // The thread's own mode is put back before the check, so a failing expectation is not reported
    // under the odd rounding mode.
    _mm_setcsr(saved);
    // The low six bits are sticky exception flags that ordinary arithmetic in the block may raise,
    // so they say nothing about whether the mode was restored.
    EXPECT_EQ(after & ~0x3Fu, callers & ~0x3Fu); // exception flags aside
}

TEST(Vst3Processor, DescribesBusesLatencyTailAndController) {
    Processor fx(AM_Edition::kPipit);
    EXPECT_EQ(fx.processor->getBusCount(Media::kAudio, Direction::kInput), 1);
    EXPECT_EQ(fx.processor->getBusCount(Media::kAudio, Direction::kOutput), 1);
    EXPECT_EQ(fx.processor->getBusCount(Media::kEvent, Direction::kInput), 1);
    EXPECT_EQ(fx.processor->getBusCount(Media::kEvent, Direction::kOutput), 0);
    BusInfo bus;
    ASSERT_EQ(fx.processor->getBusInfo(Media::kEvent, Direction::kInput, 0, bus), Result::kOk);
    EXPECT_EQ(bus.channelCount, 1);
    EXPECT_EQ(bus.name[0], u'M');
    // There is one audio output, so index 1 is the first one out of range.
    EXPECT_EQ(fx.processor->getBusInfo(Media::kAudio, Direction::kOutput, 1, bus), Result::kInvalidArgument);
    EXPECT_EQ(fx.processor->getTailSamples(), kInfiniteTail);
    TUID cid;
    ASSERT_EQ(fx.processor->getControllerClassId(cid), Result::kOk);
    // The processor has to name the controller class of its own edition, since a host uses this id
    // to create the matching other half.
    EXPECT_TRUE(am_vst3::controllerClassId(AM_Edition::kPipit).matches(cid));
    // A sample rate of 0 is refused at setup, before anything could divide by it.
    ProcessSetup bad{ProcessMode::kRealtime, SampleSize::k32, 512, 0.0};
    EXPECT_EQ(fx.processor->setupProcessing(bad), Result::kInvalidArgument);
}

struct TransportCase {
    const char *what;
    bool giveContext;
    uint32_t state;
    double tempo;
    int32_t numerator, denominator;
    double expectTempo;
    // Length of a bar in quarter notes, numerator x 4 / denominator: 6/8 gives 6 x 4 / 8 = 3, the
    // same as 3/4.
    float expectBarLength;
};

// Tempo and time signature fall back independently, to 120 and to a bar of 4. A row with tempo 100
// and denominator 0 therefore keeps its 100 and loses the signature alone. A value counts when its
// valid flag is set and the value itself is usable, so a zero or NaN tempo is replaced even with
// the flag set.
TEST(Vst3Processor, TransportFromTheHostContextOrTheEnginesDefaults) {
    constexpr uint32_t kAll = ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid |
                              ProcessContext::kBarPositionValid | ProcessContext::kTimeSigValid;
    const TransportCase cases[] = {
        {"no context", false, 0, 0.0, 0, 0, 120.0, 4.0f},
        {"3/4 at 90", true, kAll, 90.0, 3, 4, 90.0, 3.0f},
        {"6/8", true, kAll, 140.0, 6, 8, 140.0, 3.0f},
        {"tempo 0", true, kAll, 0.0, 4, 4, 120.0, 4.0f},
        {"tempo NaN", true, kAll, std::nan(""), 4, 4, 120.0, 4.0f},
        {"denominator 0", true, kAll, 100.0, 7, 0, 100.0, 4.0f},
        {"negative numerator", true, kAll, 100.0, -3, 4, 100.0, 4.0f},
        {"tempo not valid", true, kAll & ~ProcessContext::kTempoValid, 90.0, 4, 4, 120.0, 4.0f},
        {"signature not valid", true, kAll & ~ProcessContext::kTimeSigValid, 90.0, 3, 4, 90.0, 4.0f},
    };
    for (const TransportCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new processor per row, so a tempo or bar length taken from an earlier row cannot pass
        // for a default.
        Processor fx;
        ProcessContext context{};
        context.state = c.state;
        context.sampleRate = 48000.0;
        context.tempo = c.tempo;
        context.timeSigNumerator = c.numerator;
        context.timeSigDenominator = c.denominator;
        // The context is a local of this loop turn and the fixture holds a plain pointer to it, so
        // it has to be set before run and stay alive through it.
        fx.context = c.giveContext ? &context : nullptr;
        ASSERT_EQ(fx.run(480), Result::kOk);
        const AM_RenderContext &render = *fx.man().getRenderContext();
        EXPECT_DOUBLE_EQ(render.tempo, c.expectTempo);
        EXPECT_FLOAT_EQ(render.barLength, c.expectBarLength);
        EXPECT_EQ(render.blockLength, 480);
    }
}

// Saves a processor's state and returns the raw bytes, so that tests can compare two states byte
// for byte. It uses EXPECT because the ASSERT macros return without a value and cannot stand in a
// function that returns one.
std::vector<char> stateOf(AM_VST3_Processor &inProcessor) {
    Ref<MemoryStream> stream(new MemoryStream);
    EXPECT_EQ(inProcessor.getState(stream.get()), Result::kOk);
    return stream->bytes();
}

TEST(Vst3Processor, StateSurvivesARoundTripPerEdition) {
    for (PluginId edition : am_vst3::kVst3Editions) {
        SCOPED_TRACE(edition);
        Processor first(edition);
        const int level = first.man().indexOf("Tone", "Level");
        first.man().setParameter(level, 33.0f, false);
        const std::vector<char> state = stateOf(*first.processor);
        ASSERT_GT(state.size(), 4u);
        // The prefix is little-endian. Going through uint8_t matters where char is signed: a byte
        // of 0xFF would otherwise widen to 0xFFFFFFFF and spoil the upper bytes.
        const uint32_t prefix = uint32_t(uint8_t(state[0])) | uint32_t(uint8_t(state[1])) << 8 |
                                uint32_t(uint8_t(state[2])) << 16 | uint32_t(uint8_t(state[3])) << 24;
        // The prefix counts the bytes after it, not its own four.
        EXPECT_EQ(prefix, state.size() - 4);
        EXPECT_EQ(std::string(state.data() + 4, 5), "#pgm=");

        Processor second(edition);
        Ref<MemoryStream> stream(new MemoryStream(state));
        ASSERT_EQ(second.processor->setState(stream.get()), Result::kOk);
        EXPECT_FLOAT_EQ(second.man().getParameter(level, false), 33.0f);
        // Saving again must give identical bytes, which covers whatever else the state holds
        // besides the level.
        EXPECT_EQ(stateOf(*second.processor), state);
    }
}

// The good state holds level 40 while the processor stands at 10. If a rejected state were applied
// even in part, the saved bytes would differ from before.
TEST(Vst3Processor, ShortOrAbsurdStatesAnswerFalseAndChangeNothing) {
    Processor fx;
    const int level = fx.man().indexOf("Tone", "Level");
    fx.man().setParameter(level, 40.0f, false);
    const std::vector<char> good = stateOf(*fx.processor);
    fx.man().setParameter(level, 10.0f, false);
    const std::vector<char> before = stateOf(*fx.processor);

    // The prefix still announces the full length, but ten bytes are missing at the end.
    std::vector<char> truncated(good.begin(), good.end() - 10);
    // Read as little-endian this prefix is 0x7FFFFFFF, about two thousand million bytes, followed
    // by just five. The length has to be checked against the stream and not taken on its word. The
    // third state in the loop, two bytes, is too short even for the prefix.
    std::vector<char> huge = {'\xFF', '\xFF', '\xFF', '\x7F', '#', 'p', 'g', 'm', '='};
    for (const auto &bytes : {truncated, huge, std::vector<char>{1, 0}}) {
        Ref<MemoryStream> stream(new MemoryStream(bytes));
        EXPECT_EQ(fx.processor->setState(stream.get()), Result::kFalse);
        EXPECT_EQ(stateOf(*fx.processor), before);
    }
}

namespace {
// The time the injected clock reports, in milliseconds. The tests move it by hand, so the
// one-second limit can be hit exactly without waiting.
uint64_t theFakeMs = 0;
uint64_t fakeClock() {
    return theFakeMs;
}
} // namespace

// The age is counted from the making of the processor that receives the state, not of the one that
// saved it. The limit is exclusive: at 999 ms the state counts as a project restore and at 1000 ms
// it no longer does.
TEST(Vst3Processor, OnlyAStateWithinASecondOfMakingRestoresTheProject) {
    // The fake clock must be in place before a processor is made, because the time of making is
    // what the later setState is measured against.
    AM_RestoreClock::injectClock(&fakeClock);
    theFakeMs = 50000;
    Processor early;
    const std::vector<char> state = stateOf(*early.processor);
    struct Case {
        uint64_t after;
        int flag;
    };
    for (const Case &c : {Case{999, 1}, Case{1000, 0}, Case{0, 1}}) {
        SCOPED_TRACE(c.after);
        // The time goes back to 50000 before the processor is made, so the steps of earlier rows
        // do not add up.
        theFakeMs = 50000;
        Processor fx;
        theFakeMs += c.after;
        Ref<MemoryStream> stream(new MemoryStream(state));
        LogCapture log;
        ASSERT_EQ(fx.processor->setState(stream.get()), Result::kOk);
        EXPECT_EQ(fx.man().lastStateFlag, c.flag);
        EXPECT_EQ(log.contains("IN SONG!"), c.flag == 1);
        // This line is logged with either flag, so its presence shows that the state was read even
        // when it was not taken as a restore.
        EXPECT_TRUE(log.contains("hasProgramName initialize"));
    }
    // A restore in one instance does not make a later state of another one a restore.
    theFakeMs = 90000;
    // Made at 90000 and given its state at 95000, five seconds later. The instances above have
    // already been restored, and this one still has to answer with flag 0.
    Processor late;
    theFakeMs += 5000;
    Ref<MemoryStream> stream(new MemoryStream(state));
    ASSERT_EQ(late.processor->setState(stream.get()), Result::kOk);
    EXPECT_EQ(late.man().lastStateFlag, 0);
    // Clock and process flag are static and outlive this test, so both are put back for the tests
    // that follow.
    AM_RestoreClock::injectClock(nullptr);
    AM_RestoreClock::clearProcessFlag();
}

} // namespace

namespace {

// Another thread (an editor or a host thread) holds the parameter manager's lock for the whole
// call: the host's points still reach the engine in the block, so the audio thread never waited.
TEST(Vst3Processor, HostPointsReachTheEngineWhileAnotherThreadHoldsTheParameterLock) {
    Processor fx;
    const int level = fx.man().indexOf("Tone", "Level");
    ASSERT_GE(level, 0);
    // One block runs while the lock is still free, so the block under test is not the processor's
    // first.
    ASSERT_EQ(fx.run(64), Result::kOk);
    Changes changes;
    changes.add(AM_VST3_Processor::kInternalIdBase + uint32_t(level), {{0, 0.1}, {10, 0.4}});
    // Held by the test's thread while the block runs on another one. A std::mutex must not be
    // locked again by the thread that owns it, so running both here would prove nothing.
    std::unique_lock<std::mutex> held(fx.man().getParaMan()->applyMutexForTesting());
    auto done = std::async(std::launch::async, [&] { return fx.run(64, &changes); });
    // A hang guard, not a measure: with the lock taken on the audio thread the call never returns.
    const bool finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Read while the lock is still held, so the value cannot have been applied by something that
    // waited for the release.
    const float applied = fx.man().getParaMan()->getParam(level);
    // The release has to come before done.get(): if the block were stuck on the lock, get would
    // wait for it without end, and the failure would hang instead of being reported.
    held.unlock();
    EXPECT_EQ(done.get(), Result::kOk);
    EXPECT_TRUE(finished);
    EXPECT_FLOAT_EQ(applied, 40.0f);
}

} // namespace
