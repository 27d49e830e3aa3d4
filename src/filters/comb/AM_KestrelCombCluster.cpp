// "Cluster": four grain players per voice, each recording one period of the mono input (the note's
// period, varied at random), normalising it and replaying it under a triangular envelope for 0.1 to
// 0.4 seconds at a random stereo position, then waiting a few samples and starting again.

#include <algorithm>
#include <cmath>

#include "filters/comb/AM_KestrelComb.h"
#include "filters/comb/AM_KestrelCombFrame.h"
#include "foundation/AM_SharedRandom.h"

namespace {

// A wait of 20 to 99 samples before the next recording, by a draw inUnit of the shared random.
inline void startWaiting(CombGrain &ioGrain, float inUnit) {
    ioGrain.state = CombGrainState::kWaiting;
    ioGrain.position = int32_t(80.0f * inUnit + 20.0f);
}

// Length and repeats of a new grain. The period is kept within [1, 2 x capacity] (not finite: the
// capacity), and at least one pass is played, so every grain ends between 16 and 2047 samples and
// no envelope step divides by zero.
void beginGrain(CombGrain &ioGrain, const CombGrainCall &inCall) {
    const float capacity = float(ioGrain.capacity);
    float period = inCall.period;
    if (!std::isfinite(period))
        period = capacity;
    period = std::clamp(period, 1.0f, 2.0f * capacity);

    int32_t length = int32_t((0.9f + 0.25f * AM_SharedRandom::nextUnit()) * period);
    if (length < 1)
        length = 1;
    while (length < 16)
        length *= 2;
    while (length > ioGrain.capacity)
        length /= 2;
    ioGrain.length = length;

    int32_t passes = int32_t((0.1f + 0.3f * AM_SharedRandom::nextUnit()) * inCall.sampleRate) / length;
    if (passes < 1)
        passes = 1;
    ioGrain.repeats = passes + 1;
    ioGrain.envelope = 0.0f;
    ioGrain.energy = 0.0f;
    ioGrain.sum = 0.0f;
    ioGrain.envelopeStep = 2.0f / float(passes * length);
    ioGrain.state = CombGrainState::kRecording;
    ioGrain.position = 0;
}

// Records from input offset inFirst; at the grain's end, normalises it or, from silence, waits.
void record(CombGrain &ioGrain, const CombGrainCall &inCall, int inFirst) {
    const int available = inCall.samples - inFirst;
    const int left = ioGrain.length - ioGrain.position;
    const int count = available < left ? available : left;
    for (int i = 0; i < count; ++i) {
        const float x = inCall.inLeft[inFirst + i] + inCall.inRight[inFirst + i];
        ioGrain.energy += x * x;
        ioGrain.sum += x;
        ioGrain.store[ioGrain.position++] = x;
    }
    if (ioGrain.position < ioGrain.length)
        return;
    const float u = AM_SharedRandom::nextUnit();
    if (!(ioGrain.energy >= 1e-6f)) // silence (or a grain that is not a number): not played
        return startWaiting(ioGrain, u);
    ioGrain.gainLeft = std::sqrt(u);
    ioGrain.gainRight = std::sqrt(1.0f - u);
    const float k1 = 1.0f / float(ioGrain.length - 1);
    ioGrain.energy = k1 * ioGrain.energy;
    const float offset = k1 * ioGrain.sum;
    const float scale = 1.0f / std::sqrt(ioGrain.energy);
    for (int i = 0; i < ioGrain.length; ++i)
        ioGrain.store[i] = (ioGrain.store[i] + offset) * scale;
    ioGrain.state = CombGrainState::kAttack;
    ioGrain.position = 0;
}

void play(CombGrain &ioGrain, const CombGrainCall &inCall) {
    float step = ioGrain.envelopeStep;
    if (ioGrain.state == CombGrainState::kAttack && !(ioGrain.envelope < 1.0f))
        ioGrain.state = CombGrainState::kRelease;
    if (ioGrain.state == CombGrainState::kRelease)
        step = -step;
    const int64_t left = int64_t(ioGrain.repeats) * ioGrain.length - ioGrain.position;
    const int count = left < inCall.samples ? int(left) : inCall.samples;
    float envelope = ioGrain.envelope;
    for (int i = 0; i < count; ++i) {
        const float v = ioGrain.store[ioGrain.position] * envelope;
        ++ioGrain.position;
        inCall.accLeft[i] += v * ioGrain.gainLeft;
        inCall.accRight[i] += v * ioGrain.gainRight;
        envelope += step;
        if (ioGrain.position == ioGrain.length) {
            --ioGrain.repeats;
            ioGrain.position = 0;
        }
    }
    ioGrain.envelope = envelope;
    if (envelope <= 0.0f || ioGrain.repeats <= 0)
        startWaiting(ioGrain, AM_SharedRandom::nextUnit());
}

} // namespace

void AM_KestrelComb::runGrain(CombGrain &ioGrain, const CombGrainCall &inCall) {
    switch (ioGrain.state) {
    case CombGrainState::kWaiting: {
        const int32_t before = ioGrain.position;
        ioGrain.position = before - inCall.samples;
        if (ioGrain.position >= 0)
            return;
        const int first = before > 0 ? int(before) : 0;
        beginGrain(ioGrain, inCall);
        record(ioGrain, inCall, first);
        return;
    }
    case CombGrainState::kRecording:
        record(ioGrain, inCall, 0);
        return;
    default:
        play(ioGrain, inCall);
        return;
    }
}

const ModuleProcessFn AM_KestrelComb::processCluster = &AM_KestrelComb::runCluster;

void AM_KestrelComb::runCluster(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    const CombCall call(inStart, inCount, inEntry, inContext);
    float *accLeft = inContext->scratch, *accRight = inContext->scratch + kBlockSamples;
    for (int i = 0; i < 2 * kBlockSamples; ++i)
        accLeft[i] = 0.0f;
    KestrelCombVoice &voice = *call.voice;
    if (!voice.lineBuffer) {
        call.writeDry();
        return;
    }
    const bool start = voice.resetRequest != 0;
    if (start) {
        voice.resetRequest = 0;
        CombFrame::clearBuffer(voice);
    }
    float targets[4];
    combOutputTargets(call, targets);
    CombOutputGains out = CombFrame::outputGains(voice, targets, start, call.samples);
    if (CombFrame::isSilent(out)) {
        call.writeDry();
        return;
    }
    const CombValues values = combValues(call, 0.16f);
    const float period = values.fs / AM_math::NoteToFrequency(values.nPlus);
    const CombGrainCall grainCall{call.inLeft,  call.inRight, accLeft,  accRight,
                                  call.samples, period,       values.fs};
    for (CombGrain &grain : voice.grain)
        runGrain(grain, grainCall);
    for (int i = 0; i < call.samples; ++i) {
        out.advance();
        out.mix(accLeft[i], accRight[i], values.dry, call.inLeft[i], call.inRight[i], call.outLeft[i],
                call.outRight[i]);
    }
    for (int k = 0; k < 4; ++k)
        voice.outGain[k] = values.target[k];
}
