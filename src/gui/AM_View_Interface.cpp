/*
 * Connects the plug-in's parameters with the editor's controls: edits go in through setParameter,
 * and changes come back through parameterChanged to the ports listening to that parameter. The
 * module table has to be set before setViewMan, which sizes the listener table and looks up the
 * ids of special parameters by module and name. The meta targets are themselves stored in
 * parameters of the module "PCore", so assigning one uses the same setParameter path. Modulation
 * marks are worked out from two parameters read as bit masks and are sent to the controls as
 * messages.
 */
#include "gui/AM_View_Interface.h"

#include "foundation/AM_STD.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/PresetLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr uint32_t kNoRefreshFlags = 0x10000500;
constexpr int kMarkBitsPerWord = 23; // bits 0..22; the engine keeps 1.0's bits above them
// The first word covers sources 1 to 23 with its 23 bits, so bit 0 of the second word is source
// 24.
constexpr int kSecondWordFirstSource = 24;

// Length of the path's first segment (up to its first '/').
size_t firstSegment(const char *inPath) {
    const char *slash = std::strchr(inPath, '/');
    return slash ? static_cast<size_t>(slash - inPath) : std::strlen(inPath);
}

} // namespace

AM_View_Interface::AM_View_Interface() = default;
AM_View_Interface::~AM_View_Interface() {
    delete myPresetLists;
}

void AM_View_Interface::unexpectedCall() {
    AM_STD::debugLog("WTF?!?\n");
}

// Copies the rows, so the caller keeps its own; a negative count gives an empty table. Pointers to
// earlier rows become invalid. The ids and counts cached by setViewMan are not renewed here.
void AM_View_Interface::setModuleTable(const ModuleInfo *inRows, int inCount) {
    myModules.assign(inRows, inRows + std::max(inCount, 0));
    myModulePosition = 0;
}

// With this count of 0 there are no listener rows, and findParameter returns null for any name.
int AM_View_Interface::getNumParameters() {
    AM_STD::debugLog("AM_View_Interface::getNumParameters() failed...\n");
    return 0;
}

int AM_View_Interface::findCoreParameter(const char *inKey) {
    const ParamInfo *info = findParameter("PCore", inKey);
    return info ? info->id : -1;
}

// Rebuilds what depends on the parameter list. The listener table is emptied as well, so ports
// have to be bound after this call.
void AM_View_Interface::setViewMan(AM_ViewMan *inViewMan) {
    myViewMan = inViewMan;
    const int count = std::max(getNumParameters(), 0);
    myNumListenerRows = count;
    myListeners.assign(static_cast<size_t>(count) * kListenersPerParameter, nullptr);

    myModuleFirstParameter.assign(myModules.size(), -1);
    myMetaCount = 0;
    // Runs backwards so that the last write for a module is its lowest parameter: for parameters
    // 5, 6 and 7 the entry becomes 7, then 6, and stays at 5.
    for (int i = count - 1; i >= 0; --i) {
        const ParamInfo *info = getParameterInfo(i);
        if (!info)
            continue;
        if (info->moduleIndex >= 0) {
            // The table is indexed by moduleIndex, not by row position, so it grows when a
            // parameter names an index beyond the number of rows.
            if (static_cast<size_t>(info->moduleIndex) >= myModuleFirstParameter.size())
                myModuleFirstParameter.resize(static_cast<size_t>(info->moduleIndex) + 1, -1);
            myModuleFirstParameter[static_cast<size_t>(info->moduleIndex)] = i;
        }
        if (paramValueType(*info) == k_xy)
            ++myMetaCount;
    }

    myMetaTargets = 0;
    if (myMetaCount > 0) {
        char key[8];
        // Counts "MT11", "MT12" and so on up to the first missing name, 16 at most. The count is
        // taken from the first meta source and used for the others too.
        while (myMetaTargets < 16) {
            AM_STD::sprintv(key, "MT1%d", myMetaTargets + 1);
            if (!findParameter("PCore", key))
                break;
            ++myMetaTargets;
        }
    }

    // An id stays -1 when the parameter does not exist. That cannot match a change by accident,
    // because parameterChanged rejects negative indexes.
    myModU1 = findCoreParameter("ModU1");
    myModU2 = findCoreParameter("ModU2");
    myLED = findCoreParameter("LED");
    myPage = findCoreParameter("PAGE");
    myPagesOn = findCoreParameter("PagesOn");
    AM_STD::debugLog("LEDParam %d", myLED);
    AM_STD::debugLog("PAGEParam %d", myPage);
    AM_STD::debugLog("PagesOn %d", myPagesOn);
}

