// The product LFO: stored tables by kind, rates from the sync table and the tempo, the waves against
// their closed forms, user steps, the slew filter, fade-in, restarts, and long runs.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/AM_SharedRandom.h"
#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/VoiceTestSupport.h"
#include "voices/modulators/AM_KestrelLFO.h"

namespace amkestrellfotest {

namespace {

using voicetest::Row;

// Holds one LFO in a bench and records its output row, so a test can compare the curve as a whole.
// A test sets parameters, posts note starts if it needs them, runs blocks, then reads out. The
// recording grows over successive runs until a test clears it.
class LfoRig {
  public:
    // The kind decides where the LFO sits: the global kind is added straight to the bench, the
    // other kinds go under a VoiceCircuit. The voices member has to be declared before rig,
    // because members are initialized in declaration order and rig's constructor takes the
    // pointer.
    explicit LfoRig(int32_t inKind = KestrelLfoKind::kGlobal, float inRate = 44100.0f)
        : voices(inKind == KestrelLfoKind::kGlobal ? nullptr : new bench::VoiceCircuit(1, 2)),
          rig(2, voices) {
        // Resetting the shared random state here keeps the random waves independent of which tests
        // ran earlier in the same process.
        AM_SharedRandom::reset();
        lfo = new AM_KestrelLFO(nullptr, inKind == KestrelLfoKind::kGlobal ? "LFOG: LfoG1" : "LFO1: Lfo1",
                                inKind);
        if (voices)
            voices->addAudioChild(lfo);
        else
            rig.add(lfo);
        rig.prepare(inRate, 0, 12); // rows beyond the output for modulation sources
        rig.useAllSources();
    }
    void set(const char *inKey, float inValue) { rig.set(lfo, inKey, inValue); }
    int row() const { return lfo->getFirstModSlot(); }
    KestrelLfoData &data() { return *lfo->data(); }
    // The cast is unchecked, so it holds only while the LFO's voice state really is a
    // KestrelLfoVoice.
    KestrelLfoVoice &voice() { return *static_cast<KestrelLfoVoice *>(lfo->getVoiceState()); }
    void start() { rig.voiceEvent(0, VoiceEvent::kStart); }
    // One block is 64 samples and adds 16 values, one for every 4 samples, so index i in out lies
    // about i * 4 / sampleRate seconds into a recording made at one rate.
    void run(int inBlocks) {
        for (int b = 0; b < inBlocks; ++b) {
            rig.runBlock();
            const float *values = rig.controlRow(row());
            out.insert(out.end(), values, values + kControlValuesPerBlock);
        }
    }
    // Rounds to the nearest whole block, so the recording can be up to half a block shorter or
    // longer than asked: one second at 44.1 kHz is 689.06 blocks and runs 689.
    void runSeconds(double inSeconds) {
        run(int(std::lround(inSeconds * rig.context().sampleRate / kBlockSamples)));
    }
    // Upward zero crossings per second over the recording from inFrom on.
    double frequency(size_t inFrom = 0) {
        int crossings = 0;
        // Starting at inFrom + 1 keeps the pair that straddles the join with an earlier recording
        // out of the count. The wave has to go below zero for a crossing to register, so a curve
        // that stays positive gives 0.
        for (size_t i = inFrom + 1; i < out.size(); ++i)
            crossings += out[i - 1] < 0.0f && out[i] >= 0.0f;
        // The duration comes from the number of values and the context's current sample rate, so
        // the stretch from inFrom on must have been recorded at that rate.
        return crossings / (double(out.size() - inFrom) * 4.0 / rig.context().sampleRate);
    }

