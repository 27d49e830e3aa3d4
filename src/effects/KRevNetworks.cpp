// The two networks of the grid reverb and the frame every call shares. Both run their comb and
// diffuser lines four at a time in SSE registers, over lines laid side by side in memory (one
// vector store writes four lines); each lane does exactly the operations of the one-line-at-a-time
// form, in the same order, so both give the same bits. The delay times of the sixteen lines are
// set in the same lanes, and a quad whose four times stand still skips the new reader altogether.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "effects/AM_EffectFrame.h"
#include "effects/AM_KRev.h"
#include "effects/KRevGains.h"
#include "effects/KRevLanes.h"
#include "effects/KRevPassBodies.h"
#include "effects/ReverbLines.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "foundation/KernelWidths.h"

using AM_simd::Float4;
using AM_simd::Int4;
namespace KRevLanes {
namespace {

constexpr float kQuiet = 1e-5f;

// 1 at phase 0, 0 at phase 1, over one wrap of [0, 2): at inPhase plus each of the four quarter
// offsets (0, 0.5, 1, 1.5) that the lines' modulations use, one lane each.
Float4 triangles(float inPhase) {
    Float4 phase = Float4(inPhase) + Float4(0.0f, 0.5f, 1.0f, 1.5f);
    phase = select(phase >= 2.0f, phase - 2.0f, phase);
    return abs(phase - 1.0f);
}

// How far a modulation phase moves in a call of inCount chunks.
float phaseStep(float inRate, int inCount, float inSampleRate) {
    return (16.0f * inRate + 1.6f) * float(inCount) / inSampleRate;
}

void advance(float &ioPhase, float inStep) {
    ioPhase += inStep;
    if (ioPhase >= 2.0f)
        ioPhase -= 2.0f;
}

constexpr std::array<FadeRamp, kChunksPerBlock> makeFadeRamps() {
    std::array<FadeRamp, kChunksPerBlock> ramps{};
    for (int c = 0; c < kChunksPerBlock; ++c) {
        const float step = 1.0f / float(kChunkSamples * (c + 1));
        float fade = 0.0f;
        for (int i = 0; i <= kChunkSamples * (c + 1); ++i) {
            for (float &lane : ramps[size_t(c)].at[i])
                lane = fade;
            fade += step;
        }
    }
    return ramps;
}
constexpr std::array<FadeRamp, kChunksPerBlock> kFadeRamps = makeFadeRamps();
static_assert(kFadeRamps[0].at[kChunkSamples][0] == 1.0f && kFadeRamps[3].at[kBlockSamples][3] == 1.0f);

// The ramp of a call of inSamples samples, or null when no ramp has that length.
const FadeRamp *fadeRamp(int inSamples) {
    if (inSamples <= 0 || inSamples > kBlockSamples || inSamples % kChunkSamples != 0)
        return nullptr;
    return &kFadeRamps[size_t(inSamples / kChunkSamples - 1)];
}

float inputSum(const ReverbStereoIO &inIO) {
    // Input of zeros only (either sign) sums to +0: the usual case while the gate is closed. (Under
    // denormals-as-zero a subnormal counts as zero here: its sum is far below the gate all the same.)
    Float4 any = Float4::zero();
    int k = 0;
    for (; k + 4 <= inIO.samples; k += 4)
        any = any | (Float4::loadUnaligned(inIO.inL + k) | Float4::loadUnaligned(inIO.inR + k));
    if (k == inIO.samples && signBits((any & Float4::fromBits(0x7FFFFFFFu)) != Float4::zero()) == 0)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < inIO.samples; ++i)
        sum += fabsf(inIO.inL[i]) + fabsf(inIO.inR[i]);
    return sum;
}

// The comb feedback gains, each taken again only when its time or the feedback moved (the times
// compared by their bits).
void combGains(KRevVoiceState &ioLane, float inFeedback, float *outGain) {
    const bool feedbackMoved = !AM_math::sameBits(inFeedback, ioLane.combGainFeedback);
    ioLane.combGainFeedback = inFeedback;
    alignas(16) float periods[8];
    std::memcpy(periods, ioLane.quads[0].period, sizeof(float) * 4);
    std::memcpy(periods + 4, ioLane.quads[1].period, sizeof(float) * 4);
    unsigned moved = feedbackMoved ? 0xFFu : 0u;
    for (int k = 0; k < 8 && !feedbackMoved; ++k)
        moved |= AM_math::sameBits(periods[k], ioLane.combGainPeriod[k]) ? 0u : 1u << k;
    if (moved != 0) {
        std::memcpy(ioLane.combGainPeriod, periods, sizeof periods);
        KRevGains::keepBase(ioLane.gainBase, inFeedback);
        KRevGains::gains(ioLane.gainBase, periods, moved, ioLane.combGain);
    }
    std::memcpy(outGain, ioLane.combGain, sizeof ioLane.combGain);
}

// The damping low-pass coefficient, taken again only when the damping or the rate moved.
float dampCoefficient(KRevVoiceState &ioLane, float inDamp, float inRate) {
    if (AM_math::sameBits(inDamp, ioLane.dampFrom) && AM_math::sameBits(inRate, ioLane.dampRate) &&
        inRate != 0.0f)
        return ioLane.dampA;
    float w = 13048.14f * (1.35f - inDamp) / inRate;
    if (w > std::numbers::pi_v<float>)
        w = std::numbers::pi_v<float>;
    const float c = cosf(w);
    float a = (2.0f - c) - sqrtf((2.0f - c) * (2.0f - c) - 1.0f);
    if (inDamp < 0.25f)
        a *= 4.0f * inDamp;
    ioLane.dampFrom = inDamp;
    ioLane.dampRate = inRate;
    ioLane.dampA = a;
    return a;
}

// AM_DelayLine::setDelayMs for the pre-delay line. With its time standing still and no reset (true)
// the line's reader is the call's tap as it is, and outTap gets only the write gain to reach (the run
// starts from the line alone: ReverbLineRun::beginOnReader). The kit's flushes find nothing to
// change there: the line was flushed as the last call stored its tap, and nothing touched it since.
bool setPreDelay(AM_DelayLine &ioLine, AM_DelayTap &outTap, const float &inMs, float inRate, int inReset) {
    float seconds = inMs * 0.001f * 1.0f;
    if (!(seconds > 1e-4f))
        seconds = 1e-4f;
    if (inReset != 0 || seconds < ioLine.period || seconds > ioLine.period) {
        AM_DelayLine::setDelayMs(&ioLine, &outTap, &inMs, 1.0f, inRate, inReset);
        return false;
    }
    outTap.gainTarget = ioLine.level > 1.0f ? 1.0f / ioLine.level : 1.0f;
    return true;
}

// The rate a call runs at: the context's, or 48 kHz where the context leaves it unset.
float runRate(float inContextRate) {
    return inContextRate > 0.0f ? inContextRate : 48000.0f;
}

// The key a call's set-up is kept under (KRevCallSetUp): the thirteen settings from dry on, the
// context's rate, the chunk count, and 1 in the kept flag's place.
struct SetUpKey {
    Int4 words[4];
};
static_assert(offsetof(KRevData, preDelay) - offsetof(KRevData, dry) == 12 * sizeof(float));
static_assert(offsetof(KRevCallSetUp, contextRate) == 13 * sizeof(float) &&
              offsetof(KRevCallSetUp, count) == 14 * sizeof(float) &&
              offsetof(KRevCallSetUp, kept) == 15 * sizeof(float));

SetUpKey setUpKey(const KRevData &inP, float inContextRate, int inCount) {
    const float *settings = &inP.dry;
    return {{Int4::loadUnaligned(settings), Int4::loadUnaligned(settings + 4),
             Int4::loadUnaligned(settings + 8),
             Int4(std::bit_cast<int32_t>(inP.preDelay), std::bit_cast<int32_t>(inContextRate), inCount, 1)}};
}

// The call's set-up taken again under a key that moved (see callSetUp); out of line, as nearly
// every call keeps what it has.
[[gnu::noinline]] void takeSetUp(KRevVoiceState &ioLane, const SetUpKey &inKey) {
    KRevCallSetUp &setUp = ioLane.setUp;
    const SetUpKey &key = inKey;
    for (int w = 0; w < 4; ++w)
        key.words[w].storeUnaligned(setUp.settings + 4 * w);
    // Worked out from the key as stored, not from inP read again: other threads store settings at
    // any time, and a value taken from newer bits would be kept under the older key.
    KRevData keyed{};
    std::memcpy(&keyed.dry, setUp.settings, sizeof setUp.settings);
    const int count = setUp.count;
    const float sr = runRate(setUp.contextRate);
    setUp.rate = sr;
    setUp.combStep = phaseStep(keyed.speed * 0.01f, count, sr);
    setUp.diffuserStep = phaseStep(keyed.diffMod * 0.01f, count, sr);
    setUp.combDepth = keyed.depth * 0.001f;
    setUp.diffuserDepth = keyed.diffSpeed * 0.001f;
    setUp.size = keyed.size * 0.01f;
    setUp.diffSize = keyed.diffSize * 0.01f;
    setUp.feedback = keyed.feedback * 0.01f;
    setUp.a = dampCoefficient(ioLane, keyed.damp * 0.004f, sr);
    setUp.oneMinusA = 1.0f - setUp.a;
    setUp.dc = 1.0f - 10.0f / sr;
    setUp.dry = keyed.dry * 0.01f;
    setUp.wet = keyed.wet * 0.01f;
    setUp.diffFeedback = keyed.diffFeedback * 0.01f;
    setUp.diffMix = keyed.diffMix * 0.01f;
    setUp.invN = 1.0f / float(kChunkSamples * count);
}

// The call's set-up from the settings, the rate and the length, taken again only when one of their
// bits moved (every bit is compared: -0 and each NaN count as values of their own).
[[gnu::always_inline]] inline const KRevCallSetUp &callSetUp(KRevVoiceState &ioLane, const KRevData &inP,
                                                             float inContextRate, int inCount) {
    const SetUpKey key = setUpKey(inP, inContextRate, inCount);
    const float *kept = ioLane.setUp.settings;
    Int4 same = key.words[0] == Int4::loadUnaligned(kept);
    for (int w = 1; w < 4; ++w)
        same = same & (key.words[w] == Int4::loadUnaligned(kept + 4 * w));
    if (!allBytesSet(same))
        takeSetUp(ioLane, key);
    return ioLane.setUp;
}

// Rows (one sample's four lanes) to columns (one lane's four samples) and back.
void transpose(Float4 *io) {
    AM_simd::transpose4(io[0], io[1], io[2], io[3]);
}

// The passes' width: a pair of quads in two registers, four samples to a register.
template <> struct PairWidth<Float4> {
    static constexpr int kRegs = 2, kSamples = 4;
    static void load(const float *inA, const float *inB, Float4 *out) {
        out[0] = Float4::loadUnaligned(inA);
        out[1] = Float4::loadUnaligned(inB);
    }
    static void store(const Float4 *in, float *outA, float *outB) {
        in[0].storeUnaligned(outA);
        in[1].storeUnaligned(outB);
    }
    static void gather(const float *const *inAt, int inOffset, Float4 *out) {
        out[0] = Float4(inAt[0][inOffset], inAt[1][inOffset], inAt[2][inOffset], inAt[3][inOffset]);
        out[1] = Float4(inAt[4][inOffset], inAt[5][inOffset], inAt[6][inOffset], inAt[7][inOffset]);
    }
    static void join(Float4 inA, Float4 inB, Float4 *out) {
        out[0] = inA;
        out[1] = inB;
    }
    static void split(const Float4 *in, Float4 &outA, Float4 &outB) {
        outA = in[0];
        outB = in[1];
    }
    static void ring(const Float4 *in, Float4 *out) { ringDown(in, out); }
    static void columns(const Float4 *inRows, Float4 *out) {
        std::memcpy(out, inRows, sizeof(Float4) * 4);
        transpose(out);
    }
    static void rows(Float4 *io) {
        transpose(io);
        transpose(io + 4);
    }
    static void row(const Float4 *in, int inSample, Float4 *out) {
        out[0] = in[inSample];
        out[1] = in[4 + inSample];
    }
    static float last(Float4 inX) { return inX.lane<3>(); }
    static void plan(const PairTap &inTap, uint32_t inWrite, LanePlan<Float4> &out) {
        planLanes(inTap, inWrite, out);
    }
    static int place(const KRevLineQuad &inA, const KRevLineQuad &inB, const uint32_t *inAt, int inSample,
                     const float **outRead) {
        return placeLanes(inA, inB, inAt, inSample, outRead);
    }
};

// The passes compiled for the baseline processor, and the wide passes (AvxPasses) where AVX2 is
// there to run them; chosen once at set-up (KRevPasses). Out of line, so that each loop has the
// registers to itself.
struct SsePasses {
    [[gnu::noinline]] static void setUp(KRevVoiceState &ioLane, const float *inMs, const float *inFactor,
                                        float inRate, int inReset, KRevCall &outCall) {
        setLineDelays<Float4>(ioLane, inMs, inFactor, inRate, inReset, outCall);
    }
    [[gnu::noinline]] static void read(KRevLineQuad *ioQuads, const PairTap *inTaps, uint32_t inWrite,
                                       uint32_t inWriteAfter, const FadeRamp &inFade, int inSamples,
                                       Float4 (*outComb)[kBlockSamples], Float4 (*outDiff)[kBlockSamples]) {
        readPasses<Float4>(ioQuads, inTaps, inWrite, inWriteAfter, inFade, inSamples, outComb, outDiff);
    }
    template <bool Metal>
    [[gnu::noinline]] static void writeAll(const ReverbStereoIO &inIO, const KRevCall &inCall,
                                           const Float4 (*inComb)[kBlockSamples],
                                           const Float4 (*inDiff)[kBlockSamples], const FadeRamp &inFade,
                                           uint32_t inWrite, KRevVoiceState &ioLane, float *outLastWet) {
        writePasses<Float4, Metal>(inIO, inCall, inComb, inDiff, inFade, inWrite, ioLane, outLastWet);
    }
};

// Memory guard, comb phase, silence gate and block set-up. False when the call ends here.
[[gnu::always_inline]] inline bool beginCall(const ReverbStereoIO &inIO, KRevVoiceState *ioLane,
                                             const KRevData &inP, int inCount, AM_RenderContext *inContext,
                                             KRevCall &outCall) {
    if (!ioLane->delayMemory) {
        inIO.passThrough();
        EffectFrame::logOnce(ioLane->noMemoryLogged, "myData->WaveTables is NULL");
        return false;
    }
    // Every sample of both sides counts, by magnitude: anti-phase or sparse input wakes it too. A
    // closed gate's call only moves the comb phase on, without the kept set-up.
    if (ioLane->silenceCount > inP.silenceHold) {
        if (!(inputSum(inIO) >= kQuiet)) {
            advance(ioLane->combPhase, phaseStep(inP.speed * 0.01f, inCount, runRate(inContext->sampleRate)));
            inIO.silence();
            return false;
        }
        ioLane->silenceCount = 0;
    }
    const KRevCallSetUp &setUp = callSetUp(*ioLane, inP, inContext->sampleRate, inCount);
    const float sr = setUp.rate;
    advance(ioLane->combPhase, setUp.combStep);

    const int reset = ioLane->resetFlag;
    if (reset)
        ioLane->writeIndex = 0;
    // Comb line k moves with the triangle at offset k % 4; diffuser line k of the first four with the
    // one at offset k, of the last four against the one at offset 7 - k.
    const Float4 combDepth = setUp.combDepth;
    const Float4 comb = Float4(2.0f) + combDepth * triangles(ioLane->combPhase);
    advance(ioLane->diffuserPhase, setUp.diffuserStep);
    const Float4 u = Float4(setUp.diffuserDepth) * triangles(ioLane->diffuserPhase);
    float ms[16];
    (Float4::loadUnaligned(kCombMs) * comb).storeUnaligned(ms);
    (Float4::loadUnaligned(kCombMs + 4) * comb).storeUnaligned(ms + 4);
    const Float4 diffMs(55.6f, 44.1f, 34.1f, 22.5f);
    (diffMs * (Float4(1.0f) + u)).storeUnaligned(ms + 8);
    (diffMs * (Float4(1.0f) - shuffle<3, 2, 1, 0>(u, u))).storeUnaligned(ms + 12);
    const float factors[4] = {setUp.size, setUp.size, setUp.diffSize, setUp.diffSize};
    if (KRevPasses::gWidths.wide())
        AvxPasses::setUp(*ioLane, ms, factors, sr, reset, outCall);
    else
        SsePasses::setUp(*ioLane, ms, factors, sr, reset, outCall);
    combGains(*ioLane, setUp.feedback, outCall.gain);
    outCall.preStill = setPreDelay(ioLane->preDelayLine, outCall.pre, inP.preDelay, sr, reset);

    if (reset) {
        ioLane->resetFlag = 0;
        std::memset(ioLane->delayMemory, 0, sizeof(float) * 16 * kKRevSegment);
        std::memset(outCall.damp, 0, sizeof outCall.damp);
    } else {
        std::memcpy(outCall.damp, ioLane->dampState, sizeof outCall.damp);
    }
    outCall.a = setUp.a;
    outCall.oneMinusA = setUp.oneMinusA;
    outCall.dc = setUp.dc;
    outCall.dry = setUp.dry;
    outCall.wet = setUp.wet;
    outCall.diffFeedback = setUp.diffFeedback;
    outCall.diffMix = setUp.diffMix;
    outCall.invN = setUp.invN;
    return true;
}

// The silence gate's count of calls that ended quiet (their last wet pair).
void countQuietCalls(KRevVoiceState *ioLane, float inLastWetL, float inLastWetR) {
    if (fabsf(inLastWetL) + fabsf(inLastWetR) >= kQuiet)
        ioLane->silenceCount = 0;
    else
        ++ioLane->silenceCount;
}

// inDampA and inDampB: the damping states the call leaves, kept flushed (as
// AM_math::flushDenormals leaves them).
void endCall(KRevVoiceState *ioLane, KRevCall &ioCall, float inLastWetL, float inLastWetR, Float4 inDampA,
             Float4 inDampB) {
    countQuietCalls(ioLane, inLastWetL, inLastWetR);
    Float4(AM_math::flushedDenormals4(inDampA)).storeUnaligned(ioLane->dampState);
    Float4(AM_math::flushedDenormals4(inDampB)).storeUnaligned(ioLane->dampState + 4);
}

// The call one sample at a time, for readers closer to the write than the call is long.
template <bool Metal>
void runSampleBySample(const ReverbStereoIO &inIO, const KRevCall &inCall, NetworkRun &ioRun) {
    float fade = 0.0f;
    const float f = inCall.diffFeedback;
    for (int i = 0; i < inIO.samples; ++i) {
        const float inL = inIO.inL[i], inR = inIO.inR[i];
        const Float4 vFade = fade;
        const float P = ioRun.pre.read(fade);
        const uint32_t w = (ioRun.write + uint32_t(i)) & kMask;
        const Float4 cA = ioRun.combA.read(vFade, w), cB = ioRun.combB.read(vFade, w);
        const Float4 eA = ioRun.diffA.read(vFade, w), eB = ioRun.diffB.read(vFade, w);
        const float next = fade + inCall.invN;
        const Float4 vNext = next;
        ioRun.pre.write((inL + inR) * 0.1f, inCall.dc, next);
        ioRun.feedback.template step<Metal>(cA, cB, P);
        ioRun.combA.write(ioRun.feedback.dampA, ioRun.dc, vNext, w);
        ioRun.combB.write(ioRun.feedback.dampB, ioRun.dc, vNext, w);

        alignas(16) float c[8], e[8];
        cA.store(c);
        cB.store(c + 4);
        float SL = ioRun.left[0] * c[0], SR = ioRun.right[0] * c[0];
        for (int k = 1; k < 8; ++k) {
            SL += ioRun.left[k] * c[k];
            SR += ioRun.right[k] * c[k];
        }

        eA.store(e);
        eB.store(e + 4);
        float u[8];
        float DL, DR;
        diffuse(e, f, SL, u, DL);
        diffuse(e + 4, f, SR, u + 4, DR);
        ioRun.diffA.write(Float4(u[0], u[1], u[2], u[3]), ioRun.dc, vNext, w);
        ioRun.diffB.write(Float4(u[4], u[5], u[6], u[7]), ioRun.dc, vNext, w);

        ioRun.wetL = SL + (DL - SL) * inCall.diffMix;
        ioRun.wetR = SR + (DR - SR) * inCall.diffMix;
        inIO.outL[i] = inL * inCall.dry + ioRun.wetL * inCall.wet;
        inIO.outR[i] = inR * inCall.dry + ioRun.wetR * inCall.wet;
        fade = next;
    }
}

// The call in passes, for readers at least a call behind the write: what the call reads was
// written before it, so every read comes first, then the comb feedback sample by sample, then the
// output sums and the diffusers a register of samples at a time with the diffusers' writes. Each
// lane and each sample takes the very operations of the sample-by-sample loop, so the bits are the
// same. The quads start from their records and the call's taps, and each pass ends the quads it
// leaves last straight into the records.
template <class Passes, bool Metal>
void runInPasses(const ReverbStereoIO &inIO, KRevVoiceState *ioLane, const KRevCall &inCall,
                 const FadeRamp &inFade) {
    const int n = inIO.samples;
    const uint32_t write = ioLane->writeIndex;
    const uint32_t writeAfter = ((write + uint32_t(n) - 1) & kMask) + 1; // n > 0 where a ramp serves
    Float4 comb[2][kBlockSamples], diff[2][kBlockSamples];
    Passes::read(ioLane->quads, inCall.taps, write, writeAfter, inFade, n, comb, diff);
    float lastWet[2];
    Passes::template writeAll<Metal>(inIO, inCall, comb, diff, inFade, write, *ioLane, lastWet);
    ioLane->writeIndex = writeAfter;
    countQuietCalls(ioLane, lastWet[0], lastWet[1]);
}

// The four quads' runs from the lines and the call's taps, for the call one sample at a time.
void unpackTaps(const KRevVoiceState &inLane, KRevCall &ioCall) {
    for (int q = 0; q < 4; ++q) {
        const KRevLineQuad &line = inLane.quads[q];
        const PairTap &tap = ioCall.taps[q / 2];
        const int at = 4 * (q % 2);
        LaneQuad &run = ioCall.quads[q];
        run.buffer = line.buffer;
        std::memcpy(run.oldBack, tap.oldBack + at, sizeof run.oldBack);
        std::memcpy(run.newBack, tap.newBack + at, sizeof run.newBack);
        run.oldIn = Float4::loadUnaligned(line.lastInput);
        run.oldOut = Float4::loadUnaligned(line.lastOutput);
        run.oldCoef = Float4::loadUnaligned(line.allpassCoef);
        run.newIn = Float4::loadUnaligned(tap.newIn + at);
        run.newOut = Float4::loadUnaligned(tap.newOut + at);
        run.newCoef = Float4::loadUnaligned(tap.newCoef + at);
        run.dcIn = Float4::loadUnaligned(line.dcLastInput);
        run.dcOut = Float4::loadUnaligned(line.dcOutput);
        run.gain = Float4::loadUnaligned(line.gain);
        run.gainTarget = Float4::loadUnaligned(tap.gainTarget + at);
        run.gainStep = run.gainTarget - run.gain;
        run.energy = 0.0f;
    }
}

// One call of either network.
template <bool Metal> void runNetwork(const ReverbStereoIO &inIO, KRevVoiceState *ioLane, KRevCall &ioCall) {
    const uint32_t n = uint32_t(inIO.samples);
    const FadeRamp *ramp = fadeRamp(inIO.samples);
    if (ramp && ioCall.nearest >= n - 1) {
        if (KRevPasses::gWidths.wide())
            runInPasses<AvxPasses, Metal>(inIO, ioLane, ioCall, *ramp);
        else
            runInPasses<SsePasses, Metal>(inIO, ioLane, ioCall, *ramp);
        return;
    }
    unpackTaps(*ioLane, ioCall);
    NetworkRun run(ioLane, ioCall, Metal);
    const uint32_t write = run.writeAfter(inIO.samples);
    runSampleBySample<Metal>(inIO, ioCall, run);

    storePreDelay(run.pre, ioCall.pre, ioCall.invN, ioLane->preDelayLine);
    for (int q = 0; q < 4; ++q)
        ioCall.quads[q].end(ioLane->quads[q], ioCall.invN, write);
    ioLane->writeIndex = write;
    endCall(ioLane, ioCall, run.wetL, run.wetR, run.feedback.dampA, run.feedback.dampB);
}

template <bool Metal>
[[gnu::always_inline]] inline void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                           AM_RenderContext *inContext) {
    const ReverbStereoIO io(inStart, inCount, inEntry, inContext);
    auto *lane = static_cast<KRevVoiceState *>(inEntry->voiceState);
    KRevCall call;
    if (beginCall(io, lane, *static_cast<const KRevData *>(inEntry->data), *inCount, inContext, call))
        runNetwork<Metal>(io, lane, call);
}

} // namespace
} // namespace KRevLanes

KernelWidths KRevPasses::gWidths("Grid reverb: the sample passes (SSE2 a quad a register, AVX2 two)",
                                 SimdWidth::kAvx2);

void AM_KRev::processReverb(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    KRevLanes::process<false>(inStart, inCount, inEntry, inContext);
}

void AM_KRev::processMetalVerb(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    KRevLanes::process<true>(inStart, inCount, inEntry, inContext);
}
