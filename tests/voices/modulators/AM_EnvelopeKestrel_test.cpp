// The envelope: its stored table, stage lengths from the time-base formulas, curve shapes against
// their closed forms, velocity and key scaling, the sustain modes, start-from-level, and an output
// nobody uses.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/VoiceTestSupport.h"

namespace {

using voicetest::Row;

enum TimeBase { k8sX, k16sX, k10s, kQuarter, kWhole, kFourBars };

class EnvelopeRig {
  public:
    explicit EnvelopeRig(float inRate = 44100.0f, bool inStartFromLevel = false) : rig(2) {
        env = new AM_EnvelopeKestrel(nullptr, "ENV1: Env1");
        env->startFromLevel = inStartFromLevel ? 1 : 0;
        rig.add(env);
        rig.prepare(inRate);
        rig.useAllSources();
        // Plain defaults for the shape tests: linear, no scaling.
        set("Mode", 1);
    }
    void set(const char *inKey, float inValue) { rig.set(env, inKey, inValue); }
    int row() const { return env->getFirstModSlot(); }
    void start(float inVelocity = 1.0f, float inPitch = 64.0f) {
        rig.voiceEvent(0, VoiceEvent::kStart, inVelocity, inPitch);
    }
    void release() { rig.voiceEvent(0, VoiceEvent::kRelease, 0.0f, 64.0f); }
    // Runs whole blocks and appends the output row's 16 values of each.
    void run(int inBlocks) {
        for (int b = 0; b < inBlocks; ++b) {
            rig.runBlock();
            const float *values = rig.controlRow(row());
            out.insert(out.end(), values, values + kControlValuesPerBlock);
        }
    }
    void runSeconds(double inSeconds) {
        run(static_cast<int>(std::ceil(inSeconds * rig.context().sampleRate / kBlockSamples)));
    }
    // The first control value at or after inFrom for which inTest holds, or -1.
    template <class Test> long find(long inFrom, Test inTest) const {
        for (size_t i = static_cast<size_t>(inFrom); i < out.size(); ++i)
            if (inTest(out[i]))
                return static_cast<long>(i);
        return -1;
    }
    EnvelopeVoice &voice() { return *static_cast<EnvelopeVoice *>(env->getVoiceState()); }

    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    AM_EnvelopeKestrel *env;
    std::vector<float> out;
};

TEST(Envelope, StoredTable) {
    AM_EnvelopeKestrel env(nullptr, "ENV1: Env1");
    std::vector<Row> rows = {
        {"Mode", "Mode", 0, 0, 2, 2, 0x20},         {"iMode", "InitMode", 0, 0, 2, 0, 0x20},
        {"sMode", "SustainMode", 0, 0, 8, 0, 0x20}, {"init", "Init", 1, 0, 100, 0, 0xf},
        {"Atk", "Attack", 1, 0, 100, 0, 0xd},       {"Dec", "Decay", 1, 0, 100, 50, 0xd},
        {"Sus", "Sustain", 1, 0, 100, 80, 0xf},     {"SusT", "Fall/Rise", 1, -100, 100, 0, 0xf},
        {"Sus2", "Sustain2", 1, 0, 100, 0, 0xf},    {"Rel", "Release", 1, 0, 100, 15, 0xf},
        {"Vel", "Velocity", 1, -100, 100, 0, 0xf},  {"V2I", "Vel2I", 1, -100, 100, 0, 0x9},
        {"V2A", "Vel2A", 1, -100, 100, 0, 0x9},     {"V2D", "Vel2D", 1, -100, 100, 0, 0x9},
        {"V2S", "Vel2S", 1, -100, 100, 0, 0xb},     {"V2FR", "Vel2FR", 1, -100, 100, 0, 0xb},
        {"V2S2", "Vel2S2", 1, -100, 100, 0, 0xb},   {"V2R", "Vel2R", 1, -100, 100, 0, 0xb},
        {"K2I", "Key2I", 1, -100, 100, 0, 0x9},     {"K2A", "Key2A", 1, -100, 100, 0, 0x9},
        {"K2D", "Key2D", 1, -100, 100, 0, 0x9},     {"K2S", "Key2S", 1, -100, 100, 0, 0xb},
        {"K2FR", "Key2FR", 1, -100, 100, 0, 0xb},   {"K2S2", "Key2S2", 1, -100, 100, 0, 0xb},
        {"K2R", "Key2R", 1, -100, 100, 0, 0xb},     {"Slope", "Slope", 1, -100, 100, -60, 0xf},
        {"TBase", "Timebase", 0, 0, 5, 0, 0x0},
    };
    voicetest::expectTable(env, rows);
    EXPECT_EQ(voicetest::valueNames(env, 0), "quadric|linear|v-slope");
    EXPECT_EQ(voicetest::valueNames(env, 1), "none|Init|Delay");
    EXPECT_EQ(voicetest::valueNames(env, 2), "none|Sust2|LoopA|LoopD|LoopS|Rel25|Rel50|Rel75|Re100");
    EXPECT_EQ(voicetest::valueNames(env, 26), "8sX|16sX|10s|1/4|1/1|4/1");
    EXPECT_EQ(voicetest::valueNames(env, 3), "");

    ModSourceInfo info{};
    env.getModOutputName(0, &info);
    EXPECT_STREQ(info.name, "Env1");
    EXPECT_EQ(info.flags, 0x590000);
    EXPECT_EQ(info.one, 1);
    EXPECT_EQ(env.getTypeFlags() & 0x40020, 0x40020);
    EXPECT_EQ(env.getNumModOutputs(), 1);
    EXPECT_EQ(env.getNumModSlots(), 1);
}

// Stage lengths against the time-base formulas, measured from the output row: a linear attack from
// 0 reaches 100 % at the first value of the decay, so the attack lasts that many control values.
struct AttackCase {
    int timeBase;
    float attack;
    double tempo;
    double seconds; // the expected stage length
};

class EnvelopeAttack : public ::testing::TestWithParam<AttackCase> {};

TEST_P(EnvelopeAttack, LengthFollowsTheTimeBase) {
    const AttackCase c = GetParam();
    EnvelopeRig env;
    env.rig.context().tempo = c.tempo;
    env.set("TBase", float(c.timeBase));
    env.set("Atk", c.attack);
    env.set("Dec", 100);
    env.start();
    env.runSeconds(c.seconds + 0.01);
    const long peak = env.find(0, [](float v) { return v >= 0.99999f; });
    ASSERT_GT(peak, 0);
    const double expected = c.seconds * 44100.0;
    // The peak is the first value at or after the stage's end; the phase adds up in single
    // precision, so the end comes within 0.1 % and one control value of the formula.
    EXPECT_NEAR(4.0 * peak, expected, 1e-3 * expected + 4.0);
    // The slope of the linear attack gives the length itself.
    const long probe = peak / 2;
    EXPECT_NEAR(4.0 * probe / env.out[size_t(probe)] / expected, 1.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    TimeBases, EnvelopeAttack,
    ::testing::Values(AttackCase{k8sX, 100, 120, 8.0001}, AttackCase{k8sX, 50, 120, 1.0001},
                      AttackCase{k16sX, 50, 120, 2.0001}, AttackCase{k10s, 30, 120, 3.0},
                      AttackCase{kQuarter, 100, 120, 0.5}, AttackCase{kQuarter, 50, 90, 1.0 / 3.0},
                      AttackCase{kWhole, 25, 120, 0.5}, AttackCase{kFourBars, 10, 120, 0.8}));

TEST(Envelope, ShortestAttackLastsAboutFourSamples) {
    EnvelopeRig env;
    env.set("Atk", 0);
    env.start();
    env.run(1);
    // d = 0.0001: (8e-12 + 0.0001) s at 44.1 kHz, 4.41 samples; the first step of a linear attack is
    // 4 / length.
    ASSERT_GT(env.out[1], 0.0f);
    EXPECT_NEAR(4.0 / env.out[1], 4.41, 0.01);
    EXPECT_EQ(env.out[2], 1.0f); // already the decay's start
}

TEST(Envelope, QuarterDecayAt120BpmIsHalfASecond) {
    EnvelopeRig env;
    env.set("TBase", kQuarter);
    env.set("Dec", 100);
    env.start();
    env.runSeconds(0.6);
    const long top = env.find(0, [](float v) { return v >= 0.99999f; });
    const long bottom = env.find(top, [](float v) { return v <= 0.80001f; });
    ASSERT_GT(top, -1);
    ASSERT_GT(bottom, top);
    EXPECT_NEAR(4.0 * double(bottom - top), 22050.0, 4.0);
}

TEST(Envelope, TempoZeroStillEndsARelease) {
    for (double tempo : {0.0, -5.0, std::nan("")}) {
        EnvelopeRig env;
        env.rig.context().tempo = tempo;
        env.set("TBase", kFourBars);
        env.set("Rel", 10); // at the stand-in 120 BPM: 0.1 x 16 quarters = 0.8 s
        env.start();
        env.runSeconds(0.2);
        env.release();
        env.runSeconds(1.0);
        EXPECT_EQ(env.voice().stage, EnvelopeStage::kOff) << tempo;
        EXPECT_EQ(env.rig.rowMark(env.row()), 0) << tempo;
        EXPECT_EQ(env.out.back(), 0.0f) << tempo;
    }
}

TEST(Envelope, StageSamplesFormulas) {
    EXPECT_DOUBLE_EQ(envelopeStageSamples(1.0f, k8sX, 44100, 120), 8.0001 * 44100);
    EXPECT_DOUBLE_EQ(envelopeStageSamples(2.0f, k8sX, 44100, 120), 8.0001 * 44100); // clamped to 1
    EXPECT_NEAR(envelopeStageSamples(0.0f, k8sX, 44100, 120), 4.41, 1e-6);
    EXPECT_NEAR(envelopeStageSamples(-1.0f, k10s, 48000, 120), 48.0, 1e-3);
    EXPECT_DOUBLE_EQ(envelopeStageSamples(1.0f, kQuarter, 48000, 0.0), 24000.0);
    EXPECT_DOUBLE_EQ(envelopeStageSamples(1.0f, kWhole, 48000, 60.0), 4 * 48000.0);
}

// Shapes against their closed forms along a one-second linear-phase attack from 0 to 100 %.
struct ShapeCase {
    int mode;
    float slope;
    double (*shape)(double h, double s);
};

double quadric(double h, double) {
    return 1.0 - (1.0 - h) * (1.0 - h);
}
double linear(double h, double) {
    return h;
}
double vSlope(double h, double inSlope) {
    const double s = inSlope * 0.0093;
    if (s >= 0) {
        const double c = std::pow(1.0 - s, 3.0);
        return std::pow(c, 1.0 - h) - c * (1.0 - h);
    }
    const double v = std::pow(1.0 + s, 3.0);
    return 1.0 - std::pow(v, h) + v * h;
}

class EnvelopeShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(EnvelopeShape, FollowsItsClosedForm) {
    const ShapeCase c = GetParam();
    EnvelopeRig env;
    env.set("Mode", float(c.mode));
    env.set("Slope", c.slope);
    env.set("TBase", k10s);
    env.set("Atk", 10); // one second
    env.start();
    env.runSeconds(0.9);
    for (double h : {0.1, 0.25, 0.5, 0.75, 0.875}) {
        const size_t i = size_t(h * 44100.0 / 4.0);
        const double phase = double(i) * 4.0 / 44100.0;
        EXPECT_NEAR(env.out[i], c.shape(phase, c.slope), 2e-3)
            << "mode " << c.mode << " slope " << c.slope << " h " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EnvelopeShape,
                         ::testing::Values(ShapeCase{0, 0, quadric}, ShapeCase{1, 0, linear},
                                           ShapeCase{2, 0, linear}, ShapeCase{2, 60, vSlope},
                                           ShapeCase{2, 100, vSlope}, ShapeCase{2, -60, vSlope},
                                           ShapeCase{2, -100, vSlope}));

TEST(Envelope, VelocityScalesTheLevel) {
    const struct {
        float amount, velocity, sustain;
    } cases[] = {{0, 0.25f, 0.8f},   {100, 0.25f, 0.2f}, {100, 1.0f, 0.8f}, {-100, 0.25f, 0.6f},
                 {-100, 1.0f, 0.0f}, {50, 0.5f, 0.6f},   {-50, 0.5f, 0.6f}};
    for (const auto &c : cases) {
        EnvelopeRig env;
        env.set("Vel", c.amount);
        env.set("Dec", 10);
        env.start(c.velocity);
        env.runSeconds(0.2);
        EXPECT_NEAR(env.out.back(), c.sustain, 1e-5) << c.amount << " " << c.velocity;
    }
}

TEST(Envelope, VelocityAndKeyScaleStageTimes) {
    // Attack 10 % in "10s" is 1 s; 20 % of velocity 1 and 20 % of key follow 1 (pitch 128) add 2 s.
    const struct {
        const char *key;
        float velocity, pitch, seconds;
    } cases[] = {{"V2A", 1.0f, 64, 3.0f},
                 {"V2A", 0.5f, 64, 2.0f},
                 {"K2A", 1.0f, 128, 3.0f},
                 {"K2A", 1.0f, 32, 0.001f}}; // no time left: the shortest "10s" stage
    for (const auto &c : cases) {
        EnvelopeRig env;
        env.set("TBase", k10s);
        env.set("Atk", 10);
        env.set(c.key, 20);
        env.start(c.velocity, c.pitch);
        env.runSeconds(c.seconds + 0.05);
        const long peak = env.find(0, [](float v) { return v >= 0.99999f; });
        ASSERT_GT(peak, 0) << c.key;
        // The phase adds up in single precision: within 0.1 %.
        EXPECT_NEAR(4.0 * peak / 44100.0, c.seconds, 1e-3 * c.seconds + 1e-4) << c.key << " " << c.pitch;
    }
}

TEST(Envelope, FallToZeroTakesTheShortestStage) {
    EnvelopeRig env;
    env.set("SusT", -100);
    env.set("Dec", 10);
    env.start();
    env.runSeconds(0.2);
    const long peak = env.find(0, [](float v) { return v >= 0.99999f; });
    const long sustain = env.find(peak, [](float v) { return v <= 0.80001f; });
    ASSERT_GT(sustain, 0);
    // About 4.4 samples: the fall ends within two control values.
    EXPECT_EQ(env.out[size_t(sustain + 2)], 0.0f);
    EXPECT_EQ(env.out.back(), 0.0f);
    EXPECT_EQ(env.voice().stage, EnvelopeStage::kSustainMode); // held at 0 until the release
}

TEST(Envelope, RiseAndSustain2) {
    EnvelopeRig env;
    env.set("SusT", 50); // rises to 100 % over d = 0.5: 1.0001 s
    env.set("Dec", 10);
    env.start();
    env.runSeconds(1.5);
    EXPECT_NEAR(env.out.back(), 1.0f, 1e-6);

    EnvelopeRig two;
    two.set("sMode", 1); // "Sust2": the fall/rise heads for the second sustain level
    two.set("SusT", -50);
    two.set("Sus2", 30);
    two.set("Dec", 10);
    two.start();
    two.runSeconds(1.5);
    EXPECT_NEAR(two.out.back(), 0.3f, 1e-6);
}

TEST(Envelope, Rel50MovesToHalfThenToZero) {
    EnvelopeRig env;
    env.set("sMode", 6); // "Rel50"
    env.set("TBase", k10s);
    env.set("Dec", 1);
    env.set("Sus2", 10); // 1 s to the 50 % level
    env.set("Rel", 20);  // then 2 s to 0
    env.start();
    env.runSeconds(0.5);
    EXPECT_NEAR(env.out.back(), 0.8f, 1e-6);
    const long released = long(env.out.size());
    env.release();
    env.runSeconds(3.2);
    const long half = env.find(released, [](float v) { return std::fabs(v - 0.5f) < 1e-5f; });
    ASSERT_GT(half, released);
    EXPECT_NEAR(4.0 * double(half - released) / 44100.0, 1.0, 1e-3);
    const long zero = env.find(half, [](float v) { return v == 0.0f; });
    ASSERT_GT(zero, half);
    EXPECT_NEAR(4.0 * double(zero - half) / 44100.0, 2.0, 1e-3);
    EXPECT_EQ(env.voice().stage, EnvelopeStage::kOff);
    EXPECT_EQ(env.rig.rowMark(env.row()), 0);
}

TEST(Envelope, LoopAStartsOverWhileTheKeyIsHeld) {
    EnvelopeRig env;
    env.set("sMode", 2); // "LoopA"
    env.set("TBase", k10s);
    env.set("Atk", 1);
    env.set("Dec", 1);
    env.set("SusT", -95); // falls to 0 over 0.05 of "10s"
    env.set("Sus2", 2);
    env.start();
    env.runSeconds(2.0);
    // Attack, decay, the fall, then the sustain-mode stage heads for 0 and the attack starts again.
    long at = 0;
    int peaks = 0;
    while ((at = env.find(at, [](float v) { return v >= 0.99999f; })) >= 0) {
        ++peaks;
        at = env.find(at, [](float v) { return v <= 0.00001f; });
        if (at < 0)
            break;
    }
    EXPECT_GE(peaks, 3);
    EXPECT_EQ(env.rig.rowMark(env.row()), 1);
}

TEST(Envelope, InitAndDelayModes) {
    EnvelopeRig init;
    init.set("iMode", 1);
    init.set("init", 40);
    init.set("Atk", 50);
    init.start();
    init.run(1);
    EXPECT_NEAR(init.out[0], 0.4f, 1e-6); // the attack starts at the init level

    EnvelopeRig unclamped; // the init level keeps its scaling beyond 100 %
    unclamped.set("iMode", 1);
    unclamped.set("init", 100);
    unclamped.set("V2I", 50);
    unclamped.set("Atk", 50);
    unclamped.start(1.0f);
    unclamped.run(1);
    EXPECT_NEAR(unclamped.out[0], 1.5f, 1e-6);

    EnvelopeRig delay;
    delay.set("iMode", 2);
    delay.set("TBase", k10s);
    delay.set("init", 5); // half a second of silence
    delay.start();
    delay.runSeconds(0.6);
    const long rising = delay.find(0, [](float v) { return v > 0.0f; });
    EXPECT_NEAR(4.0 * rising / 44100.0, 0.5, 1e-3);
}

TEST(Envelope, StartFromLevelRisesFromWhereTheEnvelopeStands) {
    for (bool fromLevel : {true, false}) {
        EnvelopeRig env(44100.0f, fromLevel);
        env.set("TBase", k10s);
        env.set("Dec", 1);
        env.set("Rel", 50);
        env.set("Atk", 10);
        env.start();
        env.runSeconds(0.4);
        env.release();
        // Run until the release passes 40 %.
        long reached = -1;
        while (reached < 0) {
            const long from = long(env.out.size());
            env.run(1);
            reached = env.find(from, [](float v) { return v <= 0.4f; });
        }
        const float stood = env.out.back();
        const long restart = long(env.out.size());
        env.start();
        env.runSeconds(1.1);
        EXPECT_NEAR(env.out[size_t(restart)], fromLevel ? stood : 0.0f, 1e-6) << fromLevel;
        const long top = env.find(restart, [](float v) { return v >= 0.99999f; });
        EXPECT_NEAR(4.0 * double(top - restart) / 44100.0, 1.0, 1e-3) << fromLevel;
    }
}

TEST(Envelope, UnusedOutputComputesNothingButTakesEvents) {
    EnvelopeRig env;
    env.rig.useNoSources();
    env.rig.fillRow(env.row(), 7.0f, 5);
    env.start();
    env.run(4);
    for (float v : env.out)
        EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(env.rig.rowMark(env.row()), 5);
    EXPECT_EQ(env.voice().pendingEvent, -1);
    EXPECT_EQ(env.voice().stage, EnvelopeStage::kAttack);

    env.rig.useSource(env.env->getFirstModOutput());
    env.out.clear();
    env.run(1);
    EXPECT_EQ(env.out[0], 0.0f); // the attack begins where the start left it
    EXPECT_GT(env.out[15], 0.0f);
    EXPECT_EQ(env.rig.rowMark(env.row()), 1);
}

TEST(Envelope, StealsAreIgnoredAndResetRunsVoicesOut) {
    EnvelopeRig env;
    env.start();
    env.run(2);
    env.rig.voiceEvent(0, VoiceEvent::kSteal);
    EXPECT_EQ(env.voice().pendingEvent, -1);
    env.env->reset(&env.rig.context());
    EXPECT_EQ(env.voice().pendingEvent, 0); // a zeroed voice counts as released
    env.runSeconds(1.0);
    EXPECT_EQ(env.voice().stage, EnvelopeStage::kOff);
    EXPECT_EQ(env.out.back(), 0.0f);
}

} // namespace
