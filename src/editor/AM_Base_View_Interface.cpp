/*
 * Connects the editor's view side to the audio engine. Attaching a view manager copies the
 * engine's module and parameter tables and builds the map from published ids to parameter indexes.
 * After that, value changes go to the engine first and are read back for the host and the
 * controls. Presets and state pass through here as well: preset names are worked out and handed to
 * the views, and the engine's state is copied out, loaded or wrapped as an fxp file. Most methods
 * reach the engine through getAudioMan, which asserts that there is one.
 */
#include "editor/AM_Base_View_Interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "foundation/AM_Assert.h"
#include "foundation/AM_ProgramFiles.h"
#include "foundation/AM_STD.h"
#include "gui/AM_ViewMan.h"
#include "gui/PresetLibrary.h"

namespace {

// moduleOfPresetList accepts only preset lists whose myFlag has this value.
constexpr int kModuleListKind = 2;
constexpr size_t kStoredFileNameLimit = 255;

// Writes the highest byte first whatever the machine's own order: 0x01020304 becomes 01 02 03 04.
// The number fields of the fxp header need this.
void putBigEndian(uint8_t *outBytes, uint32_t inValue) {
    outBytes[0] = static_cast<uint8_t>(inValue >> 24);
    outBytes[1] = static_cast<uint8_t>(inValue >> 16);
    outBytes[2] = static_cast<uint8_t>(inValue >> 8);
    outBytes[3] = static_cast<uint8_t>(inValue);
}

// The array type admits only four-character literals; the fifth element is the terminator, which
// isn't copied.
void putTag(uint8_t *outBytes, const char (&inTag)[5]) {
    std::memcpy(outBytes, inTag, 4);
}

} // namespace

// The engine may be null at this point: getAudioMan asserts when it is needed, and playNote makes
// its own check. The suffix "fxp" goes with preset names unless presentPresetChanged finds
// another.
AM_Base_View_Interface::AM_Base_View_Interface(AM_AudioMan *inAudioMan) : myAudioMan(inAudioMan) {
    std::snprintf(myNativeSuffix, sizeof myNativeSuffix, "%s", "fxp");
}

AM_Base_View_Interface::~AM_Base_View_Interface() {
    if (myBaseForm)
        AM_STD::debugLog("AM_Base_View_Interface::~AM_Base_View_Interface()");
}

AM_AudioMan *AM_Base_View_Interface::getAudioMan() {
    AM_ASSERT_MSG(myAudioMan != nullptr, "AudioMan != NULL");
    return myAudioMan;
}

// ---- Attaching ----------------------------------------------------------------------------------

void AM_Base_View_Interface::setViewMan(AM_ViewMan *inViewMan) {
    AM_AudioMan *audioMan = getAudioMan();
    std::vector<ModuleInfo> modules;
    for (int m = 0; m < audioMan->getNumModules(); ++m)
        if (const ModuleInfo *row = audioMan->getModuleInfo(m)) {
            // The flag is set on the copy, so the engine's own row stays as it was.
            modules.push_back(*row);
            modules.back().group |= ModuleGroup::kInUse;
        }
    setModuleTable(modules.data(), static_cast<int>(modules.size()));

    // Starting from empty lets a second attach rebuild the table instead of adding to it.
    myParameters.clear();
    myAutomatableCount = 0;
    int selector = -1;
    const int count = std::max(audioMan->getNumParameters(false), 0);
    for (int i = 0; i < count; ++i) {
        const ParamInfo *info = audioMan->getParameterInfo(i, false);
        // A missing description still takes a place, so that positions in myParameters stay equal
        // to parameter indexes.
        myParameters.push_back(info ? *info : ParamInfo{});
        if (!info)
            continue;
        if (paramHasFlags(*info, ParamFlag::kAutomatable))
            ++myAutomatableCount;
        // If several parameters match, the last one supplies the modulation source names.
        if (paramValueType(*info) == k_int && paramHasFlags(*info, ParamFlag::kSourceSelector))
            selector = i;
    }

    // The module table, myParameters and myAutomatableCount are complete before the base class
    // attaches the view manager; the id map and the source names follow afterwards.
    AM_View_Interface::setViewMan(inViewMan);

    // Published ids come from the engine's table: one outside the map is logged and left out.
    myPublishedMap.assign(static_cast<size_t>(myAutomatableCount), -1);
    for (int i = 0; i < count; ++i) {
        const ParamInfo &info = myParameters[static_cast<size_t>(i)];
        // Complex parameters were counted above if automatable, but get no entry here, so such a
        // slot can stay at -1.
        if (paramValueType(info) == k_complex || !paramHasFlags(info, ParamFlag::kAutomatable))
            continue;
        if (info.publishedId < 0 || info.publishedId >= myAutomatableCount) {
            AM_STD::debugLog("published id %d of parameter %d lies outside the map, skipped",
                             info.publishedId, i);
            continue;
        }
        // With three automatable parameters the valid ids are 0 to 2. If two parameters carry the
        // same id, the later one wins.
        myPublishedMap[static_cast<size_t>(info.publishedId)] = i;
    }
    if (selector >= 0)
        buildModSourceNames(getParameterInfo(selector));
    if (myViewMan)
        myViewMan->presetNameChanged();
}

