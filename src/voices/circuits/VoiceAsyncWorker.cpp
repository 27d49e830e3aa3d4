// The minimal voice circuit's worker threads and their private buffer pool.

#include "voices/circuits/VoiceAsyncWorker.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "foundation/AM_GeneratorSet.h"
#include "foundation/AM_Simd.h"
#include "platform/FloatingPointMode.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"

namespace {

void renderRecord(VoiceAsyncData &ioData);

// Spins before sleeping: a worker catches the next block's post without a wake-up while blocks
// follow closely, and the audio thread catches short renders without sleeping.
constexpr int kWorkerSpin = 500;
constexpr int kCollectSpin = 4000;
constexpr size_t kAreaAlignment = 256; // bytes
constexpr size_t kStrideFloats = 256;  // areas are 1 KiB apart

// Waits until the state word reads inWanted: a spin, then sleeps on the word. False, at once, when
// inQuit (if any) is raised first.
bool awaitState(std::atomic<int32_t> &inState, int32_t inWanted, int inSpins,
                const std::atomic<bool> *inQuit) {
    auto quit = [inQuit] { return inQuit && inQuit->load(std::memory_order_acquire); };
    int32_t state = inState.load(std::memory_order_acquire);
    for (int spin = 0; state != inWanted && spin < inSpins; ++spin) {
        if (quit())
            return false;
        AM_simd::spinPause();
        state = inState.load(std::memory_order_acquire);
    }
    while (state != inWanted) {
        if (quit())
            return false;
        inState.wait(state, std::memory_order_acquire);
        state = inState.load(std::memory_order_acquire);
    }
    return true;
}

size_t strideOf(int inChannels, int inRows) {
    // audio and scratch, one 64-sample buffer per channel each; 16 control values per row; one
    // 32-bit mark per row.
    const size_t floats =
        size_t(inChannels) * 2 * kBlockSamples + size_t(inRows) * kControlValuesPerBlock + size_t(inRows);
    return (floats + kStrideFloats - 1) / kStrideFloats * kStrideFloats;
}

} // namespace

void VoiceAsyncWorker(VoiceAsyncData *inData, std::atomic<bool> *inQuit) {
    using namespace VoiceAsyncState;
    setThreadFlushDenormals();
    for (;;) {
        // Quit is checked before every wait, and the destructor changes the state word after
        // setting it, so a worker that has not reached its wait yet cannot sleep through it.
        if (!awaitState(inData->state, kPosted, kWorkerSpin, inQuit))
            return;
        for (auto &wake : inData->wakeNext)
            if (VoiceAsyncData *next = wake.load(std::memory_order_relaxed))
                next->state.notify_one();
        // The audio thread may have taken the span itself while this worker was waking.
        int32_t state = kPosted;
        if (inData->state.compare_exchange_strong(state, kRendering, std::memory_order_acquire))
            renderRecord(*inData);
    }
}

namespace {

void renderRecord(VoiceAsyncData &ioData) {
    // The voice draws from its instance's generators, as it would on the audio thread.
    const AM_GeneratorSet::Scope generators(ioData.generators);
    int start = ioData.start, count = ioData.count;
    MinVoiceCircuitRenderVoice(&start, &count, &ioData.entry, &ioData.context);
    ioData.state.store(VoiceAsyncState::kRendered, std::memory_order_release);
    ioData.state.notify_one();
}

} // namespace

void VoiceWorkerPool::FreeDeleter::operator()(float *inArea) const {
    std::free(inArea);
}

VoiceWorkerPool::VoiceWorkerPool(int inWorkers) {
    const int workers = std::clamp(inWorkers, 0, kMinVoicesMax);
    myRecords.reserve(size_t(workers));
    myThreads.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i)
        myRecords.push_back(std::make_unique<VoiceAsyncData>());
    try {
        for (int i = 0; i < workers; ++i)
            myThreads.emplace_back(&VoiceAsyncWorker, myRecords[size_t(i)].get(), &myQuit);
    } catch (...) {
        stop(); // ends the threads already started, then passes the failure on
        throw;
    }
}

VoiceWorkerPool::~VoiceWorkerPool() {
    stop();
}

void VoiceWorkerPool::stop() {
    if (myThreads.empty())
        return;
    myQuit.store(true, std::memory_order_release);
    for (auto &record : myRecords) {
        record->state.store(VoiceAsyncState::kQuit, std::memory_order_release);
        record->state.notify_all();
    }
    for (std::thread &thread : myThreads)
        if (thread.joinable())
            thread.join();
    myThreads.clear();
}

void VoiceWorkerPool::prepare(int inChannels, int inRows, int inEntries) {
    if (fits(inChannels, inRows, inEntries) && myPool)
        return;
    const int channels = std::max(inChannels, myChannels), rows = std::max(inRows, myRows);
    const size_t stride = strideOf(channels, rows);
    const size_t bytes = stride * sizeof(float) * std::max<size_t>(myRecords.size(), 1);
    float *pool = static_cast<float *>(std::aligned_alloc(kAreaAlignment, bytes));
    if (!pool)
        throw std::bad_alloc();
    std::fill_n(pool, bytes / sizeof(float), 0.0f);
    myPool.reset(pool);
    myChannels = channels;
    myRows = rows;
    myEntries = std::max(inEntries, myEntries);
    for (size_t i = 0; i < myRecords.size(); ++i) {
        myRecords[i]->area = pool + i * stride;
        myRecords[i]->entries.assign(size_t(myEntries), ModuleProcessContext{});
    }
}

void VoiceWorkerPool::post(const int32_t *inVoices, int inCount) {
    for (int k = 0; k < inCount; ++k) {
        VoiceAsyncData &record = *myRecords[size_t(inVoices[k])];
        for (int j = 0; j < 2; ++j) {
            const int next = 2 * k + 1 + j;
            record.wakeNext[j].store(next < inCount ? myRecords[size_t(inVoices[next])].get() : nullptr,
                                     std::memory_order_relaxed);
        }
        record.generators = AM_GeneratorSet::currentInstanceSet();
        record.state.store(VoiceAsyncState::kPosted, std::memory_order_release);
    }
    if (inCount > 0)
        myRecords[size_t(inVoices[0])]->state.notify_one();
}

void VoiceWorkerPool::renderUntaken(const int32_t *inVoices, int inCount) {
    // From the last posted towards the first, while the workers wake from the first on.
    for (int k = inCount - 1; k >= 0 && myRenderUntaken; --k) {
        VoiceAsyncData &record = *myRecords[size_t(inVoices[k])];
        int32_t state = VoiceAsyncState::kPosted;
        if (record.state.load(std::memory_order_relaxed) == state &&
            record.state.compare_exchange_strong(state, VoiceAsyncState::kRendering,
                                                 std::memory_order_acquire)) {
            int start = record.start, count = record.count;
            MinVoiceCircuitRenderVoice(&start, &count, &record.entry, &record.context);
            record.state.store(VoiceAsyncState::kRendered, std::memory_order_relaxed);
        }
    }
}

void VoiceWorkerPool::waitRendered(int inVoice) {
    awaitState(myRecords[size_t(inVoice)]->state, VoiceAsyncState::kRendered, kCollectSpin, nullptr);
}
