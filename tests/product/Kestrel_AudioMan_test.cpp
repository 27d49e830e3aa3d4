// The product audio manager: edition values, parameter-core sizes, descriptor fix-ups, the default
// state of the reverb edition and the presets-folder link.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "ProductRig.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

using productrig::code;

namespace {

struct EditionRow {
    const char *code;
    const char *displayName;
    const char *shortName;
    const char *productName;
    const char *masterName;
    int coreParameters;
    bool hasInfoLine;
};

const EditionRow kEditionRows[] = {
    {"QXT2", "Kestrel 2.6.0", "Kestrel2", "Kestrel2", "KMas", 292, false},
    {"QXT3", "Pipit 2.6.0", "Pipit", "Kestrel2", "KMas", 32, true},
    {"QXVX", "KestrelVX 2.6.0", "KestrelVX", "KestrelVX", "KMas", 292, false},
    {"QXF2", "Kestrelize 2.6.0", "Kestrelize", "Kestrel2", "KMas", 292, false},
    {"vrQ0", "KRev 2.6.0", "KRev", "Kestrel2", "", 32, false},
    {"ABCD", "AM_Plugin", "AM_Plugin", "Kestrel2", "", 32, false},
};

class EditionValues : public ::testing::TestWithParam<EditionRow> {};

// A module's own parameters (a circuit's switch rows for its children not counted).
int parametersOfModule(AM_AudioMan &inMan, const char *inShortName) {
    int count = 0;
    for (int i = 0; i < inMan.getNumParameters(false); ++i) {
        const ParamInfo *p = inMan.getParameterInfo(i, false);
        const ModuleInfo *module = p ? inMan.getModuleInfo(p->moduleIndex) : nullptr;
        count += module && std::strncmp(module->shortName, inShortName, 8) == 0 &&
                 !(p->flags & ParamFlag::kModuleSwitch);
    }
    return count;
}

} // namespace

TEST_P(EditionValues, ConstructorWritesTheEditionsRecord) {
    const EditionRow &row = GetParam();
    Kestrel_AudioMan man(code(row.code));
    const AM_PluginInfo &info = *man.getPluginInfo();
    EXPECT_STREQ(info.displayName, row.displayName);
    EXPECT_STREQ(info.productName, row.shortName);
    EXPECT_STREQ(info.componentName, row.productName);
    EXPECT_STREQ(info.masterName, row.masterName);
    EXPECT_STREQ(info.maker, "t-ka");
    EXPECT_EQ(info.version, 0x20600);
    EXPECT_EQ(info.hasEditor, 0);
    EXPECT_EQ(info.numInputBuses, 1);
    EXPECT_EQ(info.numOutputBuses, 1);
    EXPECT_EQ(info.channelsPerBus, 2);
    EXPECT_EQ(info.latency, 16);
    EXPECT_EQ(info.infoLine[0] != 0, row.hasInfoLine);
    EXPECT_EQ(man.getPluginId(), code(row.code));
    EXPECT_NE(man.getFilesystem(), nullptr);
}

// The core below the edition's modules: the root circuit's parameters and the parameter manager's
// (targets x 3 + 1) x axes + slots x 5 + 29.
TEST_P(EditionValues, ParameterCoreHasTheEditionsSize) {
    const EditionRow &row = GetParam();
    auto man = productrig::makeEdition(code(row.code));
    EXPECT_EQ(parametersOfModule(*man, "main") + parametersOfModule(*man, "PCore"), row.coreParameters);
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionValues, ::testing::ValuesIn(kEditionRows),
                         [](const auto &inInfo) { return std::string(inInfo.param.code); });

TEST(ProductAudioMan, FactoryMakesAnUninitialisedInstanceOfTheEdition) {
    auto man = createProductAudioMan(code("vrQ0"));
    ASSERT_NE(man, nullptr);
    EXPECT_FALSE(man->isInitialised());
    EXPECT_STREQ(man->getPluginInfo()->productName, "KRev");
    man->init();
    EXPECT_TRUE(man->isInitialised());
}

