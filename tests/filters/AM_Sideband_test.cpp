// The frequency shifter: its table and records, shifts of a sine against f0 + s with the wet and
// dry amplitudes, the per-channel offset, the image suppression, shifts below a quarter of the rate,
// the mix glide and robustness.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "filters/sideband/AM_Sideband.h"
#include "platform/FloatingPointMode.h"
#include "support/FilterProbe.h"
#include "support/ModuleEntryRig.h"

using filterprobe::singleBin;
using filterprobe::toDb;

namespace {

constexpr int kRows = 6;

struct SidebandRig : ModuleEntryRig<AM_Sideband> {
    explicit SidebandRig(float inRate = 48000.0f, bool inPerVoice = true)
        : ModuleEntryRig(new AM_Sideband(nullptr, "SB1: SideBand1", inPerVoice), inRate, kRows, false) {
        refresh();
    }
    SidebandVoice &voice() { return *static_cast<SidebandVoice *>(module->getVoiceState()); }
    SidebandData &data() { return *static_cast<SidebandData *>(module->getData()); }
};

// Amplitude of frequency f in the second half of the output of a sine at f0 (amplitude 0.5).
struct Spectrum {
    filterprobe::Signal left, right;
    double fs;
    double amplitude(const filterprobe::Signal &inChannel, double f) const {
        const size_t n = inChannel.size() / 2;
        // A sine of amplitude A gives A n / 4 under the Hann window.
        return 4.0 * std::abs(singleBin(inChannel, n, n, f, fs)) / double(n);
    }
};
Spectrum shiftSine(SidebandRig &ioRig, double f0, double fs, size_t inSamples = 16384) {
    filterprobe::Signal x(inSamples);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = float(0.5 * std::sin(2.0 * M_PI * f0 * double(n) / fs));
    Spectrum s{{}, {}, fs};
    ioRig.process(x, x, s.left, s.right);
    return s;
}

TEST(Sideband, TableListsAndRecords) {
    SidebandRig rig;
    const char *keys[] = {"Range", "Freq",  "FMSrc", "FMDpt", "Offs",
                          "OMSrc", "OMDpt", "Mix",   "MMSrc", "MMDpt"};
    for (int i = 0; i < AM_Sideband::kNumParams; ++i) {
        EXPECT_STREQ(rig.module->getParamInfo(i)->shortName, keys[i]);
        EXPECT_EQ(rig.module->getParamValueAddress(i), reinterpret_cast<char *>(&rig.data()) + 4 * i);
    }
    EXPECT_EQ(rig.module->getParamValueAddress(10), nullptr);
    EXPECT_EQ(rig.module->getParamInfo(7)->defaultValue, 50.0f);
    EXPECT_EQ(rig.module->getParamInfo(2)->flags, 0x14u);
    const ValueNameList *names = nullptr;
    ASSERT_EQ(rig.module->getValueNames(0, &names), 3);
    EXPECT_STREQ(names[0].name, "10Hz");
    EXPECT_STREQ(names[2].name, "4kHz");
    EXPECT_EQ(rig.module->getValueNames(1, nullptr), 0);
    EXPECT_EQ(rig.module->getDataSize(), 40);

    AM_Sideband perVoice(nullptr, "SB1: SideBand1", true), shared(nullptr, "SB3: SideBand3", false);
    EXPECT_EQ(perVoice.typeFlags & 0x40010, 0x40010);
    EXPECT_EQ(shared.typeFlags & 0x40010, 0x10);
}

TEST(Sideband, RandomizeLeavesTheSettings) {
    SidebandRig rig;
    rig.set("Freq", 33);
    rig.module->randomize(100);
    EXPECT_EQ(rig.data().Freq, 33.0f);
    EXPECT_EQ(rig.data().Mix, 50.0f);
}

// A sine at f0 comes out at f0 + s with sqrt(2) |m| beside the dry 1 - |m|, for both signs of m.
TEST(Sideband, ShiftedSineHasTheWetAndDryAmplitudes) {
    ScopedFlushDenormals flush;
    const double fs = 48000.0;
    struct Case {
        int range;
        float freq, mix;
        double f0, shift;
    } cases[] = {{1, 100, 50, 1000, 200},
                 {1, -50, 100, 3000, -100},
                 {2, 25, -30, 5000, 1000},
                 {0, 100, 80, 2000, 10},
                 {2, -100, 100, 9000, -4000}};
    for (const Case &c : cases) {
        SidebandRig rig{float(fs)};
        rig.set("Range", float(c.range));
        rig.set("Freq", c.freq);
        rig.set("Mix", c.mix);
        const Spectrum s = shiftSine(rig, c.f0, fs, 65536); // resolves the 10 Hz shift
        const double m = std::fabs(c.mix / 100.0);
        EXPECT_NEAR(toDb(s.amplitude(s.left, c.f0 + c.shift) / 0.5), toDb(std::sqrt(2.0) * m), 0.05) << c.f0;
        EXPECT_NEAR(toDb(s.amplitude(s.right, c.f0 + c.shift) / 0.5), toDb(std::sqrt(2.0) * m), 0.05) << c.f0;
        if (m < 1.0)
            EXPECT_NEAR(toDb(s.amplitude(s.left, c.f0) / 0.5), toDb(1.0 - m), 0.05) << c.f0;
        else
            EXPECT_LT(s.amplitude(s.left, c.f0), 1e-3);
    }
}

TEST(Sideband, OffsetSplitsTheChannels) {
    ScopedFlushDenormals flush;
    const double fs = 48000.0;
    SidebandRig rig{float(fs)};
    rig.set("Range", 1);
    rig.set("Freq", 100);
    rig.set("Mix", 100);
    Spectrum s = shiftSine(rig, 1000.0, fs);
    EXPECT_NEAR(s.amplitude(s.left, 1200.0), 0.5 * std::sqrt(2.0), 0.01);
    EXPECT_NEAR(s.amplitude(s.right, 1200.0), 0.5 * std::sqrt(2.0), 0.01);
    SidebandRig offset{float(fs)};
    offset.set("Range", 1);
    offset.set("Freq", 100);
    offset.set("Offs", 50);
    offset.set("Mix", 100);
    s = shiftSine(offset, 1000.0, fs);
    EXPECT_NEAR(s.amplitude(s.left, 1100.0), 0.5 * std::sqrt(2.0), 0.01);
    EXPECT_NEAR(s.amplitude(s.right, 1300.0), 0.5 * std::sqrt(2.0), 0.01);
    EXPECT_LT(s.amplitude(s.left, 1300.0), 1e-3);
    EXPECT_LT(s.amplitude(s.right, 1100.0), 1e-3);
}

// The unwanted sideband at |f0 - s| lies at least 53 dB under the wanted one from 0.03 to 0.47 fs.
TEST(Sideband, ImageIsFiftyThreeDecibelsDown) {
    ScopedFlushDenormals flush;
    const double fs = 44100.0, shift = 200.0;
    for (double ratio = 0.03; ratio <= 0.4701; ratio += 0.04) {
        SidebandRig rig{float(fs)};
        rig.set("Range", 1);
        rig.set("Freq", float(shift / 2.0)); // 2 Hz per unit
        rig.set("Mix", 100);
        const double f0 = ratio * fs;
        const Spectrum s = shiftSine(rig, f0, fs);
        const double wanted = s.amplitude(s.left, f0 + shift > fs / 2 ? fs - (f0 + shift) : f0 + shift);
        const double image = s.amplitude(s.left, std::fabs(f0 - shift));
        EXPECT_LT(toDb(image / wanted), -53.0) << f0;
    }
}

// A shift beyond -fs/4 wraps around the rate: -12 kHz at 44.1 kHz takes 15 kHz to 3 kHz.
TEST(Sideband, ShiftBelowAQuarterOfTheRateWraps) {
    ScopedFlushDenormals flush;
    const double fs = 44100.0;
    SidebandRig rig{float(fs)};
    rig.set("Range", 2);
    rig.set("Freq", -100);
    rig.set("Offs", 100);
    rig.set("OMSrc", 1);
    rig.set("OMDpt", 100);
    rig.set("Mix", 100);
    rig.bench.fillRow(1, 1.0f); // Offs 200 in all: left (-100 - 200) * 40 Hz, right (-100 + 200) * 40 Hz
    const Spectrum s = shiftSine(rig, 15000.0, fs);
    EXPECT_NEAR(s.amplitude(s.left, 3000.0), 0.5 * std::sqrt(2.0), 0.01);
    EXPECT_NEAR(s.amplitude(s.right, 19000.0), 0.5 * std::sqrt(2.0), 0.01);
    EXPECT_NEAR(double(AM_Sideband::phaseIncrement(-12000.0f, 44100.0f, 1.0f / 44100.0f)),
                (0.25 - 12000.0 / 44100.0 + 1.0) * 4294967296.0, 1024.0);
    // Inside the plain range the increment is (0.25 + s / fs) 2^32, to the float's 23 bits.
    EXPECT_EQ(AM_Sideband::phaseIncrement(0.0f, 48000.0f, 1.0f / 48000.0f), 1u << 30);
    EXPECT_EQ(AM_Sideband::phaseIncrement(12000.0f, 48000.0f, 1.0f / 48000.0f), 1u << 31);
}

// With the mix going from the same start to +m and to -m, half the sum of the two outputs is the
// dry part alone: x times the dry gain of each sample.
filterprobe::Signal dryPart(float inFromMix, float inToMix, bool inStartVoice, int inCount) {
    filterprobe::Signal result;
    filterprobe::Signal outs[2];
    for (int sign = 0; sign < 2; ++sign) {
        SidebandRig rig;
        rig.set("Mix", inFromMix);
        rig.call(0, 1);
        rig.set("Mix", sign ? -inToMix : inToMix);
        if (inStartVoice)
            rig.startVoice();
        std::fill_n(rig.in(0), 2 * kBlockSamples, 1.0f);
        rig.call(1, inCount);
        outs[sign].assign(rig.out(0) + 16, rig.out(0) + 16 + 16 * inCount);
    }
    for (size_t n = 0; n < outs[0].size(); ++n)
        result.push_back(0.5f * (outs[0][n] + outs[1][n]));
    return result;
}

TEST(Sideband, MixGlidesOverTheSpanAndAVoiceStartTakesItAtOnce) {
    ScopedFlushDenormals flush;
    const filterprobe::Signal glide = dryPart(0.0f, 100.0f, false, 3);
    ASSERT_EQ(glide.size(), 48u);
    for (size_t j = 0; j < glide.size(); ++j)
        EXPECT_NEAR(glide[j], 1.0 - double(j + 1) / 48.0, 1e-6) << j;
    const filterprobe::Signal start = dryPart(0.0f, 100.0f, true, 3);
    for (float v : start)
        EXPECT_NEAR(v, 0.0f, 1e-6f);
}

TEST(Sideband, EmptySpanOnlyStoresTheMix) {
    ScopedFlushDenormals flush;
    SidebandRig rig;
    rig.call(0, 1);
    rig.set("Mix", -20);
    std::fill_n(rig.out(0), 2 * kBlockSamples, 7.0f);
    rig.call(1, 0);
    EXPECT_FLOAT_EQ(rig.voice().lastMix, -0.2f);
    EXPECT_EQ(rig.out(0)[16], 7.0f);
}

TEST(Sideband, StaysFiniteAndRecoversFromNaN) {
    ScopedFlushDenormals flush;
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f})
        for (int range = 0; range < 3; ++range) {
            SidebandRig rig(rate, range != 1);
            rig.set("Range", float(range));
            rig.set("Freq", -100);
            rig.set("FMSrc", 1);
            rig.set("FMDpt", 100);
            rig.bench.fillRow(1, -1.0f);
            const filterprobe::Signal x = filterprobe::stressSignal(filterprobe::Stress::kNoise, 4096, rate);
            filterprobe::Signal l, r;
            rig.process(x, x, l, r);
            const filterprobe::Bounds b = filterprobe::measureBounds(l);
            EXPECT_TRUE(b.finite);
            EXPECT_LT(b.peak, 4.0);
            std::fill_n(rig.in(0), kBlockSamples, std::nanf(""));
            rig.call();
            std::fill_n(rig.in(0), kBlockSamples, 0.1f);
            rig.call();
            rig.call();
            for (int i = 0; i < 2 * kBlockSamples; ++i)
                ASSERT_TRUE(std::isfinite(rig.out(0)[i])) << rate << " " << range;
        }
}

} // namespace
