#pragma once
// Helpers for the product tests: an initialised edition at a sample rate, host-block rendering
// with events, and the published parameter table as text.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_SharedRandom.h"
#include "product/Kestrel_AudioMan.h"
#include "sources/AM_KNoise.h"
#include "sources/CurveOsc.h"
#include "sources/CurveOscEffects.h"

namespace productrig {

inline PluginId code(const char *inText) {
    return (uint32_t(uint8_t(inText[0])) << 24) | (uint32_t(uint8_t(inText[1])) << 16) |
           (uint32_t(uint8_t(inText[2])) << 8) | uint32_t(uint8_t(inText[3]));
}

inline std::unique_ptr<Kestrel_AudioMan>
makeEdition(PluginId inId, double inRate = 48000.0,
            Kestrel_AudioMan::Patch inPatch = Kestrel_AudioMan::Patch::kDefault) {
    auto man = std::make_unique<Kestrel_AudioMan>(inId, inPatch);
    man->init();
    man->setSampleRate(inRate);
    man->reset();
    return man;
}

// The full edition at its most voices, with the generators every instance shares started where they
// start for any other run: two renders of the same notes give the same bits.
inline std::unique_ptr<Kestrel_AudioMan> fullEditionFromFreshGenerators() {
    AM_SharedRandom::reset();
    for (int g = 0; g < AM_KNoise::kGenerators; ++g)
        AM_KNoise::setGeneratorState(AM_KNoise::Generator(g), AM_KNoise::kGeneratorSeeds[g]);
    CurveOsc::setVoiceSeed(CurveOsc::kSeedStart);
    turbulence::resetGenerator();
    auto man = makeEdition(code("QXT2"));
    if (const ParamInfo *voices = man->findParameter("VCC", "Voices"))
        man->setParameter(voices->id, voices->maxValue, false);
    return man;
}

// The state text without its two trailing zero bytes.
inline std::string stateOf(AM_AudioMan &inMan) {
    int size = 0;
    const char *text = inMan.getState(&size, nullptr);
    return text && size > 0 ? std::string(text, strnlen(text, size_t(size))) : std::string();
}

// The value of a header line ("#AM=" gives "Kestrel2"), or "" when absent.
inline std::string headerValue(const std::string &inText, const std::string &inKey) {
    const size_t at = inText.find("\n" + inKey) != std::string::npos ? inText.find("\n" + inKey) + 1
                                                                     : inText.rfind(inKey, 0);
    if (at == std::string::npos)
        return "";
    const size_t start = at + inKey.size();
    return inText.substr(start, inText.find_first_of("\r\n", start) - start);
}

struct Stereo {
    std::vector<float> left, right;
};

// Renders inFrames samples in host blocks of inBlock; inInput (may be empty) feeds both inputs.
inline Stereo render(AM_AudioMan &ioMan, int inFrames, int inBlock, const std::vector<float> &inInput = {}) {
    Stereo out;
    out.left.resize(size_t(inFrames));
    out.right.resize(size_t(inFrames));
    std::vector<float> silence(size_t(inBlock), 0.0f);
    AM_RenderContext &context = *ioMan.getRenderContext();
    for (int start = 0; start < inFrames; start += inBlock) {
        const int n = std::min(inBlock, inFrames - start);
        const float *in = inInput.empty() ? silence.data() : inInput.data() + start;
        context.blockLength = n;
        context.inputs[0] = const_cast<float *>(in);
        context.inputs[1] = const_cast<float *>(in);
        context.outputs[0] = out.left.data() + start;
        context.outputs[1] = out.right.data() + start;
        ioMan.processBlock();
    }
    return out;
}

inline double rms(const std::vector<float> &inSamples, size_t inFrom = 0, size_t inTo = SIZE_MAX) {
    inTo = std::min(inTo, inSamples.size());
    double sum = 0.0;
    for (size_t i = inFrom; i < inTo; ++i)
        sum += double(inSamples[i]) * inSamples[i];
    return inTo > inFrom ? std::sqrt(sum / double(inTo - inFrom)) : 0.0;
}

inline bool allFinite(const std::vector<float> &inSamples) {
    for (float s : inSamples)
        if (!std::isfinite(s))
            return false;
    return true;
}

// The circuit and parameter table as the lines of a golden file: every module in table order,
// then every parameter with its global index, module, key and published id.
inline std::string parameterTable(AM_AudioMan &inMan) {
    std::string text;
    char line[160];
    for (int m = 0; m < inMan.getNumModules(); ++m) {
        const ModuleInfo *info = inMan.getModuleInfo(m);
        std::snprintf(line, sizeof line, "module %d %.8s: %.32s\n", m, info ? info->shortName : "?",
                      info ? info->longName : "?");
        text += line;
    }
    for (int i = 0; i < inMan.getNumParameters(false); ++i) {
        const ParamInfo *p = inMan.getParameterInfo(i, false);
        if (!p)
            continue;
        const ModuleInfo *info = inMan.getModuleInfo(p->moduleIndex);
        std::snprintf(line, sizeof line, "%d %.8s %.8s %d\n", i, info ? info->shortName : "?", p->shortName,
                      p->publishedId);
        text += line;
    }
    return text;
}

// The shared control rows and row marks as a block left them, as bits.
inline std::vector<uint32_t> rowsAndMarks(const AM_RenderContext &inContext) {
    const size_t rows = size_t(std::max(inContext.controlRowCount, 0));
    std::vector<uint32_t> bits(rows * kControlValuesPerBlock + rows);
    if (inContext.controlValues)
        std::memcpy(bits.data(), inContext.controlValues, sizeof(float) * rows * kControlValuesPerBlock);
    if (inContext.rowMarks)
        std::memcpy(bits.data() + rows * kControlValuesPerBlock, inContext.rowMarks, sizeof(int32_t) * rows);
    return bits;
}

} // namespace productrig
