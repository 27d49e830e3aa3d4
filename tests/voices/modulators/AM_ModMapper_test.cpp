// The modulation mapper: its stored table, the step chosen in each mode, the smoother's
// coefficient, the band-limited tables against a direct DFT, and an output nobody uses.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/AM_SharedRandom.h"
#include "foundation/AM_AudioThreadLog.h"
#include "platform/FloatingPointMode.h"
#include "support/LogCapture.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_ModMapper.h"
#include "voices/VoiceTestSupport.h"

namespace {

// Two modulation sources the bench writes: a bipolar one and a unipolar one.
class TestSources : public AM_AudioObject {
  public:
    TestSources() : AM_AudioObject(nullptr, "Src: Sources") { setup(AM_Type_ModSource, 0, 0, 2, 2); }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
    // The base call comes first so that the flags written here are the ones that remain. They are
    // the only thing that tells the two outputs apart: output 0 is the bipolar one.
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override {
        AM_AudioObject::getModOutputName(inOutput, outInfo);
        outInfo->flags = inOutput == 0 ? 0xa0001 : 0x90000;
    }
    int bipolarRow() const { return getFirstModSlot(); }
    // The outputs take neighbouring rows in output order, so this offset has to agree with the
    // flags chosen per output number above.
    int unipolarRow() const { return getFirstModSlot() + 1; }
};

class MapperRig {
  public:
    explicit MapperRig(int inVoices = 1, float inRate = 44100.0f)
        : voices(new bench::VoiceCircuit(inVoices, 2)), rig(2, voices) {
        // Restarts the shared generator before the modules exist, so that draws do not depend on
        // tests that ran earlier.
        AM_SharedRandom::reset();
        sources = new TestSources;
        voices->addAudioChild(sources);
        mapper = new AM_ModMapper(nullptr, "MMap1: MMap1");
        voices->addAudioChild(mapper);
        rig.prepare(inRate);
        rig.useAllSources();
        // Replaces the random initial steps, so it has to follow prepare. Each output then names
        // the step it came from: 0.5 is step 64. Every k / 128 is exact in a float, which lets the
        // tests compare with EXPECT_EQ.
        for (int k = 0; k < 128; ++k)
            data().steps[k] = float(k) / 128.0f; // step k is k / 128
    }
    void set(const char *inKey, float inValue) { rig.set(mapper, inKey, inValue); }
    ModMapperData &data() { return *mapper->data(); }
    ModMapperVoice &voice(int inVoice = 0) {
        return *static_cast<ModMapperVoice *>(mapper->voiceStateOf(inVoice));
    }
    // Renders one block and returns the mapper's live control row, 16 values long. Read it before
    // running another block, which writes to the same row.
    const float *run() {
        rig.runBlock();
        return rig.controlRow(mapper->getFirstModSlot());
    }

    // Declared first, so the mode is set before any module is built and lasts until the other
    // members are gone.
    ScopedFlushDenormals flush;
    // Must stay declared before rig, whose initializer reads this pointer; members are initialized
    // in declaration order.
    bench::VoiceCircuit *voices;
    bench::ModuleBench rig;
    TestSources *sources;
    AM_ModMapper *mapper;
};

TEST(ModMapper, StoredTable) {
    AM_ModMapper mapper(nullptr, "MMap1: MMap1");
    // The ranges have to agree with the checks below: Mode's 0 to 3 with four names, Num's 0 to 17
    // with eighteen step counts. The 512 of Stps is 128 floats of 4 bytes.
    voicetest::expectTable(mapper, {
                                       {"Mode", "Mode", 0, 0, 3, 3, 0x0},
                                       {"MSrc", "MSrc", 0, 0, 0, 0, 0x10},
                                       {"Stps", "Steps", 0x104, 0, 512, 1, 0x80},
                                       {"Run", "Running", 3, 0, 127, 0, 0x0},
                                       {"Num", "Number", 0, 0, 17, 17, 0x80},
                                   });
    EXPECT_EQ(voicetest::valueNames(mapper, 0), "Key|Map Smooth|Map Quantize|Alternate");
    EXPECT_EQ(voicetest::valueNames(mapper, 4), "2|3|4|5|6|7|8|9|10|11|12|16|24|32|48|64|96|128");
    // Num is an index, not a count, and the list stops being consecutive after index 10: index 11
    // gives 16 steps and index 17 gives 128.
    const int counts[18] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96, 128};
    for (int num = 0; num < 18; ++num)
        EXPECT_EQ(modMapperStepCount(num), counts[num]);
    ModSourceInfo info{};
    mapper.getModOutputName(0, &info);
    EXPECT_STREQ(info.name, "MMap1");
    EXPECT_EQ(info.flags, 0xa0001);
    // Only these two bits are compared; the others may change without failing the test.
    EXPECT_EQ(mapper.getTypeFlags() & 0x40020, 0x40020);
}

