/*
 * Answers the calls of the AM_PresetModel interface for one live parameter manager. Descriptor
 * questions are answered from a private copy filled by refreshDescriptors, while values, meta
 * texts, state level and read position go straight to the manager. Until the first refresh that
 * copy is empty, so the parameter count is 0 and findParameter finds nothing. Module data comes
 * from the render context's module table or from the manager's services; either may be absent, and
 * the calls then give 0, null, false or an empty text, or do nothing. No lock is taken here:
 * StateCall refreshes the copy while it holds the state lock.
 */
#include "AudioModulesFrame/params/AM_ParaManPresetModel.h"

#include "AM_Files/AM_FileService.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

// A descriptor copied while the audio thread may move an XY amount's range: the range is read the
// way it is written, the other fields change only during set-up.
ParamInfo copyDescriptor(const ParamInfo &inInfo) {
    ParamInfo copy;
    // The copy is made in three pieces and relies on the field order of ParamInfo: all bytes
    // before minValue, then the two range fields, then all bytes from defaultValue to the end. A
    // field placed between minValue and defaultValue would need its own line here, or the copy
    // would miss it.
    std::memcpy(&copy, &inInfo, offsetof(ParamInfo, minValue));
    // std::atomic_ref<float> needs a non-const object, hence the cast; the source is only loaded
    // from, not written.
    auto &info = const_cast<ParamInfo &>(inInfo);
    // Each load gives a whole float, but the two loads are separate. If the range moves between
    // them, the copy can hold the old minimum with the new maximum.
    copy.minValue = std::atomic_ref<float>(info.minValue).load(std::memory_order_relaxed);
    copy.maxValue = std::atomic_ref<float>(info.maxValue).load(std::memory_order_relaxed);
    std::memcpy(reinterpret_cast<char *>(&copy) + offsetof(ParamInfo, defaultValue),
                reinterpret_cast<const char *>(&inInfo) + offsetof(ParamInfo, defaultValue),
                sizeof(ParamInfo) - offsetof(ParamInfo, defaultValue));
    return copy;
}

} // namespace

void AM_ParaManPresetModel::refreshDescriptors() {
    const int count = myParaMan.getNumParams();
    // Growing the vector may move its rows, so references from getParamInfo and pointers from
    // findParameter must not be kept across a refresh. The rows are overwritten too, which drops
    // marks set on the copy.
    myDescriptors.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        myDescriptors[static_cast<size_t>(i)] = copyDescriptor(*myParaMan.getGlobalParamInfo(i));
}

// ---- parameters ---------------------------------------------------------------------------------

int AM_ParaManPresetModel::getNumParams() {
    // Counts the rows of the copy, not the manager's parameters, so an index below this number is
    // valid for myDescriptors.
    return static_cast<int>(myDescriptors.size());
}

ParamInfo &AM_ParaManPresetModel::getParamInfo(int inIndex) {
    if (inIndex < 0 || inIndex >= getNumParams()) {
        // All bad indexes share this one object. It is reset on each such call, so whatever a
        // caller wrote through an earlier reference does not carry over to the next.
        myNoDescriptor = ParamInfo{};
        myNoDescriptor.type = k_meter; // neither written nor set
        return myNoDescriptor;
    }
    return myDescriptors[static_cast<size_t>(inIndex)];
}

float AM_ParaManPresetModel::getCurrentValue(int inIndex) {
    return myParaMan.getCurrentValue(inIndex);
}

float AM_ParaManPresetModel::getParam(int inIndex) {
    return myParaMan.getParam(inIndex);
}

void AM_ParaManPresetModel::setParam(int inIndex, float inValue, float inRate, bool inImmediate) {
    myParaMan.setParam(inIndex, inValue, inRate, inImmediate);
}

int AM_ParaManPresetModel::getValueNames(int inIndex, const ValueNameList **outNames) {
    return myParaMan.getValueNames(inIndex, outNames);
}

const void *AM_ParaManPresetModel::getParameterValueComplex(int inIndex) {
    AM_ParaManServices *services = myParaMan.getServices();
    return services ? services->getParameterValueComplex(inIndex) : nullptr;
}

void AM_ParaManPresetModel::setParameterValueComplex(int inIndex, const void *inData, int inSize) {
    if (AM_ParaManServices *services = myParaMan.getServices())
        services->setParameterValueComplex(inIndex, inData, inSize);
}

void AM_ParaManPresetModel::callHost(int inOpcode, int inValue) {
    if (AM_ParaManServices *services = myParaMan.getServices())
        services->callHost(inOpcode, inValue);
}

