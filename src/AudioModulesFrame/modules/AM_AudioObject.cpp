/*
 * Supplies the shared behaviour of audio modules, which form a tree linked by first child and next
 * sibling, so most walks cover an object, its children and its later siblings. Set-up messages
 * number the modules, modulation outputs and slots, and later messages use those numbers to fill
 * tables. The two size passes must run before assignMemory, which carves the blocks from two
 * moving cursors using the word counts those passes stored. Parameter look-ups go from a row of
 * the module table to an address inside one of those blocks, while changes go through the services
 * object received at registration.
 */
#include "AudioModulesFrame/modules/AM_AudioObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AudioModulesFrame/modules/AM_DataGeneration.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/modules/AM_ModuleServices.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_STD.h"
#include "foundation/KernelWidths.h"

void copyToField(char *outField, int inFieldSize, const char *inText) {
    if (inFieldSize <= 0)
        return;
    // At most inFieldSize - 1 bytes are read, so the source needs no terminator within that range.
    // A null text gives length 0, which skips the copy and leaves an empty string.
    size_t length = inText ? strnlen(inText, static_cast<size_t>(inFieldSize - 1)) : 0;
    if (length)
        std::memcpy(outField, inText, length);
    outField[length] = 0;
}

void nullProcess(int *, int *, ModuleProcessContext *, AM_RenderContext *) {}

namespace {
int roundUp16OrZero(int inBytes) {
    // Rounds up to the next multiple of 16: 20 gives 35 & ~15 = 32, and 16 stays 16. Zero and
    // negative sizes take no room.
    return inBytes > 0 ? (inBytes + 15) & ~15 : 0;
}
} // namespace

AM_AudioObject::AM_AudioObject(AM_AudioMan *inAudioMan, const char *inName) : myAudioMan(inAudioMan) {
    KernelWidths::chooseOnce(); // the kernels' copies, before any module processes
    typeFlags |= AM_Type_AudioObject;
    AM_Object::setHost(myHost); // registered before the flag was set: register again with it
    copyToField(myName, sizeof myName, inName ? inName : "untitled");
    size_t shortLength = std::strcspn(myName, ":");
    // The short name holds 7 characters and a terminator. "VCF1: Filter1" gives "VCF1", while
    // "untitled", which has no colon, is cut to "untitle".
    if (shortLength > 7)
        shortLength = 7;
    std::memcpy(myShortName, myName, shortLength);
    myShortName[shortLength] = 0;
}

AM_AudioObject::~AM_AudioObject() {
    // Objects that merely share the record drop their pointer; the block and the record go with
    // the owner, so sharers must not use them after that.
    if (mySharedMemory && mySharedMemory->owner == this) {
        std::free(mySharedMemory->block);
        delete mySharedMemory;
    }
    mySharedMemory = nullptr;
    deleteOwnedNodes();
}

void AM_AudioObject::setup(int32_t inFlags, int inParams, int inChannels, int inModOutputs, int inModSlots) {
    // Flags are only added here, so the audio object flag set by the constructor stays.
    typeFlags |= inFlags;
    myNumParams = inParams;
    myNumChannels = inChannels;
    myNumModOutputs = inModOutputs;
    myNumModSlots = inModSlots;
    if (myHost)
        AM_Object::setHost(myHost); // the host keeps the flags of the moment an object is added
}

const char *AM_AudioObject::longName() const {
    // The search length stops at the terminator, so short names are not read past their end. One
    // space after the colon is skipped: "VCF1: Filter1" gives "Filter1".
    const char *colon = static_cast<const char *>(std::memchr(myName, ':', strnlen(myName, 7)));
    if (!colon)
        return myName;
    const char *text = colon + 1;
    return *text == ' ' ? text + 1 : text;
}

// The cast gives null for a neighbour that is not an audio object. In the child and sibling
// look-ups below, that ends a walk at such a node, even if audio objects follow it.
AM_AudioObject *AM_AudioObject::parentObject() const {
    return dynamic_cast<AM_AudioObject *>(myParent);
}
AM_AudioObject *AM_AudioObject::firstChildObject() const {
    return dynamic_cast<AM_AudioObject *>(myFirstChild);
}
AM_AudioObject *AM_AudioObject::nextSiblingObject() const {
    return dynamic_cast<AM_AudioObject *>(myNextSibling);
}