    // Declared first, so it is constructed before the other members and destroyed after them, and
    // the floating-point mode covers the whole life of the rig.
    ScopedFlushDenormals flush;
    bench::VoiceCircuit *voices;
    bench::ModuleBench rig;
    AM_KestrelLFO *lfo;
    std::vector<float> out;
};

TEST(KestrelLFO, StoredTablesByKind) {
    std::vector<Row> rows = {
        {"Sync", "Sync", 0, -3, 23, 4, 0x4},         {"Trig", "Restart", 0, 0, 1, 0, 0x0},
        {"Wave", "Waveform", 0, 0, 8, 0, 0xa0},      {"Phse", "Phase", 1, 0, 100, 0, 0xb},
        {"VMet", "ValueMeter", 3, -1, 1, 0, 0x0},    {"Rate", "Rate", 1, 0, 200, 100, 0xb},
        {"Amp", "Amplitude", 1, 0, 100, 100, 0xb},   {"Slew", "SlewRate", 0, 0, 2, 1, 0x0},
        {"Nstp", "Num Steps", 0, 2, 32, 16, 0x0},    {"Stps", "Steps", 0x104, 0, 128, 1, 0x80},
        {"Run", "Running", 3, 0, 31, 0, 0x0},        {"UWv", "User Wave Mode", 0, 0, 1, 0, 0x0},
        {"USE", "UseStepEdit", 3, 0, 1, 0, 0x0},     {"Dly", "Delay", 1, 0, 100, 0, 0xf},
        {"DMS1", "DepthMod Src1", 0, 0, 7, 0, 0x10}, {"DMD1", "DepthMod Dpt1", 1, 0, 100, 0, 0xb},
        {"FMS1", "FreqMod Src1", 0, 0, 7, 0, 0x10},  {"FMD1", "FreqMod Dpt", 1, -100, 100, 0, 0xb},
    };
    AM_KestrelLFO perVoice(nullptr, "LFO1: Lfo1", 1);
    voicetest::expectTable(perVoice, rows);
    EXPECT_EQ(voicetest::valueNames(perVoice, 1), "free|gate");
    EXPECT_EQ(perVoice.getTypeFlags() & 0x1040020, 0x1040020);

    std::vector<Row> further = rows;
    // Kind 2 adds bar counts to the per-voice choices and puts gate at -1, so 0 still means free.
    // Code that sets Trig to 1 therefore gets gate on kind 1 but each bar on kind 2.
    further[1].min = -1, further[1].max = 32;
    AM_KestrelLFO kind2(nullptr, "LFO5: Lfo5", 2);
    voicetest::expectTable(kind2, further);
    const std::string furtherNames = voicetest::valueNames(kind2, 1);
    EXPECT_EQ(furtherNames.substr(0, 30), "gate|free|each bar|2 bars|3 ba");
    EXPECT_EQ(furtherNames.substr(furtherNames.size() - 15), "31 bars|32 bars");

    // The first 13 rows run from Sync to USE. The global kind ends there, without the fade-in
    // delay and the two modulation pairs.
    std::vector<Row> global(rows.begin(), rows.begin() + 13);
    global[1].max = 32;
    global[3].flags = 0xf;
    AM_KestrelLFO globalLfo(nullptr, "LFOG: LfoG1", 0);
    voicetest::expectTable(globalLfo, global);
    // The same mask as for the per-voice kind, but here the 0x40000 bit must be clear.
    EXPECT_EQ(globalLfo.getTypeFlags() & 0x1040020, 0x1000020);
    const std::string globalNames = voicetest::valueNames(globalLfo, 1);
    EXPECT_EQ(globalNames.substr(0, 21), "off|each bar|2 bars|3");
    const ValueNameList *names = nullptr;
    EXPECT_EQ(globalLfo.getValueNames(1, &names), 33);
    EXPECT_STREQ(names[32].name, "32 bars");

    EXPECT_EQ(voicetest::valueNames(perVoice, 0),
              "0.1s|1s|10s|1/64|1/32|1/16|1/8|1/4|1/2|1/1|1/32 dot|1/16 dot|1/8 dot|1/4 dot|1/2 dot|"
              "1/16 trip|1/8 trip|1/4 trip|1/2 trip|1/1 trip|2/1|3/1|4/1|5/1|6/1|7/1|8/1");
    EXPECT_EQ(voicetest::valueNames(perVoice, 2),
              "sine|triangle|saw up|saw down|sqr hi-lo|sqr lo-hi|rand hold|rand glide|user");
    EXPECT_EQ(voicetest::valueNames(perVoice, 7), "off|fast|slow");
    EXPECT_EQ(voicetest::valueNames(perVoice, 11), "steps|lines");

    ModSourceInfo info{};
    globalLfo.getModOutputName(0, &info);
    EXPECT_STREQ(info.name, "LfoG1");
    EXPECT_EQ(info.flags, 0xa0001);
    perVoice.getModOutputName(0, &info);
    EXPECT_EQ(info.flags, 0x8a0001);

    // The sync table in cycles per second (negative) and per quarter note.
    const double expected[27] = {10,       1,      0.1,  16,       8,        4,       2,
                                 1,        0.5,    0.25, 16 / 3.0, 8 / 3.0,  4 / 3.0, 2 / 3.0,
                                 1 / 3.0,  6,      3,    1.5,      0.75,     0.375,   0.125,
                                 1 / 12.0, 0.0625, 0.05, 1 / 24.0, 1 / 28.0, 0.03125};
    // Sync starts at -3, so the table index is s + 3: Sync 4, named 1/4, reads entry 7, which is
    // one cycle per quarter.
    for (int s = -3; s <= 23; ++s)
        EXPECT_DOUBLE_EQ(lfoSyncRate(s), expected[s + 3]) << s;
}

// The expected rates fit a factor of (Rate / 100) cubed on top of the sync rate. At 120 BPM, Sync
// 4 gives 2 Hz, so Rate 200 gives 2 * 8 = 16 Hz and Rate 50 gives 2 * 0.125 = 0.25 Hz.
TEST(KestrelLFO, RatesFromSyncTempoAndRate) {
    struct Case {
        int sync;
        float rate;
        double tempo, hertz;
    } cases[] = {
        {4, 100, 120, 2.0},   // "1/4": one cycle per quarter
        {4, 200, 120, 16.0},  // Rate 200: eight cycles per quarter
        {4, 50, 120, 0.25},   // Rate 50: an eighth of the speed
        {-3, 100, 60, 10.0},  // "0.1s" whatever the tempo
        {-3, 100, 180, 10.0}, //
        {3, 100, 90, 3.0},    // "1/8" at 90 BPM
        {4, 100, 0.0, 2.0},   // no usable tempo: 120
    };
    for (const Case &c : cases) {
        LfoRig lfo;
        lfo.rig.context().tempo = c.tempo;
        lfo.set("Sync", float(c.sync));
        lfo.set("Rate", c.rate);
        lfo.set("Slew", 0);
        // Ten seconds make one crossing worth 0.1 Hz, which is why the tolerance never goes below
        // that.
        lfo.runSeconds(10.0);
        EXPECT_NEAR(lfo.frequency(), c.hertz, std::max(0.1, c.hertz * 0.01)) << c.sync << " " << c.rate;
    }
}

// The rate's factors are kept between calls: Sync, the tempo and the sample rate moved between
// calls of one running LFO each give the rate they give a fresh one.
TEST(KestrelLFO, RateFollowsChangesBetweenCalls) {
    struct Step {
        int sync;
        double tempo, sampleRate, hertz;
    } steps[] = {
        {4, 120, 44100, 2.0},  // "1/4" at 120 BPM
        {3, 120, 44100, 4.0},  // Sync to "1/8"
        {3, 90, 44100, 3.0},   // the tempo to 90 BPM
        {3, 90, 96000, 3.0},   // another sample rate, the same rate in cycles per second
        {-3, 90, 96000, 10.0}, // "0.1s": no tempo
        {4, 0.0, 96000, 2.0},  // back to "1/4" without a usable tempo: 120
    };
    // The rig stays outside the loop on purpose. A fresh LFO for each step would have no kept
    // factors and could not show a stale one.
    LfoRig lfo;
    lfo.set("Slew", 0);
    for (const Step &step : steps) {
        AM_RenderContext &c = lfo.rig.context();
        // The tempo and the sample rate are each held in several context fields. They are changed
        // together so that the LFO sees one consistent setting whichever field it reads.
        c.tempo = c.effectiveTempo = step.tempo;
        c.sampleRate = float(step.sampleRate);
        c.sampleRateD = step.sampleRate;
        c.inverseSampleRate = float(1.0 / step.sampleRate);
        c.inverseSampleRateD = 1.0 / step.sampleRate;
        lfo.set("Sync", float(step.sync));
        const size_t from = lfo.out.size();
        lfo.runSeconds(10.0);
        // Ten seconds: a crossing more or less is 0.1 Hz.
        EXPECT_NEAR(lfo.frequency(from), step.hertz, std::max(0.11, step.hertz * 0.02))
            << step.sync << " at " << step.tempo << " BPM, " << step.sampleRate << " Hz";
    }
}

// The phase is rebuilt from the value index and compared point by point. The sine, the random
// waves and the user wave have tests of their own.
TEST(KestrelLFO, WavesAgainstTheirClosedForms) {
    struct Case {
        int wave;
        double (*shape)(double F);
    } cases[] = {
        {1, [](double F) { return 1.0 - std::fabs(F - 0.5) * 4.0; }},
        {2, [](double F) { return 2.0 * F - 1.0; }},
        {3, [](double F) { return 1.0 - 2.0 * F; }},
        {4, [](double F) { return F > 0.5 ? -1.0 : 1.0; }},
        {5, [](double F) { return F > 0.5 ? 1.0 : -1.0; }},
    };
    for (const Case &c : cases) {
        LfoRig lfo;
        lfo.set("Wave", float(c.wave));
        lfo.set("Slew", 0);
        lfo.set("Amp", 50);
        lfo.set("Phse", 25);
        lfo.runSeconds(1.3);
        const double M = 2.0 * 4.0 / 44100.0; // 2 Hz, one value per 4 samples
        int mismatches = 0;
        for (size_t j = 0; j < lfo.out.size(); ++j) {
            // The first recorded value is already one step past the start phase, hence j + 1. Phse
            // 25 supplies the 0.25 and Amp 50 the factor 0.5 below.
            double F = 0.25 + double(j + 1) * M;
            F -= std::floor(F);
            // Values next to a jump of the saws and squares may fall on either side.
            const double nearEdge = std::min({std::fabs(F), std::fabs(F - 0.5), std::fabs(1.0 - F)});
            if (nearEdge < 1e-4)
                continue;
            // Counting mismatches gives one failure per wave instead of thousands of lines.
            mismatches += std::fabs(lfo.out[j] - 0.5 * c.shape(F)) > 1e-4;
        }
        EXPECT_EQ(mismatches, 0) << c.wave;
    }
}

TEST(KestrelLFO, SineIsComputedPerSpanAndRamped) {
    LfoRig lfo;
    lfo.set("Slew", 0);
    lfo.runSeconds(1.0);
    // Only the last value of a block lies on the true sine, and the 15 before it are on a straight
    // ramp. In block 1 the end phase is 32 values * 8 / 44100 = 0.0058 cycles. The check skips
    // block 0.
    for (size_t block = 1; block < lfo.out.size() / 16; ++block) {
        const double F = double(block + 1) * 16.0 * 2.0 * 4.0 / 44100.0;
        EXPECT_NEAR(lfo.out[16 * block + 15], std::sin(2.0 * M_PI * F), 1e-4) << block;
        // Linear within the block.
        const float *v = &lfo.out[16 * block];
        EXPECT_NEAR(v[8] - v[7], v[15] - v[14], 1e-5);
    }
}

TEST(KestrelLFO, UserStepsOncePerCycle) {
    for (int mode : {0, 1}) {
        LfoRig lfo(KestrelLfoKind::kPerVoice);
        // The fifth step, 3.0, is out of range to show the clamp. It is never played, since Nstp
        // is set to 4 below.
        const float steps[32] = {0.5f, -0.5f, 1.0f, -1.0f, 3.0f};
        ASSERT_TRUE(lfo.rig.setComplex(lfo.rig.paramIndex(lfo.lfo, "Stps"), steps, sizeof steps));
        EXPECT_EQ(lfo.data().steps[4], 1.0f); // clamped when stored
        lfo.set("Wave", 8);
        EXPECT_EQ(lfo.data().useStepEdit, 1.0f);
        lfo.set("Nstp", 4);
        lfo.set("UWv", float(mode));
        lfo.set("Trig", 1);
        lfo.set("Slew", 0);
        lfo.start();
        // This rounds up to 1723 blocks, or 110272 samples, just past the five cycles' 110250. One
        // block fewer would end inside the fifth cycle, and the check on running below would still
        // find the first step.
        lfo.runSeconds(2.5); // five cycles
        const size_t perCycle = 44100 / 2 / 4;
        const float expected[5] = {0.5f, -0.5f, 1.0f, -1.0f, 0.5f};
        for (int cycle = 0; cycle < 5; ++cycle) {
            // Reads the middle of each cycle, far from the step changes, so the half value lost in
            // 44100 / 2 / 4 = 5512 does not matter.
            const float mid = lfo.out[cycle * perCycle + perCycle / 2];
            if (mode == 0) {
                EXPECT_EQ(mid, expected[cycle]) << cycle;
            } else {
                // "lines": halfway from the step before to this one.
                const float before = expected[(cycle + 3) % 4];
                EXPECT_NEAR(mid, 0.5f * (before + expected[cycle]), 0.01f) << cycle;
            }
        }
        EXPECT_EQ(lfo.data().running, 1.0f); // five cycles on: step 1 again
    }
    LfoRig lfo;
    lfo.set("Wave", 2);
    EXPECT_EQ(lfo.data().useStepEdit, 0.0f);
}

// Both coefficients are 2 sin(2 pi f / rate), with f at 80 Hz for slow and 1000 Hz for fast, so
// they must be derived again for each sample rate.
TEST(KestrelLFO, SlewFilterIsTheTwoPoleRecursion) {
    for (float rate : {44100.0f, 48000.0f}) {
        LfoRig lfo(KestrelLfoKind::kGlobal, rate);
        const double slow = 2.0 * std::sin(2.0 * M_PI * 80.0 / rate);
        const double fast = 2.0 * std::sin(2.0 * M_PI * 1000.0 / rate);
        EXPECT_NEAR(lfo.data().slowSlew, slow, 1e-6);
        EXPECT_NEAR(lfo.data().fastSlew, fast, 1e-6);
        if (rate == 44100.0f) {
            EXPECT_NEAR(lfo.data().slowSlew, 0.0228, 5e-5);
        }
    }
    // A square held high for 5 s: the step response of the filter from rest.
    LfoRig lfo;
    // At this rate the high half of the square lasts 5 s, so the 0.5 s recorded below sees a
    // constant input of 1.
    lfo.set("Sync", -1); // 0.1 cycles per second
    lfo.set("Wave", 4);
    lfo.set("Slew", 2);
    lfo.runSeconds(0.5);
    double low = 0.0, band = 0.0, worst = 0.0;
    const double h = lfo.data().slowSlew;
    for (float v : lfo.out) {
        // The order matters: low moves by the old band value, then band uses the new low. Swapping
        // the two lines gives a different recursion. It advances once per recorded value, not once
        // per sample.
        low += h * band;
        band += (1.0 - low - band) * h;
        worst = std::max(worst, std::fabs(v - low));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_NEAR(lfo.out.back(), 1.0f, 1e-3);                            // settled
    EXPECT_GT(*std::max_element(lfo.out.begin(), lfo.out.end()), 1.0f); // the two-pole overshoot
}

TEST(KestrelLFO, DelayFadesInAfterEachNote) {
    LfoRig lfo(KestrelLfoKind::kPerVoice);
    // The square is always at plus or minus full level, so its absolute value shows the fade
    // alone.
    lfo.set("Wave", 4);
    lfo.set("Slew", 0);
    lfo.set("Dly", 50); // 16 x 0.5^3 = 2 s
    lfo.start();
    lfo.runSeconds(3.0);
    auto level = [&lfo](double inSeconds) { return std::fabs(lfo.out[size_t(inSeconds * 44100 / 4)]); };
    EXPECT_NEAR(level(0.5), 0.25f, 0.01f);
    EXPECT_NEAR(level(1.0), 0.5f, 0.01f);
    EXPECT_NEAR(level(1.9), 0.95f, 0.01f);
    EXPECT_EQ(level(2.1), 1.0f);
    // Trig is still at its default, free, so the fade begins again on a note even when the phase
    // is not restarted.
    lfo.start(); // fades in again
    lfo.run(1);
    EXPECT_LT(std::fabs(lfo.out.back()), 0.01f);
}

TEST(KestrelLFO, NoteRestartsByTrig) {
    for (int trig : {0, 1}) {
        LfoRig lfo(KestrelLfoKind::kPerVoice);
        lfo.set("Trig", float(trig));
        lfo.start();
        // At 2 Hz this leaves the phase near 0.6, well clear of 0, so a restart is easy to tell
        // from a phase that carries on. One block after a restart it is only about 0.003.
        lfo.runSeconds(0.3);
        const double before = lfo.voice().phase;
        lfo.start();
        lfo.run(1);
        if (trig == 0)
            EXPECT_GT(lfo.voice().phase, before) << "free keeps its phase";
        else
            EXPECT_LT(lfo.voice().phase, 0.01) << "gate restarts";
    }
}

TEST(KestrelLFO, BarRestartsOfTheGlobalKind) {
    for (int bars : {1, 4}) {
        LfoRig lfo;
        lfo.set("Trig", float(bars));
        lfo.set("Sync", 10); // 2/3 cycle per quarter: bars and cycles do not line up
        std::vector<int> restarts;
        // A bar is 88200 samples or 1378.125 blocks, so restarts land 1378 or 1379 blocks apart
        // for one bar.
        for (int b = 0; b < 20 * 1378; ++b) { // 20 bars of 2 s at 120 BPM
            const double phase = lfo.voice().phase;
            lfo.rig.clearMessages();
            lfo.run(1);
            // The phase counts up without wrapping at whole cycles, so a drop can only mean a
            // restart. Clearing the messages before the block ties the count to this block alone.
            if (lfo.voice().phase < phase) {
                restarts.push_back(b);
                EXPECT_EQ(lfo.rig.countMessages(AM_Message_LfoCycle), 1);
                EXPECT_EQ(lfo.rig.messages().front().value, -1);
                EXPECT_TRUE(lfo.rig.context().barStartFlag);
            } else {
                EXPECT_EQ(lfo.rig.countMessages(AM_Message_LfoCycle), 0);
            }
        }
        ASSERT_GE(restarts.size(), 3u) << bars;
        for (size_t i = 1; i < restarts.size(); ++i)
            EXPECT_NEAR(restarts[i] - restarts[i - 1], bars * 1378.125, 1.0) << bars;
    }
}

// The phase is a running count; the shifted phase each call starts from is its fraction, so the
// cost and the pitch do not change with running time.
TEST(KestrelLFO, MillionBlocksLater) {
    LfoRig lfo;
    lfo.set("Wave", 2);
    lfo.set("Slew", 0);
    lfo.set("Sync", 0);   // 16 cycles per quarter
    lfo.set("Rate", 200); // x 8: 256 Hz
    lfo.set("Phse", 99);
    // The loop calls the LFO's process function directly, which bypasses the bench and leaves out
    // empty until the one-second run at the end.
    ModuleProcessContext *entry = lfo.rig.root().entryOf(lfo.lfo);
    ASSERT_NE(entry, nullptr);
    for (int b = 0; b < 1000000; ++b) {
        int start = 0, count = 4;
        entry->process(&start, &count, entry, &lfo.rig.context());
        // The loop does not go through runBlock, so it advances the chunk counter itself.
        ++lfo.rig.context().chunkCounter;
        // 4099 is prime, so the roughly 244 checks do not fall into step with a power-of-two
        // pattern.
        if (b % 4099 == 0) {
            // With this saw wave, running holds a fraction of a cycle. With the user wave in the
            // test above it holds a step index, so the range below 1 applies only here.
            ASSERT_GE(lfo.data().running, 0.0f);
            ASSERT_LT(lfo.data().running, 1.0f);
        }
    }
    // A million blocks last about 1451 s, which at 256 Hz is about 371500 cycles. A
    // single-precision count of that size could only move in steps of 1/32 cycle.
    EXPECT_GT(lfo.voice().phase, 3e5);
    lfo.runSeconds(1.0);
    EXPECT_NEAR(lfo.frequency(), 256.0, 1.0);
    for (float v : lfo.out)
        ASSERT_LE(std::fabs(v), 1.0f);
}

TEST(KestrelLFO, RandomGlideRestartsStayWithinTheAmplitude) {
    LfoRig lfo(KestrelLfoKind::kPerVoice);
    lfo.set("Wave", 7);
    lfo.set("Trig", 1);
    lfo.set("Slew", 0);
    lfo.set("Amp", 80);
    lfo.set("Sync", 0);
    lfo.set("Rate", 200);
    float peak = 0.0f;
    for (int note = 0; note < 1000; ++note) {
        lfo.start();
        lfo.out.clear();
        // Two blocks are about 0.74 of a cycle at 256 Hz, so each new note cuts a glide short. A
        // restart that picked up a wrong starting point or slope could leave the range.
        lfo.run(2);
        for (float v : lfo.out)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LE(peak, 0.8f);
    // The lower bound keeps the test from passing on an output that hardly moves.
    EXPECT_GT(peak, 0.6f);
    // Held values too.
    lfo.set("Wave", 6);
    for (int note = 0; note < 100; ++note) {
        lfo.start();
        lfo.out.clear();
        lfo.run(2);
        for (float v : lfo.out)
            ASSERT_LE(std::fabs(v), 0.8f);
    }
}

TEST(KestrelLFO, ModulatedDepthAndRate) {
    // Depth 100 from a source at 0.5 halves the output; a rate source at 1 with depth 100 turns
    // Rate 100 into 200: eight times the cycles.
    LfoRig lfo(KestrelLfoKind::kPerVoice);
    lfo.set("Slew", 0);
    lfo.set("Wave", 4);
    // The sources are written into the data as row numbers instead of going through DMS1 and FMS1,
    // so rows 10 and 11 filled below act as constant modulators.
    lfo.data().depthSource = 10;
    lfo.data().freqSource = 11;
    lfo.set("DMD1", 100);
    lfo.set("FMD1", 100);
    lfo.rig.fillRow(10, 0.5f);
    lfo.rig.fillRow(11, 1.0f);
    lfo.start();
    lfo.runSeconds(10.0);
    EXPECT_EQ(*std::max_element(lfo.out.begin(), lfo.out.end()), 0.5f);
    EXPECT_NEAR(lfo.frequency(), 16.0, 0.15);
}

TEST(KestrelLFO, UnusedOutputIsLeftAlone) {
    LfoRig lfo;
    lfo.rig.useNoSources();
    lfo.rig.fillRow(lfo.row(), 0.25f, 0);
    lfo.run(8);
    for (float v : lfo.out)
        EXPECT_EQ(v, 0.25f);
    // The phase must not move either: with no reader, the LFO skips its work entirely instead of
    // running on silently.
    EXPECT_EQ(lfo.voice().phase, 0.0);
}

} // namespace

} // namespace amkestrellfotest