TEST(ModMapper, InitialStepsAreRandomWithinRange) {
    AM_SharedRandom::reset();
    bench::ModuleBench rig(2);
    auto *mapper = new AM_ModMapper(nullptr, "MMap1: MMap1");
    rig.add(mapper);
    rig.prepare();
    // Start at the opposite ends of the range, so that the first step already replaces both.
    float low = 1, high = -1;
    for (float step : mapper->data()->steps) {
        low = std::min(low, step);
        high = std::max(high, step);
    }
    EXPECT_GE(low, -1.0f);
    EXPECT_LT(high, 1.0f);
    // Catches a table left at zero or drawn from too narrow a range. With 128 even draws, missing
    // the lowest tenth has a chance of about one in a million, and the reset makes the draw
    // repeatable.
    EXPECT_LT(low, -0.8f);
    EXPECT_GT(high, 0.8f);
}

TEST(ModMapper, ModeTable) {
    struct Case {
        const char *what;
        // num is the stored index: 0 means 2 steps, 2 means 4, 10 means 12 and 17 means 128.
        int mode, num;
        bool bipolar;
        // A unipolar value is scaled by the step count, a bipolar one is first moved from -1..1 to
        // 0..1. Unipolar 0.5 and bipolar 0 therefore both reach step 64 of 128, while 1.0 gives
        // 128 and is held at 127.
        float source;
        // Matters in mode 0 only, where it is taken modulo the step count: 64 with 12 steps gives
        // 4, and 200 with 128 steps gives 72.
        int key;
        int step; // expected step index
    } cases[] = {
        {"key even, 2 steps", 0, 0, false, 0, 60, 0},
        {"key odd, 2 steps", 0, 0, false, 0, 61, 1},
        {"key mod 12", 0, 10, false, 0, 64, 4},
        {"key 200 wraps in 0..127", 0, 17, false, 0, 200, 200 & 127},
        {"quantize E = 128", 2, 17, false, 1.0f, 60, 127},
        {"quantize E = 64", 2, 17, false, 0.5f, 60, 64},
        {"quantize bipolar 0", 2, 17, true, 0.0f, 60, 64},
        {"quantize below", 2, 17, false, -0.5f, 60, 0},
        {"smooth bipolar -1", 1, 17, true, -1.0f, 60, 0},
        {"smooth E = 128", 1, 17, false, 1.0f, 60, 127},
        {"smooth 4 steps", 1, 2, false, 0.5f, 60, 2},
    };
    for (const Case &c : cases) {
        MapperRig m;
        m.set("Mode", float(c.mode));
        m.set("Num", float(c.num));
        const int row = c.bipolar ? m.sources->bipolarRow() : m.sources->unipolarRow();
        // The row number goes straight into the module's data, not through set.
        m.data().source = row;
        m.rig.fillRow(row, c.source);
        // The start supplies the key and lets the output begin at the mapped value. Without it the
        // smoother would still be gliding and the exact comparison could not hold.
        m.rig.voiceEvent(0, VoiceEvent::kStart, 1.0f, float(c.key));
        const float *out = m.run();
        EXPECT_EQ(out[15], float(c.step) / 128.0f) << c.what;
        // The running value reports the step index itself, not the content of that step.
        EXPECT_EQ(m.data().running, float(c.step)) << c.what;
    }
    // Between two steps, interpolated.
    MapperRig m;
    m.set("Mode", 1);
    m.set("Num", 2); // 4 steps
    m.data().source = m.sources->unipolarRow();
    // Four steps times 0.375 is 1.5, halfway between the contents 1/128 and 2/128.
    m.rig.fillRow(m.sources->unipolarRow(), 0.375f); // E = 1.5
    m.rig.voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f);
    EXPECT_FLOAT_EQ(m.run()[15], 1.5f / 128.0f);
    // Just below 0: stays at step 0, never beyond it.
    m.rig.fillRow(m.sources->unipolarRow(), -0.1f);
    // Makes a wrong blend visible: E is -0.4 here, so extending the line through steps 0 and 1
    // would give -0.4 instead of 0.
    m.data().steps[1] = 1.0f;
    m.rig.voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f);
    EXPECT_EQ(m.run()[15], 0.0f);
}

