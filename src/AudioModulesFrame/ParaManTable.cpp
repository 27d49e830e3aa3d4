// The parameter manager's table build: the global descriptor table, the modulation-source tables,
// ramp records, published ids and defaults.

#include "AudioModulesFrame/AM_ModuleInfo.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_ParaManInternal.h"
#include "foundation/AM_STD.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {
// The rate argument that setDefaults passes to setParam with each default.
constexpr float kBuildRate = 44100.0f;
}

// Rebuilds the tables in dependency order: the parameter count sizes the arrays, the sources come
// before the descriptors that refer to them, and ids and defaults follow once the descriptors are
// final. A null context falls back to myContext.
void AM_ParaMan::buildParameterTable(AM_RenderContext *inContext) {
    myRenderContext = inContext ? inContext : myContext;
    AM_AudioObject *root = parentObject() ? parentObject() : this;
    // Climbs to the top of the tree, so that parameter indices run over every object and not just
    // this branch.
    while (root->parentObject())
        root = root->parentObject();

    myNumParams = root->countParams(true);
    params_Info = std::make_unique<ParamInfo[]>(static_cast<size_t>(myNumParams));
    myValues.init(params_Info.get(), myNumParams);
    myPending = std::make_unique<PendingChange[]>(static_cast<size_t>(myNumParams));
    myRingSize = static_cast<uint32_t>(myNumParams) + 2;
    myPendingRing = std::make_unique<std::atomic<int32_t>[]>(myRingSize);
    myXYMarks.assign(static_cast<size_t>(myNumParams), -1);
    myXYTouched.assign(static_cast<size_t>(std::max(myAxes * myTargets, 1)), -1);

    // Must precede fillDescriptors: fillSelectorRange takes its limits and defaults from the
    // source counts and first-of-kind entries set here.
    buildSourceTables(myRenderContext);
    fillDescriptors(root);
    myValues.assignRamps();
    // Runs before the ids and defaults are assigned, so a changed kAutomatable flag or default
    // value still takes effect.
    if (myServices)
        myServices->adjustParameters();
    assignPublishedIds();
    for (XYRecord &record : myOwn->xy)
        record.target = -1;
    setDefaults();
    initMeterWatch();
}

