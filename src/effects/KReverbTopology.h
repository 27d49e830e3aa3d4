#pragma once
// The eight topologies of the FDN reverb, written once: a template over the number of network
// lines, their coupling and the order of network and all-pass chains, so that the per-sample loop
// has no branches. Transcendentals run once per call. A sample's lines run several to a register
// (QuadRun): the network's in NetV, the eight all-pass lines' in ApV, each lane the operations of
// the one-line run, so the bits are those of a line at a time at any width. Compiled once for the
// baseline (KReverbTopologies.cpp) and once for AVX2 (KReverbTopologiesWide.cpp); everything here
// is internal to the unit that includes it, so neither copy can stand in for the other.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <utility>

#include "effects/AM_EffectFrame.h"
#include "effects/AM_KReverb.h"
#include "effects/FdnCoupling.h"
#include "effects/ReverbLines.h"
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
    EffectFrame::logOnce(ioVoice->noMemoryLogged, "myData->WaveTables is NULL");
}

// The lanes of a vector type.
template <class V> constexpr int kLanesOf = int(sizeof(V) / sizeof(float));

// A vector whose lane l is inLane(l).
template <class V, class F> [[gnu::always_inline]] inline V lanesFrom(F inLane) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return V(inLane(I)...);
    }
    (std::make_index_sequence<std::size_t(kLanesOf<V>)>());
}

// A vector's lanes into outLanes sixteen bytes at a time: a one-lane load may not take its value
// from the upper half of a 32-byte store and would wait for the store to reach the cache.
template <class V> [[gnu::always_inline]] inline void storeLanes(V inV, float *outLanes) {
    if constexpr (kLanesOf<V> == 8) {
        Float4(inV.lowerHalf()).storeUnaligned(outLanes);
        Float4(inV.upperHalf()).storeUnaligned(outLanes + 4);
    } else {
        inV.storeUnaligned(outLanes);
    }
}

// The fields a line's run keeps in lanes, beside those of QuadRun.
using R = ReverbLineRun;
constexpr float R::*kRunFields[] = {&R::oldIn, &R::oldOut, &R::oldCoef, &R::newIn,    &R::newOut, &R::newCoef,
                                    &R::dcIn,  &R::dcOut,  &R::gain,    &R::gainStep, &R::energy};
template <class V> struct QuadFields {
    using Q = QuadRun<V>;
    static constexpr V Q::*kAll[] = {&Q::oldIn,  &Q::oldOut,   &Q::oldCoef, &Q::newIn,
                                     &Q::newOut, &Q::newCoef,  &Q::dcIn,    &Q::dcOut,
                                     &Q::gain,   &Q::gainStep, &Q::energy};
    static_assert(std::size(kRunFields) == std::size(kAll));
};

// Lines' runs as the lanes of one run, and back after a call of inSamples samples.
template <class V> void takeQuad(const ReverbLineRun *inRuns, QuadRun<V> &outQuad) {
    for (std::size_t f = 0; f < std::size(kRunFields); ++f) {
        const auto field = kRunFields[f];
        outQuad.*QuadFields<V>::kAll[f] = lanesFrom<V>([&](std::size_t l) { return inRuns[l].*field; });
    }
}

