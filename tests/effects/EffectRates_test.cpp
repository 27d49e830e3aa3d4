// Every effect module at every sample rate a host may choose, with all its settings at one end of
// their ranges, fed a loud sweep with noise: the output stays finite and below +6 dBFS. Cutoffs that
// suit 44.1 kHz lie above Nyquist at 8 or 22.05 kHz, where an unclamped filter design runs away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "EffectRig.h"
#include "effects/AM_KChorus.h"
#include "effects/AM_KCompressor.h"
#include "effects/AM_KDelay.h"
#include "effects/AM_KEQ.h"
#include "effects/AM_KRev.h"
#include "effects/AM_KReverb.h"

namespace effectrates {

struct Maker {
    const char *name;
    std::function<AM_AudioObject *(EffectRig &, float)> make;
};

const Maker kMakers[] = {
    {"Chorus", [](EffectRig &r, float inRate) { return r.make<AM_KChorus>("ModFX1: ModFX1", inRate); }},
    {"Delay", [](EffectRig &r, float inRate) { return r.make<AM_KDelay>("Delay1: Delay1", inRate); }},
    {"Equalizer", [](EffectRig &r, float inRate) { return r.make<AM_KEQ>("EQ1: Equalizer1", inRate); }},
    {"Compressor", [](EffectRig &r, float inRate) { return r.make<AM_KCompressor>("Comp1: Compressor1", inRate); }},
    {"Reverb", [](EffectRig &r, float inRate) { return r.make<AM_KRev>("Rev1: Rev1", inRate); }},
    {"FdnReverb", [](EffectRig &r, float inRate) { return r.make<AM_KReverb>("Rev1: Reverb1", inRate); }},
};
constexpr float kRates[] = {8000.0f, 11025.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f};

// A sweep from 40 Hz to near Nyquist with noise on top, peaking near -3 dBFS.
Signal loudInput(float inRate, size_t inLength, uint32_t inSeed) {
    Signal x(inLength);
    double phase = 0.0;
    for (size_t i = 0; i < inLength; ++i) {
        const double f = 40.0 * std::pow(0.45 * inRate / 40.0, double(i) / double(inLength));
        phase += 2.0 * M_PI * f / inRate;
        inSeed = inSeed * 1664525u + 1013904223u;
        x[i] = float(0.4 * std::sin(phase) + 0.3 * (double(inSeed >> 8) / double(1 << 24) - 0.5));
    }
    return x;
}

class EffectAtRate : public ::testing::TestWithParam<std::tuple<int, float>> {};

std::string caseName(const ::testing::TestParamInfo<EffectAtRate::ParamType> &inInfo) {
    char rate[24];
    std::snprintf(rate, sizeof rate, "%.0fHz", double(std::get<1>(inInfo.param)));
    return std::string(kMakers[std::get<0>(inInfo.param)].name) + "_" + rate;
}


TEST_P(EffectAtRate, AtEitherEndOfEverySettingStaysFiniteAndBelowSixDecibels) {
    const Maker &maker = kMakers[std::get<0>(GetParam())];
    const float rate = std::get<1>(GetParam());
    for (const bool highest : {false, true}) {
        EffectRig rig;
        AM_AudioObject *module = maker.make(rig, rate);
        for (int i = 0; const ParamInfo *info = module->getParamInfo(i); ++i) {
            const uint32_t type = paramValueType(*info);
            const std::string key(info->shortName, strnlen(info->shortName, sizeof info->shortName));
            // Levels (band gains, boosts, input and output gains) stay at their defaults: a +24 dB
            // band or a +48 dB make-up gain at its top is meant to be loud.
            const bool level = key.rfind("gain", 0) == 0 || key.rfind("Gain", 0) == 0 || key.rfind("Vol", 0) == 0 ||
                               key == "Leq" || key == "Heq" || key == "Input" || key == "Output";
            if ((type == k_int || type == k_float) && info->maxValue > info->minValue && !level &&
                rig.bench().paramIndex(module, info->shortName) >= 0)
                rig.set(info->shortName, highest ? info->maxValue : info->minValue);
        }
        const size_t length = size_t(0.25f * rate);
        Signal left, right;
        rig.run(loudInput(rate, length, 1), loudInput(rate, length, 2), left, right);
        float peak = 0.0f;
        bool finite = true;
        for (const Signal *channel : {&left, &right})
            for (float s : *channel) {
                finite = finite && std::isfinite(s);
                peak = std::isfinite(s) ? std::max(peak, std::fabs(s)) : peak;
            }
        EXPECT_TRUE(finite) << (highest ? "highest" : "lowest");
        EXPECT_LT(peak, 2.0f) << (highest ? "highest: " : "lowest: ") << 20.0 * std::log10(peak) << " dBFS";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EffectAtRate,
                         ::testing::Combine(::testing::Range(0, int(std::size(kMakers))), ::testing::ValuesIn(kRates)),
                         caseName);

} // namespace effectrates
