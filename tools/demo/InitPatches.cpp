#include "InitPatches.h"

#include <cstring>
#include <vector>

#include "product/Kestrel_AudioMan.h"

namespace {

struct PatchValue {
    const char *module;
    const char *key;
    float value;
};

struct PatchRecipe {
    const char *name;        // what --init-patch takes
    const char *edition;     // the edition it is made in
    const char *version;     // the "#Vers=" it carries: the version chooses algorithms
    const char *am;          // the "#AM=" the edition writes
    const char *sourceCount; // the "#nm=" the edition's circuit gives
    std::vector<PatchValue> values;
};

const std::vector<PatchRecipe> &recipes() {
    static const std::vector<PatchRecipe> kRecipes = {
        {"QXT2", "QXT2", "20500", "Kestrel2", "32", {}},
        {"QXF2", "QXF2", "20500", "Kestrelize", "32", {}},
        {"QXT3", "QXT3", "10003", "Pipit", "13", {}},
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

} // namespace

bool makeInitPatch(const char *inWhat, std::string &outText, std::string &outError) {
    const PatchRecipe *recipe = findRecipe(inWhat);
    if (!recipe) {
        outError = std::string("no default patch is made for '") + inWhat + "'";
        return false;
    }
    Kestrel_AudioMan man(idOf(recipe->edition), Kestrel_AudioMan::Patch::kWithoutDefaultPatch);
    man.init();
    for (const PatchValue &value : recipe->values) {
        const ParamInfo *info = man.findParameter(value.module, value.key);
        if (!info) {
            outError = std::string("the edition has no parameter ") + value.module + " " + value.key;
            return false;
        }
        man.setParameter(info->id, value.value, false);
    }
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
    const struct {
        const char *key, *expected;
    } checks[] = {{"#AM=", recipe->am}, {"#Endian=", "little"}, {"#nm=", recipe->sourceCount}};
    for (const auto &check : checks) {
        const std::string value = headerValue(outText, check.key);
        if (value != check.expected) {
            outError = std::string(recipe->name) + " writes " + check.key + value + " where " + check.key +
                       check.expected + " is expected";
            if (!std::strcmp(check.key, "#nm=")) {
                outError += ": a module's modulation sources differ from the product's design. Sources:";
                for (size_t at = outText.find("\n#ms="); at != std::string::npos;
                     at = outText.find("\n#ms=", at + 1))
                    outError += " " + outText.substr(at + 5, outText.find('\n', at + 1) - at - 5);
            }
            return false;
        }
    }
    return true;
}
