// An instance's per-user settings (the published-parameter table, the MIDI map and the bank cache),
// its MIDI programs and preset files.
#include "AudioModulesFrame/audioman/AM_InstanceSettings.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/midi/AM_MidiLearn.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/params/AM_SettingsHost.h"
#include "AudioModulesFrame/params/CustomParamTable.h"
#include "foundation/AM_Assert.h"
#include "foundation/AM_STD.h"

namespace {

// Instances of one id are set up and saved on several host threads; the settings of a shared
// record are built, and its files written, by one of them at a time. The audio thread never
// takes it.
std::mutex &settingsMutex() {
    static std::mutex gMutex;
    return gMutex;
}

// Whether this thread holds the settings lock: a save asked for beneath it waits.
thread_local int tSettingsLockHeld = 0;

class SettingsLock {
  public:
    SettingsLock() : myLock(settingsMutex()) { ++tSettingsLockHeld; }
    ~SettingsLock() { --tSettingsLockHeld; }
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;

  private:
    std::lock_guard<std::mutex> myLock;
};

constexpr uint32_t kRequestValid = 0x4000;
constexpr uint32_t kRequestMask = 0x3FFF; // bank * 128 + program

class AudioManSettingsHost : public AM_SettingsHost {
  public:
    AudioManSettingsHost(AM_AudioMan &inAudioMan, const AM_InstanceSettings::Instance &inInstance)
        : myAudioMan(inAudioMan), myInstance(inInstance) {}

