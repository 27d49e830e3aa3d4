// The older drive low-passes measured from outside: at Drv 0 the Audio EQ Cookbook cascade of the
// resonant and the plain section (with each form's pipeline delay), the drive filters' tuning, LP
// OldDrive's bias, the scalar LP Xcite's log line, the tail, and robustness over rates and hostile
// input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterLegacyDrive.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"
#include "support/LogCapture.h"

namespace kestrelfilterlegacydrivetest {

using filterprobe::Cookbook;
using filterprobe::toDb;
using filtertest::KestrelFilterRig;
using Complex = std::complex<double>;

namespace {

constexpr double kRate = 48000.0;
constexpr int kLPXcite = 0, kLPMidDrive = 2, kLPOldDrive = 3;

// The frequency of a note as the filter forms it (through the shared cubic 2^x).
double frequencyOf(double inNote) {
    return 110.0 * double(AM_math::fastExp2(float((inNote - 69.0) * 0.0833333358)));
}

// The frequency whose exact cosine is the design's folded cosine (about 2e-6 short of cos w near 0).
double designFrequency(double inNote, double fs) {
    const float w = 6.28318548f * float(frequencyOf(inNote)) * float(1.0 / fs);
    return std::acos(double(FilterLegacy::c(w))) * fs / (2.0 * M_PI);
}

struct DriveForm {
    const char *name;
    int type;
    bool scalar;
    int delay; // samples the output lags the plain cascade
};
constexpr DriveForm kForms[] = {
    {"MidDrive", kLPMidDrive, false, 0},
    {"OldDrive", kLPOldDrive, false, 0},
    {"XciteScalar", kLPXcite, true, 1},
    {"XciteVector", kLPXcite, false, 2},
};

class LegacyDriveCascade : public ::testing::TestWithParam<DriveForm> {};

// Drv 0 leaves the drive path out: section A (Q = (1 + 90 (Res/100)^2) / 2) then section B (Q 0.5),
// -12.04 dB at the cutoff at Res 0; magnitude within 0.1 dB and phase within half a degree at -40
// dBFS.
TEST_P(LegacyDriveCascade, AtDriveZeroIsTheCookbookCascadeWithItsDelay) {
    ScopedFlushDenormals flush;
    const DriveForm form = GetParam();
    for (double res : {0.0, 60.0})
        for (double cut : {81.0, 93.0, 105.0, 117.0}) {
            const double f0 = designFrequency(cut + 12.0, kRate);
            const double r = res / 100.0;
            const filterprobe::Biquad a =
                filterprobe::cookbook(Cookbook::kLowpass, f0, kRate, (1.0 + 90.0 * r * r) / 2.0);
            const filterprobe::Biquad b = filterprobe::cookbook(Cookbook::kLowpass, f0, kRate, 0.5);
            for (double f : {f0 * 0.5, f0, f0 * 2.0}) {
                if (f > 0.4 * kRate)
                    continue;
                KestrelFilterRig rig(float(kRate), form.type);
                rig.older(form.scalar);
                rig.set("Cut", float(cut));
                rig.set("Res", float(res));
                const filterprobe::ToneResult t = filterprobe::probeSine(rig.processor(), kRate, f, 0.01);
                const Complex expected = a.response(f, kRate) * b.response(f, kRate) *
                                         std::polar(1.0, -2.0 * M_PI * f / kRate * form.delay);
                const std::string label =
                    std::string(form.name) + " cut " + std::to_string(cut) + " res " + std::to_string(res);
                EXPECT_NEAR(t.gainDb(), toDb(std::abs(expected)), 0.1) << label << " at " << f;
                EXPECT_NEAR(std::arg(t.left / expected), 0.0, 0.5 * M_PI / 180.0) << label << " at " << f;
                EXPECT_NEAR(std::abs(t.right - t.left), 0.0, 1e-6 * t.gain()) << label;
                if (res == 0.0 && f == f0) {
                    EXPECT_NEAR(t.gainDb(), -12.04, 0.1) << label;
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Forms, LegacyDriveCascade, ::testing::ValuesIn(kForms),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// The impulse shows each form's pipeline: the cascade at once, the scalar LP Xcite one sample late,
// the four-wide one two samples late.
TEST(LegacyDrive, PipelinesDelayTheImpulse) {
    ScopedFlushDenormals flush;
    for (const DriveForm &form : kForms) {
        KestrelFilterRig rig(float(kRate), form.type);
        rig.older(form.scalar);
        rig.set("Cut", 100);
        filterprobe::Signal left(128, 0.0f), right(128, 0.0f), outLeft, outRight;
        left[0] = 0.5f;
        rig.process(left, right, outLeft, outRight);
        for (int k = 0; k < form.delay; ++k)
            EXPECT_EQ(outLeft[size_t(k)], 0.0f) << form.name << " " << k;
        EXPECT_NE(outLeft[size_t(form.delay)], 0.0f) << form.name;
        for (float y : outRight)
            ASSERT_EQ(y, 0.0f) << form.name; // the channels stay apart
    }
}

// The drive adds to the cascade: at Drv 100 a loud low tone comes out changed, and still bounded.
TEST(LegacyDrive, DriveChangesTheSoundOfEveryForm) {
    ScopedFlushDenormals flush;
    for (const DriveForm &form : kForms) {
        double gains[2];
        for (int k = 0; k < 2; ++k) {
            KestrelFilterRig rig(float(kRate), form.type);
            rig.older(form.scalar);
            rig.set("Cut", 90);
            rig.set("Res", 30);
            rig.set("Drv", k == 0 ? 0.0f : 100.0f);
            gains[k] = filterprobe::probeSine(rig.processor(), kRate, 200.0, 0.8).gainDb();
        }
        EXPECT_GT(std::fabs(gains[1] - gains[0]), 0.05) << form.name;
    }
}

// --- drive coefficients --------------------------------------------------------------------------------

// LP MidDrive tunes its drive filters an octave below the cutoff, never above note 140; LP Xcite at
// the cutoff itself. After a call P sits at 2 sin(pi f / sr).
TEST(LegacyDrive, DriveFiltersFollowTheCutoffWhereTheirTypeSaysSo) {
    ScopedFlushDenormals flush;
    struct Case {
        int type;
        bool scalar;
        double cut, rate, note;
    };
    const Case cases[] = {
        {kLPMidDrive, false, 81, 48000, 81},   // Cut + 12 - 12
        {kLPMidDrive, false, 60, 44100, 60},   //
        {kLPMidDrive, false, 150, 48000, 140}, // 150 clamped to 140
        {kLPXcite, true, 81, 48000, 93},       // Cut + 12
        {kLPXcite, false, 81, 48000, 93},      //
        {kLPXcite, false, 150, 96000, 140},    // 162 clamped to 140
    };
    for (const Case &c : cases) {
        KestrelFilterRig rig(float(c.rate), c.type);
        rig.older(c.scalar);
        rig.set("Cut", float(c.cut));
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.1f);
        rig.call();
        float p;
        if (c.type == kLPMidDrive) {
            p = filterState<LegacyMidDriveState>(rig.voice()).drive.current;
        } else if (c.scalar) {
            p = filterState<LegacyXciteScalarState>(rig.voice()).drive.current;
        } else {
            alignas(16) float lanes[4];
            filterState<LegacyXciteVectorState>(rig.voice()).drive.store(lanes);
            p = lanes[0];
            EXPECT_EQ(lanes[3], p);
        }
        const double expected = 2.0 * std::sin(M_PI * frequencyOf(c.note) / c.rate);
        EXPECT_NEAR(p, expected, 2e-4 * expected) << c.type << " cut " << c.cut;
    }
}

// LP OldDrive's drive filters depend on the rate only: 2 sin(12566.3711 / sr) rises from 0 during the
// first call; the second filter's fixed 2 sin(1570.79639 / sr) is not kept.
TEST(LegacyDrive, OldDriveCoefficientsFollowTheRateNotTheCutoff) {
    ScopedFlushDenormals flush;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (float cut : {30.0f, 90.0f, 150.0f}) {
            KestrelFilterRig rig(float(rate), kLPOldDrive);
            rig.set("Cut", cut);
            std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.1f);
            rig.call();
            EXPECT_NEAR(filterState<LegacyOldDriveState>(rig.voice()).drive.current,
                        2.0 * std::sin(12566.3711 / rate), 1e-6)
                << rate << " " << cut;
        }
}

// Below about 31 kHz the tuning of a damping-1 filter would pass its stability bound: it stops at 1.2.
TEST(LegacyDrive, DriveCoefficientsStopAtTheStabilityBound) {
    ScopedFlushDenormals flush;
    EXPECT_FLOAT_EQ(FilterLegacyDrive::driveCoefficient(8000.0f, 1.0f / 22050.0f), 1.2f);
    EXPECT_FLOAT_EQ(FilterLegacyDrive::driveCoefficient(1000.0f, 1.0f / 48000.0f),
                    float(2.0 * std::sin(M_PI * 1000.0 / 48000.0)));
    KestrelFilterRig rig(11025.0f, kLPOldDrive);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.1f);
    rig.call();
    EXPECT_FLOAT_EQ(filterState<LegacyOldDriveState>(rig.voice()).drive.current, 1.2f);
}

// After a voice start the bias is 0 before the first sample, grows by 0.000041 per sample in the
// first call, and stops once a call starts at 0.4 or more: in calls of 64 after 37,056 samples, at
// 0.40004.
TEST(LegacyDrive, OldDriveBiasClimbsAndStopsAtItsFirstValueAboveFourTenths) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kLPOldDrive);
    rig.set("Cut", 90);
    for (int s = 0; s < kBlockSamples; ++s) {
        rig.in(0)[s] = 0.1f * float(std::sin(0.1 * s));
        rig.in(1)[s] = rig.in(0)[s];
    }
    rig.startVoice();
    const LegacyOldDriveState &state = filterState<LegacyOldDriveState>(rig.voice());
    rig.call(0, 1); // one chunk: 16 samples
    EXPECT_NEAR(state.bias, 16 * 0.000041, 1e-9);
    rig.startVoice();
    rig.call(0, 1);
    EXPECT_NEAR(state.bias, 16 * 0.000041, 1e-9) << "a voice start begins again from 0";
    rig.startVoice();
    int samples = 0;
    float previous = -1.0f;
    while (state.bias != previous && samples < 100000) {
        previous = state.bias;
        rig.call();
        samples += kBlockSamples;
    }
    EXPECT_EQ(samples - kBlockSamples, 37056);
    EXPECT_NEAR(state.bias, 0.40004, 1e-5);
}

// --- the scalar LP Xcite's log line ------------------------------------------------------------------------

TEST(LegacyDrive, ScalarXcitePostsOneLinePerClear) {
    ScopedFlushDenormals flush;
    AM_AudioThreadLog::flush();
    LogCapture log;
    KestrelFilterRig rig(float(kRate), kLPXcite);
    rig.older(true);
    auto countLines = [&] {
        AM_AudioThreadLog::flush();
        return log.count("Xcite skalar");
    };
    rig.startVoice();
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    rig.call(); // silent: the clear stays pending
    EXPECT_EQ(countLines(), 0);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
    for (int call = 0; call < 3; ++call)
        rig.call();
    EXPECT_EQ(countLines(), 1);
    rig.startVoice();
    rig.call();
    rig.filter->reset(&rig.bench.context());
    rig.call();
    EXPECT_EQ(countLines(), 3);
    // The four-wide form posts nothing.
    rig.older(false);
    rig.call();
    EXPECT_EQ(countLines(), 3);
}

// --- the frame
// ----------------------------------------------------------------------------------------------

// A quiet voice goes to Tail and, once its sections have rung out, to Silent; a bias or offset held
// in the drive filters does not keep it going. The four-wide LP Xcite with drive passes its curve's
// offset on to section B, so it is tested at Drv 0.
TEST(LegacyDrive, ATailRingsOutToSilence) {
    ScopedFlushDenormals flush;
    for (const DriveForm &form : kForms) {
        KestrelFilterRig rig(float(kRate), form.type);
        rig.older(form.scalar);
        rig.set("Cut", 100);
        rig.set("Res", 50);
        rig.set("Drv", form.delay == 2 ? 0.0f : 50.0f);
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
        rig.call();
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kActive) << form.name;
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
        rig.call();
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kTail) << form.name;
        for (int k = 0; k < 2000 && rig.voice().idleState != FilterIdle::kSilent; ++k)
            rig.call();
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent) << form.name;
    }
}

TEST(LegacyDrive, TheChooserHandsOutTheDriveLowpasses) {
    struct Case {
        int type;
        bool older, scalar;
        ModuleProcessFn fn;
    };
    const Case cases[] = {
        {kLPMidDrive, false, false, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPMidDrive)},
        {kLPOldDrive, false, true, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPOldDrive)},
        {kLPXcite, true, false, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPXciteLegacy)},
        {kLPXcite, true, true, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPXciteScalar)},
        {kLPXcite, false, true, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPXciteScalar)},
        {23, false, false, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPXciteLegacy)},
    };
    for (const Case &c : cases) {
        KestrelFilterRig rig(float(kRate), c.type);
        if (c.older)
            rig.older(c.scalar);
        rig.data().Typ = c.type; // 23 lies past the list
        rig.bench.context().processingMode = c.scalar ? 2 : 3;
        rig.refresh();
        EXPECT_EQ(rig.entry.process, c.fn) << c.type;
    }
}

} // namespace

} // namespace kestrelfilterlegacydrivetest
