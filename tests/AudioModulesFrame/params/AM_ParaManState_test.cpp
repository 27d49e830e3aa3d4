#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "support/LogCapture.h"
#include "support/ParaManRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// An oscillator whose "Wave" list starts at 1 and whose names hold spaces.
class NamedModule : public RigModule {
  public:
    using RigModule::RigModule;
    int getValueNames(int inIndex, const ValueNameList **outFirst) override {
        static const ValueNameList kWaves[] = {{"Saw Up"}, {"Pulse Wide"}, {"Sine"}, {"White Noise"}};
        if (inIndex != 0)
            return 0;
        *outFirst = kWaves;
        return 4;
    }
};

constexpr uint32_t kText = k_complex | (k_layoutText << 8);

// One instance as the product builds it, small: two XY axes with two targets each, two matrix
// slots, an oscillator with every value form and an envelope that offers two modulation sources.
struct Instance {
    Instance() {
        osc = static_cast<NamedModule *>(rig.add(new NamedModule(
            "OSC1: Osc 1", {rigRow("Wave", k_int, 1, 4, 1, 0x4004), rigRow("Tune", k_float, -24, 24, 0, 0xd),
                            rigRow("Fine", k_float, 0, 100, 0, 0x3), rigRow("Cnt", k_int, 0, 16, 3),
                            rigRow("Src", k_int, 0, 0, 0, 0x14), rigRow("Tgt", k_target, -1, 0, -1),
                            rigRow("Tbl", k_complex, 0, 64, 0), rigRow("Name", kText, 0, 32, 0, 0x8000000),
                            rigRow("#OSC", k_int, 0, 1, 1, 0x884)})));
        env = rig.add(new RigModule("ENV1: Env 1", {rigRow("Amt", k_float, 0, 1, 0.5f, 0xd)}, 2));
        rig.build();
    }
    int at(const char *inModule, const char *inKey) const { return rig.indexOf(inModule, inKey); }
    void set(const char *inModule, const char *inKey, float inValue) {
        rig.paraMan->setParam(at(inModule, inKey), inValue, 44100.0f, true);
    }
    float get(const char *inModule, const char *inKey) const {
        return rig.paraMan->getParam(at(inModule, inKey));
    }
    std::string state(const char *inHeader = nullptr) {
        int size = 0;
        const char *text = rig.paraMan->getState(&size, inHeader);
        return text ? std::string(text, static_cast<size_t>(size)) : std::string();
    }
    void load(const std::string &inText, int inMode) {
        rig.paraMan->setState(inText.data(), static_cast<int>(inText.size()), inMode);
    }
    // Every value form, meta texts that need escaping and binary data.
    void shapeASound() {
        set("OSC1", "Wave", 2); // "Pulse Wide"
        set("OSC1", "Tune", -7.25f);
        set("OSC1", "Cnt", 11);
        set("OSC1", "Src", 2);
        set("OSC1", "Tgt", static_cast<float>(at("ENV1", "Amt")));
        set("ENV1", "Amt", 0.75f);
        set("PCore", "MT11", static_cast<float>(at("OSC1", "Tune"))); // an XY target
        set("PCore", "ML11", 33);
        set("PCore", "MMT1", static_cast<float>(at("ENV1", "Amt"))); // a matrix target
        set("PCore", "MMD1", -42.5f);
        for (int k = 0; k < 64; ++k)
            osc->blobs[6][static_cast<size_t>(k)] = static_cast<uint8_t>(k * 7 + 1);
        std::strcpy(reinterpret_cast<char *>(osc->blobs[7].data()), "Lead 'one'");
        rig.paraMan->setMetaText(0, "Jo's \\ \"studio\"");
        rig.paraMan->setMetaText(1, "Bright lead. It's 'big' */ with a \\n that stays text");
        rig.paraMan->setMetaText(2, "Mod wheel: \\ filter");
    }

    ParaManRig rig{2, 2, 2};
    NamedModule *osc = nullptr;
    RigModule *env = nullptr;
};

