#pragma once
// The per-user settings of an instance (the published-parameter table, the MIDI map and the bank
// cache), its MIDI programs, banks and preset files. The work is done by AM_MidiPrograms and
// CustomParamTable, which see the instance through AM_SettingsHost; this part answers for the
// audio manager that owns it, is handed what it reads of the instance when it is made, and goes
// back to the owner only for the state, the patches and the settings operations a product extends.
//
// Locks: the process-wide settings lock comes before the instance's state lock. Loading the
// settings and scanning the programs take it; no settings save runs under either lock or on the
// audio thread (a save asked for there waits for the next call that holds none).
//
// Program changes on the audio thread: the program is looked up without a lock and handed to the
// instance's program loader, a thread started once the id has programs; it applies the program
// under the state lock, so its values land at the start of a following block, as a state load's
// from another thread do.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioModulesFrame/midi/AM_MidiPrograms.h"
#include "AudioModulesFrame/params/AM_StateLock.h"

class AM_AudioMan;
class AM_FilePath;
class AM_Filesystem;
class AM_MidiLearn;
class AM_ParaMan;
struct AM_PluginInfo;
struct AM_SharedPluginData;
class AM_VirtualFile;
class CustomParamTable;

class AM_InstanceSettings {
  public:
    // What the part reads of its instance: slots the owner fills while it sets itself up (the file
    // system and the shared record come after the part is made), read when the part works.
    struct Instance {
        const AM_PluginInfo &pluginInfo;
        AM_ParaMan *const &paraMan;
        const std::shared_ptr<AM_Filesystem> &filesystem;
        AM_SharedPluginData *const &sharedData;
        const std::atomic<std::thread::id> &audioThread; // the thread that runs the blocks
        float &midiActivity;                             // written through atomic_ref
    };
    // The owner (for its state, its patches and its settings operations), what the part reads of
    // the instance, its MIDI learn part and its state lock; all outlive the part.
    AM_InstanceSettings(AM_AudioMan &inMan, const Instance &inInstance, AM_MidiLearn &inMidi,
                        AM_StateLock &inStateMutex);
    ~AM_InstanceSettings();
    AM_InstanceSettings(const AM_InstanceSettings &) = delete;
    AM_InstanceSettings &operator=(const AM_InstanceSettings &) = delete;

    // Settings of the instance's id (MIDI map, programs, published table), built once per shared
    // record, then the default patch and a user's "/patches/default.kpr".
    void loadSettings();
    void saveSettings();
    // Saves the settings when learning or forgetting asked for it; on the audio thread, or while
    // this thread holds a state lock or the settings lock, it saves nothing (false) and the request
    // waits for the next call.
    bool saveSettingsIfRequested();

    // Rebuilds the shared record's program list from "/patches/MIDI Programs"; the state is put
    // back afterwards. Takes the settings lock, so saves of other instances never see it half done.
    void scanMidiPrograms();
    void loadMidiBank(const std::vector<AM_FilePath> &inPaths, int inBank, MidiProgramList &ioPrograms);
    // Applies a ".kpr" preset or a checked ".fxp" program file; true when something was applied.
    bool loadPresetFile(const AM_FilePath &inPath);
    // Applies program inProgram of the bank selected by bank select under the state lock and
    // copies its name (cut to inNameSize - 1 bytes); false when the bank has no such program. On
    // the audio thread it only looks the program up and hands it to the program loader (the
    // latest change wins), which applies it; true when the bank has it.
    bool programChange(int inProgram, char *outName, int inNameSize);
    // Waits until the loader has applied every program change handed to it so far. Not for the
    // audio thread.
    void waitForProgramChanges();
    // Ends the program loader (the owner's destructor, before the modules go).
    void stopProgramLoader();
    bool writeMidiBankCache(AM_VirtualFile &ioFile);

    // The bank that bank select chose last; program changes pick from it.
    int32_t getMidiBank() const { return myMidiBank; }
    void setMidiBank(int32_t inBank) { myMidiBank = inBank; }
    // The shared record's published table once the settings were loaded (not owned), else null.
    const CustomParamTable *getPublishedTable() const { return myPublishedTable; }

  private:
    bool onAudioThread() const;
    AM_Filesystem &requireFilesystem();
    void scanMidiProgramsLocked();
    void startProgramLoader();
    void runProgramLoader();
    bool applyProgram(int inBank, int inProgram, char *outName, int inNameSize);

    AM_AudioMan &myMan;
    Instance myInstance;
    AM_MidiLearn &myMidi;
    AM_StateLock &myStateMutex;
    // The latest program change for the loader: sequence in the upper 16 bits, then a valid bit and
    // bank * 128 + program. The audio thread writes it; the loader waits on it.
    std::atomic<uint32_t> myProgramRequest{0};
    std::atomic<uint32_t> myProgramsDone{0}; // sequence of the request the loader finished last
    std::atomic<bool> myLoaderStopping{false};
    std::once_flag myLoaderStarted;
    std::thread myLoader;
    int32_t myMidiBank = 0;
    CustomParamTable *myPublishedTable = nullptr; // the shared record's; not owned
};