// --- set-up messages ---------------------------------------------------------------------------

void AM_AudioObject::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // The same pointer is a running counter for the numbering messages and a table for the filling
    // ones. Numbering has to come first, because the filling cases index their tables with the
    // numbers stored here.
    int32_t *counter = static_cast<int32_t *>(inData);
    switch (inMessage) {
    case AM_Message_FillModuleInfo:
        if (inData) {
            ModuleInfo &row = static_cast<ModuleInfo *>(inData)[myModuleIndex];
            row.moduleIndex = myModuleIndex;
            copyToField(row.shortName, sizeof row.shortName, myShortName);
            copyToField(row.longName, sizeof row.longName, longName());
            // A group outside the known range, such as the initial -1, is reported as kNone.
            row.group = (myGroup >= 0 && myGroup < ModuleGroup::kNone) ? myGroup : ModuleGroup::kNone;
        }
        break;
    case AM_Message_NumberModOutputs:
        if (counter && myNumModOutputs) {
            // Each module claims a consecutive range: with the counter at 5 and 3 outputs, this
            // module gets 5 to 7 and the next one starts at 8. Without outputs, the first index is
            // left as it was.
            myFirstModOutput = *counter;
            *counter += myNumModOutputs;
        }
        break;
    case AM_Message_NumberModSlots:
        if (counter && myNumModSlots) {
            myFirstModSlot = *counter;
            *counter += myNumModSlots;
        }
        break;
    case AM_Message_CollectModOutputNames:
        if (inData)
            for (int i = 0; i < myNumModOutputs; ++i)
                getModOutputName(i, static_cast<ModSourceInfo *>(inData) + myFirstModOutput + i);
        break;
    case AM_Message_NumberModules:
        if (counter)
            myModuleIndex = (*counter)++;
        break;
    case AM_Message_RegisterModule:
        if (inData)
            static_cast<AM_AudioObject **>(inData)[myModuleIndex] = this;
        // A sender that does not offer the services leaves the present pointer in place.
        if (auto *services = dynamic_cast<AM_ModuleServices *>(inSender))
            myServices = services;
        break;
    case AM_Message_NumberSecondIndex:
        if (counter && (typeFlags & AM_Type_SecondIndex))
            mySecondIndex = (*counter)++;
        break;
    case AM_Message_FillSecondIndexTable:
        // The index is still -1 for modules without the second-index flag, and they must not write
        // to the table.
        if (inData && mySecondIndex >= 0)
            static_cast<int32_t *>(inData)[mySecondIndex] = myModuleIndex;
        break;
    case AM_Message_DataDiagnostics:
        dataDiagnostics();
        break;
    default:
        break;
    }
    AM_Object::receive(inSender, inMessage, inValue, inData);
}

bool AM_AudioObject::addAudioChild(AM_AudioObject *inChild) {
    if (!inChild)
        return false;
    addChild(inChild);
    // The child takes the group its parent has at this moment. The base setGroup does not pass a
    // later change on, so the parent's group should be set before children are added.
    inChild->setGroup(myGroup);
    return true;
}

// --- memory ------------------------------------------------------------------------------------

int AM_AudioObject::computeDataSizes() {
    // The rounded size is kept in 4-byte words for assignMemory: a request of 20 bytes becomes 32,
    // stored as 8 words. The returned total also covers the children and later siblings.
    int own = roundUp16OrZero(getDataSize());
    myDataWords = own / 4;
    int total = own;
    if (auto *child = firstChildObject())
        total += child->computeDataSizes();
    if (auto *next = nextSiblingObject())
        total += next->computeDataSizes();
    return total;
}

int AM_AudioObject::computeVoiceStateSizes() {
    int own = roundUp16OrZero(getVoiceStateSize());
    myVoiceStateWords = own / 4;
    int total = own;
    // The child's total is one voice of the whole child group, and this object needs a copy per
    // voice. With 32 own bytes, 48 for the children and 4 voices, the sum is 32 + 192 = 224; later
    // siblings are not multiplied.
    if (auto *child = firstChildObject())
        total += child->computeVoiceStateSizes() * myVoices;
    if (auto *next = nextSiblingObject())
        total += next->computeVoiceStateSizes();
    return total;
}

