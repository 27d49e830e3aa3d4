/*
 * Runs a chain of child audio modules as one module. initData() lays out one routing entry per
 * child in the circuit's data block, and the static process functions walk those entries for a run
 * of chunks. Before the walk the circuit smooths its four controller rows and applies matrix
 * modulation to stored parameter values, which it puts back afterwards. Switching a child changes
 * an on flag and a fade counter in its entry, and the process path then carries out the crossfade.
 * Children have to be added before the block is sized, because its layout follows from the counts
 * that addAudioChild() keeps.
 */
#include "AudioModulesFrame/modules/AM_CircuitObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ParamValueStore.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "foundation/AM_Console.h"

namespace {

// A row's position is its parameter index. getParamValueAddress() pairs the rows in this order
// with output, random and randomize, and parameterChanged() tests for index 2, so a new order must
// be carried into both.
constexpr ParamInfo kCircuitRows[AM_CircuitObject::kBaseParams] = {
    paramRow(0, {.key = "CcOp",
                 .name = "Output",
                 .type = k_float,
                 .min = 0,
                 .max = 200,
                 .def = 100,
                 .flags = ParamFlag::kContinuous | ParamFlag::kRamped | ParamFlag::kAutomatable}),
    paramRow(1, {.key = "RnDm",
                 .name = "Random",
                 .type = k_float,
                 .min = 0,
                 .max = 100,
                 .def = 10,
                 .flags = ParamFlag::kContinuous | ParamFlag::kRamped | ParamFlag::kDisplayOnly}),
    paramRow(2, {.key = "RnDmB",
                 .name = "Randomize",
                 .type = k_int,
                 .max = 1,
                 .flags = ParamFlag::kNotify | ParamFlag::kDisplayOnly | ParamFlag::kPresetChange}),
};

// The on/off row of a switchable child at routing entry inEntry; the key is '#' and the child's
// short name cut to six characters.
ParamInfo activeRow(int inEntry, const char *inChildName) {
    char key[kParamKeyLength + 1] = "#";
    // Only the part before a colon counts as the short name. One place of the key is already taken
    // by '#', so "Reverb2:x" gives "#Reverb" and the long name "Active #Reverb".
    const size_t length = std::min<size_t>(std::strcspn(inChildName, ":"), kParamKeyLength - 1);
    std::memcpy(key + 1, inChildName, length);
    key[length + 1] = 0;
    char name[kParamLongNameLength + 1];
    std::snprintf(name, sizeof name, "Active %s", key);
    return paramRow(inEntry,
                    {.key = key,
                     .name = name,
                     .type = k_int,
                     .max = 1,
                     .def = 1,
                     .flags = ParamFlag::kAutomatable | ParamFlag::kNotify | ParamFlag::kModuleSwitch});
}

constexpr int kMaxFadeChannels = 32;
// A full fade counter times this step is 1, so the counter converts directly into a crossfade
// weight.
constexpr float kFadeStep = 1.0f / ModuleEntryFlag::kFadeSteps; // 0.0019569471

// Rows lie one after another in a single array, and the row number is widened before the
// multiplication. Nothing is checked here: callers make sure that controlValues is set.
float *controlRow(AM_RenderContext *inContext, int inRow) {
    return inContext->controlValues + static_cast<ptrdiff_t>(inRow) * kControlValuesPerBlock;
}

// Moves each controller from its current value towards its target in a straight line and writes
// four control values per chunk. The position and slope are kept in the voice state, so a ramp
// goes on across calls. A controller that has reached its target is skipped and its row is left as
// it is.
void smoothControllers(int inStart, int inCount, CircuitVoiceState &ioState, int inFirstRow,
                       AM_RenderContext *inContext) {
    for (int k = 0; k < 4; ++k) {
        float target = ioState.target[k], current = ioState.current[k], slope = ioState.slope[k];
        if (target == current)
            continue;
        if (slope == 0.0f) {
            // Larger jumps get a much steeper slope. A distance of 0.05 gives d = 0.5 and 2.4
            // units per second, about 21 ms in all; a distance of 0.5 gives d = 0.275 and about 79
            // units per second, about 6 ms.
            float d = (1.05f - std::fabs(target - current)) * 0.5f;
            slope = inContext->inverseSampleRate * 12.0f * (target - current) / (d * d);
        }
        float end = current + 4.0f * static_cast<float>(inCount) * slope;
        // If the ramp would pass its target within this run, the whole run is written at the
        // target instead, so no value overshoots. The finite test covers a distance of exactly
        // 1.05, where d is 0 and the division yields infinity.
        if (!std::isfinite(slope) || (slope > 0 && end > target) || (slope < 0 && end < target) ||
            slope == 0.0f) {
            slope = 0.0f;
            current = target;
        }
        float *row = controlRow(inContext, inFirstRow + k);
        for (int chunk = 0; chunk < inCount; ++chunk) {
            float *out = row + inStart * 4 + chunk * 4;
            if (slope == 0.0f) {
                out[0] = out[1] = out[2] = out[3] = current;
                continue;
            }
            out[0] = current + slope;
            out[1] = current + 2.0f * slope;
            out[2] = current + 3.0f * slope;
            out[3] = current + 4.0f * slope;
            current = out[3];
        }
        ioState.current[k] = current;
        ioState.slope[k] = slope;
    }
}

} // namespace

