#include "effects/AM_KDelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "EffectRig.h"
#include "effects/AM_EffectFrame.h"
#include "foundation/AM_AudioCallback.h"
#include "foundation/KernelWidths.h"
#include "support/AudioThreadGuard.h"
#include "support/ImpulseResponse.h"

namespace {

struct DelayRig : EffectRig {
    AM_KDelay *delay = nullptr;
    explicit DelayRig(int inMode = AM_KDelay::kStereo) {
        delay = make<AM_KDelay>("Delay1: Delay1");
        set("Mode", float(inMode));
        set("Mix", 100);
        set("FB", 0);
        set("CB", 0);
        set("LP", 100);
        set("HP", 0);
    }
    AM_KDelay::Lane &laneState() { return lane<AM_KDelay::Lane>(); }
};

// The feed low-pass pole: base 110 x 2^(11/12) Hz, opened fully towards Lowpass 100.
double feedPole(double inLowpass, double inRate) {
    const double base = 110.0 * std::pow(2.0, 11.0 / 12.0);
    const double w = std::min(2.0 * M_PI * base * 10.0 * (inLowpass * 0.01 + 0.35) / inRate, M_PI);
    const double c = 2.0 - std::cos(w);
    double p = c - std::sqrt(c * c - 1.0);
    if (inLowpass * 0.01 > 0.75)
        p *= (1.0 - inLowpass * 0.01) * 4.0;
    return p;
}

} // namespace

TEST(KDelay, TableKeysAndNames) {
    DelayRig rig;
    const char *keys[] = {"Mode",  "Mix", "FB", "CB", "LP", "HP",   "Drv",  "Sync1", "Sync2", "Sync3",
                          "Sync4", "T0",  "T1", "T2", "T3", "Pan1", "Pan2", "Pan3",  "Pan4"};
    for (int i = 0; i < AM_KDelay::kParams; ++i) {
        ASSERT_NE(rig.delay->getParamInfo(i), nullptr);
        EXPECT_STREQ(rig.delay->getParamInfo(i)->shortName, keys[i]);
        EXPECT_NE(rig.delay->getParamValueAddress(i), nullptr);
    }
    EXPECT_EQ(rig.delay->getParamValueAddress(19), nullptr);
    const ValueNameList *names = nullptr;
    ASSERT_EQ(rig.delay->getValueNames(7, &names), 18);
    EXPECT_STREQ(names[0].name, "1 sec");
    EXPECT_STREQ(names[17].name, "1/1 trip");
    ASSERT_EQ(rig.delay->getValueNames(0, &names), 4);
    EXPECT_STREQ(names[2].name, "dubby 2+2");
    EXPECT_EQ(rig.data<AM_KDelay::Data>().silenceHold, 48000);
}

TEST(KDelay, ImpulseTimesFollowSyncRatioAndTempo) {
    struct Case {
        int sync;
        float ratio;
        double tempo;
        double samples; // nominal delay at 44.1 kHz
    };
    const Case cases[] = {
        {-1, 100, 120, 44100}, // one second whatever the tempo
        {-1, 100, 77, 44100},  //
        {4, 100, 120, 22050},  // a quarter at 120 BPM
        {4, 50, 120, 11025},   // Ratio 50 halves it
        {-1, 50, 120, 22050},  //
        {0, 0, 120, 4.41},     // Ratio 0: the 0.1 ms floor
        {16, 200, 30, 131069}, // "1/1 trip" at 30 BPM, doubled: held at the line's end
        {12, 100, 90, 4900},   // "1/16 trip": six notes a beat
        {9, 100, 100, 19845},  // "1/8 dot": 4/3 notes a beat
    };
    for (const Case &c : cases) {
        DelayRig rig;
        rig.context().tempo = c.tempo;
        rig.set("Sync1", float(c.sync));
        rig.set("T0", c.ratio);
        const Signal out = rig.runLeft(impulseSignal(size_t(c.samples) + 256));
        // The kit's millisecond form reads one sample early.
        EXPECT_NEAR(refinedPeak(out, 1), c.samples - 1.0, 1.0) << "sync " << c.sync << " ratio " << c.ratio;
    }
}

