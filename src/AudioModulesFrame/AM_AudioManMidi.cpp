// The audio manager's MIDI controllers: it hands control changes, learning, pages and the map
// file to its AM_MidiControllerMap over the edition's shared map, and answers what the map needs.

#include <algorithm>
#include <cstring>

#include "AM_Files/AM_FilePath.h"
#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiControllerMap.h"
#include "AM_Files/AM_SettingsFile.h"
#include "AudioModulesFrame/AM_SharedPluginData.h"
#include "foundation/AM_STD.h"

// What the controller map needs of its audio manager.
class AM_AudioManMidiHost : public AM_MidiMapHost {
  public:
    explicit AM_AudioManMidiHost(AM_AudioMan &inMan) : myMan(inMan) {}

    const ParamInfo *findParameter(const char *inModule, const char *inParameter) override {
        return myMan.findParameter(inModule, inParameter);
    }
    const ParamInfo *getParameterInfo(int inIndex) override { return myMan.getParameterInfo(inIndex, false); }
    float getParameter(int inIndex) override { return myMan.getParameter(inIndex, false); }
    void setParameter(int inIndex, float inValue) override { myMan.setParameter(inIndex, inValue, false); }
    const ModuleInfo *getModuleInfo(int inModuleIndex) override { return myMan.getModuleInfo(inModuleIndex); }
    bool hasHostCallback() override { return myMan.myHostCallback != nullptr; }
    void callHost(int inOpcode, int inValue) override { myMan.callHost(inOpcode, inValue); }
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override {
        myMan.receiveEvent(inType, inData, inValue, inValue2, inOffset);
    }
    void setMidiBank(int inBank) override { myMan.myMidiBank = inBank; }
    int getLastParameter() override { return myMan.myLastParameter.load(std::memory_order_relaxed); }
    void setLastParameter(int inIndex) override {
        myMan.myLastParameter.store(inIndex, std::memory_order_relaxed);
    }
    int getNumParameters() override { return myMan.getNumParameters(false); }

  private:
    AM_AudioMan &myMan;
};

void AM_AudioMan::makeMidiMap() {
    myMidiHost = std::make_unique<AM_AudioManMidiHost>(*this);
    myMidiMap = std::make_unique<AM_MidiControllerMap>(*myMidiHost);
}

void AM_AudioMan::attachMidiMap() {
    myMidiMap->attach(mySharedData ? mySharedData->midiMap.get() : nullptr);
}

void AM_AudioMan::processMidiController(uint8_t inChannel, uint8_t inController, uint8_t inValue,
                                        int32_t inOffset) {
    myMidiMap->processMidiController(inChannel, inController, inValue, inOffset);
}

void AM_AudioMan::startMIDILearn(int inParameter) {
    saveSettingsIfRequested(); // the editor's thread: a good moment for what learning asked
    myMidiMap->startMIDILearn(inParameter);
}

void AM_AudioMan::MIDIUnLearn(int inParameter) {
    // Only requests the save: this runs inside parameter changes, under the state lock or on the
    // audio thread; the caller's thread writes the file once the lock is released.
    myMidiMap->MIDIUnLearn(inParameter);
}

int AM_AudioMan::getCurrentPage() {
    return myMidiMap->getCurrentPage();
}

void AM_AudioMan::selectPage(int inPage) {
    myMidiMap->selectPage(inPage);
}

const MidiPage *AM_AudioMan::findPage(int inPage) {
    return myMidiMap->findPage(inPage);
}

int AM_AudioMan::midiLearnStepCount(const ParamInfo &inInfo) {
    return AM_MidiControllerMap::midiLearnStepCount(inInfo);
}

void AM_AudioMan::readMidiMap(const char *inText) {
    myMidiMap->readMidiMap(inText);
}

bool AM_AudioMan::writeMidiMap(AM_VirtualFile &ioFile) {
    if (myMapHeaderLength <= 0)
        return myMidiMap->writeMidiMap(ioFile, nullptr);
    char header[sizeof myMapHeader + 1] = {};
    std::memcpy(header, myMapHeader, size_t(std::min<int32_t>(myMapHeaderLength, sizeof myMapHeader)));
    return myMidiMap->writeMidiMap(ioFile, header);
}

AM_FilePath AM_AudioMan::getMidiAssignPath() {
    char path[160];
    AM_STD::sprintv(path, "/support/com.%s.%s.midiassign.txt", myPluginInfo.maker, myPluginInfo.productName);
    return AM_FilePath(path);
}

AM_MidiControllerMap &AM_AudioMan::getMidiMap() {
    return *myMidiMap;
}

void AM_AudioMan::buildMapHeader() {
    if (myMapHeaderLength == 0)
        myMapHeaderLength = AM_STD::sprintv(myMapHeader, "// %s %s %s\n\n\n", "Global", "MidiCC", "Map");
}

void AM_AudioMan::loadMidiMap() {
    // Once per shared record: a map read again on every reopening would double each time.
    if (!myMidiMap->claimLoad())
        return;
    AM_VirtualFilePtr file = requireFilesystem().open(getMidiAssignPath(), AM_Filesystem::kRead);
    const char *text = file->hasError() ? nullptr : file->getContentBuffer();
    if (text && *text) {
        AM_STD::debugLog("READING midiAssignFile");
        readMidiMap(text);
    } else {
        AM_STD::debugLog("No midiassign-file");
    }
}

bool AM_AudioMan::saveMidiMap() {
    if (!mySharedData)
        return false;
    myMidiMap->takeSaveRequest(); // what changes from here on asks again
    // Whole or not at all: a crash while writing leaves the previous map, never an empty one.
    const bool written =
        AM_SettingsFile::writeWhole(requireFilesystem(), getMidiAssignPath(), [this](AM_VirtualFile &ioFile) {
            AM_STD::debugLog("WRITING midiAssignFile");
            return writeMidiMap(ioFile);
        });
    if (!written) {
        AM_STD::debugLog("Can't open midiAssignFile for writing");
        myMidiMap->requestSave();
    }
    return written;
}

bool AM_AudioMan::saveSettingsIfRequested() {
    if (!myMidiMap->isSaveRequested() || !myFilesystem)
        return false;
    saveSettings();
    return true;
}