    AM_Filesystem *getFilesystem() override { return myInstance.filesystem.get(); }
    const char *getMakerName() override { return myInstance.pluginInfo.maker; }
    const char *getProductName() override { return myInstance.pluginInfo.productName; }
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
    const AM_InstanceSettings::Instance &myInstance;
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

AM_InstanceSettings::AM_InstanceSettings(AM_AudioMan &inMan, const Instance &inInstance, AM_MidiLearn &inMidi,
                                         AM_StateLock &inStateMutex)
    : myMan(inMan), myInstance(inInstance), myMidi(inMidi), myStateMutex(inStateMutex) {}

bool AM_InstanceSettings::onAudioThread() const {
    return myInstance.audioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

AM_Filesystem &AM_InstanceSettings::requireFilesystem() {
    AM_ASSERT_MSG(myInstance.filesystem != nullptr,
                  "Plugin must call createFilesystem() in it's constructor!");
    return *myInstance.filesystem;
}

AM_InstanceSettings::~AM_InstanceSettings() {
    stopProgramLoader();
}

void AM_InstanceSettings::loadSettings() {
    const AM_PluginInfo &info = myInstance.pluginInfo;
    if (isUnnamedProduct(info))
        return;
    AM_Filesystem *filesystem = myInstance.filesystem.get();
    if (!filesystem) {
        // A test bench without files starts as the table build left it.
        AM_STD::debugLog("AM_AudioMan::loadSettings: no file system, settings not read");
        return;
    }
    AM_SharedPluginData *shared = myInstance.sharedData;
    AM_ParaMan *paraMan = myInstance.paraMan;
    if (shared) {
        SettingsLock lock;
        // Once per shared record, by whichever instance of the id comes first: reading again on
        // a later "first" instance would replace the table and read the map twice.
        if (!shared->settingsLoaded) {
            shared->settingsLoaded = true;
            scanMidiProgramsLocked();
            AudioManSettingsHost host(myMan, myInstance);
            auto table = std::make_unique<CustomParamTable>();
            table->setup(host);
            table->load(host);
            shared->publishedTable = std::move(table);
            myMidi.buildMapHeader();
            myMidi.loadMidiMap(*filesystem); // once per map store as well
        }
    }
    if (shared && shared->programs && shared->programs->hasPrograms())
        startProgramLoader();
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
    AM_SharedPluginData *shared = myInstance.sharedData;
    // Files that were never read are never written: an empty map must not replace the user's.
    if (!shared || isUnnamedProduct(myInstance.pluginInfo))
        return;
    if (tSettingsLockHeld > 0 || myStateMutex.heldByThisThread()) {
        // The settings lock comes first in the lock order, and is not taken twice.
        AM_STD::debugLog("AM_AudioMan::saveSettings: not under the settings or state lock");
        return;
    }
    SettingsLock lock;
    if (!shared->settingsLoaded)
        return;
    AM_Filesystem &filesystem = requireFilesystem();
    myMidi.saveMidiMap(filesystem);
    AM_MidiPrograms::saveMidiBankCache(filesystem, shared->bankFolders);
}

bool AM_InstanceSettings::saveSettingsIfRequested() {
    if (onAudioThread() || tSettingsLockHeld > 0 || myStateMutex.heldByThisThread())
        return false;
    if (!myMidi.isSaveRequested() || !myInstance.filesystem)
        return false;
    myMan.saveSettings();
    return true;
}

void AM_InstanceSettings::scanMidiPrograms() {
    {
        SettingsLock lock;
        scanMidiProgramsLocked();
    }
    AM_SharedPluginData *shared = myInstance.sharedData;
    if (shared && shared->programs && shared->programs->hasPrograms())
        startProgramLoader();
}

void AM_InstanceSettings::scanMidiProgramsLocked() {
    AM_SharedPluginData *shared = myInstance.sharedData;
    if (!shared)
        return;
    std::lock_guard<AM_StateLock> state(myStateMutex);
    AudioManSettingsHost host(myMan, myInstance);
    requireFilesystem();
    if (!shared->programs)
        shared->programs = std::make_unique<AM_MidiPrograms>();
    shared->programs->scan(host, shared->bankFolders);
}

void AM_InstanceSettings::loadMidiBank(const std::vector<AM_FilePath> &inPaths, int inBank,
                                       MidiProgramList &ioPrograms) {
    AudioManSettingsHost host(myMan, myInstance);
    AM_MidiPrograms::loadMidiBank(host, inPaths, inBank, ioPrograms);
}

bool AM_InstanceSettings::loadPresetFile(const AM_FilePath &inPath) {
    AudioManSettingsHost host(myMan, myInstance);
    return AM_MidiPrograms::loadPresetFile(host, inPath);
}

bool AM_InstanceSettings::programChange(int inProgram, char *outName, int inNameSize) {
    std::atomic_ref<float>(myInstance.midiActivity).store(1.0f, std::memory_order_relaxed);
    AM_SharedPluginData *shared = myInstance.sharedData;
    if (!shared || !shared->programs)
        return false;
    const int32_t bank = myMidiBank;
    if (!onAudioThread())
        return applyProgram(bank, inProgram, outName, inNameSize);
    // The audio thread neither waits for the state lock nor applies a snapshot (which allocates):
    // the loader does, and the values reach the audio thread at a block start.
    if (inProgram < 0 || inProgram > 127 || bank < 0 || bank > 127 ||
        !shared->programs->findProgram(bank, inProgram, outName, inNameSize))
        return false;
    const uint32_t previous = myProgramRequest.load(std::memory_order_relaxed);
    const uint32_t request =
        (((previous >> 16) + 1) << 16) | kRequestValid | uint32_t(bank * 128 + inProgram);
    myProgramRequest.store(request, std::memory_order_release);
    myProgramRequest.notify_one();
    return true;
}

bool AM_InstanceSettings::applyProgram(int inBank, int inProgram, char *outName, int inNameSize) {
    AM_SharedPluginData *shared = myInstance.sharedData;
    if (!shared || !shared->programs)
        return false;
    char name[64] = {};
    bool applied = false;
    {
        std::lock_guard<AM_StateLock> lock(myStateMutex);
        AudioManSettingsHost host(myMan, myInstance);
        applied = shared->programs->programChange(host, inBank, inProgram, name, int(sizeof name));
    }
    if (applied && outName && inNameSize > 0)
        AM_STD::copyCut(outName, inNameSize, name);
    saveSettingsIfRequested(); // now that no lock is held
    return applied;
}

void AM_InstanceSettings::startProgramLoader() {
    std::call_once(myLoaderStarted, [this] { myLoader = std::thread([this] { runProgramLoader(); }); });
}

void AM_InstanceSettings::runProgramLoader() {
    uint32_t seen = 0; // a request made before the loader started is still taken
    for (;;) {
        myProgramRequest.wait(seen, std::memory_order_acquire);
        if (myLoaderStopping.load(std::memory_order_acquire))
            return;
        seen = myProgramRequest.load(std::memory_order_acquire);
        if (seen & kRequestValid) {
            const int request = int(seen & kRequestMask);
            applyProgram(request / 128, request % 128, nullptr, 0);
        }
        myProgramsDone.store(seen >> 16, std::memory_order_release);
        myProgramsDone.notify_all();
    }
}

void AM_InstanceSettings::waitForProgramChanges() {
    if (!myLoader.joinable())
        return;
    const uint32_t target = myProgramRequest.load(std::memory_order_acquire) >> 16;
    for (;;) {
        const uint32_t done = myProgramsDone.load(std::memory_order_acquire);
        if (uint16_t(done - target) < 0x8000) // done at or after target (sequences wrap)
            return;
        myProgramsDone.wait(done, std::memory_order_acquire);
    }
}

void AM_InstanceSettings::stopProgramLoader() {
    if (!myLoader.joinable())
        return;
    myLoaderStopping.store(true, std::memory_order_release);
    myProgramRequest.fetch_add(1u << 16, std::memory_order_acq_rel);
    myProgramRequest.notify_one();
    myLoader.join();
}

bool AM_InstanceSettings::writeMidiBankCache(AM_VirtualFile &ioFile) {
    AM_SharedPluginData *shared = myInstance.sharedData;
    static const std::vector<AM_FilePath> kNoFolders;
    return AM_MidiPrograms::writeMidiBankCache(requireFilesystem(), shared ? shared->bankFolders : kNoFolders,
                                               ioFile);
}