TEST(KDelay, EachEchoLosesTheFeedbackLawPerSecond) {
    for (float feedback : {5.0f, 10.0f, 40.0f, 90.0f, 100.0f}) {
        DelayRig rig;
        rig.set("Sync1", -1);
        rig.set("T0", 10); // 100 ms: 4410 samples, a whole number
        rig.set("FB", feedback);
        const Signal out = rig.runLeft(impulseSignal(4410 * 5 + 100));
        const double t = 0.1, f = feedback / 100.0;
        const double expected = f >= 0.1 ? std::pow(f * f * f, t) : 10.0 * f * std::pow(0.001, t);
        for (int echo = 1; echo < 4; ++echo) {
            const double previous = out[size_t(4409 * echo)], next = out[size_t(4409 * (echo + 1))];
            EXPECT_NEAR(next / previous, expected, 0.01 * expected)
                << "feedback " << feedback << " echo " << echo;
        }
    }
}

TEST(KDelay, TheFeedLowPassIsAOnePole) {
    for (float lowpass : {0.0f, 40.0f, 75.0f, 90.0f}) {
        DelayRig rig;
        rig.set("Sync1", -1);
        rig.set("T0", 10);
        rig.set("LP", lowpass);
        const Signal out = rig.runLeft(impulseSignal(4409 + 8192));
        const Signal echo(out.begin() + 4409, out.end());
        const double p = feedPole(lowpass, 44100.0);
        for (double f : {200.0, 1000.0, 3000.0, 8000.0, 15000.0}) {
            const double w = 2.0 * M_PI * f / 44100.0;
            const double model = (1.0 - p) / std::abs(1.0 - p * std::polar(1.0, -w));
            EXPECT_NEAR(impulse::magnitudeDb(impulse::responseAt(echo, w)), 20.0 * std::log10(model), 0.05)
                << "lowpass " << lowpass << " at " << f << " Hz";
        }
    }
}

TEST(KDelay, KeptCoefficientsFollowFeedbackAndLowpassMovedMidRun) {
    // Calls with other settings first, so the gains and the pole are kept from them; the echoes
    // after the change follow the new feedback law (Lowpass 100: no low-pass) or the new one-pole
    // (Feedback 0: one echo).
    const struct {
        float feedbackBefore, feedback, lowpassBefore, lowpass;
    } cases[] = {{40, 90, 100, 100}, {90, 5, 100, 100}, {5, 100, 100, 100}, {0, 0, 0, 75}, {0, 0, 90, 40}};
    for (const auto &c : cases) {
        DelayRig rig;
        rig.set("Sync1", -1);
        rig.set("T0", 10); // 100 ms: 4410 samples
        rig.set("FB", c.feedbackBefore);
        rig.set("LP", c.lowpassBefore);
        rig.runSilence(4096);
        rig.set("FB", c.feedback);
        rig.set("LP", c.lowpass);
        const Signal out = rig.runLeft(impulseSignal(4409 + 8192));
        if (c.feedback > 0.0f) {
            const double f = c.feedback / 100.0;
            const double expected = f >= 0.1 ? std::pow(f * f * f, 0.1) : 10.0 * f * std::pow(0.001, 0.1);
            EXPECT_NEAR(out[4409 * 2] / out[4409], expected, 0.01 * expected)
                << "feedback " << c.feedbackBefore << " then " << c.feedback;
            continue;
        }
        const Signal echo(out.begin() + 4409, out.end());
        const double p = feedPole(c.lowpass, 44100.0);
        for (double hz : {1000.0, 8000.0}) {
            const double w = 2.0 * M_PI * hz / 44100.0;
            const double model = (1.0 - p) / std::abs(1.0 - p * std::polar(1.0, -w));
            EXPECT_NEAR(impulse::magnitudeDb(impulse::responseAt(echo, w)), 20.0 * std::log10(model), 0.05)
                << "lowpass " << c.lowpassBefore << " then " << c.lowpass << " at " << hz << " Hz";
        }
    }
}

