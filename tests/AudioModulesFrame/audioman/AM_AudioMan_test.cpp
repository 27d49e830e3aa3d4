/*
 * Drives an audio manager through its public calls and checks what comes back: module lists,
 * shared records, random numbers, resets, options, broadcasts, FFT and sound. Each test builds its
 * own manager, mostly the cut-down test edition, and calls init() first where it needs the
 * modules. Tests that render then set a sample rate and push blocks through runBlock, which fills
 * the manager's render context and calls processBlock. Records are shared by all managers in the
 * process, so tests that count instances clear the table first.
 */
#include "AudioModulesFrame/audioman/AM_AudioMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "support/LogCapture.h"
#include "support/TestProductAudioMan.h"

using testproduct::TestProductAudioMan;

namespace {

// Runs one host block of inLength samples through the audio manager.
void runBlock(AM_AudioMan &ioMan, std::vector<float> &outLeft, std::vector<float> &outRight, int inLength) {
    // Sizing comes before data() is taken below, because assign may move the storage. The fill of
    // -7 makes a sample the manager didn't write easy to spot.
    outLeft.assign(size_t(inLength), -7.0f);
    outRight.assign(size_t(inLength), -7.0f);
    AM_RenderContext &context = *ioMan.getRenderContext();
    context.blockLength = inLength;
    context.outputs[0] = outLeft.data();
    context.outputs[1] = outRight.data();
    context.inputs[0] = context.inputs[1] = nullptr;
    ioMan.processBlock();
}

// Listens to every broadcast on the audio manager's host.
class Listener : public AM_Object {
  public:
    explicit Listener(AM_ObjectHost *inHost) : AM_Object(inHost) {}
    // Notes the message first, then passes it on so that the base class still handles it.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        messages.push_back({inMessage, inValue});
        AM_Object::receive(inSender, inMessage, inValue, inData);
    }
    std::vector<std::pair<int32_t, int32_t>> messages;
};

// An audio manager whose edition adds the modules a test hands it.
class CustomMan : public TestProductAudioMan {
  public:
    // The circuit kind is kEmpty, so the modules handed in are the only ones the edition adds. The
    // vector holds plain pointers and this class never deletes them.
    explicit CustomMan(std::vector<AM_AudioObject *> inModules, PluginId inId = makePluginId("QXT3"))
        : TestProductAudioMan(inId, Circuit::kEmpty), myModules(std::move(inModules)) {}
    // Reached through init(), not the constructor, so the modules can't be found by name or number
    // before init() has run.
    void buildCircuit() override {
        for (AM_AudioObject *module : myModules)
            addModule(module);
    }

  private:
    std::vector<AM_AudioObject *> myModules;
};

} // namespace

TEST(AM_AudioMan, FirstModuleMakesTheRootCircuit) {
    TestProductAudioMan man(makePluginId("QXT3"), TestProductAudioMan::Circuit::kEmpty);
    auto *first = new testproduct::Noise("N1: First");
    auto *second = new testproduct::Noise("N2: Second");
    ASSERT_TRUE(man.addModule(first));
    AM_CircuitObject *root = man.getRootCircuit();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "main: Main Loop Circuit");
    // The first module hangs directly below the root. The second becomes its sibling, and the root
    // made for the first is kept.
    EXPECT_EQ(root->firstChildObject(), first);
    ASSERT_TRUE(man.addModule(second));
    EXPECT_EQ(man.getRootCircuit(), root);
    EXPECT_EQ(first->nextSiblingObject(), second);
    EXPECT_EQ(first->getHost(), man.getHost());
    EXPECT_STREQ(man.getHost()->getName(), "AudioHost");
}

