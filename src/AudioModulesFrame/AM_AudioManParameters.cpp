// The audio manager's parameter access: indexes and published indexes from the host, the editor
// and the MIDI code, binary parameters, descriptor adjustments, state forwarding, preset adapters
// and the modulation-target lists of the circuits.

#include <cmath>
#include <cstring>
#include <string>

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_CircuitObject.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_PresetAdapter.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_STD.h"

namespace {

bool sameKey(const char *inField, const char *inText, size_t inFieldSize) {
    return inText && std::strlen(inText) < inFieldSize && std::strncmp(inField, inText, inFieldSize) == 0;
}

} // namespace

// --- indexes ----------------------------------------------------------------------------------------

int AM_AudioMan::getNumParameters(bool inPublished) {
    if (!myParaMan)
        return 0;
    return inPublished ? myParaMan->getNumPublished() : myParaMan->getNumParams();
}

int AM_AudioMan::getInternalIDFromPublished(int inPublished) {
    if (!myParaMan || !myParaMan->getPublishedMap() || inPublished < 0 ||
        inPublished >= myParaMan->getNumPublished())
        return -1;
    const int index = myParaMan->getPublishedMap()[inPublished];
    return index >= 0 && index < myParaMan->getNumParams() ? index : -1;
}

int AM_AudioMan::getPublishedID(int inIndex) {
    const ParamInfo *info = getParameterInfo(inIndex, false);
    return info ? info->publishedId : -1;
}

ParamInfo *AM_AudioMan::getParameterInfo(int inIndex, bool inByPublished) {
    if (!myParaMan || !myParaMan->getParamInfoTable())
        return nullptr;
    const int index = inByPublished ? getInternalIDFromPublished(inIndex) : inIndex;
    if (index < 0 || index >= myParaMan->getNumParams())
        return nullptr;
    return &myParaMan->getParamInfoTable()[index];
}

