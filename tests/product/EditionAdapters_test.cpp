// The full edition's preset adapters (renames of a cut-down preset) and the cut-down master.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ProductRig.h"
#include "effects/AM_KDelay.h"
#include "foundation/AM_Object.h"
#include "product/EditionAdapters.h"
#include "voices/mixers/PipitMaster.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"

namespace {

// A small instrument named like the full product: the voice mixer "VCA1" and the two adapters.
class AdapterInstrument : public AM_AudioMan {
  public:
    AdapterInstrument() : AM_AudioMan(nullptr, 14, 0) {
        setPluginId(productrig::code("QXT2"));
        copyToField(myPluginInfo.productName, sizeof myPluginInfo.productName, "Kestrel2");
    }
    void buildCircuit() override {
        addModule(new AM_KestrelVoiceMixer(this, "VCA1: VoiceMix", 1, 0));
        addPresetAdapter(new PipitAdapter(this));
        addPresetAdapter(new KestrelPXAdapter(this));
    }
};

// The cut-down edition's delay with its master below it.
class MasterInstrument : public AM_AudioMan {
  public:
    MasterInstrument() : AM_AudioMan(nullptr, 14, 0) {
        setPluginId(productrig::code("QXT3"));
        copyToField(myPluginInfo.productName, sizeof myPluginInfo.productName, "Pipit");
    }
    void buildCircuit() override {
        auto *delay = new AM_KDelay(this, "Delay1: Delay1");
        addModule(delay);
        master = new PipitMaster(this, "KMas: PiMaster");
        delay->addAudioChild(master);
    }
    PipitMaster *master = nullptr;
};

std::string replaceAll(std::string inText, const std::string &inFrom, const std::string &inTo) {
    for (size_t at = inText.find(inFrom); at != std::string::npos; at = inText.find(inFrom, at + inTo.size()))
        inText.replace(at, inFrom.size(), inTo);
    return inText;
}

// A cut-down preset: its voice mixer section "VMix" with the unnumbered keys of that edition.
std::string cutDownPreset() {
    return "#AM=Pipit\n#Vers=10003\n#Endian=little\n#nm=13\n#cm=VMix\nPan=-40.00\nVol=77.00\nVCA=0\n"
           "ModSrc=3\nModDpt=-25.00\n";
}

float valueOf(AM_AudioMan &inMan, const char *inModule, const char *inKey) {
    const ParamInfo *info = inMan.findParameter(inModule, inKey);
    return info ? inMan.getParameter(info->id, false) : NAN;
}

} // namespace

TEST(PipitAdapter, CutDownVoiceMixerLandsInTheFullProductsVCA1) {
    AdapterInstrument man;
    man.init();
    const std::string preset = cutDownPreset();
    man.setState(preset.c_str(), int(preset.size()) + 1, 0);
    EXPECT_FLOAT_EQ(valueOf(man, "VCA1", "Pan1"), -40.0f);
    EXPECT_FLOAT_EQ(valueOf(man, "VCA1", "Vol1"), 77.0f);
    EXPECT_FLOAT_EQ(valueOf(man, "VCA1", "ModDpt1"), -25.0f);
    // The selectors read as the same section written natively in the full product would.
    AdapterInstrument native;
    native.init();
    std::string same = replaceAll(replaceAll(preset, "#AM=Pipit", "#AM=Kestrel2"), "#cm=VMix", "#cm=VCA1");
    for (const char *key : {"Pan", "Vol", "VCA", "ModSrc", "ModDpt"})
        same = replaceAll(same, std::string("\n") + key + "=", std::string("\n") + key + "1=");
    native.setState(same.c_str(), int(same.size()) + 1, 0);
    for (const char *key : {"Pan1", "Vol1", "VCA1", "ModSrc1", "ModDpt1"})
        EXPECT_EQ(valueOf(man, "VCA1", key), valueOf(native, "VCA1", key)) << key;
    // Only the first pair is addressed: the second keeps its value.
    EXPECT_FLOAT_EQ(valueOf(man, "VCA1", "Vol2"), 50.0f);
}