void AM_AudioObject::assignMemory(char *&ioVoicePool, char *&ioDataPool, AM_RenderContext *inContext) {
    myContext = inContext;
    myVoiceState = ioVoicePool;
    myData = ioDataPool;
    // The cursors advance by the stored word counts, so they match the computed totals only if the
    // size passes ran with the same sizes and voice count.
    ioVoicePool += myVoiceStateWords * 4;
    ioDataPool += myDataWords * 4;
    if (auto *child = firstChildObject()) {
        child->assignMemory(ioVoicePool, ioDataPool, inContext);
        if (myVoices > 1) {
            // The child call has already placed voice 0 of the whole child group and run its
            // initData, so setVoices can copy finished state to the other voices. The cursor then
            // skips those copies: with a stride of 48 and 4 voices, 48 bytes are already taken and
            // 144 more follow.
            int stride = child->computeVoiceStateSizes();
            child->setVoices(myVoices, stride);
            ioVoicePool += ((myVoices - 1) * stride) & ~3;
        }
    }
    if (auto *next = nextSiblingObject())
        next->assignMemory(ioVoicePool, ioDataPool, inContext);
    AM_DataGeneration::written(inContext);
    // Children and later siblings are initialised by now, but an enclosing object's setVoices
    // comes later. State written here for voice 0 is therefore what the other voices receive.
    initData(inContext);
}

void AM_AudioObject::setVoices(int inCount, int inStride) {
    AM_DataGeneration::written(myContext);
    // The stride must be stored before the copy loop, since voiceStateOf uses it. It spans one
    // voice of the whole group, so every module in the group has the same stride: with 48, voice 2
    // lies 96 bytes after voice 0.
    myVoiceStride = inStride & ~3;
    myVoiceCount = inCount;
    if (myVoiceState && myVoiceStateWords > 0 && inCount > 1)
        for (int v = 1; v < inCount; ++v)
            std::memcpy(voiceStateOf(v), myVoiceState, static_cast<size_t>(myVoiceStateWords) * 4);
    if (auto *child = firstChildObject())
        child->setVoices(inCount, inStride);
    if (auto *next = nextSiblingObject())
        next->setVoices(inCount, inStride);
    // Runs after the children and later siblings have their new count and stride.
    voicesChanged();
}

// Creates a record owned by this object when none was set, and grows the block on demand. Growing
// frees the old block and returns a zeroed one, so earlier contents are lost and pointers from
// earlier calls become invalid.
void *AM_AudioObject::getSharedMemory(int inSize) {
    if (inSize < 0)
        inSize = 0;
    if (!mySharedMemory)
        mySharedMemory = new SharedMemoryRecord{nullptr, 0, this};
    if (!mySharedMemory->block || inSize > mySharedMemory->size) {
        // A sharer that asks for more than the owner allocated gets the present block, which may
        // be smaller than requested or null.
        if (mySharedMemory->owner != this)
            return mySharedMemory->block; // another owner's block: never freed from here
        std::free(mySharedMemory->block);
        // A request for 0 bytes still allocates one, so that a successful call has a block to
        // return. If the allocation fails, the block stays null and the owner's next call tries
        // again.
        mySharedMemory->block = std::calloc(1, static_cast<size_t>(inSize > 0 ? inSize : 1));
        mySharedMemory->size = inSize;
    }
    return mySharedMemory->block;
}

void AM_AudioObject::setSharedMemory(SharedMemoryRecord *inRecord) {
    // The first record wins; a second one is logged and ignored. Since getSharedMemory creates a
    // record of its own, a shared one has to be set before that call.
    if (!mySharedMemory) {
        mySharedMemory = inRecord;
    } else if (inRecord) {
        AM_STD::debugLog("Duplicate Shared Memory Pointer ERROR in %s", static_cast<const char *>(myName));
    }
}

// --- parameters --------------------------------------------------------------------------------

ModuleTable AM_AudioObject::moduleTable() {
    return {};
}

const ParamInfo *AM_AudioObject::getParamInfo(int inIndex) {
    const ModuleRow *row = moduleTable().row(inIndex);
    return row ? &row->info : nullptr;
}

int AM_AudioObject::getValueNames(int inIndex, const ValueNameList **outFirst) {
    const ModuleRow *row = moduleTable().row(inIndex);
    if (!row || row->names.count <= 0)
        return 0;
    if (outFirst)
        *outFirst = row->names.first;
    return row->names.count;
}

