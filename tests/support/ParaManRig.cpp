/*
 * Builds a small module tree around a real parameter manager and drives it on the calling thread.
 * Modules are added first; the build step then numbers them, fills the table and info records and
 * places them all in one zeroed memory block, so blocks and lookups by key belong after it. The
 * rig also serves as the manager's services object, and its complex value calls find the owning
 * module of a global index through that same table. Test modules answer from a fixed list of rows
 * and log the changes they are told of.
 */
#include "ParaManRig.h"

#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "AudioModulesFrame/script/AM_ScriptSession.h"

#include <cstdlib>
#include <cstring>
#include <functional>

ParamInfo rigRow(const char *inKey, uint32_t inType, float inMin, float inMax, float inDefault,
                 uint32_t inFlags, const char *inName) {
    // Test tables may give long keys: they are cut to the field, as a stored key is.
    char key[kParamKeyLength + 1] = {};
    // The array is one byte longer than the copy limit and starts zeroed, so a key cut at the
    // limit still ends with a terminator.
    std::strncpy(key, inKey, kParamKeyLength);
    // Without inName the uncut inKey is passed as the name, so only the key is shortened here.
    return paramRow({.key = key,
                     .name = inName ? inName : inKey,
                     .type = inType,
                     .min = inMin,
                     .max = inMax,
                     .def = inDefault,
                     .flags = inFlags});
}

RigModule::RigModule(const char *inName, std::vector<ParamInfo> inRows, int inModOutputs, int32_t inFlags,
                     std::set<int> inNoAddress)
    : AM_AudioObject(nullptr, inName), myRows(std::move(inRows)), myNoAddress(std::move(inNoAddress)) {
    // Ids are overwritten with the row position, so a test table need not number its rows.
    for (size_t i = 0; i < myRows.size(); ++i)
        myRows[i].id = static_cast<int32_t>(i);
    setup(inFlags, static_cast<int>(myRows.size()), 2, inModOutputs, inModOutputs);
    sourceFlags.assign(static_cast<size_t>(inModOutputs), ModSourceKind::kGeneric);
    blobs.resize(myRows.size());
    // A binary row's maximum is its size in bytes: a maximum of 16 gives a block of 16 zeros. A
    // binary row with maximum 0 keeps an empty block and is then addressed like a plain 4-byte
    // row.
    for (size_t i = 0; i < myRows.size(); ++i)
        if (paramValueType(myRows[i]) == k_complex)
            blobs[i].assign(static_cast<size_t>(myRows[i].maxValue), 0);
}

const ParamInfo *RigModule::getParamInfo(int inIndex) {
    return (inIndex >= 0 && inIndex < static_cast<int>(myRows.size())) ? &myRows[static_cast<size_t>(inIndex)]
                                                                       : nullptr;
}

// Returns null for an index out of range, for a row listed as having no address, and while the
// module has no data block. A caller must then use another way to reach the value, as the complex
// value calls of the rig do.
void *RigModule::getParamValueAddress(int inIndex) {
    if (inIndex < 0 || inIndex >= static_cast<int>(myRows.size()) || myNoAddress.count(inIndex) || !myData)
        return nullptr;
    if (!blobs[static_cast<size_t>(inIndex)].empty())
        return blobs[static_cast<size_t>(inIndex)].data();
    // Rows lie 4 bytes apart whatever their type, so row 3 starts at byte 12. Binary rows leave
    // their 4 bytes unused, which keeps this arithmetic valid for the rows after them.
    return static_cast<char *>(myData) + 4 * inIndex;
}

void RigModule::parameterChanged(int inIndex, float &ioValue, float) {
    changes.push_back({inIndex, ioValue});
}

void RigModule::complexParameterChanged(int inIndex, const void *, int) {
    complexChanges.push_back(inIndex);
}

void RigModule::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    // The base call comes first because it fills the record; the flags set afterwards replace its
    // own. inOutput must be below the output count given to the constructor.
    AM_AudioObject::getModOutputName(inOutput, outInfo);
    outInfo->flags = sourceFlags[static_cast<size_t>(inOutput)];
}

float RigModule::floatAt(int inIndex) const {
    float value;
    // The block is raw memory, so the value is copied out bytewise instead of read through a cast
    // pointer. The index is not checked, and memory must have been assigned by build.
    std::memcpy(&value, static_cast<const char *>(myData) + 4 * inIndex, 4);
    return value;
}

