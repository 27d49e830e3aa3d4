#pragma once
// The frame of the noise source's process functions: the call, its gains and silence path, the
// generators' values, and the output sums.

#include <bit>
#include <cstdint>

#include "foundation/AM_math.h"
#include "sources/AM_KNoise.h"
#include "sources/SourceGains.h"

namespace noise {

// A 23-bit draw as a value in [-1, 1), [-0.25, 0.25) (pink rows and white) or [0, 1).
inline float bipolar(uint32_t m) {
    return std::bit_cast<float>(0x40000000u | m) - 3.0f;
}
inline float pinkValue(uint32_t m) {
    return (std::bit_cast<float>(0x3F800000u | m) - 1.5f) * 0.5f;
}
inline float unitValue(uint32_t m) {
    return std::bit_cast<float>(0x3F800000u | m) - 1.0f;
}

// The voice's own generator, held in registers over a call and stored back at its end: the
// counter moves by 435395, the seed by XOR and the counter.
struct VoiceGenerator {
    NoiseVoice &voice;
    uint32_t seed = voice.noiseSeed, counter = voice.noiseCounter;
    explicit VoiceGenerator(NoiseVoice &ioVoice) : voice(ioVoice) {}
    VoiceGenerator(const VoiceGenerator &) = delete;
    ~VoiceGenerator() {
        voice.noiseSeed = seed;
        voice.noiseCounter = counter;
    }
    uint32_t draw() {
        counter += 435395u;
        seed = (seed ^ 0x8C52Fu) + counter;
        return seed & 0x7FFFFFu;
    }
};

struct Frame {
    SourceCall call;
    const NoiseData &data;
    NoiseVoice &voice;
    bool starting;
    SourceGains gains;

    Frame(const int *inStart, const int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext,
          int inSources)
        : call(inStart, inCount, inEntry, inContext), data(*static_cast<const NoiseData *>(inEntry->data)),
          voice(*static_cast<NoiseVoice *>(inEntry->voiceState)), starting(voice.resetFlag != 0),
          gains(call, {data.Vol, data.VolSc, data.VolDt, data.Pan, data.PanSc, data.PanDt, data.PolW},
                data.KVsc, voice, inSources) {}

    // False after the silence path: the input passed on, the voice untouched.
    bool sounding() const {
        if (!gains.silent)
            return true;
        call.passInput();
        return false;
    }
    void add(int n, int inSource, float inValue) const {
        call.outLeft[n] = call.inLeft[n] + inValue * gains.at(n, 2 * inSource);
        call.outRight[n] = call.inRight[n] + inValue * gains.at(n, 2 * inSource + 1);
    }
    void add2(int n, float inA, float inB) const {
        call.outLeft[n] = call.inLeft[n] + (inA * gains.at(n, 0) + inB * gains.at(n, 2));
        call.outRight[n] = call.inRight[n] + (inA * gains.at(n, 1) + inB * gains.at(n, 3));
    }
    // The call chunk by chunk: inChunk(k) gives chunk k's values, inSample(n, values) plays sample n.
    template <class ChunkFn, class SampleFn> void eachSample(ChunkFn &&inChunk, SampleFn &&inSample) const {
        for (int k = 0; k < call.chunks; ++k) {
            const auto values = inChunk(k);
            for (int n = 16 * k; n < 16 * k + 16; ++n)
                inSample(n, values);
        }
    }
    void finish() const {
        gains.store(voice);
        voice.resetFlag = 0;
    }
};

} // namespace noise