void *AM_AudioObject::getParamValueAddress(int inIndex) {
    const ModuleTable table = moduleTable();
    const ModuleRow *row = table.row(inIndex);
    return row ? fieldAddress(row->field, table.ownBlock) : nullptr;
}

void *AM_AudioObject::fieldAddress(const RowField &inField, void *inOwnBlock) const {
    void *block = nullptr;
    switch (inField.block) {
    case RowBlock::kData:
        block = myData;
        break;
    case RowBlock::kVoice:
        block = myVoiceState;
        break;
    case RowBlock::kOwn:
        block = inOwnBlock;
        break;
    case RowBlock::kNone:
        break;
    }
    // The offset is added only to an existing block. Otherwise a field looked up before
    // assignMemory would give a small non-null address that callers would take for a real one.
    return block ? static_cast<char *>(block) + inField.offset : nullptr;
}

float AM_AudioObject::getParamValue(int inIndex) {
    void *address = getParamValueAddress(inIndex);
    if (!address)
        return 0.0f;
    const ParamInfo *info = getParamInfo(inIndex);
    // Integer rows are stored as int32, so their bits must be read as such before conversion.
    // Without a descriptor the value is read as a float.
    if (info && paramValueType(*info) == k_int)
        return static_cast<float>(*static_cast<int32_t *>(address));
    return *static_cast<float *>(address);
}

void AM_AudioObject::setParameter(int inIndex, float inValue) {
    // Nothing is set until the services are known, through registration or setServices. After that
    // the index is shifted to the global numbering: with base 40, own parameter 3 is 43.
    if (!myServices)
        return;
    myServices->setParameter(myParamBase + inIndex, inValue);
    myServices->callHost(1, myParamBase + inIndex);
}

// The recursive count includes later siblings as well as children, which is what the tree look-ups
// below subtract to step over a whole child group.
int AM_AudioObject::countParams(bool inRecursive) {
    int count = myNumParams;
    if (inRecursive) {
        if (auto *child = firstChildObject())
            count += child->countParams(true);
        if (auto *next = nextSiblingObject())
            count += next->countParams(true);
    }
    return count;
}

const ParamInfo *AM_AudioObject::getParamInfoInTree(int inIndex) {
    if (inIndex < 0)
        return nullptr;
    if (inIndex < myNumParams)
        return getParamInfo(inIndex);
    // With 4 own rows and 6 in the child group, index 12 becomes 8 for the children, who have no
    // such row, and then 2 for the next sibling.
    int rest = inIndex - myNumParams;
    if (auto *child = firstChildObject()) {
        if (const ParamInfo *info = child->getParamInfoInTree(rest))
            return info;
        // If the index did fall in the child group but its row gave no descriptor, the rest turns
        // negative here and the sibling's first check returns null, so no wrong row is found.
        rest -= child->countParams(true);
    }
    auto *next = nextSiblingObject();
    return next ? next->getParamInfoInTree(rest) : nullptr;
}

bool AM_AudioObject::getParamDescriptor(int inIndex, ParamInfo *outInfo) {
    if (inIndex < 0 || !outInfo)
        return false;
    if (inIndex < myNumParams) {
        const ParamInfo *info = getParamInfo(inIndex);
        // On failure outInfo is left untouched, since the copy happens only once a descriptor is
        // found.
        if (!info)
            return false;
        *outInfo = *info;
        // The static descriptor does not know where its module sits, so the copy gets the index
        // assigned by the module numbering.
        outInfo->moduleIndex = myModuleIndex;
        outInfo->indexInModule = inIndex;
        return true;
    }
    int rest = inIndex - myNumParams;
    if (auto *child = firstChildObject()) {
        if (child->getParamDescriptor(rest, outInfo))
            return true;
        rest -= child->countParams(true);
    }
    auto *next = nextSiblingObject();
    return next ? next->getParamDescriptor(rest, outInfo) : false;
}