int32_t RigModule::intAt(int inIndex) const {
    int32_t value;
    std::memcpy(&value, static_cast<const char *>(myData) + 4 * inIndex, 4);
    return value;
}

void RigModule::setFloatAt(int inIndex, float inValue) {
    std::memcpy(static_cast<char *>(myData) + 4 * inIndex, &inValue, 4);
}

void RigListener::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    messages.push_back({inMessage, inValue});
    AM_Object::receive(inSender, inMessage, inValue, inData);
}

ParaManRig::ParaManRig(int inAxes, int inTargets, int inMatrixSlots) {
    root = new RigModule("main: Main Loop Circuit", {}, 0, 0x20004);
    root->setHost(&host);
    // One group entry is pushed for each object in the order it joins the tree: root, manager,
    // then the added modules. Build pairs them again by position.
    myGroups.push_back(-1);
    paraMan = new AM_ParaMan(nullptr, this, inAxes, inTargets, inMatrixSlots);
    // As the audio manager does at init: preset scripts see the rig's modules and parameters.
    paraMan->getPresetText().setScriptSectionHook(makeParamScriptHook(paraMan));
    root->addAudioChild(paraMan);
    myGroups.push_back(-1);
    matrix.resize(static_cast<size_t>(inMatrixSlots));
}

ParaManRig::~ParaManRig() {
    // The manager is stopped while the whole tree still exists. It belongs to the root and is not
    // deleted separately. The host, context and memory block are members, so they outlive the
    // modules deleted here.
    if (paraMan)
        paraMan->stopAudio();
    delete root;
}

RigModule *ParaManRig::add(RigModule *inModule, int inGroup) {
    root->addAudioChild(inModule);
    myGroups.push_back(inGroup);
    return inModule;
}

namespace {
// Visits a parent before its children and siblings in list order, which fixes the module
// numbering.
void preOrder(AM_AudioObject *inNode, const std::function<void(AM_AudioObject *)> &inVisit) {
    inVisit(inNode);
    for (AM_AudioObject *child = inNode->firstChildObject(); child; child = child->nextSiblingObject())
        preOrder(child, inVisit);
}
} // namespace

void ParaManRig::build() {
    int32_t counter = 0;
    std::vector<AM_AudioObject *> order;
    preOrder(root, [&](AM_AudioObject *inModule) {
        // One counter is passed through all modules in turn. Its final value sizes the table and
        // the info records, so this pass must finish before either is allocated.
        inModule->receive(nullptr, AM_Message_NumberModules, 0, &counter);
        order.push_back(inModule);
    });
    // Position k in the walk must match position k in the group list. This holds while the manager
    // and the added modules have no child objects of their own.
    for (size_t k = 0; k < order.size(); ++k)
        order[k]->setGroup(myGroups[k]);
    table.assign(static_cast<size_t>(counter), nullptr);
    infos.assign(static_cast<size_t>(counter), ModuleInfo{});
    // Both counts start at 1, so the context receives 1 for each even when no module adds an
    // output or a row.
    int32_t outputs = 1, rows = 1;
    for (AM_AudioObject *module : order) {
        module->receive(nullptr, AM_Message_RegisterModule, 0, table.data());
        module->receive(nullptr, AM_Message_NumberModOutputs, 0, &outputs);
        module->receive(nullptr, AM_Message_NumberModSlots, 0, &rows);
        module->receive(nullptr, AM_Message_FillModuleInfo, 0, infos.data());
    }
    context.sampleRate = 44100.0f;
    context.inverseSampleRate = 1.0f / 44100.0f;
    context.sampleRateD = 44100.0;
    // The context holds bare pointers into the table and the matrix, so neither vector may be
    // resized after this.
    context.moduleTable = table.data();
    context.moduleCount = counter;
    context.modOutputCount = outputs;
    context.controlRowCount = rows;
    context.matrix = matrix.empty() ? nullptr : matrix.data();
    context.matrixSlotCount = static_cast<int32_t>(matrix.size());
    context.processingMode = 3;

    const size_t dataSize = static_cast<size_t>(root->computeDataSizes());
    const size_t voiceSize = static_cast<size_t>(root->computeVoiceStateSizes());
    const size_t total = dataSize + voiceSize + 32;
    myMemory = std::make_unique<char[]>(total);
    std::memset(myMemory.get(), 0, total);
    // Rounds the start up to a multiple of 16: an address with remainder 5 skips 11 bytes, and an
    // aligned one skips none thanks to the outer modulo. At most 15 of the 32 spare bytes are
    // used.
    char *base = myMemory.get() + (16 - reinterpret_cast<uintptr_t>(myMemory.get()) % 16) % 16;
    char *dataPool = base;
    char *voicePool = base + dataSize;
    root->assignMemory(voicePool, dataPool, &context);
    // This comes last because value addresses are null until the modules have their data blocks.
    paraMan->buildParameterTable(&context);
}

