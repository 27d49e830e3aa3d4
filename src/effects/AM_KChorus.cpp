/*
 * Runs the modulated stereo effect one call at a time on a lane that carries its state between
 * calls. getProcessFunction picks a function by mode. Each one goes through startCall, which
 * advances the LFO and may end the call early, then turns the LFO into delays or all-pass gains,
 * designs the filter network and runs the samples. Chorus and phorus hand the sample loop to a
 * copy selected by gWidths, while the phaser runs its own here. finishCall must follow the
 * samples: it judges silence from the stored output and clears the reset flag that the earlier
 * steps read.
 */
#include "effects/AM_KChorus.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "effects/AM_EffectFrame.h"
#include "effects/ChorusLines.h"
#include "effects/EffectLanes.h"
#include "effects/KLineTaps.h"
#include "foundation/AM_math.h"
#include "foundation/KernelWidths.h"

namespace {

using FlagSet::kModulated;

// Indexed by the stored mode, so the order must match the Mode enum and the row's maximum of 2.
const ValueNameList kChorusModeNames[] = {{"Chorus"}, {"Phorus"}, {"Phaser"}};

using ChorusData = AM_KChorus::Data;
constexpr ModuleRow kChorusRows[AM_KChorus::kParams] = {
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 2, .flags = ParamFlag::kStructural},
              AM_FIELD(kData, ChorusData, mode), kChorusModeNames),
    moduleRow(1, {.key = "Cent", .name = "Center", .max = 100, .def = 20, .flags = kModulated},
              AM_FIELD(kData, ChorusData, center)),
    moduleRow(2, {.key = "Sped", .name = "Speed", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChorusData, speed)),
    moduleRow(3, {.key = "PhOff", .name = "Stereo", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChorusData, stereo)),
    moduleRow(4, {.key = "Dpth", .name = "Depth", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChorusData, depth)),
    moduleRow(5, {.key = "FeeB", .name = "Feedback", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, ChorusData, feedback)),
    moduleRow(6, {.key = "Mix", .name = "Mix", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChorusData, mix)),
    moduleRow(7, {.key = "LCut", .name = "LowCut Freq", .max = 100, .flags = kModulated},
              AM_FIELD(kData, ChorusData, lowCut)),
    moduleRow(8, {.key = "HCut", .name = "HiCut Freq", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, ChorusData, hiCut)),
    moduleRow(9, {.key = "Quad", .name = "Quad", .max = 100, .flags = kModulated},
              AM_FIELD(kData, ChorusData, quad)),
    moduleRow(10, {.key = "Qphs", .name = "QuadPhase", .max = 100, .def = 25, .flags = kModulated},
              AM_FIELD(kData, ChorusData, quadPhase)),
    moduleRow(11, {.key = "Leq", .name = "Low Boost dB", .min = -12, .max = 12, .flags = kModulated},
              AM_FIELD(kData, ChorusData, lowBoost)),
    moduleRow(12, {.key = "Heq", .name = "High Boost dB", .min = -12, .max = 12, .flags = kModulated},
              AM_FIELD(kData, ChorusData, highBoost)),
    moduleRow(13, {.key = "Plot",
                   .name = "Mag-Phase Plot",
                   .type = paramType(k_complex, k_layoutArray),
                   .max = 520,
                   .def = 2,
                   .flags = ParamFlag::kDisplayOnly}),
    moduleRow(14, {.key = "Q1", .name = "Q1", .max = 100}, AM_FIELD(kData, ChorusData, q1)),
    moduleRow(15, {.key = "Q2", .name = "Q2", .max = 100}, AM_FIELD(kData, ChorusData, q2)),
    moduleRow(16, {.key = "EQon", .name = "EQ", .type = k_int, .max = 1, .def = 1},
              AM_FIELD(kData, ChorusData, eqOn)),
};
static_assert(rowsInOrder(kChorusRows));