// ---- Modules -------------------------------------------------------------------------------------

bool AM_View_Interface::sameShortName(const char *inStored, const char *inKey) {
    // Compares eight characters at most, so it also works on a name that fills its field without a
    // terminator. "Oscillat1" and "Oscillat2" count as equal.
    return std::strncmp(inStored, inKey, 8) == 0;
}

ModuleInfo *AM_View_Interface::findModuleInfo(const char *inShortName) {
    if (!inShortName)
        return nullptr;
    for (ModuleInfo &row : myModules)
        if (sameShortName(row.shortName, inShortName))
            return &row;
    return nullptr;
}

// Searches by the stored moduleIndex, which need not be the row's position in the table.
ModuleInfo *AM_View_Interface::getModuleInfo(int inIndex) {
    for (ModuleInfo &row : myModules)
        if (row.moduleIndex == inIndex)
            return &row;
    return nullptr;
}

ModuleInfo *AM_View_Interface::findModuleInfoByPath(const char *inPath) {
    if (!inPath)
        return nullptr;
    // The lengths must agree too, so "Env/Attack" finds the module "Env" but not "Envelope".
    const size_t length = firstSegment(inPath);
    for (ModuleInfo &row : myModules)
        if (std::strlen(row.longName) == length && std::strncmp(row.longName, inPath, length) == 0)
            return &row;
    return nullptr;
}

namespace {
// Changes the in-use bit alone and leaves the rest of group as it was. A null row passes through,
// so the callers return null for an unknown module.
ModuleInfo *markInUse(ModuleInfo *inRow, bool inOn) {
    if (inRow)
        inRow->group = inOn ? (inRow->group | ModuleGroup::kInUse) : (inRow->group & ~ModuleGroup::kInUse);
    return inRow;
}
} // namespace

ModuleInfo *AM_View_Interface::setModuleInUse(const char *inShortName, bool inOn) {
    return markInUse(findModuleInfo(inShortName), inOn);
}

ModuleInfo *AM_View_Interface::setModuleInUseByPath(const char *inPath, bool inOn) {
    return markInUse(findModuleInfoByPath(inPath), inOn);
}

bool AM_View_Interface::isModuleInUse(const char *inShortName) {
    const ModuleInfo *row = findModuleInfo(inShortName);
    return row && (row->group & ModuleGroup::kInUse) != 0;
}

// Sends the current values of one module to the listeners as if they had just changed, leaving out
// meters and parameters with one of the excluded flags.
void AM_View_Interface::refreshModuleParameters(int inModuleIndex) {
    const int count = getNumParameters();
    for (int i = 0; i < count; ++i) {
        const ParamInfo *info = getParameterInfo(i);
        if (!info || info->moduleIndex != inModuleIndex || paramValueType(*info) == k_meter ||
            (info->flags & kNoRefreshFlags) != 0)
            continue;
        parameterChanged(i, getParameterValue(i));
    }
}

// ---- Values ------------------------------------------------------------------------------------