// Returns -1 both for an id outside the map and for a slot that no parameter claimed.
int AM_Base_View_Interface::getParameterOfPublished(int inPublishedId) const {
    if (inPublishedId < 0 || inPublishedId >= static_cast<int>(myPublishedMap.size()))
        return -1;
    return myPublishedMap[static_cast<size_t>(inPublishedId)];
}

const ParamInfo *AM_Base_View_Interface::getParameterInfo(int inIndex) {
    return validIndex(inIndex) ? getAudioMan()->getParameterInfo(inIndex, false) : nullptr;
}

void AM_Base_View_Interface::getPluginInfo(AM_PluginInfo *outInfo) {
    if (outInfo)
        *outInfo = *getAudioMan()->getPluginInfo();
}

// ---- Values -------------------------------------------------------------------------------------

void AM_Base_View_Interface::setParameterNumber(int inIndex, const ParamInfo &inInfo, float inValue) {
    AM_AudioMan *audioMan = getAudioMan();
    audioMan->setParameter(inIndex, inValue, false);
    // The engine checked and rounded the value: the host and the controls get what it holds.
    hostAutomate(inInfo, audioMan->getParameter(inIndex, false));
    // Reads the value once more, because the controls take a pointer as getParameterValue returns
    // it, not a number.
    parameterChanged(inIndex, getParameterValue(inIndex));
}

void AM_Base_View_Interface::setParameterBlock(int inIndex, const ParamInfo &inInfo, const void *inBlock) {
    if (myBaseForm)
        AM_STD::debugLog("is complex.");
    // For a complex parameter maxValue holds the size of the block in bytes. Unlike numbers,
    // blocks aren't reported to the host.
    getAudioMan()->setParameterValueComplex(inIndex, inBlock, static_cast<int>(inInfo.maxValue));
    parameterChanged(inIndex, getParameterValue(inIndex));
}

// Numbers come back through the shared myScratch, so the pointer shows the latest number read, not
// a value of its own; blocks have a buffer for each parameter. An invalid index reads as 0, while
// a block the engine can't copy gives null.
const void *AM_Base_View_Interface::getParameterValue(int inIndex) {
    const ParamInfo *info = getParameterInfo(inIndex);
    if (!info) {
        myScratch = 0.0f;
        return &myScratch;
    }
    if (paramValueType(*info) == k_complex)
        return copyBlock(*info, inIndex);
    myScratch = getAudioMan()->getParameter(inIndex, false);
    return &myScratch;
}

const void *AM_Base_View_Interface::copyBlock(const ParamInfo &inInfo, int inIndex) {
    // The size comes from a float, so it is limited before the conversion to int: infinite or NaN
    // becomes 0, negative becomes 0, and 1e8 is the ceiling.
    const int size =
        std::isfinite(inInfo.maxValue) ? static_cast<int>(std::clamp(inInfo.maxValue, 0.0f, 1e8f)) : 0;
    // Growing the outer vector moves the inner ones, which keep their storage, so pointers handed
    // out earlier remain good.
    if (myBlockCopies.size() < myParameters.size())
        myBlockCopies.resize(myParameters.size());
    std::vector<uint8_t> &copy = myBlockCopies[static_cast<size_t>(inIndex)];
    // The same buffer every time while the size holds: controls may keep the pointer.
    copy.resize(static_cast<size_t>(size) + 1); // a text without a terminator still ends
    if (!getAudioMan()->copyParameterValueComplex(inIndex, copy.data(), size + 1))
        return nullptr;
    return copy.data();
}

// A note outside 0 to 127 is dropped, while the velocity is pulled into range: 200 is sent as 127.
void AM_Base_View_Interface::playNote(int inNote, int inVelocity) {
    if (myAudioMan && inNote >= 0 && inNote <= 127)
        myAudioMan->receiveEvent(AM_EventType::kNote, 0, static_cast<float>(inNote),
                                 static_cast<float>(std::clamp(inVelocity, 0, 127)), 0);
}