TEST(KDelay, PansKeepTheEchoPower) {
    for (float pan : {-100.0f, -50.0f, 0.0f, 30.0f, 100.0f}) {
        DelayRig rig(AM_KDelay::kMultitap);
        rig.set("Sync1", -1);
        rig.set("T0", 10);
        rig.set("Sync3", -1);
        rig.set("T2", 20); // line 3 also hears the left input: later, out of the way
        rig.set("Pan1", pan);
        Signal outL, outR;
        const Signal in = impulseSignal(4500);
        rig.run(in, Signal(in.size(), 0.0f), outL, outR);
        const double l = outL[4409], r = outR[4409];
        const double p = std::clamp(pan * 0.005 + 0.5, 1e-6, 1.0 - 1e-6);
        EXPECT_NEAR(l * l + r * r, 1.0, 0.01) << pan;
        EXPECT_NEAR(l, std::sqrt(1.0 - p), 0.005) << pan;
        EXPECT_NEAR(r, std::sqrt(p), 0.005) << pan;
    }
}

TEST(KDelay, MixZeroPassesTheInputBitForBit) {
    for (int mode : {0, 1, 2, 3}) {
        DelayRig rig(mode);
        rig.set("Mix", 0);
        rig.set("FB", 80);
        rig.set("CB", 50);
        rig.set("T0", 1);
        const Signal left = noiseSignal(8192, 5), right = noiseSignal(8192, 6);
        Signal outL, outR;
        rig.run(left, right, outL, outR, 32);
        EXPECT_EQ(outL, left) << mode;
        EXPECT_EQ(outR, right) << mode;
    }
}

TEST(KDelay, AStateLoadClearsAPendingEcho) {
    DelayRig rig;
    rig.set("Sync1", -1);
    rig.set("T0", 10);
    Signal out = rig.runLeft(impulseSignal(1024));
    rig.delay->receive(nullptr, AM_Message_StateLoad, 0, nullptr);
    out = rig.runLeft(Signal(8192, 0.0f));
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(KDelay, TempoZeroCountsAs120) {
    for (double tempo : {0.0, -5.0, std::nan(""), HUGE_VAL})
        for (float ratio : {0.0f, 100.0f}) {
            DelayRig rig;
            rig.context().tempo = tempo;
            rig.set("T0", ratio);
            const Signal out = rig.runLeft(impulseSignal(22050 + 256));
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v)) << tempo;
            if (ratio == 100.0f) {
                EXPECT_NEAR(refinedPeak(out, 1), 22049.0, 1.0) << tempo;
            }
        }
}

TEST(KDelay, EveryModeStaysFiniteAtFullFeedback) {
    for (int mode : {0, 1, 2, 3}) {
        DelayRig rig(mode);
        rig.set("FB", 100);
        rig.set("CB", 100);
        rig.set("T0", 1);
        rig.set("T1", 2);
        rig.set("T2", 3);
        rig.set("T3", 1.5f);
        const Signal noise = noiseSignal(44100, 9, 1.0f);
        Signal outL, outR;
        rig.run(noise, noise, outL, outR, 48);
        for (size_t i = 0; i < outL.size(); ++i)
            ASSERT_TRUE(std::isfinite(outL[i]) && std::fabs(outL[i]) < 1e3f)
                << "mode " << mode << " at " << i;
    }
}

TEST(KDelay, ANotANumberInputDoesNotEchoForEver) {
    for (int mode : {0, 1, 2, 3}) {
        DelayRig rig(mode);
        rig.set("FB", 90);
        rig.set("CB", 50);
        rig.set("T0", 2);
        rig.set("T1", 3);
        rig.set("T2", 4);
        rig.set("T3", 5);
        Signal in = noiseSignal(4096, 13);
        in[100] = std::nanf("");
        in[200] = HUGE_VALF;
        Signal outL, outR;
        rig.run(in, in, outL, outR);
        rig.run(noiseSignal(44100, 14), noiseSignal(44100, 15), outL, outR);
        for (size_t i = 0; i < outL.size(); ++i)
            ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << "mode " << mode << " at " << i;
    }
}

