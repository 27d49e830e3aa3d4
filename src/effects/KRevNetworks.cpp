// The two networks of the grid reverb and the frame every call shares. "Reverb" runs its comb and
// diffuser lines four at a time in SSE registers; each lane does exactly the operations of the
// one-line-at-a-time form, in the same order, so both give the same bits. "MetalVerb" runs one
// line at a time.

#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/AM_KRev.h"
#include "effects/ReverbLines.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

using AM_simd::Float4;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kCombMs[8] = {27.21951f, 28.97561f, 37.97561f, 40.75610f,
                              31.14634f, 33.07317f, 34.68293f, 36.36585f};
constexpr float kCombOffset[8] = {0.0f, 0.5f, 1.0f, 1.5f, 0.0f, 0.5f, 1.0f, 1.5f};
constexpr float kReverbLeft[8] = {0.2f, 0.8f, 0.7f, 0.95f, 0.8f, 0.2f, 0.3f, 0.05f};
constexpr float kMetalLeft[8] = {0.05f, 0.3f, 0.7f, 0.95f, 0.2f, 0.8f, 0.2f, 0.8f};
constexpr float kQuiet = 1e-5f;

// 1 at phase 0, 0 at phase 1, over one wrap of [0, 2).
float triangle(float inPhase) {
    if (inPhase >= 2.0f)
        inPhase -= 2.0f;
    return fabsf(inPhase - 1.0f);
}

void advance(float &ioPhase, float inRate, int inCount, float inSampleRate) {
    ioPhase += (16.0f * inRate + 1.6f) * float(inCount) / inSampleRate;
    if (ioPhase >= 2.0f)
        ioPhase -= 2.0f;
}

// What the block set-up hands to the per-sample loop.
struct KRevCall {
    AM_DelayTap comb[8], diffuser[8], pre;
    float gain[8];
    float damp[8];
    float a, oneMinusA, dc;
    float dry, wet, diffFeedback, diffMix;
    float invN;
};

float inputSum(const ReverbStereoIO &inIO) {
    float sum = 0.0f;
    for (int i = 0; i < inIO.samples; ++i)
        sum += fabsf(inIO.inL[i]) + fabsf(inIO.inR[i]);
    return sum;
}

// Keys compare by their bits, so -0 and every NaN count as values of their own.
bool sameBits(float inA, float inB) {
    return std::bit_cast<uint32_t>(inA) == std::bit_cast<uint32_t>(inB);
}

// The comb feedback gains, each taken again only when its time or the feedback moved.
void combGains(KRevVoiceState &ioLane, float inFeedback, float *outGain) {
    const bool feedbackMoved = !sameBits(inFeedback, ioLane.combGainFeedback);
    ioLane.combGainFeedback = inFeedback;
    const float fb = inFeedback;
    for (int k = 0; k < 8; ++k) {
        const float t = ioLane.combLines[k].period;
        if (feedbackMoved || !sameBits(t, ioLane.combGainPeriod[k])) {
            ioLane.combGainPeriod[k] = t;
            ioLane.combGain[k] = fb >= 0.1f ? powf(fb * fb * fb, t) : 10.0f * fb * powf(0.001f, t);
        }
        outGain[k] = ioLane.combGain[k];
    }
}

// The damping low-pass coefficient, taken again only when the damping or the rate moved.
float dampCoefficient(KRevVoiceState &ioLane, float inDamp, float inRate) {
    if (sameBits(inDamp, ioLane.dampFrom) && sameBits(inRate, ioLane.dampRate) && inRate != 0.0f)
        return ioLane.dampA;
    float w = 13048.14f * (1.35f - inDamp) / inRate;
    if (w > kPi)
        w = kPi;
    const float c = cosf(w);
    float a = (2.0f - c) - sqrtf((2.0f - c) * (2.0f - c) - 1.0f);
    if (inDamp < 0.25f)
        a *= 4.0f * inDamp;
    ioLane.dampFrom = inDamp;
    ioLane.dampRate = inRate;
    ioLane.dampA = a;
    return a;
}

