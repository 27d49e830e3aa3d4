// The eight topologies of the FDN reverb, written once: a template over the number of network
// lines, their coupling and the order of network and all-pass chains, so that the per-sample loop
// has no branches. Transcendentals run once per call.

#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/AM_KReverb.h"
#include "effects/FdnCoupling.h"
#include "effects/ReverbLines.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_math.h"

namespace {

constexpr float kMixLeft[8] = {0.05f, 0.3f, 0.7f, 0.95f, 0.2f, 0.8f, 0.2f, 0.8f};
constexpr float kMixRight[8] = {0.95f, 0.7f, 0.3f, 0.05f, 0.8f, 0.2f, 0.8f, 0.2f};
constexpr int kFirstAllpass = 8;

enum class Order { kNetworkFirst, kAllpassFirst };

// Phases advance by Speed (0..100 as stored) radians per 64 samples of the rate, whatever the span,
// so a host's block size does not change the modulation.
float advancePhase(float &ioPhase, float inStored, float inInverseRate, int inSamples) {
    ioPhase += inStored * 0.01f * 100.0f * inInverseRate * (float(inSamples) * (1.0f / 64.0f));
    if (ioPhase > std::numbers::pi_v<float>)
        ioPhase -= std::numbers::pi_v<float>;
    return sinf(ioPhase);
}

// Feedback gain of a line of t seconds: M^3 per second of delay, falling linearly to 0 below M 0.1.
float lineGain(float inDiffusion, float inSeconds) {
    return inDiffusion >= 0.1f ? powf(inDiffusion * inDiffusion * inDiffusion, inSeconds)
                               : 10.0f * inDiffusion * powf(0.001f, inSeconds);
}

// The one-pole damping coefficient: corner about 2.8 kHz at Damp 0 down to 730 Hz at Damp 1,
// faded in linearly over the first quarter of the range.
float dampingCoefficient(float inDamp, float inInverseRate) {
    float w = 1304.8138f * inInverseRate * 10.0f * (1.35f - inDamp);
    if (w > std::numbers::pi_v<float>)
        w = std::numbers::pi_v<float>;
    const float b = 2.0f - cosf(w);
    float c = b - sqrtf(b * b - 1.0f);
    if (inDamp < 0.25f)
        c = c * inDamp * 4.0f;
    return c;
}

void withoutMemory(const ReverbStereoIO &inIO, KReverbVoiceState *ioVoice) {
    inIO.passThrough();
    if (!ioVoice->noMemoryLogged) {
        ioVoice->noMemoryLogged = 1;
        AM_AudioThreadLog::post("myData->WaveTables is NULL");
    }
}

template <int L, FdnCoupling C, Order O, bool kClearAllpasses>
void processTopology(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    const ReverbStereoIO io(inStart, inCount, inEntry, inContext);
    auto *voice = static_cast<KReverbVoiceState *>(inEntry->voiceState);
    if (!voice->delayMemory) {
        withoutMemory(io, voice);
        return;
    }
    const auto &p = *static_cast<const KReverbData *>(inEntry->data);
    const int n = io.samples;
    const float invN = 1.0f / float(n);
    const bool hasRate = inContext->sampleRate > 0.0f;
    const float rate = hasRate ? inContext->sampleRate : 48000.0f;
    const float invRate = hasRate ? inContext->inverseSampleRate : 1.0f / 48000.0f;

    const float mF = 1.0f + p.depth * 0.01f * advancePhase(voice->phaseF, p.speed, invRate, n);
    const float qA = p.apDepth * 0.01f * advancePhase(voice->phaseA, p.apSpeed, invRate, n);

    AM_DelayTap taps[kKReverbLines];
    const int reset = voice->resetFlag;
    const float networkMs = p.size * 0.01f * 180.0f;
    for (int k = 0; k < L; ++k)
        AM_DelayLine::setDelayMs(&voice->lines[k], &taps[k], &networkMs, p.time[k] * 0.01f * mF, rate, reset);
    const float allpassMs = p.apSize * 0.01f * 180.0f;
    for (int j = 0; j < 8; ++j) {
        const float factor = p.apTime[j] * 0.01f * (j < 4 ? 1.0f + qA : 1.0f - qA);
        AM_DelayLine::setDelayMs(&voice->lines[kFirstAllpass + j], &taps[kFirstAllpass + j], &allpassMs,
                                 factor, rate, reset);
    }

    const float diffusion = p.diffusion * 0.01f;
    float gain[L];
    for (int k = 0; k < L; ++k) // the unclamped time, as the line stored it
        gain[k] = lineGain(diffusion, voice->lines[k].period);
    const float c = dampingCoefficient(p.damp * 0.01f, invRate);
    const float oneMinusC = 1.0f - c;
    const float dcCoef = 1.0f - invRate * 10.0f;

    float damp[8];
    if (reset) {
        voice->resetFlag = 0;
        const int cleared = kClearAllpasses ? kKReverbLines : 8;
        std::memset(voice->delayMemory, 0, sizeof(float) * size_t(cleared) * kKReverbLineSize);
        std::memset(damp, 0, sizeof damp);
    } else {
        std::memcpy(damp, voice->damp, sizeof damp);
    }

    const float dry = p.dry * 0.01f, wet = p.wet * 0.01f, emix = p.emtMix * 0.01f;
    const float fb1 = p.feedback1 * 0.01f, fb2 = p.feedback2 * 0.01f;
    ReverbLineRun net[L], ap[8];
    for (int k = 0; k < L; ++k)
        net[k].begin(voice->lines[k], taps[k]);
    for (int j = 0; j < 8; ++j)
        ap[j].begin(voice->lines[kFirstAllpass + j], taps[kFirstAllpass + j]);

    float fade = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float xL = io.inL[i], xR = io.inR[i];
        float x[L], e[8];
        for (int k = 0; k < L; ++k)
            x[k] = net[k].read(fade);
        for (int j = 0; j < 8; ++j)
            e[j] = ap[j].read(fade);
        const float next = fade + invN;
        const float inject = (xL + xR) * 0.1f;

        float mixL = kMixLeft[0] * x[0], mixR = kMixRight[0] * x[0];
        for (int k = 1; k < L; ++k) {
            mixL += kMixLeft[k] * x[k];
            mixR += kMixRight[k] * x[k];
        }

        auto runNetwork = [&](float inFeed) {
            float coupled[L];
            fdnCouple<L, C>(x, coupled);
            for (int k = 0; k < L; ++k) {
                const float y =
                    (coupled[k] * gain[k] + fdnInjectionSign<C>(k) * inFeed) * oneMinusC + damp[k] * c;
                damp[k] = y;
                net[k].write(y, dcCoef, next);
            }
        };
        auto chain = [&](int inFirst, float inX) {
            const float z = reverbAllpassStage(ap[inFirst + 2], ap[inFirst + 3], e[inFirst + 2],
                                               e[inFirst + 3], fb2, inX, dcCoef, next);
            return reverbAllpassStage(ap[inFirst], ap[inFirst + 1], e[inFirst], e[inFirst + 1], fb1, z,
                                      dcCoef, next);
        };

        if constexpr (O == Order::kAllpassFirst) {
            const float yL = chain(0, inject);
            const float yR = chain(4, inject);
            runNetwork(inject + ((yL + yR) * 0.5f - inject) * emix);
            io.outL[i] = mixL * wet + xL * dry;
            io.outR[i] = mixR * wet + xR * dry;
        } else {
            runNetwork(inject);
            const float yL = chain(0, mixL);
            const float yR = chain(4, mixR);
            io.outL[i] = ((yL - mixL) * emix + mixL) * wet + xL * dry;
            io.outR[i] = ((yR - mixR) * emix + mixR) * wet + xR * dry;
        }
        fade = next;
    }

