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

// The public fxProgram header of a VST program file: every number big-endian. An opaque program
// ('FPCh') keeps its chunk right behind the 60 header bytes.
struct AM_FxProgramHeader {
    uint8_t chunkMagic[4]; // 'CcnK'
    uint8_t byteSize[4];   // bytes after this field
    uint8_t fxMagic[4];    // 'FPCh' for a chunk program ('FxCk' lists parameter values)
    uint8_t version[4];
    uint8_t fxID[4];
    uint8_t fxVersion[4];
    uint8_t numParams[4];
    char prgName[28];
    uint8_t chunkSize[4];
};
static_assert(sizeof(AM_FxProgramHeader) == 60, "the fxProgram header is 60 bytes");

enum class AM_FxpCheck {
    kChunk,        // a chunk program whose chunk lies inside the file
    kTooShort,     // 60 bytes or less
    kNotFxFile,    // no 'CcnK'
    kNotChunk,     // not 'FPCh' (a parameter list or a bank)
    kBadChunkSize, // chunk size 0, negative or beyond the file's end
};
// Checks a program file before anything of it is applied; outChunkSize is the chunk's length.
AM_FxpCheck checkFxProgram(const char *inData, int64_t inSize, int32_t &outChunkSize);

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