TEST(AM_AudioMan, InitWithoutEditionModulesCountsRootAndParameterManager) {
    TestProductAudioMan man(makePluginId("QXT3"), TestProductAudioMan::Circuit::kEmpty);
    man.init();
    // Number 0 is the root circuit and number 1 the parameter manager. An edition's own modules
    // follow from 2, so with none of them both 2 and -1 give null.
    ASSERT_EQ(man.getNumModules(), 2);
    EXPECT_STREQ(man.getModuleInfo(0)->longName, "Main Loop Circuit");
    EXPECT_STREQ(man.getModuleInfo(1)->shortName, "PCore");
    EXPECT_EQ(man.getModuleInfo(2), nullptr);
    EXPECT_EQ(man.getModuleInfo(-1), nullptr);
    EXPECT_EQ(man.getRootCircuit()->firstChildObject(), man.getParaMan());
    // Number 0 ("none"), then the root circuit's four controller sources; the cut-down edition's
    // parameter manager has no XY axes and so no outputs of its own.
    EXPECT_EQ(man.getNumModSources(), 5);
    EXPECT_EQ(man.getModSourceIndex("PitchW"), 2);
    // An unknown name gives 0, the same number as the "none" source, so a caller can't tell the
    // two apart by the result.
    EXPECT_EQ(man.getModSourceIndex("no such source"), 0);
    EXPECT_EQ(man.getRenderContext()->processingMode, 3);
    EXPECT_EQ(man.getRenderContext()->tempo, 120.0);
    EXPECT_EQ(man.getRenderContext()->barLength, 4.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(man.getRenderContext()) % 16, 0u);
    // The file service's names: component name, product name, maker.
    EXPECT_STREQ(man.getNamesBlock(), "Kestrel2");
    // Each name starts 32 bytes after the one before it, at 0, 32 and 64. The parameter manager
    // points at this same block and holds no copy.
    EXPECT_STREQ(man.getNamesBlock() + 32, "Pipit");
    EXPECT_STREQ(man.getNamesBlock() + 64, "t-ka");
    EXPECT_EQ(man.getParaMan()->getPluginNames(), man.getNamesBlock());
}

TEST(AM_AudioMan, ModulesFoundByLongAndShortName) {
    auto *first = new testproduct::Noise("N1: First");
    auto *second = new testproduct::Noise("N2: Second");
    CustomMan man({first, second});
    man.init();
    // Root circuit, parameter manager and the two modules from the test. Second was added last and
    // so has number 3.
    ASSERT_EQ(man.getNumModules(), 4);
    // Capturing starts after init(), so the lines looked for below come from the look-ups
    // themselves.
    LogCapture log;
    EXPECT_EQ(man.getModuleByName("Second"), second);
    EXPECT_TRUE(log.contains("AM_AudioMan::getModuleByName found N2: Second"));
    // "N1" is the part before the colon. A match on it is logged with "(shortname)", unlike a
    // match on the long name after the colon.
    EXPECT_EQ(man.getModuleByName("N1"), first);
    EXPECT_TRUE(log.contains("AM_AudioMan::getModuleByName found N1: First (shortname)"));
    EXPECT_EQ(man.getModuleByName("N3"), nullptr);
    EXPECT_EQ(man.getModuleByName(nullptr), nullptr);
    EXPECT_STREQ(man.getModuleName(3), "N2: Second");
    EXPECT_EQ(man.getModuleName(4), nullptr);
}

TEST(AM_AudioMan, SourceLookUpBeforeTheTableExistsIsLogged) {
    // init() is left out on purpose, since the source table is not there until it has run.
    TestProductAudioMan man;
    LogCapture log;
    EXPECT_EQ(man.getModSourceIndex("LfoG1"), 0);
    EXPECT_TRUE(log.contains("can't not find modSource LfoG1 yet"));
}

