#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/audioman/AM_EventQueue.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

using AM_simd::Float4;

bool hostInputMeetsOutput(const float *const *inInputs, int inInputCount, float *const *inOutputs,
                          int inOutputCount, int32_t inLength) {
    const uintptr_t bytes = uintptr_t(std::max(inLength, 0)) * sizeof(float);
    for (int i = 0; i < inInputCount; ++i)
        for (int o = 0; o < inOutputCount; ++o) {
            const uintptr_t in = reinterpret_cast<uintptr_t>(inInputs[i]),
                            out = reinterpret_cast<uintptr_t>(inOutputs[o]);
            if (inInputs[i] && inOutputs[o] && in < out + bytes && out < in + bytes)
                return true;
        }
    return false;
}

namespace {

// inCount floats (whole chunks) from inFrom to outTo, a chunk a loop step.
void copyChunks(const float *inFrom, float *outTo, int32_t inCount) {
    for (int32_t k = 0; k < inCount; k += kChunkSamples)
        for (int32_t i = 0; i < kChunkSamples; i += 4)
            AM_simd::Float4::loadUnaligned(inFrom + k + i).storeUnaligned(outTo + k + i);
}

AM_simd::Float4 flushed(const float *inFrom) {
    return AM_math::flushedDenormals4(AM_simd::Float4::loadUnaligned(inFrom));
}

// The first inSamples (whole chunks) of pool channels 0 and 1 flushed in place, as
// AM_math::flushDenormals does, without a call per channel.
void flushOutputPair(float *ioPool, int32_t inSamples) {
    float *right = ioPool + kBlockSamples;
    for (int32_t k = 0; k < inSamples; k += 4) {
        flushed(ioPool + k).storeUnaligned(ioPool + k);
        flushed(right + k).storeUnaligned(right + k);
    }
}

bool inputMeetsOutput(const AM_StereoBlock &inBlock) {
    const float *inputs[2] = {inBlock.inputLeft, inBlock.inputRight};
    float *outputs[2] = {inBlock.outputLeft, inBlock.outputRight};
    return hostInputMeetsOutput(inputs, 2, outputs, 2, inBlock.length);
}

} // namespace

const double kSwingNotesPerQuarter[kSwingRateCount] = {
    16,       8,        4,        2,       1,        0.5,      0.25,      // 1/64 .. 1/1
    16.0 / 3, 8.0 / 3,  4.0 / 3,  2.0 / 3, 1.0 / 3,                       // dotted 1/32 .. 1/2
    6,        3,        1.5,      0.75,    0.375,                         // triplet 1/16 .. 1/1
    0.125,    1.0 / 12, 1.0 / 16, 0.05,    1.0 / 24, 1.0 / 28, 1.0 / 32}; // 2/1 .. 8/1

void AM_ProcessingRoad::reset() {
    std::memset(myOutCarry, 0, sizeof(myOutCarry));
    std::memset(myInCarry, 0, sizeof(myInCarry));
    myOutputCarry = myInputCarry = 0;
    myLastGain = 0.0f;
    myWrittenSamples = kBlockSamples;
}

void AM_ProcessingRoad::processBlock(const AM_StereoBlock &inBlock, AM_RenderContext &ioContext,
                                     AM_EventQueue &ioQueue, AM_MidiEventList *inReceivers,
                                     AM_RoadRenderer &inRenderer) {
    ioQueue.swap();
    int32_t n = std::max(inBlock.length, 0);
    if (inBlock.bypass) {
        // Nothing renders, but the events still reach the engine so no note is left hanging.
        ioQueue.dispatch(0, n, inReceivers);
        bypassBlock(inBlock);
    } else if (n > 0) {
        renderStereo(inBlock, ioContext, ioQueue, inReceivers, inRenderer);
    }
    ioQueue.requeueLate(n);
}