// Memory guard, comb phase, silence gate and block set-up. False when the call ends here.
bool beginCall(const ReverbStereoIO &inIO, KRevVoiceState *ioLane, const KRevData &inP, int inCount,
               AM_RenderContext *inContext, KRevCall &outCall) {
    if (!ioLane->delayMemory) {
        inIO.passThrough();
        if (!ioLane->noMemoryLogged) {
            ioLane->noMemoryLogged = 1;
            AM_AudioThreadLog::post("myData->WaveTables is NULL");
        }
        return false;
    }
    const float sr = inContext->sampleRate > 0.0f ? inContext->sampleRate : 48000.0f;
    advance(ioLane->combPhase, inP.speed * 0.01f, inCount, sr);

    // Every sample of both sides counts, by magnitude: anti-phase or sparse input wakes it too.
    if (ioLane->silenceCount > inP.silenceHold) {
        if (inputSum(inIO) >= kQuiet) {
            ioLane->silenceCount = 0;
        } else {
            inIO.silence();
            return false;
        }
    }

    const int reset = ioLane->resetFlag;
    const float combDepth = inP.depth * 0.001f;
    const float size = inP.size * 0.01f;
    for (int k = 0; k < 8; ++k) {
        const float ms = kCombMs[k] * (2.0f + combDepth * triangle(ioLane->combPhase + kCombOffset[k]));
        AM_DelayLine::setDelayMs(&ioLane->combLines[k], &outCall.comb[k], &ms, size, sr, reset);
    }
    advance(ioLane->diffuserPhase, inP.diffMod * 0.01f, inCount, sr);
    const float diffDepth = inP.diffSpeed * 0.001f;
    const float psi = ioLane->diffuserPhase;
    auto u = [&](float inOffset) { return diffDepth * triangle(psi + inOffset); };
    const float diffMs[8] = {55.6f * (1.0f + u(0.0f)), 44.1f * (1.0f + u(0.5f)), 34.1f * (1.0f + u(1.0f)),
                             22.5f * (1.0f + u(1.5f)), 55.6f * (1.0f - u(1.5f)), 44.1f * (1.0f - u(1.0f)),
                             34.1f * (1.0f - u(0.5f)), 22.5f * (1.0f - u(0.0f))};
    const float diffSize = inP.diffSize * 0.01f;
    for (int j = 0; j < 8; ++j)
        AM_DelayLine::setDelayMs(&ioLane->diffuserLines[j], &outCall.diffuser[j], &diffMs[j], diffSize, sr,
                                 reset);
    AM_DelayLine::setDelayMs(&ioLane->preDelayLine, &outCall.pre, &inP.preDelay, 1.0f, sr, reset);

    combGains(*ioLane, inP.feedback * 0.01f, outCall.gain);
    outCall.a = dampCoefficient(*ioLane, inP.damp * 0.004f, sr);
    outCall.oneMinusA = 1.0f - outCall.a;
    outCall.dc = 1.0f - 10.0f / sr;

    if (reset) {
        ioLane->resetFlag = 0;
        std::memset(ioLane->delayMemory, 0, sizeof(float) * 16 * kKRevSegment);
        std::memset(outCall.damp, 0, sizeof outCall.damp);
    } else {
        std::memcpy(outCall.damp, ioLane->dampState, sizeof outCall.damp);
    }
    outCall.dry = inP.dry * 0.01f;
    outCall.wet = inP.wet * 0.01f;
    outCall.diffFeedback = inP.diffFeedback * 0.01f;
    outCall.diffMix = inP.diffMix * 0.01f;
    outCall.invN = 1.0f / float(inIO.samples);
    return true;
}