void AM_View_Interface::setParameter(int inId, const void *inValue) {
    const ParamInfo *info = getParameterInfo(inId);
    if (!info || !inValue) {
        AM_STD::debugLog("setParameter: no parameter %d, skipped", inId);
        return;
    }
    // For a complex parameter inValue points to a whole block and is passed on as it is; for other
    // types it must point to a float.
    if (paramValueType(*info) == k_complex)
        setParameterBlock(inId, *info, inValue);
    else
        setParameterNumber(inId, *info, AM_floatAt(inValue));
    // Comes after the value is set, so the editor is told of the preset change when the new value
    // has been handed over.
    if (paramHasFlags(*info, ParamFlag::kPresetChange) && myViewMan)
        myViewMan->presetChanged();
}

// Brings a new value to the editor: first the modulation marks, then the LED or page special
// cases, and last the bound controls. The marks are requested even when inValue is null.
void AM_View_Interface::parameterChanged(int inIndex, const void *inValue) {
    if (inIndex < 0)
        return;
    const ParamInfo *info = getParameterInfo(inIndex);
    if (myViewMan && info && affectsModulationMarks(info))
        myViewMan->getPaint().requestModulationMarks(1);

    if (myViewMan && inValue) {
        if (inIndex == myLED) {
            myViewMan->getRegistry().setLEDValue(AM_floatAt(inValue));
        } else if (inIndex == myPage) {
            const void *pagesOn = myPagesOn >= 0 ? getParameterValue(myPagesOn) : nullptr;
            // The page follows the parameter when there is no "PagesOn" parameter or when its
            // value is exactly 1. A value of 2.0 selects "#page2"; fractions are cut off.
            if (myPagesOn < 0 || (pagesOn && AM_floatAt(pagesOn) == 1.0f)) {
                char page[32];
                AM_STD::sprintv(page, "#page%d", static_cast<int>(AM_floatAt(inValue)));
                AM_STD::debugLog("touch selecting page '%s'", page);
                myViewMan->selectPage(page);
            }
        }
    }

    ControlPort *const *row = getListenerRow(inIndex);
    if (!row)
        return;
    // Copied first: a control may bind or unbind ports while it shows the value.
    ControlPort *ports[kListenersPerParameter];
    std::copy(row, row + kListenersPerParameter, ports);
    for (int slot = 0; slot < kListenersPerParameter; ++slot) {
        ControlPort *port = ports[slot];
        if (!port || !port->owner)
            continue;
        port->owner->setParameterValue(port->descriptor->id, inValue);
        // Only the port in the first slot shows the value info, so a parameter with several
        // controls shows it once.
        if (slot == 0)
            port->owner->ports().showValueInfo(port->descriptor->id, inValue);
    }
}

void AM_View_Interface::getParameterText(int inIndex, const void *inValue, char *outText) {
    if (!outText)
        return;
    const ParamInfo *info = getParameterInfo(inIndex);
    // A null value stands for the parameter's current one; "void" is written when that is missing
    // too. outText must have room for kParameterTextSize characters.
    if (!inValue)
        inValue = getParameterValue(inIndex);
    if (!inValue) {
        AM_STD::snprintv(outText, kParameterTextSize, "void");
        return;
    }
    const float value = AM_floatAt(inValue);
    if (!info || paramValueType(*info) == k_xy || paramValueType(*info) == k_meter) {
        AM_STD::snprintv(outText, kParameterTextSize, "%.2f", value);
        return;
    }
    // Converting a float outside the int32 range is undefined, so the value is limited first;
    // 2147483520 is the largest float below 2^31. Fractions are cut towards zero, so 3.9 gives 3
    // and -3.9 gives -3, and a value that is not finite gives 0.
    const float whole =
        std::isfinite(value) ? std::clamp(std::trunc(value), -2147483520.0f, 2147483520.0f) : 0.0f;
    AM_STD::snprintv(outText, kParameterTextSize, "%d", static_cast<int32_t>(whole));
}

