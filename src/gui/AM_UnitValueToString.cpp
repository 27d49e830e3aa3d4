#include "gui/AM_UnitValueToString.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using Unit = AM_UnitValueToString::Unit;

struct UnitName {
    Unit unit;
    const char *name;
};
constexpr UnitName kUnitNames[] = {
    {Unit::kPercent, "percent"},     {Unit::kPan, "pan"},
    {Unit::kDecibel, "dB"},          {Unit::kGainDecibel, "gainDB"},
    {Unit::kSemitones, "semitones"}, {Unit::kCents, "cents"},
    {Unit::kMilliseconds, "ms"},     {Unit::kCutoffNote, "cutoffHz"},
    {Unit::kBandNote, "bandHz"},     {Unit::kEnvTime, "envTime"},
    {Unit::kLfoRate, "lfoRate"},     {Unit::kValueName, "valueName"},
};

// A row holds only where the parameter's range is the one the module's make publishes. Flags,
// when given, must all be set (the effect-mode master stores its level without playing it).
struct UnitRow {
    const char *kind;
    const char *key;
    float minimum;
    float maximum;
    Unit unit;
    uint32_t flags = 0;
};
constexpr UnitRow kUnitRows[] = {
    // The multimode filter: the cutoff plays 12 semitones above its note, f = 110 * 2^((n - 69) / 12).
    {"VCF", "Cut", 0, 150, Unit::kCutoffNote},
    {"VCF", "Res", 0, 100, Unit::kPercent},
    {"VCF", "Drv", 0, 100, Unit::kPercent},
    {"VCF", "Gain", -24, 24, Unit::kDecibel},
    {"VCF", "FM1", -150, 150, Unit::kSemitones},
    {"VCF", "FM2", -150, 150, Unit::kSemitones},
    {"VCF", "KeyScl", 0, 100, Unit::kPercent},
    // The cross-modulation filter's percentages.
    {"XMF", "Res", 0, 100, Unit::kPercent},
    {"XMF", "KeyScl", 0, 100, Unit::kPercent},
    // The wavetable oscillator: Detune counts 0.01 semitone, Volume 0.01 of full gain.
    {"OSC", "Tune", -48, 48, Unit::kSemitones},
    {"OSC", "TMDpt", -48, 48, Unit::kSemitones},
    {"OSC", "Dtun", -50, 50, Unit::kCents},
    {"OSC", "Vol", 0, 200, Unit::kPercent},
    {"OSC", "Pan", -100, 100, Unit::kPan},
    // The FM oscillator and the noise source, as the wavetable oscillator.
    {"FMO", "Tune", -48, 48, Unit::kSemitones},
    {"FMO", "TMDpt", -48, 48, Unit::kSemitones},
    {"FMO", "Dtun", -50, 50, Unit::kCents},
    {"FMO", "Vol", 0, 200, Unit::kPercent},
    {"FMO", "Pan", -100, 100, Unit::kPan},
    {"Noise", "Vol", 0, 200, Unit::kPercent},
    {"Noise", "Pan", -100, 100, Unit::kPan},
    // The envelope: stage times on the time base, the sustain level in percent.
    {"ENV", "Atk", 0, 100, Unit::kEnvTime},
    {"ENV", "Dec", 0, 100, Unit::kEnvTime},
    {"ENV", "Rel", 0, 100, Unit::kEnvTime},
    {"ENV", "Sus", 0, 100, Unit::kPercent},
    // The four-band equaliser: each band plays the note fc + 57, its gain in dB.
    {"EQ", "fc1", 0, 100, Unit::kBandNote},
    {"EQ", "fc2", 0, 100, Unit::kBandNote},
    {"EQ", "fc3", 0, 100, Unit::kBandNote},
    {"EQ", "fc4", 0, 100, Unit::kBandNote},
    {"EQ", "gain1", -24, 24, Unit::kDecibel},
    {"EQ", "gain2", -24, 24, Unit::kDecibel},
    {"EQ", "gain3", -24, 24, Unit::kDecibel},
    {"EQ", "gain4", -24, 24, Unit::kDecibel},
    // The product LFO (the simple one has a rate of -5..5 and keeps the plain number).
    {"LFO", "Rate", 0, 200, Unit::kLfoRate},
    {"LFOG", "Rate", 0, 200, Unit::kLfoRate},
    // The delay: the mix, the line times as percent of their note value, pans.
    {"Delay", "Mix", 0, 100, Unit::kPercent},
    {"Delay", "T0", 0, 200, Unit::kPercent},
    {"Delay", "T1", 0, 200, Unit::kPercent},
    {"Delay", "T2", 0, 200, Unit::kPercent},
    {"Delay", "T3", 0, 200, Unit::kPercent},
    {"Delay", "Pan1", -100, 100, Unit::kPan},
    {"Delay", "Pan2", -100, 100, Unit::kPan},
    {"Delay", "Pan3", -100, 100, Unit::kPan},
    {"Delay", "Pan4", -100, 100, Unit::kPan},
    // The reverbs' levels; the pre-delay of the effects-grid reverb (0..250) in milliseconds.
    {"Rev", "Dry", 0, 100, Unit::kPercent},
    {"Rev", "Wet", 0, 100, Unit::kPercent},
    {"Rev", "Pre", 0, 250, Unit::kMilliseconds},
    // The master's level multiplies the output by Mast / 100.
    {"KMas", "Mast", 0, 100, Unit::kGainDecibel, ParamFlag::kContinuous},
    {"KMas", "Ret1", 0, 100, Unit::kGainDecibel, ParamFlag::kContinuous},
    {"KMas", "Ret2", 0, 100, Unit::kGainDecibel, ParamFlag::kContinuous},
};

