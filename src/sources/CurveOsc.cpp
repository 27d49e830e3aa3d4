#include "sources/CurveOsc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "AudioModulesFrame/modules/AMM_ObjectMethod.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/modules/AM_ModuleServices.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_GeneratorSet.h"
#include "foundation/AM_STD.h"
#include "foundation/KernelWidths.h"
#include "sources/CurveOscPlayerLanes.h"
#include "sources/SourceRows.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kNotify;
using FlagSet::kSelector;
using FlagSet::kStructural;

const ValueNameList kWaveNames[] = {{"GeoMorph"}, {"SpectroMorph"}, {"GeoBlend"}, {"SpectroBlend"}};
const ValueNameList kEffectNames[] = {
    {"none"},        {"Fundamental"},  {"Odd for Even"}, {"Brilliance"}, {"Filter"},
    {"Bandworks"},   {"Registerizer"}, {"Scrambler"},    {"Turbulence"}, {"Expander"},
    {"Symmetry"},    {"Phase XFer"},   {"Phase Root"},   {"Trajector"},  {"Ripples"},
    {"Formanzilla"}, {"Sync Mojo"},    {"Fractalz"},     {"Exophase"},   {"Scale"},
    {"Scatter"},     {"ChopLift"},     {"HyperComb"},    {"PhaseDist"},  {"Wrap"}};
const ValueNameList kPolyNames[] = {{"single"}, {"dual"}, {"quad"}};
const ValueNameList kRendererNames[] = {{"soft"}, {"crisp"}};

