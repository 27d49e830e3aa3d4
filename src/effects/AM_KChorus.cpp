#include "effects/AM_KChorus.h"

#include <algorithm>
#include <cmath>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "effects/AM_EffectFrame.h"
#include "effects/EffectLanes.h"
#include "effects/KLineTap.h"
#include "foundation/AM_math.h"

namespace {

using FlagSet::kModulated;

const ValueNameList kChorusModeNames[] = {{"Chorus"}, {"Phorus"}, {"Phaser"}};

using ChorusData = AM_KChorus::Data;
constexpr ModuleRow kChorusRows[AM_KChorus::kParams] = {
    moduleRow(0,
              {.key = "Mode",
               .name = "Mode",
               .type = k_int,
               .min = 0,
               .max = 2,
               .def = 0,
               .flags = ParamFlag::kStructural},
              AM_FIELD(kData, ChorusData, mode), kChorusModeNames),
    moduleRow(1, {.key = "Cent", .name = "Center", .min = 0, .max = 100, .def = 20, .flags = kModulated},
              AM_FIELD(kData, ChorusData, center)),
    moduleRow(2, {.key = "Sped", .name = "Speed", .min = 0, .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChorusData, speed)),
    moduleRow(3, {.key = "PhOff", .name = "Stereo", .min = 0, .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChorusData, stereo)),
    moduleRow(4, {.key = "Dpth", .name = "Depth", .min = 0, .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChorusData, depth)),
    moduleRow(5, {.key = "FeeB", .name = "Feedback", .min = -100, .max = 100, .def = 0, .flags = kModulated},
              AM_FIELD(kData, ChorusData, feedback)),
    moduleRow(6, {.key = "Mix", .name = "Mix", .min = 0, .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChorusData, mix)),
    moduleRow(7, {.key = "LCut", .name = "LowCut Freq", .min = 0, .max = 100, .def = 0, .flags = kModulated},
              AM_FIELD(kData, ChorusData, lowCut)),
    moduleRow(8, {.key = "HCut", .name = "HiCut Freq", .min = 0, .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, ChorusData, hiCut)),
    moduleRow(9, {.key = "Quad", .name = "Quad", .min = 0, .max = 100, .def = 0, .flags = kModulated},
              AM_FIELD(kData, ChorusData, quad)),
    moduleRow(10, {.key = "Qphs", .name = "QuadPhase", .min = 0, .max = 100, .def = 25, .flags = kModulated},
              AM_FIELD(kData, ChorusData, quadPhase)),
    moduleRow(11,
              {.key = "Leq", .name = "Low Boost dB", .min = -12, .max = 12, .def = 0, .flags = kModulated},
              AM_FIELD(kData, ChorusData, lowBoost)),
    moduleRow(12,
              {.key = "Heq", .name = "High Boost dB", .min = -12, .max = 12, .def = 0, .flags = kModulated},
              AM_FIELD(kData, ChorusData, highBoost)),
    moduleRow(13, {.key = "Plot",
                   .name = "Mag-Phase Plot",
                   .type = paramType(k_complex, k_layoutArray),
                   .min = 0,
                   .max = 520,
                   .def = 2,
                   .flags = ParamFlag::kDisplayOnly}),
    moduleRow(14, {.key = "Q1", .name = "Q1", .min = 0, .max = 100, .def = 0},
              AM_FIELD(kData, ChorusData, q1)),
    moduleRow(15, {.key = "Q2", .name = "Q2", .min = 0, .max = 100, .def = 0},
              AM_FIELD(kData, ChorusData, q2)),
    moduleRow(16, {.key = "EQon", .name = "EQ", .type = k_int, .min = 0, .max = 1, .def = 1},
              AM_FIELD(kData, ChorusData, eqOn)),
};
static_assert(rowsInOrder(kChorusRows));

constexpr int32_t kChorusSilenceHold = 300; // quiet chunks of 16 samples
// The phaser feeds its chain's output back around four all-passes, which lose nothing: at a
// feedback of 1 the loop never decays and a note at its resonance grows without end. The loop
// stops just short of that.
constexpr float kMaxPhaserFeedback = 0.95f;
constexpr float kTwoPi = 6.28318548f;

float wrap(float x) {
    return x >= 1.0f ? x - 1.0f : x < 0.0f ? x + 1.0f : x;
}
// Triangle 1 -> 0 -> 1 over one cycle.
float tri(float x) {
    return std::fabs(2.0f * wrap(x) - 1.0f);
}

using ChorusLane = AM_KChorus::Lane;

void passThroughFilter(AM_Biquad &ioFilter) {
    ioFilter = AM_Biquad{};
    ioFilter.coefficient[AM_Biquad::kB0] = 1.0f;
}

// The feed and dry network: low and high cut of what enters the lines, shelves on the dry signal
// (raised with the mix so the dry part does not thin out), and the low-pass of the quad voices.
void designNetwork(ChorusLane &ioLane, const ChorusData &inData, float inInverseRate,
                   bool inWithQuadLowpass) {
    AM_Biquad *eq = ioLane.eq;
    if (inData.eqOn == 0) {
        for (int i = 0; i < AM_KChorus::kEqCount; ++i)
            passThroughFilter(eq[i]);
        return;
    }
    const int reset = ioLane.resetFlag;
    const float u = std::min(inData.mix * 0.12f, 6.0f);
    const float cutSlope = 0.16f, cutGain = -24.0f, boostSlope = 0.375f;
    const float feedLowNote = inData.lowCut + 38.0f - 13.2f, feedHighNote = inData.hiCut + 50.0f;
    const float dryLowNote = inData.lowCut + 38.0f, dryHighNote = inData.hiCut + 50.0f - 13.2f;
    const float dryLowGain = u + inData.lowBoost, dryHighGain = u + inData.highBoost;
    AM_Biquad::setLowShelf(&feedLowNote, &cutSlope, &cutGain, &eq[AM_KChorus::kFeedLow], inInverseRate, reset,
                           0.0f);
    AM_Biquad::setHighShelf(&feedHighNote, &cutSlope, &cutGain, &eq[AM_KChorus::kFeedHigh], inInverseRate,
                            reset, 0.0f);
    AM_Biquad::setLowShelf(&dryLowNote, &boostSlope, &dryLowGain, &eq[AM_KChorus::kDryLow], inInverseRate,
                           reset, 0.0f);
    AM_Biquad::setHighShelf(&dryHighNote, &boostSlope, &dryHighGain, &eq[AM_KChorus::kDryHigh], inInverseRate,
                            reset, 0.0f);
    if (!inWithQuadLowpass)
        return;
    const float quadNote = std::min(inData.hiCut + 50.0f - 12.0f, 130.0f), resonance = 0.71f;
    AM_Biquad::setLowpass(&quadNote, &resonance, nullptr, &eq[AM_KChorus::kQuadLowA], inInverseRate, reset,
                          0.0f);
    AM_Biquad::setLowpass(&quadNote, &resonance, nullptr, &eq[AM_KChorus::kQuadLowB], inInverseRate, reset,
                          0.0f);
}

// Feed (fL, fR) = C(A(x)) and dry (dL, dR) = D(B(x)); the designs never ramp here.
struct NetworkOut {
    float feedL, feedR, dryL, dryR;
};
inline NetworkOut runChorusNetwork(AM_Biquad *ioEq, float inL, float inR) {
    AM_Biquad &a = ioEq[AM_KChorus::kFeedLow], &c = ioEq[AM_KChorus::kFeedHigh];
    AM_Biquad &b = ioEq[AM_KChorus::kDryLow], &d = ioEq[AM_KChorus::kDryHigh];
    return {c.processSample(0, a.processSample(0, inL)), c.processSample(1, a.processSample(1, inR)),
            d.processSample(0, b.processSample(0, inL)), d.processSample(1, b.processSample(1, inR))};
}

// The output DC blocker: out = o - o_previous + k * out_previous, per channel.
struct OutputBlocker {
    float lastL, outL, lastR, outR;
    void run(float inL, float inR, float inK, float *outLeft, float *outRight) {
        outL = inL - lastL + inK * outL;
        lastL = inL;
        outR = inR - lastR + inK * outR;
        lastR = inR;
        *outLeft = outL;
        *outRight = outR;
    }
};

// The common start of every call. False when the call is over (no memory, or gated).
bool startCall(ChorusLane &ioLane, const ChorusData &inData, const EffectFrame::StereoSpan &inSpan,
               int inChunks, const AM_RenderContext &inContext) {
    if (!ioLane.delayMemory) {
        EffectFrame::logOnce(ioLane.loggedNoMemory, "myData->WaveTables is NULL");
        EffectFrame::passThrough(inSpan);
        return false;
    }
    ioLane.lfoPhase += (inData.speed * 0.01f * 16.0f + 1.6f) * float(inChunks) / inContext.sampleRate;
    if (ioLane.lfoPhase >= 1.0f)
        ioLane.lfoPhase -= 1.0f;
    if (!(ioLane.lfoPhase >= 0.0f && ioLane.lfoPhase < 1.0f))
        ioLane.lfoPhase = 0.0f;
    if (ioLane.silenceCount > inData.silenceHold) {
        if (!EffectFrame::isQuiet(inSpan)) {
            ioLane.silenceCount = 0;
        } else {
            EffectFrame::writeSilence(inSpan);
            return false;
        }
    }
    return true;
}

void loadOutput(const ChorusLane &inLane, OutputBlocker *outBlocker) {
    if (inLane.resetFlag != 0)
        *outBlocker = {};
    else
        *outBlocker = {inLane.output[0], inLane.output[1], inLane.output[2], inLane.output[3]};
}

// The silence count is in chunks of 16 samples, so the hold lasts 4800 samples at every call size.
void finishCall(ChorusLane &ioLane, const OutputBlocker &inBlocker, KLineTap *ioTaps, int inLines,
                int inSamples) {
    ioLane.silenceCount = std::fabs(inBlocker.outL) + std::fabs(inBlocker.outR) >= EffectFrame::kQuietSum
                              ? 0
                              : ioLane.silenceCount + inSamples / kChunkSamples;
    ioLane.resetFlag = 0;
    for (int k = 0; k < inLines; ++k)
        ioTaps[k].store();
    ioLane.output[0] = inBlocker.lastL;
    ioLane.output[1] = inBlocker.outL;
    ioLane.output[2] = inBlocker.lastR;
    ioLane.output[3] = inBlocker.outR;
    EffectFrame::clean(ioLane.output, 4);
}

// Chorus and phorus share everything but the per-sample line arithmetic.
template <bool Phorus>
void processLines(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    ChorusLane &lane = *static_cast<ChorusLane *>(inEntry->voiceState);
    const ChorusData &data = *static_cast<const ChorusData *>(inEntry->data);
    const EffectFrame::StereoSpan span = EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext);
    if (!startCall(lane, data, span, *inCount, *inContext))
        return;