// Flips an entry's on state and starts or reverses its fade. Returns false when the state is
// already the wanted one, so a repeated value neither restarts a fade nor makes parameterChanged()
// reset the child.
bool switchRoutingEntry(ModuleProcessContext &ioEntry, bool inOn) {
    if (ioEntry.isOn() == inOn)
        return false;
    AM_CircuitObject::routingChanged();
    // Taking the complement keeps the gain continuous when a fade is reversed. With 511 steps, a
    // fade-out at 200 has gain 200/511; switched on again, it gets counter 311 and the fade-in
    // gain 1 - 311/511, which is the same. With no fade running, the counter starts full.
    int32_t counter = ModuleEntryFlag::kFadeSteps - ioEntry.fadeCounter();
    ioEntry.flags = (ioEntry.flags & ~(ModuleEntryFlag::kFadeMask | ModuleEntryFlag::kOn)) |
                    (counter << ModuleEntryFlag::kFadeShift) | (inOn ? ModuleEntryFlag::kOn : 0);
    return true;
}

AM_CircuitObject::AM_CircuitObject(AM_AudioMan *inAudioMan, const char *inName, int inChannels,
                                   int inChannelOffset)
    : AM_AudioObject(inAudioMan, inName), myChannels(inChannels) {
    setup(AM_Type_EventReceiver | AM_Type_SecondIndex, kBaseParams, inChannels, 4, 4);
    myChannelOffset = inChannelOffset;
}

AM_CircuitObject::~AM_CircuitObject() = default;

// Drops the circuit's own rows, so that parameter numbering begins with the child switches. It has
// to run before initData(), which copies as many fixed rows as myOwnParamCount says.
void AM_CircuitObject::removeOwnParams() {
    myNumParams -= myOwnParamCount;
    myOwnParamCount = 0;
}

bool AM_CircuitObject::hasChannelsFor(AM_AudioObject *inChild) const {
    if (inChild->getNumChannels() <= myChannels)
        return true;
    AM_Console::print("CIRCUIT ERROR: AudioObject %s needs more Channels than available!\n",
                      inChild->getName());
    return false;
}

// Refuses a null child or one with more channels than the circuit has. The counts raised here set
// the size of the data block and the positions inside it, so they must not change once the block
// has been laid out.
bool AM_CircuitObject::addAudioChild(AM_AudioObject *inChild) {
    if (!inChild || !hasChannelsFor(inChild))
        return false;
    AM_AudioObject::addAudioChild(inChild);
    ++myEntryCount;
    if (inChild->typeFlags & AM_Type_Switchable) {
        ++myNumParams;
        ++myActiveParamCount;
    }
    return true;
}

int AM_CircuitObject::getDataSize() {
    return kHeadBytes + myActiveParamCount * static_cast<int>(sizeof(CircuitActivePair)) +
           myEntryCount * static_cast<int>(sizeof(ModuleProcessContext) + sizeof(int32_t));
}

// Finds the extra block that dataSizeWith() reserves behind the routing tables. The size sum and
// the rounding up to 16 bytes, for example 100 to 112, must stay the same in both places, or the
// block would overlap the tables or run past the end.
void *AM_CircuitObject::ownBlock() const {
    if (!myData)
        return nullptr;
    const int routingBytes = kHeadBytes + myActiveParamCount * static_cast<int>(sizeof(CircuitActivePair)) +
                             myEntryCount * static_cast<int>(sizeof(ModuleProcessContext) + sizeof(int32_t));
    return static_cast<char *>(myData) + ((routingBytes + 15) & ~15);
}