// The row points into the listener table, so it is valid only until setViewMan builds the table
// anew.
ControlPort *const *AM_View_Interface::getListenerRow(int inId) const {
    if (!validId(inId))
        return nullptr;
    return &myListeners[static_cast<size_t>(inId) * kListenersPerParameter];
}

// Moves a port to the row of inId, or just removes it when inAdd is false, and returns the slot
// taken or -1. The old row is found through inPort->parameter, which this method does not change,
// so it must still name the old parameter when this is called.
int AM_View_Interface::setParameterListener(ControlPort *inPort, int inId, bool inAdd) {
    if (!inPort)
        return -1;
    auto leave = [&](int inRowId) {
        if (!validId(inRowId))
            return;
        ControlPort **row = &myListeners[static_cast<size_t>(inRowId) * kListenersPerParameter];
        std::replace(row, row + kListenersPerParameter, inPort, static_cast<ControlPort *>(nullptr));
    };
    if (inPort->parameter)
        leave(inPort->parameter->id);
    if (!inAdd || !validId(inId))
        return -1;
    // Clearing the new row as well keeps a port from taking two slots when it is bound to the same
    // parameter again.
    leave(inId);
    ControlPort **row = &myListeners[static_cast<size_t>(inId) * kListenersPerParameter];
    for (int slot = 0; slot < kListenersPerParameter; ++slot) {
        if (!row[slot]) {
            row[slot] = inPort;
            return slot;
        }
    }
    // The row is full: the port has already left its old row and is now in neither.
    return -1;
}

const ParamInfo *AM_View_Interface::findParameter(const char *inModule, const char *inKey) {
    if (!inModule || !inKey || myModules.empty())
        return nullptr;
    const int moduleCount = static_cast<int>(myModules.size());
    // The cursor belongs to this interface; clamped, since the table can shrink when rebuilt.
    const int start = std::clamp(myModulePosition, 0, moduleCount - 1);
    const ModuleInfo *module = nullptr;
    // Begins at the module found last, so a run of lookups in one module hits at once. With 7
    // modules and a start of 5 the order is 5, 6, 0, 1 and on.
    for (int k = 0; k < moduleCount; ++k) {
        const int m = (start + k) % moduleCount;
        if (sameShortName(myModules[static_cast<size_t>(m)].shortName, inModule)) {
            module = &myModules[static_cast<size_t>(m)];
            myModulePosition = m;
            break;
        }
    }
    if (!module)
        return nullptr;

    const int count = getNumParameters();
    if (count <= 0)
        return nullptr;
    int first = 0;
    // A module without parameters has -1 in the table, which the clamp turns into a start at 0.
    if (module->moduleIndex >= 0 && static_cast<size_t>(module->moduleIndex) < myModuleFirstParameter.size())
        first = std::clamp(myModuleFirstParameter[static_cast<size_t>(module->moduleIndex)], 0, count - 1);
    for (int k = 0; k < count; ++k) {
        // The search begins at the module's first parameter and wraps: with 100 parameters and a
        // start of 98 it visits 98, 99, 0. The full circle makes the table a shortcut only, so
        // parameters of a module need not lie together.
        const int i = first + k < count ? first + k : first + k - count;
        const ParamInfo *info = getParameterInfo(i);
        if (info && info->moduleIndex == module->moduleIndex && sameShortName(info->shortName, inKey))
            return info;
    }
    return nullptr;
}

// ---- Meta sources -------------------------------------------------------------------------------

int AM_View_Interface::beginMetaIteration() {
    // Restarts the walk of nextMetaName and returns how many names it gives before they repeat.
    myMetaPosition = 0;
    return myMetaCount;
}

const char *AM_View_Interface::nextMetaName() {
    const int count = getNumParameters();
    for (int k = 0; k < count; ++k) {
        if (myMetaPosition < 0 || myMetaPosition >= count)
            myMetaPosition = 0;
        const ParamInfo *info = getParameterInfo(myMetaPosition);
        // The position moves on before the test, so the next call continues behind the name
        // returned here. The loop makes one full turn at most, then "NoMeta" is returned.
        myMetaPosition = (myMetaPosition + 1) % count;
        if (info && paramValueType(*info) == k_xy)
            return info->longName;
    }
    return "NoMeta";
}

