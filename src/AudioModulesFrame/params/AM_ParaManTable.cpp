// The parameter manager's table build: the global descriptor table, the modulation-source tables,
// ramp records, published ids and defaults.

#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/params/AM_ParaManInternal.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "foundation/AM_STD.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {
// Rate that setDefaults passes along with each default; setParam forwards it to a module's
// parameterChanged.
constexpr float kBuildRate = 44100.0f;
}

// Rebuilds the tables in dependency order. The tree-wide count comes first because it sizes the
// arrays; source tables precede descriptors because selector ranges read the scan; published ids
// follow adjustParameters, so they reflect the flags as it leaves them. Defaults come near the
// end, since setParam needs the descriptors, value store and pending slots in place.
void AM_ParaMan::buildParameterTable(AM_RenderContext *inContext) {
    myRenderContext = inContext ? inContext : myContext;
    myValues.setRenderContext(myRenderContext);
    // Climbs to the topmost object, so an index j counts rows over the whole tree and not only
    // those below this manager.
    AM_AudioObject *root = parentObject() ? parentObject() : this;
    while (root->parentObject())
        root = root->parentObject();

    myNumParams = root->countParams(true);
    params_Info = std::make_unique<ParamInfo[]>(static_cast<size_t>(myNumParams));
    myValues.init(params_Info.get(), myNumParams);
    myPending = std::make_unique<PendingChange[]>(static_cast<size_t>(myNumParams));
    // enqueue keeps a parameter on the ring at most once, so one slot per parameter holds a full
    // queue, with two to spare: 100 parameters get 102 slots.
    myRingSize = static_cast<uint32_t>(myNumParams) + 2;
    myPendingRing = std::make_unique<std::atomic<int32_t>[]>(myRingSize);
    for (uint32_t slot = 0; slot < myRingSize; ++slot)
        myPendingRing[slot].store(-1, std::memory_order_relaxed); // empty
    myXYMarks.assign(static_cast<size_t>(myNumParams), -1);
    myXYTouched.assign(static_cast<size_t>(std::max(myAxes * myTargets, 1)), -1);

    buildSourceTables(myRenderContext);
    fillDescriptors(root);
    myValues.assignRamps();
    if (myServices)
        myServices->adjustParameters();
    assignPublishedIds();
    for (XYRecord &record : myOwn->xy)
        record.target = -1;
    listXYSlotsWithTargets();
    setDefaults();
    initMeterWatch();
}

// Row 0 is the "none" source and exists even without a context, so the tables have at least one
// row and index 0 can be read.
void AM_ParaMan::buildSourceTables(AM_RenderContext *inContext) {
    const int count = inContext ? std::max(inContext->modOutputCount, 1) : 1;
    myNumModSources = count;
    myModSources = std::make_unique<ModSourceInfo[]>(static_cast<size_t>(count));
    // Zeroed before the modules write their names, so a row that no module fills keeps an empty
    // name and no flags.
    std::memset(myModSources.get(), 0, sizeof(ModSourceInfo) * static_cast<size_t>(count));
    std::strcpy(myModSources[0].name, "none");
    // Every module names its own outputs; the module table reaches all of them without a host.
    if (inContext && inContext->moduleTable)
        for (int m = 0; m < inContext->moduleCount; ++m)
            if (AM_AudioObject *module = inContext->moduleTable[m])
                module->receive(this, AM_Message_CollectModOutputNames, 1, myModSources.get());
    // The modules were handed the whole table, row 0 included, so these two fields of "none" are
    // cleared again before the scan reads them.
    myModSources[0].flags = 0;
    myModSources[0].one = 0;

    mySourceOffsets = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    mySourceWidths = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    myRestrictedList = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    // The scan fills the three arrays and returns a summary, which stays in mySourceScan because
    // fillSelectorRange needs it for each selector row.
    mySourceScan = scanModSources(myModSources.get(), count, myRestrictedList.get(), mySourceOffsets.get(),
                                  mySourceWidths.get());
    const AM_ModSourceScan &scan = mySourceScan;
    myBipolarMasks[0] = scan.bipolar[0];
    myBipolarMasks[1] = scan.bipolar[1];
    std::copy(std::begin(scan.firstOfKind), std::end(scan.firstOfKind), std::begin(myFirstOfKind));
    myNumRestricted = scan.restrictedCount;
    myRestrictedDefault = scan.restrictedDefault;
    myMarkedDefault = scan.markedDefault;
    if (inContext)
        publishModSources(*inContext, scan, myRestrictedList.get());
    // Packed copies of the restricted rows: position k here matches position k in
    // myRestrictedList.
    myRestrictedSources =
        std::make_unique<ModSourceInfo[]>(static_cast<size_t>(std::max(myNumRestricted, 1)));
    std::memset(myRestrictedSources.get(), 0,
                sizeof(ModSourceInfo) * static_cast<size_t>(std::max(myNumRestricted, 1)));
    for (int k = 0; k < myNumRestricted; ++k)
        myRestrictedSources[k] = myModSources[myRestrictedList[k]];
}