void endCall(KRevVoiceState *ioLane, KRevCall &ioCall, float inLastWetL, float inLastWetR) {
    if (fabsf(inLastWetL) + fabsf(inLastWetR) >= kQuiet)
        ioLane->silenceCount = 0;
    else
        ++ioLane->silenceCount;
    for (int k = 0; k < 8; ++k)
        AM_DelayLine::storeTap(&ioLane->combLines[k], &ioCall.comb[k], &ioCall.invN);
    AM_DelayLine::storeTap(&ioLane->preDelayLine, &ioCall.pre, &ioCall.invN);
    for (int j = 0; j < 8; ++j)
        AM_DelayLine::storeTap(&ioLane->diffuserLines[j], &ioCall.diffuser[j], &ioCall.invN);
    const int count = 8;
    AM_math::flushDenormals(ioCall.damp, &count);
    std::memcpy(ioLane->dampState, ioCall.damp, sizeof ioCall.damp);
}

// One side's diffuser: two nested all-pass stages over four line outputs e0..e3 (outer, inner of
// the second stage, outer, inner of the first). Writes the four line inputs into outW.
float diffuse(const float *inE, float inF, float inX, float *outW) {
    const float q3 = inE[2] - inF * inE[3];
    const float y3 = inE[3] + inF * q3;
    const float u2 = inX - inF * y3;
    const float o = y3 + inF * u2;
    const float q1 = inE[0] - inF * inE[1];
    const float y1 = inE[1] + inF * q1;
    const float u0 = o - inF * y1;
    outW[0] = u0;
    outW[1] = q1;
    outW[2] = u2;
    outW[3] = q3;
    return y1 + inF * u0;
}

// Four lines in the lanes of SSE registers; reads and writes gather and scatter by lane.
struct LineQuad {
    float *buffer[4];
    uint32_t oldIndex[4], newIndex[4], writeIndex[4];
    uint32_t mask;
    __m128 oldIn, oldOut, oldCoef, newIn, newOut, newCoef, dcIn, dcOut, gain, gainStep, energy;

    void begin(const AM_DelayLine *inLines, const AM_DelayTap *inTaps) {
        alignas(16) float f[11][4];
        for (int l = 0; l < 4; ++l) {
            const AM_DelayLine &line = inLines[l];
            const AM_DelayTap &tap = inTaps[l];
            buffer[l] = line.buffer;
            oldIndex[l] = line.readIndex;
            newIndex[l] = tap.readIndex;
            writeIndex[l] = line.writeIndex;
            const float values[11] = {line.lastInput,   line.lastOutput,
                                      line.allpassCoef, tap.lastInput,
                                      tap.lastOutput,   tap.allpassCoef,
                                      line.dcLastInput, line.dcOutput,
                                      line.gain,        tap.gainTarget - line.gain,
                                      tap.energy};
            for (int v = 0; v < 11; ++v)
                f[v][l] = values[v];
        }
        mask = inLines[0].mask;
        __m128 *fields[11] = {&oldIn, &oldOut, &oldCoef, &newIn,    &newOut, &newCoef,
                              &dcIn,  &dcOut,  &gain,    &gainStep, &energy};
        for (int v = 0; v < 11; ++v)
            *fields[v] = Float4::load(f[v]);
    }
    void end(AM_DelayLine *ioLines, AM_DelayTap *ioTaps, float inFade) const {
        alignas(16) float f[7][4];
        const __m128 fields[7] = {oldIn, oldOut, newIn, newOut, dcIn, dcOut, energy};
        for (int v = 0; v < 7; ++v)
            Float4(fields[v]).store(f[v]);
        for (int l = 0; l < 4; ++l) {
            AM_DelayLine &line = ioLines[l];
            AM_DelayTap &tap = ioTaps[l];
            line.readIndex = oldIndex[l];
            line.writeIndex = writeIndex[l];
            line.lastInput = f[0][l];
            line.lastOutput = f[1][l];
            tap.lastInput = f[2][l];
            tap.lastOutput = f[3][l];
            line.dcLastInput = f[4][l];
            line.dcOutput = f[5][l];
            tap.energy = f[6][l];
            tap.readIndex = newIndex[l];
            tap.fade = inFade;
        }
    }
    Float4 read(Float4 inFade) {
        alignas(16) float x[4], x2[4];
        for (int l = 0; l < 4; ++l) {
            const uint32_t p = oldIndex[l] & mask;
            x[l] = buffer[l][p];
            oldIndex[l] = p + 1;
            const uint32_t q = newIndex[l] & mask;
            x2[l] = buffer[l][q];
            newIndex[l] = q + 1;
        }
        const Float4 vx = Float4::load(x), vx2 = Float4::load(x2);
        const Float4 y = (vx - oldOut) * oldCoef + oldIn;
        oldIn = vx;
        oldOut = y;
        const Float4 y2 = (vx2 - newOut) * newCoef + newIn;
        newIn = vx2;
        newOut = y2;
        return y + (y2 - y) * inFade;
    }
    void write(Float4 inValue, Float4 inDc, Float4 inFade) {
        const Float4 v = inValue - dcIn + inDc * dcOut;
        dcIn = inValue;
        dcOut = v;
        alignas(16) float out[4];
        (v * (gain + gainStep * inFade)).store(out);
        for (int l = 0; l < 4; ++l) {
            const uint32_t w = writeIndex[l] & mask;
            buffer[l][w] = out[l];
            writeIndex[l] = w + 1;
        }
        energy = energy + v * v;
    }
};

} // namespace