using CurveOscShared = SourceRows<CurveOscData>;
constexpr auto kCurveOscRows = joinRows(
    moduleRow(0, {.key = "Wave", .name = "WaveForm", .type = k_int, .max = 3, .flags = kStructural | kNotify},
              AM_FIELD(kData, CurveOscData, Wave), kWaveNames),
    CurveOscShared::pitch(1),
    moduleRow(6, {.key = "Phse", .name = "Phase", .max = 100, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, Phse)),
    moduleRow(7, {.key = "PhsMSrc", .name = "PhaseModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, CurveOscData, PhsMSrc)),
    moduleRow(8, {.key = "PhsMDpt", .name = "PhaseModDepth", .min = -50, .max = 50, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, PhsMDpt)),
    moduleRow(9, {.key = "WNum", .name = "WaveWarp", .min = 1, .max = 16, .def = 1, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, WNum)),
    moduleRow(10, {.key = "WPSrc", .name = "WarpModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, CurveOscData, WPSrc)),
    moduleRow(11, {.key = "WPDpt", .name = "WarpModDepth", .min = -16, .max = 16, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, WPDpt)),
    CurveOscShared::vibrato(12),
    moduleRow(14,
              {.key = "Curve",
               .name = "Curve",
               .type = paramType(k_complex, k_layoutCurve),
               .max = 8196,
               .def = 2,
               .flags = kNotify},
              AM_FIELD(kData, CurveOscData, Curve)),
    moduleRow(15, {.key = "Prec", .name = "Resolution", .min = 1, .max = 9, .def = 5},
              AM_FIELD(kData, CurveOscData, Prec)),
    moduleRow(16, {.key = "FX1Tp", .name = "SpectraFX1 Type", .type = k_int, .max = 24, .flags = kNotify},
              AM_FIELD(kData, CurveOscData, FX1Tp), kEffectNames),
    moduleRow(17, {.key = "SFX1", .name = "SpectraFX1 Val", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, SFX1)),
    moduleRow(18, {.key = "FX1Sc", .name = "SFX1ModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, CurveOscData, FX1Sc)),
    moduleRow(19, {.key = "FX1Dt", .name = "SFX1ModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, FX1Dt)),
    moduleRow(20, {.key = "FX2Tp", .name = "SpectraFX2 Type", .type = k_int, .max = 24, .flags = kNotify},
              AM_FIELD(kData, CurveOscData, FX2Tp), kEffectNames),
    moduleRow(21, {.key = "SFX2", .name = "SpectraFX2 Val", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, SFX2)),
    moduleRow(22, {.key = "FX2Sc", .name = "SFX2ModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, CurveOscData, FX2Sc)),
    moduleRow(23, {.key = "FX2Dt", .name = "SFX2ModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, FX2Dt)),
    moduleRow(24, {.key = "Poly", .name = "PolyWave", .type = k_int, .max = 3, .flags = kStructural},
              AM_FIELD(kData, CurveOscData, Poly), kPolyNames),
    moduleRow(25, {.key = "Dtun", .name = "Detune", .min = -50, .max = 50, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, Dtun)),
    CurveOscShared::output(26),
    moduleRow(33, {.key = "Sync", .name = "SyncTune", .max = 36, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, Sync)),
    moduleRow(34, {.key = "SncSc", .name = "SyncModSrc", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, CurveOscData, SncSc)),
    moduleRow(35, {.key = "SncDt", .name = "SyncModDepth", .min = -36, .max = 36, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, SncDt)),
    moduleRow(36, {.key = "SncOn", .name = "Sync Active", .type = k_int, .max = 1, .flags = kStructural},
              AM_FIELD(kData, CurveOscData, SncOn)),
    moduleRow(37, {.key = "PolW", .name = "Poly Width", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, CurveOscData, PolW)),
    moduleRow(38, {.key = "PwmOn", .name = "PWM Mode", .type = k_int, .max = 1, .flags = kStructural},
              AM_FIELD(kData, CurveOscData, PwmOn)),
    moduleRow(39,
              {.key = "WaTb",
               .name = "WaveTable",
               .type = paramType(k_complex, k_layoutWavetable),
               .max = 8192,
               .def = 2,
               .flags = kNotify},
              AM_FIELD(kData, CurveOscData, WaTb)),
    moduleRow(40, {.key = "RePhs", .name = "Reset Phase", .type = k_int, .max = 1, .flags = kStructural},
              AM_FIELD(kData, CurveOscData, RePhs)),
    moduleRow(41, {.key = "Norm", .name = "Normalize", .max = 100, .flags = kNotify | kModulated},
              AM_FIELD(kData, CurveOscData, Norm)),
    moduleRow(42,
              {.key = "Rend", .name = "Renderer", .type = k_int, .max = 1, .flags = kStructural | kNotify},
              AM_FIELD(kData, CurveOscData, Rend), kRendererNames));
static_assert(kCurveOscRows.size() == CurveOsc::kParamCount && rowsInOrder(kCurveOscRows));

// PolyWave also takes 3, which has no name: presets write it as a number.

constexpr int kWaveSetWavesLast = kWaveSetWaves - 1;
constexpr int32_t kVersionSwitch = 0x20500;

// Rows randomising leaves alone besides hidden and display-only ones.
constexpr int kKeptByRandomize[] = {1, 3, 11, 13};

int waveIndex(int inWave) {
    return std::clamp(inWave - 1, 0, kWaveSetWavesLast);
}

// The "WaveTable" script method: set (direction 0) or get (1) one wave of the sample form from a
// script's float array. Arguments: slot 1 the wave number, slot 2 the array's slot.
class CurveOscWavetableSetGet : public AM_AudioObjectMethod {
  public:
    explicit CurveOscWavetableSetGet(uint8_t inDirection)
        : AM_AudioObjectMethod("IIf"), myDirection(inDirection) {}
    int32_t callInt(AM_ScriptContext *inContext) override {
        auto *osc = dynamic_cast<CurveOsc *>(target());
        int length = 0;
        float *values = inContext ? inContext->floatArray(args[2].asInt, &length) : nullptr;
        if (!osc || !values)
            return 0;
        if (myDirection == 0)
            osc->setWave(args[1].asInt, values, length);
        else
            osc->getWave(args[1].asInt, values, length);
        return 1;
    }
    float callFloat(AM_ScriptContext *) override {
        AM_Console::print("CurveOscWavetableSet::callFloat\n");
        return 0.0f;
    }

  private:
    uint8_t myDirection;
};

} // namespace

void CurveOsc::setVoiceSeed(uint32_t inSeed) {
    AM_GeneratorSet::processWide()
        .word(AM_GeneratorSet::kCurveVoiceSeed)
        .store(inSeed ^ kSeedStart, std::memory_order_relaxed);
}

uint32_t CurveOsc::voiceSeed() {
    const uint64_t stored =
        AM_GeneratorSet::processWide().word(AM_GeneratorSet::kCurveVoiceSeed).load(std::memory_order_relaxed);
    return static_cast<uint32_t>(stored ^ kSeedStart);
}

KernelWidths
    CurveOscPlayer::gWidths("Wavetable oscillator lanes: the output (SSE2 four samples a store, AVX2 "
                            "eight)",
                            SimdWidth::kAvx2);

CurveOsc::CurveOsc(AM_AudioMan *inAudioMan, const char *inName, int inLane)
    : AM_AudioObject(inAudioMan, inName), myLane(inLane) {
    setup(AM_Type_AudioModule | AM_Type_PerVoice | AM_Type_Switchable | AM_Type_GridHintA, kParamCount, 2, 0,
          0);
}

void CurveOsc::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_PatchVersion) {
        // The voices restart when the version crosses 2.5, whichever way.
        if ((inValue < kVersionSwitch) != (myPatchVersion < kVersionSwitch))
            reset(myContext);
        myPatchVersion = inValue;
    }
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

// --- memory ------------------------------------------------------------------------------------

void CurveOsc::attachTables() {
    const int voices = std::max(myVoiceCount, 1);
    if (!myTables || myTableVoices != voices) {
        // Set-up only (memory assignment and voice-count changes), never on the audio thread.
        myTables = AM_allocateZeroed<float>(static_cast<size_t>(voices) * kTableFloats);
        myTableVoices = myTables ? voices : 0;
    }
    for (int v = 0; v < voices; ++v)
        oscVoice(v)->WaveTables = myTables ? myTables.get() + static_cast<size_t>(v) * kTableFloats : nullptr;
}

void CurveOsc::initData(AM_RenderContext *) {
    CurveOscData *data = oscData();
    if (!data || !myVoiceState)
        return;
    data->keySourceLatch = myLane;
    writeDefaultCurveSet(data->Curve);
    data->KVsc = kCurveOscDefaultZones;
    attachTables();
    for (int v = 0; v < std::max(myVoiceCount, 1); ++v) {
        CurveOscVoice *voice = oscVoice(v);
        voice->renderRequest = 1;
        voice->masterPhase[0] = 0;
    }
}

// --- parameters --------------------------------------------------------------------------------

ModuleTable CurveOsc::moduleTable() {
    return kCurveOscRows;
}

void CurveOsc::parameterChanged(int inIndex, float &ioValue, float) {
    CurveOscData *data = oscData();
    if (!data)
        return;
    if (inIndex == kWave)
        // A stored value: other threads read it while this runs (the module contract).
        std::atomic_ref<int32_t>(data->Wave)
            .store(std::isnan(ioValue) ? 0 : roundParamInt(ioValue), std::memory_order_relaxed);
    if (inIndex == kWave || inIndex == kCurve || inIndex == kWaTb)
        for (int v = 0; v < myVoiceCount; ++v)
            oscVoice(v)->lastPitch = -2.0f; // the next render of every voice runs in full
}

// --- voices ------------------------------------------------------------------------------------

void CurveOsc::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && inVoice >= 0 && inVoice < myVoiceCount && myVoiceState)
        oscVoice(inVoice)->renderRequest = 1;
}

ModuleProcessFn CurveOsc::getProcessFunction(AM_RenderContext *) {
    const CurveOscData *data = oscData();
    if (!data)
        return &processSingleFree;
    static constexpr ModuleProcessFn kForms[4][2] = {{&processSingleFree, &processSingle},
                                                     {&processDualFree, &processDual},
                                                     {&processQuadFree, &processQuad},
                                                     {&processPoly3Free, &processPoly3}};
    const bool synced = data->PwmOn != 0 || data->SncOn != 0;
    return kForms[data->Poly >= 1 && data->Poly <= 3 ? data->Poly : 0][synced ? 1 : 0];
}

ModuleLaneProcessFn CurveOsc::getLaneProcessFunction(ModuleProcessFn inProcess) {
    static constexpr ModuleProcessFn kFree[4] = {&processSingleFree, &processDualFree, &processQuadFree,
                                                 &processPoly3Free};
    static constexpr ModuleLaneProcessFn kLanes[4] = {&laneSingleFree, &laneDualFree, &laneQuadFree,
                                                      &lanePoly3Free};
    const auto form = std::find(std::begin(kFree), std::end(kFree), inProcess);
    return form == std::end(kFree) ? nullptr : kLanes[form - std::begin(kFree)];
}

void CurveOsc::drawStartValues(CurveOscVoice &outVoice) {
    static constexpr uint32_t kLowBits = 0x7FFFFFu;
    static constexpr float kUnit = 1.0f / 8388608.0f;
    static constexpr uint32_t kMasterSteps[3] = {37, 7, 27};
    static constexpr uint32_t kTableSteps[8] = {47, 7, 17, 37, 57, 37, 17, 7};
    CurveOscVoice drawn{};
    // One voice's 39 steps are computed from one loaded state and published at once, so a voice
    // takes a whole stretch of the sequence even while another thread resets its oscillators.
    drawFromGenerator(AM_GeneratorSet::kCurveVoiceSeed, kSeedStart, [&drawn](uint32_t &x) {
        drawn.masterPhase[0] = x & kLowBits;
        for (int i = 0; i < 3; ++i)
            drawn.masterPhase[i + 1] = (x = seedStep(x, kMasterSteps[i])) & kLowBits;
        for (int i = 0; i < 8; ++i)
            drawn.tablePhase[i] = x = seedStep(x, kTableSteps[i]);
        for (int i = 0; i < 7; ++i)
            drawn.extraPhase[i] = x = seedStep(x, 37);
        x = seedStep(x, 37);
        for (int k = 0; k < 10; ++k) {
            x = seedStep(x, 37);
            drawn.fxState1.values[k] = static_cast<float>(x & kLowBits) * kUnit;
            x = seedStep(x, 27);
            drawn.fxState2.values[k] = static_cast<float>(x & kLowBits) * kUnit;
        }
    });
    std::memcpy(outVoice.masterPhase, drawn.masterPhase, sizeof drawn.masterPhase);
    std::memcpy(outVoice.tablePhase, drawn.tablePhase, sizeof drawn.tablePhase);
    std::memcpy(outVoice.extraPhase, drawn.extraPhase, sizeof drawn.extraPhase);
    std::memcpy(outVoice.fxState1.values, drawn.fxState1.values, sizeof drawn.fxState1.values);
    std::memcpy(outVoice.fxState2.values, drawn.fxState2.values, sizeof drawn.fxState2.values);
}

void CurveOsc::reset(AM_RenderContext *) {
    CurveOscData *data = oscData();
    if (!data || !myVoiceState)
        return;
    // The key-source latch: the lane plus KeySrc until it reaches 2, then written back into the
    // hidden KeySrc row the process functions read.
    if (data->keySourceLatch < 2)
        data->keySourceLatch += data->KeySrc;
    std::atomic_ref<int32_t>(data->KeySrc).store(data->keySourceLatch, std::memory_order_relaxed);
    for (int v = 0; v < myVoiceCount; ++v) {
        CurveOscVoice *voice = oscVoice(v);
        voice->renderRequest = 1;
        drawStartValues(*voice);
    }
}

// --- randomising -------------------------------------------------------------------------------

void CurveOsc::randomizeParameters(AM_AudioObject &inModule, float inAmount) {
    AM_ModuleServices *services = inModule.getServices();
    if (!services)
        return;
    for (int i = 0; i < inModule.getNumParams(); ++i) {
        if (std::find(std::begin(kKeptByRandomize), std::end(kKeptByRandomize), i) !=
            std::end(kKeptByRandomize))
            continue;
        const int global = services->findParameterIndex(inModule.getModuleIndex(), i);
        const ParamInfo *info = global >= 0 ? services->getParameterInfo(global) : nullptr;
        if (!info || paramHasFlags(*info, ParamFlag::kHidden | ParamFlag::kDisplayOnly))
            continue;
        const uint32_t kind = paramValueType(*info);
        if (kind == k_int) {
            const float chance = services->random(0.0f, 150.0f);
            const float kept = chance > 100.0f ? info->defaultValue : services->getParameter(global);
            if (chance >= inAmount)
                services->setParameter(global, kept);
            else
                services->setParameter(global,
                                       std::trunc(services->random(info->minValue, info->maxValue) + 0.5f));
        } else if (kind == k_float) {
            const float current = services->getParameter(global);
            const float drawn = services->random(info->minValue, info->maxValue);
            services->setParameter(global, current + (drawn - current) * inAmount * 0.01f);
        }
    }
}

// --- the wave set through scripts --------------------------------------------------------------

AMM_ObjectMethod *CurveOsc::getMethod(const AM_PathSegment *inSegments, int inCount) {
    if (!inSegments || inCount < 2 || std::strncmp(inSegments[0], "WaveTable", sizeof(AM_PathSegment)) != 0)
        return nullptr;
    AM_AudioObjectMethod *method = nullptr;
    if (std::strncmp(inSegments[1], "set", sizeof(AM_PathSegment)) == 0) {
        AM_Console::print("okay, let's do CurveOsc.Wavetable.set()\n");
        method = new CurveOscWavetableSetGet(0);
    } else if (std::strncmp(inSegments[1], "get", sizeof(AM_PathSegment)) == 0) {
        AM_Console::print("okay, let's do CurveOsc.Wavetable.get()\n");
        method = new CurveOscWavetableSetGet(1);
    }
    if (method)
        method->targets[0] = this; // the script compiler fills the list with the path's modules
    return method;
}

void CurveOsc::setWave(int inWave, const float *inValues, int inCount) {
    CurveOscData *data = oscData();
    const int count = std::min(inCount, kWaveValues);
    if (!data || !inValues || count <= 0)
        return;
    float *wave = data->WaTb.Wavevalues[waveIndex(inWave)];
    for (int k = 0; k < count; ++k)
        wave[k] = std::isnan(inValues[k]) ? -1.0f : std::clamp(inValues[k], -1.0f, 1.0f);
    for (int v = 0; v < myVoiceCount; ++v) {
        // Not settled: this may run beside the audio thread, which notices the request itself.
        auto *voice = static_cast<CurveOscVoice *>(voiceStateOf(v));
        voice->lastPitch = -2.0f;
        voice->renderRequest = 1;
        AM_STD::debugLog("clearing osc...");
    }
}

void CurveOsc::getWave(int inWave, float *outValues, int inCount) {
    const CurveOscData *data = oscData();
    const int count = std::min(inCount, kWaveValues);
    if (!data || !outValues || count <= 0)
        return;
    std::memcpy(outValues, data->WaTb.Wavevalues[waveIndex(inWave)],
                static_cast<size_t>(count) * sizeof(float));
}