TEST(AM_AudioMan, InstancesOfOneIdShareARecord) {
    AM_SharedPluginData::clearTable();
    const PluginId id = makePluginId("QXT2");
    AM_SharedPluginData *record = nullptr;
    {
        // The inner scope ends the lives of a, b and other, while the record pointer is kept
        // outside to be read afterwards.
        TestProductAudioMan a(id), b(id);
        record = a.getSharedData();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(b.getSharedData(), record);
        EXPECT_EQ(a.getInstanceCount(), 2);
        TestProductAudioMan other(makePluginId("QXT3"));
        EXPECT_NE(other.getSharedData(), record);
        EXPECT_EQ(other.getInstanceCount(), 1);
    }
    // The record outlives its last instance: the id stays and the count falls from 2 to 0. A later
    // instance with the same id picks up the same record and counts from 1 again.
    EXPECT_EQ(record->pluginId, int32_t(id));
    EXPECT_EQ(record->instanceCount, 0);
    TestProductAudioMan third(id);
    EXPECT_EQ(third.getSharedData(), record);
    EXPECT_EQ(third.getInstanceCount(), 1);
}

TEST(AM_AudioMan, AnInstanceWithoutIdLeavesTheRecordsAlone) {
    AM_SharedPluginData::clearTable();
    TestProductAudioMan withId(makePluginId("QXT2"));
    { AM_AudioMan withoutId(nullptr, 2, 0); }
    // Creating and destroying a manager that never got an id must not lower the count of one that
    // has an id.
    EXPECT_EQ(withId.getInstanceCount(), 1);
}

TEST(AM_AudioMan, The33rdIdGetsNoRecord) {
    AM_SharedPluginData::clearTable();
    std::vector<std::unique_ptr<AM_AudioMan>> instances;
    // Every instance stays alive in the vector, so 33 different ids compete for records at once.
    // Index 31 is the 32nd id and gets the last one; index 32 gets null and an instance count of
    // 0.
    for (uint32_t i = 1; i <= 33; ++i) {
        instances.push_back(std::make_unique<AM_AudioMan>(nullptr, 2, 0));
        instances.back()->setPluginId(0x41000000u + i);
    }
    EXPECT_NE(instances[31]->getSharedData(), nullptr);
    EXPECT_EQ(instances[32]->getSharedData(), nullptr);
    EXPECT_EQ(instances[32]->getInstanceCount(), 0);
    // The instances go before the table is cleared, so none of them is left holding a record from
    // a cleared table.
    instances.clear();
    AM_SharedPluginData::clearTable();
}

// The published multiply-with-carry generator (36969 / 18000) with signed seeds and an arithmetic
// shift, from the seeds every instance starts with.
TEST(AM_AudioMan, GeneratorFollowsTheSignedSequence) {
    TestProductAudioMan a, b;
    const float expected[5] = {0.55820477f, 0.57746506f, 0.57512367f, 0.52485836f, 0.06890833f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(a.random(0.0f, 1.0f), expected[i], 1e-7f) << "draw " << i + 1;
        // The seeds are read after exactly one draw, which pins the generator's state as well as
        // its output.
        if (i == 0) {
            int32_t seedA, seedB;
            a.getEngineServices().getRandomSeeds(&seedA, &seedB);
            EXPECT_EQ(seedA, 1913848247);
            EXPECT_EQ(seedB, 537948993);
        }
    }
    // Five draws are done and this loop makes 14 more, so the next one is draw 20.
    for (int i = 5; i < 19; ++i)
        a.random(0.0f, 1.0f);
    EXPECT_NEAR(a.random(0.0f, 1.0f), 0.58819127f, 1e-7f) << "draw 20, where an unsigned shift differs";
    for (int i = 0; i < 20; ++i)
        b.random(0.0f, 1.0f);
    // b has now made 20 draws too, so both managers give draw 21 here. They agree only because
    // each keeps its own seeds and a's draws did not move b's.
    EXPECT_NEAR(b.random(-3.0f, 5.0f), a.random(-3.0f, 5.0f), 1e-6f);
}

TEST(AM_AudioMan, GeneratorStaysBelowItsUpperBound) {
    TestProductAudioMan man;
    // Many draws are needed because rounding to float can turn a value just under 1 into exactly
    // 1, and that happens rarely.
    for (int i = 0; i < 200000; ++i) {
        const float value = man.random(0.0f, 1.0f);
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
    }
}

