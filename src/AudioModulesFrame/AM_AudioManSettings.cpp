// The audio manager's per-user settings (the published-parameter table, the MIDI map and the bank
// cache), its MIDI programs and preset files. The work is done by AM_MidiPrograms and
// CustomParamTable, which see the instance through AM_SettingsHost.
#include <atomic>
#include <cstring>
#include <mutex>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AM_Files/AM_SettingsFile.h"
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

void AM_AudioMan::loadSettings() {
    if (isUnnamedProduct(myPluginInfo))
        return;
    if (!myFilesystem) {
        // A test bench without files starts as the table build left it.
        AM_STD::debugLog("AM_AudioMan::loadSettings: no file system, settings not read");
        return;
    }
    AM_SharedPluginData *shared = mySharedData;
    if (shared) {
        std::lock_guard<std::mutex> lock(settingsMutex());
        // Once per shared record, by whichever instance of the id comes first: reading again on
        // a later "first" instance would replace the table and read the map twice.
        if (!shared->settingsLoaded) {
            shared->settingsLoaded = true;
            scanMidiProgramsLocked();
            AudioManSettingsHost host(*this);
            auto table = std::make_unique<CustomParamTable>();
            table->setup(host);
            table->load(host);
            shared->publishedTable = std::move(table);
            buildMapHeader();
            loadMidiMap(); // once per map store as well
        }
    }
    myPublishedTable = shared ? shared->publishedTable.get() : nullptr;
    if (myPublishedTable && myParaMan)
        myParaMan->setPublishedParams(*myPublishedTable);

    loadDefaultPatch();
    // A user's default preset overrides the built-in one and may carry option lines.
    if (myFilesystem->exists(AM_FilePath("/patches/default.kpr"))) {
        AcceptOptions options(myParaMan);
        loadPresetFile(AM_FilePath("/patches/default.kpr"));
    }
}

void AM_AudioMan::saveSettings() {
    AM_SharedPluginData *shared = mySharedData;
    // Files that were never read are never written: an empty map must not replace the user's.
    if (!shared || isUnnamedProduct(myPluginInfo))
        return;
    std::lock_guard<std::mutex> lock(settingsMutex());
    if (!shared->settingsLoaded)
        return;
    AM_Filesystem &filesystem = requireFilesystem();
    saveMidiMap();
    AM_MidiPrograms::saveMidiBankCache(filesystem, shared->bankFolders);
}

void AM_AudioMan::scanMidiPrograms() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    scanMidiProgramsLocked();
}

void AM_AudioMan::scanMidiProgramsLocked() {
    AM_SharedPluginData *shared = mySharedData;
    if (!shared)
        return;
    std::lock_guard<std::recursive_mutex> state(myStateMutex);
    AudioManSettingsHost host(*this);
    requireFilesystem();
    if (!shared->programs)
        shared->programs = std::make_unique<AM_MidiPrograms>();
    shared->programs->scan(host, shared->bankFolders);
}

void AM_AudioMan::loadMidiBank(const std::vector<AM_FilePath> &inPaths, int inBank,
                               MidiProgramList &ioPrograms) {
    AudioManSettingsHost host(*this);
    AM_MidiPrograms::loadMidiBank(host, inPaths, inBank, ioPrograms);
}

bool AM_AudioMan::loadPresetFile(const AM_FilePath &inPath) {
    AudioManSettingsHost host(*this);
    return AM_MidiPrograms::loadPresetFile(host, inPath);
}

bool AM_AudioMan::programChange(int inProgram, char *outName, int inNameSize) {
    std::atomic_ref<float>(myMidiActivity).store(1.0f, std::memory_order_relaxed);
    AM_SharedPluginData *shared = mySharedData;
    if (!shared || !shared->programs)
        return false;
    std::unique_lock<std::recursive_mutex> lock(myStateMutex, std::defer_lock);
    if (onAudioThread()) {
        // The audio thread never waits for a save or load on another thread.
        if (!lock.try_lock()) {
            myPendingProgram.store(inProgram, std::memory_order_relaxed);
            return false;
        }
    } else {
        lock.lock();
    }
    AudioManSettingsHost host(*this);
    return shared->programs->programChange(host, myMidiBank, inProgram, outName, inNameSize);
}

void AM_AudioMan::applyPendingProgram() {
    const int32_t program = myPendingProgram.exchange(-1, std::memory_order_relaxed);
    if (program < 0)
        return;
    char name[64];
    programChange(program, name, sizeof name);
}

bool AM_AudioMan::writeMidiBankCache(AM_VirtualFile &ioFile) {
    AM_SharedPluginData *shared = mySharedData;
    static const std::vector<AM_FilePath> kNoFolders;
    return AM_MidiPrograms::writeMidiBankCache(requireFilesystem(), shared ? shared->bankFolders : kNoFolders,
                                               ioFile);
}