int AM_CircuitObject::dataSizeWith(int inBytes) {
    // The qualified call takes this class's own size even when a derived class overrides
    // getDataSize(), so an override can call this function without recursing.
    return ((AM_CircuitObject::getDataSize() + 15) & ~15) + inBytes;
}

// Fills in the name and flags of an output from the caller's parallel tables. An index outside
// them gets a numbered name built from the long name, so the record is complete either way.
void AM_CircuitObject::describeOutput(int inOutput, ModSourceInfo *outInfo, const char *const *inNames,
                                      const int32_t *inFlags, int inCount) {
    if (!outInfo)
        return;
    if (inOutput >= 0 && inOutput < inCount) {
        copyToField(outInfo->name, sizeof outInfo->name, inNames[inOutput]);
        outInfo->flags = inFlags[inOutput];
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%s %d", longName(), inOutput);
        copyToField(outInfo->name, sizeof outInfo->name, text);
        outInfo->flags = 0xa0000;
    }
    outInfo->one = 1;
}

void AM_CircuitObject::sendVoiceEventTo(AM_RenderContext *inContext, int inVoice, int inEvent,
                                        float inVelocity, float inPitch) {
    // A null context falls back to the stored one. If neither leads to voice modules, the event is
    // dropped without a message.
    AM_RenderContext *context = inContext ? inContext : myContext;
    if (context && context->voiceModules)
        context->voiceModules->sendVoiceEvent(inVoice, inEvent, inVelocity, inPitch, context);
}

// Builds the routing tables inside myData, which must already be allocated with at least
// getDataSize() bytes. The order is head, switch pairs, entries, run order and then the tail, each
// starting where the one before it ends.
void AM_CircuitObject::initData(AM_RenderContext *inContext) {
    myRenderContext = inContext;
    myParamRows.assign(kCircuitRows, kCircuitRows + myOwnParamCount);

    char *base = static_cast<char *>(myData);
    CircuitData *data = circuitData();
    data->activePairs = reinterpret_cast<CircuitActivePair *>(base + kHeadBytes);
    data->entries = reinterpret_cast<ModuleProcessContext *>(data->activePairs + myActiveParamCount);
    data->runOrder = reinterpret_cast<int32_t *>(data->entries + myEntryCount);
    data->tail = data->runOrder + myEntryCount;
    data->firstControlRow = myFirstModSlot;
    data->secondIndex = mySecondIndex;
    data->entryCount = data->runCount = myEntryCount;
    routingChanged();

    int i = 0, k = 0;
    // i counts all children while k counts only the switchable ones. With a switchable, a fixed
    // and another switchable child, the pairs point to entries 0 and 2. The parameter rows are
    // appended in the same order, so row myOwnParamCount + k belongs to pair k.
    for (AM_AudioObject *child = firstChildObject(); child && i < myEntryCount;
         child = child->nextSiblingObject(), ++i) {
        data->runOrder[i] = i;
        ModuleProcessContext &entry = data->entries[i];
        entry = {};
        entry.voiceState = child->getVoiceState();
        entry.data = child->getData();
        entry.object = child;
        entry.process = child->getProcessFunction(inContext);
        // runChildren() calls this pointer without a null test, so a child that has no process
        // function gets one that can be called.
        if (!entry.process)
            entry.process = &nullProcess;
        // Input and output share one channel offset, so each child works in place on what the
        // child before it left in the pool.
        entry.inputChannel = entry.outputChannel = static_cast<uint8_t>(myChannelOffset);
        entry.flags = ModuleEntryFlag::kOn | ModuleEntryFlag::kSetUp;
        markUnreadRest(entry, *child);
        if ((child->typeFlags & AM_Type_Switchable) && k < myActiveParamCount) {
            data->activePairs[k] = {0, i};
            myParamRows.push_back(activeRow(i, child->getName()));
            ++k;
        }
    }
}

