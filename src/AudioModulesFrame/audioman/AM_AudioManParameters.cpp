// The audio manager's binary parameters, descriptor adjustments, state forwarding, preset adapters
// and the modulation-target lists of the circuits. Indexes, values and published ids are the host
// parameters' (AM_HostParameters).

#include <algorithm>
#include <cstring>
#include <string>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/modules/AM_DataGeneration.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_STD.h"

// --- values ----------------------------------------------------------------------------------------

bool AM_AudioMan::holdsBetweenBlocks() const {
    // While audio runs a change between blocks queues without a lock; stopped (after a suspend),
    // it would apply directly under the locks, which the audio thread never waits for.
    return !myParaMan->ownsValuesOnThisThread() && !myParaMan->isAudioRunning();
}

bool AM_AudioMan::isAudioRunning() const {
    return myParaMan && myParaMan->isAudioRunning();
}

// Both branches make the same call; the first only wraps it in a HostInputScope, for a call on the
// audio thread while this thread does not own the values and audio is stopped. myParaMan is tested
// before holdsBetweenBlocks(), which dereferences it unchecked.
void AM_AudioMan::setParameter(int inIndex, float inValue, bool inByPublished) {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    if (onAudioThread() && myParaMan && holdsBetweenBlocks()) {
        AM_HostParameters::HostInputScope hold(myParameters);
        myParameters.setParameter(inIndex, inValue, inByPublished);
        return;
    }
    myParameters.setParameter(inIndex, inValue, inByPublished);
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
    // The module's own value address comes first; if it gives none, getParameterData is asked, so
    // the result can still be null. No lock is taken here and the pointer leads to data the module
    // hands out, so a caller that reads through it needs myStateMutex, as
    // copyParameterValueComplex does.
    void *address = module->getParamValueAddress(info->indexInModule);
    return address ? address : module->getParameterData(info->indexInModule);
}

// Returns false with outData untouched when nothing can be copied. A buffer that is too small
// still counts as success and receives only the leading bytes.
bool AM_AudioMan::copyParameterValueComplex(int inIndex, void *outData, int inCapacity) {
    const ParamInfo *info = getParameterInfo(inIndex, false);
    if (!outData || inCapacity <= 0 || !info || paramValueType(*info) != k_complex)
        return false;
    // For a complex parameter maxValue is its size in bytes. With maxValue 128, a capacity of 200
    // copies 128 bytes and zeroes the other 72, while a capacity of 100 copies 100 and zeroes
    // none.
    const size_t size = std::min(size_t(inCapacity), size_t(std::max(info->maxValue, 0.0f)));
    // Taken before the address is looked up, so that setParameterValueComplex cannot change the
    // bytes during the copy.
    std::lock_guard<AM_StateLock> lock(myStateMutex);
    const void *data = getParameterValueComplex(inIndex);
    if (!data)
        return false;
    std::memcpy(outData, data, size);
    std::memset(static_cast<char *>(outData) + size, 0, size_t(inCapacity) - size);
    return true;
}

