/*
 * Checks how the audio manager builds its circuit and that a note becomes sound. One test adds
 * modules to an empty instance and follows the tree links; the other prepares an instance with
 * init, sample rate and reset, sends a note and then pulls host blocks through the render context.
 */
#include "AudioModulesFrame/AM_AudioMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioModulesFrame/AM_CircuitObject.h"
#include "AudioModulesFrame/AM_SharedPluginData.h"
#include "support/TestProductAudioMan.h"

using testproduct::TestProductAudioMan;

namespace {

// Runs one host block of inLength samples through the audio manager.
void runBlock(AM_AudioMan &ioMan, std::vector<float> &outLeft, std::vector<float> &outRight, int inLength,
              const float *inLeft = nullptr, const float *inRight = nullptr) {
    // A fill value that is not silence, so samples the block failed to write stand out.
    outLeft.assign(size_t(inLength), -7.0f);
    outRight.assign(size_t(inLength), -7.0f);
    AM_RenderContext &context = *ioMan.getRenderContext();
    context.blockLength = inLength;
    context.outputs[0] = outLeft.data();
    context.outputs[1] = outRight.data();
    // The context takes non-const pointers; null means the block has no input.
    context.inputs[0] = const_cast<float *>(inLeft);
    context.inputs[1] = const_cast<float *>(inRight);
    ioMan.processBlock();
}

} // namespace

TEST(AM_AudioMan, FirstModuleMakesTheRootCircuit) {
    TestProductAudioMan man(makePluginId("QXT3"), TestProductAudioMan::Circuit::kEmpty);
    auto *first = new testproduct::Noise("N1: First");
    auto *second = new testproduct::Noise("N2: Second");
    ASSERT_TRUE(man.addModule(first));
    AM_CircuitObject *root = man.getRootCircuit();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "main: Main Loop Circuit");
    EXPECT_EQ(root->firstChildObject(), first);
    ASSERT_TRUE(man.addModule(second));
    EXPECT_EQ(man.getRootCircuit(), root);
    EXPECT_EQ(first->nextSiblingObject(), second);
    EXPECT_EQ(first->getHost(), man.getHost());
}

TEST(AM_AudioMan, SoundCircuitPlaysANote) {
    TestProductAudioMan man;
    man.init();
    man.setSampleRate(48000.0);
    man.reset();
    man.receiveEvent(AM_EventType::kNote, 69, 1.0f, 0.0f, 0);
    std::vector<float> left, right;
    double energy = 0.0;
    // 20 blocks of 256 are 5120 samples, about 107 ms at 48 kHz.
    for (int b = 0; b < 20; ++b) {
        runBlock(man, left, right, 256);
        for (float v : left)
            energy += double(v) * v;
    }
    EXPECT_GT(energy, 1.0);
    // Compares the last block only, sample for sample.
    EXPECT_EQ(left, right);
}