TEST(KDelay, FreshLinesAreNotClearedAgainAndWrittenLinesAreAtARestart) {
    DelayRig rig;
    const AM_KDelay::Lane &lane = rig.laneState();
    EXPECT_EQ(lane.linesClear, 1); // fresh memory reads zero
    for (size_t k = 0; k < size_t(AM_KDelay::kLines) * AM_KDelay::kLineSamples; k += 4099)
        ASSERT_EQ(lane.delayMemory[k], 0.0f);
    rig.set("Sync1", -1);
    rig.set("T0", 10);
    rig.runLeft(impulseSignal(1024));
    EXPECT_EQ(lane.linesClear, 0);
    rig.delay->reset(nullptr);
    const Signal out = rig.runLeft(Signal(8192, 0.0f));
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

// The silence hold counts samples: at calls of 16 samples the gate shuts as soon as at 64, once the
// reads have been quiet for the hold (48000) and for the longest line's delay.
TEST(KDelay, TheSilenceHoldCountsSamplesAtEveryCallSize) {
    for (int span : {16, 64}) {
        DelayRig rig;
        rig.set("Sync1", -1);
        rig.set("T0", 10);
        rig.runLeft(impulseSignal(4410 * 2), span);
        rig.runSilence(44100 * 2, span); // past the hold and the 22050-sample lines 2 to 4
        const int32_t shut = rig.laneState().silenceCount;
        EXPECT_GT(shut, 48000) << span;
        rig.runSilence(4096, span);
        EXPECT_EQ(rig.laneState().silenceCount, shut) << "the gate is shut at calls of " << span;
    }
}

// A line longer than the hold keeps its first echo: the gate waits for the longest line too.
TEST(KDelay, AnEchoLaterThanTheHoldStillSounds) {
    DelayRig rig;
    rig.set("Sync1", -1);
    rig.set("T0", 200); // two seconds: 88200 samples, beyond the 48000-sample hold
    const Signal out = rig.runLeft(impulseSignal(88200 + 256), 16);
    EXPECT_NEAR(refinedPeak(out, 1), 88199.0, 1.0);
    EXPECT_GT(out[peakIndex(out, 1)], 0.5f);
}

// --- lines made when the delay is switched on ----------------------------------------------------

namespace {

// A delay in the first cell of a one-column grid (cells switch at once, no crossfade), in place on
// channels 0 and 1, echoing after 441 samples with feedback, half wet.
struct GridDelayRig {
    bench::ModuleBench bench{8};
    AM_GridCircuit *grid = new AM_GridCircuit(nullptr, "GridFX: FXGrid", 2, 0, 1, 2);
    AM_KDelay *delay = new AM_KDelay(nullptr, "Delay1: Delay1");
    ScopedFlushDenormals flush;

    GridDelayRig() {
        EXPECT_TRUE(bench.add(grid));
        EXPECT_TRUE(grid->addAudioChild(delay));
        bench.prepare(44100.0f);
        bench.set(delay, "Mix", 50);
        bench.set(delay, "FB", 60);
        bench.set(delay, "Sync1", -1);
        bench.set(delay, "Sync2", -1);
        bench.set(delay, "T0", 1);
        bench.set(delay, "T1", 2);
    }
    const AM_KDelay::Lane &lane() const { return *static_cast<const AM_KDelay::Lane *>(delay->voiceStateOf(0)); }
    // Switches the delay's cell as a binary write of the structure does.
    void switchDelay(bool inOn) {
        auto *structure = static_cast<GridStructure *>(grid->getParamValueAddress(0));
        GridCell &cell = structure->cells[0][0];
        cell.flags = (cell.flags & ~(GridCellFlag::kOn | GridCellFlag::kOff)) |
                     (inOn ? GridCellFlag::kOn : GridCellFlag::kOff);
        grid->rebuildGrid();
    }
    // One 64-sample block of the signal from inFrom through the grid, into the same samples of the
    // output pair (sized by the caller: nothing here allocates).
    void runBlock(const Signal &inL, const Signal &inR, size_t inFrom, Signal &ioL, Signal &ioR) {
        float *l = bench.channel(0), *r = bench.channel(1);
        for (size_t i = 0; i < 64; ++i) {
            l[i] = inL[inFrom + i];
            r[i] = inR[inFrom + i];
        }
        bench.runBlock();
        for (size_t i = 0; i < 64; ++i) {
            ioL[inFrom + i] = l[i];
            ioR[inFrom + i] = r[i];
        }
    }
};

// An allocator the worker waits in until the test lets it go, so lines arrive when the test says.
std::atomic<bool> theGateOpen{true};
void *gatedAllocation(std::size_t inBytes) {
    theGateOpen.wait(false);
    return std::calloc(1, inBytes);
}

// What the audio thread of an instance is: the guard counts its allocations, the engine's mark
// tells the delay not to allocate there.
struct AudioThread {
    rtguard::AudioThreadScope guard;
    AM_AudioCallback::Scope callback;
};

} // namespace

TEST(KDelayLines, ADelayThatIsOffHoldsNoLinesAndGetsThemAtOnceWhenSwitchedOnOffTheAudioThread) {
    GridDelayRig rig;
    EXPECT_EQ(rig.delay->heldLineBlocks(), 1); // the grid's first cell is on
    rig.switchDelay(false);
    EXPECT_EQ(rig.delay->heldLineBlocks(), 0);
    EXPECT_EQ(rig.lane().delayMemory, nullptr);
    rig.switchDelay(true);
    EXPECT_EQ(rig.delay->heldLineBlocks(), 1);
    const AM_KDelay::Lane &lane = rig.lane();
    ASSERT_NE(lane.delayMemory, nullptr);
    EXPECT_EQ(lane.linesClear, 1);
    EXPECT_EQ(lane.resetFlag, 1);
}

// Switched on inside a block, the delay asks for its lines and gives what a delay over silent lines
// gives (x + Mix (0 - x)) until they arrive; from the block they arrive in, its output is that of a
// delay switched on there with freshly cleared lines (switched on off the audio thread, which
// gives them at once). Nothing on the audio thread allocates, frees or waits.
TEST(KDelayLines, ADelaySwitchedOnInsideABlockStartsOnFreshLinesWithoutAllocatingThere) {
    ASSERT_TRUE(rtguard::seesAllocations());
    const size_t kBlocks = 40, kOnAt = 6, kArriveAt = 9;
    const Signal left = noiseSignal(64 * kBlocks, 3), right = noiseSignal(64 * kBlocks, 4);
    GridDelayRig audio, reference;
    audio.switchDelay(false);
    reference.switchDelay(false);
    theGateOpen.store(false);
    EffectFrame::setLineAllocator(&gatedAllocation);
    Signal outL(left.size()), outR(left.size()), refL(left.size()), refR(left.size());
    rtguard::Session session;
    for (size_t b = 0; b < kBlocks; ++b) {
        if (b == kArriveAt) {
            theGateOpen.store(true);
            theGateOpen.notify_all();
            AM_KDelay::waitForLineWorker();
            EffectFrame::setLineAllocator(nullptr);
            reference.switchDelay(true);
        }
        {
            AudioThread thread;
            if (b == kOnAt)
                audio.switchDelay(true);
            audio.runBlock(left, right, 64 * b, outL, outR);
        }
        reference.runBlock(left, right, 64 * b, refL, refR);
    }
    const rtguard::Counts counts = session.take();
    EXPECT_TRUE(counts.clean()) << counts.describe();
    const float m = 0.5f;
    for (size_t i = 64 * kOnAt; i < 64 * kArriveAt; ++i) {
        ASSERT_EQ(outL[i], left[i] + m * (0.0f - left[i])) << i;
        ASSERT_EQ(outR[i], right[i] + m * (0.0f - right[i])) << i;
    }
    for (size_t i = 0; i < 64 * kOnAt; ++i)
        ASSERT_EQ(outL[i], left[i]) << "off: the input stays as it is";
    for (size_t i = 64 * kArriveAt; i < outL.size(); ++i) {
        ASSERT_EQ(outL[i], refL[i]) << i;
        ASSERT_EQ(outR[i], refR[i]) << i;
    }
    EXPECT_GT(std::fabs(outL.back() - left.back() * 0.5f), 0.0f) << "the echo sounds";
}

// On and off in quick succession inside blocks, with and without the worker answering between:
// the delay ends with lines when it ends on and with none when it ends off, the audio thread
// never allocates, and a delay that ends on runs as one switched on fresh at the block its lines
// came in.
TEST(KDelayLines, SwitchingOnAndOffQuicklyInsideBlocksEndsWithWhatTheLastSwitchSays) {
    ASSERT_TRUE(rtguard::seesAllocations());
    const Signal left = noiseSignal(64 * 8, 8), right = noiseSignal(64 * 8, 9);
    for (int pattern = 0; pattern < 8; ++pattern) {
        GridDelayRig rig;
        rtguard::Session session;
        Signal outL(left.size()), outR(left.size());
        bool on = true;
        for (int k = 0; k < 11; ++k) {
            {
                AudioThread thread;
                on = !on;
                rig.switchDelay(on);
                if ((pattern >> (k % 3)) & 1)
                    rig.runBlock(left, right, 0, outL, outR);
            }
            if (k % (pattern + 1) == 0)
                AM_KDelay::waitForLineWorker();
        }
        const rtguard::Counts counts = session.take();
        EXPECT_TRUE(counts.clean()) << pattern << ": " << counts.describe();
        AM_KDelay::waitForLineWorker();
        EXPECT_FALSE(on);
        EXPECT_EQ(rig.delay->heldLineBlocks(), 0) << pattern;
        {
            AudioThread thread;
            rig.switchDelay(true);
        }
        AM_KDelay::waitForLineWorker();
        {
            AudioThread thread;
            rig.runBlock(left, right, 0, outL, outR);
        }
        EXPECT_EQ(rig.delay->heldLineBlocks(), 1) << pattern;
        EXPECT_NE(rig.lane().delayMemory, nullptr) << pattern;
    }
}

// The delay goes away while its lines are on their way (asked for, being made, offered, or
// handed back for freeing): nothing leaks and nothing is touched after it is gone (the sanitizer
// build checks both).
TEST(KDelayLines, TeardownWithLinesInFlightLeavesNothingBehind) {
    const Signal left = noiseSignal(64, 1), right = noiseSignal(64, 2);
    for (int k = 0; k < 24; ++k) {
        auto rig = std::make_unique<GridDelayRig>();
        Signal outL(left.size()), outR(left.size());
        {
            AudioThread thread;
            rig->runBlock(left, right, 0, outL, outR);
            rig->switchDelay(false); // handed back
            if (k % 2)
                rig->switchDelay(true); // and asked for again
            if (k % 3 == 0)
                rig->runBlock(left, right, 0, outL, outR);
        }
        if (k % 4 == 0)
            AM_KDelay::waitForLineWorker();
        rig.reset();
    }
}

TEST(KDelayLines, AFailedAllocationPassesTheInputAndIsAskedForAgainAtTheNextSwitch) {
    GridDelayRig rig;
    rig.switchDelay(false);
    EffectFrame::setLineAllocator([](std::size_t) -> void * { return nullptr; });
    rig.switchDelay(true);
    EffectFrame::setLineAllocator(nullptr);
    EXPECT_EQ(rig.delay->heldLineBlocks(), 0);
    const Signal left = noiseSignal(64, 1), right = noiseSignal(64, 2);
    Signal outL(64), outR(64);
    rig.runBlock(left, right, 0, outL, outR);
    EXPECT_EQ(outL, left) << "a delay without lines passes its input";
    rig.switchDelay(false);
    rig.switchDelay(true);
    EXPECT_EQ(rig.delay->heldLineBlocks(), 1);
}

// A circuit's "Active" switch fades the delay out: it keeps its lines (and its echo) through the
// fade and hands them back after the fade's last call; switched on again inside a block it asks
// for new ones. Nothing on the audio thread allocates.
TEST(KDelayLines, AnActiveSwitchKeepsTheLinesThroughTheFadeOut) {
    ASSERT_TRUE(rtguard::seesAllocations());
    EffectRig rig;
    AM_KDelay *delay = rig.make<AM_KDelay>("Delay1: Delay1");
    bench::ModuleBench &bench = rig.bench(); // its blocks allocate nothing (the rig's signals would)
    AM_CircuitObject &root = bench.root();
    ASSERT_GE(bench.paramIndex(&root, "#Delay1"), 0);
    rig.set("Mix", 50);
    ASSERT_EQ(delay->heldLineBlocks(), 1);
    const int fadeBlocks = (ModuleEntryFlag::kFadeSteps + kChunksPerBlock - 1) / kChunksPerBlock;
    rtguard::Session session;
    {
        AudioThread thread;
        bench.runBlock();
        bench.set(&root, "#Delay1", 0);
        for (int b = 0; b + 1 < fadeBlocks; ++b)
            bench.runBlock();
        EXPECT_NE(rig.lane<AM_KDelay::Lane>().delayMemory, nullptr) << "the fade's last call is still to come";
        bench.runBlock();
        EXPECT_EQ(rig.lane<AM_KDelay::Lane>().delayMemory, nullptr);
        bench.set(&root, "#Delay1", 1);
    }
    AM_KDelay::waitForLineWorker();
    {
        AudioThread thread;
        bench.runBlock();
    }
    const rtguard::Counts counts = session.take();
    EXPECT_TRUE(counts.clean()) << counts.describe();
    EXPECT_NE(rig.lane<AM_KDelay::Lane>().delayMemory, nullptr);
    EXPECT_EQ(delay->heldLineBlocks(), 1) << "the old lines were freed by the worker";
}

// --- the two compiled copies ----------------------------------------------------------------------

// The same bits from both copies (the AVX2 one only where the processor runs it) in every topology:
// feedback and cross-feedback, the low-pass and the high-pass, pans apart, a time that moves
// mid-run, loud input, calls of 64, 48 and 16.
TEST(DelayCopies, BothCopiesGiveTheSameBitsInEveryTopology) {
    DelayRig first; // the set-up picks the copy the product runs
    const SimdWidth chosenAtSetUp = DelayCopies::gWidths.width();
    for (int mode : {AM_KDelay::kStereo, AM_KDelay::kMultitap, AM_KDelay::kDubby, AM_KDelay::kSerial}) {
        Signal out[2][2];
        for (SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
            DelayCopies::gWidths.use(copy);
            DelayRig rig(mode);
            rig.set("Mix", 70);
            rig.set("FB", 95);
            rig.set("CB", 60);
            rig.set("LP", 40);
            rig.set("HP", 30);
            for (int line = 1; line <= 4; ++line) {
                rig.set(("Sync" + std::to_string(line)).c_str(), 1);
                rig.set(("Pan" + std::to_string(line)).c_str(), line % 2 == 0 ? 70.0f : -30.0f);
            }
            const Signal left = noiseSignal(3072, 5, 4.0f), right = noiseSignal(3072, 6, 4.0f);
            Signal *o = out[copy == SimdWidth::kAvx2];
            rig.runSpans(left, right, {64, 48, 16}, o[0], o[1],
                         [&](int inSpan) { rig.set("T0", 100.0f - float(inSpan)); });
        }
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_TRUE(sameBits(out[0][channel], out[1][channel]))
                << "mode " << mode << ", channel " << channel;
    }
    DelayCopies::gWidths.use(chosenAtSetUp);
}