// The same in the full edition itself, whose voice mixer has the voice sources in its lists.
TEST(PipitAdapter, CutDownPresetOpensInTheFullEdition) {
    auto man = productrig::makeEdition(productrig::code("QXT2"));
    auto native = productrig::makeEdition(productrig::code("QXT2"));
    // Its sources by name: selector values are positions in this list.
    std::string preset =
        replaceAll(cutDownPreset(), "#nm=13\n",
                   "#nm=6\n#ms=none\n#ms=ModWhl\n#ms=PitchW\n#ms=Velocity\n#ms=Env1\n#ms=Lfo1\n");
    preset = replaceAll(preset, "ModSrc=3", "ModSrc=5");
    man->setState(preset.c_str(), int(preset.size()) + 1, 0);
    std::string same = replaceAll(replaceAll(preset, "#AM=Pipit", "#AM=Kestrel2"), "#cm=VMix", "#cm=VCA1");
    for (const char *key : {"Pan", "Vol", "VCA", "ModSrc", "ModDpt"})
        same = replaceAll(same, std::string("\n") + key + "=", std::string("\n") + key + "1=");
    native->setState(same.c_str(), int(same.size()) + 1, 0);
    EXPECT_FLOAT_EQ(valueOf(*man, "VCA1", "Pan1"), -40.0f);
    EXPECT_FLOAT_EQ(valueOf(*man, "VCA1", "Vol1"), 77.0f);
    EXPECT_FLOAT_EQ(valueOf(*man, "VCA1", "ModDpt1"), -25.0f);
    for (const char *key : {"Pan1", "Vol1", "VCA1", "ModSrc1", "ModDpt1"})
        EXPECT_EQ(valueOf(*man, "VCA1", key), valueOf(*native, "VCA1", key)) << key;
    EXPECT_EQ(valueOf(*man, "VCA1", "ModSrc1"), float(man->getModSourceIndex("Lfo1")));
    EXPECT_NE(valueOf(*man, "VCA1", "ModSrc1"), 0.0f);
}

TEST(PipitAdapter, AdaptersAnswerByProductName) {
    AdapterInstrument man;
    man.init();
    AM_PresetAdapter *pipit = man.findPresetAdapter("Pipit");
    AM_PresetAdapter *px = man.findPresetAdapter("KestrelPX");
    ASSERT_NE(pipit, nullptr);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(pipit->getPluginId(), productrig::code("QXT3"));
    EXPECT_EQ(px->getPluginId(), productrig::code("KePX"));
    EXPECT_FALSE(pipit->useDefaults());
    EXPECT_FALSE(px->useDefaults());
    char module[8] = "VMix";
    EXPECT_TRUE(pipit->renameModule(module));
    EXPECT_STREQ(module, "VCA1");
    EXPECT_STREQ(pipit->renameParameter("ModSrc"), "ModSrc1");
    EXPECT_STREQ(pipit->renameParameter("VCA"), "VCA1");
    char other[8] = "VMix";
    EXPECT_FALSE(px->renameModule(other));
    EXPECT_STREQ(other, "VMix");
}

// Two instances load foreign presets at the same time: nothing is shared between them.
TEST(PipitAdapter, InstancesLoadForeignPresetsOnTwoThreads) {
    AdapterInstrument first, second;
    first.init();
    second.init();
    const std::string preset = cutDownPreset();
    const std::string other = replaceAll(preset, "Vol=77.00", "Vol=12.00");
    auto load = [](AM_AudioMan *inMan, const std::string *inText) {
        for (int i = 0; i < 20; ++i)
            inMan->setState(inText->c_str(), int(inText->size()) + 1, 0);
    };
    std::thread a(load, &first, &preset), b(load, &second, &other);
    a.join();
    b.join();
    EXPECT_FLOAT_EQ(valueOf(first, "VCA1", "Vol1"), 77.0f);
    EXPECT_FLOAT_EQ(valueOf(second, "VCA1", "Vol1"), 12.0f);
}

struct VersionRow {
    int32_t version;
    int32_t expected; // 0 "2.3", 1 "2.5"
};

class PipitMasterVersion : public ::testing::TestWithParam<VersionRow> {};

