#include "InitPatches.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "product/Kestrel_AudioMan.h"

namespace {

struct PatchRecipe {
    const char *name;    // what --init-patch takes
    const char *edition; // the edition it is made in
    const char *version; // the "#Vers=" it carries: the version chooses algorithms
    const char *am;      // the "#AM=" the edition writes
    int sourceCount;     // the "#nm=" the product's patch carries: the first this many source names
    std::vector<PatchValue> values;
    // A grid named here has every cell switched off first; only the listed modules run.
    std::vector<GridPlacement> cells;
    // A template keeps only these modules switched on and leaves the others out of its text; empty
    // for a default patch, which keeps every module's switch as its circuit has it.
    std::vector<const char *> activeModules;
};

// Selector values count in the full source list of the edition (see the "#ms" lines of a state):
// QXT2: 0 none, 1 ModWhl, 2 PitchW, 3 Breath, 4 Xpress, 5 LfoG1, 6 LfoG2, 7 Gate, 8 KeyFol,
// 9 KeyFol2, 10 Velocity, 11 ATouch, 12 ArpMod, 13 ArpMd2, 14-17 Env1-4, 18-21 MSEG1-4, 22-25 Lfo1-4,
// 26-29 MMap1-4, 30-33 MMix1-4.
const std::vector<PatchRecipe> &recipes() {
    static const std::vector<PatchRecipe> kRecipes = {
        // The voice circuit's transposition of an octave down taken back, so a key plays at concert
        // pitch; one oscillator through the open first filter, the first envelope on the voice
        // amplifier (velocity 30 plays 12 dB below 127), a little of the effects grid's reverb. The
        // first voice pair at 40 sits within 2 dB of the cut-down edition and leaves headroom for a
        // chord panned hard.
        {"QXT2",
         "QXT2",
         "20500",
         "Kestrel2",
         32,
         {{"VCC", "Trsp", 0.0f}, {"Rev1", "Wet", 18.0f}, {"ENV1", "Vel", 98.0f}, {"VCA1", "Vol1", 40.0f}},
         {{"Grid", "OSC1", 0, 0, 0}, {"Grid", "VCF1", 0, 1, 0}, {"GridFX", "Rev1", 0, 0, 0}},
         {}},
        // The host input through the first filter, open.
        {"QXF2", "QXF2", "20500", "Kestrelize", 32, {}, {{"Grid", "VCF1", 0, 0, 0}}, {}},
        // Concert pitch and velocity as above; the oscillator and its envelope on the voice mixer at
        // 55, within 2 dB of the full edition. Its full volume would match the full edition's
        // earlier level but leaves a chord at full velocity, panned hard and at full modulation,
        // above +6 dBFS.
        {"QXT3",
         "QXT3",
         "10003",
         "Pipit",
         13,
         {{"VCC", "Trsp", 0.0f}, {"ENV1", "Vel", 98.0f}, {"VMix", "Vol", 55.0f}},
         {},
         {}},
        // The cut-down layout in the full product: one oscillator, one envelope, one LFO, the mod
        // effect and the delay.
        {"PipitTemplate",
         "QXT2",
         "20009",
         "Kestrel2",
         29,
         {{"PCore", "PComp", 1.0f}},
         {{"Grid", "OSC1", 0, 0, 0}, {"GridFX", "ModFX1", 0, 0, 0}, {"GridFX", "Delay1", 0, 1, 0}},
         {"VCC", "ENV1", "LFO1", "Grid", "OSC1", "VCA1", "GridFX", "ModFX1", "Delay1", "KMas"}},
        // The "KestrelPX" layout: two oscillators and a noise source through one filter, two
        // envelopes, a per-voice and a global LFO.
        {"KestrelPXTemplate",
         "QXT2",
         "2000A",
         "Kestrel2",
         29,
         {{"PCore", "PComp", 1.0f},
          {"OSC2", "Dtun", 8.0f},
          {"VCF1", "Cut", 90.0f},
          {"VCF1", "FS1", 0.0f, "Env2"},
          {"VCF1", "FM1", 40.0f},
          {"VCF1", "FS2", 0.0f, "LfoG1"},
          {"VCF1", "FM2", 6.0f}},
         {{"Grid", "OSC1", 0, 0, 0},
          {"Grid", "OSC2", 1, 0, 1},
          {"Grid", "Noise1", 2, 0, 2},
          {"Grid", "VCF1", 0, 1, 0},
          {"GridFX", nullptr, 0, 0, 0}},
         {"LFOG", "VCC", "ENV1", "ENV2", "LFO1", "Grid", "OSC1", "OSC2", "Noise1", "VCF1", "VCA1", "GridFX",
          "KMas"}},
    };
    return kRecipes;
}

const PatchRecipe *findRecipe(const char *inWhat) {
    static const struct {
        const char *alias, *name;
    } kAliases[] = {{"Kestrel2", "QXT2"}, {"Kestrelize", "QXF2"}, {"Pipit", "QXT3"}};
    for (const auto &alias : kAliases)
        if (!std::strcmp(inWhat, alias.alias))
            inWhat = alias.name;
    for (const PatchRecipe &recipe : recipes())
        if (!std::strcmp(recipe.name, inWhat))
            return &recipe;
    return nullptr;
}

PluginId idOf(const char *inCode) {
    return (uint32_t(uint8_t(inCode[0])) << 24) | (uint32_t(uint8_t(inCode[1])) << 16) |
           (uint32_t(uint8_t(inCode[2])) << 8) | uint32_t(uint8_t(inCode[3]));
}

// The value of the header line inKey ("#AM="), or "" without one.
std::string headerValue(const std::string &inText, const std::string &inKey) {
    size_t at = inText.rfind(inKey, 0) == 0 ? 0 : inText.find("\n" + inKey);
    if (at == std::string::npos)
        return "";
    at = inText.find(inKey, at) + inKey.size();
    return inText.substr(at, inText.find_first_of("\r\n", at) - at);
}

std::string moduleOf(Kestrel_AudioMan &inMan, const ParamInfo &inInfo) {
    const ModuleInfo *module = inMan.getModuleInfo(inInfo.moduleIndex);
    return module ? std::string(module->shortName, strnlen(module->shortName, sizeof module->shortName))
                  : "?";
}

std::string keyOf(const ParamInfo &inInfo) {
    return std::string(inInfo.shortName, strnlen(inInfo.shortName, sizeof inInfo.shortName));
}

// Switches every circuit's child on when it is listed, off otherwise (a switch row's key is "#" and
// the child's short name).
void keepOnlyActive(Kestrel_AudioMan &ioMan, const std::vector<const char *> &inActive) {
    for (int i = 0; i < ioMan.getNumParameters(false); ++i) {
        const ParamInfo *info = ioMan.getParameterInfo(i, false);
        if (!info || !(info->flags & ParamFlag::kModuleSwitch) || info->shortName[0] != '#')
            continue;
        const std::string child = keyOf(*info).substr(1);
        const bool on = std::any_of(inActive.begin(), inActive.end(),
                                    [&](const char *inName) { return child == inName; });
        ioMan.setParameter(i, on ? 1.0f : 0.0f, false);
    }
}

// The name of source inIndex in a state's "#ms" lines.
std::string sourceName(const std::string &inText, int inIndex) {
    size_t at = inText.find("\n#ms=");
    for (int s = 0; s < inIndex && at != std::string::npos; ++s)
        at = inText.find("\n#ms=", at + 1);
    if (at == std::string::npos)
        return "?";
    return inText.substr(at + 5, inText.find('\n', at + 1) - at - 5);
}

} // namespace

