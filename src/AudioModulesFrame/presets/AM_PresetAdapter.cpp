/*
 * Adapts a foreign preset with three tables that a derived class supplies: module renames,
 * parameter aliases and value rules. While the text is read, renameModule has to run first for
 * each section, because it selects the alias group that renameParameter then searches. applyRules
 * works on the finished values in the model and so belongs after reading. The tables are kept as
 * pointers, and a null table counts as empty.
 */
#include "AudioModulesFrame/presets/AM_PresetAdapter.h"

#include <cstring>

#include "AudioModulesFrame/presets/AM_PresetModel.h"
#include "foundation/AM_STD.h"

namespace {

// Table names are 8-byte fields that need not be terminated.
bool nameEquals(const char (&inField)[8], const char *inName) {
    // A name of 8 or more characters never matches, nor does a field without a terminator, so a
    // match has at most 7 characters.
    return std::strncmp(inField, inName, 8) == 0 && std::strlen(inName) < 8;
}

void copyName(char *outName, const char (&inField)[8]) {
    std::memcpy(outName, inField, 8);
    // Cuts an unterminated field to 7 characters so that it can be used as a string.
    outName[7] = 0;
}

float applyOperation(const AM_AdapterRule &inRule, float inValue) {
    switch (inRule.operation) {
    case 0:
        return inValue * inRule.a;
    case 1:
        return inValue * inRule.a + inRule.b;
    case 2:
        // Scales the distance from b: 0.75 with b = 0.5 and a = 2 gives 1.0.
        return (inValue - inRule.b) * inRule.a + inRule.b;
    case 3:
        return inValue + inRule.a;
    case 4:
        return inRule.a;
    default:
        return inValue;
    }
}

} // namespace

AM_PresetAdapter::AM_PresetAdapter(AM_AudioMan *inAudioMan, std::uint32_t inPluginId,
                                   const char *inProductName)
    : myAudioMan(inAudioMan), myPluginId(inPluginId) {
    std::memset(myProductName, 0, sizeof(myProductName));
    // The copy stops at 31 characters, and the last byte stays 0 from the memset.
    if (inProductName)
        std::strncpy(myProductName, inProductName, sizeof(myProductName) - 1);
}

void AM_PresetAdapter::setModuleRenames(const AM_NamePair *inPairs, int inCount) {
    myModuleRenames = inPairs;
    myNumModuleRenames = inPairs ? inCount : 0;
}

// The table is a row of groups: a pair with old name "#cm" carries the module's name as its new
// name, and the pairs up to the next "#cm" are that module's aliases.
void AM_PresetAdapter::setParameterAliases(const AM_NamePair *inPairs, int inCount) {
    myParameterAliases = inPairs;
    myNumParameterAliases = inPairs ? inCount : 0;
}

void AM_PresetAdapter::setRules(const AM_AdapterRule *inRules, int inCount) {
    myRules = inRules;
    myNumRules = inRules ? inCount : 0;
}

bool AM_PresetAdapter::renameModule(char *ioName) {
    for (int i = 0; i < myNumModuleRenames; ++i) {
        const AM_NamePair &pair = myModuleRenames[i];
        if (nameEquals(pair.oldName, ioName)) {
            char newName[8];
            copyName(newName, pair.newName);
            AM_STD::debugLog("renamed %s into %s\n", ioName, newName);
            // Copies all 8 bytes, so ioName needs that much room even for a short name. Only the
            // first matching pair is used.
            std::memcpy(ioName, newName, 8);
            break;
        }
    }
    for (int p = 0; p < myNumParameterAliases; ++p) {
        const AM_NamePair &pair = myParameterAliases[p];
        if (nameEquals(pair.oldName, "#cm") && nameEquals(pair.newName, ioName)) {
            myAliasStart = p + 1;
            AM_STD::debugLog("Module %s has Parameter aliases starting at %X\n", ioName, p + 1);
            return true;
        }
    }
    // myAliasStart still points to the group found earlier, so the caller must heed this result
    // before it asks renameParameter for keys.
    return false;
}

const char *AM_PresetAdapter::renameParameter(const char *inKey) {
    for (int p = myAliasStart; p < myNumParameterAliases; ++p) {
        const AM_NamePair &pair = myParameterAliases[p];
        // The next group begins here, so the module has no alias for this key and it stays as it
        // is.
        if (nameEquals(pair.oldName, "#cm"))
            return inKey;
        if (nameEquals(pair.oldName, inKey)) {
            copyName(myRenamedKey, pair.newName);
            AM_STD::debugLog("renamed %s into %s\n", inKey, myRenamedKey);
            return myRenamedKey;
        }
    }
    return inKey;
}

void AM_PresetAdapter::applyRules(AM_PresetModel &inParams) {
    for (int r = 0; r < myNumRules; ++r) {
        const AM_AdapterRule &rule = myRules[r];
        char module[8], parameter[8];
        copyName(module, rule.module);
        copyName(parameter, rule.parameter);
        const ParamInfo *info = inParams.findParameter(module, parameter);
        if (!info)
            continue;
        AM_STD::debugLog("AM_PresetAdapter::applyRules() %s %s", module, info->longName);
        // The value is fetched anew for each rule, so the order of rows matters when two of them
        // name the same parameter.
        const float value = inParams.getParam(info->id);
        AM_STD::debugLog("current value: %f", value);
        const float changed = applyOperation(rule, value);
        AM_STD::debugLog("new value: %f", changed);
        inParams.setParam(info->id, changed, inParams.getRateValue(), false);
    }
}
