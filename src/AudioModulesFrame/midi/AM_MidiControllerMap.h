#pragma once
// MIDI learn, the controller map and its pages.
//
// Every instance of one edition shares one map (AM_MidiMapStore, kept in the edition's shared
// record): a list of assignments that bind a channel and controller number to a parameter with a
// mode (how the value is applied) and a type (how the controller's value is read), and a table of
// named pages. Each instance has its own AM_MidiControllerMap over that store: it turns controller
// messages into events and parameter changes, learns and forgets assignments, steps pages, and
// reads and writes the per-user map file.
//
// Threads (docs/ARCHITECTURE.md, "Threads and locks"): controller messages arrive on audio
// threads (several instances may process at once); learning is armed and assignments are forgotten
// from the editor's thread; the file is read once per store and written off the audio thread.

#include <atomic>
#include <cstdint>
#include <vector>

struct ModuleInfo;
struct ParamInfo;
class AM_VirtualFile;

// One assignment.
struct MidiControllerEntry {
    uint8_t channel;     // 0 every channel, 1..16 MIDI channel 0..15
    uint8_t controller;  // 1..127
    int32_t parameter;   // parameter index, -1 none
    uint8_t mode;        // row of the mode table
    uint8_t page;        // 0 none
    int32_t accumulator; // relative steps not yet applied
    uint8_t type;        // row of the type table
    uint8_t pageBound;   // 1: acts only while its page is selected; 0: moving it selects its page
};
static_assert(sizeof(MidiControllerEntry) == 20, "assignments are 20-byte records");

// One page; neighbours by number, 0 for none.
struct MidiPage {
    char name[24]; // at most 23 characters
    uint8_t number;
    uint8_t left;
    uint8_t right;
    uint8_t up;
    uint8_t down;
};
static_assert(sizeof(MidiPage) == 29, "pages are 29-byte records");

namespace AM_MidiMode {
constexpr int kNone = 0;
constexpr int kNormal = 1;
constexpr int kInteger = 2;
constexpr int kFine = 3;
constexpr int kOctaves = 4;
constexpr int kSemitone = 5;
constexpr int kFineSelected = 6;
constexpr int kPage = 7;
constexpr int kPageUpDown = 8;
constexpr int kPageLeftRight = 9;
constexpr int kPageLeft = 10;
constexpr int kPageRight = 11;
constexpr int kPageUp = 12;
constexpr int kPageDown = 13;
constexpr int kCount = 14;
} // namespace AM_MidiMode

namespace AM_MidiType {
constexpr int kEncoder127 = 0; // relative: 1..63 up, 64..127 down (v - 128)
constexpr int kEncoder64 = 1;  // relative: v - 64
constexpr int kContinuous7bit = 2;
constexpr int kContinuous14bit = 3; // controllers 32..63 give the lower 7 bits
constexpr int kCount = 4;
} // namespace AM_MidiType

// The mode and type names as the map file and the editor's lists spell them (32-byte entries).
extern const char kMidiModeNames[AM_MidiMode::kCount][32];
extern const char kMidiTypeNames[AM_MidiType::kCount][32];

// Who may touch a store's lists. Readers (mapping a controller message, copying the list for the
// file) share it; a writer (learning, forgetting, reading the file) has it alone. Audio threads
// only ever try: a reader that meets a writer lets that one message pass unmapped, a learning
// writer that meets readers keeps learning armed for the next message. Other threads wait.
class AM_MidiMapAccess {
  public:
    bool tryRead();
    void readShared(); // waits while a writer is at work
    void endRead();
    bool tryWrite();
    void writeAlone(); // waits for the other writer and for the readers to leave
    void endWrite();

  private:
    static constexpr int32_t kWriter = 0x40000000;
    std::atomic<int32_t> myState{0}; // writer bit | number of readers
};

// The map and pages shared by every instance of one edition. Zero-filled it is an empty map.
struct AM_MidiMapStore {
    static constexpr int kMaxControllers = 1024;
    static constexpr int kMaxPages = 128;
    static constexpr int kControllerLimit = kMaxControllers - 1; // the count never exceeds 1023
    static constexpr int kPageLimit = kMaxPages - 1;             // nor 127

    MidiControllerEntry controllers[kMaxControllers] = {};
    std::atomic<int32_t> numControllers{0};
    MidiPage pages[kMaxPages] = {};
    std::atomic<int32_t> numPages{0};

