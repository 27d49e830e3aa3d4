// The parameters as hosts, the editor and the MIDI code see them: checked indexes, published ids,
// the host's callback, the changes held for the block and the plain <-> normalised pair.

#include "AudioModulesFrame/audioman/AM_HostParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "foundation/AM_AudioThreadLog.h"

namespace {

bool sameKey(const char *inField, const char *inText, size_t inFieldSize) {
    return inText && std::strlen(inText) < inFieldSize && std::strncmp(inField, inText, inFieldSize) == 0;
}

} // namespace

// --- plain and normalised values ------------------------------------------------------------------

// The difference of two floats and the quotient are exact or within an ulp of a double, far inside
// the half ulp of a float, so toPlain rounds back to the plain value it started from (unless the
// value is tiny against a wide range: 1e-6 in a range of a million is not a float step of that
// range).
double AM_HostParameters::toNormalised(const ParamInfo &inInfo, double inPlain) {
    const double minimum = inInfo.minValue;
    const double range = double(inInfo.maxValue) - minimum;
    if (range == 0.0)
        return 0.0;
    // A host is only ever told a value inside 0..1: a value that is not a number reads as the
    // minimum (std::clamp would pass it through).
    const double normalised = (inPlain - minimum) / range;
    return std::isnan(normalised) ? 0.0 : std::clamp(normalised, 0.0, 1.0);
}

float AM_HostParameters::toPlain(const ParamInfo &inInfo, double inNormalised) {
    const double minimum = inInfo.minValue;
    const double range = double(inInfo.maxValue) - minimum;
    return float(minimum + range * std::clamp(inNormalised, 0.0, 1.0));
}

int32_t AM_HostParameters::hostIdOf(const ParamInfo &inInfo, int32_t inUnpublishedBase) {
    if (paramHasFlags(inInfo, ParamFlag::kAutomatable) && inInfo.publishedId >= 0)
        return inInfo.publishedId;
    return inInfo.id + inUnpublishedBase;
}

// --- set-up ------------------------------------------------------------------------------------------

void AM_HostParameters::attach(AM_ParaMan *inParaMan, AM_RenderContext *inContext,
                               const ModuleInfo *inModules, int inNumModules) {
    myParaMan = inParaMan;
    myContext = inContext;
    myModules = inModules;
    myNumModules = inNumModules;
}

void AM_HostParameters::setMeterListener(AM_MeterListener *inListener) {
    if (myParaMan)
        myParaMan->myMeterListener = inListener;
}

AM_MeterListener *AM_HostParameters::getMeterListener() const {
    return myParaMan ? myParaMan->myMeterListener : nullptr;
}

void AM_HostParameters::setHostCallback(AM_HostCallback inCallback, void *inUser) {
    myCallback = inCallback;
    myCallbackUser = inUser;
}

int32_t AM_HostParameters::callHost(int32_t inOpcode, int32_t inValue) {
    return myCallback ? myCallback(inOpcode, inValue, myCallbackUser) : 0;
}

float AM_HostParameters::sampleRate() const {
    return myContext ? myContext->sampleRate : 0.0f;
}

// --- indexes and descriptors ------------------------------------------------------------------------

int AM_HostParameters::getNumParameters(bool inPublished) const {
    if (!myParaMan)
        return 0;
    return inPublished ? myParaMan->getNumPublished() : myParaMan->getNumParams();
}

int AM_HostParameters::getInternalIDFromPublished(int inPublished) const {
    if (!myParaMan || !myParaMan->getPublishedMap() || inPublished < 0 ||
        inPublished >= myParaMan->getNumPublished())
        return -1;
    const int index = myParaMan->getPublishedMap()[inPublished];
    return index >= 0 && index < myParaMan->getNumParams() ? index : -1;
}

int AM_HostParameters::getPublishedID(int inIndex) const {
    const ParamInfo *info = getParameterInfo(inIndex, false);
    return info ? info->publishedId : -1;
}

ParamInfo *AM_HostParameters::getParameterInfo(int inIndex, bool inByPublished) const {
    if (!myParaMan || !myParaMan->getParamInfoTable())
        return nullptr;
    const int index = inByPublished ? getInternalIDFromPublished(inIndex) : inIndex;
    if (index < 0 || index >= myParaMan->getNumParams())
        return nullptr;
    return &myParaMan->getParamInfoTable()[index];
}

int AM_HostParameters::getParameterKeywords(int inIndex, const ValueNameList **outNames,
                                            bool inByPublished) const {
    const int index = inByPublished ? getInternalIDFromPublished(inIndex) : inIndex;
    if (!getParameterInfo(index, false))
        return 0;
    return myParaMan->getValueNames(index, outNames);
}

int AM_HostParameters::findParameterIndex(int inModuleIndex, int inIndexInModule) const {
    const int count = getNumParameters(false);
    for (int i = 0; i < count; ++i) {
        const ParamInfo &info = myParaMan->getParamInfoTable()[i];
        if (info.moduleIndex == inModuleIndex && info.indexInModule == inIndexInModule)
            return i;
    }
    return -1;
}

ParamInfo *AM_HostParameters::findParameterByName(const char *inParameter) const {
    const int count = getNumParameters(false);
    for (int i = 0; i < count; ++i) {
        ParamInfo &info = myParaMan->getParamInfoTable()[i];
        if (sameKey(info.shortName, inParameter, sizeof info.shortName))
            return &info;
    }
    return nullptr;
}