TEST(ModMapper, AlternateTakesTheNextStepForEachVoice) {
    MapperRig m(3);
    m.set("Mode", 3);
    m.run(); // the reset's restarts take steps 1, 2, 3
    EXPECT_EQ(m.voice(0).rotationStep, 1);
    EXPECT_EQ(m.voice(2).rotationStep, 3);
    // Notes go to voices 0, 1, 2, 0, 1 and take steps 4 to 8, so the counter belongs to the module
    // and not to a voice.
    for (int note = 0; note < 5; ++note) {
        m.rig.voiceEvent(note % 3, VoiceEvent::kStart);
        m.run();
        EXPECT_EQ(m.voice(note % 3).rotationStep, 4 + note);
        EXPECT_EQ(m.voice(note % 3).output, float(4 + note) / 128.0f);
    }
    m.set("Num", 0); // two steps: the shared counter goes on
    m.rig.voiceEvent(0, VoiceEvent::kStart);
    m.run();
    // Three restarts and five notes came before, so this is the ninth start; modulo two steps it
    // lands on step 1.
    EXPECT_EQ(m.voice(0).rotationStep, 9 % 2);
}

TEST(ModMapper, DrawnStepsAreClamped) {
    MapperRig m;
    std::vector<float> steps(128, 0.5f);
    steps[3] = 1.5f;
    steps[4] = -7.0f;
    // A NaN fails every comparison, so an ordinary clamp would let it through; it has to be turned
    // into 0 separately.
    steps[5] = std::nanf("");
    // Goes through the storing path, since that is where the values are limited. The size is in
    // bytes.
    ASSERT_TRUE(m.rig.setComplex(m.rig.paramIndex(m.mapper, "Stps"), steps.data(), 512));
    EXPECT_EQ(m.data().steps[3], 1.0f);
    EXPECT_EQ(m.data().steps[4], -1.0f);
    EXPECT_EQ(m.data().steps[5], 0.0f);
}

TEST(ModMapper, SmootherCoefficientFollowsTheRate) {
    MapperRig m;
    m.run();
    EXPECT_FLOAT_EQ(m.data().coefficient, float(2.0 * std::sin(2000.0 * std::numbers::pi / 44100.0)));
    AM_RenderContext &context = m.rig.context();
    // The context keeps the rate and its inverse in both float and double, so all four are changed
    // together, and before the reset that hands them to the modules. The coefficient falls from
    // about 0.284 to 0.131.
    context.sampleRate = 96000.0f;
    context.inverseSampleRate = 1.0f / 96000.0f;
    context.sampleRateD = 96000.0;
    context.inverseSampleRateD = 1.0 / 96000.0;
    m.rig.root().resetAll(&context);
    m.run();
    EXPECT_FLOAT_EQ(m.data().coefficient, float(2.0 * std::sin(2000.0 * std::numbers::pi / 96000.0)));

    // A step of the mapped value: the two-pole recursion from rest at the old value.
    m.set("Mode", 2);
    m.data().source = m.sources->unipolarRow();
    m.rig.fillRow(m.sources->unipolarRow(), 0.0f);
    m.rig.voiceEvent(0, VoiceEvent::kStart);
    m.run();
    // No start event this time: the smoother has to glide from 0 towards step 127 instead of
    // jumping.
    m.rig.fillRow(m.sources->unipolarRow(), 1.0f);
    const float *out = m.run();
    double low = 0.0, band = 0.0;
    const double c = m.data().coefficient, target = 127.0 / 128.0;
    // The order mirrors the recursion: low moves by the previous band, is compared, and only then
    // is band updated. The first output is therefore still 0 and the second about 0.017.
    for (int k = 0; k < 16; ++k) {
        low += c * band;
        EXPECT_NEAR(out[k], low, 1e-6) << k;
        band += (target - low - band) * c;
    }
}