constexpr int32_t kChorusSilenceHold = 300; // quiet chunks of 16 samples
// The phaser feeds its chain's output back around four all-passes, which lose nothing: at a
// feedback of 1 the loop never decays and a note at its resonance grows without end. The loop
// stops just short of that.
constexpr float kMaxPhaserFeedback = 0.95f;
constexpr float kTwoPi = 6.28318548f;

// Folds by one cycle at most, so x must lie in [-1, 2). The callers add or subtract at most half a
// cycle to a value in [0, 1], which stays inside that.
float wrap(float x) {
    return x >= 1.0f ? x - 1.0f : x < 0.0f ? x + 1.0f : x;
}
// Triangle 1 -> 0 -> 1 over one cycle.
float tri(float x) {
    // For example, x = 1.25 wraps to 0.25 and gives |0.5 - 1| = 0.5.
    return std::fabs(2.0f * wrap(x) - 1.0f);
}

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
        // Forgetting the key forces a fresh design when the EQ is switched on again; otherwise an
        // unchanged key would leave the pass-through coefficients in place.
        ioLane.networkKept = 0;
        return;
    }
    const int reset = ioLane.resetFlag;
    // The enum puts the two quad low-passes last, so kQuadLowA doubles as the count of the four
    // feed and dry filters. Reordering Eq would break this.
    const int designed = inWithQuadLowpass ? AM_KChorus::kEqCount : AM_KChorus::kQuadLowA;
    // Everything the designs below depend on must be listed here, or a change to it would go
    // unnoticed. The last entry separates a four-filter design from a six-filter one.
    const float key[] = {inData.mix,
                         inData.lowCut,
                         inData.hiCut,
                         inData.lowBoost,
                         inData.highBoost,
                         inInverseRate,
                         inWithQuadLowpass ? 1.0f : 0.0f};
    static_assert(sizeof key == sizeof ChorusLane::networkKey);
    // A pending reset skips the shortcut even when the key matches, because the setters also take
    // the reset flag.
    if (reset == 0 && ioLane.networkKept != 0 &&
        std::equal(std::begin(key), std::end(key), ioLane.networkKey, AM_math::sameBits)) {
        // The same designs again would only clean the states.
        const int count = 4;
        for (int i = 0; i < designed; ++i)
            AM_math::flushDenormals(eq[i].state, &count);
        return;
    }
    ioLane.networkKept = 1;
    std::copy(std::begin(key), std::end(key), ioLane.networkKey);
    // The lift grows with the mix and stops at 6 dB: mix 25 gives 3, and mix 50 already reaches
    // the cap.
    const float u = std::min(inData.mix * 0.12f, 6.0f);
    const float cutSlope = 0.16f, cutGain = -24.0f, boostSlope = 0.375f;
    // Corners are note numbers. With lowCut 0 and hiCut 100 the feed shelves sit at 24.8 and 150
    // and the dry shelves at 38 and 136.8, so each dry corner lies 13.2 semitones above or below
    // its feed counterpart.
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
    // The low-pass follows hiCut 12 semitones below the feed's high corner and is held at note
    // 130, which it reaches at hiCut 92.
    const float quadNote = std::min(inData.hiCut + 50.0f - 12.0f, 130.0f), resonance = 0.71f;
    AM_Biquad::setLowpass(&quadNote, &resonance, nullptr, &eq[AM_KChorus::kQuadLowA], inInverseRate, reset,
                          0.0f);
    AM_Biquad::setLowpass(&quadNote, &resonance, nullptr, &eq[AM_KChorus::kQuadLowB], inInverseRate, reset,
                          0.0f);
}