    const float c = data.center * 0.08f + 2.0f;
    const float d = data.depth * 0.01f * c * 0.8f;
    const float s = data.stereo * 0.005f, q = data.quadPhase * 0.005f;
    const float t1 = tri(lane.lfoPhase + s), t2 = tri(lane.lfoPhase - s);
    const float ms[AM_KChorus::kLines] = {c + d * t1, c + d * t2, c + d * tri(t1 + q), c + d * tri(t2 - q)};
    const int samples = span.samples;
    KLineTap taps[AM_KChorus::kLines];
    for (int k = 0; k < AM_KChorus::kLines; ++k) {
        taps[k].line = &lane.lines[k];
        taps[k].fadeStep = 1.0f / float(samples);
        AM_DelayLine::setDelayMs(&lane.lines[k], &taps[k].tap, &ms[k], 1.0f, inContext->sampleRate,
                                 lane.resetFlag);
    }
    designNetwork(lane, data, inContext->inverseSampleRate, true);
    OutputBlocker blocker;
    loadOutput(lane, &blocker);

    const float fb = data.feedback * 0.01f, m = data.mix * 0.01f, a = data.quad * 0.01f;
    const float k = 1.0f - 126.0f / inContext->sampleRate;
    AM_Biquad &e = lane.eq[AM_KChorus::kQuadLowA], &f = lane.eq[AM_KChorus::kQuadLowB];
    for (int i = 0; i < samples; ++i) {
        const float y1 = taps[0].read(), y2 = taps[1].read(), y3 = taps[2].read(), y4 = taps[3].read();
        const NetworkOut n = runChorusNetwork(lane.eq, span.inL[i], span.inR[i]);
        const float qL = f.processSample(0, e.processSample(0, y3));
        const float qR = f.processSample(1, e.processSample(1, y4));
        float wetL, wetR;
        if constexpr (Phorus) {
            const float e1 = n.feedL - fb * y1, e2 = n.feedR - fb * y2;
            const float e3 = n.feedL - fb * qL, e4 = n.feedR - fb * qR;
            taps[0].write(e1, k);
            taps[1].write(e2, k);
            taps[2].write(e3, k);
            taps[3].write(e4, k);
            wetL = (fb * e1 + y1) - a * (fb * e4 + qR);
            wetR = (fb * e2 + y2) - a * (fb * e3 + qL);
        } else {
            taps[0].write(fb * y1 + n.feedL, k);
            taps[1].write(fb * y2 + n.feedR, k);
            taps[2].write(fb * qL + n.feedL, k);
            taps[3].write(fb * qR + n.feedR, k);
            wetL = y1 - a * qR;
            wetR = y2 - a * qL;
        }
        for (KLineTap &t : taps)
            t.advance();
        blocker.run(n.dryL + m * (wetL - n.dryL), n.dryR + m * (wetR - n.dryR), k, &span.outL[i],
                    &span.outR[i]);
    }
    finishCall(lane, blocker, taps, AM_KChorus::kLines, samples);
}

