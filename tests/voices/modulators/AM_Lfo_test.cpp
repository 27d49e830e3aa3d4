// The cut-down synthesizer's LFO: stored tables per form, tempo-locked periods, rate control, the
// square's edge, bar and note restarts, the fade-in, the shared "single" curve, the output smoother
// against its recursion, the cycle messages and the per-value and three-output forms.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_Lfo.h"
#include "voices/VoiceTestSupport.h"

namespace amlfotest {

namespace {

using voicetest::Row;

// Holds one AM_Lfo on a module bench, either added directly as the global form or placed inside a
// voice circuit as the per-voice form. Tests set parameters by key, advance time with run, then
// read out, the live voice state or the recorded messages.
class LfoRig {
  public:
    explicit LfoRig(bool inPerVoice, float inRate = 48000.0f, int inVoices = 1, bool inMulti = false,
                    int inAlt = 0)
        : voices(inPerVoice ? new bench::VoiceCircuit(inVoices, 2) : nullptr), rig(2, voices) {
        lfo = new AM_Lfo(nullptr, inPerVoice ? "LFO1: Lfo1" : "LFOG: LfoG1", inPerVoice, inMulti);
        lfo->setAltProcess(inAlt);
        if (voices)
            voices->addAudioChild(lfo);
        else
            rig.add(lfo);
        rig.prepare(inRate, 0, 12);
        if (inPerVoice)
            set("DMD1", 0); // full depth without a depth source
    }
    void set(const char *inKey, float inValue) { rig.set(lfo, inKey, inValue); }
    int row() const { return lfo->getFirstModSlot(); }
    LfoData &data() { return *lfo->data(); }
    LfoVoice &voice(int inVoice = 0) { return *static_cast<LfoVoice *>(lfo->voiceStateOf(inVoice)); }
    // Copies the LFO's control row after each block, since the next block reuses it. One control
    // value stands for 4 samples, so a full block of 4 chunks adds 16 values to out.
    void run(int inBlocks, int inChunks = kChunksPerBlock) {
        for (int b = 0; b < inBlocks; ++b) {
            rig.runBlock(0, inChunks);
            const float *values = rig.controlRow(row());
            out.insert(out.end(), values, values + 4 * inChunks);
        }
    }
    void runSeconds(double inSeconds) {
        run(int(std::lround(inSeconds * rig.context().sampleRate / kBlockSamples)));
    }
    // Mean period in seconds between upward zero crossings.
    double period() {
        std::vector<size_t> ups;
        for (size_t i = 1; i < out.size(); ++i)
            if (out[i - 1] < 0.0f && out[i] >= 0.0f)
                ups.push_back(i);
        // With no crossing at all, size() - 1 would wrap around. The 0 returned here misses the
        // expected periods, so a flat output fails the test.
        if (ups.size() < 2)
            return 0.0;
        // n crossings enclose n - 1 cycles. 6000 control values per cycle give 6000 * 4 / 48000 =
        // 0.5 s.
        return double(ups.back() - ups.front()) / double(ups.size() - 1) * 4.0 / rig.context().sampleRate;
    }
    // Runs processSingle for one voice directly, as a voice circuit's span does.
    void runVoice(int inVoice) {
        // Fields not set below are zero. runVoice adds nothing to out and leaves the chunk counter
        // alone, so its caller has to step the counter.
        ModuleProcessContext entry{};
        entry.voiceState = lfo->voiceStateOf(inVoice);
        entry.data = lfo->getData();
        entry.object = lfo;
        entry.voice = uint8_t(inVoice);
        int start = 0, count = kChunksPerBlock;
        lfo->getProcessFunction (&rig.context())(&start, &count, &entry, &rig.context());
    }