    for (int k = 0; k < L; ++k) {
        net[k].end(voice->lines[k], taps[k], fade);
        AM_DelayLine::storeTap(&voice->lines[k], &taps[k], &invN);
    }
    for (int j = 0; j < 8; ++j) {
        ap[j].end(voice->lines[kFirstAllpass + j], taps[kFirstAllpass + j], fade);
        AM_DelayLine::storeTap(&voice->lines[kFirstAllpass + j], &taps[kFirstAllpass + j], &invN);
    }
    const int count = L;
    AM_math::flushDenormals(damp, &count);
    std::memcpy(voice->damp, damp, sizeof(float) * L);
}

} // namespace

void AM_KReverb::processFDN4AP(int *s, int *c, ModuleProcessContext *e, AM_RenderContext *x) {
    processTopology<4, FdnCoupling::kSum, Order::kNetworkFirst, true>(s, c, e, x);
}
void AM_KReverb::processAPFDN4(int *s, int *c, ModuleProcessContext *e, AM_RenderContext *x) {
    processTopology<4, FdnCoupling::kSum, Order::kAllpassFirst, false>(s, c, e, x);
}
void AM_KReverb::processFDN6AP(int *s, int *c, ModuleProcessContext *e, AM_RenderContext *x) {
    processTopology<6, FdnCoupling::kSum, Order::kNetworkFirst, false>(s, c, e, x);
}
void AM_KReverb::processAPFDN6(int *s, int *c, ModuleProcessContext *e, AM_RenderContext *x) {
    processTopology<6, FdnCoupling::kSum, Order::kAllpassFirst, false>(s, c, e, x);
}
void AM_KReverb::processFDN8AP(int *s, int *c, ModuleProcessContext *e, AM_RenderContext *x) {
    processTopology<8, FdnCoupling::kSum, Order::kNetworkFirst, false>(s, c, e, x);
}
void AM_KReverb::processAPFDN8(int *s, int *c, ModuleProcessContext *e, AM_RenderContext *x) {
    processTopology<8, FdnCoupling::kSum, Order::kAllpassFirst, false>(s, c, e, x);
}
void AM_KReverb::process8RingAP(int *s, int *c, ModuleProcessContext *e, AM_RenderContext *x) {
    processTopology<8, FdnCoupling::kRing, Order::kNetworkFirst, false>(s, c, e, x);
}
void AM_KReverb::process8ParAP(int *s, int *c, ModuleProcessContext *e, AM_RenderContext *x) {
    processTopology<8, FdnCoupling::kParallel, Order::kNetworkFirst, false>(s, c, e, x);
}
