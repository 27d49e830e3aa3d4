// The eight topologies of the FDN reverb, written once: a template over the number of network
// lines, their coupling and the order of network and all-pass chains, so that the per-sample loop
// has no branches. Transcendentals run once per call. A sample's lines run four to a register
// (QuadRun), each lane the operations of the one-line run, so the bits are those of a line at a time.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <numbers>

#include "effects/AM_KReverb.h"
#include "effects/FdnCoupling.h"
#include "effects/ReverbLines.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace {

using AM_simd::Float4;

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

// The fields a line's run keeps in lanes, beside those of QuadRun.
using R = ReverbLineRun;
using Q = QuadRun<Float4>;
constexpr float R::*kRunFields[] = {&R::oldIn, &R::oldOut, &R::oldCoef, &R::newIn,    &R::newOut, &R::newCoef,
                                    &R::dcIn,  &R::dcOut,  &R::gain,    &R::gainStep, &R::energy};
constexpr Float4 Q::*kQuadFields[] = {&Q::oldIn,  &Q::oldOut,   &Q::oldCoef, &Q::newIn,
                                      &Q::newOut, &Q::newCoef,  &Q::dcIn,    &Q::dcOut,
                                      &Q::gain,   &Q::gainStep, &Q::energy};
static_assert(std::size(kRunFields) == std::size(kQuadFields));

// Four lines' runs as the lanes of one run, and back after a call of inSamples samples.
void takeQuad(const ReverbLineRun *inRuns, QuadRun<Float4> &outQuad) {
    for (std::size_t f = 0; f < std::size(kRunFields); ++f) {
        const auto field = kRunFields[f];
        outQuad.*kQuadFields[f] =
            Float4(inRuns[0].*field, inRuns[1].*field, inRuns[2].*field, inRuns[3].*field);
    }
}

void giveQuad(const QuadRun<Float4> &inQuad, int inSamples, ReverbLineRun *ioRuns) {
    for (std::size_t f = 0; f < std::size(kRunFields); ++f) {
        alignas(16) float v[4];
        (inQuad.*kQuadFields[f]).store(v);
        for (int l = 0; l < 4; ++l)
            ioRuns[l].*kRunFields[f] = v[l];
    }
    // Each index is masked before its use and then steps on by one, as ReverbLineRun leaves it.
    for (int l = 0; l < 4 && inSamples > 0; ++l)
        for (uint32_t *index : {&ioRuns[l].oldIndex, &ioRuns[l].newIndex, &ioRuns[l].writeIndex})
            *index = ((*index + uint32_t(inSamples) - 1) & ioRuns[l].mask) + 1;
}

