#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioModulesFrame/AM_PresetModel.h"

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

// The preset text of one instance: the writer (createSetting, getState), the binary chunks and
// parameter snapshots, and the reader (setState). Everything that shapes a sound is stored in this
// format, so it round-trips exactly and treats every text it reads as untrusted.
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

    // ---- Reader ------------------------------------------------------------------------------
    // Reads inLength bytes of a preset text. Modes: 0 preset or template, 1 host state, 2 one
    // module (partial load). The text need not be terminated; it is never changed.
    void setState(const char *inText, int inLength, int inMode);

    // Script sections "<? ... ?>" are passed over until a hook is installed (see AM_ScriptSession.h).
    void setScriptSectionHook(AM_ScriptSectionHook inHook) { myScriptHook = std::move(inHook); }

  private:
    struct LoadState;
    friend struct PresetReaderAccess;

    void reportModuleHead(int inModule, AM_SettingReportProc inProc, void *inUser);
    void reportParamLine(int inIndex, AM_SettingReportProc inProc, void *inUser);
    void reportMetaBlock(AM_SettingReportProc inProc, void *inUser);
    void appendBinarySection(std::vector<char> &ioText, int inPadded);
    void dumpState(const char *inText, int inSize);

    void readState(LoadState &ioLoad);

    AM_PresetModel &myModel;
    // One load or write at a time per instance; nested loads come from the same thread.
    std::recursive_mutex myLock;
    std::vector<char> myStateText;
    std::vector<std::uint8_t> mySnapshot;
    int myBinaryByteCount = 0;
    int myChunkCount = 0;
    AM_ScriptSectionHook myScriptHook;
};
