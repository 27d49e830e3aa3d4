#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioModulesFrame/AM_PresetModel.h"
#include "AudioModulesFrame/AM_PresetTextChanges.h"

// A report procedure of createSetting: receives each piece of the text in order.
using AM_SettingReportProc = void (*)(void *inManager, const char *inPiece, void *inUser);
// Adds each piece's length to the int32 that inUser points to.
void countSettingText(void *inManager, const char *inPiece, void *inUser);
// Appends each piece to the std::string that inUser points to.
void appendSettingText(void *inManager, const char *inPiece, void *inUser);

// The scripts of one read: the reader makes a session at the read's first "<?", hands it every
// section of that read in text order and deletes it when the read ends.
class AM_ScriptSession {
  public:
    virtual ~AM_ScriptSession() = default;
    // Compiles and runs the section at inText (just behind "<?", at most inLength characters, only
    // read); returns how many characters it used and moves ioLineNumber to the line it reached.
    virtual int runSection(const char *inText, int inLength, int &ioLineNumber) = 0;
};
// Makes the session of one read; null passes the read's sections over.
using AM_ScriptSectionHook = std::function<std::unique_ptr<AM_ScriptSession>()>;

// One read of one preset text: turns the text into a list of changes. It asks the model only what
// the instance has (descriptors, module and source names, adapters) and calls none of its set
// operations, so it takes no lock of its own. Every text is untrusted: the reader works on its own
// terminated copy bounded by the given length, and checks every count, index, chunk number and
// size that the text gives.
class AM_PresetTextReader {
  public:
    // inMode: 0 preset or template, 1 host state, 2 one module. inLevel: 1 for a load of its own,
    // more inside another load. inStopAtScripts: a session runs the script sections, so the read
    // stops at each; otherwise it passes them over.
    AM_PresetTextReader(AM_PresetModel &inModel, const char *inText, int inLength, int inMode, int inLevel,
                        bool inStopAtScripts);
    ~AM_PresetTextReader();
    AM_PresetTextReader(const AM_PresetTextReader &) = delete;
    AM_PresetTextReader &operator=(const AM_PresetTextReader &) = delete;

    // Adds the changes up to the text's end, or up to a script section: then the last change is
    // kScript and the result true. The data of the changes lives as long as the reader.
    bool read(AM_PresetChanges &outChanges);
    int lineNumber() const;
    // The script section that read stopped at ran and used inUsed characters up to line inLine.
    void continueAfterScript(int inUsed, int inLine);
    // No session ran it: the section is passed over to its "?>".
    void passOverScript();

  private:
    struct LoadState;
    friend struct PresetReaderAccess;
    AM_PresetModel &myModel;
    std::unique_ptr<LoadState> myLoad;
};

// The preset text of one instance: the writer (createSetting, getState), the binary chunks and
// parameter snapshots, and the load (setState): the reader above, then the apply of its changes
// through the model's set operations. Everything that shapes a sound is stored in this format, so
// it round-trips exactly and treats every text it reads as untrusted. It takes no lock: its owner
// runs one call at a time (the parameter manager under its state lock).
class AM_PresetText {
  public:
    static constexpr int kMaxStateLevel = 7;
    static constexpr int kMaxLineLength = 251;
    static constexpr int kMaxSourceCount = 1024;
    static constexpr int kMaxBinaryBlock = 1000000;

    explicit AM_PresetText(AM_PresetModel &inModel) : myModel(inModel) {}

    // ---- Writer ------------------------------------------------------------------------------
    // Produces the meta block, header lines, source lists and module sections piece by piece.
    // Marks every written binary parameter with flag 0x4000000 and counts its chunk bytes.
    void createSetting(AM_SettingReportProc inParamReportProc, void *inUser);
    // The whole state: the optional header line, the text and the binary section. The text stays
    // owned by this object until the next call; outSize is the number of bytes to store.
    const char *getState(int *outSize, const char *inHeader);
    // The chunks of the parameters that the last createSetting marked (flag 0x4000000).
    void writeBinaryChunks(std::vector<std::uint8_t> &outBlock);
    // The chunk bytes counted by the last createSetting.
    int getBinaryByteCount() const { return myBinaryByteCount; }

    // ---- Parameter snapshots -----------------------------------------------------------------
    // A compact image of every sound value, in a buffer of its own (valid until the next call).
    const std::uint8_t *getParamSnapshot(int *outSize);
    void setParamSnapshot(const std::uint8_t *inSnapshot, int inSize);
    // The changes a snapshot makes; their data points into the snapshot.
    void readParamSnapshot(const std::uint8_t *inSnapshot, int inSize, AM_PresetChanges &outChanges);

    // ---- Load ------------------------------------------------------------------------------
    // Reads inLength bytes of a preset text into changes and applies them. Modes: 0 preset or
    // template, 1 host state, 2 one module (partial load). The text need not be terminated; it is
    // never changed.
    void setState(const char *inText, int inLength, int inMode);
    // Applies changes in their order through the model's set operations. A read's script sections
    // run here, through ioScripts (null: a list without scripts).
    struct ScriptRun {
        AM_PresetTextReader &reader;
        std::unique_ptr<AM_ScriptSession> session; // made at the read's first section
    };
    void apply(const AM_PresetChanges &inChanges, ScriptRun *ioScripts);

    // Script sections "<? ... ?>" are passed over until a hook is installed (see AM_ScriptSession.h).
    void setScriptSectionHook(AM_ScriptSectionHook inHook) { myScriptHook = std::move(inHook); }

  private:
    void reportModuleHead(int inModule, AM_SettingReportProc inProc, void *inUser);
    void reportParamLine(int inIndex, AM_SettingReportProc inProc, void *inUser);
    void reportMetaBlock(AM_SettingReportProc inProc, void *inUser);
    void appendBinarySection(std::vector<char> &ioText, int inPadded);
    void dumpState(const char *inText, int inSize);

    void runScript(const AM_PresetChange &inChange, ScriptRun &ioScripts);

    AM_PresetModel &myModel;
    std::vector<char> myStateText;
    std::vector<std::uint8_t> mySnapshot;
    AM_PresetChanges myChanges; // the outermost load's list
    int myBinaryByteCount = 0;
    int myChunkCount = 0;
    AM_ScriptSectionHook myScriptHook;
};
