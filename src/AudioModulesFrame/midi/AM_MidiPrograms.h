#pragma once
// MIDI programs: the preset files in the patches folder "MIDI Programs" (bank 0) and in each of
// its sub-folders (banks 1, 2, ...), each kept as a parameter snapshot so that a program change
// applies values instead of parsing a file on the audio thread. Also the bank cache
// "Midi.Bank.Cache.txt" and loading one preset file (".kpr" text, or ".fxp" program file).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "AM_Files/AM_Filesystem.h"
#include "foundation/AM_ProgramFiles.h"

class AM_SettingsHost;

// One program of a bank. Copies share the snapshot bytes.
struct MidiProgramEntry {
    AM_FilePath path;
    char name[64] = {}; // "bank:program file name", cut to 63 bytes
    int32_t bank = 0;
    int32_t program = 0; // position among the bank folder's preset files, from 0
    std::shared_ptr<const std::vector<uint8_t>> snapshot;
};
using MidiProgramList = std::vector<MidiProgramEntry>;

// The program list of one plug-in id. Program changes read it on the audio thread while a scan
// may replace it: the new list is published with one atomic store, and the old one is freed only
// once no program change can still be reading it.
class AM_MidiPrograms {
  public:
    static constexpr const char *kFolder = "/patches/MIDI Programs";
    static constexpr const char *kBankCache = "/patches/MIDI Programs/Midi.Bank.Cache.txt";
    static constexpr const char *kBankCacheName = "Midi.Bank.Cache.txt";

    AM_MidiPrograms() = default;
    ~AM_MidiPrograms();
    AM_MidiPrograms(const AM_MidiPrograms &) = delete;
    AM_MidiPrograms &operator=(const AM_MidiPrograms &) = delete;

    // Publishes a new list and frees the previous one when no program change reads it any more.
    void replace(std::unique_ptr<MidiProgramList> inList);

    // Applies program inProgram of bank inBank and copies its name (cut to inNameSize - 1 bytes);
    // false when the bank has no such program. Never allocates or frees.
    bool programChange(AM_SettingsHost &inHost, int inBank, int inProgram, char *outName, int inNameSize);

    // Whether bank inBank has program inProgram, and its name (cut to inNameSize - 1 bytes);
    // applies nothing. Never allocates, frees or waits: the audio thread asks it.
    bool findProgram(int inBank, int inProgram, char *outName, int inNameSize) const;
    // Whether the list has any program.
    bool hasPrograms() const;

    // A copy of the present list (for the editor and tests; not for the audio thread).
    MidiProgramList getPrograms() const;
    int getBusyCount() const { return myBusy.load(); }

    // Rebuilds the list from "MIDI Programs" and its folders, filling ioBankFolders with the
    // folder's entries. Every preset is loaded once for its snapshot; the instance's state is put
    // back afterwards, so a scan leaves the sound as it was.
    void scan(AM_SettingsHost &inHost, std::vector<AM_FilePath> &ioBankFolders);

    // Appends a program for every preset file (".kpr" or ".fxp", not a folder) among inPaths;
    // each counts as a program number, also when it gave no snapshot.
    static void loadMidiBank(AM_SettingsHost &inHost, const std::vector<AM_FilePath> &inPaths, int inBank,
                             MidiProgramList &ioPrograms);

    // Reads a preset file and applies it: ".kpr" whole, ".fxp" from its checked chunk. Other
    // files, and files that can't be read or are refused, change nothing. True when applied.
    static bool loadPresetFile(AM_SettingsHost &inHost, const AM_FilePath &inPath);

    // The bank cache text: a header, then a line per folder of inBankFolders with its entry count.
    static bool writeMidiBankCache(AM_Filesystem &inFilesystem, const std::vector<AM_FilePath> &inBankFolders,
                                   AM_VirtualFile &ioFile);
    // Writes "Midi.Bank.Cache.txt" whole (or leaves the old one) and logs what happened.
    static bool saveMidiBankCache(AM_Filesystem &inFilesystem, const std::vector<AM_FilePath> &inBankFolders);

  private:
    std::atomic<MidiProgramList *> myList{nullptr};
    std::atomic<int> myBusy{0};
};