// One first-order all-pass stage y = g (x - y_previous) + x_previous, state {x_previous, y_previous}.
inline float allpassStage(float inX, float inG, float *ioState) {
    const float y = inG * (inX - ioState[1]) + ioState[0];
    ioState[0] = inX;
    ioState[1] = y;
    return y;
}

// chain[0] is the chain's last output, chain[1 + 2 j] and chain[2 + 2 j] stage j's memories.
inline float runChain(float inX, float inG, float *ioChain) {
    float x = inX;
    for (int j = 0; j < 4; ++j)
        x = allpassStage(x, inG, ioChain + 1 + 2 * j);
    x = AM_KChorus::limitRunaway(x);
    ioChain[0] = x;
    return x;
}

} // namespace

AM_KChorus::AM_KChorus(AM_AudioMan *inAudioMan, const char *inName) : LaneModule(inAudioMan, inName) {
    setup(AM_Type_Switchable | AM_Type_AudioModule, kParams, 1, 0, 0);
    myPlot.curves = 2;
    myPlot.points = kPlotPoints;
    for (int j = 0; j < kPlotPoints; ++j)
        myPlotFrequencies[j] =
            20.0f * powf(2.0f, float(j) * logf(1000.0f) / logf(2.0f) / float(kPlotPoints - 1));
}