void AM_ParaMan::buildSourceTables(AM_RenderContext *inContext) {
    const int count = inContext ? std::max(inContext->modOutputCount, 1) : 1;
    myNumModSources = count;
    myModSources = std::make_unique<ModSourceInfo[]>(static_cast<size_t>(count));
    // Entries that no module fills in stay zero: no name, no flags, width 0.
    std::memset(myModSources.get(), 0, sizeof(ModSourceInfo) * static_cast<size_t>(count));
    std::strcpy(myModSources[0].name, "none");
    // Every module names its own outputs; the module table reaches all of them without a host.
    if (inContext && inContext->moduleTable)
        for (int m = 0; m < inContext->moduleCount; ++m)
            if (AM_AudioObject *module = inContext->moduleTable[m])
                module->receive(this, AM_Message_CollectModOutputNames, 1, myModSources.get());
    // The modules were handed the whole table, so entry 0 is reset afterwards. With its flags at 0
    // it can't become a first of kind, a marked default or a restricted source, which lets index 0
    // mean "not found" below.
    myModSources[0].flags = 0;
    myModSources[0].one = 0;

    mySourceOffsets = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    mySourceWidths = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    myRestrictedList = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    myBipolarMasks[0] = myBipolarMasks[1] = 0;
    std::fill(std::begin(myFirstOfKind), std::end(myFirstOfKind), 0);
    myNumRestricted = 0;
    myRestrictedDefault = 0;
    myMarkedDefault = 0;
    bool restrictedDefaultSeen = false;
    int offset = 0;
    for (int j = 0; j < count; ++j) {
        const ModSourceInfo &source = myModSources[j];
        const uint32_t flags = static_cast<uint32_t>(source.flags);
        // The offset is the sum of the widths before this source: widths 0, 1, 2, 1 give offsets
        // 0, 0, 1, 3.
        mySourceOffsets[j] = offset;
        mySourceWidths[j] = source.one;
        offset += source.one;
        if (flags & 0x1) {
            // The first word holds sources 0 to 22 and the second 23 to 54, so source 25 sets bit
            // 2 of the second word. Sources from 55 on get no bit.
            if (j <= 22)
                myBipolarMasks[0] |= 1u << j;
            else if (j - 23 < 32)
                myBipolarMasks[1] |= 1u << (j - 23);
        }
        const int kind =
            static_cast<int>((flags & ParamFlag::kSourceKindMask) >> ParamFlag::kSourceKindShift);
        if (kind != 0 && myFirstOfKind[kind] == 0)
            myFirstOfKind[kind] = j;
        if (flags & ParamFlag::kRestricted) {
            if ((flags & ParamFlag::kRestrictedDefault) && !restrictedDefaultSeen) {
                // Stores the position in the restricted list, not the source number: with sources
                // 3, 5 and 9 restricted and 5 marked, this is 1. Position 0 is a valid result,
                // hence the separate seen flag; the first marked source wins.
                myRestrictedDefault = myNumRestricted;
                restrictedDefaultSeen = true;
            }
            myRestrictedList[myNumRestricted++] = j;
        }
        if ((flags & ParamFlag::kFirstMarkedDefault) && myMarkedDefault == 0)
            myMarkedDefault = j;
    }
    myRestrictedSources =
        std::make_unique<ModSourceInfo[]>(static_cast<size_t>(std::max(myNumRestricted, 1)));
    std::memset(myRestrictedSources.get(), 0,
                sizeof(ModSourceInfo) * static_cast<size_t>(std::max(myNumRestricted, 1)));
    for (int k = 0; k < myNumRestricted; ++k)
        myRestrictedSources[k] = myModSources[myRestrictedList[k]];
}

// Turns a restricted selector's value back into a source number; a position outside the list gives
// source 0, "none".
int AM_ParaMan::restrictedToSource(int inPosition) const {
    if (inPosition < 0 || inPosition >= myNumRestricted)
        return 0;
    return myRestrictedList[inPosition];
}

// Sets a selector's limits and default from the source tables. Later steps override earlier ones:
// the restricted count replaces the per-voice limit, and a marked default replaces one chosen by
// kind.
void AM_ParaMan::fillSelectorRange(ParamInfo &ioInfo, AM_AudioObject *inModule) {
    ioInfo.maxValue = static_cast<float>(myNumModSources - 1);
    // A per-voice module with outputs of its own may not select them or later ones.
    if (inModule && inModule->getNumModOutputs() != 0 && inModule->getVoices() > 1)
        ioInfo.maxValue =
            static_cast<float>(static_cast<int>(inModule->getFirstModOutput() + ioInfo.minValue) - 1);
    ioInfo.minValue = 0;
    const int kind =
        static_cast<int>((ioInfo.flags & ParamFlag::kSourceKindMask) >> ParamFlag::kSourceKindShift);
    if (kind != 0 && myFirstOfKind[kind] != 0)
        ioInfo.defaultValue = static_cast<float>(myFirstOfKind[kind]);
    if (ioInfo.flags & ParamFlag::kRestricted)
        ioInfo.maxValue = static_cast<float>(myNumRestricted - 1);
    if (ioInfo.flags & ParamFlag::kRestrictedDefault)
        ioInfo.defaultValue = static_cast<float>(myRestrictedDefault);
    if (ioInfo.flags & ParamFlag::kFirstMarkedDefault)
        ioInfo.defaultValue = static_cast<float>(myMarkedDefault);
}

