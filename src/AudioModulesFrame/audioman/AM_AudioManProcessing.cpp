// The audio manager's block entry: events in, the host block through the processing road (or the
// no-latency and multi-channel paths), the parameter manager's block bracket and meter watch.
// Everything here runs on the audio thread and never allocates or blocks.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "foundation/AM_AudioCallback.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_STD.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"

void AM_AudioMan::receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                               int32_t inOffset) {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    if (inType < 0 || inType > AM_EventType::kSchedulerUpdate || inType == AM_EventType::kNone)
        return;
    if (inType == AM_EventType::kParameter) {
        if (onAudioThread() && myParaMan && holdsBetweenBlocks()) {
            AM_HostParameters::HostInputScope hold(myParameters); // between blocks: for the next one
            myParameters.setParameterEvent(inData, inValue);
            return;
        }
        myParameters.setParameterEvent(inData, inValue);
        return;
    }
    if (myNextEventList)
        myEventQueue.push(AM_MidiEvent{inType, inData, inValue, inValue2, inOffset});
    std::atomic_ref<float>(myMidiActivity).store(1.0f, std::memory_order_relaxed);
}

void AM_AudioMan::renderChunks(AM_RenderContext &ioContext, int32_t inChunkCount) {
    int start = 0, count = inChunkCount;
    myRootEntry.process(&start, &count, &myRootEntry, &ioContext);
}

void AM_AudioMan::silenceBlock() {
    AM_RenderContext &context = *myRenderContext;
    const int32_t n = std::max(context.blockLength, 0);
    const int outputs = std::min(myPluginInfo.numOutputBuses * myPluginInfo.channelsPerBus, kMaxHostChannels);
    for (int c = 0; c < outputs; ++c)
        if (context.outputs[c])
            std::fill(context.outputs[c], context.outputs[c] + n, 0.0f);
    // Every event waits for the next block with its offset as it is.
    myEventQueue.swap();
    myEventQueue.requeueLate(0);
}

void AM_AudioMan::processBlock() {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    if (!myRenderContext)
        return;
    AM_AudioCallback::Scope inCallback;
    ScopedFlushDenormals flushDenormals;
    myAudioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::unique_lock<AM_StateLock> lock(myStateMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A state load, reset or binary write is under way on another thread.
        silenceBlock();
        return;
    }
    if (!myParaMan->beginBlock()) {
        silenceBlock();
        myParaMan->endBlock();
        return;
    }
    myParameters.applyHostPoints();
    AM_RenderContext &context = *myRenderContext;
    const int32_t n = std::max(context.blockLength, 0);
    const bool effect = findEdition(myPluginId) && findEdition(myPluginId)->kind == 1;
    const bool bypass = myBypassed.load(std::memory_order_relaxed);
    if (!bypass) {
        myResetPending.store(0, std::memory_order_release);
        if (myModulationUpdateRequested.load(std::memory_order_acquire))
            updateModulationTargets();
    }
    if (!bypass && myOptions[kOptionNoLatency]) {
        processWithoutLatency();
    } else if (!bypass && myPluginInfo.channelsPerBus > 2) {
        processMultiChannel();
    } else {
        AM_StereoBlock block;
        block.inputLeft = context.inputs[0];
        block.inputRight = context.inputs[1];
        block.outputLeft = context.outputs[0];
        block.outputRight = context.outputs[1];
        block.length = n;
        block.targetGain = targetGain();
        block.bypass = bypass;
        block.bypassCopiesInput = effect;
        processStereo(block, effect && !bypass);
    }
    finishBlock(n);
    myParaMan->endBlock();
}

// An effect edition whose input stayed silent and whose output died away stops running its
// effects, which start again from a reset's state at the first block with input or events: what
// follows is what a freshly reset instance makes of the same input.
void AM_AudioMan::processStereo(const AM_StereoBlock &inBlock, bool inEffect) {
    // Read before rendering: in-place hosts write the output over the input.
    const bool silent =
        inEffect && AM_QuietWatch::isSilent(inBlock.inputLeft, inBlock.inputRight, inBlock.length);
    if (myQuiet.asleep()) {
        if (silent && !myEventQueue.hasWaiting()) {
            for (float *out : {inBlock.outputLeft, inBlock.outputRight})
                if (out)
                    std::fill(out, out + std::max(inBlock.length, 0), 0.0f);
            return;
        }
        myQuiet.wake();
        myRoad.setLastGain(targetGain()); // the level may have moved while asleep
    }
    myRoad.processBlock(inBlock, *myRenderContext, myEventQueue, myNextEventList, *this);
    if (!inEffect || inBlock.length <= 0)
        return;
    const bool quiet = AM_QuietWatch::isQuiet(inBlock.outputLeft, inBlock.outputRight, inBlock.length);
    if (myQuiet.rendered(silent, quiet, inBlock.length))
        fallAsleep();
}