void AM_KChorus::initData(AM_RenderContext *) {
    if (auto *data = static_cast<ChorusData *>(myData))
        data->silenceHold = kChorusSilenceHold;
    setUpLanes();
}

ModuleTable AM_KChorus::moduleTable() {
    return kChorusRows;
}

ModuleProcessFn AM_KChorus::getProcessFunction(AM_RenderContext *inContext) {
    reset(inContext);
    const auto *data = static_cast<const ChorusData *>(myData);
    const int32_t mode = data ? data->mode : kChorus;
    return mode == kPhorus ? &processPhorus : mode == kPhaser ? &processPhaser : &processChorus;
}

float AM_KChorus::limitRunaway(float inX) {
    const float a = std::fabs(inX);
    // A NaN fails the test and passes on as before.
    if (!(a > kRunawayKnee))
        return inX;
    const float over = std::min(a - kRunawayKnee, 2.0f * kRunawayRange);
    return std::copysign(kRunawayKnee + (over - over * over * (0.25f / kRunawayRange)), inX);
}

void AM_KChorus::processChorus(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    processLines<false>(inStart, inCount, inEntry, inContext);
}

void AM_KChorus::processPhorus(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    processLines<true>(inStart, inCount, inEntry, inContext);
}

void AM_KChorus::processPhaser(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    ChorusLane &lane = *static_cast<ChorusLane *>(inEntry->voiceState);
    const ChorusData &data = *static_cast<const ChorusData *>(inEntry->data);
    const EffectFrame::StereoSpan span = EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext);
    if (!startCall(lane, data, span, *inCount, *inContext))
        return;

    const float sr = inContext->sampleRate;
    const float base = data.center * 0.8f + 60.0f;
    const float range = std::min(155.0f - base, base - 20.0f) * data.depth * 0.01f;
    const float s = data.stereo * 0.005f;
    const float notes[2] = {base + range * tri(lane.lfoPhase + s), base + range * tri(lane.lfoPhase - s)};
    float g[2];
    for (int i = 0; i < 2; ++i) {
        const float w = kTwoPi * 110.0f * AM_math::fastExp2((notes[i] - 69.0f) / 12.0f) / sr;
        g[i] = tanf(std::min(w, 0.999f)) - 1.0f;
    }
    const int samples = span.samples;
    const float factor = data.quadPhase * 0.02f + 0.5f;
    KLineTap taps[2];
    for (int k = 0; k < 2; ++k) {
        taps[k].line = &lane.lines[k];
        taps[k].fadeStep = 1.0f / float(samples);
        AM_DelayLine::setDelayFromNote(&lane.lines[k], &taps[k].tap, &notes[k], factor, sr, lane.resetFlag);
    }
    if (lane.resetFlag != 0)
        std::fill(lane.chain, lane.chain + 18, 0.0f);
    OutputBlocker blocker;
    loadOutput(lane, &blocker);
    designNetwork(lane, data, inContext->inverseSampleRate, false);

    const float fb = std::clamp(data.feedback * 0.01f, -kMaxPhaserFeedback, kMaxPhaserFeedback);
    const float m = data.mix * 0.01f, a = data.quad * 0.01f;
    const float k = 1.0f - 126.0f / sr;
    float *chain1 = lane.chain, *chain2 = lane.chain + 9;
    for (int i = 0; i < samples; ++i) {
        const float r1 = taps[0].read(), r2 = taps[1].read();
        const NetworkOut n = runChorusNetwork(lane.eq, span.inL[i], span.inR[i]);
        const float h1 = runChain(chain1[0] * fb + n.feedL, g[0], chain1);
        const float h2 = runChain(chain2[0] * fb + n.feedR, g[1], chain2);
        taps[0].write(h1, k);
        taps[1].write(h2, k);
        taps[0].advance();
        taps[1].advance();
        const float wetL = limitRunaway(h1 - a * r2), wetR = limitRunaway(h2 - a * r1);
        blocker.run(n.dryL + m * (wetL - n.dryL), n.dryR + m * (wetR - n.dryR), k, &span.outL[i],
                    &span.outR[i]);
    }
    finishCall(lane, blocker, taps, 2, samples);
    EffectFrame::clean(lane.chain, 18);
}