bool placeCells(Kestrel_AudioMan &ioMan, const std::vector<GridPlacement> &inCells, std::string &outError) {
    std::vector<std::string> cleared;
    for (const GridPlacement &cell : inCells) {
        auto *grid = dynamic_cast<AM_GridCircuit *>(ioMan.getModuleByName(cell.grid));
        AM_AudioObject *module = cell.module ? ioMan.getModuleByName(cell.module) : nullptr;
        if (!grid || (cell.module && !module)) {
            outError = std::string("the edition has no grid ") + cell.grid + " with a module " + cell.module;
            return false;
        }
        if (std::find(cleared.begin(), cleared.end(), cell.grid) == cleared.end()) {
            grid->clearCells();
            cleared.push_back(cell.grid);
        }
        if (module)
            grid->setCell(cell.column, cell.row, module->getModuleIndex(), cell.inputColumn,
                          cell.sideColumn < 0 ? cell.inputColumn : cell.sideColumn);
    }
    return true;
}

bool setPatchValues(Kestrel_AudioMan &ioMan, const std::vector<PatchValue> &inValues, std::string &outError) {
    for (const PatchValue &value : inValues) {
        const ParamInfo *info = ioMan.findParameter(value.module, value.key);
        if (!info) {
            outError = std::string("the edition has no parameter ") + value.module + " " + value.key;
            return false;
        }
        float number = value.value;
        if (value.source && (number = float(ioMan.getModSourceIndex(value.source))) <= 0.0f) {
            outError = std::string("the edition has no modulation source ") + value.source;
            return false;
        }
        ioMan.setParameter(info->id, number, false);
    }
    return true;
}

