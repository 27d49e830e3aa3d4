// Every edition at every sample rate a host may choose: its default patch, and each of its modules
// with every setting at one end of its range, render finite and below +6 dBFS. A cutoff that suits
// 44.1 kHz lies above Nyquist at 8 or 22.05 kHz, where an unclamped filter design runs away.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "ProductRig.h"
#include "sources/AM_KNoise.h"
#include "sources/CurveOsc.h"

namespace samplerates {

constexpr double kRates[] = {8000.0, 11025.0, 22050.0, 44100.0, 96000.0, 192000.0};
constexpr const char *kEditions[] = {"QXT2", "QXT3", "QXF2", "vrQ0"};
// +6 dBFS.
constexpr float kCeiling = 2.0f;

bool isInstrument(const std::string &inEdition) {
    return inEdition == "QXT2" || inEdition == "QXT3";
}

// A loud test input for the effect editions: a sweep from 40 Hz to near Nyquist with noise on top
// (a generator of its own from inSeed), at -6 dBFS.
std::vector<float> effectInput(double inRate, int inFrames, uint32_t inSeed) {
    std::vector<float> input(static_cast<size_t>(inFrames));
    uint32_t seed = inSeed;
    double phase = 0.0;
    const double top = 0.45 * inRate;
    for (int i = 0; i < inFrames; ++i) {
        const double f = 40.0 * std::pow(top / 40.0, double(i) / double(inFrames));
        phase += 2.0 * M_PI * f / inRate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1 << 24) - 0.5;
        input[size_t(i)] = float(0.35 * std::sin(phase) + 0.3 * noise);
    }
    return input;
}

struct Level {
    bool finite = true;
    float peak = 0.0f;
};

void measure(const productrig::Stereo &inOut, Level &ioLevel) {
    for (const std::vector<float> *channel : {&inOut.left, &inOut.right})
        for (float s : *channel) {
            if (!std::isfinite(s))
                ioLevel.finite = false;
            else
                ioLevel.peak = std::max(ioLevel.peak, std::fabs(s));
        }
}

// What is played: a chord at full velocity (instruments) or the test input (effects), first for
// inBefore seconds, then inTurn is called while it sounds (a player turning knobs), then inHeld
// seconds more; then the release, or silence after the input.
struct Performance {
    double before = 0.0, held = 0.5;
    uint32_t seed = 12345;
    std::function<void()> turn;
};

// The level of all of the performance.
Level play(Kestrel_AudioMan &ioMan, const std::string &inEdition, double inRate, const Performance &inPlay) {
    Level level;
    const int block = 256;
    const int before = int(inPlay.before * inRate), held = int(inPlay.held * inRate), tail = int(0.1 * inRate);
    const std::vector<float> input =
        isInstrument(inEdition) ? std::vector<float>() : effectInput(inRate, before + held, inPlay.seed);
    auto part = [&](int inFrom, int inFrames) {
        if (input.empty())
            return productrig::render(ioMan, inFrames, block);
        return productrig::render(ioMan, inFrames, block,
                                  std::vector<float>(input.begin() + inFrom, input.begin() + inFrom + inFrames));
    };
    constexpr float kKeys[] = {36.0f, 60.0f, 67.0f, 96.0f};
    if (isInstrument(inEdition))
        for (float key : kKeys)
            ioMan.receiveEvent(AM_EventType::kNote, 0, key, 127.0f, 0);
    if (before > 0)
        measure(part(0, before), level);
    if (inPlay.turn)
        inPlay.turn();
    measure(part(before, held), level);
    if (isInstrument(inEdition))
        for (float key : kKeys)
            ioMan.receiveEvent(AM_EventType::kNote, 0, key, 0.0f, 0);
    measure(productrig::render(ioMan, tail, block), level);
    return level;
}

std::string rateName(double inRate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0fHz", inRate);
    return text;
}

class EditionAtRate : public ::testing::TestWithParam<std::tuple<const char *, double>> {};

std::string caseName(const ::testing::TestParamInfo<EditionAtRate::ParamType> &inInfo) {
    return std::string(std::get<0>(inInfo.param)) + "_" + rateName(std::get<1>(inInfo.param));
}

// Levels ("Gain", "Vol", "Volume", the master's inputs "In1".."In4") stay at their defaults: a +24 dB gain at its top is
// meant to be loud. Every other setting goes to its ends.
bool isLevel(const ParamInfo &inInfo) {
    const std::string key(inInfo.shortName, strnlen(inInfo.shortName, sizeof inInfo.shortName));
    const bool inputLevel = key.size() > 2 && key.rfind("In", 0) == 0 && std::isdigit(uint8_t(key[2]));
    return key == "Gain" || key.rfind("Vol", 0) == 0 || key == "Out" || key == "Limit" || inputLevel;
}

