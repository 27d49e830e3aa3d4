// The multi-stage envelope: its stored table and blob, the default curve in time, segments against
// a direct Bezier evaluation, the speed exponents, trigger modes, the script methods, hostile blobs
// and the output guard.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/AM_AudioThreadLog.h"
#include "platform/FloatingPointMode.h"
#include "support/LogCapture.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_MultiStage.h"
#include "voices/VoiceTestSupport.h"

namespace {

using voicetest::Row;

class MsegRig {
  public:
    explicit MsegRig(int inVoices = 1) : voices(new bench::VoiceCircuit(inVoices, 2)), rig(2, voices) {
        mseg = new AM_MultiStage(nullptr, "MSEG1: MSEG1");
        voices->addAudioChild(mseg);
        rig.prepare(44100.0f);
        rig.useAllSources();
    }
    void set(const char *inKey, float inValue) { rig.set(mseg, inKey, inValue); }
    int row() const { return mseg->getFirstModSlot(); }
    MultiStageData &data() { return *mseg->data(); }
    MultiStageVoice &voice(int inVoice = 0) {
        return *static_cast<MultiStageVoice *>(mseg->voiceStateOf(inVoice));
    }
    void start(int inVoice = 0, float inVelocity = 1.0f) {
        rig.voiceEvent(inVoice, VoiceEvent::kStart, inVelocity);
    }
    void release(int inVoice = 0) { rig.voiceEvent(inVoice, VoiceEvent::kRelease, 0.0f); }
    // Stores through the parameter path, where the blob is checked; writing to data().env skips
    // that check.
    bool setEnv(const MultiStageEnv &inEnv) {
        return rig.setComplex(rig.paramIndex(mseg, "Env"), &inEnv, sizeof inEnv);
    }
    // Appends each block's control values to out, which is never cleared, so indices count from
    // the first block of the test.
    void run(int inBlocks) {
        for (int b = 0; b < inBlocks; ++b) {
            rig.runBlock();
            const float *values = rig.controlRow(row());
            out.insert(out.end(), values, values + kControlValuesPerBlock);
        }
    }
    // Rounds up to whole blocks: 5 s is 3445.3 blocks, so 3446 are run.
    void runSeconds(double inSeconds) { run(int(std::ceil(inSeconds * 44100.0 / kBlockSamples))); }
    // The value at a time in seconds since the recording started (the control value covering it).
    float at(double inSeconds) const { return out.at(size_t(inSeconds * 44100.0 / 4.0)); }
    // The first control value index from inFrom on at which inTest holds, or -1.
    template <class Test> long find(long inFrom, Test inTest) const {
        for (size_t i = size_t(inFrom); i < out.size(); ++i)
            if (inTest(out[i]))
                return long(i);
        return -1;
    }
    // The inverse of at: index 11025 is 1 s.
    double seconds(long inIndex) const { return 4.0 * double(inIndex) / 44100.0; }