// Channels 2+ start every sub-block at +0. The engine writes a sub-block's channels only within its
// samples, so past the larger of this and the last sub-block's length they are still +0: at small
// host blocks that clears a quarter of the pool instead of all of it. Both lengths are whole chunks;
// a chunk is four stores, cheaper than a library call per channel for so few bytes.
void AM_ProcessingRoad::clearEngineChannels(AM_RenderContext &ioContext, int32_t inSamples) {
    float *pool = ioContext.audioPool;
    const int channels = ioContext.audioChannelCount;
    const int32_t dirty = std::min(std::max(inSamples, myWrittenSamples), kBlockSamples);
    myWrittenSamples = inSamples;
    if (channels <= 2)
        return;
    if (dirty % kChunkSamples != 0) {
        std::fill(pool + 2 * kBlockSamples, pool + channels * kBlockSamples, 0.0f);
        return;
    }
    // Chunk by chunk, down the channels: one loop step a channel where the host block is a chunk.
    const Float4 zero = Float4::zero();
    for (int32_t at = 0; at < dirty; at += kChunkSamples)
        for (float *chunk = pool + 2 * kBlockSamples + at, *end = pool + channels * kBlockSamples + at;
             chunk < end; chunk += kBlockSamples) {
            zero.storeUnaligned(chunk);
            zero.storeUnaligned(chunk + 4);
            zero.storeUnaligned(chunk + 8);
            zero.storeUnaligned(chunk + 12);
        }
}

void AM_ProcessingRoad::bypassBlock(const AM_StereoBlock &inBlock) {
    float *outs[2] = {inBlock.outputLeft, inBlock.outputRight};
    const float *ins[2] = {inBlock.inputLeft, inBlock.inputRight};
    for (int c = 0; c < 2; ++c) {
        if (!outs[c] || inBlock.length <= 0)
            continue;
        if (inBlock.bypassCopiesInput && ins[c])
            std::memmove(outs[c], ins[c], sizeof(float) * size_t(inBlock.length));
        else
            std::fill(outs[c], outs[c] + inBlock.length, 0.0f);
    }
}

// inCount samples of the engine's input stream from position inFrom: the input carry, then the host
// input (a missing right input repeats the left; no input at all is silence). The carry part may
// move within the carry itself, to its front.
void AM_ProcessingRoad::readInputStream(const float *const inHost[2], int32_t inFrom, int32_t inCount,
                                        float *outLeft, float *outRight) const {
    float *outs[2] = {outLeft, outRight};
    for (int c = 0; c < 2; ++c) {
        if (!inHost[0]) {
            std::fill_n(outs[c], inCount, 0.0f);
            continue;
        }
        const int32_t fromCarry = std::clamp(myInputCarry - inFrom, 0, inCount);
        if (fromCarry > 0)
            std::memmove(outs[c], myInCarry[c] + inFrom, sizeof(float) * size_t(fromCarry));
        const float *host = inHost[c != 0 && inHost[1] ? 1 : 0];
        if (inCount > fromCarry)
            std::memcpy(outs[c] + fromCarry, host + (inFrom + fromCarry - myInputCarry),
                        sizeof(float) * size_t(inCount - fromCarry));
    }
}

// Where inputs and outputs share memory, the host output reaches input samples the engine has not
// read yet (it lags them by 16). Before output is written below host sample inUpTo, the input
// stream's unread samples below it move into the input carry and the host input is read on from
// inUpTo (ioHost and ioHostBase move there). They are at most 16: the output lags by that much.
void AM_ProcessingRoad::keepUnreadInput(const float *ioHost[2], int32_t &ioConsumed, int32_t &ioHostBase,
                                        int32_t inUpTo) {
    const int32_t unread = myInputCarry + (inUpTo - ioHostBase) - ioConsumed;
    if (!ioHost[0] || inUpTo <= ioHostBase || unread <= 0)
        return;
    readInputStream(ioHost, ioConsumed, unread, myInCarry[0], myInCarry[1]);
    for (int c = 0; c < 2; ++c)
        if (ioHost[c])
            ioHost[c] += inUpTo - ioHostBase;
    ioHostBase = inUpTo;
    myInputCarry = unread;
    ioConsumed = 0;
}

