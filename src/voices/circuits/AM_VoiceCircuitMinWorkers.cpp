// The minimal voice circuit's hand-off to its worker threads: when a block may render on them,
// posting a voice span with private copies, and collecting the rendered voices in posting order.
// Posted spans start once the voice pass is over, so no voice event reaches a module while a
// worker renders.

#include <algorithm>
#include <cstring>

#include "voices/circuits/AM_VoiceCircuitMin.h"
#include "voices/circuits/VoiceAsyncWorker.h"
#include "voices/circuits/VoiceCircuitFrame.h"

int AM_VoiceCircuitMin::workerState(int inVoice) const {
    if (!myWorkers || inVoice < 0 || inVoice >= myWorkers->workerCount())
        return 0;
    return myWorkers->record(inVoice).state.load(std::memory_order_acquire);
}

void AM_VoiceCircuitMin::setAudioThreadHelps(bool inOn) {
    if (myWorkers)
        myWorkers->setRenderUntaken(inOn);
}

bool AM_VoiceCircuitMin::workersUsable(AM_RenderContext *inContext) {
    if (!myWorkers || !inContext->audioPool || !inContext->controlValues || !inContext->rowMarks ||
        !myWorkers->fits(inContext->audioChannelCount, inContext->controlRowCount, myEntryCount))
        return false;
    // A matrix slot applied inside the circuit writes parameter storage all voices share.
    if (VoiceCircuitFrame::matrixAppliesIn(*inContext, getSecondIndex()))
        return false;
    const CircuitData *data = circuitData();
    if (!data || data->runCount > myEntryCount)
        return false;
    for (int i = 0; i < data->runCount; ++i) {
        const ModuleProcessContext &child = data->entries[data->runOrder[i]];
        if (!child.object || !child.isOn())
            continue;
        // A circuit's cell entries are shared; a crossfade advances the entry per call.
        if ((child.object->getTypeFlags() & AM_Type_SecondIndex) || child.fadeCounter() != 0 ||
            child.object->sharesVoiceState())
            return false;
    }
    return true;
}

void AM_VoiceCircuitMin::postVoiceToWorker(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                           AM_RenderContext *inContext) {
    const int v = inEntry->voice;
    if (!myWorkers || v >= myWorkers->workerCount() || *inCount <= 0)
        return;
    VoiceAsyncData &record = myWorkers->record(v);
    if (record.state.load(std::memory_order_acquire) != VoiceAsyncState::kIdle)
        return; // one span per voice and block; the voice loop never asks for a second
    const int channels = myWorkers->channels(), rows = inContext->controlRowCount;
    float *area = record.area;
    float *audio = area, *scratch = area + channels * kBlockSamples;
    float *values = scratch + channels * kBlockSamples;
    auto *marks = reinterpret_cast<int32_t *>(values + myWorkers->rows() * kControlValuesPerBlock);

    record.context = *inContext;
    record.context.audioPool = audio;
    record.context.scratch = scratch;
    record.context.controlValues = values;
    record.context.rowMarks = marks;
    std::memcpy(values, inContext->controlValues, size_t(rows) * kControlValuesPerBlock * sizeof(float));
    std::memcpy(marks, inContext->rowMarks, size_t(rows) * sizeof(int32_t));

    const CircuitData &data = *circuitData();
    std::copy_n(data.entries, myEntryCount, record.entries.begin());
    record.head = data;
    record.head.entries = record.entries.data();
    record.entry = *inEntry;
    record.entry.object = this;
    record.entry.data = &record.head;
    record.start = *inStart;
    record.count = *inCount;

    // The circuit's own channels, where its children write.
    const int first = myChannelOffset, last = std::min(first + myChannels, channels);
    for (int c = first; c < last; ++c)
        std::fill_n(audio + c * kBlockSamples + *inStart * kChunkSamples, *inCount * kChunkSamples, 0.0f);

    // The worker starts when the voice pass has sent all its voice events (collectWorkers).
    myPosted[myPostedCount++] = v;
    ++myPostCount;
}

void AM_VoiceCircuitMin::collectWorkers(AM_RenderContext *inContext) {
    myWorkers->post(myPosted, myPostedCount);
    myWorkers->renderUntaken(myPosted, myPostedCount);
    for (int k = 0; k < myPostedCount; ++k) {
        const int v = myPosted[k];
        myWorkers->waitRendered(v);
        VoiceAsyncData &record = myWorkers->record(v);
        const int first = myChannelOffset;
        const int from = record.start * kChunkSamples, samples = record.count * kChunkSamples;
        const int last =
            std::min(first + myChannels, std::min(myWorkers->channels(), inContext->audioChannelCount));
        for (int c = first; c < last; ++c) {
            const float *in = record.area + c * kBlockSamples + from;
            float *out = inContext->audioPool + c * kBlockSamples + from;
            for (int i = 0; i < samples; ++i)
                out[i] += in[i];
        }
        // The last voice rendered leaves its rows, as when the voices render on the audio thread.
        if (k == myPostedCount - 1) {
            const int rows = inContext->controlRowCount;
            std::memcpy(inContext->controlValues, record.context.controlValues,
                        size_t(rows) * kControlValuesPerBlock * sizeof(float));
            std::memcpy(inContext->rowMarks, record.context.rowMarks, size_t(rows) * sizeof(int32_t));
        }
        record.state.store(VoiceAsyncState::kIdle, std::memory_order_relaxed);
    }
    myPostedCount = 0;
}