    ScopedFlushDenormals flush;
    bench::VoiceCircuit *voices;
    bench::ModuleBench rig;
    AM_MultiStage *mseg;
    std::vector<float> out;
};

TEST(MultiStage, StoredTableAndBlob) {
    AM_MultiStage mseg(nullptr, "MSEG1: MSEG1");
    // The 560 of Env is the blob's size in bytes: a 32-byte head and 33 points of 16 bytes.
    voicetest::expectTable(mseg, {
                                     {"TmUn", "TimeUnit", 0, 0, 3, 1, 0x0},
                                     {"Env", "Envelope", 0x504, 0, 560, 1, 0x80},
                                     {"Phs", "Phase Meter", 3, -1, 128, 0, 0x0},
                                     {"Vel", "Velocity", 1, -100, 100, 0, 0xf},
                                     {"Atk", "Attack", 1, -4, 4, 0, 0xf},
                                     {"Lpt", "Loop", 1, -4, 4, 0, 0xf},
                                     {"Rel", "Release", 1, -4, 4, 0, 0xf},
                                     {"Trig", "Trigger", 0, 0, 2, 0, 0x0},
                                 });
    EXPECT_EQ(voicetest::valueNames(mseg, 0), "Sixteenth|Quarters|Notes|Seconds");
    EXPECT_EQ(voicetest::valueNames(mseg, 7), "poly|single|mono");
    EXPECT_EQ(voicetest::valueNames(mseg, 1), "");
    ModSourceInfo info{};
    mseg.getModOutputName(0, &info);
    EXPECT_STREQ(info.name, "MSEG1");
    EXPECT_EQ(info.flags, 0x90000);
    EXPECT_EQ(mseg.getTypeFlags() & 0x40020, 0x40020);

    // The default blob byte for byte where the editor reads it.
    MultiStageEnv env;
    setDefaultMultiStageEnv(env);
    // Has to match the blob's size, since memcpy copies exactly this many bytes out of env.
    unsigned char bytes[560];
    std::memcpy(bytes, &env, sizeof bytes);
    // Reads by offset through memcpy, which avoids alignment and aliasing trouble and checks the
    // layout instead of the field names.
    auto word = [&bytes](int inOffset) {
        int32_t v;
        std::memcpy(&v, bytes + inOffset, 4);
        return v;
    };
    auto real = [&bytes](int inOffset) {
        float v;
        std::memcpy(&v, bytes + inOffset, 4);
        return v;
    };
    EXPECT_EQ(word(0), 0);
    // The end is point 3 at time 12, and both loop marks are point 2 at time 7. A held note
    // therefore rests at 0.75 until its release.
    EXPECT_EQ(word(4), 3);
    EXPECT_EQ(word(8), 2);
    EXPECT_EQ(word(12), 2);
    EXPECT_EQ(word(16), 1025);
    const float times[] = {0, 2, 7, 12, 16};
    const float levels[] = {0, 1, 0.75f, 0, 0};
    // Each point takes 16 bytes after the head: time, value and two bends.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(real(32 + 16 * k), times[k]) << k;
        EXPECT_EQ(real(36 + 16 * k), levels[k]) << k;
        EXPECT_EQ(real(40 + 16 * k), 0.0f) << k;
        EXPECT_EQ(real(44 + 16 * k), -0.3f) << k;
    }
    // Point 31 lies at four times its index, like points 3 and 4.
    EXPECT_EQ(real(32 + 16 * 31), 124.0f);
    EXPECT_EQ(real(32 + 16 * 32), 0.0f); // point 32 stays unwritten
    EXPECT_EQ(real(44 + 16 * 32), 0.0f);
}

TEST(MultiStage, DefaultCurveInQuartersAt120Bpm) {
    MsegRig m;
    // The default unit is quarters, so at 120 beats per minute one unit of envelope time lasts 0.5
    // s.
    m.start();
    m.runSeconds(5.0);
    m.release();
    m.runSeconds(3.0);
    // Rises to 1 at time 2 (two quarters, 1 s), falls to 0.75 at time 7 (3.5 s), holds.
    const long top = m.find(0, [](float v) { return v >= 0.9999f; });
    EXPECT_NEAR(m.seconds(top), 1.0, 0.002);
    EXPECT_LT(m.at(0.9), 1.0f);
    // A straight rise would be at 0.9 here; the default bend of -0.3 lifts the curve above it.
    EXPECT_GT(m.at(0.9), 0.9f);
    EXPECT_NEAR(m.at(3.6), 0.75f, 1e-6);
    EXPECT_NEAR(m.at(4.99), 0.75f, 1e-6);
    EXPECT_GT(m.at(2.5), 0.75f);
    // Released at 5 s (rounded to the block): runs from time 7 to 0 at time 12 in 2.5 s.
    const long releaseStart = long(std::ceil(5.0 * 44100.0 / 64)) * 16;
    // The search begins at the first value after the release, so the zero at the very start of the
    // envelope is not found instead.
    const long zero = m.find(releaseStart, [](float v) { return v <= 1e-6f; });
    EXPECT_NEAR(m.seconds(zero - releaseStart), 2.5, 0.002);
    // Eight values into the release the level has already moved, so the fall begins without
    // waiting.
    EXPECT_LT(m.out[size_t(releaseStart + 8)], 0.75f);
    EXPECT_EQ(m.out.back(), 0.0f);
    // A gateMode of -1 is the released state; a held voice shows 1.
    EXPECT_EQ(m.voice().gateMode, -1);
    // The meter counts in envelope time and stays at the end point once the curve has finished.
    EXPECT_NEAR(m.data().phaseMeter, 12.0f, 1e-5);
}