float AM_AudioMan::getParameter(int inIndex, bool inByPublished) {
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
void AM_AudioMan::setParameter(int inIndex, float inValue, bool inByPublished) {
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
    myLastParameter.store(index, std::memory_order_relaxed);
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
        myParaMan->setAdmittedParam(index, value, myRenderContext ? myRenderContext->sampleRate : 0.0f, false);
}

int AM_AudioMan::getParameterKeywords(int inIndex, const ValueNameList **outNames, bool inByPublished) {
    const int index = inByPublished ? getInternalIDFromPublished(inIndex) : inIndex;
    if (!getParameterInfo(index, false))
        return 0;
    return myParaMan->getValueNames(index, outNames);
}

int AM_AudioMan::findParameterIndex(int inModuleIndex, int inIndexInModule) {
    const int count = getNumParameters(false);
    for (int i = 0; i < count; ++i) {
        const ParamInfo &info = myParaMan->getParamInfoTable()[i];
        if (info.moduleIndex == inModuleIndex && info.indexInModule == inIndexInModule)
            return i;
    }
    return -1;
}

ParamInfo *AM_AudioMan::findParameterByName(const char *inParameter) {
    const int count = getNumParameters(false);
    for (int i = 0; i < count; ++i) {
        ParamInfo &info = myParaMan->getParamInfoTable()[i];
        if (sameKey(info.shortName, inParameter, sizeof info.shortName))
            return &info;
    }
    return nullptr;
}

// The first module row with the short name decides: a module without the parameter ends the search.
ParamInfo *AM_AudioMan::findParameter(const char *inModule, const char *inParameter) {
    if (!myModuleTable || !myParaMan || !myParaMan->getParamInfoTable())
        return nullptr;
    for (int m = 0; m < myNumModules; ++m) {
        const ModuleInfo &row = myModuleTable[size_t(m)];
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

// --- binary parameters ---------------------------------------------------------------------------

void *AM_AudioMan::getParameterValueComplex(int inIndex) {
    const ParamInfo *info = getParameterInfo(inIndex, false);
    if (!info || paramValueType(*info) != k_complex || !myRenderContext)
        return nullptr;
    if (info->moduleIndex < 0 || info->moduleIndex >= myRenderContext->moduleCount)
        return nullptr;
    AM_AudioObject *module = myRenderContext->moduleTable[info->moduleIndex];
    if (!module)
        return nullptr;
    void *address = module->getParamValueAddress(info->indexInModule);
    return address ? address : module->getParameterData(info->indexInModule);
}

void AM_AudioMan::setParameterValueComplex(int inIndex, const void *inData, int inSize) {
    if (!inData) {
        AM_STD::debugLog("AM_AudioMan::setParameterValueComplex with NULL data");
        return;
    }
    const ParamInfo *info = getParameterInfo(inIndex, false);
    if (!info || paramValueType(*info) != k_complex || !myRenderContext)
        return;
    const int capacity = int(info->maxValue);
    if (inSize > capacity || inSize < 0) {
        AM_STD::debugLog("COMPLEX PARAM TOO BIG");
        return;
    }
    const int size = inSize == 0 ? capacity : inSize;
    if (info->moduleIndex < 0 || info->moduleIndex >= myRenderContext->moduleCount)
        return;
    AM_AudioObject *module = myRenderContext->moduleTable[info->moduleIndex];
    if (!module)
        return;
    {
        // Module memory changes here: never while a process function runs on the audio thread.
        std::lock_guard<std::recursive_mutex> lock(myStateMutex);
        void *address = module->getParamValueAddress(info->indexInModule);
        if (address)
            std::memcpy(address, inData, size_t(size));
        const bool notifies = (info->flags & ParamFlag::kNotify) != 0;
        if (notifies || !address)
            module->complexParameterChanged(info->indexInModule, inData, size);
        if (notifies) {
            float zero = 0.0f;
            module->parameterChanged(info->indexInModule, zero, myRenderContext->sampleRate);
        }
    }
    // A forgotten assignment (the editor's learn command) is written now, after the state lock:
    // the settings lock comes first in the lock order.
    saveSettingsIfRequested();
}

// --- descriptor adjustments ------------------------------------------------------------------------

ParamInfo *AM_AudioMan::adjustable(const char *inModule, const char *inParameter, const char *inFailure) {
    ParamInfo *info = findParameter(inModule, inParameter);
    if (!info)
        AM_STD::debugLog(inFailure, inModule ? inModule : "", inParameter ? inParameter : "");
    return info;
}

void AM_AudioMan::hideParameter(const char *inModule, const char *inParameter) {
    if (ParamInfo *info = adjustable(inModule, inParameter, "couldn't hide %s %s"))
        info->flags = (info->flags & ~ParamFlag::kAutomatable) | ParamFlag::kHidden;
}

void AM_AudioMan::setParameterAutomatable(const char *inModule, const char *inParameter) {
    if (ParamInfo *info = adjustable(inModule, inParameter, "Couldn't find param object %s %s"))
        info->flags |= ParamFlag::kAutomatable;
}

void AM_AudioMan::setDefaultModSource(const char *inModule, const char *inParameter, const char *inSource) {
    if (ParamInfo *info = adjustable(inModule, inParameter, "Couldn't find param object %s %s"))
        info->defaultValue = float(getModSourceIndex(inSource));
}

void AM_AudioMan::addToParameterMax(const char *inModule, const char *inParameter, int inAmount) {
    if (ParamInfo *info = adjustable(inModule, inParameter, "Couldn't find param object %s %s"))
        info->maxValue += float(inAmount);
}

// --- state ------------------------------------------------------------------------------------------

const char *AM_AudioMan::getState(int *outSize, const char *inHeader) {
    saveSettingsIfRequested(); // a host saving its project saves what was learned too
    AM_AudioThreadLog::flush();
    if (outSize)
        *outSize = 0;
    if (!myParamInterface)
        return nullptr;
    // Binary values are copied under the lock that writes them.
    std::lock_guard<std::recursive_mutex> lock(myStateMutex);
    return myParamInterface->getState(outSize, inHeader);
}

bool AM_AudioMan::copyState(std::string &outText, const char *inHeader) {
    outText.clear();
    std::lock_guard<std::recursive_mutex> lock(myStateMutex);
    int size = 0;
    const char *text = getState(&size, inHeader);
    if (!text || size < 0)
        return false;
    outText.assign(text, size_t(size));
    return true;
}

void AM_AudioMan::setState(const char *inText, int inSize, int inFlag) {
    if (!inText || inSize <= 0 || !myParamInterface || !myRenderContext)
        return;
    // Module memory changes during a load: the audio thread renders silence until it is done.
    std::lock_guard<std::recursive_mutex> lock(myStateMutex);
    AM_AudioThreadLog::flush();
    myParamInterface->setState(inText, inSize, inFlag);
    std::memset(myRenderContext->audioPool, 0, sizeof(float) * size_t(myNumChannels) * kBlockSamples);
}

void AM_AudioMan::loadDefaultPatch() {
    int size = 0;
    const char *text = getState(&size, nullptr);
    if (!text || size <= 0)
        return;
    const std::string copy(text, size_t(size)); // the interface's buffer changes with the load
    setState(copy.data(), size, 1);
}

void AM_AudioMan::importStateInfo(void *) {
    AM_STD::debugLog("Call to deprecated method AM_AudioMan::importStateInfo()");
}

int AM_AudioMan::addPresetAdapter(AM_PresetAdapter *inAdapter) {
    if (!inAdapter)
        return -1;
    for (int i = 0; i < kNumPresetAdapters; ++i) {
        if (!myPresetAdapters[i]) {
            myPresetAdapters[i] = inAdapter;
            return i;
        }
    }
    AM_STD::debugLog("AM_AudioMan::addPresetAdapter: all %d slots taken", kNumPresetAdapters);
    delete inAdapter;
    return -1;
}

AM_PresetAdapter *AM_AudioMan::findPresetAdapter(const char *inProductName) {
    if (!inProductName)
        return nullptr;
    for (AM_PresetAdapter *adapter : myPresetAdapters) {
        if (!adapter)
            break;
        if (std::strcmp(adapter->getProductName(), inProductName) == 0)
            return adapter;
    }
    return nullptr;
}

// --- modulation targets ---------------------------------------------------------------------------

void AM_AudioMan::updateModulationTargets() {
    myModulationUpdateRequested.store(false, std::memory_order_release);
    if (!myRenderContext || !myParaMan)
        return;
    AM_RenderContext &context = *myRenderContext;
    const int N = context.circuitCount, M = context.matrixSlotCount;
    for (int k = 0; k < N; ++k)
        context.applyCounts[k] = context.restoreCounts[k] = 0;
    auto positionOf = [&](int inModuleIndex) {
        for (int k = 0; k < N; ++k)
            if (context.secondIndexTable[k] == inModuleIndex)
                return k;
        return -1;
    };
    for (int s = 0; s < M; ++s) {
        const int t = myParaMan->getMatrixTarget(s);
        const ParamInfo *info = getParameterInfo(t, false);
        if (!info || info->type != k_float)
            continue;
        if (info->moduleIndex < 0 || info->moduleIndex >= context.moduleCount)
            continue;
        // The circuit that holds the target: its module or the nearest parent with a second index.
        int k = -1;
        for (AM_AudioObject *module = context.moduleTable[info->moduleIndex]; module && k < 0;
             module = module->parentObject())
            k = positionOf(module->getModuleIndex());
        if (k < 0)
            continue;
        int j = -1;
        for (int p = 0; p < N; ++p)
            if (context.secondIndexTable[p] <= info->moduleIndex)
                j = p;
        if (j < 0)
            continue;
        context.applyLists[j * M + context.applyCounts[j]++] = s;
        context.restoreLists[k * M + context.restoreCounts[k]++] = s;
        AM_MatrixRecord &record = context.matrix[s];
        record.target = static_cast<float *>(myParaMan->getGlobalValueAddress(t));
        record.minimum = info->minValue;
        record.maximum = info->maxValue;
        record.scale = (info->maxValue - info->minValue) * 0.01f;
    }
}

// --- host input held for the block ---------------------------------------------------------------

namespace {
// The audio manager whose host input this thread is reading right now.
thread_local const AM_AudioMan *tGathering = nullptr;
} // namespace

AM_AudioMan::HostInputScope::HostInputScope(AM_AudioMan &inMan) : myPrevious(tGathering) {
    tGathering = &inMan;
}

AM_AudioMan::HostInputScope::~HostInputScope() {
    tGathering = myPrevious;
}

bool AM_AudioMan::gatheringHostInput() const {
    return tGathering == this;
}

void AM_AudioMan::holdHostPoint(int inIndex, float inValue, bool inAlways) {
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

const AM_AudioMan::HostPoint *AM_AudioMan::findHeldHostPoint(int inIndex) const {
    for (int32_t i = myHostPointCount - 1; i >= 0; --i)
        if (myHostPoints[size_t(i)].index == inIndex)
            return &myHostPoints[size_t(i)];
    return nullptr;
}

// In the block, after the parameter manager's beginBlock: this thread owns the values, so the
// changes apply in order without a lock, as they would have applied one by one.
void AM_AudioMan::applyHostPoints() {
    const float rate = myRenderContext ? myRenderContext->sampleRate : 0.0f;
    for (int32_t i = 0; i < myHostPointCount; ++i) {
        const HostPoint &point = myHostPoints[size_t(i)];
        if (myParamInterface && (point.always || myParaMan->getParam(point.index) != point.value))
            myParamInterface->setParam(point.index, point.value, rate, false);
    }
    myHostPointCount = 0;
}
