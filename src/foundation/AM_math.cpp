#include "foundation/AM_math.h"

#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace AM_math {

namespace {
constexpr std::uint32_t kExponentMask = 0x7F800000u;
}

// Made when the library loads rather than on the first call: no initialisation guard on the
// audio thread.
static const float theLog2Of440 = fastLog2(440.0f);

float dBToGain(float inDecibels) {
    if (!(inDecibels >= -120.0f))
        return 0.0f;
    // fastLog2(10) / 20 rather than log2(10) / 20: stored gains follow this factor.
    return fastExp2(inDecibels * floatFromBits(0x3E299999u));
}

float FrequencyToNote(float inFrequency) {
    return (fastLog2(inFrequency) - theLog2Of440) * 12.0f + 69.0f;
}

void flushDenormals(float *ioData, const int *inCount) {
    // Four at a time where it can, the rest one by one.
    const int count = *inCount;
    int i = 0;
    for (; i + 4 <= count; i += 4)
        Float4(flushedDenormals4(Float4::loadUnaligned(ioData + i))).storeUnaligned(ioData + i);
    for (; i < count; ++i) {
        const std::uint32_t exponent = floatBits(ioData[i]) & kExponentMask;
        if (exponent == 0 || exponent == kExponentMask)
            ioData[i] = 0.0f;
    }
}

void flushDenormals4(__m128 *ioData, int inCount) {
    for (int i = 0; i < inCount; ++i)
        ioData[i] = flushedDenormals4(ioData[i]);
}

} // namespace AM_math
