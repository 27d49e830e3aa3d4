/*
 * Checks how four effects stop working on silence, what wakes them again, and what the two
 * delay-based ones do when their memory cannot be had. The gate test crosses a list of awkward
 * inputs with a list of modules, each first brought to its shut state through a stored function
 * that hides the module's type. The memory test swaps in an allocator that fails and reads the log
 * afterwards.
 */
#include "effects/AM_EffectFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "EffectRig.h"
#include "effects/AM_KChorus.h"
#include "effects/AM_KCompressor.h"
#include "effects/AM_KDelay.h"
#include "effects/AM_KEQ.h"
#include "foundation/AM_AudioThreadLog.h"
#include "support/LogCapture.h"

namespace {

double energy(const Signal &inL, const Signal &inR) {
    double sum = 0.0;
    for (size_t i = 0; i < inL.size(); ++i)
        sum += double(inL[i]) * inL[i] + double(inR[i]) * inR[i];
    return sum;
}

struct GateInput {
    const char *name;
    Signal left, right;
};

// Inputs whose signed samples at every fourth (or fifteenth) position cancel or miss.
std::vector<GateInput> gateInputs() {
    std::vector<GateInput> inputs;
    const Signal noise = noiseSignal(64, 17);
    Signal inverted(noise);
    for (float &v : inverted)
        v = -v;
    inputs.push_back({"L = -R", noise, inverted});
    Signal sine(64);
    // The period is 8 samples, so sample 4 is 0.5 * sin(pi) and sample 8 is 0.5 * sin(2 pi): every
    // fourth sample is practically zero.
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(2.0 * M_PI * double(i) / 8.0));
    inputs.push_back({"sine at fs/8", sine, sine});
    // 37 is a multiple of neither 4 nor 15, so a test that reads only such positions never sees
    // the click.
    const Signal click = impulseSignal(64, 37, 0.5f);
    inputs.push_back({"click at sample 37", click, click});
    return inputs;
}

// Makes a module in a fresh rig and brings it to the state in which its gate is shut.
struct GatedModule {
    const char *name;
    std::function<void(EffectRig &)> makeAndShut;
};

template <class Module, class Lane, class Data> void shutByHold(EffectRig &ioRig, const char *inName) {
    ioRig.make<Module>(inName);
    // The short hold leaves the delay line as the longer wait, and 400 calls of 64 samples make
    // 25600, enough to pass its 22050.
    ioRig.data<Data>().silenceHold = 3;
    // The delay's gate also waits for its longest line (a quarter at 120 BPM, 22050 samples).
    for (int i = 0; i < 400; ++i)
        ioRig.runSilence(64);
    ASSERT_GT(ioRig.lane<Lane>().silenceCount, 3);
}

template <class Module, class Lane> void shutByIdle(EffectRig &ioRig, const char *inName) {
    ioRig.make<Module>(inName);
    // Stops once state 2 is reached, and gives up after 400 calls so that a module that never gets
    // there fails the assertion instead of looping forever.
    for (int i = 0; i < 400 && ioRig.lane<Lane>().idleState != 2; ++i)
        ioRig.runSilence(64);
    ASSERT_EQ(ioRig.lane<Lane>().idleState, 2);
}

const GatedModule kGatedModules[] = {
    {"chorus",
     [](EffectRig &r) { shutByHold<AM_KChorus, AM_KChorus::Lane, AM_KChorus::Data>(r, "ModFX1: ModFX1"); }},
    {"delay",
     [](EffectRig &r) { shutByHold<AM_KDelay, AM_KDelay::Lane, AM_KDelay::Data>(r, "Delay1: Delay1"); }},
    {"compressor",
     [](EffectRig &r) { shutByIdle<AM_KCompressor, AM_KCompressor::Lane>(r, "Comp1: Compressor1"); }},
    {"equaliser", [](EffectRig &r) { shutByIdle<AM_KEQ, AM_KEQ::Lane>(r, "EQ1: Equalizer1"); }},
};

void *failingAllocation(std::size_t) {
    return nullptr;
}

} // namespace

TEST(EffectFrame, ASignalTheSparseSignedTestWouldMissOpensEveryGate) {
    for (const GateInput &input : gateInputs())
        for (const GatedModule &module : kGatedModules) {
            // Each pairing needs a fresh rig, because the previous input has already opened the
            // gate.
            EffectRig rig;
            module.makeAndShut(rig);
            Signal outL, outR;
            rig.run(input.left, input.right, outL, outR);
            EXPECT_GT(energy(outL, outR), 0.1 * energy(input.left, input.right))
                << module.name << ", " << input.name;
        }
}

TEST(EffectFrame, TheSilenceTestSumsMagnitudesOverTheWholeCall) {
    float left[64] = {}, right[64] = {}, out[128] = {};
    EffectFrame::StereoSpan span{left, right, out, out + 64, 64, false};
    EXPECT_TRUE(EffectFrame::isQuiet(span));
    // A single small sample in the last place of the right channel must count, so a sum that skips
    // positions or reads only the left would fail.
    right[63] = 2e-5f;
    EXPECT_FALSE(EffectFrame::isQuiet(span));
    right[63] = 0.0f;
    // A NaN turns the whole sum into NaN, and ordered comparisons with NaN are false, so a failed
    // "louder than" has to read as quiet.
    left[10] = std::nanf("");
    EXPECT_TRUE(EffectFrame::isQuiet(span)) << "a NaN alone is no signal";
}

TEST(EffectFrame, WithoutDelayMemoryTheInputPassesAndOneLineIsLogged) {
    AM_AudioThreadLog::flush();
    EffectFrame::setLineAllocator(&failingAllocation);
    for (bool chorus : {true, false}) {
        EffectRig rig;
        if (chorus)
            rig.make<AM_KChorus>("ModFX1: ModFX1");
        else
            rig.make<AM_KDelay>("Delay1: Delay1");
        // At full Mix the input cannot be explained as the dry share of a blend.
        rig.set("Mix", 100);
        const Signal left = noiseSignal(640, 1), right = noiseSignal(640, 2);
        Signal outL, outR;
        rig.run(left, right, outL, outR);
        EXPECT_EQ(outL, left);
        EXPECT_EQ(outR, right);
        rig.setSeparate(false);
        rig.run(left, right, outL, outR);
        EXPECT_EQ(outL, left) << "an in-place pair keeps the input";
        // Log lines wait until the flush, so a capture opened after both runs still receives them,
        // and one entry must cover both.
        LogCapture capture;
        AM_AudioThreadLog::flush();
        ASSERT_EQ(capture.entries().size(), 1u) << (chorus ? "chorus" : "delay");
        EXPECT_EQ(capture.entries()[0], "myData->WaveTables is NULL");
    }
    // The allocator setting outlasts the rigs, so it is cleared for the tests that follow.
    EffectFrame::setLineAllocator(nullptr);
}
