#pragma once
// The double-buffered event queue between the threads that receive events (host MIDI, parameter
// threads, the editor) and the audio thread. Writers append under a short compare-and-swap spin
// lock; the audio thread swaps the buffers at every block start and then reads its half without
// any lock. All storage is made at construction: nothing here allocates on the audio path.

#include <atomic>
#include <cstdint>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "foundation/AM_ZeroedArray.h"

class AM_MidiEventList;

class AM_EventQueue {
  public:
    static constexpr int32_t kCapacity = 3072; // records per buffer (61,440 bytes)
    static constexpr int32_t kBufferBytes = kCapacity * int32_t(sizeof(AM_MidiEvent));

    AM_EventQueue();
    AM_EventQueue(const AM_EventQueue &) = delete;
    AM_EventQueue &operator=(const AM_EventQueue &) = delete;

    // Any thread. False when the write buffer is full: the event is dropped and logged.
    bool push(const AM_MidiEvent &inEvent);

    // Audio thread, at the block start: the written buffer becomes the read range, sorted stably
    // by offset; offsets below 0 count as 0.
    void swap();
    // Audio thread: sends every read event with offset in [inStart, inEnd) to the chain, with
    // offset 0 (it takes effect at the start of the sub-block that holds it).
    void dispatch(int32_t inStart, int32_t inEnd, AM_MidiEventList *inReceivers) const;
    // Audio thread: events at or beyond the block length go back into the write buffer with the
    // block length subtracted, so the next block sees them.
    void requeueLate(int32_t inBlockLength);

    // Whether an event waits for the next block (any thread may be adding one meanwhile).
    bool hasWaiting() const { return myWriteCount.load(std::memory_order_relaxed) > 0; }

    const AM_MidiEvent *readBegin() const { return myRead; }
    const AM_MidiEvent *readEnd() const { return myRead + myReadCount; }
    int32_t readCount() const { return myReadCount; }
    // Events dropped because the write buffer was full, since the last call.
    int32_t takeDroppedCount() { return myDropped.exchange(0, std::memory_order_relaxed); }

  private:
    void lock();
    void unlock() { myLock.store(0, std::memory_order_release); }
    bool appendLocked(const AM_MidiEvent &inEvent, int32_t *outOverrun);
    void sortReadRange();

    AM_ZeroedArray<AM_MidiEvent> myStorage; // two buffers and the sort scratch
    AM_MidiEvent *myWrite = nullptr;
    AM_MidiEvent *myRead = nullptr;
    AM_MidiEvent *myScratch = nullptr;
    std::atomic<int32_t> myWriteCount{0}; // may run past kCapacity while full
    int32_t myReadCount = 0;
    std::atomic<int64_t> myLock{0}; // 0 free, 1 held
    std::atomic<int32_t> myDropped{0};
};