TEST(ParaManState, RoundTripThroughAFreshManagerIsByteIdentical) {
    Instance a;
    a.shapeASound();
    const char *header = "#pgm=Lead $$xy /* 'odd' <? name";
    const std::string first = a.state(header);
    ASSERT_FALSE(first.empty());
    // The forms as the format defines them.
    EXPECT_NE(first.find("Wave='Pulse Wide'\n"), std::string::npos);
    EXPECT_NE(first.find("Tune=-7.25\n"), std::string::npos);
    EXPECT_NE(first.find("Tgt=ENV1:Amt\n"), std::string::npos);
    EXPECT_NE(first.find("MT11=OSC1:Tune\n"), std::string::npos);
    EXPECT_NE(first.find("MT12=none:assigned\n"), std::string::npos);
    EXPECT_NE(first.find("#AM=Kestrel2\n"), std::string::npos);
    EXPECT_NE(first.find("$$$$"), std::string::npos);

    Instance b;
    b.load(first, 1);
    EXPECT_EQ(b.state(header), first);
    EXPECT_EQ(b.get("OSC1", "Wave"), 2.0f);
    EXPECT_EQ(b.get("OSC1", "Tune"), -7.25f);
    EXPECT_EQ(b.get("OSC1", "Tgt"), static_cast<float>(b.at("ENV1", "Amt")));
    EXPECT_EQ(b.osc->blobs[6], a.osc->blobs[6]);
    EXPECT_STREQ(reinterpret_cast<const char *>(b.osc->blobs[7].data()), "Lead 'one'");
    for (int k = 0; k < 3; ++k)
        EXPECT_STREQ(b.rig.paraMan->getMetaText(k), a.rig.paraMan->getMetaText(k));
    EXPECT_EQ(b.rig.paraMan->getXYTarget(0, 0)->target, b.at("OSC1", "Tune"));
    EXPECT_EQ(b.rig.paraMan->getMatrixTarget(0), b.at("ENV1", "Amt"));
    // The host hears of every parameter the load gave its default.
    EXPECT_FALSE(b.rig.hostCalls.empty());
}

TEST(ParaManState, GetStateTwiceGivesTheSameBytesAndSizesFromWhatWasWritten) {
    Instance a;
    a.shapeASound();
    const std::string first = a.state();
    EXPECT_EQ(a.state(), first);
    // The stored bytes are the text and its line end, then only zeros; nothing of a longer pass.
    const size_t end = first.find('\0');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(first.find_first_not_of('\0', end), std::string::npos);
    EXPECT_LE(first.size(), end + 4);
    EXPECT_EQ(first[end - 1], '\n');
}

TEST(ParaManState, SnapshotRestoresEverySoundValueInAFreshManager) {
    Instance a;
    a.shapeASound();
    for (int k = 0; k < 3; ++k)
        a.rig.paraMan->setMetaText(k, nullptr); // meta texts are not sound values
    int size = 0;
    const uint8_t *snapshot = a.rig.paraMan->getParamSnapshot(&size);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> copy(snapshot, snapshot + size);

    Instance b;
    b.rig.paraMan->setParamSnapshot(copy.data(), static_cast<int>(copy.size()));
    EXPECT_EQ(b.state(), a.state());
    EXPECT_EQ(b.osc->blobs[6], a.osc->blobs[6]);
}