// The segment curve by its control points in Bernstein form, solved for the time by bisection.
struct Bezier {
    double x[4], y[4];
    static double bern(const double *p, double s) {
        const double r = 1.0 - s;
        return r * r * r * p[0] + 3 * r * r * s * p[1] + 3 * r * s * s * p[2] + s * s * s * p[3];
    }
    // Finds the curve parameter whose time is inTime, then reads the value there. Halving works
    // because time never runs backwards along the curve while the inner points lie between the end
    // times; 60 halvings exhaust a double's precision.
    double valueAt(double inTime) const {
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (bern(x, mid) < inTime ? lo : hi) = mid;
        }
        return bern(y, 0.5 * (lo + hi));
    }
    // The inner points at one and two thirds, moved by the bend as the editor draws it.
    static Bezier of(const StagePoint &a, const StagePoint &b) {
        Bezier z{{a.time, a.time + (b.time - a.time) / 3.0, a.time + 2.0 * (b.time - a.time) / 3.0, b.time},
                 {a.value, a.value + (b.value - a.value) / 3.0, a.value + 2.0 * (b.value - a.value) / 3.0,
                  b.value}};
        // Moves one inner point the fraction k of the way to a target; k = 1 puts it on the
        // target.
        auto move = [&z](int i, double tx, double ty, double k) {
            z.x[i] += (tx - z.x[i]) * k;
            z.y[i] += (ty - z.y[i]) * k;
        };
        // The bend of larger magnitude decides alone. On a tie curve is used, and with both at 0
        // the move is nothing and the segment stays straight.
        if (std::fabs(a.sCurve) > std::fabs(a.curve)) {
            // An S bend sends the two inner points towards opposite corners; its sign picks which
            // one goes where.
            const double k = std::fabs(a.sCurve);
            if (a.sCurve >= 0)
                move(1, a.time, b.value, k), move(2, b.time, a.value, k);
            else
                move(1, b.time, a.value, k), move(2, a.time, b.value, k);
        } else {
            // A plain bend pulls both inner points to one corner. For 0,0 to 2,1 and a bend of
            // -0.3 the first goes from 0.667,0.333 to 0.467,0.533, so the level rises early; a
            // positive bend delays it.
            const double k = std::fabs(a.curve);
            const double tx = a.curve >= 0 ? b.time : a.time, ty = a.curve >= 0 ? a.value : b.value;
            move(1, tx, ty, k), move(2, tx, ty, k);
        }
        return z;
    }
};