// Every module forgets what it holds, as in a new instance: a reset alone keeps what some modules
// hold at an unchanged rate. The chunk count starts again as well, where modules tell a new chunk
// from the one they saw last.
void AM_AudioMan::fallAsleep() {
    AM_RenderContext &context = *myRenderContext;
    clearEngine();
    for (int m = 0; m < context.moduleCount; ++m)
        if (AM_AudioObject *module = context.moduleTable[m])
            module->forgetSound(&context);
    context.chunkCounter = 0;
}

void AM_AudioMan::finishBlock(int32_t inLength) {
    std::atomic_ref<float> activity(myMidiActivity);
    activity.store(activity.load(std::memory_order_relaxed) * 0.97f, std::memory_order_relaxed);
    myParaMan->updateMeterWatch(inLength);
}

// No carry: sub-blocks of 64 samples, the last one taking the rest of the host block; host channel
// i is pool channel i.
void AM_AudioMan::processWithoutLatency() {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    AM_RenderContext &context = *myRenderContext;
    const int32_t n = std::max(context.blockLength, 0);
    myEventQueue.swap();
    const int poolChannels = myNumChannels + myPluginInfo.channelsPerBus;
    const int inputs =
        std::min({myPluginInfo.numInputBuses * myPluginInfo.channelsPerBus, kMaxHostChannels, poolChannels});
    const int outputs =
        std::min({myPluginInfo.numOutputBuses * myPluginInfo.channelsPerBus, kMaxHostChannels, poolChannels});
    myMeters.measureInputs(context.inputs, n);
    const float last = myRoad.lastGain();
    const float target = targetGain();
    const float increment = n > 0 ? (target - last) / float(n) : 0.0f;
    float *pool = context.audioPool;
    myRoad.poolWrittenElsewhere();
    myRoad.beginTransport(context);
    for (int32_t done = 0; done < n;) {
        const int32_t size = std::min(n - done, kBlockSamples);
        const int32_t chunks = (size + kChunkSamples - 1) / kChunkSamples;
        double beats = 0, swingAdvance = 0;
        myRoad.transportForSubBlock(context, size, &beats, &swingAdvance);
        for (int c = 0; c < inputs; ++c) {
            float *channel = pool + c * kBlockSamples;
            if (context.inputs[c] && context.inputs[0])
                std::memcpy(channel, context.inputs[c] + done, sizeof(float) * size_t(size));
            else
                std::fill(channel, channel + size, 0.0f);
            std::fill(channel + size, channel + kBlockSamples, 0.0f);
        }
        if (context.audioChannelCount > inputs)
            std::fill(pool + inputs * kBlockSamples, pool + context.audioChannelCount * kBlockSamples, 0.0f);
        // Events past the last window still belong to this block.
        const int32_t eventEnd = done + size >= n ? n : done + size;
        myEventQueue.dispatch(done, eventEnd, myNextEventList);
        context.chunksLeft = (n - done - size) / kChunkSamples;
        renderChunks(context, chunks);
        context.chunkCounter += chunks;
        for (int c = 0; c < outputs; ++c) {
            float *channel = pool + c * kBlockSamples;
            AM_math::flushDenormals(channel, &kBlockSamples);
            float *out = context.outputs[c];
            if (!out)
                continue;
            for (int32_t k = 0; k < size; ++k) {
                const int32_t j = done + k;
                const float gain = j >= n - 1 ? target : last + increment * float(j + 1);
                out[j] = channel[k] * gain;
            }
        }
        context.position += beats;
        context.swingCycleCounter += swingAdvance;
        done += size;
    }
    if (n > 0)
        myRoad.setLastGain(target);
    myMeters.measureOutputs(context.outputs, n);
    myEventQueue.requeueLate(n);
}