// The first inCount samples of a sub-block (already flushed) in pool channels 0 and 1, into the
// host outputs from inHostOut, scaled by the gain ramp: the gain of host sample j is the target
// from the block's last sample on, else last + increment * (j + 1). Four samples at a time where
// the count allows, each lane the very operations of one sample.
void AM_ProcessingRoad::writeHostOutput(const AM_StereoBlock &inBlock, const GainRamp &inRamp,
                                        const float *inPool, int32_t inCount, int32_t inHostOut) const {
    const bool mono = inBlock.outputLeft == inBlock.outputRight;
    float *outL = inBlock.outputLeft, *outR = mono ? nullptr : inBlock.outputRight;
    const float *poolR = inPool + kBlockSamples;
    // Pool samples k to k + 3 times their gains g, to host samples from inHostOut + k on.
    auto putFour = [&](int32_t inK, Float4 inGain) {
        const Float4 l = Float4::loadUnaligned(inPool + inK) * inGain,
                     r = Float4::loadUnaligned(poolR + inK) * inGain;
        const int32_t j = inHostOut + inK;
        if (mono && outL)
            (l + r).storeUnaligned(outL + j);
        if (!mono && outL)
            l.storeUnaligned(outL + j);
        if (outR)
            r.storeUnaligned(outR + j);
    };
    int32_t k = 0;
    const Float4 last = inRamp.last, increment = inRamp.increment, target = inRamp.target;
    if (inRamp.holds()) {
        for (; k + 4 <= inCount; k += 4)
            putFour(k, target);
    } else {
        const Float4 lastIndex = float(inRamp.length - 1);
        Float4 index(float(inHostOut), float(inHostOut + 1), float(inHostOut + 2), float(inHostOut + 3));
        for (; k + 4 <= inCount; k += 4, index = index + 4.0f)
            putFour(k, select(index >= lastIndex, target, last + increment * (index + 1.0f)));
    }
    for (; k < inCount; ++k) {
        const int32_t j = inHostOut + k;
        const float g = inRamp.gainAt(j);
        const float l = inPool[k] * g, r = poolR[k] * g;
        if (mono && outL)
            outL[j] = l + r;
        if (!mono && outL)
            outL[j] = l;
        if (outR)
            outR[j] = r;
    }
}

void AM_ProcessingRoad::renderStereo(const AM_StereoBlock &inBlock, AM_RenderContext &ioContext,
                                     const AM_EventQueue &inQueue, AM_MidiEventList *inReceivers,
                                     AM_RoadRenderer &inRenderer) {
    const int32_t n = inBlock.length;
    const bool mono = inBlock.outputLeft == inBlock.outputRight;
    const float target = mono ? inBlock.targetGain * 0.5f : inBlock.targetGain;
    const GainRamp ramp{myLastGain, (target - myLastGain) / float(n), target, n};
    if (myOutputCarry + myInputCarry != kLatency)
        myInputCarry = kLatency - myOutputCarry;

    if (myOutputCarry == 0 && myInputCarry == kLatency && n % kChunkSamples == 0 && n <= kBlockSamples) {
        renderWholeChunks(inBlock, ramp, ioContext, inQueue, inReceivers, inRenderer);
        myLastGain = target;
        return;
    }

    // The engine's input stream is the input carry followed by this block's host input, read on
    // from host sample hostBase.
    const float *hostIn[2] = {inBlock.inputLeft, inBlock.inputRight};
    const bool inPlace = inputMeetsOutput(inBlock);
    int32_t consumed = 0, hostBase = 0;

    // The host's first samples were rendered (and scaled) in an earlier block.
    const int32_t fromCarry = std::min(myOutputCarry, n);
    if (inPlace)
        keepUnreadInput(hostIn, consumed, hostBase, fromCarry);
    for (int32_t j = 0; j < fromCarry; ++j) {
        if (mono && inBlock.outputLeft)
            inBlock.outputLeft[j] = myOutCarry[0][j] + myOutCarry[1][j];
        if (!mono && inBlock.outputLeft)
            inBlock.outputLeft[j] = myOutCarry[0][j];
        if (!mono && inBlock.outputRight)
            inBlock.outputRight[j] = myOutCarry[1][j];
    }

    int32_t hostOut = fromCarry;
    int32_t remaining = n - myOutputCarry;
    int32_t newOutputCarry = myOutputCarry - fromCarry;
    int32_t eventStart = 0;
    float *pool = ioContext.audioPool;
    beginTransport(ioContext);

    while (remaining > 0) {
        const int32_t size = remaining >= kBlockSamples
                                 ? kBlockSamples
                                 : (remaining + kChunkSamples - 1) & ~(kChunkSamples - 1);
        newOutputCarry = size > remaining ? size - remaining : 0;
        remaining -= size;
        double beats = 0, swingAdvance = 0;
        transportForSubBlock(ioContext, size, &beats, &swingAdvance);

        readInputStream(hostIn, consumed, size, pool, pool + kBlockSamples);
        consumed += size;
        clearEngineChannels(ioContext, size);

        // Events below the block length that fall after the last window go to the last sub-block.
        int32_t eventEnd = remaining > 0 ? hostOut + size : n;
        inQueue.dispatch(eventStart, eventEnd, inReceivers);
        eventStart = eventEnd;

        ioContext.chunksLeft = std::max(remaining, 0) / kChunkSamples;
        inRenderer.renderChunks(ioContext, size / kChunkSamples);
        ioContext.chunkCounter += size / kChunkSamples;
        flushOutputPair(pool, size);

        // Past the host block the samples wait in the carry at the target gain.
        const int32_t toHost = std::clamp(n - hostOut, 0, size);
        if (inPlace)
            keepUnreadInput(hostIn, consumed, hostBase, hostOut + toHost);
        writeHostOutput(inBlock, ramp, pool, toHost, hostOut);
        for (int32_t k = toHost; k < size; ++k) {
            const int32_t slot = hostOut + k - n;
            myOutCarry[0][slot] = pool[k] * target;
            myOutCarry[1][slot] = pool[kBlockSamples + k] * target;
        }
        hostOut += size;
        ioContext.position += beats;
        ioContext.swingCycleCounter += swingAdvance;
    }

    if (fromCarry < myOutputCarry) { // nothing rendered: the carry keeps its rest at the front
        for (int c = 0; c < 2; ++c)
            std::memmove(myOutCarry[c], myOutCarry[c] + fromCarry,
                         sizeof(float) * size_t(myOutputCarry - fromCarry));
    }
    if (eventStart < n) // nothing rendered: the events still count for this block
        inQueue.dispatch(eventStart, n, inReceivers);

    // What the engine did not consume of its input stream becomes the new input carry.
    const int32_t left = myInputCarry + (n - hostBase) - consumed;
    readInputStream(hostIn, consumed, left, myInCarry[0], myInCarry[1]);
    myInputCarry = left;
    myOutputCarry = newOutputCarry;
    myLastGain = target;
}