void AM_AudioMan::setParameterValueComplex(int inIndex, const void *inData, int inSize) {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    if (!inData) {
        AM_STD::debugLog("AM_AudioMan::setParameterValueComplex with NULL data");
        return;
    }
    const ParamInfo *info = getParameterInfo(inIndex, false);
    if (!info || paramValueType(*info) != k_complex || !myRenderContext)
        return;
    const int capacity = int(info->maxValue);
    // Oversized data is refused whole, not cut, because the memcpy below trusts this check to stay
    // inside the module's memory.
    if (inSize > capacity || inSize < 0) {
        AM_STD::debugLog("COMPLEX PARAM TOO BIG");
        return;
    }
    // Size 0 stands for the full capacity, so inData must then hold that many bytes: with maxValue
    // 64, 64 bytes are read. A shorter size such as 16 makes the copy replace only the first 16
    // bytes.
    const int size = inSize == 0 ? capacity : inSize;
    if (info->moduleIndex < 0 || info->moduleIndex >= myRenderContext->moduleCount)
        return;
    AM_AudioObject *module = myRenderContext->moduleTable[info->moduleIndex];
    if (!module)
        return;
    {
        // Module memory changes here: never while a process function runs on the audio thread.
        std::lock_guard<AM_StateLock> lock(myStateMutex);
        AM_DataGeneration::written(myRenderContext);
        void *address = module->getParamValueAddress(info->indexInModule);
        if (address)
            std::memcpy(address, inData, size_t(size));
        const bool notifies = (info->flags & ParamFlag::kNotify) != 0;
        // A module without a value address receives the data only through this call, so it is made
        // even when the parameter lacks kNotify.
        if (notifies || !address)
            module->complexParameterChanged(info->indexInModule, inData, size);
        // The new content is bytes, not a number, so the general change call carries 0 as its
        // value. It comes after the copy, when the module's memory already holds the new data.
        if (notifies) {
            float zero = 0.0f;
            module->parameterChanged(info->indexInModule, zero, myRenderContext->sampleRate);
        }
    }
    // A forgotten assignment (the editor's learn command) is written now, after the state lock:
    // the settings lock comes first in the lock order.
    mySettings.saveSettingsIfRequested();
}

// --- descriptor adjustments ------------------------------------------------------------------------

ParamInfo *AM_AudioMan::adjustable(const char *inModule, const char *inParameter, const char *inFailure) {
    // The descriptor is returned for editing in place. inFailure is a format string that must take
    // exactly two strings, module then parameter; null names are replaced by empty ones because %s
    // needs a valid pointer.
    ParamInfo *info = findParameter(inModule, inParameter);
    if (!info)
        AM_STD::debugLog(inFailure, inModule ? inModule : "", inParameter ? inParameter : "");
    return info;
}

void AM_AudioMan::hideParameter(const char *inModule, const char *inParameter) {
    // Clears automation and sets hidden in one step. setParameterAutomatable leaves kHidden alone,
    // so calling it afterwards gives a parameter that is both hidden and automatable.
    if (ParamInfo *info = adjustable(inModule, inParameter, "couldn't hide %s %s"))
        info->flags = (info->flags & ~ParamFlag::kAutomatable) | ParamFlag::kHidden;
}

void AM_AudioMan::setParameterAutomatable(const char *inModule, const char *inParameter) {
    if (ParamInfo *info = adjustable(inModule, inParameter, "Couldn't find param object %s %s"))
        info->flags |= ParamFlag::kAutomatable;
}

void AM_AudioMan::setDefaultModSource(const char *inModule, const char *inParameter, const char *inSource) {
    // The source's index is stored as a float, and only the default changes here, not the current
    // value.
    if (ParamInfo *info = adjustable(inModule, inParameter, "Couldn't find param object %s %s"))
        info->defaultValue = float(getModSourceIndex(inSource));
}

void AM_AudioMan::addToParameterMax(const char *inModule, const char *inParameter, int inAmount) {
    // The amount adds up over calls: a maximum of 10 raised twice by 2 becomes 14. Matrix records
    // copy the maximum, so a change after updateModulationTargets reaches them only when that runs
    // again.
    if (ParamInfo *info = adjustable(inModule, inParameter, "Couldn't find param object %s %s"))
        info->maxValue += float(inAmount);
}

// --- state ------------------------------------------------------------------------------------------

// The parameter interface copies the values under the state lock (which it shares with this
// manager) and formats the text after giving it back.
const char *AM_AudioMan::getState(int *outSize, const char *inHeader) {
    mySettings.saveSettingsIfRequested(); // a host saving its project saves what was learned too
    AM_AudioThreadLog::flush();
    // Zeroed before the early return, so a caller that gets nullptr also sees size 0.
    if (outSize)
        *outSize = 0;
    if (!getParameterInterface())
        return nullptr;
    return getParameterInterface()->getState(outSize, inHeader);
}