// The common start of every call. False when the call is over (no memory, or gated).
bool startCall(ChorusLane &ioLane, const ChorusData &inData, const EffectFrame::StereoSpan &inSpan,
               int inChunks, const AM_RenderContext &inContext) {
    if (!ioLane.delayMemory) {
        EffectFrame::logOnce(ioLane.loggedNoMemory, "myData->WaveTables is NULL");
        EffectFrame::passThrough(inSpan);
        return false;
    }
    // The LFO moves before the silence gate, so it keeps running while the lane is gated. With
    // chunks of 16 samples, speed 50 adds 9.6 / sampleRate per chunk, which is 0.6 cycles per
    // second; the range is 0.1 to 1.1.
    ioLane.lfoPhase += (inData.speed * 0.01f * 16.0f + 1.6f) * float(inChunks) / inContext.sampleRate;
    if (ioLane.lfoPhase >= 1.0f)
        ioLane.lfoPhase -= 1.0f;
    // Written as a negated range test so that a NaN phase also lands here and restarts at 0, as
    // does a phase that one subtraction could not bring back.
    if (!(ioLane.lfoPhase >= 0.0f && ioLane.lfoPhase < 1.0f))
        ioLane.lfoPhase = 0.0f;
    // Once the hold has passed, quiet input ends the call with written silence, and the first
    // input that is not quiet reopens the lane. A call that ends here skips finishCall, so a
    // pending reset stays pending.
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

// The silence count is in chunks of 16 samples, so the hold lasts 4800 samples at every call size.
void finishCall(ChorusLane &ioLane, int inSamples) {
    const float *o = ioLane.output;
    // Only the last output sample of each side is tested, so the lane's output must be stored
    // before this runs. The division is whole: fewer samples than a chunk add nothing to the
    // count.
    ioLane.silenceCount = std::fabs(o[1]) + std::fabs(o[3]) >= EffectFrame::kQuietSum
                              ? 0
                              : ioLane.silenceCount + inSamples / kChunkSamples;
    ioLane.resetFlag = 0;
    EffectFrame::clean(ioLane.output, 4);
}

// Chorus and phorus: the lines' delays, the network's designs, then the samples in the copy the
// process runs.
template <bool Phorus>
void processLines(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    ChorusLane &lane = *static_cast<ChorusLane *>(inEntry->voiceState);
    const ChorusData &data = *static_cast<const ChorusData *>(inEntry->data);
    const EffectFrame::StereoSpan span = EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext);
    if (!startCall(lane, data, span, *inCount, *inContext))
        return;

    // The centre delay runs from 2 to 10 ms, and the sweep adds up to 80 % of it on top, never
    // below it. At the defaults c = 3.6 and d = 1.44, so the delays move between 3.6 and 5.04 ms.
    const float c = data.center * 0.08f + 2.0f;
    const float d = data.depth * 0.01f * c * 0.8f;
    // Left and right sit s ahead of and behind the LFO. Stereo 50 puts them half a cycle apart, so
    // one rises as the other falls; at 100 they are a whole cycle apart and coincide again.
    const float s = data.stereo * 0.005f, q = data.quadPhase * 0.005f;
    const float t1 = tri(lane.lfoPhase + s), t2 = tri(lane.lfoPhase - s);
    // The last two lines feed the first triangles through tri again, so they sweep twice per LFO
    // cycle. With t1 = 0.5 and q = 0.125, the third line gets tri(0.625) = 0.25.
    const float ms[AM_KChorus::kLines] = {c + d * t1, c + d * t2, c + d * tri(t1 + q), c + d * tri(t2 - q)};
    AM_DelayTap tapRecords[AM_KChorus::kLines];
    for (int k = 0; k < AM_KChorus::kLines; ++k)
        AM_DelayLine::setDelayMs(&lane.lines[k], &tapRecords[k], &ms[k], 1.0f, inContext->sampleRate,
                                 lane.resetFlag);
    // The delays and the network must both be ready before run, and both read resetFlag, which
    // finishCall clears at the end.
    designNetwork(lane, data, inContext->inverseSampleRate, true);
    const AM_KChorus::LinesRun run =
        ChorusCopies::gWidths.wide() ? AM_KChorus::linesAvx2(Phorus) : AM_KChorus::lines(Phorus);
    run(lane, tapRecords, data, span, inContext->sampleRate);
    finishCall(lane, span.samples);
}