// The word and bits of sourcesInUse that tell whether a module that rests when unread runs: every
// output's bit, all in one word, or no rest at all.
void AM_CircuitObject::markUnreadRest(ModuleProcessContext &ioEntry, AM_AudioObject &inChild) {
    ioEntry.sourceWord = 0;
    ioEntry.sourceBits = 0;
    const int first = inChild.getFirstModOutput(), count = inChild.getNumModOutputs();
    if (!inChild.restsWhenUnread() || first < 1 || count < 1)
        return;
    // Sources 1 to 23 belong to the first word and 24 to 46 to the second, each starting at bit 0.
    // Outputs 22 and 23 set bits 21 and 22 of the first word; outputs 22 to 24 would straddle, so
    // that module never rests.
    const int word = first <= 23 ? 0 : 1, base = word == 0 ? 1 : 24;
    const int last = first + count - 1;
    if (last > (word == 0 ? 23 : 46))
        return; // straddles the words or lies past what the masks show
    for (int source = first; source <= last; ++source)
        ioEntry.sourceBits |= 1u << (source - base);
    // Stored one higher than the word's index, because 0 already stands for a module that does not
    // rest.
    ioEntry.sourceWord = static_cast<uint8_t>(word + 1);
}

// Copies the run order without the entries that rest unread and returns how many are left. Entries
// that are switched off stay in the list, so the caller still has to test for them. outOrder needs
// room for runCount indices.
int AM_CircuitObject::liveOrder(const CircuitData &inData, const AM_RenderContext &inContext,
                                int32_t *outOrder) {
    int live = 0;
    for (int i = 0; i < inData.runCount; ++i) {
        const int index = inData.runOrder[i];
        if (!restsUnread(inData.entries[index], inContext))
            outOrder[live++] = index;
    }
    return live;
}

// Splits the index into bands: own rows, child switches, then the base class, which counts from 0
// again. With three own rows and two switches, index 4 is the second switch and index 5 becomes
// index 0 of the base class.
const ParamInfo *AM_CircuitObject::getParamInfo(int inIndex) {
    if (inIndex < 0)
        return nullptr;
    if (inIndex >= activeCount())
        return AM_AudioObject::getParamInfo(inIndex - activeCount());
    // The rows exist once initData() has run. Until then only the fixed rows can be described, and
    // a switch index gives null.
    if (!myParamRows.empty())
        return inIndex < static_cast<int>(myParamRows.size()) ? &myParamRows[static_cast<size_t>(inIndex)]
                                                              : nullptr;
    return inIndex < myOwnParamCount ? &kCircuitRows[inIndex] : nullptr;
}

int AM_CircuitObject::getValueNames(int inIndex, const ValueNameList **outFirst) {
    return inIndex >= activeCount() ? AM_AudioObject::getValueNames(inIndex - activeCount(), outFirst) : 0;
}

// Uses the same index bands as getParamInfo(). The addresses point into the data block, so there
// are none until the block exists.
void *AM_CircuitObject::getParamValueAddress(int inIndex) {
    CircuitData *data = circuitData();
    if (!data || inIndex < 0)
        return nullptr;
    if (inIndex >= activeCount())
        return AM_AudioObject::getParamValueAddress(inIndex - activeCount());
    if (inIndex < myOwnParamCount) {
        void *base[kBaseParams] = {&data->output, &data->random, &data->randomize};
        return base[inIndex];
    }
    int k = inIndex - myOwnParamCount;
    return k < myActiveParamCount ? &data->activePairs[k].value : nullptr;
}

// Acts on values already stored in the data block; ioValue itself is not read. An own parameter
// matters only when Randomize is nonzero, and a later index is taken as the switch of a child.
void AM_CircuitObject::parameterChanged(int inIndex, float &ioValue, float inRate) {
    CircuitData *data = circuitData();
    if (!data || inIndex < 0)
        return;
    if (inIndex < myOwnParamCount) {
        if (inIndex == 2 && data->randomize != 0) {
            AM_Console::print("randomizing...\n");
            // The circuit's own subtree only: its later siblings are not part of it.
            if (auto *child = firstChildObject())
                child->randomizeAll(data->random);
            randomize(data->random);
        }
        return;
    }
    int k = inIndex - myOwnParamCount;
    if (k >= myActiveParamCount) {
        AM_Console::print("FATAL ERROR: AM_CircuitObject got bypass info for non-existing Module\n");
        return;
    }
    const CircuitActivePair &pair = data->activePairs[k];
    if (pair.entry < 0 || pair.entry >= data->entryCount)
        return;
    ModuleProcessContext &entry = data->entries[pair.entry];
    const bool on = pair.value != 0;
    if (switchRoutingEntry(entry, on) && entry.object) {
        if (on) {
            // The child is reset before it is told that it is live, so it does not resume from the
            // state it had when it was switched off.
            entry.object->reset(myRenderContext);
            // A fade-out that is just starting leaves the counter above 0, and runCircuitChild()
            // reports the end later. The counter is 0 here only when a fade-in is taken back
            // before any of it was processed, and then no fade is left to report it.
            entry.object->liveChanged(true);
        } else if (entry.fadeCounter() == 0) {
            entry.object->liveChanged(false); // otherwise when its fade-out ends
        }
    }
}

