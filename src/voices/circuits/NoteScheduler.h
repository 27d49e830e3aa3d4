#pragma once
// Voice allocation and the time-ordered note queue that the voice circuits (and the effect-only
// mode's MIDI section) own: note events go in with their sample time, voice assignments come out
// block by block. Fixed pools of 128 key nodes and 64 event nodes, up to 24 voices, sustain-pedal
// hold. Audio thread only; no allocation and no locks, every operation a bounded scan.

#include <array>
#include <cstdint>

// One record type serves as key node, event node and the record getNextEvent returns.
struct NoteNode {
    int32_t key = -1;     // 0..127; -1 marks a free node
    int32_t velocity = 0; // 1..127 for a note-on, 0 for a note-off
    int32_t time = -1;    // sample time of an event node; -1 when free
    int32_t voice = -1;   // key node: voice or -1; event node: -1 queued, 0 handed out
    NoteNode *next = nullptr;
    NoteNode *prev = nullptr;

    void clear() {
        key = -1;
        velocity = 0;
        time = -1;
        voice = -1;
    }
    void set(int32_t inKey, int32_t inVelocity, int32_t inTime, int32_t inVoice) {
        key = inKey;
        velocity = inVelocity;
        time = inTime;
        voice = inVoice;
    }
};

class note_scheduler {
  public:
    static constexpr int kKeyNodes = 128;
    static constexpr int kEventNodes = 64;
    static constexpr int kMaxVoices = 24;
    static constexpr int kMinimumNoteSamples = 128;

    note_scheduler();
    note_scheduler(const note_scheduler &) = delete;
    note_scheduler &operator=(const note_scheduler &) = delete;

    // Frees every node and clears the voices; polyphony, keepStolenKeys and lastTimeSlice stay.
    void reset();
    // Queues one note event; velocity 0 ends the note. Time stamps are samples on the time base of
    // the next getNextEvent limit.
    void putEvent(int inKey, int inVelocity, unsigned inTimeStamp);
    // The next voice assignment before inTimeLimit samples; key -1 when nothing more falls in this
    // block, and that last call moves the queue on by one block. Always the same owned record.
    NoteNode *getNextEvent(unsigned inTimeLimit);
    // A voice loop's drain of its block of inSamples samples: every assignment, in time order, to
    // inTake(record), the time offset set to 8 first.
    template <class Take> void drainBlock(unsigned inSamples, Take inTake) {
        timeOffset = 8;
        for (const NoteNode *record = getNextEvent(inSamples); record->key != -1;
             record = getNextEvent(inSamples))
            inTake(record);
    }
    // Sustain pedal: non-zero holds releases back, zero hands them out at the next drain.
    void setMode(int inHold);
    // Whether a note-off for the key is queued or handed out since the last putEvent.
    bool isKeyQueued(int inKey) const;
    // Whether the pedal holds back the release of the key on some voice.
    bool isKeyAssigned(int inKey) const;

    // Fields the owners read or write directly.
    int32_t polyphony = kMaxVoices; // voices to allocate among, 1..24
    int32_t keepStolenKeys = 0;     // a stolen key waits for a voice to come back
    int32_t timeOffset = 0;         // added by putEvent to every time stamp
    int32_t pedalMode = 0;          // 0 normal, 1 pedal down, 2 pedal up with releases to hand out
    std::array<uint8_t, kKeyNodes> soundingCount{}; // delivered note-ons not yet released
    std::array<uint8_t, kKeyNodes> keyVelocity{};   // velocity of the last delivered note-on
    std::array<uint8_t, kKeyNodes> keyDownCount{};  // note-ons minus note-offs received

    NoteNode *firstMemory = nullptr; // head of the key list (free nodes gather here)
    NoteNode *lastMemory = nullptr;  // tail: the newest held key
    NoteNode *firstEvent = nullptr;
    NoteNode *lastEvent = nullptr;

  private:
    void unlinkKey(NoteNode *inNode);
    void insertKeyBefore(NoteNode *inNode, NoteNode *inTarget);
    void moveKeyToHead(NoteNode *inNode);
    NoteNode *chooseNextEvent(unsigned inTimeLimit);
    bool handleNoteOff(NoteNode *inEvent);
    void handleNoteOn(NoteNode *inEvent);
    int freeVoice() const;
    void logOnce(int inKind, const char *inFormat, double inValue = 0.0);
    // Every change of a key node goes through these, so the per-key counts stay true.
    void setKeyNode(NoteNode *ioNode, int32_t inKey, int32_t inVelocity, int32_t inVoice);
    void setKeyNodeVoice(NoteNode *ioNode, int32_t inVoice);
    void clearKeyNode(NoteNode *ioNode);
    void countKeyNode(const NoteNode &inNode, int inStep);

    std::array<NoteNode, kKeyNodes> myKeyNodes;
    std::array<NoteNode, kEventNodes> myEventNodes;
    NoteNode myNextEventRecord;
    uint32_t myReleaseCounter = 0;
    std::array<uint32_t, kMaxVoices> myVoiceReleaseOrder{};
    std::array<int32_t, kMaxVoices> myVoiceInUse{};
    std::array<int32_t, kMaxVoices> mySustainedKeys{};
    uint32_t myLastTimeSlice = 0;
    uint32_t myLoggedKinds = 0; // one audio-thread log line per kind and block
    // Bookkeeping that spares the scans when they cannot find anything: key nodes per key, those of
    // them without a voice, and queued event nodes.
    std::array<uint8_t, kKeyNodes> myKeyNodeCount{};
    std::array<uint8_t, kKeyNodes> myUnvoicedCount{};
    int32_t myQueuedCount = 0;
};