// More than two channels per bus: the stereo road's 16-sample carry for every host channel, in the
// carry area (per channel an output and an input row of 64 samples).
void AM_AudioMan::processMultiChannel() {
    const AM_GeneratorSet::Scope generators(&myGenerators);
    AM_RenderContext &context = *myRenderContext;
    const int32_t n = std::max(context.blockLength, 0);
    myEventQueue.swap();
    const int perBus = myPluginInfo.channelsPerBus;
    const int poolChannels = myNumChannels + perBus;
    const int inputs =
        std::min({myPluginInfo.numInputBuses * perBus, kMaxHostChannels, poolChannels, perBus});
    const int outputs =
        std::min({myPluginInfo.numOutputBuses * perBus, kMaxHostChannels, poolChannels, perBus});
    auto outCarry = [&](int c) { return myCarryArea + (2 * c) * kBlockSamples; };
    auto inCarry = [&](int c) { return myCarryArea + (2 * c + 1) * kBlockSamples; };
    myMeters.measureInputs(context.inputs, n);
    if (n <= 0) {
        myEventQueue.requeueLate(n);
        return;
    }
    const float last = myRoad.lastGain();
    const float target = targetGain();
    const float increment = (target - last) / float(n);
    if (myMultiOutputCarry + myMultiInputCarry != AM_ProcessingRoad::kLatency)
        myMultiInputCarry = AM_ProcessingRoad::kLatency - myMultiOutputCarry;
    // The input stream: the input carry, then the host input from host sample hostBase on.
    const bool hasInput = context.inputs[0] != nullptr;
    int32_t consumed = 0, hostBase = 0;
    auto inputSample = [&](int c, int32_t k) {
        if (!hasInput || !context.inputs[c])
            return 0.0f;
        return k < myMultiInputCarry ? inCarry(c)[k] : context.inputs[c][hostBase + k - myMultiInputCarry];
    };
    // In-place hosts: input not read yet moves into the input carry before output reaches it (the
    // stereo road's rule; at most 16 samples).
    const bool inPlace = hostInputMeetsOutput(context.inputs, inputs, context.outputs, outputs, n);
    auto keepUnreadInput = [&](int32_t inUpTo) {
        const int32_t unread = myMultiInputCarry + (inUpTo - hostBase) - consumed;
        if (!inPlace || !hasInput || inUpTo <= hostBase || unread <= 0)
            return;
        float kept[kBlockSamples];
        for (int c = 0; c < inputs; ++c) {
            for (int32_t k = 0; k < unread; ++k)
                kept[k] = inputSample(c, consumed + k);
            std::memcpy(inCarry(c), kept, sizeof(float) * size_t(unread));
        }
        hostBase = inUpTo;
        myMultiInputCarry = unread;
        consumed = 0;
    };
    const int32_t fromCarry = std::min(myMultiOutputCarry, n);
    keepUnreadInput(fromCarry);
    for (int c = 0; c < outputs; ++c)
        if (context.outputs[c])
            for (int32_t j = 0; j < fromCarry; ++j)
                context.outputs[c][j] = outCarry(c)[j];
    int32_t hostOut = fromCarry, eventStart = 0;
    int32_t remaining = n - myMultiOutputCarry;
    int32_t newOutputCarry = myMultiOutputCarry - fromCarry;
    float *pool = context.audioPool;
    myRoad.poolWrittenElsewhere();
    myRoad.beginTransport(context);
    while (remaining > 0) {
        const int32_t size = remaining >= kBlockSamples
                                 ? kBlockSamples
                                 : (remaining + kChunkSamples - 1) & ~(kChunkSamples - 1);
        newOutputCarry = size > remaining ? size - remaining : 0;
        remaining -= size;
        double beats = 0, swingAdvance = 0;
        myRoad.transportForSubBlock(context, size, &beats, &swingAdvance);
        for (int c = 0; c < inputs; ++c)
            for (int32_t k = 0; k < size; ++k)
                pool[c * kBlockSamples + k] = inputSample(c, consumed + k);
        consumed += size;
        if (context.audioChannelCount > inputs)
            std::fill(pool + inputs * kBlockSamples, pool + context.audioChannelCount * kBlockSamples, 0.0f);
        const int32_t eventEnd = remaining > 0 ? hostOut + size : n;
        myEventQueue.dispatch(eventStart, eventEnd, myNextEventList);
        eventStart = eventEnd;
        context.chunksLeft = std::max(remaining, 0) / kChunkSamples;
        renderChunks(context, size / kChunkSamples);
        context.chunkCounter += size / kChunkSamples;
        keepUnreadInput(std::min(hostOut + size, n));
        for (int c = 0; c < outputs; ++c) {
            float *channel = pool + c * kBlockSamples;
            AM_math::flushDenormals(channel, &kBlockSamples);
            for (int32_t k = 0; k < size; ++k) {
                const int32_t j = hostOut + k;
                if (j < n) {
                    const float gain = j >= n - 1 ? target : last + increment * float(j + 1);
                    if (context.outputs[c])
                        context.outputs[c][j] = channel[k] * gain;
                } else {
                    outCarry(c)[j - n] = channel[k] * target;
                }
            }
        }
        hostOut += size;
        context.position += beats;
        context.swingCycleCounter += swingAdvance;
    }
    if (fromCarry < myMultiOutputCarry)
        for (int c = 0; c < outputs; ++c)
            std::memmove(outCarry(c), outCarry(c) + fromCarry,
                         sizeof(float) * size_t(myMultiOutputCarry - fromCarry));
    if (eventStart < n)
        myEventQueue.dispatch(eventStart, n, myNextEventList);
    const int32_t left = myMultiInputCarry + (n - hostBase) - consumed;
    float tail[kBlockSamples];
    for (int c = 0; c < inputs; ++c) {
        for (int32_t k = 0; k < left; ++k)
            tail[k] = inputSample(c, consumed + k);
        std::memcpy(inCarry(c), tail, sizeof(float) * size_t(left));
    }
    myMultiInputCarry = left;
    myMultiOutputCarry = newOutputCarry;
    myRoad.setLastGain(target);
    myMeters.measureOutputs(context.outputs, n);
    myEventQueue.requeueLate(n);
}

void AM_AudioMan::stopProcessing() {
    if (myParaMan)
        myParaMan->stopAudio();
    AM_AudioThreadLog::flush();
    mySettings.saveSettingsIfRequested(); // the host's thread, not the audio thread
}