// The first module row with the short name decides: a module without the parameter ends the search.
ParamInfo *AM_HostParameters::findParameter(const char *inModule, const char *inParameter) const {
    if (!myModules || !myParaMan || !myParaMan->getParamInfoTable())
        return nullptr;
    for (int m = 0; m < myNumModules; ++m) {
        const ModuleInfo &row = myModules[m];
        if (!sameKey(row.shortName, inModule, sizeof row.shortName))
            continue;
        for (int i = 0; i < myParaMan->getNumParams(); ++i) {
            ParamInfo &info = myParaMan->getParamInfoTable()[i];
            if (info.moduleIndex == row.moduleIndex &&
                sameKey(info.shortName, inParameter, sizeof info.shortName))
                return &info;
        }
        return nullptr;
    }
    return nullptr;
}

// --- values -------------------------------------------------------------------------------------------

float AM_HostParameters::getParameter(int inIndex, bool inByPublished) const {
    const int index = inByPublished ? getInternalIDFromPublished(inIndex) : inIndex;
    const ParamInfo *info = getParameterInfo(index, false);
    if (!info)
        return 0.0f;
    if (gatheringHostInput())
        if (const HostPoint *held = findHeldHostPoint(index)) {
            const uint32_t kind = paramValueType(*info);
            return kind == k_int || kind == k_target ? float(roundParamInt(held->value)) : held->value;
        }
    return myParaMan->getParam(index);
}

// Runs on the audio thread too (host automation, MIDI mapping): one look-up of the descriptor, the
// value checked and rounded once, and its log lines go through the audio-thread log.
void AM_HostParameters::setParameter(int inIndex, float inValue, bool inByPublished) {
    const int index = inByPublished ? getInternalIDFromPublished(inIndex) : inIndex;
    const ParamInfo *info = getParameterInfo(index, false);
    if (!info) {
        AM_AudioThreadLog::post("AM_AudioMan::setParameter: no parameter %.0f", double(inIndex));
        return;
    }
    const uint32_t kind = paramValueType(*info);
    if (kind == k_meter) {
        AM_AudioThreadLog::post("type = k_meter!");
        return;
    }
    // The host, the editor and the MIDI code set parameters from their own threads.
    setLastParameter(index);
    // Not a number is no value: the old one stays. A binary parameter takes no value here.
    float value = inValue;
    if (!AM_ParaMan::admitValue(*info, value)) {
        if (kind == k_complex)
            AM_AudioThreadLog::post("AM_ParaMan::setParam k_complex");
        return;
    }
    if (gatheringHostInput()) {
        holdHostPoint(index, value, false);
        return;
    }
    // The descriptor was found, so the parameter manager and the index are good.
    if (myParaMan->getParam(index) != value)
        myParaMan->setAdmittedParam(index, value, sampleRate(), false);
}

void AM_HostParameters::setParameterEvent(int inIndex, float inValue) {
    if (gatheringHostInput()) {
        holdHostPoint(inIndex, inValue, true);
        return;
    }
    // The parameter manager checks the index and hands the change to the audio thread.
    if (myInterface)
        myInterface->setParam(inIndex, inValue, sampleRate(), false);
}

// --- host input held for the block -------------------------------------------------------------------

AM_HostParameters::HostInputScope::HostInputScope(AM_HostParameters &inParameters)
    : myParameters(inParameters), myPrevious(inParameters.myGathering.take()) {}

AM_HostParameters::HostInputScope::~HostInputScope() {
    myParameters.myGathering.give(myPrevious);
}

bool AM_HostParameters::gatheringHostInput() const {
    return myGathering.heldHere();
}

void AM_HostParameters::holdHostPoint(int inIndex, float inValue, bool inAlways) {
    if (myHostPointCount < kHostPointCapacity) {
        myHostPoints[size_t(myHostPointCount++)] = {inIndex, inValue, inAlways};
        return;
    }
    // Full only after many silent blocks: the newest value of a held parameter replaces its last.
    for (int32_t i = myHostPointCount - 1; i >= 0; --i)
        if (myHostPoints[size_t(i)].index == inIndex) {
            myHostPoints[size_t(i)] = {inIndex, inValue, inAlways || myHostPoints[size_t(i)].always};
            return;
        }
    AM_AudioThreadLog::post("host parameter %.0f lost: too many changes held", double(inIndex));
}

const AM_HostParameters::HostPoint *AM_HostParameters::findHeldHostPoint(int inIndex) const {
    for (int32_t i = myHostPointCount - 1; i >= 0; --i)
        if (myHostPoints[size_t(i)].index == inIndex)
            return &myHostPoints[size_t(i)];
    return nullptr;
}

// In the block, after the parameter manager's beginBlock: this thread owns the values, so the
// changes apply in order without a lock, as they would have applied one by one.
void AM_HostParameters::applyHostPoints() {
    const float rate = sampleRate();
    for (int32_t i = 0; i < myHostPointCount; ++i) {
        const HostPoint &point = myHostPoints[size_t(i)];
        if (myInterface && (point.always || myParaMan->getParam(point.index) != point.value))
            myInterface->setParam(point.index, point.value, rate, false);
    }
    myHostPointCount = 0;
}
