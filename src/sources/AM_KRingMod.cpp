/*
 * Multiplies a stereo pair with a side-chain pair at twice the sample rate and puts a voice to
 * sleep once its output is quiet. The work of a call is in process: it serves a pending clear,
 * tests whether a sleeping voice may wake, loads the six filter states into lanes, runs the
 * samples and writes the states back. The other entry points only leave flags or settings for it,
 * so filter memories are zeroed in the next process call, not when a note starts.
 */
#include "sources/AM_KRingMod.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/AM_Simd.h"
#include "sources/SourceCall.h"

using AM_simd::Float4;

namespace {

// Compared with sums of magnitudes over a call, so the level per sample that counts as quiet falls
// as the call gets longer.
constexpr float kRingModQuiet = 1e-5f;
// The ten state values of a half-band filter, in HalfBandState's order.
enum HalfBandField { kX1, kX2, kP0a, kP0b, kP1a, kP1b, kQ0a, kQ0b, kQ1a, kQ1b, kFilterFields };

// One step of the half-band low-pass on its state values: one filter's floats, or four filters in
// the lanes of Float4s (each lane the scalar operations in order, so the bits are the same).
template <class T> T halfBandStepOf(T *s, T u) {
    // Each path is two all-pass sections in series that look two steps back. A constant input of 1
    // settles at 1 on both paths, so the output is 1 as well.
    const T p0 = T(AM_KRingMod::kCoefficients[0]) * (u - s[kP0b]) + s[kX2];
    const T p1 = T(AM_KRingMod::kCoefficients[1]) * (u - s[kP1b]) + s[kX2];
    const T q0 = T(AM_KRingMod::kCoefficients[2]) * (p0 - s[kQ0b]) + s[kP0b];
    const T q1 = T(AM_KRingMod::kCoefficients[3]) * (p1 - s[kQ1b]) + s[kP1b];
    // Path 1 enters with its previous output, before the shift below replaces it. That one-step
    // delay makes the paths cancel for an input alternating between 1 and -1, which is the
    // low-pass effect.
    const T out = T(0.5f) * (q0 + s[kQ1a]);
    // The shifts follow all reads, and each older slot takes the newer value before that is
    // overwritten.
    s[kX2] = s[kX1], s[kX1] = u;
    s[kP0b] = s[kP0a], s[kP0a] = p0;
    s[kP1b] = s[kP1a], s[kP1a] = p1;
    s[kQ0b] = s[kQ0a], s[kQ0a] = q0;
    s[kQ1b] = s[kQ1a], s[kQ1a] = q1;
    return out;
}

// The state values of four half-band filters, one filter per lane.
struct HalfBandLanes {
    Float4 field[kFilterFields];

    void load(const HalfBandState *const inStates[4]) {
        // Turns four structs into ten lane vectors by reading each struct as a plain float array,
        // so the enum and HalfBandState must keep the same order.
        for (int k = 0; k < kFilterFields; ++k) {
            float lanes[4];
            for (int i = 0; i < 4; ++i)
                lanes[i] = reinterpret_cast<const float *>(inStates[i])[k];
            field[k] = Float4::loadUnaligned(lanes);
        }
    }
    // Writes the first inLanes filters only; entries of outStates beyond that are not touched.
    void store(HalfBandState *const outStates[4], int inLanes) const {
        for (int k = 0; k < kFilterFields; ++k) {
            float lanes[4];
            field[k].storeUnaligned(lanes);
            for (int i = 0; i < inLanes; ++i)
                reinterpret_cast<float *>(outStates[i])[k] = lanes[i];
        }
    }
    Float4 step(Float4 u) { return halfBandStepOf(field, u); }
};

// Lanes 0 and 1 times lanes 2 and 3 (lanes 2 and 3 of the result repeat the products).
inline Float4 crossProduct(Float4 v) {
    return v * AM_simd::halvesSwapped(v);
}

// Sum of |left| + |right| over every fourth sample.
float sparseSampleLevel(const float *inLeft, const float *inRight, int inSamples) {
    float sum = 0.0f;
    for (int j = 0; j < inSamples; j += 4)
        sum += std::fabs(inLeft[j]) + std::fabs(inRight[j]);
    return sum;
}

} // namespace