// Fetches the children's process functions again when the routing is refreshed. With inData set,
// only entries with that data pointer are updated; with null, all of them are. The message goes on
// to the base class in either case.
void AM_CircuitObject::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    CircuitData *data = circuitData();
    if (inMessage == AM_Message_RefreshRouting && data && data->entries) {
        routingChanged();
        for (int i = 0; i < data->entryCount; ++i) {
            ModuleProcessContext &entry = data->entries[i];
            if (entry.object && (!inData || entry.data == inData)) {
                ModuleProcessFn process = entry.object->getProcessFunction(myRenderContext);
                entry.process = process ? process : &nullProcess;
            }
        }
    }
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

ModuleProcessFn AM_CircuitObject::getProcessFunction(AM_RenderContext *) {
    // Variant 0 selects the traced version, and any other value selects the plain one.
    return myProcessVariant == 0 ? &circuitProcessTraced : &circuitProcess;
}

void AM_CircuitObject::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    if (!outInfo)
        return;
    // These names follow the order of the controller slots that receiveEvent() fills and
    // smoothControllers() writes, so the index of an output is also its row offset from the first
    // control row.
    static const char *const kNames[4] = {"ModWhl", "PitchW", "Breath", "Xpress"};
    static const int32_t kKinds[4] = {ModSourceKind::kModWheel, ModSourceKind::kPitchWheel,
                                      ModSourceKind::kBreath, ModSourceKind::kBreath};
    if (inOutput >= 0 && inOutput < 4) {
        copyToField(outInfo->name, sizeof outInfo->name, kNames[inOutput]);
        outInfo->flags = kKinds[inOutput];
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%s %d", getName(), inOutput);
        copyToField(outInfo->name, sizeof outInfo->name, text);
        outInfo->flags = ModSourceKind::kGeneric;
    }
    outInfo->one = 1;
}

// A circuit that has its own rows leaves them alone, so randomizing the children does not alter
// Output or the Random amount itself. Only a circuit without them passes the call to the base
// class.
void AM_CircuitObject::randomize(float inAmount) {
    if (myOwnParamCount == 0)
        AM_AudioObject::randomize(inAmount);
}

// Asks upwards first: when an enclosing circuit reports this one as inactive, everything in it is
// inactive too. Index 0 and the circuit's own index return that answer; other indices are looked
// up among the direct entries, and an unknown one counts as inactive.
bool AM_CircuitObject::isActive(int inModuleIndex) {
    auto *parent = parentObject();
    bool verdict = parent ? parent->isActive(myModuleIndex) : true;
    if (!verdict || inModuleIndex == 0 || inModuleIndex == myModuleIndex)
        return verdict;
    CircuitData *data = circuitData();
    if (!data || !data->entries)
        return false;
    for (int i = 0; i < data->runCount; ++i) {
        const ModuleProcessContext &entry = data->entries[data->runOrder[i]];
        if (entry.object && entry.object->getModuleIndex() == inModuleIndex)
            return entry.isOn();
    }
    return false;
}

void AM_CircuitObject::receiveEvent(int32_t inType, int32_t inData, float inValue, float, int32_t) {
    auto *state = static_cast<CircuitVoiceState *>(myVoiceState);
    if (!state)
        return;
    // Event type 3 goes to slot 0 and type 2 to slot 1. Type 1 is used only with controller number
    // 2 (breath) or 11 (expression), and anything else is ignored.
    int k = -1;
    if (inType == 3)
        k = 0;
    else if (inType == 2)
        k = 1;
    else if (inType == 1 && inData == 2)
        k = 2;
    else if (inType == 1 && inData == 11)
        k = 3;
    if (k < 0)
        return;
    state->target[k] = inValue;
    // smoothControllers() works out a slope only when it finds 0, so clearing it makes the ramp
    // start afresh from the current value towards the new target.
    state->slope[k] = 0.0f;
}