TEST(ParaManState, SnapshotOfAnUnbuiltManagerIsEmpty) {
    ParaManRig rig{1, 1, 1};
    int size = -1;
    EXPECT_EQ(rig.paraMan->getParamSnapshot(&size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(rig.paraMan->getState(&size, nullptr), nullptr);
    EXPECT_EQ(size, 0);
    rig.paraMan->setState("Cnt=3\n", 6, 0); // nothing to load into: ignored
}

// Message 70 loads a module preset into one module and leaves everything else alone.
TEST(ParaManState, LoadModulePresetMessageLoadsOneModuleAndRestoresTheSelection) {
    Instance a;
    a.shapeASound();
    const int oscModule = a.rig.paraMan->getGlobalParamInfo(a.at("OSC1", "Wave"))->moduleIndex;
    a.set("PCore", "SelMod", static_cast<float>(oscModule));
    const std::string preset = a.state();
    EXPECT_NE(preset.find("#cm=OSC\n"), std::string::npos);
    EXPECT_EQ(preset.find("#cm=ENV"), std::string::npos);

    Instance b;
    b.set("ENV1", "Amt", 0.125f);
    b.rig.paraMan->receive(nullptr, AM_Message_LoadModulePreset, oscModule,
                           const_cast<char *>(preset.c_str()));
    EXPECT_EQ(b.get("OSC1", "Wave"), 2.0f);
    EXPECT_EQ(b.get("OSC1", "Cnt"), 11.0f);
    EXPECT_EQ(b.osc->blobs[6], a.osc->blobs[6]);
    EXPECT_EQ(b.get("ENV1", "Amt"), 0.125f);          // another module: untouched
    EXPECT_EQ(b.rig.paraMan->getSelectedModule(), 0); // the selection is given back
    EXPECT_EQ(b.rig.paraMan->getMatrixTarget(0), -1);
}

// A load starts from still values: ramps in flight stop before its changes are applied.
TEST(ParaManState, LoadStopsRampsThatAreGliding) {
    Instance a;
    const std::string text = a.state();
    Instance b;
    b.rig.paraMan->setParam(b.at("OSC1", "Fine"), 100.0f, 44100.0f, false);
    for (int k = 0; k < 10; ++k)
        b.rig.runBlock();
    LogCapture log;
    b.load(text, 0);
    b.rig.runBlock(); // audio runs: the load reaches the values at the next block
    EXPECT_FALSE(log.contains("already queued"));
    EXPECT_EQ(b.get("OSC1", "Fine"), 0.0f);
    for (int k = 0; k < 50; ++k)
        b.rig.runBlock();
    EXPECT_EQ(b.rig.paraMan->getCurrentValue(b.at("OSC1", "Fine")), 0.0f);
}

TEST(ParaManState, ImmediateChangeOfAGlidingParameterIsLogged) {
    Instance b;
    const int fine = b.at("OSC1", "Fine");
    b.rig.paraMan->setParam(fine, 100.0f, 44100.0f, false);
    b.rig.runBlock();
    LogCapture log;
    b.rig.paraMan->setParam(fine, 10.0f, 44100.0f, true);
    b.rig.runBlock();
    EXPECT_TRUE(log.contains("Param " + std::to_string(fine) + " - Fine already queued in slot 0"));
    EXPECT_EQ(b.rig.paraMan->getCurrentValue(fine), 10.0f);
}

// A module preset is a partial load: ramps of other modules glide on.
TEST(ParaManState, ModulePresetLeavesRampsAlone) {
    Instance a;
    const int envModule = a.rig.paraMan->getGlobalParamInfo(a.at("ENV1", "Amt"))->moduleIndex;
    a.set("PCore", "SelMod", static_cast<float>(envModule));
    const std::string preset = a.state();
    Instance b;
    const int fine = b.at("OSC1", "Fine");
    b.rig.paraMan->setParam(fine, 100.0f, 44100.0f, false);
    b.rig.runBlock();
    b.rig.paraMan->receive(nullptr, AM_Message_LoadModulePreset, envModule,
                           const_cast<char *>(preset.c_str()));
    for (int k = 0; k < 10; ++k)
        b.rig.runBlock();
    const float midway = b.rig.paraMan->getCurrentValue(fine);
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 100.0f);
    for (int k = 0; k < 50; ++k)
        b.rig.runBlock();
    EXPECT_EQ(b.rig.paraMan->getCurrentValue(fine), 100.0f);
}

TEST(ParaManState, ProductNameAndOptionsComeFromTheAudioManager) {
    Instance a;
    a.rig.productName = "Pipit";
    EXPECT_NE(a.state().find("#AM=Pipit\n"), std::string::npos);
    a.rig.paraMan->setAcceptOptions(true);
    const std::string text = "#AM=Pipit\n!BLOCK_LATENCY_OFF=YES\n";
    a.load(text, 0);
    int set = 0;
    for (int option : a.rig.options)
        set += option != 0;
    EXPECT_EQ(set, 1);
}

TEST(ParaManState, ManagerDestroyedDuringALoadSaysSo) {
    LogCapture log;
    {
        ParaManRig rig{1, 1, 1};
        rig.paraMan->beginStateLoad();
        rig.paraMan->stopAudio();
        delete rig.root; // the manager goes with its root
        rig.root = nullptr;
        rig.paraMan = nullptr;
    }
    EXPECT_TRUE(log.contains("1 isn't NULL but should be"));
}

// A host restores a project on its own thread while the audio thread runs blocks and the editor
// saves the state: every change of the load reaches the audio thread through the queue, and the
// end result is the loaded sound. Run under ThreadSanitizer by make tsan.
TEST(ParaManStateConcurrency, LoadFromAnotherThreadWhileAudioRuns) {
    Instance source;
    source.shapeASound();
    const std::string text = source.state();
    Instance target;
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!done.load()) {
            target.rig.runBlock();
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();
    std::thread saver([&] {
        for (int k = 0; k < 5; ++k)
            EXPECT_FALSE(target.state().empty());
    });
    for (int k = 0; k < 3; ++k)
        target.load(text, 1);
    saver.join();
    const int seen = blocks.load();
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    done.store(true);
    audio.join();
    target.rig.paraMan->stopAudio();
    EXPECT_EQ(target.state(), text);
}

} // namespace