TEST(AM_AudioMan, ResetTwiceBeforeABlockResetsOnce) {
    TestProductAudioMan man;
    man.init();
    man.setSampleRate(44100.0);
    // Read after init() and setSampleRate(), so that resets caused by the set-up are not counted.
    const int before = man.tone->resets.load();
    man.reset();
    man.reset();
    EXPECT_EQ(man.tone->resets.load(), before + 1);
    std::vector<float> left, right;
    runBlock(man, left, right, 64);
    // A block has run since the last reset, so this one takes effect again.
    man.reset();
    EXPECT_EQ(man.tone->resets.load(), before + 2);
}

TEST(AM_AudioMan, PendingResetIsRedoneAtANewRate) {
    TestProductAudioMan man;
    man.init();
    man.setSampleRate(44100.0);
    const int before = man.tone->resets.load();
    man.reset();
    man.setSampleRate(96000.0);
    man.reset();
    // Without the rate change the second reset() would be skipped as in the test above. The new
    // rate makes the pending one stale, so the count rises by two.
    EXPECT_EQ(man.tone->resets.load(), before + 2);
}

TEST(AM_AudioMan, ResetStartsTheGainAtTheOutputLevel) {
    TestProductAudioMan man;
    man.init();
    man.setSampleRate(44100.0);
    man.setParameter(man.indexOf("main", "CcOp"), 150.0f, false);
    std::vector<float> left, right;
    for (int b = 0; b < 60; ++b) // the output level glides there over 50 blocks
        runBlock(man, left, right, 64);
    man.reset();
    // The parameter is a percentage: 150 becomes a gain of 150 / 100 = 1.5. The gain starts there
    // instead of gliding up from an older value.
    EXPECT_FLOAT_EQ(man.getProcessingRoad().lastGain(), 1.5f);
    EXPECT_EQ(man.getProcessingRoad().outputCarry(), 0);
}

TEST(AM_AudioMan, NoLatencyOptionLowersTheLatencyOnce) {
    TestProductAudioMan man;
    EXPECT_EQ(man.getPluginInfo()->latency, 16);
    man.setOption(AM_AudioMan::kOptionNoLatency, 1);
    man.setOption(AM_AudioMan::kOptionNoLatency, 1);
    // Setting the option takes the latency from 16 to 0. Lowering it again on the second call
    // would show as a value below 0.
    EXPECT_EQ(man.getPluginInfo()->latency, 0);
    EXPECT_TRUE(man.getOption(AM_AudioMan::kOptionNoLatency));
}

TEST(AM_AudioMan, OptionsOutsideTheTableChangeNothing) {
    TestProductAudioMan man;
    // Cleared by hand first, so that the 1 read back must come from setOption.
    man.getPluginInfo()->hasEditor = 0;
    man.setOption(AM_AudioMan::kOptionEditor, 1);
    EXPECT_EQ(man.getPluginInfo()->hasEditor, 1);
    // One index below the table and two above it: writes are ignored, and reads give false and 0.
    for (int index : {-1, 4, 1000}) {
        man.setOption(index, 7);
        EXPECT_FALSE(man.getOption(index));
        EXPECT_EQ(man.getOptionValue(index), 0);
    }
    man.setOption(AM_AudioMan::kOptionDumpState, 1);
    EXPECT_EQ(man.getOptionValue(AM_AudioMan::kOptionDumpState), 1);
}

