#pragma once
// The per-user settings of an instance (the published-parameter table, the MIDI map and the bank
// cache), its MIDI programs, banks and preset files. The work is done by AM_MidiPrograms and
// CustomParamTable, which see the instance through AM_SettingsHost; this part answers for the
// audio manager that owns it and goes back to it for the state and the files.
//
// Locks: the process-wide settings lock comes before the instance's state lock. Loading the
// settings and scanning the programs take it; no settings save runs under the state lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "AudioModulesFrame/AM_MidiPrograms.h"

class AM_AudioMan;
class AM_FilePath;
class AM_MidiLearn;
class AM_VirtualFile;
class CustomParamTable;

class AM_InstanceSettings {
  public:
    // The owner, its MIDI learn part and its state lock; all three outlive the part.
    AM_InstanceSettings(AM_AudioMan &inMan, AM_MidiLearn &inMidi, std::recursive_mutex &inStateMutex);
    AM_InstanceSettings(const AM_InstanceSettings &) = delete;
    AM_InstanceSettings &operator=(const AM_InstanceSettings &) = delete;

    // Settings of the instance's id (MIDI map, programs, published table), built once per shared
    // record, then the default patch and a user's "/patches/default.kpr".
    void loadSettings();
    void saveSettings();
    // Off the audio thread: saves the settings when learning or forgetting asked for it.
    bool saveSettingsIfRequested();

    // Rebuilds the shared record's program list from "/patches/MIDI Programs"; the state is put
    // back afterwards. Takes the settings lock, so saves of other instances never see it half done.
    void scanMidiPrograms();
    void loadMidiBank(const std::vector<AM_FilePath> &inPaths, int inBank, MidiProgramList &ioPrograms);
    // Applies a ".kpr" preset or a checked ".fxp" program file; true when something was applied.
    bool loadPresetFile(const AM_FilePath &inPath);
    // Applies program inProgram of the bank selected by bank select under the state lock and
    // copies its name (cut to inNameSize - 1 bytes); false when the bank has no such program. On
    // the audio thread the lock is only tried: a change that cannot apply now is kept for the next
    // block (and false returned).
    bool programChange(int inProgram, char *outName, int inNameSize);
    // At a block start on the audio thread: the program change kept by programChange.
    void applyPendingProgram();
    bool writeMidiBankCache(AM_VirtualFile &ioFile);

    // The bank that bank select chose last; program changes pick from it.
    int32_t getMidiBank() const { return myMidiBank; }
    void setMidiBank(int32_t inBank) { myMidiBank = inBank; }
    // The shared record's published table once the settings were loaded (not owned), else null.
    const CustomParamTable *getPublishedTable() const { return myPublishedTable; }

  private:
    void scanMidiProgramsLocked();

    AM_AudioMan &myMan;
    AM_MidiLearn &myMidi;
    std::recursive_mutex &myStateMutex;
    std::atomic<int32_t> myPendingProgram{-1}; // a program change the audio thread could not apply
    int32_t myMidiBank = 0;
    CustomParamTable *myPublishedTable = nullptr; // the shared record's; not owned
};