// Magnitudes of the direct DFT of a 2048-point table, bins 0..1024.
std::vector<double> magnitudes(const float *inTable) {
    constexpr int N = AM_ModMapper::kMapPoints;
    std::vector<double> cosine(N), sine(N), result(N / 2 + 1);
    for (int n = 0; n < N; ++n) {
        cosine[n] = std::cos(2.0 * std::numbers::pi * n / N);
        sine[n] = std::sin(2.0 * std::numbers::pi * n / N);
    }
    for (int k = 0; k <= N / 2; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < N; ++n) {
            // Folds the angle into one period of the tables, which works because N is a power of
            // two: k = 3, n = 1000 gives 3000, hence entry 952. The largest product, 1024 * 2047,
            // fits an int.
            const int index = (k * n) & (N - 1);
            re += inTable[n] * cosine[index];
            im -= inTable[n] * sine[index];
        }
        result[k] = std::hypot(re, im);
    }
    return result;
}

TEST(ModMapper, BandLimitedTablesAgainstADirectDft) {
    for (bool newConvention : {false, true}) {
        MapperRig m;
        // Set before the block that builds the tables; both conventions must lead to the same
        // results.
        m.rig.newFFTConvention = newConvention;
        AM_SharedRandom::reset();
        for (float &step : m.data().steps)
            step = AM_SharedRandom::next(-1.0f, 1.0f);
        m.set("Num", 12); // 24 steps: a staircase rich in harmonics
        EXPECT_EQ(m.mapper->mapTable(0), nullptr);
        m.mapper->allocateMapTable();
        LogCapture log;
        // Moves lines left from earlier work into the log and drops them, so the count below
        // covers this build alone.
        AM_AudioThreadLog::flush();
        log.clear();
        m.rig.useNoSources(); // built whether or not the output is used
        m.run();
        EXPECT_EQ(AM_AudioThreadLog::flush(), 1);
        EXPECT_TRUE(log.contains("AM_ModMapperProcedure doing a tapable map! 24"));
        m.run();
        EXPECT_EQ(AM_AudioThreadLog::flush(), 0); // built once per change

        const float *full = m.mapper->mapTable(0);
        // Integer division spreads 24 steps over 2048 points unevenly: step 0 covers points 0 to
        // 85, step 1 points 86 to 170.
        for (int k = 0; k < 2048; ++k)
            ASSERT_EQ(full[k], m.data().steps[k * 24 / 2048]) << k;
        float peak = 0;
        for (int k = 0; k < 2048; ++k)
            peak = std::max(peak, std::fabs(full[k]));
        for (int t = 1; t <= 9; ++t) {
            const float *table = m.mapper->mapTable(t);
            float tablePeak = 0;
            for (int k = 0; k < 2048; ++k)
                tablePeak = std::max(tablePeak, std::fabs(table[k]));
            EXPECT_NEAR(tablePeak, peak, 1e-6f) << t;
            const std::vector<double> spectrum = magnitudes(table);
            const double top = *std::max_element(spectrum.begin(), spectrum.end());
            // Each further table halves the highest bin kept: 512 for table 1, down to 2 for table
            // 9.
            const int limit = 1 << (10 - t);
            double above = 0;
            for (int k = limit + 1; k <= 1024; ++k)
                above = std::max(above, spectrum[k]);
            // Relative to the strongest bin, because the tables are rescaled to the full table's
            // peak; the margin leaves room for float rounding.
            EXPECT_LT(above, 1e-4 * top) << "table " << t;
            EXPECT_GT(spectrum[1], 1e-3 * top) << "table " << t; // the fundamental stays
        }
    }
}

TEST(ModMapper, UnusedOutputIsLeftAlone) {
    MapperRig m;
    m.rig.useNoSources();
    m.rig.fillRow(m.mapper->getFirstModSlot(), 0.25f, 0);
    const float *out = m.run();
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(out[k], 0.25f);
    // The restart stays pending while nobody uses the output.
    EXPECT_EQ(m.voice().restartFlag, 1);
}

} // namespace