// Finds the module by its short name, then searches that module's stretch of the descriptor copy
// for the key. The result points into the copy, so it shows the marks set there.
const ParamInfo *AM_ParaManPresetModel::findParameter(const char *inModule, const char *inKey) {
    if (!inModule || !inKey)
        return nullptr;
    const int modules = getNumModules();
    for (int m = 0; m < modules; ++m) {
        if (std::strcmp(getModuleShortName(m), inModule) != 0)
            continue;
        const int base = getModuleParamBase(m);
        const int end = base + getModuleParamCount(m);
        // The range is global: a base of 40 with 3 parameters tests 40, 41 and 42, and a copy of
        // only 42 rows ends the search after 41. A negative base ends it at once. The comparison
        // is limited to the field's size, so a short name that fills its field without a
        // terminator is not read past its end.
        for (int i = base; i >= 0 && i < end && i < getNumParams(); ++i)
            if (std::strncmp(myDescriptors[static_cast<size_t>(i)].shortName, inKey,
                             sizeof(ParamInfo::shortName)) == 0)
                return &myDescriptors[static_cast<size_t>(i)];
        // The first module with a matching name decides; a later one with the same name is not
        // searched.
        return nullptr;
    }
    return nullptr;
}

// ---- modules ------------------------------------------------------------------------------------

AM_AudioObject *AM_ParaManPresetModel::module(int inModule) {
    AM_RenderContext *context = myParaMan.getRenderContext();
    // The table entry itself may also be null, so callers test the result even for an index in
    // range.
    if (!context || !context->moduleTable || inModule < 0 || inModule >= context->moduleCount)
        return nullptr;
    return context->moduleTable[inModule];
}

int AM_ParaManPresetModel::getNumModules() {
    AM_RenderContext *context = myParaMan.getRenderContext();
    return context && context->moduleTable ? context->moduleCount : 0;
}

const char *AM_ParaManPresetModel::getModuleShortName(int inModule) {
    AM_ParaManServices *services = myParaMan.getServices();
    const ModuleInfo *info = services ? services->getModuleInfo(inModule) : nullptr;
    // The name is handed out only if a terminator lies inside its array; otherwise the strcmp in
    // findParameter could run past the field.
    return info && std::memchr(info->shortName, 0, sizeof info->shortName) ? info->shortName : "";
}

const char *AM_ParaManPresetModel::getModuleLongName(int inModule) {
    AM_ParaManServices *services = myParaMan.getServices();
    const ModuleInfo *info = services ? services->getModuleInfo(inModule) : nullptr;
    return info && std::memchr(info->longName, 0, sizeof info->longName) ? info->longName : "";
}

bool AM_ParaManPresetModel::isModuleActive(int inModule) {
    AM_AudioObject *object = module(inModule);
    return object && object->isActive(inModule);
}

int AM_ParaManPresetModel::getModuleParamBase(int inModule) {
    AM_AudioObject *object = module(inModule);
    return object ? object->getParamBase() : 0;
}

int AM_ParaManPresetModel::getModuleParamCount(int inModule) {
    AM_AudioObject *object = module(inModule);
    // A missing module reports base 0 and count 0, which makes an empty range, so the loop in
    // findParameter does not touch parameter 0.
    return object ? object->getNumParams() : 0;
}

// ---- modulation sources ----------------------------------------------------------------------------

int AM_ParaManPresetModel::getNumModSources() {
    // A missing table counts as 0 sources, so the range check in getModSourceName also protects
    // its access to the table.
    return myParaMan.getModSources() ? myParaMan.getNumModSources() : 0;
}

const char *AM_ParaManPresetModel::getModSourceName(int inSource) {
    if (inSource < 0 || inSource >= getNumModSources())
        return "";
    return myParaMan.getModSources()[inSource].name;
}

int AM_ParaManPresetModel::getNumRestrictedSources() {
    return myParaMan.getRestrictedSources() ? myParaMan.getNumRestrictedSources() : 0;
}

const char *AM_ParaManPresetModel::getRestrictedSourceName(int inPosition) {
    if (inPosition < 0 || inPosition >= getNumRestrictedSources())
        return "";
    return myParaMan.getRestrictedSources()[inPosition].name;
}

// ---- settings of the instance --------------------------------------------------------------------

int AM_ParaManPresetModel::coreGlobal(int inCore) {
    // Turns a setting's number into a global parameter index: with the manager's own parameters
    // starting at 200 and a local index of 7, the result is 207.
    return myParaMan.getParamBase() + myParaMan.coreLocalIndex(inCore);
}

float AM_ParaManPresetModel::coreValue(int inCore) {
    return myParaMan.getParam(coreGlobal(inCore));
}

const char *AM_ParaManPresetModel::getProductName() {
    AM_ParaManServices *services = myParaMan.getServices();
    const char *name = services ? services->getProductName() : nullptr;
    return name ? name : "";
}

std::uint32_t AM_ParaManPresetModel::getPatchVersion() {
    return myParaMan.getPatchVersion();
}

void AM_ParaManPresetModel::setPatchVersion(std::uint32_t inVersion, bool inQuiet) {
    myParaMan.setPatchVersion(inVersion, inQuiet);
}

int AM_ParaManPresetModel::getPatchFormat() {
    return roundParamInt(coreValue(AM_ParaMan::kPatchFormat));
}

int AM_ParaManPresetModel::getPatchCompression() {
    return roundParamInt(coreValue(AM_ParaMan::kPatchCompression));
}

int AM_ParaManPresetModel::getSelectedModule() {
    return myParaMan.getSelectedModule();
}