// Cycles per second of the LFO's free sync values -3, -2 and -1.
constexpr float kLfoSecondRates[3] = {10.0f, 1.0f, 0.1f};

const char *unitName(Unit inUnit) {
    for (const UnitName &entry : kUnitNames)
        if (entry.unit == inUnit)
            return entry.name;
    return "";
}

// Three figures or so, whatever the size.
void writeNumber(char *outText, int inCapacity, float inValue, const char *inUnit) {
    const auto capacity = static_cast<size_t>(inCapacity);
    const float size = std::fabs(inValue);
    if (size < 10.0f)
        std::snprintf(outText, capacity, "%.2f %s", inValue, inUnit);
    else if (size < 100.0f)
        std::snprintf(outText, capacity, "%.1f %s", inValue, inUnit);
    else
        std::snprintf(outText, capacity, "%.0f %s", inValue, inUnit);
}

// Signed units with a fixed number of decimals ("+12.00 st").
void writeSigned(char *outText, int inCapacity, float inValue, bool inTwoDecimals, const char *inUnit) {
    std::snprintf(outText, static_cast<size_t>(inCapacity), inTwoDecimals ? "%+.2f %s" : "%+.1f %s", inValue,
                  inUnit);
}

void writePercent(char *outText, int inCapacity, float inValue) {
    std::snprintf(outText, static_cast<size_t>(inCapacity),
                  std::fabs(inValue) < 100.0f ? "%.1f %%" : "%.0f %%", inValue);
}

void writeHertz(char *outText, int inCapacity, float inHertz) {
    if (inHertz >= 1000.0f)
        writeNumber(outText, inCapacity, inHertz * 0.001f, "kHz");
    else
        writeNumber(outText, inCapacity, inHertz, "Hz");
}

void writeSeconds(char *outText, int inCapacity, float inSeconds) {
    if (inSeconds >= 1.0f)
        writeNumber(outText, inCapacity, inSeconds, "s");
    else
        writeNumber(outText, inCapacity, inSeconds * 1000.0f, "ms");
}

void writePan(char *outText, int inCapacity, float inValue) {
    const float rounded = std::round(inValue);
    if (rounded == 0.0f)
        std::snprintf(outText, static_cast<size_t>(inCapacity), "C");
    else
        std::snprintf(outText, static_cast<size_t>(inCapacity), "%.0f %s", std::fabs(rounded),
                      rounded < 0.0f ? "L" : "R");
}

void writeGainDecibel(char *outText, int inCapacity, float inPercent) {
    if (inPercent <= 0.0f)
        std::snprintf(outText, static_cast<size_t>(inCapacity), "-inf dB");
    else
        std::snprintf(outText, static_cast<size_t>(inCapacity), "%.1f dB",
                      20.0f * std::log10(inPercent * 0.01f));
}