// Patches later than 2.4.255 switch the master to "2.5" and the instance to the newer spectrum
// convention; older ones switch both back.
TEST_P(PipitMasterVersion, PatchVersionMessageSetsVersionAndConvention) {
    MasterInstrument man;
    man.init();
    man.getPluginInfo()->newPatchVersion = uint8_t(1 - GetParam().expected);
    man.master->receive(nullptr, AM_Message_PatchVersion, GetParam().version, nullptr);
    EXPECT_EQ(man.master->getVersion(), GetParam().expected);
    EXPECT_EQ(man.getPluginInfo()->newPatchVersion, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, PipitMasterVersion,
                         ::testing::Values(VersionRow{0x20500, 1}, VersionRow{0x204FF, 0},
                                           VersionRow{0x10003, 0}, VersionRow{0x20600, 1}));

TEST(PipitMaster, HoldsTwoTextsAndDescribesItsVersion) {
    MasterInstrument man;
    man.init();
    EXPECT_STREQ(man.master->getText(0), "...");
    EXPECT_STREQ(man.master->getText(1), "...");
    EXPECT_NE(man.findParameter("KMas", "OSC1"), nullptr);
    EXPECT_NE(man.findParameter("KMas", "MSEG1"), nullptr);
    EXPECT_EQ(man.findParameter("KMas", "Vers"), nullptr); // described, not registered
    const ValueNameList *names = nullptr;
    ASSERT_EQ(man.master->getValueNames(2, &names), 2);
    EXPECT_STREQ(names[0].name, "2.3");
    EXPECT_STREQ(names[1].name, "2.5");
    // The master's parameters follow the delay's, although it is the delay's child.
    EXPECT_GT(man.findParameter("KMas", "OSC1")->id,
              man.findParameter("Delay1", "Mode") ? man.findParameter("Delay1", "Mode")->id : 0);
}

// A state written with a cut-down version runs with the older convention, one of 2.5 with the newer.
TEST(PipitMaster, PresetVersionLineReachesTheMaster) {
    MasterInstrument man;
    man.init();
    const std::string state = productrig::stateOf(man);
    const std::string vers = "#Vers=" + productrig::headerValue(state, "#Vers=");
    const std::string newer = replaceAll(state, vers, "#Vers=20500");
    man.setState(newer.c_str(), int(newer.size()) + 1, 0);
    EXPECT_EQ(man.master->getVersion(), 1);
    const std::string older = replaceAll(state, vers, "#Vers=10003");
    man.setState(older.c_str(), int(older.size()) + 1, 0);
    EXPECT_EQ(man.master->getVersion(), 0);
}

// Two full editions open cut-down presets at the same time, each on its own thread: both load the
// same embedded template and end with their own preset's values on the template's layout.
TEST(PipitAdapter, FullEditionsOpenCutDownPresetsOnTwoThreads) {
    auto first = productrig::makeEdition(productrig::code("QXT2"));
    auto second = productrig::makeEdition(productrig::code("QXT2"));
    const std::string preset = cutDownPreset();
    const std::string other = replaceAll(preset, "Vol=77.00", "Vol=12.00");
    auto load = [](AM_AudioMan *inMan, const std::string *inText) {
        for (int i = 0; i < 4; ++i)
            inMan->setState(inText->c_str(), int(inText->size()) + 1, 0);
    };
    std::thread a(load, first.get(), &preset), b(load, second.get(), &other);
    a.join();
    b.join();
    EXPECT_FLOAT_EQ(valueOf(*first, "VCA1", "Vol1"), 77.0f);
    EXPECT_FLOAT_EQ(valueOf(*second, "VCA1", "Vol1"), 12.0f);
    for (AM_AudioMan *man :
         {static_cast<AM_AudioMan *>(first.get()), static_cast<AM_AudioMan *>(second.get())}) {
        // The template's layout: the full edition's modules outside it are switched off.
        EXPECT_EQ(valueOf(*man, "main", "#LFOG"), 0.0f);
        EXPECT_EQ(valueOf(*man, "VCC", "#LFO2"), 0.0f);
    }
    // With one instance gone the other still opens cut-down presets on its template.
    first.reset();
    const ParamInfo *lfo = second->findParameter("main", "#LFOG");
    ASSERT_NE(lfo, nullptr);
    second->setParameter(lfo->id, 1.0f, false);
    second->setState(preset.c_str(), int(preset.size()) + 1, 0);
    EXPECT_FLOAT_EQ(valueOf(*second, "VCA1", "Vol1"), 77.0f);
    EXPECT_EQ(valueOf(*second, "main", "#LFOG"), 0.0f);
}