bool truncateSourceList(Kestrel_AudioMan &inMan, std::string &ioText, int inCount, std::string &outError) {
    const int count = inMan.getNumModSources();
    if (count < inCount) {
        outError = "the edition has " + std::to_string(count) + " modulation sources where the patch lists " +
                   std::to_string(inCount) + ": a module's sources differ from the product's design";
        return false;
    }
    for (int i = 0; i < inMan.getNumParameters(false); ++i) {
        const ParamInfo *info = inMan.getParameterInfo(i, false);
        if (!info || paramValueType(*info) != k_int || !(info->flags & ParamFlag::kSourceSelector) ||
            (info->flags & ParamFlag::kRestricted))
            continue;
        const int source = int(inMan.getParameter(i, false));
        if (source >= inCount) {
            outError = moduleOf(inMan, *info) + " " + keyOf(*info) + " selects source " +
                       std::to_string(source) + " (" + sourceName(ioText, source) + "), beyond the " +
                       std::to_string(inCount) + " sources the patch lists";
            return false;
        }
    }
    const std::string countLine = "#nm=" + std::to_string(count) + "\n";
    size_t at = ioText.find(countLine);
    if (at == std::string::npos) {
        outError = "the state has no line " + countLine.substr(0, countLine.size() - 1);
        return false;
    }
    ioText.replace(at, countLine.size(), "#nm=" + std::to_string(inCount) + "\n");
    // Skip the names kept, then drop the rest.
    at = ioText.find('\n', at) + 1;
    for (int s = 0; s < inCount; ++s)
        at = ioText.find('\n', at) + 1;
    size_t end = at;
    while (ioText.compare(end, 4, "#ms=") == 0)
        end = ioText.find('\n', end) + 1;
    ioText.erase(at, end - at);
    return true;
}

bool makeInitPatch(const char *inWhat, std::string &outText, std::string &outError) {
    const PatchRecipe *recipe = findRecipe(inWhat);
    if (!recipe) {
        outError = std::string("no default patch is made for '") + inWhat + "'";
        return false;
    }
    Kestrel_AudioMan man(idOf(recipe->edition), Kestrel_AudioMan::Patch::kWithoutDefaultPatch);
    man.init();
    if (!recipe->activeModules.empty())
        keepOnlyActive(man, recipe->activeModules);
    if (!placeCells(man, recipe->cells, outError))
        return false;
    if (!setPatchValues(man, recipe->values, outError))
        return false;
    int size = 0;
    const char *state = man.getState(&size, nullptr);
    if (!state || size <= 0) {
        outError = "the edition wrote no state";
        return false;
    }
    outText.assign(state, strnlen(state, size_t(size)));
    const std::string version = headerValue(outText, "#Vers=");
    const size_t at = outText.find("#Vers=" + version);
    if (version.empty() || at == std::string::npos) {
        outError = "the state has no #Vers= line";
        return false;
    }
    outText.replace(at + 6, version.size(), recipe->version);
    if (!truncateSourceList(man, outText, recipe->sourceCount, outError))
        return false;
    const struct {
        const char *key;
        std::string expected;
    } checks[] = {
        {"#AM=", recipe->am}, {"#Endian=", "little"}, {"#nm=", std::to_string(recipe->sourceCount)}};
    for (const auto &check : checks) {
        const std::string value = headerValue(outText, check.key);
        if (value != check.expected) {
            outError = std::string(recipe->name) + " writes " + check.key + value + " where " + check.key +
                       check.expected + " is expected";
            return false;
        }
    }
    return true;
}