void AM_ParaManPresetModel::setPatchNamed(bool inNamed) {
    myParaMan.setParam(coreGlobal(AM_ParaMan::kPatchNamed), inNamed ? 1.0f : 0.0f, getRateValue(), true);
}

float AM_ParaManPresetModel::getRateValue() {
    const AM_RenderContext *context = myParaMan.getRenderContext();
    // A missing context, or a rate that is zero, negative or not a number, gives 44100, so callers
    // always get a positive rate.
    return context && context->sampleRate > 0.0f ? context->sampleRate : 44100.0f;
}

// ---- meta texts ------------------------------------------------------------------------------------

const char *AM_ParaManPresetModel::getMetaText(int inWhich) {
    const char *text = myParaMan.getMetaText(inWhich);
    return text ? text : "";
}

void AM_ParaManPresetModel::setMetaBufferSizes(int inAuthor, int inDescription, int inUsage) {
    // The sizes must be set before the rows are refreshed, because refreshMetaRows takes the new
    // maximum from the manager's descriptors.
    myParaMan.setMetaBufferSizes(inAuthor, inDescription, inUsage);
    refreshMetaRows();
}

void AM_ParaManPresetModel::setMetaText(int inWhich, const char *inText) {
    myParaMan.setMetaText(inWhich, inText);
    refreshMetaRows();
}

void AM_ParaManPresetModel::refreshMetaRows() {
    // A grown buffer grows its descriptor; the copy follows without losing its marks.
    for (int k = 0; k < AM_ParaMan::kMetaTexts; ++k) {
        // Counting up from kMetaAuthor requires the meta text settings to have consecutive
        // numbers.
        const int global = coreGlobal(AM_ParaMan::kMetaAuthor + k);
        const ParamInfo *info = myParaMan.getGlobalParamInfo(global);
        // The copy can be shorter than the manager's table, for instance before the first refresh,
        // so the index is checked against the copy. Only the maximum is taken over; copying the
        // whole row would wipe its marks.
        if (info && global < getNumParams())
            myDescriptors[static_cast<size_t>(global)].maxValue = info->maxValue;
    }
}

// ---- load and write bracket ----------------------------------------------------------------------

void AM_ParaManPresetModel::broadcast(int inMessage, int inValue, std::intptr_t inData) {
    myParaMan.notify(0, inMessage, inValue, reinterpret_cast<void *>(inData));
}

int AM_ParaManPresetModel::getStateLevel() {
    return myParaMan.getStateLevel();
}

void AM_ParaManPresetModel::setStateLevel(int inLevel) {
    // The level is moved by the manager's own begin and end calls instead of being assigned, and
    // is read again after each one. At most one of the two loops runs. The test against 0 lets a
    // negative target stop at level 0 instead of calling endStateLoad without end.
    while (myParaMan.getStateLevel() < inLevel)
        myParaMan.beginStateLoad();
    while (myParaMan.getStateLevel() > inLevel && myParaMan.getStateLevel() > 0)
        myParaMan.endStateLoad();
}

int AM_ParaManPresetModel::getCurrentModule() {
    return myParaMan.getCurrentModule();
}

void AM_ParaManPresetModel::setCurrentModule(int inModule) {
    myParaMan.setCurrentModule(inModule);
}

int AM_ParaManPresetModel::getReadPosition() {
    return myParaMan.getReadPosition();
}

void AM_ParaManPresetModel::setReadPosition(int inPosition) {
    myParaMan.setReadPosition(inPosition);
}

bool AM_ParaManPresetModel::setForceImmediate(bool inOn) {
    return myParaMan.setForceImmediate(inOn);
}

void AM_ParaManPresetModel::clearRampQueue() {
    myParaMan.clearRamps();
}

void AM_ParaManPresetModel::markRampQueueAfterLoad() {
    myParaMan.markAfterLoad();
}

// ---- options, adapters, dumps ----------------------------------------------------------------------

bool AM_ParaManPresetModel::getAcceptOptions() {
    return myParaMan.getAcceptOptions();
}

bool AM_ParaManPresetModel::getOption(int inOption) {
    AM_ParaManServices *services = myParaMan.getServices();
    return services && services->getOption(inOption);
}

void AM_ParaManPresetModel::setOption(int inOption, int inValue) {
    if (AM_ParaManServices *services = myParaMan.getServices())
        services->setOption(inOption, inValue);
}

AM_PresetAdapter *AM_ParaManPresetModel::findPresetAdapter(const char *inProductName) {
    AM_ParaManServices *services = myParaMan.getServices();
    return services && inProductName ? services->findPresetAdapter(inProductName) : nullptr;
}

bool AM_ParaManPresetModel::writeStateDump(const std::string &inContent) {
    const char *names = myParaMan.getPluginNames();
    if (!names)
        return false;
    AM_VirtualFilePtr file = AM_FileService::openFile(names, 5, true, true);
    if (!file || file->hasError())
        return false;
    const auto size = static_cast<uint32_t>(inContent.size());
    // A short write counts as failure and skips the flush; success needs every byte written and
    // the flush done.
    return file->write(inContent.data(), size) == size && file->flush();
}