void AM_KRev::processReverb(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    const ReverbStereoIO io(inStart, inCount, inEntry, inContext);
    auto *lane = static_cast<KRevVoiceState *>(inEntry->voiceState);
    const auto &p = *static_cast<const KRevData *>(inEntry->data);
    KRevCall call;
    if (!beginCall(io, lane, p, *inCount, inContext, call))
        return;

    ReverbLineRun pre;
    pre.begin(lane->preDelayLine, call.pre);
    LineQuad combA, combB, diffA, diffB;
    combA.begin(lane->combLines, call.comb);
    combB.begin(lane->combLines + 4, call.comb + 4);
    diffA.begin(lane->diffuserLines, call.diffuser);
    diffB.begin(lane->diffuserLines + 4, call.diffuser + 4);

    const Float4 gainA = Float4::loadUnaligned(call.gain), gainB = Float4::loadUnaligned(call.gain + 4);
    Float4 dampA = Float4::loadUnaligned(call.damp), dampB = Float4::loadUnaligned(call.damp + 4);
    const Float4 a = call.a, oneMinusA = call.oneMinusA, dc = call.dc;
    const Float4 leftA = Float4::loadUnaligned(kReverbLeft), leftB = Float4::loadUnaligned(kReverbLeft + 4);
    const Float4 one = 1.0f;
    const Float4 rightA = one - leftA, rightB = one - leftB;
    const float f = call.diffFeedback;

    float fade = 0.0f, wetL = 0.0f, wetR = 0.0f;
    for (int i = 0; i < io.samples; ++i) {
        const float inL = io.inL[i], inR = io.inR[i];
        const Float4 vFade = fade;
        const float P = pre.read(fade);
        const Float4 cA = combA.read(vFade), cB = combB.read(vFade);
        const Float4 eA = diffA.read(vFade), eB = diffB.read(vFade);
        const float next = fade + call.invN;
        const Float4 vNext = next;
        pre.write((inL + inR) * 0.1f, call.dc, next);

        const Float4 vP = P;
        dampA = (gainA * cA + vP) * oneMinusA + dampA * a;
        dampB = (gainB * cB + vP) * oneMinusA + dampB * a;
        combA.write(dampA, dc, vNext);
        combB.write(dampB, dc, vNext);

        alignas(16) float l[8], r[8], e[8];
        (leftA * cA).store(l);
        (leftB * cB).store(l + 4);
        (rightA * cA).store(r);
        (rightB * cB).store(r + 4);
        float SL = l[0], SR = r[0];
        for (int k = 1; k < 8; ++k) {
            SL += l[k];
            SR += r[k];
        }

        eA.store(e);
        eB.store(e + 4);
        alignas(16) float w[8];
        const float DL = diffuse(e, f, SL, w);
        const float DR = diffuse(e + 4, f, SR, w + 4);
        diffA.write(Float4::load(w), dc, vNext);
        diffB.write(Float4::load(w + 4), dc, vNext);

        wetL = SL + (DL - SL) * call.diffMix;
        wetR = SR + (DR - SR) * call.diffMix;
        io.outL[i] = inL * call.dry + wetL * call.wet;
        io.outR[i] = inR * call.dry + wetR * call.wet;
        fade = next;
    }

    pre.end(lane->preDelayLine, call.pre, fade);
    combA.end(lane->combLines, call.comb, fade);
    combB.end(lane->combLines + 4, call.comb + 4, fade);
    diffA.end(lane->diffuserLines, call.diffuser, fade);
    diffB.end(lane->diffuserLines + 4, call.diffuser + 4, fade);
    dampA.storeUnaligned(call.damp);
    dampB.storeUnaligned(call.damp + 4);
    endCall(lane, call, wetL, wetR);
}