void AM_Base_View_Interface::getParameterText(int inIndex, const void *inValue, char *outText) {
    const ParamInfo *info = getParameterInfo(inIndex);
    if (!info || paramValueType(*info) != k_int) {
        AM_View_Interface::getParameterText(inIndex, inValue, outText);
        return;
    }
    // A null value asks for the text of the parameter's current value.
    const void *source = inValue ? inValue : getParameterValue(inIndex);
    if (!source) {
        std::snprintf(outText, kParameterTextSize, "%s", "void");
        return;
    }
    float value;
    // Integer parameters travel as floats too, and the untyped pointer is copied from, so its
    // alignment doesn't matter.
    std::memcpy(&value, source, sizeof value);
    const ValueNameList *names = nullptr;
    const int count = getAudioMan()->getParameterKeywords(inIndex, &names, false);
    // Names are counted from the minimum: with a minimum of 1, the value 3.7 gives 3 - 1 = 2, the
    // third name. The difference is kept as a double and checked for size before it becomes an
    // int.
    const double entry =
        std::trunc(static_cast<double>(value)) - std::trunc(static_cast<double>(info->minValue));
    const char *name = names && std::isfinite(entry) && std::fabs(entry) < 1e9
                           ? valueNameAt(names, count, static_cast<int>(entry))
                           : nullptr;
    if (name)
        std::snprintf(outText, kParameterTextSize, "%s", name);
    else
        std::snprintf(outText, kParameterTextSize, "%d", static_cast<int>(std::clamp(value, -2e9f, 2e9f)));
}

// ---- Presets and state ----------------------------------------------------------------------------

void AM_Base_View_Interface::nativePresetChanged(const char *inName) {
    if (myBaseForm)
        AM_STD::debugLog("AM_Base_View_Interface::nativePresetChanged( %s )", inName ? inName : "");
    if (myViewMan) {
        myViewMan->presetChanged();
        myViewMan->presetNameChanged();
    }
}

std::string AM_Base_View_Interface::hostProgramName() {
    const char *name = getPresetName(nullptr);
    return name ? name : "";
}

std::string AM_Base_View_Interface::storedFileName() {
    const ParamInfo *info = findParameter("PCore", "PFile");
    if (!info || paramValueType(*info) != k_complex || info->maxValue < 1)
        return std::string();
    const auto *text = static_cast<const char *>(getParameterValue(info->id));
    if (!text)
        return std::string();
    // The text may fill its block without a terminator, so the search for its end stops at the
    // block size or at 255, whichever is smaller.
    const size_t limit = std::min(static_cast<size_t>(info->maxValue), kStoredFileNameLimit);
    return std::string(text, strnlen(text, limit));
}

void AM_Base_View_Interface::presentPresetChanged() {
    std::string name = hostProgramName();
    // loadStateInfo sets this flag. It is used up by one notice, which then refreshes the views
    // but leaves the preset name alone.
    if (myIgnoreNextPresetNotice) {
        myIgnoreNextPresetNotice = false;
        if (myBaseForm)
            AM_STD::debugLog("ignorePresetNotification true");
    } else {
        if (myBaseForm && name == "...")
            name = "initialize";
        // The native suffix is set first and stays unless the stored file name below proves a
        // different one.
        setPresetName(name.c_str(), myNativeSuffix, nullptr);
        std::string file = storedFileName();
        if (myBaseForm) {
            if (file == "...")
                file = "initialize";
            AM_STD::debugLog("presentPresetChanged saved in state is %s", file.c_str());
        }
        if (file.size() > 4) {
            // The search starts at 1, so a leading dot belongs to the name.
            const size_t dot = file.find('.', 1);
            if (dot != std::string::npos) {
                const std::string stem = file.substr(0, dot);
                // The extension ends at a second dot: "Bass.abc.bak" gives the stem "Bass" and the
                // extension "abc". If the preset is also called "Bass", its suffix changes from
                // "fxp" to "abc".
                const size_t next = file.find('.', dot + 1);
                const std::string extension =
                    file.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
                if (name == stem && extension != myNativeSuffix)
                    setPresetName(name.c_str(), extension.c_str(), nullptr);
            }
        }
    }
    if (myViewMan) {
        myViewMan->presetChanged();
        myViewMan->presetNameChanged();
    }
}

void AM_Base_View_Interface::externSetPresetName(const char *inName) {
    setPresetName(inName ? inName : "", myNativeSuffix, nullptr);
    if (myViewMan)
        myViewMan->presetNameChanged();
    if (myBaseForm)
        AM_STD::debugLog("externSetPresetName");
}

// Sets the engine's module selector, which getStateInfo and loadStateInfo use around their state
// calls and put back to 0. Returns false if the engine has no such parameter.
bool AM_Base_View_Interface::selectModuleForState(int inModuleIndex) {
    const ParamInfo *select = getAudioMan()->findParameter("PCore", "SelMod");
    if (!select)
        return false;
    getAudioMan()->setParameter(select->id, static_cast<float>(inModuleIndex), false);
    return true;
}