// Where a reader or writer of inRun that starts the call at inIndex stands at sample inSample, as a
// pointer into its line; ioEnd comes down to the sample at which it wraps.
float *lineFrom(const ReverbLineRun &inRun, uint32_t inIndex, int inSample, int &ioEnd) {
    const uint32_t at = (inIndex + uint32_t(inSample)) & inRun.mask;
    ioEnd = std::min(ioEnd, inSample + int(inRun.mask + 1 - at));
    return inRun.buffer + at;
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
    float gain[8] = {};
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
    // The network lines in the first quads (a quad of six is filled up with line 0, read and never
    // written), then the all-pass lines.
    constexpr int kNetQuads = (L + 3) / 4, kQuads = kNetQuads + 2, kSlots = 4 * kQuads;
    ReverbLineRun runs[kSlots];
    for (int k = 0; k < 4 * kNetQuads; ++k)
        runs[k].begin(voice->lines[k < L ? k : 0], taps[k < L ? k : 0]);
    for (int j = 0; j < 8; ++j)
        runs[4 * kNetQuads + j].begin(voice->lines[kFirstAllpass + j], taps[kFirstAllpass + j]);
    QuadRun<Float4> quads[kQuads];
    for (int q = 0; q < kQuads; ++q)
        takeQuad(runs + 4 * q, quads[q]);
    Float4 gains[kNetQuads], damps[kNetQuads]; // a quad's lines past the L-th take no part
    for (int q = 0; q < kNetQuads; ++q) {
        gains[q] = Float4::loadUnaligned(gain + 4 * q);
        damps[q] = Float4::loadUnaligned(damp + 4 * q);
    }
    // The injection's signs alternate with the line, alike in every quad.
    const Float4 signs(fdnInjectionSign<C>(0), fdnInjectionSign<C>(1), fdnInjectionSign<C>(2),
                       fdnInjectionSign<C>(3));
    const Float4 vC(c), vOneMinusC(oneMinusC), vDc(dcCoef);

    float fade = 0.0f;
    for (int i = 0; i < n;) {
        // Up to the first reader or writer to wrap round the end of its line, each steps through
        // its line from one pointer.
        const float *oldAt[kSlots], *newAt[kSlots];
        float *writeAt[kSlots];
        int end = n;
        for (int k = 0; k < kSlots; ++k) {
            const ReverbLineRun &r = runs[k];
            oldAt[k] = lineFrom(r, r.oldIndex, i, end);
            newAt[k] = lineFrom(r, r.newIndex, i, end);
            writeAt[k] = lineFrom(r, r.writeIndex, i, end);
        }
        for (int j = 0; i < end; ++i, ++j) {
            const float xL = io.inL[i], xR = io.inR[i];
            const Float4 vFade(fade);
            alignas(16) float x[4 * kNetQuads], e[8];
            for (int q = 0; q < kQuads; ++q) {
                const int s = 4 * q;
                const Float4 old(oldAt[s][j], oldAt[s + 1][j], oldAt[s + 2][j], oldAt[s + 3][j]);
                const Float4 now(newAt[s][j], newAt[s + 1][j], newAt[s + 2][j], newAt[s + 3][j]);
                quads[q].readPair(old, now, vFade).store(q < kNetQuads ? x + s : e + s - 4 * kNetQuads);
            }
            const float next = fade + invN;
            const Float4 vNext(next);
            const float inject = (xL + xR) * 0.1f;

            float mixL = kMixLeft[0] * x[0], mixR = kMixRight[0] * x[0];
            for (int k = 1; k < L; ++k) {
                mixL += kMixLeft[k] * x[k];
                mixR += kMixRight[k] * x[k];
            }

            // What each quad's lines are written this sample, through their DC blockers and gains.
            auto write = [&](int inQuad, Float4 inValue) {
                alignas(16) float v[4];
                quads[inQuad].template written<false>(inValue, vDc, vNext).store(v);
                for (int l = 0; l < 4; ++l)
                    if (inQuad >= kNetQuads || 4 * inQuad + l < L)
                        writeAt[4 * inQuad + l][j] = v[l];
            };
            auto runNetwork = [&](float inFeed) {
                alignas(16) float coupled[4 * kNetQuads] = {};
                fdnCouple<L, C>(x, coupled);
                for (int q = 0; q < kNetQuads; ++q) {
                    damps[q] = (Float4::loadUnaligned(coupled + 4 * q) * gains[q] + signs * Float4(inFeed)) *
                                   vOneMinusC +
                               damps[q] * vC;
                    write(q, damps[q]);
                }
            };
            alignas(16) float toAllpass[8];
            auto chain = [&](int inFirst, float inX) {
                const float z = reverbAllpassStage(e[inFirst + 2], e[inFirst + 3], fb2, inX,
                                                   toAllpass[inFirst + 3], toAllpass[inFirst + 2]);
                return reverbAllpassStage(e[inFirst], e[inFirst + 1], fb1, z, toAllpass[inFirst + 1],
                                          toAllpass[inFirst]);
            };
            // Gathered from the values, not reloaded from the array: a 16-byte load over four fresh
            // single stores waits for them to reach the cache.
            auto writeAllpasses = [&] {
                const float *t = toAllpass;
                write(kNetQuads, Float4(t[0], t[1], t[2], t[3]));
                write(kNetQuads + 1, Float4(t[4], t[5], t[6], t[7]));
            };

            if constexpr (O == Order::kAllpassFirst) {
                const float yL = chain(0, inject);
                const float yR = chain(4, inject);
                writeAllpasses();
                runNetwork(inject + ((yL + yR) * 0.5f - inject) * emix);
                io.outL[i] = mixL * wet + xL * dry;
                io.outR[i] = mixR * wet + xR * dry;
            } else {
                runNetwork(inject);
                const float yL = chain(0, mixL);
                const float yR = chain(4, mixR);
                writeAllpasses();
                io.outL[i] = ((yL - mixL) * emix + mixL) * wet + xL * dry;
                io.outR[i] = ((yR - mixR) * emix + mixR) * wet + xR * dry;
            }
            fade = next;
        }
    }

    for (int q = 0; q < kQuads; ++q)
        giveQuad(quads[q], n, runs + 4 * q);
    ReverbLineRun *net = runs, *ap = runs + 4 * kNetQuads;
    for (int q = 0; q < kNetQuads; ++q)
        damps[q].storeUnaligned(damp + 4 * q);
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
