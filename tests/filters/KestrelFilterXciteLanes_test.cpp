// LP Xcite's voice-lane sample loop in its two compiled copies: the AVX2 copy (four voices a
// register) gives every lane the SSE2 copy's numbers to the bit, for groups of one to four voices
// and calls of every length. Skipped where the processor has no AVX2.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "filters/KestrelFilterXciteLanes.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfilterxcitelanestest {

namespace {

using XciteLanes::Block;

// Numbers from a fixed generator: coefficients and states small enough that nothing overflows
// over a call, inputs at full scale, drive terms as the module makes them.
struct Filler {
    uint32_t seed;
    double next(double inLow, double inHigh) {
        seed = seed * 1664525u + 1013904223u;
        return inLow + (inHigh - inLow) * double(seed >> 8) / double(1 << 24);
    }
    void fill(Block &out, int inControls, int inVoices) {
        std::memset(&out, 0, sizeof out);
        out.controls = inControls;
        out.voices = inVoices;
        for (int j = 0; j < kControlValuesPerBlock; ++j)
            for (int m = 0; m < XciteLanes::kCoefficients; ++m)
                for (int k = 0; k < kLaneVoices; ++k) {
                    out.section1[j][m][k] = next(-0.6, 0.6);
                    out.section2[j][m][k] = next(-0.6, 0.6);
                }
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < kLaneVoices; ++k) {
                for (int m = 0; m < XciteLanes::kStates; ++m)
                    out.state[c][m][k] = next(-0.5, 0.5);
                out.freqStart[c][k] = next(0.0, 1.2);
                out.freqStep[c][k] = next(-0.01, 0.01);
                for (int i = 0; i < kBlockSamples; ++i)
                    out.io[c][i][k] = float(next(-1.0, 1.0));
            }
        for (int k = 0; k < kLaneVoices; ++k) {
            const double drive = next(0.0, 1.0);
            out.gHalf[k] = drive * 0.5, out.gPlus[k] = drive + 0.2;
        }
    }
};

// Lanes k < inVoices of every table the loop writes: outputs, states, the exciter's coefficients
// and the first section's outputs.
void expectSameLanes(const Block &inA, const Block &inB, int inVoices, int inSamples) {
    for (int k = 0; k < inVoices; ++k)
        for (int c = 0; c < 2; ++c) {
            for (int m = 0; m < XciteLanes::kStates; ++m)
                EXPECT_EQ(0, std::memcmp(&inA.state[c][m][k], &inB.state[c][m][k], sizeof(double)))
                    << "state " << m << ", channel " << c << ", lane " << k;
            for (int i = 0; i < inSamples; ++i) {
                ASSERT_EQ(0, std::memcmp(&inA.io[c][i][k], &inB.io[c][i][k], sizeof(float)))
                    << "output sample " << i << ", channel " << c << ", lane " << k;
                ASSERT_EQ(0, std::memcmp(&inA.freq[c][i][k], &inB.freq[c][i][k], sizeof(double)));
                ASSERT_EQ(0, std::memcmp(&inA.y1[c][i][k], &inB.y1[c][i][k], sizeof(double)));
            }
        }
}

TEST(XciteLaneCopies, Avx2CopyMatchesTheSse2CopyToTheBit) {
    if (!XciteLanes::avx2Available())
        GTEST_SKIP() << "the processor has no AVX2";
    ScopedFlushDenormals flush;
    Filler filler{12345u};
    for (int voices = 1; voices <= kLaneVoices; ++voices)
        for (int chunks = 1; chunks <= kChunksPerBlock; ++chunks) {
            SCOPED_TRACE(testing::Message() << voices << " voices, " << chunks << " chunks");
            auto input = std::make_unique<Block>(), sse = std::make_unique<Block>(),
                 avx = std::make_unique<Block>();
            filler.fill(*input, 4 * chunks, voices);
            std::memcpy(static_cast<void *>(sse.get()), input.get(), sizeof(Block));
            std::memcpy(static_cast<void *>(avx.get()), input.get(), sizeof(Block));
            XciteLanes::runSse2(*sse);
            XciteLanes::runAvx2(*avx);
            expectSameLanes(*sse, *avx, voices, 16 * chunks);
            // The loop ran: the first sample's outputs are no longer the inputs.
            EXPECT_NE(0, std::memcmp(sse->io[0][0], input->io[0][0], sizeof(float) * size_t(voices)));
        }
}

} // namespace

} // namespace kestrelfilterxcitelanestest
