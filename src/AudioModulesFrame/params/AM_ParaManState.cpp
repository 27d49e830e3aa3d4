// The parameter manager's state calls: the preset text of this instance, its snapshots and module
// presets. One state call runs at a time per instance (a host save may meet an editor load), under
// the one state lock; a load nested inside another (an adapter's template) comes from the same
// thread. A load is read into a list of changes first, then applied (see AM_PresetText::setState);
// a save copies the values under the lock and formats its text after giving it back.

#include "AudioModulesFrame/modules/AM_DataGeneration.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/params/AM_ParaManInternal.h"
#include "AudioModulesFrame/params/AM_ParaManPresetModel.h"
#include "AudioModulesFrame/presets/AM_PresetText.h"

#include <cstring>
#include <string>

namespace {

// Holds the state lock and gives the outermost call a fresh copy of the descriptors.
class StateCall {
  public:
    StateCall(AM_StateLock &inMutex, int &ioDepth, AM_ParaManPresetModel &inModel)
        : myLock(inMutex), myDepth(ioDepth) {
        if (myDepth++ == 0)
            inModel.refreshDescriptors();
    }
    ~StateCall() { --myDepth; }
    StateCall(const StateCall &) = delete;
    StateCall &operator=(const StateCall &) = delete;

  private:
    std::lock_guard<AM_StateLock> myLock;
    int &myDepth;
};

} // namespace

const char *AM_ParaMan::getState(int *outSize, const char *inHeader) {
    int size = 0;
    const char *text = nullptr;
    std::string copy;
    if (copyState(copy, inHeader)) {
        std::lock_guard<AM_StateLock> lock(*myStateLock);
        text = myPresetText->keepState(copy, &size);
    }
    if (outSize)
        *outSize = size;
    return text;
}

bool AM_ParaMan::copyState(std::string &outText, const char *inHeader) {
    outText.clear();
    if (!params_Info)
        return false;
    AM_PresetTextCopy copy;
    {
        StateCall call(*myStateLock, myStateDepth, *myPresetModel);
        myPresetText->copyState(copy);
    }
    // Formatting takes most of a save: a program change or a load waits only for the copy.
    myPresetText->formatState(copy, inHeader, outText);
    if (copy.dump) {
        std::lock_guard<AM_StateLock> lock(*myStateLock); // one writer of the dump file at a time
        myPresetText->dumpState(outText.data(), int(outText.size()));
    }
    return true;
}

void AM_ParaMan::setState(const char *inText, int inSize, int inFlag) {
    if (!params_Info)
        return;
    StateCall call(*myStateLock, myStateDepth, *myPresetModel);
    myPresetText->setState(inText, inSize, inFlag);
}

const uint8_t *AM_ParaMan::getParamSnapshot(int *outSize) {
    int size = 0;
    const uint8_t *snapshot = nullptr;
    if (params_Info) {
        StateCall call(*myStateLock, myStateDepth, *myPresetModel);
        snapshot = myPresetText->getParamSnapshot(&size);
    }
    if (outSize)
        *outSize = size;
    return snapshot;
}

void AM_ParaMan::setParamSnapshot(const uint8_t *inSnapshot, int inSize) {
    if (!params_Info)
        return;
    StateCall call(*myStateLock, myStateDepth, *myPresetModel);
    myPresetText->setParamSnapshot(inSnapshot, inSize);
}

void AM_ParaMan::createSetting(AM_SettingReportProc inParamReportProc, void *inUser) {
    if (!params_Info)
        return;
    StateCall call(*myStateLock, myStateDepth, *myPresetModel);
    myPresetText->createSetting(inParamReportProc, inUser);
}

void AM_ParaMan::writeBinaryChunks(std::vector<uint8_t> &outBlock) {
    if (!params_Info)
        return;
    // The marks of the last createSetting live in the copy: no refresh here.
    std::lock_guard<AM_StateLock> lock(*myStateLock);
    myPresetText->writeBinaryChunks(outBlock);
}

int AM_ParaMan::getSelectedModule() const {
    return AM_ParamValueStore::loadIntAt(&myOwn->selectModule);
}

void AM_ParaMan::loadModulePreset(int inModule, const char *inText) {
    if (!inText || !params_Info)
        return;
    std::lock_guard<AM_StateLock> lock(*myStateLock);
    // The selection is a setting of the instance: it is lent to this load and given back.
    const int32_t saved = AM_ParamValueStore::loadIntAt(&myOwn->selectModule);
    AM_DataGeneration::written(myRenderContext);
    AM_ParamValueStore::storeIntAt(&myOwn->selectModule, inModule);
    setState(inText, static_cast<int>(std::strlen(inText)), 2);
    AM_ParamValueStore::storeIntAt(&myOwn->selectModule, saved);
}