AM_KRingMod::AM_KRingMod(AM_AudioMan *inAudioMan, const char *inName, int inChannels, bool inPerVoice)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_AudioModule | AM_Type_SideChain | (inPerVoice ? AM_Type_PerVoice : 0), 0, inChannels, 0, 0);
}

void AM_KRingMod::armAll() {
    if (!myVoiceState)
        return;
    // A module without voices still has one state, hence at least one pass.
    for (int v = 0; v < std::max(myVoiceCount, 1); ++v)
        ringVoice(v)->clearRequest = 1;
}

void AM_KRingMod::initData(AM_RenderContext *) {
    armAll();
    if (RingModData *data = ringData()) {
        data->sideChainChannel = 0;
        data->channelCount = myNumChannels;
    }
}

void AM_KRingMod::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        ringVoice(inVoice)->clearRequest = 1;
}

void AM_KRingMod::setSideChain(int inChannel) {
    if (RingModData *data = ringData())
        data->sideChainChannel = inChannel;
}

float AM_KRingMod::halfBandStep(HalfBandState &ioState, float inValue) {
    return halfBandStepOf(reinterpret_cast<float *>(&ioState), inValue);
}

void AM_KRingMod::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                          AM_RenderContext *inContext) {
    const SourceCall call(inStart, inCount, inEntry, inContext);
    const auto &data = *static_cast<const RingModData *>(inEntry->data);
    auto &voice = *static_cast<RingModVoice *>(inEntry->voiceState);
    const int n = call.samples;
    const float *sideLeft =
        inContext->audioPool + data.sideChainChannel * kBlockSamples + kChunkSamples * call.start;
    const float *sideRight = sideLeft + kBlockSamples;

    if (voice.clearRequest) {
        voice.clearRequest = 0;
        std::memset(voice.filters, 0, sizeof voice.filters);
        voice.asleep = 0;
    }
    // The sleep tests sum magnitudes, so a signal whose channels or samples cancel still counts.
    if (voice.asleep == 1) {
        const float a = sparseSampleLevel(call.inLeft, call.inRight, n);
        const float b = sparseSampleLevel(sideLeft, sideRight, n);
        // Both pairs must be loud to wake the voice, since a product with one silent factor is
        // silent.
        if (!(a >= kRingModQuiet && b >= kRingModQuiet)) {
            call.clearOutput();
            return;
        }
        voice.asleep = 0;
    }

    float level = 0.0f;
    if (data.channelCount == 2 && n > 0) {
        HalfBandState *signals[4] = {&voice.filters[0], &voice.filters[1], &voice.filters[2],
                                     &voice.filters[3]};
        // Lanes 2 and 3 repeat the two product filters, because crossProduct fills all four lanes;
        // only two are stored back.
        HalfBandState *products[4] = {&voice.filters[4], &voice.filters[5], &voice.filters[4],
                                      &voice.filters[5]};
        HalfBandLanes in, prod;
        in.load(signals);
        prod.load(products);
        const Float4 zero = Float4::zero();
        const Float4 two = 2.0f;
        for (int j = 0; j < n; ++j) {
            const Float4 x = Float4(call.inLeft[j], call.inRight[j], sideLeft[j], sideRight[j]);
            // First of two steps at the doubled rate: the real sample, whose filtered product is
            // kept.
            const Float4 d = prod.step(crossProduct(in.step(x)));
            // The second step feeds the inserted zero. Its output is dropped, but both filter sets
            // must still advance.
            prod.step(crossProduct(in.step(zero)));
            float out[4];
            d.storeUnaligned(out);
            // Measured before the doubling below. Constant inputs of 1 settle at 0.5 after zero
            // insertion, their product at 0.25, and the written output at 0.5.
            level += std::fabs(out[0]) + std::fabs(out[1]);
            (two * d).storeUnaligned(out);
            call.outLeft[j] = out[0];
            call.outRight[j] = out[1];
        }
        in.store(signals, 4);
        prod.store(products, 2);
    }
    if (level < kRingModQuiet)
        voice.asleep = 1;
}