    // Declared first, so it is constructed before the bench and destroyed after it: the mode
    // covers the rig's whole life.
    ScopedFlushDenormals flush;
    // Must stay ahead of rig, because members are initialised in declaration order and rig's
    // initialiser reads this pointer. Null in the global form.
    bench::VoiceCircuit *voices;
    bench::ModuleBench rig;
    AM_Lfo *lfo;
    std::vector<float> out;
};

TEST(Lfo, StoredTablesPerForm) {
    // The last two columns are default and flags. The global and multi tables below are copies
    // with only their differences changed, so an edit here reaches them too.
    std::vector<Row> perVoice = {
        {"Sync", "Sync", 0, -3, 23, 2, 0x4},
        {"Trig", "Restart", 0, 0, 3, 1, 0x0},
        {"Wave", "Waveform", 0, 0, 7, 1, 0x20},
        {"Phse", "Phase", 1, 0, 100, 0, 0xb},
        {"VMet", "ValueMeter", 3, -1, 1, 0, 0x0},
        {"Dly", "Delay", 1, 0, 100, 0, 0xf},
        {"DMS1", "DepthMod Src1", 0, 0, 0, 0, 0x60010},
        {"DMD1", "DepthMod Dpt1", 1, 0, 100, 100, 0xb},
        {"Rate", "Rate", 1, -5, 5, 0, 0xb},
        {"FMS1", "FreqMod Src1", 0, 0, 0, 0, 0x10},
        {"FMD1", "FreqMod Dpt", 1, -5, 5, 0, 0xb},
    };
    AM_Lfo lfo1(nullptr, "LFO1: Lfo1", true, false);
    voicetest::expectTable(lfo1, perVoice);
    EXPECT_EQ(lfo1.getTypeFlags() & 0x1040020, 0x1040020);
    EXPECT_EQ(voicetest::valueNames(lfo1, 1), "sync|gate|single|random");
    EXPECT_EQ(voicetest::valueNames(lfo1, 2),
              "sine|triangle|saw up|saw down|sqr hi-lo|sqr lo-hi|rand hold|rand glide");
    const std::string sync = voicetest::valueNames(lfo1, 0);
    EXPECT_EQ(sync.substr(0, 25), "0.1s|1s|10s|1/64|1/32|1/1");
    EXPECT_EQ(std::count(sync.begin(), sync.end(), '|'), 26);

    // Another name takes other defaults, and the first instance keeps its own.
    AM_Lfo other(nullptr, "LFO: Voice Lfo", true, false);
    EXPECT_EQ(other.getParamInfo(0)->defaultValue, 6.0f);
    EXPECT_EQ(other.getParamInfo(7)->defaultValue, 0.0f);
    // Reading the first instance again after the second was built catches defaults stored in a
    // table that instances share.
    EXPECT_EQ(lfo1.getParamInfo(0)->defaultValue, 2.0f);
    EXPECT_EQ(lfo1.getParamInfo(7)->defaultValue, 100.0f);

    std::vector<Row> global(perVoice.begin(), perVoice.begin() + 5);
    global[1] = {"Trig", "Restart", 0, 0, 32, 0, 0x0};
    global[3].flags = 0xf;
    AM_Lfo lfoG(nullptr, "LFOG: LfoG1", false, false);
    voicetest::expectTable(lfoG, global);
    const std::string bars = voicetest::valueNames(lfoG, 1);
    EXPECT_EQ(bars.substr(0, 22), "off|each bar|2 bars|3 ");
    EXPECT_EQ(bars.substr(bars.size() - 7), "32 bars");

    std::vector<Row> multi = perVoice;
    multi[1].flags = 0x4;
    multi[2] = {"Sym", "Symmetry", 1, 0, 100, 50, 0xf};
    multi[3].flags = multi[7].flags = multi[8].flags = multi[10].flags = 0xf;
    multi[9].flags = 0x14;
    multi[7].def = 0;
    multi[0].def = 6;
    multi[6].flags = 0x60014;
    AM_Lfo multiLfo(nullptr, "LFO: Multi", true, true);
    voicetest::expectTable(multiLfo, multi);
    ModSourceInfo info{};
    multiLfo.getModOutputName(2, &info);
    EXPECT_STREQ(info.name, "Multi Rnd");
    EXPECT_EQ(info.flags, 0x80001);
    multiLfo.getModOutputName(0, &info);
    EXPECT_EQ(info.flags, 0x880001);
}

TEST(Lfo, TempoLockedPeriodAndRate) {
    struct Case {
        float rate;
        double period;
    };
    // At 120 BPM a quarter note lasts 0.5 s. One step of rate doubles or halves the frequency, so
    // 1 gives 0.25 s and -1 gives 1 s.
    for (const Case c : {Case{0, 0.5}, Case{1, 0.25}, Case{-1, 1.0}}) {
        LfoRig lfo(false);
        lfo.set("Sync", 4); // "1/4": one cycle per quarter note
        lfo.set("Wave", LfoWave::kSine);
        lfo.data().rate = c.rate; // the global form has no rate row
        lfo.runSeconds(8.0);
        EXPECT_NEAR(lfo.period(), c.period, 0.002 * c.period) << c.rate;
    }
    EXPECT_NEAR(lfoSyncRate(-3), 10.0, 0.0);
    EXPECT_NEAR(lfoSyncRate(23), 1.0 / 32, 0.0);
}

TEST(Lfo, FastestRateDoesNotDependOnHostBlocks) {
    // The per-call limit is per chunk: blocks of one chunk and of four advance alike.
    for (int chunks : {1, 4}) {
        LfoRig lfo(false);
        lfo.set("Sync", 0); // 1/64 at a very fast tempo
        lfo.rig.context().tempo = 960.0;
        // Both passes cover 16 chunks. Without a limit, 1/64 at 960 BPM is 256 cycles per second,
        // or 256 * 16 / 48000 = 0.085 cycles per chunk. The limit holds that to 0.025, so the
        // phase ends at 0.4 and has not wrapped.
        lfo.run(16 / chunks, chunks);
        EXPECT_NEAR(lfo.voice().phase, 16 * 0.025 * kChunksPerBlock / 4, 1e-9) << chunks;
    }
}

TEST(Lfo, SquareEdgeAtHalfCycle) {
    for (const auto &[wave, expected] :
         {std::pair{LfoWave::kSquareHiLo, 1.0f}, {LfoWave::kSquareLoHi, -1.0f}}) {
        LfoRig lfo(false, 65536.0f);
        lfo.set("Sync", -2); // one cycle per second: 2^-10 of a cycle per block
        lfo.set("Wave", wave);
        // Starts one block short of the middle. These values are exact in binary, so the phase
        // lands on 0.5 itself, where the wave must still have its first-half level.
        lfo.voice().phase = 0.5 - 1.0 / 1024;
        lfo.run(1);
        EXPECT_EQ(lfo.voice().phase, 0.5);
        EXPECT_EQ(lfo.voice().lastTarget, expected);
    }
}

TEST(Lfo, GlobalRestartsEachBar) {
    LfoRig lfo(false);
    lfo.set("Sync", -1); // 10 s per cycle: no wrap of its own in two bars
    lfo.set("Trig", 1);  // "each bar"
    const double perBlock = 0.1 * 64 / 48000.0;
    int restarts = 0;
    for (int b = 0; b < 4000; ++b) {
        lfo.run(1);
        if (lfo.rig.context().barStartFlag) {
            ++restarts;
            // The restart comes before the block's own advance, which leaves exactly one block's
            // step. Without a restart, the 1500 blocks of a bar would bring the phase to 0.2.
            EXPECT_NEAR(lfo.voice().phase, perBlock, 1e-12);
        }
    }
    EXPECT_EQ(restarts, 2); // bars of 2 s at 120 BPM in 5.3 s
}

TEST(Lfo, FadeInAndRestartsPerVoice) {
    LfoRig lfo(true);
    lfo.set("Dly", 0);
    lfo.rig.voiceEvent(0, VoiceEvent::kStart);
    EXPECT_EQ(lfo.voice().fade, 0.0f);
    lfo.run(1);
    EXPECT_EQ(lfo.voice().fade, 1.0f);

    lfo.set("Dly", 50); // D = 0.5: 4 D^3 fs = 24000 control values to full, 2 s
    lfo.rig.voiceEvent(0, VoiceEvent::kStart);
    // 187.5 blocks truncate to 187, which is 2992 control values: 2992 / 24000 = 0.1247, within
    // the tolerance.
    lfo.run(int(0.25 * 48000 / 64));
    EXPECT_NEAR(lfo.voice().fade, 0.125f, 0.001f);

    // "sync" locks the phase to the song position: 1.25 quarter notes at one cycle per quarter.
    lfo.set("Trig", LfoRestart::kSync);
    lfo.set("Sync", 4);
    lfo.rig.context().position = 1.25;
    lfo.rig.voiceEvent(0, VoiceEvent::kStart);
    lfo.run(1);
    EXPECT_NEAR(lfo.voice().phase, 0.25 + 2.0 * 64 / 48000, 1e-12);
}

TEST(Lfo, SingleModeSharesOneCurve) {
    LfoRig lfo(true, 48000.0f, 4);
    lfo.set("Trig", LfoRestart::kSingle);
    lfo.set("Wave", LfoWave::kSawUp);
    lfo.set("Sync", 4);
    EXPECT_TRUE(lfo.lfo->isFreeRunning());
    lfo.lfo->receive(nullptr, AM_Message_FirstVoiceStarted, 0, nullptr);
    for (int v = 0; v < 4; ++v)
        lfo.rig.voiceEvent(v, VoiceEvent::kStart);
    float *row = lfo.rig.controlRow(lfo.row());
    for (int b = 0; b < 200; ++b) {
        lfo.runVoice(0);
        const float first = row[15];
        for (int v = 1; v < 4; ++v) {
            // A marker outside the wave's range. The row is shared, so without it voice 0's
            // leftover value would pass for the output of voice v.
            row[15] = 99.0f;
            lfo.runVoice(v);
            EXPECT_EQ(row[15], first) << v;
        }
        // Voices run at an unchanged counter reuse the curve. Stepping it only after the last
        // voice, by the block's 4 chunks, lets the curve move on once per block.
        lfo.rig.context().chunkCounter += 4;
    }
    // Voice 0's state alone moved, once per chunk counter.
    EXPECT_NEAR(lfo.voice(0).phase, 200 * 2.0 * 64 / 48000, 1e-9);
    EXPECT_EQ(lfo.voice(1).phase, 0.0);
}

TEST(Lfo, SmootherFollowsItsRecursion) {
    LfoRig lfo(false);
    lfo.set("Sync", -1);
    lfo.set("Wave", LfoWave::kSquareHiLo); // a step from 0 to +1
    lfo.run(40);
    // The state-variable filter coefficient 2 sin(pi f / fs) for 20 Hz at the control rate of
    // 12000 values per second, about 0.0105.
    const double c = 2.0 * std::sin(80.0 * std::numbers::pi / 48000.0);
    double out = 0, velocity = 0, L = 0;
    for (size_t i = 0; i < lfo.out.size(); ++i) {
        // The target is approached in a straight line over the first block's 16 values and then
        // stays at 1: 40 blocks last 53 ms, far short of the square's edge at 5 s.
        if (i < 16)
            L = double(i + 1) / 16;
        // The order is part of the recursion: out takes the old velocity, then velocity takes the
        // new out. The first output is therefore 0 although L is already 1/16.
        out += c * velocity;
        velocity += (L - out - velocity) * c;
        ASSERT_NEAR(lfo.out[i], out, 2e-5) << i;
    }
    EXPECT_EQ(lfo.data().valueMeter, lfo.out.back());
}

TEST(Lfo, OneCycleMessagePerCycle) {
    LfoRig lfo(true);
    lfo.set("Sync", 4);
    lfo.rig.voiceEvent(0, VoiceEvent::kStart);
    lfo.runSeconds(10.0);
    // Two cycles per second for 10 s. The loop below checks every recorded message, whatever its
    // kind.
    EXPECT_EQ(lfo.rig.countMessages(AM_Message_LfoCycle), 20);
    for (const auto &m : lfo.rig.messages())
        EXPECT_EQ(m.value, 0);
}

TEST(Lfo, PerValueAndThreeOutputForms) {
    LfoRig alt(false, 48000.0f, 1, false, 1);
    alt.set("Sync", 4);
    alt.set("Wave", LfoWave::kSawUp);
    alt.runSeconds(2.1);
    // 2.1 s is 4.2 cycles: four wraps, and middles passed at 0.5, 1.5, 2.5 and 3.5 cycles.
    EXPECT_EQ(alt.rig.countMessages(AM_Message_LfoCycle), 4);
    EXPECT_EQ(alt.rig.countMessages(AM_Message_LfoHalfCycle), 4);
    // The saw climbs 2 per cycle at 2 cycles per second, about 0.00033 per value. The first 50
    // values stay well clear of the wrap at 6000.
    for (size_t i = 1; i < 50; ++i) // unsmoothed: the ramp itself
        EXPECT_NEAR(alt.out[i] - alt.out[i - 1], 2.0 * 2.0 * 4 / 48000, 1e-5);

    LfoRig multi(false, 48000.0f, 1, true);
    multi.set("Sync", 4);
    multi.set("Sym", 25);
    std::vector<float> tri, sqr;
    for (int b = 0; b < 375; ++b) { // one cycle
        multi.rig.runBlock();
        for (int j = 0; j < 16; ++j) {
            tri.push_back(multi.rig.controlRow(multi.row())[j]);
            sqr.push_back(multi.rig.controlRow(multi.row() + 1)[j]);
        }
    }
    // The square output is negative for the Sym share of the cycle, so a quarter of the values
    // must be below zero.
    const auto rising = std::count_if(sqr.begin(), sqr.end(), [](float s) { return s < 0; });
    EXPECT_NEAR(double(rising) / sqr.size(), 0.25, 0.01);
    EXPECT_NEAR(*std::max_element(tri.begin(), tri.end()), 1.0f, 1e-3f);
    EXPECT_NEAR(*std::min_element(tri.begin(), tri.end()), -1.0f, 1e-3f);
    EXPECT_EQ(multi.rig.countMessages(AM_Message_LfoHalfCycle), 1);
}

} // namespace

} // namespace amlfotest