void *AM_AudioObject::getParamValueAddressInTree(int inIndex) {
    if (inIndex < 0)
        return nullptr;
    if (inIndex < myNumParams)
        return getParamValueAddress(inIndex);
    int rest = inIndex - myNumParams;
    if (auto *child = firstChildObject()) {
        // Null can also mean a row without a value field. The search then goes on, but the rest
        // becomes negative and ends it at the next sibling.
        if (void *address = child->getParamValueAddressInTree(rest))
            return address;
        rest -= child->countParams(true);
    }
    auto *next = nextSiblingObject();
    return next ? next->getParamValueAddressInTree(rest) : nullptr;
}

void AM_AudioObject::randomize(float inAmount) {
    if (!myServices)
        return;
    for (int i = 0; i < myNumParams; ++i) {
        int global = myServices->findParameterIndex(myModuleIndex, i);
        if (global < 0)
            continue;
        const ParamInfo *info = myServices->getParameterInfo(global);
        if (!info || paramHasFlags(*info, ParamFlag::kHidden | ParamFlag::kDisplayOnly))
            continue;
        const uint32_t kind = paramValueType(*info);
        if (kind == k_int) {
            float chance = myServices->random(0.0f, 150.0f);
            // One draw decides between three outcomes. With an amount of 50, a draw of 30 takes a
            // new random value, 80 sets the current value again and 120 returns to the default.
            float value = chance > 100.0f ? info->defaultValue : myServices->getParameter(global);
            if (chance >= inAmount) {
                myServices->setParameter(global, value);
            } else {
                float drawn = myServices->random(info->minValue, info->maxValue);
                // Adding 0.5 before truncation rounds non-negative draws to the nearest integer:
                // 2.6 gives 3.
                myServices->setParameter(global, std::trunc(drawn + 0.5f));
            }
        } else if (kind == k_float) {
            float current = myServices->getParameter(global);
            float drawn = myServices->random(info->minValue, info->maxValue);
            // The amount is a percentage of the way to the drawn value: current 0.2, drawn 0.6 and
            // amount 25 give 0.2 + 0.25 * 0.4 = 0.3.
            myServices->setParameter(global, current + inAmount * 0.01f * (drawn - current));
        }
    }
}

// Called on one object, this also reaches its later siblings; randomize alone changes just the
// object's own parameters.
void AM_AudioObject::randomizeAll(float inAmount) {
    if (auto *child = firstChildObject())
        child->randomizeAll(inAmount);
    if (auto *next = nextSiblingObject())
        next->randomizeAll(inAmount);
    randomize(inAmount);
}

// --- processing --------------------------------------------------------------------------------

ModuleProcessFn AM_AudioObject::getProcessFunction(AM_RenderContext *) {
    // Callers can call the result without a null check.
    return &nullProcess;
}

void AM_AudioObject::resetAll(AM_RenderContext *inContext) {
    auto *child = firstChildObject();
    // An inactive object keeps its children out of the reset, but its own reset and those of its
    // later siblings still run.
    if (child && isActive(0))
        child->resetAll(inContext);
    if (auto *next = nextSiblingObject())
        next->resetAll(inContext);
    AM_DataGeneration::written(inContext);
    reset(inContext);
}

void AM_AudioObject::sendVoiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                                    AM_RenderContext *inContext) {
    // The chain is the one linked by collectVoiceModules, so that walk has to run before events
    // are sent.
    for (AM_AudioObject *module = this; module; module = module->myNextVoiceModule)
        module->voiceEvent(inVoice, inEvent, inVelocity, inPitch, inContext);
}

void AM_AudioObject::setSideChain(int inChannel) {
    AM_Console::print("%s SideChain: %d\n", myName, inChannel);
}

bool AM_AudioObject::isActive(int) {
    // This flag overrides the parent's state and the modulation check below.
    if (typeFlags & AM_Type_AlwaysActive)
        return true;
    if (auto *parent = parentObject())
        if (!parent->isActive(myModuleIndex))
            return false;
    if (!(typeFlags & AM_Type_ModSource))
        return true;
    if (!myContext)
        return false;
    // A modulation source counts as active when one of its rows is in use: first slot 8 with 3
    // slots checks rows 8, 9 and 10. A source without slots is inactive.
    for (int row = myFirstModSlot; row < myFirstModSlot + myNumModSlots; ++row)
        if (isSourceInUse(*myContext, row))
            return true;
    return false;
}