void AM_ParaMan::fillDescriptors(AM_AudioObject *inRoot) {
    std::unordered_multimap<void *, int> byAddress;
    myModTargets.clear();
    myAxisList.clear();
    // Matches neither a module index nor the -1 of a hole.
    int previousModule = -2;
    for (int j = 0; j < myNumParams; ++j) {
        ParamInfo &info = params_Info[j];
        if (!inRoot->getParamDescriptor(j, &info)) {
            info = ParamInfo{};
            info.type = k_meter; // a hole in the tree: never set, never stored
            info.moduleIndex = -1;
        }
        info.id = j;
        // One byte longer than shortName, so the key stays terminated even when the name fills its
        // whole field.
        char key[sizeof info.shortName + 1] = {};
        std::memcpy(key, info.shortName, sizeof info.shortName);
        setParamKey(info, key);
        info.publishedId = -1;

        void *address = inRoot->getParamValueAddressInTree(j);
        myValues.setValueAddress(j, address);
        const uint32_t type = paramValueType(info);
        // A ramp writes floats at the value address: only float values may glide.
        if (!address || (type != k_float && type != k_xy))
            info.flags &= ~ParamFlag::kRamped;
        if (address) {
            // Shared addresses are only logged, once for each earlier parameter at the same
            // address; both parameters stay in the table.
            auto range = byAddress.equal_range(address);
            for (auto it = range.first; it != range.second; ++it)
                AM_STD::debugLog("Parm %d %s same ptr as param %d %s", j,
                                 static_cast<const char *>(info.longName), it->second,
                                 static_cast<const char *>(params_Info[it->second].longName));
            byAddress.emplace(address, j);
        }

        AM_AudioObject *module = nullptr;
        if (myRenderContext && myRenderContext->moduleTable && info.moduleIndex >= 0 &&
            info.moduleIndex < myRenderContext->moduleCount)
            module = myRenderContext->moduleTable[info.moduleIndex];
        // The first parameter of a run with the same module index becomes the module's base:
        // indices 0, 0, 1 give module 0 base 0 and module 1 base 2.
        if (info.moduleIndex != previousModule && module)
            module->setParamBase(j);
        // Taken before the k_xy branch overwrites moduleIndex, so runs are told apart by the index
        // the tree reported.
        previousModule = info.moduleIndex;

        if (info.flags & ParamFlag::kSourceSelector)
            fillSelectorRange(info, module);
        if (info.type == k_float && (info.flags & ParamFlag::kModTarget))
            myModTargets.push_back(j);
        // Axis parameters are reassigned to this manager's own module and numbered in table order;
        // myXYRowsStart ends up just behind the last of them.
        if (info.type == k_xy) {
            info.indexInModule = static_cast<int32_t>(myAxisList.size());
            info.moduleIndex = myModuleIndex;
            myAxisList.push_back(j);
            myXYRowsStart = j + 1;
        }
        // A target's value is itself a parameter index, so it ranges up to the last parameter.
        if (info.type == k_target)
            info.maxValue = static_cast<float>(myNumParams - 1);
    }
}

// Numbers the automatable parameters without gaps and keeps the way back: if parameters 0 and 2 of
// three are automatable, the ids are 0, -1, 1 and the map holds 0, 2.
void AM_ParaMan::assignPublishedIds() {
    myNumPublished = 0;
    for (int j = 0; j < myNumParams; ++j)
        if (params_Info[j].flags & ParamFlag::kAutomatable)
            ++myNumPublished;
    myPublishedMap = std::make_unique<int32_t[]>(static_cast<size_t>(std::max(myNumPublished, 1)));
    int next = 0;
    for (int j = 0; j < myNumParams; ++j) {
        if (params_Info[j].flags & ParamFlag::kAutomatable) {
            params_Info[j].publishedId = next;
            myPublishedMap[next++] = j;
        } else {
            params_Info[j].publishedId = -1;
        }
    }
}

// Sends defaults through setParam in table order; parameters of other value types are skipped.
void AM_ParaMan::setDefaults() {
    for (int j = 0; j < myNumParams; ++j) {
        const uint32_t type = paramValueType(params_Info[j]);
        if (type == k_int || type == k_float || type == k_xy || type == k_target)
            setParam(j, params_Info[j].defaultValue, kBuildRate, true);
    }
}