// Gives the module's index, or -1 when the name is null, has no preset list of the module kind, or
// matches no module.
int AM_Base_View_Interface::moduleOfPresetList(const char *inModuleName, bool inLog) {
    const ModulePresetList *list = inModuleName ? getModulePresetList(inModuleName) : nullptr;
    if (!list || list->myFlag != kModuleListKind)
        return -1;
    const ModuleInfo *module = findModuleInfoByPath(inModuleName);
    if (!module) {
        if (inLog)
            AM_STD::debugLog("getStateInfo Module not found: %s/n", inModuleName);
        return -1;
    }
    return module->moduleIndex;
}

// Returns a malloc'ed copy that the caller must free, or null if there is no state or no memory.
// The length excludes the added terminator and is 0 on failure. For a module's preset list, that
// module is selected while the state is taken.
char *AM_Base_View_Interface::getStateInfo(const char *inModuleName, int *outLength) {
    if (outLength)
        *outLength = 0;
    const int module = moduleOfPresetList(inModuleName, true);
    const bool moduleList = module >= 0;
    if (moduleList) {
        if (selectModuleForState(module))
            AM_STD::debugLog("setting ModuleSelect %f - %s\n", static_cast<double>(module), inModuleName);
        else
            AM_STD::debugLog("findParameter ( PCore, SelMod ) FAILED\n");
    }
    int length = 1000;
    const char *state = getAudioMan()->getState(&length, nullptr);
    char *copy = nullptr;
    if (state && length > 0) {
        copy = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
        if (copy) {
            // The state stays the engine's memory, so it is copied before the selection is changed
            // back.
            std::memcpy(copy, state, static_cast<size_t>(length));
            copy[length] = 0;
            // The text is outside input (names typed by users): logged by its length only.
            AM_STD::debugLog("getStateInfo: %d bytes of state", length);
            if (outLength)
                *outLength = length;
        }
    }
    if (moduleList)
        selectModuleForState(0);
    return copy;
}

void AM_Base_View_Interface::loadStateInfo(const char *inData, int inLength, const char *inModuleName,
                                           bool inLog) {
    if (inLog)
        AM_STD::debugLog("HIERISTES!!!");
    // The flag is raised before setState, so that a preset notice caused by the load already finds
    // it.
    myIgnoreNextPresetNotice = true;
    const int module = moduleOfPresetList(inModuleName, false);
    // The selection has to be in place before setState and goes back to 0 afterwards, even if
    // there was no data to load.
    if (module >= 0)
        selectModuleForState(module);
    if (inData && inLength > 0)
        getAudioMan()->setState(inData, inLength, 0);
    if (module >= 0)
        selectModuleForState(0);
}

// Builds an fxp file in memory: a header followed by the engine's state. The caller must free the
// block; on failure the result is null and the length stays 0.
void *AM_Base_View_Interface::createFxpData(const char *inFile, int *outLength) {
    if (outLength)
        *outLength = 0;
    AM_AudioMan *audioMan = getAudioMan();
    int length = 0;
    const char *state = audioMan->getState(&length, nullptr);
    if (!state || length <= 0)
        return nullptr;
    // The header is copied out as raw bytes, so padding added to the struct would shift the fields
    // in the file.
    static_assert(sizeof(AM_FxProgramHeader) == kFxpHeaderSize);
    const size_t total = static_cast<size_t>(length) + kFxpHeaderSize;
    auto *bytes = static_cast<uint8_t *>(std::calloc(total, 1));
    if (!bytes)
        return nullptr;
    AM_FxProgramHeader header{};
    putTag(header.chunkMagic, "CcnK");
    // The size field leaves out the tag and itself, 8 bytes together: for 1000 bytes of state it
    // is kFxpHeaderSize + 992.
    putBigEndian(header.byteSize, static_cast<uint32_t>(total - 8));
    putTag(header.fxMagic, "FPCh");
    putBigEndian(header.version, 1);
    putBigEndian(header.fxID, static_cast<uint32_t>(audioMan->getPluginId()));
    putBigEndian(header.fxVersion, 1);
    putBigEndian(header.numParams, static_cast<uint32_t>(audioMan->getNumParameters(true)));
    const char *name = getPresetName(nullptr);
    // A long name is cut to fit the field with its terminator, and a missing or empty one becomes
    // "init". The rest of the field is zero from the initialisation.
    std::snprintf(header.prgName, sizeof header.prgName, "%s", name && *name ? name : "init");
    putBigEndian(header.chunkSize, static_cast<uint32_t>(length));
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + kFxpHeaderSize, state, static_cast<size_t>(length));
    if (outLength)
        *outLength = static_cast<int>(total);
    return bytes;
}
