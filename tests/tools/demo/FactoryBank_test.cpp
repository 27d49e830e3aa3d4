// The factory bank as checked in: what the maker writes today, byte for byte, and together every
// module family of each edition at work (a grid's module in a cell, a modulator selected by a
// module that runs).
#include "demo/FactoryBank.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <typeinfo>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "product/Kestrel_AudioMan.h"

namespace {

const std::filesystem::path kBankFolder = std::filesystem::path(KESTREL_TEST_DATA_DIR) / "presets";

std::string bankFileText(const std::filesystem::path &inPath) {
    std::ifstream in(inPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string familyOf(AM_AudioObject &inModule) {
    return typeid(inModule).name();
}

std::string shortNameOf(const ModuleInfo &inInfo) {
    return std::string(inInfo.shortName, strnlen(inInfo.shortName, sizeof inInfo.shortName));
}

// What one edition's presets put to work, loaded one after another into one instance.
class BankUse {
  public:
    explicit BankUse(const char *inEdition)
        : myMan(makePluginId({inEdition[0], inEdition[1], inEdition[2], inEdition[3], 0}),
                Kestrel_AudioMan::Patch::kWithoutDefaultPatch) {
        myMan.init();
    }

    void load(const std::string &inText) {
        myMan.setState(inText.c_str(), int(inText.size()), 0);
        std::set<std::string> placed;
        for (int m = 0; m < myMan.getNumModules(); ++m)
            if (auto *grid = dynamic_cast<AM_GridCircuit *>(moduleAt(m)))
                collectPlaced(*grid, placed);
        for (const std::string &name : placed)
            used.insert(familyOf(*myMan.getModuleByName(name.c_str())));
        for (int i = 0; i < myMan.getNumParameters(false); ++i) {
            const ParamInfo *info = myMan.getParameterInfo(i, false);
            if (!info || !(info->flags & ParamFlag::kSourceSelector))
                continue;
            const ModuleInfo *row = myMan.getModuleInfo(info->moduleIndex);
            AM_AudioObject *module = moduleAt(info->moduleIndex);
            if (!row || !module || (inGrid(*module) && !placed.count(shortNameOf(*row))))
                continue;
            if (AM_AudioObject *owner = sourceOwner(int(myMan.getParameter(i, false))))
                used.insert(familyOf(*owner));
        }
    }

    // The families a preset can put to work: a grid's modules and the modules with sources of
    // their own, each family with the first module of it. The main circuit's sources are the
    // host's controllers, there whatever a preset holds.
    std::map<std::string, std::string> families() {
        std::map<std::string, std::string> all;
        for (int m = 0; m < myMan.getNumModules(); ++m) {
            AM_AudioObject *module = moduleAt(m);
            if (module && module->parentObject() && (inGrid(*module) || module->getNumModOutputs() > 0))
                all.emplace(familyOf(*module), module->getName());
        }
        return all;
    }

    std::set<std::string> used;

  private:
    AM_AudioObject *moduleAt(int inIndex) {
        const ModuleInfo *info = myMan.getModuleInfo(inIndex);
        return info ? myMan.getModuleByName(shortNameOf(*info).c_str()) : nullptr;
    }
    static bool inGrid(AM_AudioObject &inModule) {
        return dynamic_cast<AM_GridCircuit *>(inModule.parentObject()) != nullptr;
    }
    static void collectPlaced(const AM_GridCircuit &inGrid, std::set<std::string> &ioPlaced) {
        const GridStructure &grid = inGrid.structure();
        for (int r = 0; r < grid.GridRows && r < GridStructure::kMaxRows; ++r)
            for (int c = 0; c < grid.GridChannels && c < GridStructure::kMaxColumns; ++c)
                if (grid.cells[r][c].flags & GridCellFlag::kOn)
                    ioPlaced.insert(
                        std::string(grid.cells[r][c].shortName,
                                    strnlen(grid.cells[r][c].shortName, sizeof grid.cells[r][c].shortName)));
    }
    // The module whose outputs hold source inSource (0 is "none").
    AM_AudioObject *sourceOwner(int inSource) {
        for (int m = 0; inSource > 0 && m < myMan.getNumModules(); ++m) {
            AM_AudioObject *module = moduleAt(m);
            if (module && module->getNumModOutputs() > 0 && inSource >= module->getFirstModOutput() &&
                inSource < module->getFirstModOutput() + module->getNumModOutputs())
                return module;
        }
        return nullptr;
    }

    Kestrel_AudioMan myMan;
};

} // namespace

// The bank in data/presets is exactly what the maker writes now: a change of a module's rows or of
// the writer shows here until the bank is written again (kestrel2_factory_bank data/presets).
TEST(FactoryBank, CheckedInBankIsWhatTheMakerWrites) {
    std::set<std::filesystem::path> made;
    for (const BankPreset &preset : factoryBank()) {
        SCOPED_TRACE(preset.name);
        std::string text, error;
        ASSERT_TRUE(makeBankPreset(preset, text, error)) << error;
        const std::filesystem::path path = kBankFolder / bankPath(preset);
        EXPECT_EQ(bankFileText(path), text) << path;
        EXPECT_TRUE(made.insert(path).second) << "two presets write " << path;
    }
    for (const auto &entry : std::filesystem::recursive_directory_iterator(kBankFolder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".kpr") {
            EXPECT_TRUE(made.count(entry.path())) << entry.path() << " is not made by the bank";
        }
    }
}

TEST(FactoryBank, EachEditionHasItsShare) {
    std::map<std::string, int> counts;
    for (const BankPreset &preset : factoryBank())
        ++counts[preset.edition];
    EXPECT_EQ(counts, (std::map<std::string, int>{{"QXT2", 24}, {"QXT3", 12}, {"QXF2", 8}, {"vrQ0", 8}}));
    EXPECT_EQ(bankFolder("QXT2"), "Kestrel2");
    EXPECT_EQ(bankFolder("QXT3"), "Pipit");
    EXPECT_EQ(bankFolder("QXF2"), "Kestrelize");
    EXPECT_EQ(bankFolder("vrQ0"), "KRev");
    EXPECT_EQ(bankFolder("QXVX"), "");
}

TEST(FactoryBank, EveryModuleFamilyOfAnEditionIsPutToWork) {
    for (const char *edition : {"QXT2", "QXT3", "QXF2", "vrQ0"}) {
        SCOPED_TRACE(edition);
        BankUse use(edition);
        for (const BankPreset &preset : factoryBank())
            if (std::string(preset.edition) == edition)
                use.load(bankFileText(kBankFolder / bankPath(preset)));
        for (const auto &[family, example] : use.families())
            EXPECT_TRUE(use.used.count(family)) << example << "'s family is used by no preset";
    }
}

// A recipe that names what the edition lacks is refused with the name.
TEST(FactoryBank, RecipeOfAMissingParameterIsRefused) {
    std::string text, error;
    EXPECT_FALSE(makeBankPreset({"QXT3", "Broken", {{"VCF1", "Cut", 10}}, {}}, text, error));
    EXPECT_NE(error.find("VCF1 Cut"), std::string::npos) << error;
    EXPECT_FALSE(makeBankPreset({"QXVX", "Nothing", {}, {}}, text, error));
}
