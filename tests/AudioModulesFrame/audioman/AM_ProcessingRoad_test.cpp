// The processing road: block cutting with the 16-sample carry, events at their sub-block, the
// master gain ramp, transport and swing, and the meters' level formula.
#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "AudioModulesFrame/audioman/AM_EventQueue.h"
#include "AudioModulesFrame/modules/AM_MidiEventList.h"

namespace amprocessingroadtest {

namespace {

// Passes the pool through (or writes a constant) and notes every sub-block it renders.
struct PassThrough : AM_RoadRenderer {
    float constant = -1.0f; // below 0: pass the input through
    std::vector<int32_t> sizes;
    void renderChunks(AM_RenderContext &ioContext, int32_t inChunks) override {
        sizes.push_back(inChunks * kChunkSamples);
        if (constant >= 0.0f)
            for (int c = 0; c < 2; ++c)
                std::fill_n(ioContext.audioPool + c * kBlockSamples, inChunks * kChunkSamples, constant);
    }
};

// Checks that channels 2+ hold +0 over all 64 samples when a sub-block starts (what every module may
// read), then writes its sub-block's samples of them, as the engine's modules do.
struct PoolChecker : AM_RoadRenderer {
    int subBlocks = 0, dirtyStarts = 0;
    void renderChunks(AM_RenderContext &ioContext, int32_t inChunks) override {
        ++subBlocks;
        const float *from = ioContext.audioPool + 2 * kBlockSamples;
        const float *to = ioContext.audioPool + ioContext.audioChannelCount * kBlockSamples;
        if (std::any_of(from, to, [](float inSample) { return std::bit_cast<uint32_t>(inSample) != 0u; }))
            ++dirtyStarts;
        for (int c = 2; c < ioContext.audioChannelCount; ++c)
            std::fill_n(ioContext.audioPool + c * kBlockSamples, inChunks * kChunkSamples, -0.5f - float(c));
    }
};

// Notes the engine sample at which each event took effect (the start of its sub-block).
struct EventClock : AM_MidiEventList {
    AM_RenderContext *context = nullptr;
    std::vector<std::pair<int32_t, int64_t>> hits; // event id, engine sample
    void receiveEvent(int32_t, int32_t inData, float, float, int32_t) override {
        hits.push_back({inData, int64_t(context->chunkCounter) * kChunkSamples});
    }
};

struct Rig {
    AM_RenderContext context{};
    std::vector<float> pool = std::vector<float>(4 * kBlockSamples, 0.0f);
    AM_ProcessingRoad road;
    AM_EventQueue queue;
    PassThrough engine;
    EventClock clock;
    Rig() {
        context.sampleRate = 48000.0f;
        context.inverseSampleRateD = 1.0 / 48000.0;
        context.tempo = 120.0;
        context.barLength = 4.0f;
        context.audioPool = pool.data();
        context.audioChannelCount = 4;
        clock.context = &context;
    }
    // One host block; input and output vectors of the block's length.
    void run(std::vector<float> &ioLeft, std::vector<float> &ioRight, const std::vector<float> *inInput,
             float inGain) {
        AM_StereoBlock block;
        block.inputLeft = inInput ? inInput->data() : nullptr;
        block.inputRight = block.inputLeft;
        block.outputLeft = ioLeft.data();
        block.outputRight = ioRight.data();
        block.length = int32_t(ioLeft.size());
        block.targetGain = inGain;
        road.processBlock(block, context, queue, &clock, engine);
    }
};

} // namespace

// An impulse at any input sample comes out exactly 16 samples later, whatever the host blocks.
TEST(AM_ProcessingRoad, InputReachesTheOutputSixteenSamplesLateForAnyBlockSizes) {
    const int32_t tables[][8] = {{1, 15, 16, 17, 64, 100, 1024, 3},
                                 {100, 100, 100, 100, 100, 100, 100, 100},
                                 {17, 0, 1, 0, 15, 2000, 16, 64},
                                 {1, 1, 1, 1, 1, 1, 1, 300}};
    for (auto &sizes : tables) {
        Rig rig;
        std::vector<float> in, out;
        int64_t at = 0;
        for (int32_t n : sizes) {
            std::vector<float> input(static_cast<size_t>(n)), left(input), right(input);
            for (int32_t j = 0; j < n; ++j)
                input[size_t(j)] = float(at + j + 1); // a distinct value per input sample
            rig.run(left, right, &input, 1.0f);
            in.insert(in.end(), input.begin(), input.end());
            out.insert(out.end(), left.begin(), left.end());
            at += n;
            EXPECT_EQ(rig.road.inputCarry() + rig.road.outputCarry(), 16);
        }
        // Skip the first block, where the gain still ramps up from silence.
        for (size_t k = size_t(sizes[0]) + 16; k < out.size(); ++k)
            ASSERT_EQ(out[k], in[k - 16]) << "sample " << k << " of table starting " << sizes[0];
    }
}

// Each input channel comes out of its own output 16 samples late, a missing right input repeats the
// left and no input at all is silence, whether the blocks are whole chunks (one sub-block, one chunk
// carried in) or cut otherwise, and when one kind follows the other.
TEST(AM_ProcessingRoad, EachInputChannelReachesItsOwnOutputSixteenSamplesLate) {
    const std::vector<int32_t> tables[] = {{16, 16, 16, 32, 48, 64, 16, 16},
                                           {16, 16, 17, 16, 16, 15, 16, 64},
                                           {64, 100, 16, 16, 256, 16, 1, 16}};
    enum class Right { kOwn, kMissing, kNoInput };
    for (Right right : {Right::kOwn, Right::kMissing, Right::kNoInput})
        for (const auto &sizes : tables) {
            Rig rig;
            std::vector<float> inL, inR, outL, outR;
            for (int32_t n : sizes) {
                std::vector<float> left(static_cast<size_t>(n)), rightIn(left), outLeft(left), outRight(left);
                for (int32_t j = 0; j < n; ++j) {
                    left[size_t(j)] = float(inL.size() + size_t(j) + 1);
                    rightIn[size_t(j)] = -float(inL.size() + size_t(j) + 1);
                }
                AM_StereoBlock block;
                block.inputLeft = right == Right::kNoInput ? nullptr : left.data();
                block.inputRight = right == Right::kOwn ? rightIn.data() : nullptr;
                block.outputLeft = outLeft.data();
                block.outputRight = outRight.data();
                block.length = n;
                block.targetGain = 1.0f;
                rig.road.processBlock(block, rig.context, rig.queue, &rig.clock, rig.engine);
                inL.insert(inL.end(), left.begin(), left.end());
                inR.insert(inR.end(), rightIn.begin(), rightIn.end());
                outL.insert(outL.end(), outLeft.begin(), outLeft.end());
                outR.insert(outR.end(), outRight.begin(), outRight.end());
            }
            for (size_t k = size_t(sizes[0]) + 16; k < outL.size(); ++k) {
                const float wantL = right == Right::kNoInput ? 0.0f : inL[k - 16];
                const float wantR = right == Right::kOwn ? inR[k - 16] : wantL;
                ASSERT_EQ(outL[k], wantL)
                    << "sample " << k << ", case " << int(right) << ", table " << sizes[2];
                ASSERT_EQ(outR[k], wantR)
                    << "sample " << k << ", case " << int(right) << ", table " << sizes[2];
            }
        }
}

// A host that processes in place hands one buffer as input and output: the engine still hears
// each input sample 16 samples before it comes out, whatever the block sizes (the output must not
// overwrite input the road has not read yet).
TEST(AM_ProcessingRoad, InPlaceHostBuffersReachTheOutputSixteenSamplesLate) {
    const std::vector<int32_t> tables[] = {{1, 15, 16, 17, 64, 100, 1024, 3},
                                           {16, 16, 16, 32, 48, 64, 16, 16},
                                           {17, 0, 1, 0, 15, 2000, 16, 64},
                                           {100, 100, 100, 100, 100, 100, 100, 100},
                                           {64, 100, 16, 16, 256, 16, 1, 16}};
    for (bool ownRight : {true, false})
        for (const auto &sizes : tables) {
            Rig rig;
            std::vector<float> inL, inR, outL, outR;
            for (int32_t n : sizes) {
                std::vector<float> left(static_cast<size_t>(n)), right(left);
                for (int32_t j = 0; j < n; ++j) {
                    left[size_t(j)] = float(inL.size() + size_t(j) + 1);
                    right[size_t(j)] = -float(inL.size() + size_t(j) + 1);
                }
                inL.insert(inL.end(), left.begin(), left.end());
                inR.insert(inR.end(), right.begin(), right.end());
                AM_StereoBlock block;
                block.inputLeft = left.data();
                block.inputRight = ownRight ? right.data() : nullptr;
                block.outputLeft = left.data();
                block.outputRight = right.data();
                block.length = n;
                block.targetGain = 1.0f;
                rig.road.processBlock(block, rig.context, rig.queue, &rig.clock, rig.engine);
                outL.insert(outL.end(), left.begin(), left.end());
                outR.insert(outR.end(), right.begin(), right.end());
            }
            for (size_t k = size_t(sizes[0]) + 16; k < outL.size(); ++k) {
                ASSERT_EQ(outL[k], inL[k - 16]) << "sample " << k << ", table starting " << sizes[0];
                ASSERT_EQ(outR[k], ownRight ? inR[k - 16] : inL[k - 16])
                    << "sample " << k << ", table starting " << sizes[0];
            }
        }
}

// Channels 2+ start every sub-block at +0 however the host blocks cut the sub-blocks (the road
// clears only as far as the engine wrote), also after another path wrote the whole pool.
TEST(AM_ProcessingRoad, EngineChannelsStartEverySubBlockAtPlusZero) {
    const int32_t tables[][8] = {{256, 16, 16, 100, 17, 64, 1, 300},
                                 {16, 16, 16, 16, 48, 16, 16, 16},
                                 {1, 15, 33, 16, 1024, 16, 7, 64}};
    for (auto &sizes : tables) {
        Rig rig;
        rig.pool.assign(6 * kBlockSamples, 0.0f);
        rig.context.audioPool = rig.pool.data();
        rig.context.audioChannelCount = 6;
        PoolChecker checker;
        for (int i = 0; i < 8; ++i) {
            const int32_t n = sizes[i];
            std::vector<float> left(static_cast<size_t>(n)), right(left);
            AM_StereoBlock block;
            block.outputLeft = left.data();
            block.outputRight = right.data();
            block.length = n;
            block.targetGain = 1.0f;
            rig.road.processBlock(block, rig.context, rig.queue, &rig.clock, checker);
            if (i == 2) { // as the audio manager's other paths do: the whole pool written
                std::fill(rig.pool.begin(), rig.pool.end(), 3.0f);
                rig.road.poolWrittenElsewhere();
            }
        }
        EXPECT_GE(checker.subBlocks, 8);
        EXPECT_EQ(checker.dirtyStarts, 0) << "table starting " << sizes[0];
    }
}

TEST(AM_ProcessingRoad, HundredSamplesAfterSixtyFourRenderSixtyFourAndFortyEight) {
    Rig rig;
    std::vector<float> a(64), b(64), c(100), d(100);
    rig.run(a, b, nullptr, 1.0f);
    rig.engine.sizes.clear();
    rig.run(c, d, nullptr, 1.0f);
    EXPECT_EQ(rig.engine.sizes, (std::vector<int32_t>{64, 48}));
    EXPECT_EQ(rig.road.outputCarry(), 12);
    EXPECT_EQ(rig.road.inputCarry(), 4);
}

TEST(AM_ProcessingRoad, ShortBlockIsServedFromTheCarryAlone) {
    Rig rig;
    std::vector<float> a(1), b(1), c(10), d(10);
    rig.run(a, b, nullptr, 1.0f);
    ASSERT_EQ(rig.road.outputCarry(), 15);
    rig.engine.sizes.clear();
    rig.run(c, d, nullptr, 1.0f);
    EXPECT_TRUE(rig.engine.sizes.empty());
    EXPECT_EQ(rig.road.outputCarry(), 5);
    EXPECT_EQ(rig.road.inputCarry(), 11);
}

// Every event below the block length is dispatched exactly once, in the sub-block that renders
// its sample (events before the first rendered sample wait at most the 16-sample carry).
TEST(AM_ProcessingRoad, EveryEventLandsOnceInTheSubBlockOfItsSample) {
    const int32_t hostSizes[] = {1, 15, 16, 17, 64, 100, 1024};
    for (int32_t n : hostSizes) {
        Rig rig;
        std::mt19937 random(static_cast<uint32_t>(n));
        int32_t nextId = 0;
        std::vector<int64_t> eventTime;
        int64_t blockStart = 0;
        std::vector<float> left(static_cast<size_t>(n)), right(left);
        for (int b = 0; b < 40; ++b) {
            for (int e = 0; e < 5; ++e) {
                int32_t offset = int32_t(random() % uint32_t(n));
                eventTime.push_back(blockStart + offset);
                rig.queue.push({AM_EventType::kNote, nextId++, 1.0f, 0.0f, offset});
            }
            rig.run(left, right, nullptr, 1.0f);
            blockStart += n;
        }
        ASSERT_EQ(rig.clock.hits.size(), eventTime.size()) << "block size " << n;
        std::vector<int> count(eventTime.size(), 0);
        for (size_t h = 0; h < rig.clock.hits.size(); ++h) {
            auto [id, engineSample] = rig.clock.hits[h];
            ++count[size_t(id)];
            int64_t at = eventTime[size_t(id)];
            EXPECT_LE(engineSample, at + 16) << "block size " << n << " event " << id;
            EXPECT_LT(at, engineSample + kBlockSamples) << "block size " << n << " event " << id;
        }
        for (int c : count)
            ASSERT_EQ(c, 1) << "block size " << n;
    }
}

TEST(AM_ProcessingRoad, EventsPastTheBlockWaitForTheNextOne) {
    Rig rig;
    std::vector<float> l(64), r(64);
    rig.queue.push({AM_EventType::kNote, 7, 1.0f, 0.0f, 70});
    rig.run(l, r, nullptr, 1.0f);
    EXPECT_TRUE(rig.clock.hits.empty());
    rig.run(l, r, nullptr, 1.0f);
    ASSERT_EQ(rig.clock.hits.size(), 1u);
    EXPECT_EQ(rig.clock.hits[0].second, 64); // offset 6 of the second block: its first sub-block
}

TEST(AM_ProcessingRoad, GainRampsToItsTargetAndCarriedSamplesUseTheTarget) {
    Rig rig;
    rig.engine.constant = 1.0f;
    std::vector<float> l(1), r(1);
    rig.run(l, r, nullptr, 0.5f); // one sample rendered into the host, fifteen into the carry
    EXPECT_FLOAT_EQ(l[0], 0.5f);
    std::vector<float> l2(15), r2(15);
    rig.run(l2, r2, nullptr, 0.5f);
    for (float v : l2)
        EXPECT_FLOAT_EQ(v, 0.5f); // no overshoot past the target

    Rig ramp;
    ramp.engine.constant = 1.0f;
    std::vector<float> a(64), b(64);
    ramp.run(a, b, nullptr, 1.0f);
    for (int j = 0; j < 64; ++j)
        EXPECT_NEAR(a[size_t(j)], float(j + 1) / 64.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ramp.road.lastGain(), 1.0f);
}

// Writes a pattern of its own stream position into channels 0 and 1, with subnormal, infinite and
// NaN samples among ordinary ones.
struct PatternEngine : AM_RoadRenderer {
    static float at(int c, int64_t inSample) {
        const uint32_t special[4] = {0x00000123u, 0x7F800000u, 0x7FC00000u, 0x80000001u};
        if (inSample % 7 == 3)
            return std::bit_cast<float>(special[(inSample / 7 + c) % 4]);
        return float(inSample % 97) * 0.0371f - 1.3f + float(c);
    }
    void renderChunks(AM_RenderContext &ioContext, int32_t inChunks) override {
        const int64_t first = int64_t(ioContext.chunkCounter) * kChunkSamples;
        for (int c = 0; c < 2; ++c)
            for (int32_t k = 0; k < inChunks * kChunkSamples; ++k)
                ioContext.audioPool[c * kBlockSamples + k] = at(c, first + k);
    }
};

// Engine sample h reaches host sample h (the 16-sample latency sits in the input). Each comes out
// flushed (subnormal, infinite and NaN samples as +0) times the gain of the block that rendered
// it: inside that host block, last + (target - last) / n * (j + 1) up to the block's last sample,
// which has the target; past it (into the carry), the target. Mono is the sum of both.
TEST(AM_ProcessingRoad, EverySampleIsTheFlushedEngineSampleTimesTheGainThatRenderedIt) {
    const int32_t tables[][7] = {{16, 16, 16, 16, 16, 16, 16},
                                 {256, 256, 64, 256, 256, 256, 256},
                                 {1, 15, 17, 100, 3, 1024, 33},
                                 {7, 64, 9, 48, 250, 16, 5}};
    const float gains[7] = {0.5f, 1.0f, 0.3f, 0.3f, 0.77f, 1.25f, 0.1f};
    auto flushed = [](float inX) {
        const uint32_t exponent = std::bit_cast<uint32_t>(inX) & 0x7F800000u;
        return exponent == 0 || exponent == 0x7F800000u ? 0.0f : inX;
    };
    for (bool mono : {false, true})
        for (auto &sizes : tables) {
            Rig rig;
            PatternEngine engine;
            std::vector<float> gainOf; // of each engine sample, when it was rendered
            int64_t start = 0;
            float last = 0.0f;
            for (int b = 0; b < 7; ++b) {
                const int32_t n = sizes[b];
                const float target = mono ? gains[b] * 0.5f : gains[b];
                const float increment = (target - last) / float(n);
                while (int64_t(gainOf.size()) < start + n)
                    for (int k = 0; k < kChunkSamples; ++k) {
                        const int64_t j = int64_t(gainOf.size()) - start;
                        gainOf.push_back(j >= n - 1 ? target : last + increment * float(j + 1));
                    }
                std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
                AM_StereoBlock block;
                block.outputLeft = left.data();
                block.outputRight = mono ? left.data() : right.data();
                block.length = n;
                block.targetGain = gains[b];
                rig.road.processBlock(block, rig.context, rig.queue, &rig.clock, engine);
                for (int32_t j = 0; j < n; ++j) {
                    const int64_t h = start + j;
                    const float g = gainOf[size_t(h)];
                    const float l = flushed(PatternEngine::at(0, h)) * g,
                                r = flushed(PatternEngine::at(1, h)) * g;
                    ASSERT_EQ(std::bit_cast<uint32_t>(left[size_t(j)]),
                              std::bit_cast<uint32_t>(mono ? l + r : l))
                        << "sample " << h << (mono ? " mono" : " stereo") << " table starting " << sizes[0];
                    if (!mono) {
                        ASSERT_EQ(std::bit_cast<uint32_t>(right[size_t(j)]), std::bit_cast<uint32_t>(r))
                            << "sample " << h << " table starting " << sizes[0];
                    }
                }
                last = target;
                start += n;
            }
        }
}

TEST(AM_ProcessingRoad, ZeroLengthBlockKeepsTheRampAndStillMovesEvents) {
    Rig rig;
    rig.engine.constant = 1.0f;
    std::vector<float> l(64), r(64), none;
    rig.run(l, r, nullptr, 0.25f);
    rig.queue.push({AM_EventType::kNote, 1, 1.0f, 0.0f, 3});
    rig.run(none, none, nullptr, 1.0f);
    EXPECT_FLOAT_EQ(rig.road.lastGain(), 0.25f);
    EXPECT_TRUE(rig.engine.sizes.size() == 1);
    rig.run(l, r, nullptr, 0.25f);
    EXPECT_EQ(rig.clock.hits.size(), 1u); // the event came through the empty block unharmed
}

TEST(AM_ProcessingRoad, MonoOutputSumsTheHalvedChannels) {
    Rig rig;
    rig.engine.constant = 1.0f;
    std::vector<float> out(64);
    AM_StereoBlock block;
    block.outputLeft = block.outputRight = out.data();
    block.length = 64;
    block.targetGain = 1.0f;
    rig.road.processBlock(block, rig.context, rig.queue, &rig.clock, rig.engine);
    rig.road.processBlock(block, rig.context, rig.queue, &rig.clock, rig.engine);
    for (float v : out)
        EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(AM_ProcessingRoad, BypassPassesEventsAndWritesTheOutputs) {
    Rig rig;
    std::vector<float> in(32, 0.75f), l(32, 9.0f), r(32, 9.0f);
    rig.queue.push({AM_EventType::kNote, 5, 0.0f, 0.0f, 10}); // a note-off must not vanish
    AM_StereoBlock block;
    block.inputLeft = block.inputRight = in.data();
    block.outputLeft = l.data();
    block.outputRight = r.data();
    block.length = 32;
    block.bypass = true;
    rig.road.processBlock(block, rig.context, rig.queue, &rig.clock, rig.engine);
    EXPECT_EQ(rig.clock.hits.size(), 1u);
    EXPECT_EQ(l[5], 0.0f);
    block.bypassCopiesInput = true;
    rig.road.processBlock(block, rig.context, rig.queue, &rig.clock, rig.engine);
    EXPECT_EQ(r[5], 0.75f);
    EXPECT_TRUE(rig.engine.sizes.empty());
}

TEST(AM_ProcessingRoad, WithoutSwingTheTempoIsTheHostsAndThePhaseIsAHalf) {
    Rig rig;
    rig.context.position = 3.0;
    rig.road.beginTransport(rig.context);
    double beats = 0, advance = 0;
    rig.road.transportForSubBlock(rig.context, 64, &beats, &advance);
    EXPECT_DOUBLE_EQ(beats, 64.0 / 48000.0 * 2.0);
    EXPECT_DOUBLE_EQ(advance, beats);
    EXPECT_DOUBLE_EQ(rig.context.effectiveTempo, 120.0);
    EXPECT_DOUBLE_EQ(rig.context.warpedSwingPhase, 0.5);
}

// Swing values are note lengths: dotted lasts 1.5 times, a triplet 2/3 of the plain note.
TEST(AM_ProcessingRoad, SwingRatesAreMusicalNoteValues) {
    auto perQuarter = [](double inWholeNoteFraction, double inLengthFactor) {
        return 1.0 / (4.0 * inWholeNoteFraction * inLengthFactor); // quarter = 1/4 of a whole note
    };
    const double plain[] = {1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0};
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(kSwingNotesPerQuarter[i], perQuarter(plain[i], 1.0));
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(kSwingNotesPerQuarter[7 + i], perQuarter(plain[1 + i], 1.5), 1e-12);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(kSwingNotesPerQuarter[12 + i], perQuarter(plain[2 + i], 2.0 / 3.0), 1e-12);
    for (int i = 0; i < 7; ++i) // 2/1 .. 8/1
        EXPECT_NEAR(kSwingNotesPerQuarter[17 + i], perQuarter(double(2 + i), 1.0), 1e-12);
}

TEST(AM_ProcessingRoad, SwingAnchorFarAheadMovesBackInOneStep) {
    Rig rig;
    rig.context.swingAmount = 50.0f;
    rig.context.swingRateIndex = 2; // 1/16: two swing pairs per quarter
    rig.context.swingAnchorValid = 1;
    rig.context.swingAnchor = 1.0e12;
    rig.context.position = 5.3;
    rig.road.beginTransport(rig.context);
    double beats = 0, advance = 0;
    rig.road.transportForSubBlock(rig.context, 64, &beats, &advance);
    EXPECT_LE(rig.context.swingAnchor, 5.3);
    EXPECT_GT(rig.context.swingAnchor, 5.3 - 0.5 - 1e-3);
    EXPECT_GE(rig.context.effectiveTempo, 1.0);
    EXPECT_GE(rig.context.warpedSwingPhase, 0.0);
    EXPECT_LT(rig.context.warpedSwingPhase, 1.0);
}

TEST(AM_LevelMeters, SteadySignalsConvergeToTheirKnownLevels) {
    std::vector<float> dc(256, 1.0f), sine(256);
    for (size_t k = 0; k < sine.size(); ++k)
        sine[k] = float(std::sin(2.0 * M_PI * double(k) / 64.0));
    float a = 0, b = 0;
    for (int i = 0; i < 2000; ++i) {
        a = AM_LevelMeters::nextLevel(a, dc.data(), 256);
        b = AM_LevelMeters::nextLevel(b, sine.data(), 256);
    }
    EXPECT_NEAR(a, std::sqrt(0.03) / 0.03, 1e-3);
    EXPECT_NEAR(b, std::sqrt(0.015) / 0.03, 1e-3);
    EXPECT_EQ(AM_LevelMeters::nextLevel(0.5f, nullptr, 64), -1.0f);
    EXPECT_EQ(AM_LevelMeters::nextLevel(0.0f, std::vector<float>(64, 0.0f).data(), 64), 0.0f);
}

} // namespace amprocessingroadtest
