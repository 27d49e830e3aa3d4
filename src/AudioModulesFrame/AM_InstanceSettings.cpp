// An instance's per-user settings (the published-parameter table, the MIDI map and the bank cache),
// its MIDI programs and preset files.
#include "AudioModulesFrame/AM_InstanceSettings.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiLearn.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_SettingsHost.h"
#include "AudioModulesFrame/AM_SharedPluginData.h"
#include "AudioModulesFrame/CustomParamTable.h"
#include "foundation/AM_STD.h"

namespace {

// Instances of one id are set up and saved on several host threads; the settings of a shared
// record are built, and its files written, by one of them at a time. The audio thread never
// takes it.
std::mutex &settingsMutex() {
    static std::mutex gMutex;
    return gMutex;
}

class AudioManSettingsHost : public AM_SettingsHost {
  public:
    explicit AudioManSettingsHost(AM_AudioMan &inAudioMan) : myAudioMan(inAudioMan) {}

    AM_Filesystem *getFilesystem() override { return myAudioMan.getFilesystem().get(); }
    const char *getMakerName() override { return myAudioMan.getPluginInfo()->maker; }
    const char *getProductName() override { return myAudioMan.getPluginInfo()->productName; }
    const char *getState(int *outSize, const char *inHeader) override {
        return myAudioMan.getState(outSize, inHeader);
    }
    void setState(const char *inText, int inSize, int inFlag) override {
        myAudioMan.setState(inText, inSize, inFlag);
    }
    // The snapshot calls run under the audio manager's state lock (scan and program change).
    const uint8_t *getParamSnapshot(int *outSize) override {
        AM_ParameterInterface *parameters = myAudioMan.getParameterInterface();
        *outSize = 0;
        return parameters ? parameters->getParamSnapshot(outSize) : nullptr;
    }
    void setParamSnapshot(const uint8_t *inSnapshot, int inSize) override {
        if (AM_ParameterInterface *parameters = myAudioMan.getParameterInterface())
            parameters->setParamSnapshot(inSnapshot, inSize);
    }
    int getNumParameters(bool inPublished) override { return myAudioMan.getNumParameters(inPublished); }
    const ParamInfo *getParameterInfo(int inIndex, bool inPublished) override {
        return myAudioMan.getParameterInfo(inIndex, inPublished);
    }
    const ParamInfo *findParameter(const char *inModule, const char *inParameter) override {
        return myAudioMan.findParameter(inModule, inParameter);
    }

  private:
    AM_AudioMan &myAudioMan;
};

// Resets the option flag however the load ends.
class AcceptOptions {
  public:
    explicit AcceptOptions(AM_ParaMan *inParaMan) : myParaMan(inParaMan) {
        if (myParaMan)
            myParaMan->setAcceptOptions(true);
    }
    ~AcceptOptions() {
        if (myParaMan)
            myParaMan->setAcceptOptions(false);
    }
    AcceptOptions(const AcceptOptions &) = delete;
    AcceptOptions &operator=(const AcceptOptions &) = delete;

  private:
    AM_ParaMan *myParaMan;
};

bool isUnnamedProduct(const AM_PluginInfo &inInfo) {
    return std::strcmp(inInfo.productName, "AM_Plugin") == 0;
}

} // namespace

AM_InstanceSettings::AM_InstanceSettings(AM_AudioMan &inMan, AM_MidiLearn &inMidi,
                                         std::recursive_mutex &inStateMutex)
    : myMan(inMan), myMidi(inMidi), myStateMutex(inStateMutex) {}