TEST(MultiStage, SegmentsFollowTheBezierOfTheirPoints) {
    struct Case {
        float sCurve, curve;
    } cases[] = {{0, -0.3f}, {0, 0.8f}, {0.9f, 0}, {-0.7f, 0.2f}, {0, 0}};
    for (const Case &c : cases) {
        MsegRig m;
        MultiStageEnv env;
        setDefaultMultiStageEnv(env);
        env.points[1] = {2.0f, 0.9f, 0, 0};
        env.points[0].sCurve = c.sCurve;
        env.points[0].curve = c.curve;
        // The second segment gets other bends than the first, so mixing up their coefficients
        // would show.
        env.points[1].sCurve = c.sCurve * 0.5f;
        env.points[1].curve = -c.curve;
        ASSERT_TRUE(m.setEnv(env));
        m.start();
        // 3.4 s is 6.8 quarters, which stays short of the hold at time 7.
        m.runSeconds(3.4);
        const Bezier first = Bezier::of(env.points[0], env.points[1]);
        const Bezier second = Bezier::of(env.points[1], env.points[2]);
        // The last value of each chunk is the curve at the chunk's end; a quarter is 0.5 s.
        const double perChunk = 16.0 / 44100.0 * 2.0;
        // tolerance becomes the largest change of value over one tenth of the curve parameter in
        // either segment, so steep curves are allowed a larger error.
        double worst = 0, tolerance = 0;
        for (const Bezier *z : {&first, &second})
            for (int i = 0; i < 10; ++i)
                tolerance = std::max(
                    tolerance, std::fabs(Bezier::bern(z->y, (i + 1) / 10.0) - Bezier::bern(z->y, i / 10.0)));
        // A chunk holds four values, and only the last one is compared, as it lies at the chunk's
        // end.
        for (size_t chunk = 0; 4 * chunk + 3 < m.out.size(); ++chunk) {
            const double time = double(chunk + 1) * perChunk;
            if (time >= 6.9)
                break;
            const double expected = time < 2.0 ? first.valueAt(time) : second.valueAt(time);
            worst = std::max(worst, std::fabs(m.out[4 * chunk + 3] - expected));
        }
        // Tenth steps with linear interpolation between them: within a fraction of the largest
        // rise over one tenth of the curve parameter.
        EXPECT_LT(worst, std::max(0.012, 0.3 * tolerance)) << c.sCurve << " " << c.curve;
    }
}

TEST(MultiStage, SpeedExponents) {
    {
        MsegRig m;
        // The setting is a power of two: 1 doubles the speed, so the rise takes 0.5 s instead of 1
        // s.
        m.set("Atk", 1);
        m.start();
        m.runSeconds(1.0);
        const long top = m.find(0, [](float v) { return v >= 0.9999f; });
        EXPECT_NEAR(m.seconds(top), 0.5, 0.002);
    }
    {
        MsegRig m;
        // An exponent of -4 slows the release 16 times: 2.5 s becomes 40 s.
        m.set("Rel", -4);
        m.start();
        m.runSeconds(4.0);
        m.release();
        // Taken after the release event and before the next block, so it is the index of the first
        // released value.
        const long releaseStart = long(m.out.size());
        m.runSeconds(41.0);
        const long zero = m.find(releaseStart, [](float v) { return v <= 1e-6f; });
        EXPECT_NEAR(m.seconds(zero - releaseStart), 40.0, 0.01);
    }
    {
        // Sixteenths run four times as fast as quarters, whole notes a quarter as fast; seconds
        // take one unit per 4 s whatever the tempo.
        struct Unit {
            // Each case expects the peak at time 2, so seconds is twice the length of a unit. The
            // last case has tempo 0 and has to behave like 120 beats per minute.
            int unit;
            double tempo, seconds;
        } units[] = {{0, 120, 0.25}, {2, 120, 4.0}, {3, 60, 8.0}, {1, 0.0, 1.0}};
        for (const Unit &u : units) {
            MsegRig m;
            // Set before the note starts, so the whole rise runs at this tempo.
            m.rig.context().tempo = u.tempo;
            m.set("TmUn", float(u.unit));
            m.start();
            m.runSeconds(u.seconds + 0.1);
            const long top = m.find(0, [](float v) { return v >= 0.9999f; });
            EXPECT_NEAR(m.seconds(top), u.seconds, 0.002) << u.unit;
        }
    }
}

TEST(MultiStage, VelocityScalesTheOutput) {
    MsegRig m;
    m.set("Vel", 100);
    m.start(0, 0.5f);
    // Long enough to reach the hold, where 0.75 times the velocity 0.5 gives 0.375.
    m.runSeconds(4.0);
    EXPECT_NEAR(m.out.back(), 0.75f * 0.5f, 1e-6);
}