// The phaser's first-order all-pass stage y = g (x - y_previous) + x_previous over lanes {left,
// right}, memories {x_previous, y_previous}.
inline Float4 allpassStage(Float4 inX, Float4 inG, Float4 *ioState) {
    // Both memories must be read before they are overwritten. The gain is 1 at every frequency
    // while the phase turns: a constant input comes out unchanged, and a sample-by-sample
    // alternation comes out inverted. Stability needs |g| below 1.
    const Float4 y = inG * (inX - ioState[1]) + ioState[0];
    ioState[0] = inX;
    ioState[1] = y;
    return y;
}

// AM_KChorus::limitRunaway in every lane. A NaN fails the test and passes on as before.
inline Float4 limitRunawayLanes(Float4 inX) {
    constexpr float kKnee = AM_KChorus::kRunawayKnee, kRange = AM_KChorus::kRunawayRange;
    const Float4 a = abs(inX);
    // Capping the excess at 2 x kRange stops the parabola at its top, where its slope is 0; beyond
    // that it would bend down again. With knee 1 and range 0.5, an input of 1.5 gives 1 + 0.5 -
    // 0.125 = 1.375, and 2 or more gives 1.5.
    const Float4 over = min(a - kKnee, Float4(2.0f * kRange));
    const Float4 sign = inX & Float4::fromBits(0x80000000u);
    const Float4 limited = (kKnee + (over - over * over * (0.25f / kRange))) | sign;
    return select(a > kKnee, limited, inX);
}

} // namespace

KernelWidths ChorusCopies::gWidths("Chorus: the lines (SSE2 or AVX2)", SimdWidth::kAvx2);

// Gives the baseline instantiations; processLines asks linesAvx2 instead when gWidths reports the
// wide copy.
AM_KChorus::LinesRun AM_KChorus::lines(bool inPhorus) {
    return inPhorus ? &runChorusLines<true> : &runChorusLines<false>;
}

AM_KChorus::AM_KChorus(AM_AudioMan *inAudioMan, const char *inName) : LaneModule(inAudioMan, inName) {
    setup(AM_Type_Switchable | AM_Type_AudioModule, kParams, 1, 0, 0);
    myPlot.curves = 2;
    myPlot.points = kPlotPoints;
    // Equal frequency ratios from 20 Hz at j = 0 to 20 kHz at the last point: the factor of 1000
    // is spread over 63 steps of about 1.116 each.
    for (int j = 0; j < kPlotPoints; ++j)
        myPlotFrequencies[j] =
            20.0f * powf(2.0f, float(j) * logf(1000.0f) / logf(2.0f) / float(kPlotPoints - 1));
}

// silenceHold has no parameter row, so it is filled in here. The lanes are set up even when there
// is no data block.
void AM_KChorus::initData(AM_RenderContext *) {
    if (auto *data = static_cast<ChorusData *>(myData))
        data->silenceHold = kChorusSilenceHold;
    setUpLanes();
}

ModuleTable AM_KChorus::moduleTable() {
    return kChorusRows;
}

// Choosing a function also resets the module, so a new mode does not carry on from the previous
// one's state. Missing data or a mode other than 1 or 2 falls back to chorus.
ModuleProcessFn AM_KChorus::getProcessFunction(AM_RenderContext *inContext) {
    reset(inContext);
    const auto *data = static_cast<const ChorusData *>(myData);
    const int32_t mode = data ? data->mode : kChorus;
    return mode == kPhorus ? &processPhorus : mode == kPhaser ? &processPhaser : &processChorus;
}

