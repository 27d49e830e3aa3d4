// Two instances in one process: an instance's random draws (such as its LFO's random steps and its
// voices' random values) come from its own generators, so it renders the same bits whether or not
// another instance is made, plays and renders between its blocks; and it leaves the process-wide
// generators where they were.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"
#include "foundation/AM_SharedRandom.h"
#include "sources/AM_KNoise.h"

namespace instancegeneratorstest {

namespace {

void set(AM_AudioMan &ioMan, const char *inModule, const char *inKey, float inValue) {
    const ParamInfo *info = ioMan.findParameter(inModule, inKey);
    ASSERT_NE(info, nullptr) << inModule << " " << inKey;
    ioMan.setParameter(info->id, inValue, false);
}

// The full edition with a random-step LFO, which draws every cycle, and the Poly noise.
std::unique_ptr<Kestrel_AudioMan> randomPatch() {
    auto man = productrig::makeEdition(productrig::code("QXT2"));
    set(*man, "LFO1", "Wave", 6); // random steps
    set(*man, "LFO1", "Rate", 110);
    set(*man, "Noise1", "Poly", 1);
    man->reset();
    return man;
}

void chord(AM_AudioMan &ioMan, int inFirstKey) {
    for (int v = 0; v < 4; ++v)
        ioMan.receiveEvent(AM_EventType::kNote, 0, float(inFirstKey + 4 * v), 100.0f, 0);
}

// A's chords, block by block; with B, another instance is made before A and plays and renders
// between A's blocks.
productrig::Stereo playA(bool inWithB) {
    AM_SharedRandom::reset();
    AM_KNoise::resetGenerators();
    std::unique_ptr<Kestrel_AudioMan> b = inWithB ? randomPatch() : nullptr;
    auto a = randomPatch();
    productrig::Stereo out;
    for (int block = 0; block < 48; ++block) {
        if (block % 12 == 0) {
            chord(*a, 48 + block / 4);
            if (b)
                chord(*b, 40 + block / 3);
        }
        if (b)
            productrig::render(*b, 128, 128);
        const productrig::Stereo part = productrig::render(*a, 128, 128);
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    return out;
}

} // namespace

TEST(InstanceGenerators, AnInstanceRendersTheSameBitsBesideAnother) {
    const productrig::Stereo alone = playA(false);
    ASSERT_GT(productrig::rms(alone.left), 1e-4);
    const productrig::Stereo beside = playA(true);
    ASSERT_EQ(alone.left.size(), beside.left.size());
    EXPECT_EQ(0, std::memcmp(alone.left.data(), beside.left.data(), alone.left.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(alone.right.data(), beside.right.data(), alone.right.size() * sizeof(float)));
}

TEST(InstanceGenerators, RendersLeaveTheProcessWideGeneratorsAlone) {
    AM_SharedRandom::reset();
    AM_KNoise::resetGenerators();
    auto man = randomPatch();
    chord(*man, 50);
    productrig::render(*man, 4096, 256);
    EXPECT_EQ(AM_SharedRandom::state().s1, 0u);
    EXPECT_EQ(AM_SharedRandom::state().s2, 0u);
    EXPECT_EQ(AM_KNoise::generatorState(AM_KNoise::kWhitePolyA), AM_KNoise::kGeneratorSeeds[AM_KNoise::kWhitePolyA]);
}

} // namespace instancegeneratorstest