TEST(MultiStage, MonoRestartsEveryNoteSingleOnlyAfterSilence) {
    for (int trig : {MultiStageTrigger::kMono, MultiStageTrigger::kSingle}) {
        MsegRig m(2);
        m.set("Trig", float(trig));
        // The bench starts voices directly, so the message about the first voice is sent by hand,
        // and before the start it belongs to.
        m.mseg->receive(nullptr, AM_Message_FirstVoiceStarted, 0, nullptr);
        m.start(0);
        m.runSeconds(0.6);
        const double before = m.voice(0).position;
        EXPECT_NEAR(before, 1.2, 0.01) << trig; // advanced once per block, not once per voice
        m.start(1);                             // an overlapping note
        // One block advances the position by only about 0.003 quarters, which is why below 0.01
        // proves a restart.
        m.run(1);
        if (trig == MultiStageTrigger::kMono)
            EXPECT_LT(m.voice(0).position, 0.01) << "mono restarts";
        else
            EXPECT_GT(m.voice(0).position, before) << "single goes on";
        // In both modes voice 0 holds the shared envelope.
        EXPECT_EQ(m.voice(1).position, 0.0) << "voice 1 keeps no state of its own";
    }
}

TEST(MultiStage, SingleReleasesOnlyAfterTheLastVoiceStopped) {
    MsegRig m(2);
    m.set("Trig", 1);
    m.mseg->receive(nullptr, AM_Message_FirstVoiceStarted, 0, nullptr);
    m.start(0);
    m.runSeconds(4.0);
    // A release alone does not end the shared envelope: the gate must still be held after the next
    // block.
    m.release(0);
    m.run(1);
    EXPECT_EQ(m.voice(0).gateMode, 1);
    // The message has to come before the release that is meant to count.
    m.mseg->receive(nullptr, AM_Message_LastVoiceStopped, 0, nullptr);
    m.release(0);
    m.run(1);
    EXPECT_EQ(m.voice(0).gateMode, -1);
}

// Looks up a script method by name; the caller owns the result, which is null for an unknown name.
// The zeroed segment and the copy one short of its size keep the name terminated.
std::unique_ptr<AMM_ObjectMethod> methodOf(AM_MultiStage &inModule, const char *inName) {
    AM_PathSegment segment = {};
    std::strncpy(segment, inName, sizeof segment - 1);
    return std::unique_ptr<AMM_ObjectMethod>(inModule.getMethod(&segment, 1));
}