    AM_MidiMapAccess access;
    // Set by the first claimLoad, so the map file is read once however often instances come and go.
    std::atomic<bool> loaded{false};
    // The map changed (or learning ended) and the settings should be written; see requestSave.
    std::atomic<bool> saveRequested{false};
};

// What the map needs of its instance (the audio manager answers; tests hand in their own).
class AM_MidiMapHost {
  public:
    virtual ~AM_MidiMapHost() = default;
    virtual const ParamInfo *findParameter(const char *inModule, const char *inParameter) = 0;
    // Null outside the table.
    virtual const ParamInfo *getParameterInfo(int inIndex) = 0;
    virtual float getParameter(int inIndex) = 0;
    // Sets the value as the audio manager's setParameter does (which also makes it the last one).
    virtual void setParameter(int inIndex, float inValue) = 0;
    virtual const ModuleInfo *getModuleInfo(int inModuleIndex) = 0;
    virtual bool hasHostCallback() = 0;
    virtual void callHost(int inOpcode, int inValue) = 0;
    virtual void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                              int32_t inOffset) = 0;
    virtual void setMidiBank(int inBank) = 0;
    virtual int getLastParameter() = 0;
    virtual void setLastParameter(int inIndex) = 0;
    virtual int getNumParameters() = 0;
};

class AM_MidiControllerMap {
  public:
    explicit AM_MidiControllerMap(AM_MidiMapHost &inHost) : myHost(inHost) {}
    AM_MidiControllerMap(const AM_MidiControllerMap &) = delete;
    AM_MidiControllerMap &operator=(const AM_MidiControllerMap &) = delete;

    // The edition's store, or null: without one the map, pages and learning are inert.
    void attach(AM_MidiMapStore *inStore) { myStore = inStore; }
    AM_MidiMapStore *getStore() const { return myStore; }

    // A control-change message (channel 0..15) on the audio thread: events for bank select,
    // sustain, all-notes-off and the controllers, learning when armed, then every assignment.
    void processMidiController(uint8_t inChannel, uint8_t inController, uint8_t inValue, int32_t inOffset);

    // Arms learning for a parameter of the table (others are refused).
    void startMIDILearn(int inParameter);
    int getLearnParameter() const { return myLearnParameter.load(std::memory_order_acquire); }
    // Removes every assignment of the parameter, keeping the order of the others.
    void MIDIUnLearn(int inParameter);

    int getCurrentPage() const { return myCurrentPage.load(std::memory_order_acquire); }
    void selectPage(int inPage);
    // The first page record with that number, or null ("can't find page %d").
    const MidiPage *findPage(int inPage) const;

    // Relative steps that make one unit of the parameter: 128 / its range, held to 1..10.
    static int midiLearnStepCount(const ParamInfo &inInfo);

    // True exactly once per store: the caller then reads the map file (readMidiMap). Later
    // instances, and instances reopened after the last one closed, find the map already there.
    bool claimLoad();
    // Adds the assignments and pages of a map file's text.
    void readMidiMap(const char *inText);
    // Writes the map file: the header (when the instance built one), the pages and the
    // assignments. False when the file took fewer bytes than it was given.
    bool writeMidiMap(AM_VirtualFile &ioFile, const char *inHeader);
    // The lines writeMidiMap writes, as one text (for the file writer and for tests).
    std::vector<char> formatMidiMap(const char *inHeader);

    // The settings should be written (learning ended or the map changed). The flag lives in the
    // store, so whichever instance next runs off the audio thread, or closes last, writes them.
    void requestSave();
    bool isSaveRequested() const;
    // Returns the flag and clears it.
    bool takeSaveRequest();

  private:
    void learn(uint8_t inChannel, uint8_t inController, int inParameter);
    void mapAssignment(MidiControllerEntry &ioEntry, uint8_t inChannel, uint8_t inController,
                       uint8_t inValue);
    void stepPage(int inMode, uint8_t inValue);
    float applyMode(MidiControllerEntry &ioEntry, const ParamInfo &inInfo, int inParameter, int inMode,
                    uint8_t inValue, float inCurrent);
    void readPageLine(const char *inLine);
    void readAssignmentLine(const char *inLine);
    bool addAssignment(const MidiControllerEntry &inEntry);

    AM_MidiMapHost &myHost;
    AM_MidiMapStore *myStore = nullptr;
    std::atomic<int32_t> myLearnParameter{-1};
    std::atomic<int32_t> myCurrentPage{-1};
};