void AM_AudioObject::setAlwaysActive(bool inOn) {
    if (inOn)
        typeFlags |= AM_Type_AlwaysActive;
    else
        typeFlags &= ~AM_Type_AlwaysActive;
}

void AM_AudioObject::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    if (!outInfo)
        return;
    char text[64];
    // A single output carries the plain long name; several are numbered from 0, as in "Filter1 0"
    // and "Filter1 1".
    if (myNumModOutputs < 2)
        std::snprintf(text, sizeof text, "%s", longName());
    else
        std::snprintf(text, sizeof text, "%s %d", longName(), inOutput);
    copyToField(outInfo->name, sizeof outInfo->name, text);
    outInfo->flags = ModSourceKind::kGeneric;
    outInfo->one = 1;
}

// The slot moves along the chain as the address of its last, empty link. The caller's slot must
// start out null, because the loop below follows whatever it holds, and it stays unchanged when no
// receiver is found.
void AM_AudioObject::collectEventReceivers(AM_MidiEventList **ioSlot) {
    AM_MidiEventList **slot = ioSlot;
    for (AM_AudioObject *node = this; node; node = node->nextSiblingObject()) {
        if (node->typeFlags & AM_Type_EventReceiver) {
            *slot = node;
            // Clearing the link drops what an earlier collection left there, so the chain can be
            // rebuilt.
            node->myNextEventList = nullptr;
            slot = &node->myNextEventList;
        }
        if (auto *child = node->firstChildObject()) {
            child->collectEventReceivers(slot);
            // The child walk moved its own copy of the slot, so this one has to catch up to the
            // new end; otherwise the next receiver would overwrite the children's links.
            while (*slot)
                slot = &(*slot)->myNextEventList;
        }
    }
}

// Works like collectEventReceivers but through a separate link, so one module can be in both
// chains. The caller's slot must be null here too.
void AM_AudioObject::collectVoiceModules(AM_AudioObject **ioSlot) {
    AM_AudioObject **slot = ioSlot;
    for (AM_AudioObject *node = this; node; node = node->nextSiblingObject()) {
        if (node->typeFlags & AM_Type_PerVoice) {
            *slot = node;
            node->myNextVoiceModule = nullptr;
            slot = &node->myNextVoiceModule;
        }
        if (auto *child = node->firstChildObject()) {
            child->collectVoiceModules(slot);
            while (*slot)
                slot = &(*slot)->myNextVoiceModule;
        }
    }
}

// --- look-ups and diagnostics ------------------------------------------------------------------

AM_AudioObject *AM_AudioObject::findByName(const char *inName) {
    if (!inName)
        return nullptr;
    for (AM_AudioObject *node = this; node; node = node->nextSiblingObject()) {
        // The whole stored name is compared, including the short part and colon. Names are cut to
        // 31 characters, so a longer search text never matches.
        if (std::strcmp(node->myName, inName) == 0)
            return node;
        if (auto *child = node->firstChildObject())
            if (AM_AudioObject *found = child->findByName(inName))
                return found;
    }
    return nullptr;
}

AM_AudioObject *AM_AudioObject::findByModuleIndex(int inIndex) {
    for (AM_AudioObject *node = this; node; node = node->nextSiblingObject()) {
        // The index starts at 0, so the result is meaningful only after the modules have been
        // numbered.
        if (node->myModuleIndex == inIndex)
            return node;
        if (auto *child = node->firstChildObject())
            if (AM_AudioObject *found = child->findByModuleIndex(inIndex))
                return found;
    }
    return nullptr;
}

void AM_AudioObject::dataDiagnostics() {
    static const char kLine[] = "--------------------------------------------------------------------";
    AM_Console::print("\n%s\n", kLine);
    AM_Console::print("DataDiagnostics Object %s:\n", getName());
    AM_Console::print("%s\n\n", kLine);
}

void AM_AudioObject::printTestValue(const char *inLabel) {
    if (!myTestValue) {
        AM_Console::print("#TEST# NULL @ %s - (%s)\n", inLabel, myName);
        return;
    }
    float value = *myTestValue;
    // Zero and NaN print nothing, which keeps silent stretches out of the console. The value was
    // read once above, so the check and the printed number agree.
    if (value != 0.0f && !std::isnan(value))
        AM_Console::print("#TEST# %f @ %s - (%s)\n", value, inLabel, myName);
}