template <class V> void giveQuad(const QuadRun<V> &inQuad, int inSamples, ReverbLineRun *ioRuns) {
    constexpr int kLanes = kLanesOf<V>;
    for (std::size_t f = 0; f < std::size(kRunFields); ++f) {
        float v[kLanes];
        storeLanes(inQuad.*QuadFields<V>::kAll[f], v);
        for (int l = 0; l < kLanes; ++l)
            ioRuns[l].*kRunFields[f] = v[l];
    }
    // Each index is masked before its use and then steps on by one, as ReverbLineRun leaves it.
    for (int l = 0; l < kLanes && inSamples > 0; ++l)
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

template <class NetV, class ApV, int L, FdnCoupling C, Order O, bool kClearAllpasses>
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
    // The network lines in the first slots (a group with lines to spare is filled up with line 0,
    // read and never written), then the all-pass lines.
    constexpr int kNetW = kLanesOf<NetV>, kApW = kLanesOf<ApV>;
    constexpr int kNetGroups = (L + kNetW - 1) / kNetW, kApGroups = 8 / kApW;
    constexpr int kNetSlots = kNetW * kNetGroups, kSlots = kNetSlots + 8;
    static_assert(kNetSlots <= 8 && kApGroups * kApW == 8);
    ReverbLineRun runs[kSlots];
    for (int k = 0; k < kNetSlots; ++k)
        runs[k].begin(voice->lines[k < L ? k : 0], taps[k < L ? k : 0]);
    for (int j = 0; j < 8; ++j)
        runs[kNetSlots + j].begin(voice->lines[kFirstAllpass + j], taps[kFirstAllpass + j]);
    QuadRun<NetV> net[kNetGroups];
    QuadRun<ApV> ap[kApGroups];
    for (int q = 0; q < kNetGroups; ++q)
        takeQuad(runs + kNetW * q, net[q]);
    for (int q = 0; q < kApGroups; ++q)
        takeQuad(runs + kNetSlots + kApW * q, ap[q]);
    NetV gains[kNetGroups], damps[kNetGroups]; // a group's lines past the L-th take no part
    for (int q = 0; q < kNetGroups; ++q) {
        gains[q] = NetV::loadUnaligned(gain + kNetW * q);
        damps[q] = NetV::loadUnaligned(damp + kNetW * q);
    }
    // The injection's signs alternate with the line.
    const NetV signs = lanesFrom<NetV>([](std::size_t l) { return fdnInjectionSign<C>(int(l)); });
    const NetV vC(c), vOneMinusC(oneMinusC), vNetDc(dcCoef);
    const ApV vApDc(dcCoef);

    // The fade in every lane of both widths as well: the same additions lane by lane, kept in
    // registers rather than broadcast from memory at every use.
    float fade = 0.0f;
    NetV netFade = NetV::zero();
    ApV apFade = ApV::zero();
    const NetV netStep(invN);
    const ApV apStep(invN);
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
            float x[kNetSlots], e[8];
            // The crossfaded reads of a group's lines from slot inFirst on.
            auto read = [&]<class V>(QuadRun<V> &ioRun, V inFade, int inFirst, float *outY) {
                const V old = lanesFrom<V>([&](std::size_t l) { return oldAt[inFirst + int(l)][j]; });
                const V now = lanesFrom<V>([&](std::size_t l) { return newAt[inFirst + int(l)][j]; });
                storeLanes(ioRun.readPair(old, now, inFade), outY);
            };
            for (int q = 0; q < kNetGroups; ++q)
                read(net[q], netFade, kNetW * q, x + kNetW * q);
            for (int q = 0; q < kApGroups; ++q)
                read(ap[q], apFade, kNetSlots + kApW * q, e + kApW * q);
            const float next = fade + invN;
            const NetV netNext = netFade + netStep;
            const ApV apNext = apFade + apStep;
            const float inject = (xL + xR) * 0.1f;

            float mixL = kMixLeft[0] * x[0], mixR = kMixRight[0] * x[0];
            for (int k = 1; k < L; ++k) {
                mixL += kMixLeft[k] * x[k];
                mixR += kMixRight[k] * x[k];
            }

            // What a group's lines from slot inFirst on are written this sample, through their DC
            // blockers and gains; lines past the L-th of the network are not written.
            auto write = [&]<class V>(QuadRun<V> &ioRun, V inDc, V inNext, int inFirst, int inLines,
                                      V inValue) {
                float v[kLanesOf<V>];
                storeLanes(ioRun.template written<false>(inValue, inDc, inNext), v);
                for (int l = 0; l < kLanesOf<V> && l < inLines; ++l)
                    writeAt[inFirst + l][j] = v[l];
            };
            auto runNetwork = [&](float inFeed) {
                float coupled[kNetSlots] = {};
                fdnCouple<L, C>(x, coupled);
                for (int q = 0; q < kNetGroups; ++q) {
                    damps[q] = (NetV::loadUnaligned(coupled + kNetW * q) * gains[q] + signs * NetV(inFeed)) *
                                   vOneMinusC +
                               damps[q] * vC;
                    write(net[q], vNetDc, netNext, kNetW * q, L - kNetW * q, damps[q]);
                }
            };
            float toAllpass[8];
            auto chain = [&](int inFirst, float inX) {
                const float z = reverbAllpassStage(e[inFirst + 2], e[inFirst + 3], fb2, inX,
                                                   toAllpass[inFirst + 3], toAllpass[inFirst + 2]);
                return reverbAllpassStage(e[inFirst], e[inFirst + 1], fb1, z, toAllpass[inFirst + 1],
                                          toAllpass[inFirst]);
            };
            // Gathered from the values, not reloaded from the array: a 16-byte load over four fresh
            // single stores waits for them to reach the cache.
            auto writeAllpasses = [&] {
                for (int q = 0; q < kApGroups; ++q) {
                    const float *t = toAllpass + kApW * q;
                    write(ap[q], vApDc, apNext, kNetSlots + kApW * q, kApW,
                          lanesFrom<ApV>([&](std::size_t l) { return t[l]; }));
                }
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
            netFade = netNext;
            apFade = apNext;
        }
    }

    for (int q = 0; q < kNetGroups; ++q)
        giveQuad(net[q], n, runs + kNetW * q);
    for (int q = 0; q < kApGroups; ++q)
        giveQuad(ap[q], n, runs + kNetSlots + kApW * q);
    for (int q = 0; q < kNetGroups; ++q)
        damps[q].storeUnaligned(damp + kNetW * q);
    for (int k = 0; k < L; ++k) {
        runs[k].end(voice->lines[k], taps[k], fade);
        AM_DelayLine::storeTap(&voice->lines[k], &taps[k], &invN);
    }
    for (int j = 0; j < 8; ++j) {
        runs[kNetSlots + j].end(voice->lines[kFirstAllpass + j], taps[kFirstAllpass + j], fade);
        AM_DelayLine::storeTap(&voice->lines[kFirstAllpass + j], &taps[kFirstAllpass + j], &invN);
    }
    const int count = L;
    AM_math::flushDenormals(damp, &count);
    std::memcpy(voice->damp, damp, sizeof(float) * L);
}

// The eight topologies, one per Mode value, with the network's lines NetV4 to a group when there
// are four of them and NetV otherwise.
template <class NetV4, class NetV, class ApV>
constexpr ModuleProcessFn kTopologiesOf[8] = {
    &processTopology<NetV4, ApV, 4, FdnCoupling::kSum, Order::kNetworkFirst, true>,
    &processTopology<NetV4, ApV, 4, FdnCoupling::kSum, Order::kAllpassFirst, false>,
    &processTopology<NetV, ApV, 6, FdnCoupling::kSum, Order::kNetworkFirst, false>,
    &processTopology<NetV, ApV, 6, FdnCoupling::kSum, Order::kAllpassFirst, false>,
    &processTopology<NetV, ApV, 8, FdnCoupling::kSum, Order::kNetworkFirst, false>,
    &processTopology<NetV, ApV, 8, FdnCoupling::kSum, Order::kAllpassFirst, false>,
    &processTopology<NetV, ApV, 8, FdnCoupling::kRing, Order::kNetworkFirst, false>,
    &processTopology<NetV, ApV, 8, FdnCoupling::kParallel, Order::kNetworkFirst, false>};

} // namespace