bool AM_AudioMan::copyState(std::string &outText, const char *inHeader) {
    // Cleared first, so without a parameter interface the caller gets false and an empty string,
    // not old text.
    outText.clear();
    mySettings.saveSettingsIfRequested();
    AM_AudioThreadLog::flush();
    return getParameterInterface() && getParameterInterface()->copyState(outText, inHeader);
}

void AM_AudioMan::setState(const char *inText, int inSize, int inFlag) {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    if (!inText || inSize <= 0 || !getParameterInterface() || !myRenderContext)
        return;
    // Module memory changes during a load: the audio thread renders silence until it is done.
    std::lock_guard<AM_StateLock> lock(myStateMutex);
    AM_AudioThreadLog::flush();
    AM_DataGeneration::written(myRenderContext);
    getParameterInterface()->setState(inText, inSize, inFlag);
    AM_DataGeneration::written(myRenderContext);
    // Clears the pool's first myNumChannels channels while the lock is still held, so sound
    // rendered from the previous state does not stay in them.
    std::memset(myRenderContext->audioPool, 0, sizeof(float) * size_t(myNumChannels) * kBlockSamples);
}

void AM_AudioMan::loadDefaultPatch() {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    int size = 0;
    // The text is whatever getState yields at this moment, with no header passed, and it is loaded
    // straight back with flag 1.
    const char *text = getState(&size, nullptr);
    if (!text || size <= 0)
        return;
    const std::string copy(text, size_t(size)); // the interface's buffer changes with the load
    setState(copy.data(), size, 1);
}

void AM_AudioMan::importStateInfo(void *) {
    AM_STD::debugLog("Call to deprecated method AM_AudioMan::importStateInfo()");
}

// Takes ownership: when all slots are taken the adapter is deleted, so the caller must not touch
// its pointer after a -1.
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
        // Slots fill from the front, so the first empty one ends the list. Emptying a slot in the
        // middle would hide the adapters behind it. With equal product names the earliest added
        // wins.
        if (!adapter)
            break;
        if (std::strcmp(adapter->getProductName(), inProductName) == 0)
            return adapter;
    }
    return nullptr;
}

// --- modulation targets ---------------------------------------------------------------------------

void AM_AudioMan::updateModulationTargets() {
    // Cleared before the rebuild, so a request arriving meanwhile stays set and processBlock runs
    // this again in a later block.
    myModulationUpdateRequested.store(false, std::memory_order_release);
    if (!myRenderContext || !myParaMan)
        return;
    AM_RenderContext &context = *myRenderContext;
    const int N = context.circuitCount, M = context.matrixSlotCount;
    // Only the counts are reset; list entries beyond a count are leftovers and must not be read.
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
        // A skipped slot keeps its old matrix record but enters neither list.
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
        // The last position whose index is not above the target's module; with no break, it is the
        // nearest one only if the table ascends. It can differ from k: with table {2, 5} and
        // target module 7 whose parent is module 2, k is 0 but j is 1, so the slot is applied at 1
        // and restored at 0.
        for (int p = 0; p < N; ++p)
            if (context.secondIndexTable[p] <= info->moduleIndex)
                j = p;
        if (j < 0)
            continue;
        // Both lists are flat with M entries per circuit: for M = 16 and j = 2, the third entry
        // lands at 34. A slot is added at most once to each list, so a row cannot overflow.
        context.applyLists[j * M + context.applyCounts[j]++] = s;
        context.restoreLists[k * M + context.restoreCounts[k]++] = s;
        AM_MatrixRecord &record = context.matrix[s];
        record.target = static_cast<float *>(myParaMan->getGlobalValueAddress(t));
        record.minimum = info->minValue;
        record.maximum = info->maxValue;
        // One hundredth of the range: limits of 20 and 220 give 2.0, so an amount of 100 spans the
        // whole range.
        record.scale = (info->maxValue - info->minValue) * 0.01f;
    }
}
