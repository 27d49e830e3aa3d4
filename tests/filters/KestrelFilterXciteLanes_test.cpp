// LP Xcite's voice-lane sample loop in its two compiled copies: the AVX2 copy (four voices a
// register) gives every lane the SSE2 copy's numbers to the bit, for groups of one to four voices
// and calls of every length (skipped where the processor has no AVX2); in each copy a block run as
// one channel, or on kept coefficients, gives what the full run gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "filters/multimode/KestrelFilterXciteLanes.h"
#include "foundation/KernelWidths.h"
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
        out.keptCoefficients = false;
        out.sameSections = false;
        out.channels = 2;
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
    if (!KernelWidths::runs(SimdWidth::kAvx2))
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

// The loop's two copies, each with a way to run a block.
struct CopyCase {
    const char *name;
    void (*run)(Block &);
};
std::vector<CopyCase> copies() {
    std::vector<CopyCase> out = {{"SSE2", &XciteLanes::runSse2}};
    if (KernelWidths::runs(SimdWidth::kAvx2))
        out.push_back({"AVX2", &XciteLanes::runAvx2});
    return out;
}

// Channel 1 made a copy of channel 0: states, the exciter's ramp and the input.
void makeMono(Block &ioBlock) {
    std::memcpy(ioBlock.state[1], ioBlock.state[0], sizeof ioBlock.state[0]);
    std::memcpy(ioBlock.freqStart[1], ioBlock.freqStart[0], sizeof ioBlock.freqStart[0]);
    std::memcpy(ioBlock.freqStep[1], ioBlock.freqStep[0], sizeof ioBlock.freqStep[0]);
    std::memcpy(ioBlock.io[1], ioBlock.io[0], sizeof ioBlock.io[0]);
}

// A block whose channels are equal to the bit run as one channel gives the left channel's output,
// states and last exciter coefficient the two-channel run gives both of them.
TEST(XciteLaneCopies, OneChannelRunGivesWhatTheTwoChannelRunGivesBoth) {
    ScopedFlushDenormals flush;
    Filler filler{777u};
    for (const CopyCase &copy : copies())
        for (int voices = 1; voices <= kLaneVoices; ++voices)
            for (const int chunks : {1, 3, kChunksPerBlock}) {
                SCOPED_TRACE(testing::Message()
                             << copy.name << ", " << voices << " voices, " << chunks << " chunks");
                const int samples = 16 * chunks;
                auto both = std::make_unique<Block>(), one = std::make_unique<Block>();
                filler.fill(*both, 4 * chunks, voices);
                makeMono(*both);
                std::memcpy(static_cast<void *>(one.get()), both.get(), sizeof(Block));
                one->channels = 1;
                copy.run(*both);
                copy.run(*one);
                for (int c = 0; c < 2; ++c) {
                    EXPECT_EQ(0, std::memcmp(one->state[0], both->state[c], sizeof one->state[0]));
                    EXPECT_EQ(0, std::memcmp(one->io[0], both->io[c],
                                             sizeof(float) * kLaneVoices * size_t(samples)));
                    EXPECT_EQ(0, std::memcmp(one->freq[0][samples - 1], both->freq[c][samples - 1],
                                             sizeof one->freq[0][0]));
                }
            }
}

// With the cutoff held and the smoothed angle at its fixed point every control value designs the
// same coefficients: a run that takes them from row 0 instead of designing gives the same block.
TEST(XciteLaneCopies, KeptCoefficientsRunAsTheDesignedOnes) {
    ScopedFlushDenormals flush;
    Filler filler{4242u};
    for (const CopyCase &copy : copies())
        for (int voices = 1; voices <= kLaneVoices; ++voices) {
            SCOPED_TRACE(testing::Message() << copy.name << ", " << voices << " voices");
            auto designed = std::make_unique<Block>(), kept = std::make_unique<Block>();
            filler.fill(*designed, kControlValuesPerBlock, voices);
            for (int k = 0; k < kLaneVoices; ++k) {
                const double omega = filler.next(0.01, 3.0);
                for (int j = 0; j < kControlValuesPerBlock; ++j)
                    designed->omegaTarget[j][k] = omega;
                designed->omegaSmoothed[k] = omega;
                designed->damping[k] = filler.next(0.1, 2.0);
            }
            std::memcpy(static_cast<void *>(kept.get()), designed.get(), sizeof(Block));
            copy.run(*designed);
            kept->keptCoefficients = true;
            std::memcpy(kept->section1[0], designed->section1[kControlValuesPerBlock - 1],
                        sizeof kept->section1[0]);
            std::memcpy(kept->section2[0], designed->section2[kControlValuesPerBlock - 1],
                        sizeof kept->section2[0]);
            for (int j = 1; j < kControlValuesPerBlock; ++j) // rows the kept run must not read
                for (int m = 0; m < XciteLanes::kCoefficients; ++m)
                    for (int k = 0; k < kLaneVoices; ++k)
                        kept->section1[j][m][k] = kept->section2[j][m][k] = 1e9;
            copy.run(*kept);
            expectSameLanes(*designed, *kept, voices, kBlockSamples);
            EXPECT_EQ(0,
                      std::memcmp(designed->omegaSmoothed, kept->omegaSmoothed, sizeof kept->omegaSmoothed));
        }
}

// Without resonance every lane's second section is its first: a block run with one table for both
// (designed or kept) gives what the run with the second table written out gives, and never reads
// the second table.
TEST(XciteLaneCopies, SharedSectionsRunAsTheWrittenOutOnes) {
    ScopedFlushDenormals flush;
    Filler filler{9001u};
    for (const CopyCase &copy : copies())
        for (const bool kept : {false, true})
            for (int voices = 1; voices <= kLaneVoices; ++voices)
                for (const int channels : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << copy.name << (kept ? ", kept, " : ", designed, ")
                                                    << voices << " voices, " << channels << " channels");
                    auto both = std::make_unique<Block>(), shared = std::make_unique<Block>();
                    filler.fill(*both, kControlValuesPerBlock, voices);
                    makeMono(*both);
                    both->channels = channels;
                    both->keptCoefficients = kept;
                    for (int k = 0; k < kLaneVoices; ++k) {
                        const double omega = filler.next(0.01, 3.0);
                        for (int j = 0; j < kControlValuesPerBlock; ++j)
                            both->omegaTarget[j][k] = kept ? omega : filler.next(0.01, 3.0);
                        both->omegaSmoothed[k] = omega;
                        both->damping[k] = 2.0;
                    }
                    std::memcpy(both->section2, both->section1, sizeof both->section1);
                    std::memcpy(static_cast<void *>(shared.get()), both.get(), sizeof(Block));
                    shared->sameSections = true;
                    for (int j = 0; j < kControlValuesPerBlock; ++j)
                        for (int m = 0; m < XciteLanes::kCoefficients; ++m)
                            for (int k = 0; k < kLaneVoices; ++k)
                                shared->section2[j][m][k] = 1e9;
                    copy.run(*both);
                    copy.run(*shared);
                    expectSameLanes(*both, *shared, voices, kBlockSamples);
                    if (!kept) { // the design wrote the first table only
                        EXPECT_EQ(0, std::memcmp(both->section1, shared->section1, sizeof both->section1));
                    }
                }
}

} // namespace

} // namespace kestrelfilterxcitelanestest
