#include "sources/AM_KRingMod.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/AM_Simd.h"
#include "sources/SourceCall.h"

using AM_simd::Float4;

namespace {

constexpr float kRingModQuiet = 1e-5f;
constexpr int kFilterFields = 10;

// The ten state fields of four half-band filters, one filter per lane. Each lane runs exactly the
// scalar step's operations, so the lanes are bit-identical to halfBandStep.
struct HalfBandLanes {
    Float4 field[kFilterFields]; // x1, x2, p0a, p0b, p1a, p1b, q0a, q0b, q1a, q1b

    void load(const HalfBandState *const inStates[4]) {
        for (int k = 0; k < kFilterFields; ++k) {
            float lanes[4];
            for (int i = 0; i < 4; ++i)
                lanes[i] = reinterpret_cast<const float *>(inStates[i])[k];
            field[k] = Float4::loadUnaligned(lanes);
        }
    }
    void store(HalfBandState *const outStates[4], int inLanes) const {
        for (int k = 0; k < kFilterFields; ++k) {
            float lanes[4];
            field[k].storeUnaligned(lanes);
            for (int i = 0; i < inLanes; ++i)
                reinterpret_cast<float *>(outStates[i])[k] = lanes[i];
        }
    }

    Float4 step(Float4 u) {
        const Float4 c0 = AM_KRingMod::kCoefficients[0];
        const Float4 c1 = AM_KRingMod::kCoefficients[1];
        const Float4 c2 = AM_KRingMod::kCoefficients[2];
        const Float4 c3 = AM_KRingMod::kCoefficients[3];
        Float4 &x1 = field[0], &x2 = field[1], &p0a = field[2], &p0b = field[3], &p1a = field[4],
               &p1b = field[5], &q0a = field[6], &q0b = field[7], &q1a = field[8], &q1b = field[9];
        const Float4 p0 = c0 * (u - p0b) + x2;
        const Float4 p1 = c1 * (u - p1b) + x2;
        const Float4 q0 = c2 * (p0 - q0b) + p0b;
        const Float4 q1 = c3 * (p1 - q1b) + p1b;
        const Float4 out = 0.5f * (q0 + q1a);
        x2 = x1, x1 = u;
        p0b = p0a, p0a = p0;
        p1b = p1a, p1a = p1;
        q0b = q0a, q0a = q0;
        q1b = q1a, q1a = q1;
        return out;
    }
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

AM_KRingMod::~AM_KRingMod() = default;

void AM_KRingMod::armAll() {
    if (!myVoiceState)
        return;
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

ModuleProcessFn AM_KRingMod::getProcessFunction(AM_RenderContext *) {
    return &process;
}

void AM_KRingMod::reset(AM_RenderContext *) {
    armAll();
}

float AM_KRingMod::halfBandStep(HalfBandState &s, float u) {
    const float p0 = kCoefficients[0] * (u - s.p0b) + s.x2;
    const float p1 = kCoefficients[1] * (u - s.p1b) + s.x2;
    const float q0 = kCoefficients[2] * (p0 - s.q0b) + s.p0b;
    const float q1 = kCoefficients[3] * (p1 - s.q1b) + s.p1b;
    const float out = 0.5f * (q0 + s.q1a);
    s.x2 = s.x1, s.x1 = u;
    s.p0b = s.p0a, s.p0a = p0;
    s.p1b = s.p1a, s.p1a = p1;
    s.q0b = s.q0a, s.q0a = q0;
    s.q1b = s.q1a, s.q1a = q1;
    return out;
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
        HalfBandState *products[4] = {&voice.filters[4], &voice.filters[5], &voice.filters[4],
                                      &voice.filters[5]};
        HalfBandLanes in, prod;
        in.load(signals);
        prod.load(products);
        const Float4 zero = Float4::zero();
        const Float4 two = 2.0f;
        for (int j = 0; j < n; ++j) {
            const Float4 x = Float4(call.inLeft[j], call.inRight[j], sideLeft[j], sideRight[j]);
            const Float4 d = prod.step(crossProduct(in.step(x)));
            prod.step(crossProduct(in.step(zero)));
            float out[4];
            d.storeUnaligned(out);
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