// The loop above for a block of whole chunks, up to a sub-block, with nothing carried out and one
// chunk carried in: one sub-block of the carried chunk and all but the host's last chunk, all of it
// to the host, and the host's last chunk carried in (read before any output is written: in-place
// hosts hand the same buffers).
void AM_ProcessingRoad::renderWholeChunks(const AM_StereoBlock &inBlock, const GainRamp &inRamp,
                                          AM_RenderContext &ioContext, const AM_EventQueue &inQueue,
                                          AM_MidiEventList *inReceivers, AM_RoadRenderer &inRenderer) {
    const int32_t n = inBlock.length;
    const float *hostIn[2] = {
        inBlock.inputLeft,
        inBlock.inputLeft ? (inBlock.inputRight ? inBlock.inputRight : inBlock.inputLeft) : nullptr};
    float *pool = ioContext.audioPool;
    beginTransport(ioContext);
    double beats = 0, swingAdvance = 0;
    transportForSubBlock(ioContext, n, &beats, &swingAdvance);
    for (int c = 0; c < 2; ++c) {
        float *channel = pool + c * kBlockSamples;
        if (!hostIn[c]) {
            std::fill_n(channel, n, 0.0f);
            std::fill_n(myInCarry[c], kLatency, 0.0f);
            continue;
        }
        copyChunks(myInCarry[c], channel, kLatency);
        copyChunks(hostIn[c], channel + kLatency, n - kLatency);
        copyChunks(hostIn[c] + (n - kLatency), myInCarry[c], kLatency);
    }
    clearEngineChannels(ioContext, n);
    inQueue.dispatch(0, n, inReceivers);
    ioContext.chunksLeft = 0;
    inRenderer.renderChunks(ioContext, n / kChunkSamples);
    ioContext.chunkCounter += n / kChunkSamples;
    flushOutputPair(pool, n);
    writeHostOutput(inBlock, inRamp, pool, n, 0);
    ioContext.position += beats;
    ioContext.swingCycleCounter += swingAdvance;
}