// The cutoff with no key follow and no modulation: 12 semitones above the note, clamped to the
// notes 24..160 as most filter types do.
void writeCutoff(char *outText, int inCapacity, float inNote) {
    const float note = std::clamp(inNote + 12.0f, 24.0f, 160.0f);
    writeHertz(outText, inCapacity, 110.0f * std::exp2((note - 69.0f) / 12.0f));
}

// A stage value of 0..100 on a time base: the three free ones in seconds, the three tempo ones in
// quarter notes.
void writeEnvTime(char *outText, int inCapacity, float inValue, int inBase) {
    const float d = std::clamp(inValue * 0.01f, 0.0001f, 1.0f);
    switch (inBase) {
    case 0:
        writeSeconds(outText, inCapacity, 8.0f * d * d * d + 0.0001f);
        break;
    case 1:
        writeSeconds(outText, inCapacity, 16.0f * d * d * d + 0.0001f);
        break;
    case 2:
        writeSeconds(outText, inCapacity, 10.0f * d);
        break;
    default:
        writeNumber(outText, inCapacity, d * (inBase == 3 ? 1.0f : inBase == 4 ? 4.0f : 16.0f), "beats");
        break;
    }
}

// The rate factor is (Rate / 100)^3 of the sync value's speed: in Hz for the free sync values,
// else as the factor on the note value.
void writeLfoRate(char *outText, int inCapacity, float inValue, const float *inSync) {
    const float scaled = inValue * 0.01f, factor = scaled * scaled * scaled;
    const int sync = inSync ? static_cast<int>(std::floor(*inSync + 0.5f)) : 0;
    if (inSync && sync >= -3 && sync <= -1)
        writeHertz(outText, inCapacity, kLfoSecondRates[sync + 3] * factor);
    else
        std::snprintf(outText, static_cast<size_t>(inCapacity), factor < 10.0f ? "x%.3f" : "x%.2f", factor);
}

// The module kind: the short name without its trailing number ("VCF3" is "VCF").
bool sameKind(const char *inModuleShortName, const char *inKind) {
    const size_t length = std::strlen(inKind);
    if (std::strncmp(inModuleShortName, inKind, length) != 0)
        return false;
    for (const char *rest = inModuleShortName + length; *rest; ++rest)
        if (!std::isdigit(static_cast<unsigned char>(*rest)))
            return false;
    return true;
}

} // namespace

AM_UnitValueToString::AM_UnitValueToString(AM_ViewMan *inViewMan, const char *inName, Unit inUnit)
    : AM_ValueToStringObject(inViewMan, inName), myUnit(inUnit) {}

bool AM_UnitValueToString::siblingValue(const ParamInfo *inInfo, const char *inKey, float &outValue) const {
    AM_View_Interface *vi = myViewMan ? myViewMan->getViewInterface() : nullptr;
    const ModuleInfo *module = vi ? vi->getModuleInfo(inInfo->moduleIndex) : nullptr;
    if (!module)
        return false;
    char name[sizeof module->shortName + 1] = {};
    std::memcpy(name, module->shortName, sizeof module->shortName);
    const ParamInfo *sibling = vi->findParameter(name, inKey);
    const void *value = sibling ? vi->getParameterValue(sibling->id) : nullptr;
    if (!value)
        return false;
    std::memcpy(&outValue, value, sizeof outValue);
    return std::isfinite(outValue);
}

void AM_UnitValueToString::writeValueName(const ParamInfo *inInfo, float inValue, char *outText,
                                          int inCapacity) const {
    AM_View_Interface *vi = myViewMan ? myViewMan->getViewInterface() : nullptr;
    char text[kParameterTextSize + 1] = {};
    if (vi)
        vi->getParameterText(inInfo->id, &inValue, text);
    if (text[0])
        std::snprintf(outText, static_cast<size_t>(inCapacity), "%s", text);
    else
        AM_ValueToStringObject::valueToString(inInfo, &inValue, outText, inCapacity);
}