void AM_InstanceSettings::loadSettings() {
    const AM_PluginInfo &info = *myMan.getPluginInfo();
    if (isUnnamedProduct(info))
        return;
    AM_Filesystem *filesystem = myMan.getFilesystem().get();
    if (!filesystem) {
        // A test bench without files starts as the table build left it.
        AM_STD::debugLog("AM_AudioMan::loadSettings: no file system, settings not read");
        return;
    }
    AM_SharedPluginData *shared = myMan.getSharedData();
    AM_ParaMan *paraMan = myMan.getParaMan();
    if (shared) {
        std::lock_guard<std::mutex> lock(settingsMutex());
        // Once per shared record, by whichever instance of the id comes first: reading again on
        // a later "first" instance would replace the table and read the map twice.
        if (!shared->settingsLoaded) {
            shared->settingsLoaded = true;
            scanMidiProgramsLocked();
            AudioManSettingsHost host(myMan);
            auto table = std::make_unique<CustomParamTable>();
            table->setup(host);
            table->load(host);
            shared->publishedTable = std::move(table);
            myMidi.buildMapHeader();
            myMidi.loadMidiMap(*filesystem); // once per map store as well
        }
    }
    myPublishedTable = shared ? shared->publishedTable.get() : nullptr;
    if (myPublishedTable && paraMan)
        paraMan->setPublishedParams(*myPublishedTable);

    myMan.loadDefaultPatch();
    // A user's default preset overrides the built-in one and may carry option lines.
    if (filesystem->exists(AM_FilePath("/patches/default.kpr"))) {
        AcceptOptions options(paraMan);
        myMan.loadPresetFile(AM_FilePath("/patches/default.kpr"));
    }
}

void AM_InstanceSettings::saveSettings() {
    AM_SharedPluginData *shared = myMan.getSharedData();
    // Files that were never read are never written: an empty map must not replace the user's.
    if (!shared || isUnnamedProduct(*myMan.getPluginInfo()))
        return;
    std::lock_guard<std::mutex> lock(settingsMutex());
    if (!shared->settingsLoaded)
        return;
    AM_Filesystem &filesystem = myMan.requireFilesystem();
    myMidi.saveMidiMap(filesystem);
    AM_MidiPrograms::saveMidiBankCache(filesystem, shared->bankFolders);
}

bool AM_InstanceSettings::saveSettingsIfRequested() {
    if (!myMidi.isSaveRequested() || !myMan.getFilesystem())
        return false;
    myMan.saveSettings();
    return true;
}

void AM_InstanceSettings::scanMidiPrograms() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    scanMidiProgramsLocked();
}

void AM_InstanceSettings::scanMidiProgramsLocked() {
    AM_SharedPluginData *shared = myMan.getSharedData();
    if (!shared)
        return;
    std::lock_guard<std::recursive_mutex> state(myStateMutex);
    AudioManSettingsHost host(myMan);
    myMan.requireFilesystem();
    if (!shared->programs)
        shared->programs = std::make_unique<AM_MidiPrograms>();
    shared->programs->scan(host, shared->bankFolders);
}

void AM_InstanceSettings::loadMidiBank(const std::vector<AM_FilePath> &inPaths, int inBank,
                                       MidiProgramList &ioPrograms) {
    AudioManSettingsHost host(myMan);
    AM_MidiPrograms::loadMidiBank(host, inPaths, inBank, ioPrograms);
}

bool AM_InstanceSettings::loadPresetFile(const AM_FilePath &inPath) {
    AudioManSettingsHost host(myMan);
    return AM_MidiPrograms::loadPresetFile(host, inPath);
}

bool AM_InstanceSettings::programChange(int inProgram, char *outName, int inNameSize) {
    std::atomic_ref<float>(*myMan.getMidiActivityAddress()).store(1.0f, std::memory_order_relaxed);
    AM_SharedPluginData *shared = myMan.getSharedData();
    if (!shared || !shared->programs)
        return false;
    std::unique_lock<std::recursive_mutex> lock(myStateMutex, std::defer_lock);
    if (myMan.onAudioThread()) {
        // The audio thread never waits for a save or load on another thread.
        if (!lock.try_lock()) {
            myPendingProgram.store(inProgram, std::memory_order_relaxed);
            return false;
        }
    } else {
        lock.lock();
    }
    AudioManSettingsHost host(myMan);
    return shared->programs->programChange(host, myMidiBank, inProgram, outName, inNameSize);
}

void AM_InstanceSettings::applyPendingProgram() {
    const int32_t program = myPendingProgram.exchange(-1, std::memory_order_relaxed);
    if (program < 0)
        return;
    char name[64];
    myMan.programChange(program, name, sizeof name);
}

bool AM_InstanceSettings::writeMidiBankCache(AM_VirtualFile &ioFile) {
    AM_SharedPluginData *shared = myMan.getSharedData();
    static const std::vector<AM_FilePath> kNoFolders;
    return AM_MidiPrograms::writeMidiBankCache(myMan.requireFilesystem(),
                                               shared ? shared->bankFolders : kNoFolders, ioFile);
}