namespace {

// The "Swing Light" meter is read by host and editor threads while this thread writes it.
void storeMeter(float &outMeter, float inValue) {
    std::atomic_ref<float>(outMeter).store(inValue, std::memory_order_relaxed);
}

} // namespace

void AM_ProcessingRoad::beginTransport(const AM_RenderContext &inContext) {
    myNextBarLine = inContext.barStart + inContext.barLength;
    if (myNextBarLine < inContext.position)
        myNextBarLine = inContext.position + 16.0;
}

void AM_ProcessingRoad::transportForSubBlock(AM_RenderContext &ioContext, int32_t inSamples, double *outBeats,
                                             double *outSwingAdvance) {
    const double seconds = double(inSamples) * ioContext.inverseSampleRateD;
    const double beats = seconds * ioContext.tempo / 60.0;
    *outBeats = beats;
    if (myNextBarLine <= ioContext.position + beats) {
        ioContext.barStartFlag = 1;
        myNextBarLine += ioContext.barLength;
    } else {
        ioContext.barStartFlag = 0;
    }
    int index = ioContext.swingRateIndex;
    if (ioContext.swingAmount <= 0.0f || index < 0 || index >= kSwingRateCount) {
        ioContext.effectiveTempo = ioContext.tempo;
        ioContext.swingCycleCounter = ioContext.position;
        storeMeter(ioContext.swingSecondHalf, 1.0f);
        ioContext.swingPhase = 0.5;
        ioContext.warpedSwingPhase = 0.5;
        *outSwingAdvance = beats;
        return;
    }
    const double rate = kSwingNotesPerQuarter[index] * 0.5; // swing pairs per quarter note
    double m = ioContext.position;
    if (ioContext.swingAnchorValid) {
        if (ioContext.position < ioContext.swingAnchor) {
            // Move the anchor back by whole swing pairs in one step.
            double pairs = std::ceil((ioContext.swingAnchor - ioContext.position) * rate);
            ioContext.swingAnchor -= pairs / rate;
            if (ioContext.position < ioContext.swingAnchor)
                ioContext.swingAnchor -= 1.0 / rate;
            ioContext.swingCycleCounter = ioContext.position;
        }
        m = ioContext.position - ioContext.swingAnchor;
    }
    const double x = (m + beats) * rate;
    const double l = std::floor(x);
    const double f = x - l;
    ioContext.swingPhase = f;
    const double amount = ioContext.swingAmount / 100.0;
    const double w = (amount * f + 1.0 - amount) * f;
    storeMeter(ioContext.swingSecondHalf, w > 0.5 ? 1.0f : 0.0f);
    ioContext.warpedSwingPhase = w;
    if (l > ioContext.swingCycleCounter)
        ioContext.swingCycleCounter = l;
    const double h = l + w - ioContext.swingCycleCounter;
    ioContext.effectiveTempo = std::max(h * 60.0 / (seconds * rate), 1.0);
    *outSwingAdvance = h;
}

float AM_LevelMeters::inputLevel(int inIndex) {
    myCountdown = 2000;
    return inIndex >= 0 && inIndex < kMaxHostChannels ? myInput[inIndex] : 0.0f;
}

float AM_LevelMeters::outputLevel(int inIndex) {
    myCountdown = 2000;
    return inIndex >= 0 && inIndex < kMaxHostChannels ? myOutput[inIndex] : 0.0f;
}

float AM_LevelMeters::nextLevel(float inLevel, const float *inSamples, int32_t inLength) {
    if (!inSamples)
        return -1.0f;
    if (inLength <= 0)
        return inLevel;
    double sum = 0.0;
    for (int32_t k = 0; k < inLength; ++k)
        sum += double(inSamples[k]) * inSamples[k];
    float level = float(std::sqrt(sum * 0.03 / inLength)) + inLevel * 0.97f;
    return level < 0.00001f ? 0.0f : level;
}

void AM_LevelMeters::measure(float *ioLevels, float *const *inChannels, int32_t inLength) {
    if (myCountdown <= 0)
        return;
    --myCountdown;
    for (int c = 0; c < kMaxHostChannels; ++c)
        ioLevels[c] = nextLevel(ioLevels[c], inChannels ? inChannels[c] : nullptr, inLength);
}