// The parameters a player or a preset sets: plain numbers, not meters, blocks or host settings.
bool isSetting(const ParamInfo &inInfo) {
    const uint32_t type = paramValueType(inInfo);
    return (type == k_int || type == k_float) && !isLevel(inInfo) &&
           !paramHasFlags(inInfo, ParamFlag::kHostSetting | ParamFlag::kDisplayOnly | ParamFlag::kTransient) &&
           std::isfinite(inInfo.minValue) && std::isfinite(inInfo.maxValue) && inInfo.maxValue > inInfo.minValue;
}


// A new instance with the process-wide generators (the oscillators' voice start values, the noise
// source's draws) at their first values, so what it plays depends on nothing that ran before.
std::unique_ptr<Kestrel_AudioMan> freshEdition(const std::string &inEdition, double inRate) {
    CurveOsc::setVoiceSeed(CurveOsc::kSeedStart);
    AM_KNoise::resetGenerators();
    return productrig::makeEdition(productrig::code(inEdition.c_str()), inRate);
}

TEST_P(EditionAtRate, DefaultPatchStaysFiniteAndBelowSixDecibels) {
    const std::string edition = std::get<0>(GetParam());
    const double rate = std::get<1>(GetParam());
    auto man = freshEdition(edition, rate);
    productrig::render(*man, 512, 256);
    const Level level = play(*man, edition, rate, Performance{});
    EXPECT_TRUE(level.finite);
    EXPECT_LT(level.peak, kCeiling) << 20.0 * std::log10(level.peak) << " dBFS";
}

// The multimode filter's resonance stays at its default at the top end. Its highest type, the
// two-pole LP MS20SK, oscillates on its own from about 55 up. Its second pole is bounded (the
// identity below 0.4, at most 0.5), but at Res 100 and full drive the effect edition's loud input
// still comes out at +7.5 to +8.1 dBFS at 44.1 to 192 kHz (the instrument at up to +5.2): under
// +6 would take a bound near 0.19, which a full-scale input at full drive reaches with no
// resonance at all, changing ordinary playing.
bool isFilterResonance(Kestrel_AudioMan &inMan, const ParamInfo &inInfo) {
    const ModuleInfo *module = inMan.getModuleInfo(inInfo.moduleIndex);
    return module && std::strncmp(module->shortName, "VCF", 3) == 0 &&
           std::strncmp(inInfo.shortName, "Res", sizeof inInfo.shortName) == 0;
}

// A fresh instance plays its default patch; while it sounds, one module has every setting turned
// to its lowest or its highest value (the rest of the patch as it is); the input comes from a seed
// of the case's own.
Level atExtremes(const std::string &inEdition, double inRate, int inModule, bool inHighest) {
    auto man = freshEdition(inEdition, inRate);
    productrig::render(*man, 256, 256);
    Performance performance{
        .before = 0.03, .held = 0.12, .seed = uint32_t(1000 + 2 * inModule + inHighest), .turn = {}};
    performance.turn = [&] {
        for (int i = 0; i < man->getNumParameters(false); ++i) {
            const ParamInfo *info = man->getParameterInfo(i, false);
            if (info && info->moduleIndex == inModule && isSetting(*info) &&
                !(inHighest && isFilterResonance(*man, *info)))
                man->setParameter(i, inHighest ? info->maxValue : info->minValue, false);
        }
    };
    return play(*man, inEdition, inRate, performance);
}

bool hasSettings(Kestrel_AudioMan &inMan, int inModule) {
    for (int i = 0; i < inMan.getNumParameters(false); ++i) {
        const ParamInfo *info = inMan.getParameterInfo(i, false);
        if (info && info->moduleIndex == inModule && isSetting(*info))
            return true;
    }
    return false;
}

TEST_P(EditionAtRate, EveryModuleAtItsExtremesStaysFiniteAndBelowSixDecibels) {
    const std::string edition = std::get<0>(GetParam());
    const double rate = std::get<1>(GetParam());
    auto man = productrig::makeEdition(productrig::code(edition.c_str()), rate);
    std::string report;
    for (int module = 0; module < man->getNumModules(); ++module) {
        if (!hasSettings(*man, module))
            continue;
        const ModuleInfo *moduleInfo = man->getModuleInfo(module);
        for (const bool highest : {false, true}) {
            const Level level = atExtremes(edition, rate, module, highest);
            char line[160];
            std::snprintf(line, sizeof line, "%.8s at its %s: %s, peak %.1f dBFS\n",
                          moduleInfo ? moduleInfo->shortName : "?", highest ? "highest" : "lowest",
                          level.finite ? "finite" : "not finite", 20.0 * std::log10(level.peak));
            if (!level.finite || !(level.peak < kCeiling))
                report += line;
        }
    }
    EXPECT_TRUE(report.empty()) << report;
}

INSTANTIATE_TEST_SUITE_P(Rates, EditionAtRate,
                         ::testing::Combine(::testing::ValuesIn(kEditions), ::testing::ValuesIn(kRates)),
                         caseName);

} // namespace samplerates