TEST(ProductAudioMan, ReverbEditionIsTheFdnReverbAlone) {
    auto man = productrig::makeEdition(code("vrQ0"));
    int children = 0;
    for (AM_Tree *child = man->getRootCircuit()->getFirstChild(); child; child = child->getNextSibling())
        ++children;
    EXPECT_EQ(children, 2);
    ASSERT_NE(man->getModuleByName("Rev1"), nullptr);
    EXPECT_STREQ(man->getModuleByName("Rev1")->getName(), "Rev1: Reverb1");
}

// The reverb edition has no patch of its own: its first state is its modules' defaults.
TEST(ProductAudioMan, ReverbEditionStartsFromItsModulesDefaults) {
    auto man = productrig::makeEdition(code("vrQ0"));
    const ParamInfo *mode = man->findParameter("Rev1", "Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(man->getParameter(mode->id, false), mode->defaultValue);
    const std::string state = productrig::stateOf(*man);
    EXPECT_EQ(productrig::headerValue(state, "#AM="), "KRev");
    EXPECT_EQ(productrig::headerValue(state, "#Endian="), "little");
    EXPECT_NE(state.find("#cm=Rev1"), std::string::npos);
}

TEST(ProductAudioMan, UnknownEditionBuildsNothingAndKeepsTheBaseNames) {
    auto man = productrig::makeEdition(code("ABCD"));
    EXPECT_EQ(man->getRootCircuit()->getFirstChild()->getNextSibling(), nullptr);
    EXPECT_STREQ(man->getPluginInfo()->productName, "AM_Plugin");
}

// 'QXVX' has none of the modules its fix-ups name: each hide logs its failure and the fix-ups end at
// the first "Model".
TEST(ProductAudioMan, VXFixUpsEndAtTheFirstMissingModel) {
    LogCapture log;
    auto man = productrig::makeEdition(code("QXVX"));
    EXPECT_TRUE(log.contains("couldn't hide D-HPF1 InGain"));
    EXPECT_TRUE(log.contains("couldn't hide D-VCF4 LFreq"));
    EXPECT_TRUE(log.contains("Couldn't find param object"));
    EXPECT_EQ(man->getNumModules() > 0, true);
}

// A healthy full-edition instance logs no missing parameter.
TEST(ProductAudioMan, FullEditionLogsNoMissingParameter) {
    LogCapture log;
    auto man = productrig::makeEdition(code("QXT2"));
    EXPECT_GT(man->getNumModules(), 0);
    EXPECT_FALSE(log.contains("Couldn't find param object"));
}

TEST(ProductAudioMan, EffectAndReverbEditionsAdjustNothing) {
    for (const char *edition : {"QXF2", "vrQ0"}) {
        LogCapture log;
        auto man = productrig::makeEdition(code(edition));
        EXPECT_FALSE(log.contains("Couldn't find param object")) << edition;
        EXPECT_FALSE(log.contains("couldn't hide")) << edition;
    }
}

// Every edition makes the "KestrelVX" presets folder list the main product's presets through a link;
// a second instance finds the link and makes none.
TEST(ProductAudioMan, PresetsFolderLinkIsMadeOnce) {
    TempFolder folder;
    ScopedEnv programFiles("KESTREL_PROGRAM_FILES", folder.file("ProgramFiles"));
    LogCapture log;
    auto first = productrig::makeEdition(code("vrQ0"));
    const std::filesystem::path presets = folder.path() / "ProgramFiles" / "t-ka" / "Presets";
    const std::filesystem::path link = presets / "KestrelVX" / "Kestrel2.lnk";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::equivalent(link, presets / "Kestrel2"));
    auto countLinks = [&log] {
        int count = 0;
        for (const std::string &entry : log.entries())
            count += entry.find("Creating link from") != std::string::npos;
        return count;
    };
    EXPECT_EQ(countLinks(), 1);
    auto second = productrig::makeEdition(code("QXT3"));
    EXPECT_EQ(countLinks(), 1);
}
