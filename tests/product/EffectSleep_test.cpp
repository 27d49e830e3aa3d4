// The effect editions stop running their effects once their input has been exactly silent and
// their tail has died away below -120 dBFS. Asleep they write exact zeros; the first input wakes
// them into what a freshly reset instance makes of the same input, to the bit; a tail still above
// the quiet level keeps sounding; and sleeping and waking keep the audio thread's rules.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AudioModulesFrame/audioman/AM_QuietWatch.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "ProductRig.h"
#include "support/AudioThreadGuard.h"

namespace effectsleep {

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// inFrames samples of two partials at -12 dBFS each, zero before sample inLead.
std::vector<float> tone(int inFrames, int inLead = 0) {
    std::vector<float> samples(size_t(inFrames), 0.0f);
    for (int k = inLead; k < inFrames; ++k) {
        const double t = double(k - inLead) / kRate;
        samples[size_t(k)] =
            float(0.25 * std::sin(2 * M_PI * 220.0 * t) + 0.25 * std::sin(2 * M_PI * 1870.0 * t));
    }
    return samples;
}

// Renders silent blocks until the instance sleeps (a minute at most); the blocks it took.
int restUntilAsleep(AM_AudioMan &ioMan) {
    int blocks = 0;
    for (; !ioMan.isAsleep() && blocks < int(60.0 * kRate) / kBlock; ++blocks)
        productrig::render(ioMan, kBlock, kBlock);
    return blocks;
}

bool exactZeros(const productrig::Stereo &inOut) {
    for (const std::vector<float> *channel : {&inOut.left, &inOut.right})
        for (float s : *channel)
            if (std::bit_cast<uint32_t>(s) != 0u)
                return false;
    return true;
}

bool sameBits(const std::vector<float> &inA, const std::vector<float> &inB) {
    return inA.size() == inB.size() && std::memcmp(inA.data(), inB.data(), sizeof(float) * inA.size()) == 0;
}

struct WakeCase {
    PluginId edition;
    int lead; // silent samples before the input starts, in the block that wakes the instance
};

class EffectSleep : public ::testing::TestWithParam<WakeCase> {};

TEST_P(EffectSleep, AsleepWritesZerosAndWakesAsAFreshlyResetInstance) {
    const WakeCase c = GetParam();
    auto man = productrig::makeEdition(c.edition, kRate);
    const productrig::Stereo playing = productrig::render(*man, int(kRate), kBlock, tone(int(kRate)));
    ASSERT_GT(productrig::rms(playing.left), 0.01);
    restUntilAsleep(*man);
    ASSERT_TRUE(man->isAsleep());
    EXPECT_TRUE(exactZeros(productrig::render(*man, 8 * kBlock, kBlock)));
    ASSERT_TRUE(man->isAsleep());

    const std::vector<float> input = tone(16 * kBlock, c.lead);
    const productrig::Stereo woken = productrig::render(*man, 16 * kBlock, kBlock, input);
    EXPECT_FALSE(man->isAsleep());
    auto fresh = productrig::makeEdition(c.edition, kRate);
    const productrig::Stereo reference = productrig::render(*fresh, 16 * kBlock, kBlock, input);
    ASSERT_GT(productrig::rms(reference.left), 0.01);
    EXPECT_TRUE(sameBits(woken.left, reference.left));
    EXPECT_TRUE(sameBits(woken.right, reference.right));
}

INSTANTIATE_TEST_SUITE_P(Editions, EffectSleep,
                         ::testing::Values(WakeCase{AM_Edition::kKRev, 0}, WakeCase{AM_Edition::kKRev, 100},
                                           WakeCase{AM_Edition::kKestrelize, 0},
                                           WakeCase{AM_Edition::kKestrelize, 100}));

class EffectTail : public ::testing::TestWithParam<PluginId> {};

// Beside it an instance whose input never turns exactly silent (a constant far below any sample's
// last bit) and so never sleeps: the sleeping instance's tail is that one's for as long as that one
// sounds above the quiet level, and it falls asleep only after that one has died away.
TEST_P(EffectTail, TailAboveTheQuietLevelKeepsSounding) {
    auto man = productrig::makeEdition(GetParam(), kRate);
    auto awake = productrig::makeEdition(GetParam(), kRate);
    const std::vector<float> input = tone(int(kRate) / 2);
    productrig::render(*man, int(input.size()), kBlock, input);
    productrig::render(*awake, int(input.size()), kBlock, input);
    const std::vector<float> almostSilence(kBlock, 1e-30f);
    long lastLoud = -1, asleepAt = -1;
    for (long b = 0; b < long(60.0 * kRate) / kBlock && asleepAt < 0; ++b) {
        const productrig::Stereo out = productrig::render(*man, kBlock, kBlock);
        const productrig::Stereo ref = productrig::render(*awake, kBlock, kBlock, almostSilence);
        if (man->isAsleep())
            asleepAt = b;
        for (int k = 0; k < kBlock; ++k) {
            if (std::fabs(ref.left[size_t(k)]) >= AM_QuietWatch::kQuietLevel ||
                std::fabs(ref.right[size_t(k)]) >= AM_QuietWatch::kQuietLevel)
                lastLoud = b;
            ASSERT_NEAR(out.left[size_t(k)], ref.left[size_t(k)], 1e-12f) << "block " << b << " sample " << k;
            ASSERT_NEAR(out.right[size_t(k)], ref.right[size_t(k)], 1e-12f)
                << "block " << b << " sample " << k;
        }
    }
    ASSERT_GE(asleepAt, 0);
    EXPECT_GE(lastLoud, 0);
    EXPECT_GE((asleepAt - lastLoud) * kBlock, AM_QuietWatch::kQuietSamples);
    EXPECT_FALSE(awake->isAsleep());
}

INSTANTIATE_TEST_SUITE_P(Editions, EffectTail, ::testing::Values(AM_Edition::kKRev, AM_Edition::kKestrelize));

// Host blocks of the input (or of silence when it is empty) with only the block entry marked as
// the audio thread: the buffers are the test's own, made beforehand.
void processMarked(AM_AudioMan &ioMan, const std::vector<float> &inInput, int inBlocks) {
    static std::vector<float> silence(kBlock, 0.0f), left(kBlock), right(kBlock);
    AM_RenderContext &context = *ioMan.getRenderContext();
    for (int b = 0; b < inBlocks; ++b) {
        const float *in = inInput.empty()
                              ? silence.data()
                              : inInput.data() + size_t(b % (int(inInput.size()) / kBlock)) * kBlock;
        context.blockLength = kBlock;
        context.inputs[0] = context.inputs[1] = const_cast<float *>(in);
        context.outputs[0] = left.data();
        context.outputs[1] = right.data();
        rtguard::AudioThreadScope audioThread;
        ioMan.markAudioThread();
        ioMan.processBlock();
    }
}

// Falling asleep clears every effect and waking starts them again, on the audio thread: neither
// may allocate, wait for a lock, open a file or log.
TEST(EffectSleepAudioThread, SleepingAndWakingKeepTheAudioThreadsRules) {
    ASSERT_TRUE(rtguard::seesAllocations());
    const std::vector<float> input = tone(4 * kBlock);
    const int restBlocks = int(AM_QuietWatch::kQuietSamples / kBlock) + int(20.0 * kRate) / kBlock;
    for (PluginId id : {AM_Edition::kKRev, AM_Edition::kKestrelize}) {
        auto man = productrig::makeEdition(id, kRate);
        rtguard::Session session;
        for (int round = 0; round < 2; ++round) {
            processMarked(*man, input, 4);
            EXPECT_FALSE(man->isAsleep());
            processMarked(*man, {}, restBlocks);
            EXPECT_TRUE(man->isAsleep());
        }
        const rtguard::Counts counts = session.take();
        EXPECT_TRUE(counts.clean()) << counts.describe();
    }
}

} // namespace effectsleep