// Searches all entries rather than the run order, so a child is found even if it is not in the
// order at present. Null means that the tables do not exist or the object is not a direct child.
ModuleProcessContext *AM_CircuitObject::entryOf(AM_AudioObject *inChild) const {
    CircuitData *data = circuitData();
    if (!data || !data->entries)
        return nullptr;
    for (int i = 0; i < data->entryCount; ++i)
        if (data->entries[i].object == inChild)
            return &data->entries[i];
    return nullptr;
}

// --- processing --------------------------------------------------------------------------------

// Neither apply nor restore moves the data count (AM_DataGeneration.h): a slot is restored by the
// circuit nearest above its target, so a slot onto a module a voice circuit hands its groups (its
// own children and its grid's cells) is restored by that circuit or its grid, and while it is listed
// there the voice circuit forms no groups at all. The first group after it leaves the list is
// therefore never marked kept, whichever circuit applied it.
void AM_CircuitObject::applyMatrixSlots(int inSecondIndex, int inStart, int inCount,
                                        AM_RenderContext *inContext) {
    const int slots = inContext->matrixSlotCount;
    if (slots <= 0 || !inContext->matrix || !inContext->applyCounts || !inContext->applyLists ||
        inSecondIndex < 0 || inSecondIndex >= inContext->circuitCount || !inContext->controlValues)
        return;
    // The last control value of this run stands for all of it: start 2 and count 3 give position
    // 19 in the row. The run must not be empty at start 0, where the position would be -1.
    const int p = (inStart + inCount) * 4 - 1;
    const int count = std::min(inContext->applyCounts[inSecondIndex], slots);
    const int32_t *list = inContext->applyLists + static_cast<ptrdiff_t>(inSecondIndex) * slots;
    for (int i = 0; i < count; ++i) {
        if (list[i] < 0 || list[i] >= slots)
            continue;
        AM_MatrixRecord &record = inContext->matrix[list[i]];
        if (!record.target)
            continue;
        // Stored values, which other threads read: loaded and stored the way the value store does.
        float value = AM_ParamValueStore::loadFloatAt(record.target);
        record.savedValue = value;
        // Row 0 means that no second source scales the slot. Otherwise viaDepth is a percentage:
        // at 50, a via value of 0 halves the modulation and a value of 1 leaves it whole.
        float via = record.viaRow != 0 ? record.viaDepth * 0.01f : 0.0f;
        float viaValue = record.viaRow != 0 ? controlRow(inContext, record.viaRow)[p] : 0.0f;
        value += record.scale * record.amount * (1.0f - via + via * viaValue) *
                 controlRow(inContext, record.sourceRow)[p];
        value = std::clamp(value, record.minimum, record.maximum);
        AM_ParamValueStore::storeFloatAt(record.target, value);
        // Kept so that restoreMatrixSlots() can tell its own modulated value from one that was
        // stored by someone else in the meantime.
        record.writtenValue = value;
        record.applied = 1;
    }
}

void AM_CircuitObject::restoreMatrixSlots(int inSecondIndex, AM_RenderContext *inContext) {
    const int slots = inContext->matrixSlotCount;
    if (slots <= 0 || !inContext->matrix || !inContext->restoreCounts || !inContext->restoreLists ||
        inSecondIndex < 0 || inSecondIndex >= inContext->circuitCount)
        return;
    const int count = std::min(inContext->restoreCounts[inSecondIndex], slots);
    const int32_t *list = inContext->restoreLists + static_cast<ptrdiff_t>(inSecondIndex) * slots;
    // Runs backwards because slots on the same target stack up. If the first saves 10 and writes
    // 12, and the second saves 12 and writes 15, going back gives 12 and then 10. Forwards, the
    // first would find 15 instead of its 12, and 12 would remain.
    for (int i = count - 1; i >= 0; --i) {
        if (list[i] < 0 || list[i] >= slots)
            continue;
        AM_MatrixRecord &record = inContext->matrix[list[i]];
        // A target that no longer holds the written value was changed during the run, and that
        // newer value is kept. The applied mark is cleared regardless, so a slot is not restored
        // twice.
        if (record.target && record.applied == 1 &&
            AM_ParamValueStore::loadFloatAt(record.target) == record.writtenValue)
            AM_ParamValueStore::storeFloatAt(record.target, record.savedValue);
        record.applied = 0;
    }
}