int AM_View_Interface::getMetaTarget(int inMeta, int inSlot) {
    char key[8];
    // Indexes count from 0 but the names from 1, so meta 0 with slot 2 is "MT13".
    AM_STD::sprintv(key, "MT%d%d", inMeta + 1, inSlot + 1);
    const ParamInfo *info = findParameter("PCore", key);
    if (!info)
        return -1;
    const float value = AM_floatAt(getParameterValue(info->id));
    // -1 means a free slot: lower values are raised to it, and a value that is not finite counts
    // as free.
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, -1.0f, 2147483520.0f)) : -1;
}

void AM_View_Interface::assignMetaTarget(int inMeta, int inParameter, int inSlot) {
    // Slot -1 asks for a toggle. If the slots hold 12, -1 and 30, assigning 30 finds it in slot 2
    // and clears that slot, while assigning 45 takes slot 1, the first free one.
    if (inParameter >= 1 && inParameter <= 0xfffe && inSlot == -1) {
        for (int slot = 0; slot < myMetaTargets; ++slot) {
            if (getMetaTarget(inMeta, slot) == inParameter) {
                inSlot = slot;
                inParameter = -1;
                break;
            }
        }
        for (int slot = 0; inSlot == -1 && slot < myMetaTargets; ++slot)
            if (getMetaTarget(inMeta, slot) == -1)
                inSlot = slot;
    }
    if (inSlot < 0)
        return; // every slot is taken

    char key[8];
    AM_STD::sprintv(key, "MT%d%d", inMeta + 1, inSlot + 1);
    const ParamInfo *targetSlot = findParameter("PCore", key);
    AM_STD::sprintv(key, "ML%d%d", inMeta + 1, inSlot + 1);
    const ParamInfo *upper = findParameter("PCore", key);
    AM_STD::sprintv(key, "MR%d%d", inMeta + 1, inSlot + 1);
    const ParamInfo *lower = findParameter("PCore", key);

    // -1 and 0xffff mean no target, and a parameter without info is treated the same way: the slot
    // then stores -1.
    const ParamInfo *target =
        (inParameter >= 0 && inParameter != 0xffff) ? getParameterInfo(inParameter) : nullptr;
    // The target is set before the two spans, because changing it moves their ranges and the new
    // values have to meet the new ranges.
    if (targetSlot) {
        const float stored = target ? static_cast<float>(inParameter) : -1.0f;
        setParameter(targetSlot->id, &stored);
        if (myViewMan) {
            AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(0);
            line.control = nullptr;
            line.module = getModuleInfo(targetSlot->moduleIndex);
            AM_STD::copyCut(line.title, sizeof line.title, targetSlot->longName);
            if (target)
                AM_STD::sprintv(line.text, "%s -> %s", targetSlot->longName, target->longName);
            else
                AM_STD::sprintv(line.text, "%s unassigned", targetSlot->longName);
            myViewMan->getInfoLines().setInfoLineState(0, 1);
        }
    }

    // The ranges of "ML"/"MR" are the parameter manager's: it moves them to ±span when "MT"
    // changes, so only the values are set here, through the same road as any user edit.
    const float maximum = target ? target->maxValue : 100.0f;
    // The spans are the distances from the target's current value to its limits: a range of 0 to
    // 127 at value 100 gives 27 upwards and -100 downwards. Without a target they are 100 and
    // -100.
    const float minimum = target ? target->minValue : -100.0f;
    const float current = target ? AM_floatAt(getParameterValue(target->id)) : 0.0f;
    if (upper) {
        const float value = maximum - current;
        setParameter(upper->id, &value);
    }
    if (lower) {
        const float value = minimum - current;
        setParameter(lower->id, &value);
    }
}