void AM_UnitValueToString::valueToString(const ParamInfo *inInfo, const float *inValue, char *outText,
                                         int inCapacity) const {
    if (!inInfo || !inValue || !outText || inCapacity <= 0)
        return;
    const float value = *inValue;
    float other = 0.0f;
    if (!std::isfinite(value)) {
        AM_ValueToStringObject::valueToString(inInfo, inValue, outText, inCapacity);
        return;
    }
    switch (myUnit) {
    case Unit::kPercent:
        writePercent(outText, inCapacity, value);
        break;
    case Unit::kPan:
        writePan(outText, inCapacity, value);
        break;
    case Unit::kDecibel:
        writeSigned(outText, inCapacity, value, false, "dB");
        break;
    case Unit::kGainDecibel:
        writeGainDecibel(outText, inCapacity, value);
        break;
    case Unit::kSemitones:
        writeSigned(outText, inCapacity, value, true, "st");
        break;
    case Unit::kCents:
        writeSigned(outText, inCapacity, value, false, "cents");
        break;
    case Unit::kMilliseconds:
        writeNumber(outText, inCapacity, value, "ms");
        break;
    case Unit::kCutoffNote:
        writeCutoff(outText, inCapacity, value);
        break;
    case Unit::kBandNote:
        writeHertz(outText, inCapacity, 110.0f * std::exp2((value + 57.0f - 69.0f) / 12.0f));
        break;
    case Unit::kEnvTime:
        if (siblingValue(inInfo, "TBase", other))
            writeEnvTime(outText, inCapacity, value, static_cast<int>(std::floor(other + 0.5f)));
        else
            AM_ValueToStringObject::valueToString(inInfo, inValue, outText, inCapacity);
        break;
    case Unit::kValueName:
        writeValueName(inInfo, value, outText, inCapacity);
        break;
    case Unit::kLfoRate:
        writeLfoRate(outText, inCapacity, value, siblingValue(inInfo, "Sync", other) ? &other : nullptr);
        break;
    }
}

void addUnitValueToStrings(AM_ViewMan *inViewMan) {
    if (!inViewMan)
        return;
    for (const UnitName &entry : kUnitNames)
        inViewMan->getRegistry().addValueToString(new AM_UnitValueToString(inViewMan, entry.name, entry.unit));
}

const char *unitValueToStringName(const char *inModuleShortName, const ParamInfo *inInfo) {
    if (!inModuleShortName || !inInfo)
        return nullptr;
    for (const UnitRow &row : kUnitRows)
        if (sameKind(inModuleShortName, row.kind) &&
            AM_View_Interface::sameShortName(inInfo->shortName, row.key) && inInfo->minValue == row.minimum &&
            inInfo->maxValue == row.maximum && (inInfo->flags & row.flags) == row.flags)
            return unitName(row.unit);
    return nullptr;
}

AM_ValueToStringObject *chooseValueToString(AM_ViewMan *inViewMan, AM_View_Interface *inViewInterface,
                                            const ParamInfo *inInfo, AM_ValueToStringObject *inCurrent) {
    const uint32_t type = inInfo ? paramValueType(*inInfo) : k_meter;
    if (!inViewMan || (type != k_float && type != k_xy && type != k_int))
        return inCurrent;
    AM_ValueToStringObject *generic = inViewMan->getRegistry().findValueToString("generic");
    const bool following = inCurrent == generic || dynamic_cast<AM_UnitValueToString *>(inCurrent);
    if (type == k_int) {
        AM_ValueToStringObject *names = inViewMan->getRegistry().findValueToString(unitName(Unit::kValueName));
        return inCurrent && following && names ? names : inCurrent;
    }
    // A formatter a script named stays; "generic" and the units follow the parameter.
    if (inCurrent && !following && inCurrent->acceptsParameter(inInfo))
        return inCurrent;
    const ModuleInfo *module =
        inViewInterface ? inViewInterface->getModuleInfo(inInfo->moduleIndex) : nullptr;
    if (module) {
        char name[sizeof module->shortName + 1] = {};
        std::memcpy(name, module->shortName, sizeof module->shortName);
        if (AM_ValueToStringObject *unit = inViewMan->getRegistry().findValueToString(unitValueToStringName(name, inInfo)))
            return unit;
    }
    return generic;
}