// Runs one child whose fade is under way and blends its output with the signal that went in. The
// input has to be copied first, because a child working in place overwrites it. Channels beyond
// kMaxFadeChannels are not blended.
void AM_CircuitObject::runCircuitChild(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                       AM_RenderContext *inContext) {
    const int n = *inCount;
    const int channels = std::min(inEntry->object ? inEntry->object->getNumChannels() : 0, kMaxFadeChannels);
    const int first = kChunkSamples * *inStart, samples = kChunkSamples * n;
    // The dry signal lives on this frame, so a fade nested inside a fading child keeps its own.
    float dry[kMaxFadeChannels][kBlockSamples];
    for (int c = 0; c < channels; ++c)
        std::memcpy(&dry[c][first],
                    inContext->audioPool + (inEntry->inputChannel + c) * kBlockSamples + first,
                    sizeof(float) * static_cast<size_t>(samples));
    if (inEntry->process)
        inEntry->process(inStart, inCount, inEntry, inContext);

    const int before = inEntry->fadeCounter();
    // The counter falls by one per chunk and stops at 0. From 511, a run of 8 chunks leads to 503,
    // so the fade-out gain goes from 1 to about 0.984, spread evenly over the samples, while a
    // fade-in rises from 0 to about 0.016.
    const int after = std::max(before - n, 0);
    const float e = static_cast<float>(before) * kFadeStep;
    const bool fadingIn = inEntry->isOn();
    float increment = (static_cast<float>(after) * kFadeStep - e) / static_cast<float>(samples);
    if (fadingIn)
        increment = -increment;
    for (int c = 0; c < channels; ++c) {
        float gain = fadingIn ? 1.0f - e : e;
        float *out = inContext->audioPool + (inEntry->outputChannel + c) * kBlockSamples + first;
        for (int s = 0; s < samples; ++s) {
            out[s] = (out[s] - dry[c][first + s]) * gain + dry[c][first + s];
            gain += increment;
        }
    }
    inEntry->flags = (inEntry->flags & ~ModuleEntryFlag::kFadeMask) | (after << ModuleEntryFlag::kFadeShift);
    // What the routing's readers keep asks only whether a fade runs: its start is counted where it
    // is switched, its end here.
    if (after == 0)
        routingChanged();
    if (after == 0 && !fadingIn && inEntry->object)
        inEntry->object->liveChanged(false); // its last call until it is switched on again
}

// The order matters: controllers are smoothed first so that matrix slots can read fresh rows, the
// slots are applied before the children read their parameters, and the stored values return only
// after the last child has run.
void AM_CircuitObject::circuitProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                      AM_RenderContext *inContext) {
    auto *data = static_cast<CircuitData *>(inEntry->data);
    auto *state = static_cast<CircuitVoiceState *>(inEntry->voiceState);
    if (state && data->firstControlRow > 0 && inContext->controlValues)
        smoothControllers(*inStart, *inCount, *state, data->firstControlRow, inContext);
    applyMatrix(data->secondIndex, *inStart, *inCount, inContext);
    runChildren(inStart, inCount, data, inContext);
    restoreMatrix(data->secondIndex, inContext);
}

void AM_CircuitObject::runChildren(int *inStart, int *inCount, CircuitData *inData,
                                   AM_RenderContext *inContext) {
    for (int i = 0; i < inData->runCount; ++i) {
        ModuleProcessContext *entry = &inData->entries[inData->runOrder[i]];
        // A fading child runs even if nobody reads its outputs, since its fade must reach the end.
        // One that is off with no fade left is skipped, which leaves the signal in the pool
        // untouched, just as the fade-out ended.
        if (entry->fadeCounter() != 0)
            runCircuitChild(inStart, inCount, entry, inContext);
        else if (entry->isOn() && !restsUnread(*entry, *inContext))
            entry->process(inStart, inCount, entry, inContext);
    }
}

// Has the same signature as circuitProcess(), so either can serve as the entry's process function.
// The traces enclose the whole run, including the restoring of the matrix values.
void AM_CircuitObject::circuitProcessTraced(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                            AM_RenderContext *inContext) {
    if (inEntry->object)
        inEntry->object->trace("in", inContext);
    circuitProcess(inStart, inCount, inEntry, inContext);
    if (inEntry->object)
        inEntry->object->trace("out", inContext);
}