void AM_KRev::processMetalVerb(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    const ReverbStereoIO io(inStart, inCount, inEntry, inContext);
    auto *lane = static_cast<KRevVoiceState *>(inEntry->voiceState);
    const auto &p = *static_cast<const KRevData *>(inEntry->data);
    KRevCall call;
    if (!beginCall(io, lane, p, *inCount, inContext, call))
        return;

    ReverbLineRun pre, comb[8], diff[8];
    pre.begin(lane->preDelayLine, call.pre);
    for (int k = 0; k < 8; ++k) {
        comb[k].begin(lane->combLines[k], call.comb[k]);
        diff[k].begin(lane->diffuserLines[k], call.diffuser[k]);
    }
    float right[8];
    for (int k = 0; k < 8; ++k)
        right[k] = 1.0f - kMetalLeft[k];
    const float a = call.a, oneMinusA = call.oneMinusA, dc = call.dc, f = call.diffFeedback;
    const float *g = call.gain;
    float *s = call.damp;

    float fade = 0.0f, wetL = 0.0f, wetR = 0.0f;
    for (int i = 0; i < io.samples; ++i) {
        const float inL = io.inL[i], inR = io.inR[i];
        const float P = pre.read(fade);
        float c[8], e[8];
        for (int k = 0; k < 8; ++k)
            c[k] = comb[k].read(fade);
        for (int j = 0; j < 8; ++j)
            e[j] = diff[j].read(fade);
        const float next = fade + call.invN;
        pre.write((inL + inR) * 0.1f, dc, next);

        // One ring, downwards: line k takes line k + 1, line 7 takes line 0 inverted; the
        // pre-delayed input enters with alternating sign.
        float feed[8];
        for (int k = 0; k < 7; ++k)
            feed[k] = (k & 1) ? g[k] * c[k + 1] - P : g[k] * c[k + 1] + P;
        feed[7] = -g[7] * c[0] - P;
        for (int k = 0; k < 8; ++k) {
            s[k] = feed[k] * oneMinusA + s[k] * a;
            comb[k].write(s[k], dc, next);
        }

        float SL = kMetalLeft[0] * c[0], SR = right[0] * c[0];
        for (int k = 1; k < 8; ++k) {
            SL += kMetalLeft[k] * c[k];
            SR += right[k] * c[k];
        }
        float w[8];
        const float DL = diffuse(e, f, SL, w);
        const float DR = diffuse(e + 4, f, SR, w + 4);
        for (int j = 0; j < 8; ++j)
            diff[j].write(w[j], dc, next);

        wetL = SL + (DL - SL) * call.diffMix;
        wetR = SR + (DR - SR) * call.diffMix;
        io.outL[i] = inL * call.dry + wetL * call.wet;
        io.outR[i] = inR * call.dry + wetR * call.wet;
        fade = next;
    }

    pre.end(lane->preDelayLine, call.pre, fade);
    for (int k = 0; k < 8; ++k) {
        comb[k].end(lane->combLines[k], call.comb[k], fade);
        diff[k].end(lane->diffuserLines[k], call.diffuser[k], fade);
    }
    endCall(lane, call, wetL, wetR);
}