// Turns a position in the restricted list into a source index. With the list {0, 3, 7}, position 2
// gives 7; a position outside the list gives 0, the "none" source.
int AM_ParaMan::restrictedToSource(int inPosition) const {
    if (inPosition < 0 || inPosition >= myNumRestricted)
        return 0;
    return myRestrictedList[inPosition];
}

void AM_ParaMan::fillSelectorRange(ParamInfo &ioInfo, AM_AudioObject *inModule) {
    fillModSourceSelector(ioInfo, mySourceScan, myNumModSources, inModule);
}

// One pass over the tree's rows fetches each descriptor, binds its value address and collects the
// modulation targets and XY axes. Both lists are cleared first, so a rebuild doesn't append to old
// entries.
void AM_ParaMan::fillDescriptors(AM_AudioObject *inRoot) {
    std::unordered_multimap<void *, int> byAddress;
    myModTargets.clear();
    myAxisList.clear();
    int previousModule = -2;
    for (int j = 0; j < myNumParams; ++j) {
        ParamInfo &info = params_Info[j];
        if (!inRoot->getParamDescriptor(j, &info)) {
            info = ParamInfo{};
            info.type = k_meter; // a hole in the tree: never set, never stored
            info.moduleIndex = -1;
        }
        info.id = j;
        // One byte longer than shortName and zero-filled, so a name that uses its whole field is
        // still terminated.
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
            // Sharing an address is only logged, once for each earlier row that has it; both rows
            // keep the address.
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
        // Runs at the first row of each run of equal module indices: rows of modules 0, 0, 1 set
        // bases 0 and 2. A module whose rows come in two separate runs would be told twice.
        if (info.moduleIndex != previousModule && module)
            module->setParamBase(j);
        // Saved before the XY branch below overwrites moduleIndex, so runs are detected on the
        // indices the tree reported.
        previousModule = info.moduleIndex;

        if (info.flags & ParamFlag::kSourceSelector)
            fillSelectorRange(info, module);
        if (info.type == k_float && (info.flags & ParamFlag::kModTarget))
            myModTargets.push_back(j);
        // An axis row is handed to this manager: its index becomes the position in myAxisList.
        // myXYRowsStart ends one past the last axis, so axes at rows 40 and 41 leave it at 42.
        if (info.type == k_xy) {
            info.indexInModule = static_cast<int32_t>(myAxisList.size());
            info.moduleIndex = myModuleIndex;
            myAxisList.push_back(j);
            myXYRowsStart = j + 1;
        }
        // A target value is itself a parameter index, so its maximum is the last row: 199 for 200
        // parameters.
        if (info.type == k_target)
            info.maxValue = static_cast<float>(myNumParams - 1);
    }
}

// Numbers the automatable rows without gaps and keeps both directions in step. If rows 0, 2 and 3
// are automatable, they get ids 0, 1 and 2, and myPublishedMap holds {0, 2, 3}.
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

void AM_ParaMan::setDefaults() {
    for (int j = 0; j < myNumParams; ++j) {
        const uint32_t type = paramValueType(params_Info[j]);
        // Binary and meter rows are left out because setParam refuses them and logs it. The others
        // go through setParam, so defaults are clamped and rounded too, and are marked immediate.
        if (type == k_int || type == k_float || type == k_xy || type == k_target)
            setParam(j, params_Info[j].defaultValue, kBuildRate, true);
    }
}