TEST(MultiStage, SetSegmentAndSetMarks) {
    MsegRig m;
    // A reference to the live blob, so each call's effect can be read at once.
    MultiStageEnv &env = m.data().env;
    // Segments count from 1, so number 2 edits point 1. Its length of 3 puts point 2 at 2 + 3 = 5
    // instead of 7, and every later point moves by the same -2, including point 32, which was at
    // 0.
    EXPECT_EQ(m.mseg->setSegment(2, 0.5f, 3.0f, 0.2f, 0), 1);
    EXPECT_EQ(env.points[1].value, 0.5f);
    EXPECT_EQ(env.points[1].curve, 0.2f);
    EXPECT_EQ(env.points[1].sCurve, 0.0f);
    EXPECT_EQ(env.points[2].time, 5.0f);
    EXPECT_EQ(env.points[3].time, 10.0f);
    EXPECT_EQ(env.points[32].time, -2.0f);
    EXPECT_EQ(m.mseg->setSegment(1, 2.0f, 100.0f, -5.0f, 1), 1); // clamped value, length, bend
    EXPECT_EQ(env.points[0].value, 1.0f);
    // A last argument of 1 puts the bend into sCurve and clears curve; 0 does the reverse.
    EXPECT_EQ(env.points[0].sCurve, -1.0f);
    EXPECT_EQ(env.points[0].curve, 0.0f);
    EXPECT_EQ(env.points[1].time, 64.0f);
    // Valid numbers run from 1 to 33, one for each point.
    EXPECT_EQ(m.mseg->setSegment(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(m.mseg->setSegment(34, 0, 0, 0, 0), 0);
    EXPECT_EQ(m.mseg->setSegment(33, 0.25f, 9.0f, 0.5f, 0), 1); // the last point has no segment
    EXPECT_EQ(env.points[32].value, 0.25f);

    EXPECT_EQ(m.mseg->setMarks(0, -1, 40), 0);
    // The start counts from 1, the second argument is the loop's length in segments, and an end of
    // 0 keeps the old one. So 2, 1, 0 gives a start at point 1, a loop end at point 2 and the end
    // left at 3.
    EXPECT_EQ(m.mseg->setMarks(2, 1, 0), 1);
    EXPECT_EQ(env.endPoint, 3);
    EXPECT_EQ(env.loopStart, 1);
    EXPECT_EQ(env.loopEnd, 2);
    EXPECT_EQ(m.mseg->setMarks(-5, 1, 0), 0);
    // Start number 9 would be point 8, so it is held at the new end, 6, and the loop end with it.
    EXPECT_EQ(m.mseg->setMarks(9, 4, 6), 1); // the loop start stops at the end point
    EXPECT_EQ(env.endPoint, 6);
    EXPECT_EQ(env.loopStart, 6);
    EXPECT_EQ(env.loopEnd, 6);
    // A length of -1 leaves the loop end where it was.
    EXPECT_EQ(m.mseg->setMarks(1, -1, 0), 1); // keeps the loop end
    EXPECT_EQ(env.loopStart, 0);
    EXPECT_EQ(env.loopEnd, 6);

    // The same through the script methods, on the module the subscript picks.
    LogCapture log;
    auto segment = methodOf(*m.mseg, "setSegment");
    auto marks = methodOf(*m.mseg, "setMarks");
    // Both pointers are used from here on, so the test has to stop if either is null.
    ASSERT_TRUE(segment && marks);
    EXPECT_EQ(methodOf(*m.mseg, "setLoop"), nullptr);
    // The letter at position k gives the type of args[k]; the script's arguments begin at index 1.
    EXPECT_STREQ(segment->signature, "IIFFFI");
    EXPECT_STREQ(marks->signature, "IIII");
    segment->args[1].asInt = 2, segment->args[2].asFloat = 0.4f, segment->args[3].asFloat = 1.0f;
    segment->args[4].asFloat = 0.5f, segment->args[5].asInt = 1;
    EXPECT_EQ(segment->callInt(nullptr), 1);
    EXPECT_EQ(env.points[1].value, 0.4f);
    EXPECT_EQ(env.points[1].sCurve, 0.5f);
    // A loop length of 0 puts the loop end on the loop start.
    marks->args[1].asInt = 2, marks->args[2].asInt = 0, marks->args[3].asInt = 4;
    EXPECT_EQ(marks->callInt(nullptr), 1);
    EXPECT_EQ(env.endPoint, 4);
    EXPECT_EQ(env.loopStart, 1);
    EXPECT_EQ(env.loopEnd, 1);
    // The float form does no work here beyond its log line and returns 0.
    EXPECT_EQ(segment->callFloat(nullptr), 0.0f);
    EXPECT_EQ(marks->callFloat(nullptr), 0.0f);
    const std::vector<std::string> expected = {
        "okay, let's do MultiStageSetSegment()\n", "okay, let's do MultiStageSetMarks()\n",
        "MultiStageSetSegment::callFloat\n", "MultiStageSetMarks::callFloat\n"};
    // Compares the whole log in order, so any extra line from these calls fails too.
    EXPECT_EQ(log.entries(), expected);
}

// Blobs from outside: whatever they hold, every block returns with values in 0..1.
TEST(MultiStage, HostileBlobsFinishEveryBlock) {
    static constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    static constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        int32_t E, S, L;
        // May be null, when the marks alone make the case.
        void (*edit)(MultiStageEnv &);
    } cases[] = {
        {"S > L", 4, 3, 1, nullptr},
        {"L > E", 2, 1, 9, nullptr},
        {"E = 40", 40, 2, 2, nullptr},
        {"negative marks", -3, -7, -1, nullptr},
        {"decreasing times", 6, 1, 4,
         [](MultiStageEnv &e) {
             // Times run from 100 down to 4, so every segment has a negative length.
             for (int k = 0; k < 33; ++k)
                 e.points[k].time = 100.0f - 3.0f * float(k);
         }},
        {"loop backwards", 6, 2, 4, [](MultiStageEnv &e) { e.points[4].time = 1.0f; }},
        {"equal loop times", 6, 2, 4,
         [](MultiStageEnv &e) { e.points[3].time = e.points[4].time = e.points[2].time; }},
        {"NaN times", 6, 1, 4,
         [](MultiStageEnv &e) {
             e.points[2].time = nan;
             e.points[4].time = inf;
         }},
        {"NaN values and bends", 5, 1, 3,
         [](MultiStageEnv &e) {
             e.points[1].value = nan;
             e.points[2].curve = -inf;
             e.points[3].sCurve = nan;
         }},
        {"huge times", 5, 1, 3, [](MultiStageEnv &e) { e.points[3].time = 3e38f; }},
    };
    for (const Case &c : cases) {
        // Each blob is tried twice: stored through the check, and written into memory so that
        // rendering has to cope with it alone.
        for (bool bypass : {false, true}) {
            MsegRig m;
            MultiStageEnv env;
            setDefaultMultiStageEnv(env);
            env.endPoint = c.E, env.loopStart = c.S, env.loopEnd = c.L;
            if (c.edit)
                c.edit(env);
            if (bypass)
                m.data().env = env; // straight into memory, past the check on storing
            else
                ASSERT_TRUE(m.setEnv(env));
            m.start();
            m.set("Atk", 4);
            // Together with the attack this runs at 16 times the speed, so short or backward loops
            // come round as often as possible.
            m.set("Lpt", 4);
            // About 4.4 s, with the release halfway, so both the loop and the way to the end are
            // exercised.
            for (int b = 0; b < 3000; ++b) {
                if (b == 1500)
                    m.release();
                m.run(1);
            }
            for (float v : m.out)
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << c.what << (bypass ? " in memory" : "");
            EXPECT_TRUE(std::isfinite(m.data().phaseMeter)) << c.what;
            // Only the stored copy has been put in order; the one written into memory keeps its
            // bad marks.
            if (!bypass) {
                const MultiStageEnv &stored = m.data().env;
                EXPECT_TRUE(0 <= stored.loopStart && stored.loopStart <= stored.loopEnd &&
                            stored.loopEnd <= stored.endPoint && stored.endPoint <= 32)
                    << c.what;
                for (const StagePoint &p : stored.points)
                    EXPECT_TRUE(std::isfinite(p.time) && std::isfinite(p.value)) << c.what;
            }
        }
    }
    // Empties the queue, so lines caused by these blobs do not count in a later test.
    AM_AudioThreadLog::flush();
}

TEST(MultiStage, LoopsBetweenItsMarksWhileHeld) {
    MsegRig m;
    MultiStageEnv env;
    setDefaultMultiStageEnv(env);
    // 0 -> 1 at 1, down to 0.2 at 2, up to 1 at 3, loop 1..3, end 4.
    env.points[1] = {1, 1, 0, 0};
    env.points[2] = {2, 0.2f, 0, 0};
    env.points[3] = {3, 1, 0, 0};
    env.points[4] = {4, 0, 0, 0};
    env.endPoint = 4, env.loopStart = 1, env.loopEnd = 3;
    ASSERT_TRUE(m.setEnv(env));
    m.start();
    m.runSeconds(10.0); // 20 quarters: ten rounds of the loop
    // The position wraps at point 3 and never falls back before the loop start at time 1.
    EXPECT_LT(m.voice().position, 3.0);
    EXPECT_GE(m.voice().position, 1.0);
    // The minimum of each round comes back near 0.2 at the loop's middle.
    long lows = 0;
    // Counts only the step down through 0.21, so a low spanning several values counts once. After
    // the first quarter, 19 quarters of two-quarter rounds remain, hence at least nine.
    for (size_t i = 1; i + 1 < m.out.size(); ++i)
        lows += m.out[i] < 0.21f && m.out[i - 1] >= 0.21f;
    EXPECT_GE(lows, 9);
    m.release();
    m.runSeconds(1.0);
    EXPECT_EQ(m.out.back(), 0.0f);
}

TEST(MultiStage, ShorterEnvelopeMovesVoicesBack) {
    MsegRig m;
    m.start();
    // 8 quarters, so the voice is past time 7 and rests on point 2, which the new envelope no
    // longer reaches.
    m.runSeconds(4.0);
    EXPECT_EQ(m.voice().segment, 2);
    MultiStageEnv env = m.data().env;
    env.endPoint = 1, env.loopStart = 1, env.loopEnd = 1;
    ASSERT_TRUE(m.setEnv(env));
    // Checked before any block has run: storing itself moves the voice to the new end, point 1 at
    // time 2, and leaves its gate held.
    EXPECT_EQ(m.voice().segment, 1);
    EXPECT_EQ(m.voice().position, 2.0);
    EXPECT_EQ(m.voice().gateMode, 1);
    m.run(2);
    EXPECT_NEAR(m.out.back(), 1.0f, 1e-6);
}

TEST(MultiStage, GuardZeroesWhatOtherModulesLeftInTheRow) {
    MsegRig m;
    m.set("Trig", 2);
    m.start();
    m.run(1);
    LogCapture log;
    // Drops whatever the first block logged, so the count at the end belongs to the direct call.
    AM_AudioThreadLog::flush();
    log.clear();
    // The second call in a sub-block writes only the last position: the rest is what was there.
    float *row = m.rig.controlRow(m.row());
    row[0] = std::numeric_limits<float>::quiet_NaN();
    row[1] = std::numeric_limits<float>::infinity();
    // Below the smallest normal float, about 1.2e-38, so it has to be flushed to 0 like the NaN
    // and the infinity.
    row[2] = 1e-40f;
    row[3] = 0.5f;
    // With the counter equal to lastChunk the module takes this as a repeated call and does not
    // render the envelope again.
    m.rig.context().chunkCounter = m.data().lastChunk; // the same sub-block
    int start = 0, count = 4;
    ModuleProcessContext *entry = m.voices->entryOf(m.mseg);
    ASSERT_NE(entry, nullptr);
    // Calls the module's entry directly, as a block run by the bench would move on to another
    // sub-block. Four chunks of four values make index 15 the last position.
    entry->process(&start, &count, entry, &m.rig.context());
    EXPECT_EQ(row[0], 0.0f);
    EXPECT_EQ(row[1], 0.0f);
    EXPECT_EQ(row[2], 0.0f);
    // An ordinary value passes the guard unchanged.
    EXPECT_EQ(row[3], 0.5f);
    EXPECT_EQ(row[15], m.voice().lastValue);
    // Three values were replaced, yet the guard reports once per call.
    EXPECT_EQ(AM_AudioThreadLog::flush(), 1); // one line for the call
    EXPECT_TRUE(log.contains("MSEGNaN1"));
}

TEST(MultiStage, UnusedOutputIsLeftAlone) {
    MsegRig m;
    m.rig.useNoSources();
    m.rig.fillRow(m.row(), 0.25f, 0);
    m.start();
    m.run(4);
    // out holds all four blocks, so a write in any of them would show.
    for (float v : m.out)
        EXPECT_EQ(v, 0.25f);
    EXPECT_EQ(m.rig.rowMark(m.row()), 0);
    EXPECT_EQ(m.voice().trigger, 1); // taken, not played
}

} // namespace