// Goes through the vector form, so a single value is bounded by exactly the law the phaser loop
// uses.
float AM_KChorus::limitRunaway(float inX) {
    return limitRunawayLanes(Float4::first(inX)).first();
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
    // The distance to note 155 or to note 20, whichever is nearer, bounds the sweep, so base +
    // range never passes 155. Center 20 and depth 50 give base 76 and range 28, a sweep from 76 to
    // 104; center 100 leaves at most 15.
    const float range = std::min(155.0f - base, base - 20.0f) * data.depth * 0.01f;
    const float s = data.stereo * 0.005f;
    const float notes[2] = {base + range * tri(lane.lfoPhase + s), base + range * tri(lane.lfoPhase - s)};
    float g[2];
    for (int i = 0; i < 2; ++i) {
        const float w = kTwoPi * 110.0f * AM_math::fastExp2((notes[i] - 69.0f) / 12.0f) / sr;
        // Holding the angle below 1 keeps g between -1 and about 0.554, which the all-pass stages
        // need to stay stable. Note 69 at 48 kHz gives w = 0.0144 and g = -0.9856.
        g[i] = tanf(std::min(w, 0.999f)) - 1.0f;
    }
    const int samples = span.samples;
    const float factor = data.quadPhase * 0.02f + 0.5f;
    AM_DelayTap tapRecords[2];
    for (int k = 0; k < 2; ++k)
        AM_DelayLine::setDelayFromNote(&lane.lines[k], &tapRecords[k], &notes[k], factor, sr, lane.resetFlag);
    KLineTaps<2> taps(lane.lines, tapRecords, samples);
    // Must come before the chain is loaded into z, or the old memories would sound on after a
    // reset.
    if (lane.resetFlag != 0)
        std::fill(lane.chain, lane.chain + 18, 0.0f);
    OutputBlocker blocker = loadOutput(lane);
    designNetwork(lane, data, inContext->inverseSampleRate, false);

    const Float4 fb = std::clamp(data.feedback * 0.01f, -kMaxPhaserFeedback, kMaxPhaserFeedback);
    const Float4 m = data.mix * 0.01f, a = data.quad * 0.01f;
    // A pole at this value decays at nearly the same speed per second at any rate; at 48 kHz it is
    // 0.997375.
    const Float4 k = 1.0f - 126.0f / sr;
    // The two chains as lanes {left, right}: z[v] holds chain[v] and chain[9 + v], the last output
    // (v = 0), then stage j's memories (v = 1 + 2 j and 2 + 2 j).
    Float4 z[9];
    for (int v = 0; v < 9; ++v)
        z[v] = Float4(lane.chain[v], lane.chain[9 + v], 0.0f, 0.0f);
    const Float4 gains(g[0], g[1], 0.0f, 0.0f);
    ChorusNetwork network(lane.eq);
    for (int i = 0; i < samples; ++i) {
        const Float4 r = taps.read();
        const Float4 n = network.run(span.inL[i], span.inR[i]);
        // The feedback is the previous sample's limited output, so the loop holds one sample of
        // delay. The stages then use z[1..2], z[3..4], z[5..6] and z[7..8] in turn.
        Float4 h = z[0] * fb + n;
        for (int j = 0; j < 4; ++j)
            h = allpassStage(h, gains, &z[1 + 2 * j]);
        // Limiting before the value is kept means that both the next feedback and the delay lines
        // receive the bounded signal.
        h = limitRunawayLanes(h);
        z[0] = h;
        taps.write(h, k);
        taps.advance();
        // Quad sets how much of the delayed signal is subtracted; at 0 the wet signal is the chain
        // alone. The difference can exceed the chain's own bound, so it is limited again.
        const Float4 wet = limitRunawayLanes(h - a * AM_simd::shuffle<1, 0, 1, 0>(r, r));
        mixOut(blocker, AM_simd::highHalves(n, n), wet, m, k, &span.outL[i], &span.outR[i]);
    }
    network.store();
    taps.store();
    // Must precede finishCall, which reads lane.output for its silence test.
    storeOutput(lane, blocker);
    finishCall(lane, samples);
    for (int v = 0; v < 9; ++v) {
        alignas(16) float lanes[4];
        z[v].store(lanes);
        // Only lanes 0 and 1 belong to the chains. The upper two also pick up the network's other
        // outputs during the loop and are dropped here, starting from 0 again at the next call.
        lane.chain[v] = lanes[0];
        lane.chain[9 + v] = lanes[1];
    }
    EffectFrame::clean(lane.chain, 18);
}
