#pragma once
// Delay memory that exists only while its module is switched on. The module's lanes get their
// lines on a set-up thread: at once when the switch happens there (set-up, a state load, a binary
// write under the state lock, a change applied while no audio runs), or from the provider, one
// worker thread per process, when the switch happens on the audio thread. The audio thread never
// allocates, frees or waits: it takes offered lines with one atomic exchange and hands lines it no
// longer runs on to the worker on a lock-free list.
//
// Who touches what: a lane's slot is written by the audio side (take, ask, retire) and by the
// worker (offer); the set-up side (resize, make, release) runs only while the module's process
// function cannot run (the engine's rule for routing switches and set-up) and takes the module's
// mutex against the worker.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace LineHandOff {

// One lane's lines on their way between the two sides.
class Lines;

struct Slot {
    Lines *owner = nullptr;
    std::atomic<float *> inUse{nullptr};   // the lines the lane runs on (freed with the module)
    std::atomic<float *> offered{nullptr}; // fresh, cleared lines the lane has not taken yet
    std::atomic<uint32_t> wanted{0};       // the audio side asked; the worker clears it when done
    std::atomic<uint32_t> failed{0};       // the last allocation for the lane failed
};

class Lines {
  public:
    explicit Lines(std::size_t inBytes) : myBytes(inBytes) {}
    // Leaves the provider first (a worker busy with this module finishes), then frees every block.
    ~Lines();
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;

    // --- set-up side ------------------------------------------------------------------------
    // Makes inLanes slots; lines of lanes past the new count are freed, the others kept. Joins
    // the provider the first time.
    void resize(int inLanes);
    Slot *slot(int inLane) { return inLane >= 0 && inLane < myLaneCount ? &mySlots[inLane] : nullptr; }
    // Fresh, cleared lines for the lane, now (lines already offered count as fresh); they are the
    // lane's lines from here on. Null (and the slot marked failed) when the allocation failed.
    float *make(Slot &ioSlot);
    // Frees the lane's lines and any offered ones now.
    void release(Slot &ioSlot);

    // --- audio side (never allocates, frees or waits) ---------------------------------------
    // The offered lines, which become the lane's; null when none arrived yet.
    static float *take(Slot &ioSlot);
    // Asks the worker for lines, once until it answered (a lane that runs counts its module as on).
    static void ask(Slot &ioSlot);
    // The lane gives up its lines (and offered ones); the worker frees them.
    void retire(Slot &ioSlot);
    // Whether the module runs (either side, where the switch happens): lines the worker made for a
    // module switched off meanwhile go straight back.
    void setLive(bool inLive) { myLive.store(inLive, std::memory_order_seq_cst); }

    // Blocks held by the module (lines in use, offered, waiting to be freed): for tests.
    int heldBlocks();
    // Waits until the worker answered every request made so far: for tests, while a module with
    // lines exists (the worker runs only then).
    static void waitForWorker();

  private:
    friend class Provider;
    void serve(); // the worker, under the provider's list lock
    void push(float *inBlock);
    void freeRetired();

    const std::size_t myBytes;
    std::mutex myMutex; // the set-up side against the worker
    std::unique_ptr<Slot[]> mySlots;
    int myLaneCount = 0;
    bool myEnrolled = false;
    std::atomic<void *> myRetired{nullptr}; // given-up blocks, linked through their first word
    std::atomic<bool> myLive{false};
};

} // namespace LineHandOff