// ---- Modulation marks ---------------------------------------------------------------------------

void AM_View_Interface::buildModSourceNames(const ParamInfo *inSelector) {
    // A null selector leaves the list empty, and updateModulationMarks then does nothing.
    myModSourceNames.clear();
    if (!inSelector)
        return;
    // Values run from 0 to the maximum inclusive, so a maximum of 30 gives 31 names; 4096 is the
    // limit. The index of a name is its selector value, which updateModulationMarks uses as the
    // source number.
    const int count = std::clamp(static_cast<int>(inSelector->maxValue), 0, 4095) + 1;
    myModSourceNames.resize(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) {
        const float value = static_cast<float>(v);
        char text[kParameterTextSize] = {};
        getParameterText(inSelector->id, &value, text);
        AM_STD::copyCut(myModSourceNames[static_cast<size_t>(v)].name, kValueNameSize, text);
    }
}

// The pointer is valid until the names are built again; an empty list gives null and a count of 0.
const ValueNameList *AM_View_Interface::getModSourceNames(int *outCount) const {
    if (outCount)
        *outCount = static_cast<int>(myModSourceNames.size());
    return myModSourceNames.empty() ? nullptr : myModSourceNames.data();
}

bool AM_View_Interface::affectsModulationMarks(const ParamInfo *inInfo) const {
    if (!inInfo)
        return false;
    return (paramValueType(*inInfo) == k_int && (inInfo->flags & ParamFlag::kSourceSelector)) ||
           (inInfo->flags & ParamFlag::kModMarks) || inInfo->id == myModU1 || inInfo->id == myModU2;
}

void AM_View_Interface::updateModulationMarks(bool inForce) {
    // Leaves the remembered masks untouched, so changes met here are still noticed by a later
    // call.
    if (myModules.empty() || myModSourceNames.empty())
        return;
    const int ids[2] = {myModU1, myModU2};
    const int firstSource[2] = {1, kSecondWordFirstSource};
    uint32_t masks[2] = {0, 0};
    for (int w = 0; w < 2; ++w) {
        if (ids[w] < 0)
            continue;
        // The 4 bytes are a bit pattern, never a number to convert.
        if (const void *value = getParameterValue(ids[w]))
            std::memcpy(&masks[w], value, sizeof masks[w]);
    }
    const int names = static_cast<int>(myModSourceNames.size());
    for (int w = 0; w < 2; ++w) {
        if (ids[w] < 0)
            continue;
        for (int j = 0; j < kMarkBitsPerWord; ++j) {
            // Bit 5 of the first word is source 6, and bit 5 of the second is source 29. Bits
            // beyond the known names are left out.
            const int source = firstSource[w] + j;
            if (source >= names)
                break;
            const uint32_t bit = 1u << j;
            const bool used = (masks[w] & bit) != 0;
            // Only bits that differ from the last call send a message, unless inForce asks for
            // them regardless.
            if (!inForce && used == ((myLastMasks[w] & bit) != 0))
                continue;
            char *name = myModSourceNames[static_cast<size_t>(source)].name;
            // The source's name serves as a path, and its first segment picks the module to mark.
            setModuleInUseByPath(name, used);
            if (myViewMan)
                myViewMan->broadcastToControls(AM_Message_ModSourceUsed, used ? 1 : 0, name);
        }
        // Stored after the loop, since the comparisons above need the old mask.
        myLastMasks[w] = masks[w];
    }
}

void AM_View_Interface::signalViewMan() {
    if (myViewMan)
        myViewMan->signalHook(mySignal[0], mySignal[1], 0);
}

// Only sets the parameter; choosing the page on screen is done in parameterChanged. Without a
// "PAGE" parameter nothing happens.
void AM_View_Interface::setPage(int inPage) {
    if (myPage < 0)
        return;
    const float value = static_cast<float>(inPage);
    setParameter(myPage, &value);
}