TEST(AM_AudioMan, EditionNamesAndOutOfRangeIndexes) {
    const char *expected[] = {"Kestrel2", "Pipit", "KRev", "Kestrelize", "KestrelVX"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(editionName(i), expected[i]);
    // Index 5 is the table's closing entry, whose name is null; the others lie outside the table.
    // All of them give null.
    for (int index : {5, 6, -1, 1 << 30})
        EXPECT_EQ(editionName(index), nullptr) << index;
    EXPECT_EQ(kEditionTable[5].name, nullptr);
    EXPECT_EQ(findEdition(makePluginId("QXT3"))->kind, 0);
    EXPECT_EQ(findEdition(makePluginId("vrQ0"))->kind, 1);
    // The characters are packed with the first in the highest byte: Q is 0x51, X 0x58, T 0x54 and
    // 2 0x32.
    EXPECT_EQ(makePluginId("QXT2"), 0x51585432u);
}

TEST(AM_AudioMan, PluginInfoDefaults) {
    AM_AudioMan man(nullptr, 2, 0);
    const AM_PluginInfo *info = man.getPluginInfo();
    EXPECT_STREQ(info->displayName, "AM_Plugin");
    EXPECT_STREQ(info->maker, "t-ka");
    EXPECT_STREQ(info->componentName, "AM_PluginComponent");
    EXPECT_STREQ(info->productName, "AM_Plugin");
    EXPECT_EQ(info->numInputBuses, 1);
    EXPECT_EQ(info->numOutputBuses, 1);
    EXPECT_EQ(info->channelsPerBus, 2);
    EXPECT_EQ(info->latency, 16);
    EXPECT_EQ(info->hasEditor, 1);
    EXPECT_EQ(info->newPatchVersion, 0);
    EXPECT_STREQ(man.getInfoText(), "unknown");
    EXPECT_STREQ(man.getName(), "AudioMan");
}

TEST(AM_AudioMan, InfoTextIsBounded) {
    AM_AudioMan man(nullptr, 2, 0);
    const std::string longText(1000, 'x');
    man.setInfoText(longText.c_str());
    // The text is cut one short of the buffer size, which leaves room for the closing zero.
    EXPECT_EQ(std::strlen(man.getInfoText()), size_t(AM_AudioMan::kInfoTextSize - 1));
    // A shorter text replaces the long one completely, with nothing of its tail left behind.
    man.setInfoText("Live");
    EXPECT_STREQ(man.getInfoText(), "Live");
}

TEST(AM_AudioMan, RenderModeChangeIsBroadcastOnce) {
    TestProductAudioMan man;
    // Declared after the manager and so destroyed before it, while the host it is attached to
    // still exists.
    Listener listener(man.getHost());
    LogCapture log;
    man.setRenderMode(1);
    man.setRenderMode(1);
    EXPECT_EQ(man.getRenderMode(), 1);
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0], std::make_pair(int32_t(AM_Message_RenderModeChanged), 1));
    EXPECT_TRUE(log.contains("AM_Message_RenderModeChanged! 1"));
    // Going back to 0 is a change too and is broadcast again.
    man.setRenderMode(0);
    EXPECT_EQ(listener.messages.size(), 2u);
}

TEST(AM_AudioMan, FirstVoiceMovesAValidSwingAnchor) {
    TestProductAudioMan man;
    man.init();
    AM_RenderContext &context = *man.getRenderContext();
    context.position = 12.5;
    context.swingCycleCounter = 7.0;
    context.swingAnchorValid = 0;
    man.receive(nullptr, AM_Message_FirstVoiceStarted, 0, nullptr);
    // With the valid flag at 0 the message leaves the anchor alone. With the flag at 1 the anchor
    // takes the current position, 12.5, and the cycle counter starts again from 0.
    EXPECT_EQ(context.swingAnchor, 0.0);
    context.swingAnchorValid = 1;
    man.receive(nullptr, AM_Message_FirstVoiceStarted, 0, nullptr);
    EXPECT_EQ(context.swingAnchor, 12.5);
    EXPECT_EQ(context.swingCycleCounter, 0.0);
}

TEST(AM_AudioMan, HostCallbackReceivesOpcodeValueAndUser) {
    TestProductAudioMan man;
    std::vector<std::pair<int, int>> calls;
    man.callHost(1, 5); // nothing set: nothing happens
    // The lambda captures nothing so that it can convert to a plain function pointer; the list
    // reaches it through the user pointer.
    man.setHostCallback(
        [](int32_t inOpcode, int32_t inValue, void *inUser) {
            static_cast<std::vector<std::pair<int, int>> *>(inUser)->push_back({inOpcode, inValue});
            return 0;
        },
        &calls);
    man.callHost(1, 42);
    man.callHost(0, 3);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 42}, {0, 3}}));
}

