#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioModulesFrame/presets/AM_PresetModel.h"
#include "AudioModulesFrame/presets/AM_PresetTextChanges.h"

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

// What the writer reads of the model for one text, copied. The owner takes the copy under its lock
// and formats the text from it after giving the lock back, so a host save keeps a program change
// or a load waiting only for the copy, not for the formatting. Every text lives in names, each
// ended by a zero; the lines keep offsets into it.
struct AM_PresetTextCopy {
    static constexpr std::uint32_t kModuleHead = 0xFFFFFFFFu; // a line that opens a module section
    static constexpr std::int32_t kNone = -1;

    struct Line {
        std::uint32_t type = 0;         // the value type, or kModuleHead
        std::uint32_t key = 0;          // the short name (of the module, for a head)
        std::uint32_t longName = 0;     // the long name (of the module, for a head)
        std::int32_t name = kNone;      // k_int: its value name; k_target: the target's module
        std::int32_t targetKey = kNone; // k_target: the target's short name
        bool quoted = false;            // k_int: the value is written as its quoted name
        std::int32_t whole = 0;         // k_int
        float value = 0.0f;             // k_float and k_xy
    };

    std::string names;
    std::string meta[3];
    std::string productName;
    std::uint32_t patchVersion = 0;
    int patchFormat = 0;
    int selectedModule = 0;
    std::vector<std::uint32_t> sources;    // offsets of the source names
    std::vector<std::uint32_t> restricted; // offsets of the restricted sources' names
    std::vector<Line> lines;
    std::vector<std::uint8_t> binary; // the chunks of the written binary parameters (state copies)
    int binaryByteCount = 0;
    bool dump = false; // option 3: the formatted state goes to the dump file

    const char *text(std::uint32_t inOffset) const { return names.c_str() + inOffset; }
};

// The preset text of one instance: the writer (createSetting, getState), the binary chunks and
// parameter snapshots, and the load (setState): the reader above, then the apply of its changes
// through the model's set operations. Everything that shapes a sound is stored in this format, so
// it round-trips exactly and treats every text it reads as untrusted. It takes no lock: its owner
// runs one call at a time (the parameter manager under its state lock), formatting a copy aside.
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

    // getState in steps, for an owner that holds a lock for the first only. copyState reads the
    // model (brackets the read with message 68, takes the binary chunks); formatState and
    // formatSetting read nothing but the copy, so two of them may run at once; keepState stores a
    // text as the one getState hands out.
    void copyState(AM_PresetTextCopy &outCopy);
    void formatState(const AM_PresetTextCopy &inCopy, const char *inHeader, std::string &outText) const;
    void formatSetting(const AM_PresetTextCopy &inCopy, AM_SettingReportProc inProc, void *inUser) const;
    const char *keepState(const std::string &inText, int *outSize);
    // Writes the state dump file (option 3).
    void dumpState(const char *inText, int inSize);
    // Called as formatState begins; tests look there at the locks the formatting holds.
    void setFormatHook(std::function<void()> inHook) { myFormatHook = std::move(inHook); }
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
    // Copies what the text needs; with inTakeBinary also the marked parameters' chunks.
    void copySetting(AM_PresetTextCopy &outCopy, bool inTakeBinary);
    void copyParamLine(int inIndex, AM_PresetTextCopy &ioCopy);
    void reportModuleHead(const AM_PresetTextCopy &inCopy, const AM_PresetTextCopy::Line &inLine,
                          AM_SettingReportProc inProc, void *inUser) const;
    void reportParamLine(const AM_PresetTextCopy &inCopy, const AM_PresetTextCopy::Line &inLine, int &ioChunk,
                         AM_SettingReportProc inProc, void *inUser) const;
    void reportMetaBlock(const AM_PresetTextCopy &inCopy, AM_SettingReportProc inProc, void *inUser) const;

    void runScript(const AM_PresetChange &inChange, ScriptRun &ioScripts);

    AM_PresetModel &myModel;
    std::vector<char> myStateText;
    std::vector<std::uint8_t> mySnapshot;
    AM_PresetChanges myChanges; // the outermost load's list
    int myBinaryByteCount = 0;
    AM_ScriptSectionHook myScriptHook;
    std::function<void()> myFormatHook;
};