void ParaManRig::runBlock() {
    // A refused block skips processing and the end call too, so endBlock runs only after a
    // successful begin.
    if (!paraMan->beginBlock())
        return;
    paraMan->processBlock();
    paraMan->endBlock();
}

int ParaManRig::indexOf(const char *inModule, const char *inKey) const {
    for (int i = 0; i < paraMan->getNumParams(); ++i) {
        const ParamInfo *info = paraMan->getGlobalParamInfo(i);
        const int m = info->moduleIndex;
        // The range check protects the read of infos and passes over rows without an owning
        // module. If keys repeat, the first match wins.
        if (m >= 0 && m < static_cast<int>(infos.size()) &&
            std::strcmp(infos[static_cast<size_t>(m)].shortName, inModule) == 0 &&
            std::strcmp(info->shortName, inKey) == 0)
            return i;
    }
    return -1;
}

const ModuleInfo *ParaManRig::getModuleInfo(int inModuleIndex) {
    if (inModuleIndex < 0 || inModuleIndex >= static_cast<int>(infos.size()))
        return nullptr;
    return &infos[static_cast<size_t>(inModuleIndex)];
}

bool ParaManRig::getOption(int inOption) {
    // Any value but 0 counts as on; an index outside 0 to 7 reads as off, and setOption ignores
    // it.
    return inOption >= 0 && inOption < 8 && options[inOption] != 0;
}

void ParaManRig::setOption(int inOption, int inValue) {
    if (inOption >= 0 && inOption < 8)
        options[inOption] = inValue;
}

AM_PresetAdapter *ParaManRig::findPresetAdapter(const char *inProductName) {
    for (AM_PresetAdapter *adapter : adapters)
        if (std::strcmp(adapter->getProductName(), inProductName) == 0)
            return adapter;
    return nullptr;
}

void *ParaManRig::getParameterValueComplex(int inIndex) {
    const ParamInfo *info = paraMan->getGlobalParamInfo(inIndex);
    if (!info || paramValueType(*info) != k_complex || info->moduleIndex < 0 ||
        info->moduleIndex >= static_cast<int>(table.size()) || !table[static_cast<size_t>(info->moduleIndex)])
        return nullptr;
    AM_AudioObject *module = table[static_cast<size_t>(info->moduleIndex)];
    // The module's own storage is preferred; data it produces on request is asked for only when
    // the row has no address.
    if (void *address = module->getParamValueAddress(info->indexInModule))
        return address;
    return module->getParameterData(info->indexInModule);
}

void ParaManRig::setParameterValueComplex(int inIndex, const void *inData, int inSize) {
    const ParamInfo *info = paraMan->getGlobalParamInfo(inIndex);
    if (!inData || !info || paramValueType(*info) != k_complex || inSize < 0 || inSize > int(info->maxValue) ||
        info->moduleIndex < 0 || info->moduleIndex >= static_cast<int>(table.size()) ||
        !table[static_cast<size_t>(info->moduleIndex)])
        return;
    // Size 0 stands for the full size, so inData must then hold that many bytes. For a maximum of
    // 12, size 0 copies 12 bytes, size 5 copies 5 and leaves the other 7 as they were, and 13 has
    // already been rejected above.
    const int size = inSize == 0 ? int(info->maxValue) : inSize;
    AM_AudioObject *module = table[static_cast<size_t>(info->moduleIndex)];
    void *address = module->getParamValueAddress(info->indexInModule);
    if (address)
        std::memcpy(address, inData, static_cast<size_t>(size));
    // Without an address nothing was copied, so this call is the only way the data reaches the
    // module and is made whatever the flags say. With an address, only rows flagged for
    // notification are told.
    if (!address || (info->flags & ParamFlag::kNotify))
        module->complexParameterChanged(info->indexInModule, inData, size);
}
