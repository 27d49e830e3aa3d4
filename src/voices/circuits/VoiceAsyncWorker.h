#pragma once
// The minimal voice circuit's worker threads: one per voice, each rendering its voice's span with
// a private copy of the render context (audio, scratch, control rows and row marks of its own)
// and private copies of the children's routing entries, so that voices render on several cores
// at once. The audio thread posts a voice by filling its record and raising the record's state
// word; the worker renders and lowers it; the audio thread collects in posting order, so that the
// sums come out in the same order as when every voice renders on the audio thread.
//
// Hand-off: a futex-backed atomic wait on the state word (std::atomic::wait), after a short spin
// on both sides. A posted span goes to whichever takes it first (compare-and-swap): its worker,
// or the audio thread when it comes to collect it. No mutex, no allocation per block.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"

class AM_GeneratorSet;

namespace VoiceAsyncState {
constexpr int32_t kQuit = 0;
constexpr int32_t kIdle = 1;
constexpr int32_t kPosted = 2;
constexpr int32_t kRendering = 3;
constexpr int32_t kRendered = 4;
} // namespace VoiceAsyncState

// One worker's record: what the audio thread hands over and the state of the hand-off.
struct VoiceAsyncData {
    AM_RenderContext context;   // the voice's copy, its pointers redirected to the private area
    ModuleProcessContext entry; // the circuit's entry for the call; voice byte = the voice
    CircuitData head;           // the circuit's child table, its entries pointing at the copies
    int32_t start = 0, count = 0;
    std::atomic<int32_t> state{VoiceAsyncState::kIdle};
    // Two records posted after this one in the same block: a worker that wakes up wakes their
    // workers (a tree), so the audio thread makes one wake-up call per block, not one per voice.
    std::atomic<VoiceAsyncData *> wakeNext[2] = {nullptr, nullptr};
    std::vector<ModuleProcessContext> entries; // private copies of the children's entries
    float *area = nullptr;                     // the voice's private area in the pool
    AM_GeneratorSet *generators = nullptr;     // the posting thread's instance set
};

// The worker pool of one circuit: threads, records and the private buffer pool. Built and resized
// on the set-up thread; the destructor ends and joins every thread.
class VoiceWorkerPool {
  public:
    // Starts inWorkers threads (at most 16); each sets flush-to-zero once and waits for posts.
    explicit VoiceWorkerPool(int inWorkers);
    ~VoiceWorkerPool();
    VoiceWorkerPool(const VoiceWorkerPool &) = delete;
    VoiceWorkerPool &operator=(const VoiceWorkerPool &) = delete;

    // Sizes the private areas for a render context with these many channels and control rows
    // and the entry copies for inEntries routing entries. Set-up thread only, workers idle.
    void prepare(int inChannels, int inRows, int inEntries);
    bool fits(int inChannels, int inRows, int inEntries) const {
        return inChannels <= myChannels && inRows <= myRows && inEntries <= myEntries;
    }
    int workerCount() const { return int(myRecords.size()); }
    VoiceAsyncData &record(int inVoice) { return *myRecords[size_t(inVoice)]; }
    int channels() const { return myChannels; }
    int rows() const { return myRows; }

    // Audio thread: hands the records of these voices (filled by the caller) to their workers.
    void post(const int32_t *inVoices, int inCount);
    // Audio thread: renders the posted spans no worker has taken yet (a worker still waking up
    // never holds up the block; the result is the same, from the same private copies).
    void renderUntaken(const int32_t *inVoices, int inCount);
    // Test hook: false leaves every posted span to its worker.
    void setRenderUntaken(bool inOn) { myRenderUntaken = inOn; }
    // Audio thread: waits until record v is rendered (it must have been posted).
    void waitRendered(int inVoice);

  private:
    void stop();

    struct FreeDeleter {
        void operator()(float *inArea) const;
    };

    std::vector<std::unique_ptr<VoiceAsyncData>> myRecords;
    std::vector<std::thread> myThreads;
    std::atomic<bool> myQuit{false};
    std::unique_ptr<float, FreeDeleter> myPool;
    int myChannels = 0, myRows = 0, myEntries = 0;
    bool myRenderUntaken = true;
};

// The thread function of worker inData: waits for a post (or quit), renders the posted span with
// the record's copies, marks it rendered and waits again.
void VoiceAsyncWorker(VoiceAsyncData *inData, std::atomic<bool> *inQuit);