TEST(AM_AudioMan, BypassFollowsTheLastCall) {
    TestProductAudioMan man;
    // The bypass state is kept even though this edition has no parameter for it.
    EXPECT_FALSE(man.hasBypassParameter());
    man.setBypass(true);
    man.setBypass(true);
    EXPECT_TRUE(man.isBypassed());
    man.setBypass(false);
    EXPECT_FALSE(man.isBypassed());
}

// The FFT buffers start as a unit impulse; with newPatchVersion set the forward transform doubles
// the cosine half and negates and doubles the sine half, and the inverse leaves the caller's
// spectrum as it was.
TEST(AM_AudioMan, FFTConventionFollowsThePatchVersion) {
    TestProductAudioMan man;
    float *time, *spectrum, *imaginary;
    man.getFFTBuffers(&time, &spectrum, &imaginary);
    // Both halves lie in one buffer, the sine half directly after the 1024 cosine values.
    EXPECT_EQ(imaginary, spectrum + 1024);
    EXPECT_EQ(time[0], 1.0f);
    EXPECT_EQ(time[1], 0.0f);

    const int n = AM_EngineServices::kFFTLength;
    std::vector<float> signal(n);
    for (int k = 0; k < n; ++k)
        signal[size_t(k)] = float(std::cos(2 * M_PI * 5 * k / n) + std::sin(2 * M_PI * 3 * k / n));
    std::copy(signal.begin(), signal.end(), time);
    man.runFFT(false);
    // The forward transform is not scaled: a cosine of height 1 with 5 cycles sums to n / 2 in bin
    // 5, and the sine with 3 cycles does the same in bin 3 of the sine half.
    EXPECT_NEAR(spectrum[5], n / 2.0f, 0.05f);
    EXPECT_NEAR(imaginary[3], n / 2.0f, 0.05f);

    man.getPluginInfo()->newPatchVersion = 1;
    std::copy(signal.begin(), signal.end(), time);
    man.runFFT(false);
    EXPECT_NEAR(spectrum[5], float(n), 0.1f);
    EXPECT_NEAR(imaginary[3], -float(n), 0.1f);
    // Copied before the inverse runs, to show that it doesn't work in place on the caller's
    // spectrum.
    const std::vector<float> before(spectrum, spectrum + n);
    man.runFFT(true);
    EXPECT_EQ(std::vector<float>(spectrum, spectrum + n), before);
    // Forward and inverse together multiply the signal by 2n, so a caller who wants the old level
    // must divide by that. At k = 0 the signal is 1 and the result 2n.
    for (int k = 0; k < n; k += 97)
        EXPECT_NEAR(time[k], 2.0f * n * signal[size_t(k)], 0.5f) << k;
}

TEST(AM_AudioMan, FileOperationsNeedAFilesystem) {
    TestProductAudioMan man;
    LogCapture log;
    // The manager never called createFilesystem(), so the check both logs the reason and throws.
    EXPECT_THROW(man.requireFilesystem(), std::exception);
    EXPECT_TRUE(log.contains("Plugin must call createFilesystem() in it's constructor!"));
}

TEST(AM_AudioMan, SoundCircuitPlaysANote) {
    TestProductAudioMan man;
    man.init();
    man.setSampleRate(48000.0);
    man.reset();
    // Key 69 at velocity 127, queued at offset 0 so that it belongs to the first block.
    man.receiveEvent(AM_EventType::kNote, 0, 69.0f, 127.0f, 0);
    std::vector<float> left, right;
    double energy = 0.0;
    // 20 blocks of 256 samples are 5120 samples, a little over 0.1 s at 48 kHz, which gives the
    // note time to sound.
    for (int b = 0; b < 20; ++b) {
        runBlock(man, left, right, 256);
        for (float v : left)
            energy += double(v) * v;
    }
    EXPECT_GT(energy, 1.0);
    // runBlock overwrites both vectors, so this compares the last block only.
    EXPECT_EQ(left, right);
}
