/*
 * Turns MIDI controller messages into parameter changes through a list of assignments, which is
 * learned from incoming messages or read from a text file. processMidiController passes a message
 * on as an event, lets an armed learn add an assignment, then offers the message to the list;
 * mapAssignment picks target and mode, and applyMode computes the new value. List and pages sit in
 * a store behind a reader and writer state: the message path tries once and moves on, while
 * unlearning, reading and formatting the map wait for their turn. Learning and unlearning raise a
 * save flag that takeSaveRequest hands out once.
 */
#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "AM_Files/AM_FileService.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_LineReader.h"
#include "foundation/AM_STD.h"

const char kMidiModeNames[AM_MidiMode::kCount][32] = {
    "none", "normal",     "integer",       "fine",     "octaves",   "semitone", "fineSelected",
    "page", "pageUpDown", "pageLeftRight", "pageLeft", "pageRight", "pageUp",   "pageDown"};
const char kMidiTypeNames[AM_MidiType::kCount][32] = {"Encoder127", "Encoder64", "Continuous7bit",
                                                      "Continuous14bit"};

namespace {

// These factors bring a 7-bit value (0 to 127) and a 14-bit position (0 to 16383) to the range 0
// to 1.
constexpr float kOneBy127 = 0.007874016f;
constexpr float kOneBy16383 = 0.00006103888f;
constexpr int kMaxLine = 127; // map file lines are read up to this many characters
constexpr int kFormatLine = 320;

// A number outside the table gets the first name, so a saved line carries a name that tableIndex
// finds again.
const char *modeName(int inMode) {
    return inMode >= 0 && inMode < AM_MidiMode::kCount ? kMidiModeNames[inMode] : kMidiModeNames[0];
}
const char *typeName(int inType) {
    return inType >= 0 && inType < AM_MidiType::kCount ? kMidiTypeNames[inType] : kMidiTypeNames[0];
}

// The match is exact, upper and lower case included. An unknown name becomes index 0, which is
// "none" for a mode and "Encoder127" for a type.
template <int N> int tableIndex(const char (&inTable)[N][32], const char *inName) {
    for (int i = 0; i < N; ++i)
        if (std::strcmp(inTable[i], inName) == 0)
            return i;
    return 0;
}

// A fixed name field as a terminated text, whether or not the field holds a terminator.
template <size_t N> void copyField(char (&outText)[N + 1], const char (&inField)[N]) {
    std::memcpy(outText, inField, N);
    outText[N] = 0;
}

bool sameAssignment(const MidiControllerEntry &inA, const MidiControllerEntry &inB) {
    return inA.channel == inB.channel && inA.controller == inB.controller && inA.parameter == inB.parameter &&
           inA.mode == inB.mode && inA.page == inB.page && inA.type == inB.type &&
           inA.pageBound == inB.pageBound;
}

// Encoders report a movement to add to the current value; the other two types report a position.
bool isRelative(int inType) {
    return inType == AM_MidiType::kEncoder127 || inType == AM_MidiType::kEncoder64;
}

} // namespace

// --- access ------------------------------------------------------------------------------------

bool AM_MidiMapAccess::tryRead() {
    // Counting in and looking at the writer bit are one atomic step, so no writer can slip in
    // between. A refused reader takes its count back at once.
    const int32_t before = myState.fetch_add(1, std::memory_order_acquire);
    if ((before & kWriter) == 0)
        return true;
    myState.fetch_sub(1, std::memory_order_release);
    return false;
}

void AM_MidiMapAccess::readShared() {
    while (!tryRead())
        std::this_thread::yield();
}

void AM_MidiMapAccess::endRead() {
    // The release pairs with the acquire in the writer's exchange or wait, so a writer starts
    // after the reads are finished.
    myState.fetch_sub(1, std::memory_order_release);
}

// Succeeds only when there is neither a reader nor a writer, and returns at once either way, which
// lets the message path use it.
bool AM_MidiMapAccess::tryWrite() {
    int32_t expected = 0;
    return myState.compare_exchange_strong(expected, kWriter, std::memory_order_acquire,
                                           std::memory_order_relaxed);
}

void AM_MidiMapAccess::writeAlone() {
    // Take the writer bit first, so new readers stay away while the present ones finish.
    int32_t state = myState.load(std::memory_order_relaxed);
    for (;;) {
        // A failed exchange reloads state, so the loop has to load it itself only after waiting
        // for another writer.
        if ((state & kWriter) == 0 &&
            myState.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            break;
        if (state & kWriter) {
            std::this_thread::yield();
            state = myState.load(std::memory_order_relaxed);
        }
    }
    // Readers that were inside when the bit was set are still counted, and refused ones show up
    // for a moment. The state equals the bare writer bit once all of them have counted out.
    while (myState.load(std::memory_order_acquire) != kWriter)
        std::this_thread::yield();
}

void AM_MidiMapAccess::endWrite() {
    // Only the writer bit is cleared. Storing 0 would lose the count of a reader just being
    // refused, and its subtraction would then take the state below zero.
    myState.fetch_and(~kWriter, std::memory_order_release);
}

// --- controller messages -----------------------------------------------------------------------

void AM_MidiControllerMap::processMidiController(uint8_t inChannel, uint8_t inController, uint8_t inValue,
                                                 int32_t inOffset) {
    const float scaled = float(inValue) * kOneBy127;
    // Controllers 0, 64 and 123 return from their case, so they are neither learned nor mapped.
    switch (inController) {
    case 0: // bank select: program changes read the bank
        myHost.setMidiBank(inValue);
        AM_AudioThreadLog::post("MidiBankSelect %.0f", inValue);
        return;
    case 64: // sustain goes to the note scheduler unscaled
        myHost.receiveEvent(AM_EventType::kSchedulerUpdate, 0, float(inValue), 0.0f, inOffset);
        return;
    case 123:
        myHost.receiveEvent(AM_EventType::kAllNotesOff, 0, float(inValue), 0.0f, inOffset + 1024);
        return;
    // The mod wheel breaks instead of returning: it also goes out as a plain controller event and
    // can be learned and mapped like the others.
    case 1:
        myHost.receiveEvent(AM_EventType::kModWheel, 1, scaled, 0.0f, inOffset);
        break;
    default:
        break;
    }
    myHost.receiveEvent(AM_EventType::kController, inController, scaled, 0.0f, inOffset);

    // A negative number means that learning is not armed.
    const int learning = myLearnParameter.load(std::memory_order_acquire);
    if (learning >= 0) {
        // Without a store nothing can be learned, but done stays true so that the arming still
        // ends with this message.
        bool done = true;
        if (myStore) {
            // Learning waits for the next message while another thread edits the list.
            done = myStore->access.tryWrite();
            if (done) {
                // learn may add nothing, for a mode of 0 or an assignment that exists already; the
                // arming ends all the same.
                learn(inChannel, inController, learning);
                myStore->access.endWrite();
                requestSave();
            }
        }
        if (done) {
            int expected = learning; // a new arming in the meantime stays armed
            myLearnParameter.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
        }
    }

    // Read access is asked for after the write access above was given back, so the message that
    // teaches an assignment is also mapped by it.
    if (!myStore || !myStore->access.tryRead())
        return; // the list is being edited: this one message passes unmapped
    const int count = myStore->numControllers.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        mapAssignment(myStore->controllers[i], inChannel, inController, inValue);
    myStore->access.endRead();
}

// Needs a store and write access to it, both of which processMidiController has made sure of. Mode
// and type of the new assignment come from the two parameters "MidiL" and "MidiT", and a mode of 0
// learns nothing.
void AM_MidiControllerMap::learn(uint8_t inChannel, uint8_t inController, int inParameter) {
    const ParamInfo *modeInfo = myHost.findParameter("PCore", "MidiL");
    AM_AudioThreadLog::post("Midi Learning %.0f", inParameter);
    if (!modeInfo)
        return;
    const int mode = roundParamInt(myHost.getParameter(modeInfo->id));
    AM_AudioThreadLog::post("mode %.0f", mode);
    const ParamInfo *typeInfo = myHost.findParameter("PCore", "MidiT");
    if (mode == 0 || !typeInfo)
        return;
    const int type = roundParamInt(myHost.getParameter(typeInfo->id));
    // Page 0 stands for an assignment that does not depend on a page, so it is used when no pages
    // are defined.
    int page = getCurrentPage();
    if (page < 0 || myStore->numPages.load(std::memory_order_relaxed) == 0)
        page = 0;
    AM_AudioThreadLog::post("ch %.0f", inChannel);
    AM_AudioThreadLog::post("cc %.0f", inController);
    AM_AudioThreadLog::post("page %.0f", page);
    AM_AudioThreadLog::post("type %.0f", type);

    MidiControllerEntry entry{};
    // Channels are stored one higher than they arrive, because 0 in an entry matches all channels:
    // a message on channel 9 is stored as 10.
    entry.channel = uint8_t(inChannel + 1);
    entry.controller = inController;
    entry.parameter = inParameter;
    // Clamped before the cast, since a byte would turn 256 into 0.
    entry.mode = uint8_t(std::clamp(mode, 0, 255));
    entry.page = uint8_t(std::min(page, 255));
    entry.accumulator = 0;
    entry.type = uint8_t(std::clamp(type, 0, 255));
    // An assignment learned on a page works only while that page is selected.
    entry.pageBound = page > 0 ? 1 : 0;

    // The same assignment twice would step an encoder twice per message; the running remainder
    // of an existing one does not make it a different assignment.
    const int count = myStore->numControllers.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (sameAssignment(myStore->controllers[i], entry))
            return;
    addAssignment(entry);
}

// The caller holds write access and has checked the store.
bool AM_MidiControllerMap::addAssignment(const MidiControllerEntry &inEntry) {
    const int count = myStore->numControllers.load(std::memory_order_relaxed);
    if (count >= AM_MidiMapStore::kControllerLimit) {
        AM_AudioThreadLog::post("MIDI map full: controller %.0f refused", inEntry.controller);
        return false;
    }
    // The entry is complete before the count that covers it is released, so whoever reads the new
    // count also sees the whole entry.
    myStore->controllers[count] = inEntry;
    myStore->numControllers.store(count + 1, std::memory_order_release);
    return true;
}

void AM_MidiControllerMap::mapAssignment(MidiControllerEntry &ioEntry, uint8_t inChannel,
                                         uint8_t inController, uint8_t inValue) {
    // Channel 0 accepts all channels; the others compare with the incoming channel plus one.
    if (ioEntry.controller != inController || (ioEntry.channel != 0 && ioEntry.channel != inChannel + 1))
        return;
    // A page on an entry has two meanings. A bound entry is ignored unless its page is selected;
    // an unbound one selects its page first and then goes on with its mode.
    if (ioEntry.page != 0) {
        if (ioEntry.pageBound) {
            AM_AudioThreadLog::post("if page %.0f selected", ioEntry.page);
            if (ioEntry.page != getCurrentPage())
                return;
        } else {
            selectPage(ioEntry.page);
        }
    }

    int target;
    int mode;
    // MIDI pairs controllers 32 to 63 with 0 to 31 as the low half of a 14-bit value. Such a
    // message sets the lower 7 bits, whatever mode the entry has. As the controller number must
    // match exactly, each half needs its own assignment, for example 1 and 33.
    if (ioEntry.type == AM_MidiType::kContinuous14bit && inController >= 32 && inController <= 63) {
        AM_AudioThreadLog::post("rewriting CC to LSB");
        target = ioEntry.parameter;
        mode = AM_MidiMode::kFine;
        myHost.setLastParameter(target);
    } else if (ioEntry.mode == AM_MidiMode::kFineSelected) {
        // This mode follows the parameter that was touched last and leaves that choice as it is,
        // so one controller can keep refining it.
        target = myHost.getLastParameter();
        const ParamInfo *selected = target < 0 ? nullptr : myHost.getParameterInfo(target);
        if (!selected)
            return;
        // Steps of a hundredth make no sense for an integer parameter, so it moves in whole units.
        mode = paramValueType(*selected) == k_int ? AM_MidiMode::kInteger : AM_MidiMode::kFine;
    } else {
        target = ioEntry.parameter;
        mode = ioEntry.mode;
        myHost.setLastParameter(target);
    }

    if (mode >= AM_MidiMode::kPageLeft && mode <= AM_MidiMode::kPageDown) {
        // Value 0, which a button sends on release, is skipped, so press and release together move
        // one page.
        if (inValue != 0)
            stepPage(mode, inValue);
        return;
    }
    // Modes that move no value end here, such as "none" and "page"; any page selection has already
    // taken place above.
    if (mode < AM_MidiMode::kNormal || mode > AM_MidiMode::kSemitone)
        return;
    const ParamInfo *info = target < 0 ? nullptr : myHost.getParameterInfo(target);
    if (!info)
        return;
    const float current = myHost.getParameter(target);
    float value = applyMode(ioEntry, *info, target, mode, inValue, current);
    value = std::clamp(value, info->minValue, info->maxValue);
    // Compared after clamping, so an encoder turned further at the end of the range does not send
    // the host the same value again.
    if (value == current)
        return;
    myHost.setParameter(target, value);
    if (myHost.hasHostCallback())
        myHost.callHost(1, target);
    else
        AM_AudioThreadLog::post("No Host-Callback!");
}

// Works in two stages: the controller type gives a raw result, from a movement or a position, and
// the mode then rounds it to its own grid. The caller clamps the result to the parameter's range.
float AM_MidiControllerMap::applyMode(MidiControllerEntry &ioEntry, const ParamInfo &inInfo, int, int inMode,
                                      uint8_t inValue, float inCurrent) {
    const float low = inInfo.minValue;
    const float high = inInfo.maxValue;
    const int value = inValue & 0x7F; // a MIDI data byte
    float result = inCurrent;
    // The distance one encoder count moves the value. Normal and integer modes use 1 and go
    // through the accumulator below.
    const float step = inMode == AM_MidiMode::kOctaves    ? 12.0f
                       : inMode == AM_MidiMode::kSemitone ? 0.1f
                       : inMode == AM_MidiMode::kFine     ? 0.01f
                                                          : 1.0f;
    if (isRelative(ioEntry.type)) {
        // Encoder64 centres on 64, so 65 is +1 and 63 is -1. Encoder127 wraps as a signed 7-bit
        // number, so 1 is +1 and 127 is -1.
        const int delta =
            ioEntry.type == AM_MidiType::kEncoder64 ? value - 64 : (value < 64 ? value : value - 128);
        if (step == 1.0f) {
            // Whole units only; the remainder waits for the next messages. Instances of one
            // edition share the record, so the remainder changes in one atomic step.
            const int32_t n = midiLearnStepCount(inInfo);
            std::atomic_ref<int32_t> accumulator(ioEntry.accumulator);
            int32_t before = accumulator.load(std::memory_order_relaxed);
            int32_t sum;
            // Division and remainder both round toward zero, so the sign is kept and no count is
            // lost. With n = 10, a remainder of 7 and a delta of +5 the sum is 12: the value goes
            // up by 1 and 2 stays. A remainder of 2 with -5 gives -3, which waits as it is. When
            // another instance changed the remainder first, before is reloaded and the sum made
            // anew.
            do {
                sum = before + delta;
            } while (!accumulator.compare_exchange_weak(before, sum % n, std::memory_order_relaxed));
            result = inCurrent + float(sum / n);
        } else {
            result = inCurrent + float(delta) * step;
        }
    } else if (ioEntry.type == AM_MidiType::kContinuous7bit ||
               ioEntry.type == AM_MidiType::kContinuous14bit) {
        // The current value is expressed as a 14-bit position and the message replaces one half of
        // it: the low 7 bits in fine mode, otherwise the high 7. For a range of 0 to 1 and a value
        // of 0.5 the position is 8191; a coarse 64 makes it 8319, about 0.508, while a fine 0
        // makes it 8064, about 0.492.
        int position = 0;
        // A parameter whose limits are equal would divide by zero here.
        if (high != low)
            position = std::clamp(int(16383.0f * (inCurrent - low) / (high - low)), 0, 16383);
        if (inMode == AM_MidiMode::kFine)
            position = (position & ~0x7F) | value;
        else
            position = (position & 0x7F) | (value << 7);
        result = high == low ? low : low + (high - low) * float(position) * kOneBy16383;
    }

    switch (inMode) {
    case AM_MidiMode::kInteger:
        // The change is rounded, not the value, so a fraction in the current value survives: 2.3
        // with a raw result of 4.9 becomes 5.3.
        result = inCurrent + std::floor(result - inCurrent + 0.5f);
        break;
    case AM_MidiMode::kOctaves:
        // Counts the multiples of 12 crossed on the way and moves by that many whole octaves, so
        // the place within the octave stays. From 5 to a raw result of 20 one boundary is crossed,
        // which gives 17.
        result = inCurrent +
                 12.0f * (std::floor((result + 120.0f) / 12.0f) - std::floor((inCurrent + 120.0f) / 12.0f));
        if (result < low || result > high)
            result = inCurrent; // a whole octave that leaves the range is no step at all
        break;
    case AM_MidiMode::kSemitone:
        if (ioEntry.type >= AM_MidiType::kEncoder64 && ioEntry.type <= AM_MidiType::kContinuous14bit) {
            // Sweeps the 12 units around the current value, whose lower edge is a multiple of 12
            // less 126. From 0 the edge is -6: value 0 gives -5.9, 64 gives 0.0 and 127 gives 5.9.
            // The offset runs from 0.1 to 11.9 and stays off both edges, so the next message finds
            // the same 12 units.
            result = 12.0f * std::floor((inCurrent + 126.0f) / 12.0f) - 126.0f +
                     0.1f * float(value * 118 / 127 + 1);
            result = std::clamp(result, low, high);
        }
        break;
    default:
        break;
    }
    return result;
}

// The number of encoder counts that make one whole unit, larger for narrow ranges: a range of 24
// gives 5, a range of 1 gives 10 and a range of 200 gives 1. The lower limit of 1 also keeps
// applyMode from dividing by zero.
int AM_MidiControllerMap::midiLearnStepCount(const ParamInfo &inInfo) {
    float range = inInfo.maxValue - inInfo.minValue;
    if (!(range > 1.0f))
        range = 1.0f; // also a range that is not a number
    return std::clamp(int(128.0f / range), 1, 10);
}

// --- learning and forgetting ---------------------------------------------------------------------

void AM_MidiControllerMap::startMIDILearn(int inParameter) {
    AM_STD::debugLog("AM_AudioMan::startMIDILearn %d", inParameter);
    if (inParameter < 0 || inParameter >= myHost.getNumParameters()) {
        AM_STD::debugLog("startMIDILearn: %d is no parameter, learning not armed", inParameter);
        return;
    }
    myLearnParameter.store(inParameter, std::memory_order_release);
}

void AM_MidiControllerMap::MIDIUnLearn(int inParameter) {
    AM_STD::debugLog("AM_AudioMan::MIDIUnLearn %d", inParameter);
    if (!myStore)
        return;
    // Waits for the readers to leave. Until endWrite, controller messages pass unmapped instead of
    // waiting.
    myStore->access.writeAlone();
    const int count = myStore->numControllers.load(std::memory_order_relaxed);
    // Closes the gaps in place and keeps the order; kept never runs ahead of i, so no entry is
    // overwritten before it has been looked at.
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (myStore->controllers[i].parameter != inParameter)
            myStore->controllers[kept++] = myStore->controllers[i];
    for (int i = kept; i < count; ++i)
        myStore->controllers[i] = MidiControllerEntry{};
    myStore->numControllers.store(kept, std::memory_order_release);
    myStore->access.endWrite();
    // A list that lost nothing needs no new file.
    if (kept != count)
        requestSave();
}

// --- pages ---------------------------------------------------------------------------------------

void AM_MidiControllerMap::selectPage(int inPage) {
    if (inPage == myCurrentPage.load(std::memory_order_acquire))
        return;
    // The number is stored first, so the page is selected even when there is no "PAGE" parameter
    // to show it.
    myCurrentPage.store(inPage, std::memory_order_release);
    const ParamInfo *info = myHost.findParameter("PCore", "PAGE");
    if (!info)
        return;
    myHost.setParameter(info->id, float(inPage));
    if (myHost.hasHostCallback()) {
        myHost.callHost(1, info->id);
        myHost.callHost(0, inPage);
    }
}

// The result points into the store, so it is good only while the caller keeps its access. Where
// two pages carry the same number, the first one read is found.
const MidiPage *AM_MidiControllerMap::findPage(int inPage) const {
    if (myStore) {
        const int count = myStore->numPages.load(std::memory_order_acquire);
        for (int i = 0; i < count; ++i)
            if (myStore->pages[i].number == inPage)
                return &myStore->pages[i];
    }
    AM_AudioThreadLog::post("can't find page %.0f", inPage);
    return nullptr;
}

void AM_MidiControllerMap::stepPage(int inMode, uint8_t) {
    const MidiPage *page = findPage(getCurrentPage());
    // 0 means no neighbour. It also stays 0 when the current page is not in the list, and both
    // cases lead to page 1 below.
    int next = 0;
    if (page) {
        switch (inMode) {
        case AM_MidiMode::kPageLeft:
            next = page->left;
            AM_AudioThreadLog::post("going LEFT to page %.0f", next);
            break;
        case AM_MidiMode::kPageRight:
            next = page->right;
            AM_AudioThreadLog::post("going RIGHT to page %.0f", next);
            break;
        case AM_MidiMode::kPageUp:
            next = page->up;
            break;
        // mapAssignment passes only the four page steps, so this is the step down.
        default:
            next = page->down;
            break;
        }
    }
    selectPage(next != 0 ? next : 1);
}

// --- saving --------------------------------------------------------------------------------------

void AM_MidiControllerMap::requestSave() {
    if (myStore)
        myStore->saveRequested.store(true, std::memory_order_release);
}

bool AM_MidiControllerMap::isSaveRequested() const {
    return myStore && myStore->saveRequested.load(std::memory_order_acquire);
}

bool AM_MidiControllerMap::takeSaveRequest() {
    // Reading and clearing are one step, so of several callers just one gets a given request. A
    // change made after this raises the flag anew.
    return myStore && myStore->saveRequested.exchange(false, std::memory_order_acq_rel);
}

// --- the map file --------------------------------------------------------------------------------

bool AM_MidiControllerMap::claimLoad() {
    // The first caller for a store gets true and later ones false, so instances that share it do
    // not append the same file twice.
    return myStore && !myStore->loaded.exchange(true, std::memory_order_acq_rel);
}

void AM_MidiControllerMap::readMidiMap(const char *inText) {
    if (!inText)
        return;
    // Access is held over the whole text, so a reader sees the map before or after the load but
    // not half of it. Lines are added to what the list already holds.
    if (myStore)
        myStore->access.writeAlone();
    AM_LineReader reader(inText);
    char line[kMaxLine + 1];
    while (reader.readLine(line, kMaxLine) > 0) {
        AM_STD::debugLog("\n%s", line);
        // Comment lines need no test of their own: without the expected number of fields the two
        // line readers drop them.
        if (line[0] == 'P')
            readPageLine(line);
        else
            readAssignmentLine(line);
    }
    if (myStore)
        myStore->access.endWrite();
}

void AM_MidiControllerMap::readPageLine(const char *inLine) {
    AM_STD::debugLog("PAGE!");
    int number = -1, left = -1, right = -1, up = -1, down = -1;
    char name[kMaxLine + 1] = {};
    const int found =
        AM_STD::SScanf(inLine, "Page%d:%127s, %d, %d, %d, %d", &number, name, &left, &right, &up, &down);
    if (found != 6) {
        AM_STD::debugLog("%d results", found);
        return;
    }
    if (!myStore)
        return;
    // The page fields are bytes, so a larger number would turn into another page. The whole line
    // is dropped instead.
    for (int field : {number, left, right, up, down}) {
        if (field < 0 || field > 255) {
            AM_STD::debugLog("midimap page line dropped: numbers must be 0 to 255");
            return;
        }
    }
    const int count = myStore->numPages.load(std::memory_order_relaxed);
    if (count >= AM_MidiMapStore::kPageLimit) {
        AM_STD::debugLog("MIDI map page table full (%d pages): page %d dropped", count, number);
        return;
    }
    AM_STD::debugLog("result: Page id %d, %s, %d, %d, %d, %d ", number, name, left, right, up, down);
    // Cleared first, so the shortened name copied into it ends in a zero.
    MidiPage &page = myStore->pages[count];
    page = MidiPage{};
    std::memcpy(page.name, name, strnlen(name, sizeof(page.name) - 1)); // names are cut to 23 characters
    page.number = uint8_t(number);
    page.left = uint8_t(left);
    page.right = uint8_t(right);
    page.up = uint8_t(up);
    page.down = uint8_t(down);
    // Raised last, once the page is complete, as addAssignment does with its entries.
    myStore->numPages.store(count + 1, std::memory_order_release);
}

void AM_MidiControllerMap::readAssignmentLine(const char *inLine) {
    int channel = -1, controller = -1, page = -1;
    char target[kMaxLine + 1] = {}, mode[kMaxLine + 1] = {}, type[kMaxLine + 1] = {},
                           bound[kMaxLine + 1] = {};
    const int found = AM_STD::SScanf(inLine, "%d:%d=%127s, %127s, %d, %127s, %127s ", &channel, &controller,
                                     target, mode, &page, type, bound);
    AM_STD::debugLog("numFounds = %d", found);
    // All seven fields are required; a partly read line adds nothing.
    if (found != 7 || !myStore)
        return;
    AM_STD::debugLog("Result: %d:%d=%s, %s, %d, %s, %s", channel, controller, target, mode, page, type,
                     bound);
    if (channel < 0 || channel > 16 || controller < 1 || controller > 127 || page < 0 || page > 255) {
        AM_STD::debugLog("midimap line dropped: channel 0 to 16, controller 1 to 127, page 0 to 255");
        return;
    }

    // -1 stands for no parameter. A target without a colon among its first 8 characters, such as
    // "none", keeps it and the entry is still added, which serves assignments that only change
    // pages.
    int parameter = -1;
    const unsigned char first = static_cast<unsigned char>(target[0]);
    if (first <= ' ' || first >= 0x7F) {
        AM_STD::debugLog("Param starts non-ascii '%s'", target);
    } else if (const char *colon = static_cast<const char *>(std::memchr(target, ':', 8))) {
        char moduleName[8] = {};
        // The colon is at index 7 at most, so the copy leaves at least one zero at the end of the
        // name.
        std::memcpy(moduleName, target, size_t(colon - target));
        char parameterName[kMaxLine + 1] = {};
        std::strncpy(parameterName, colon + 1, kMaxLine);
        // Cuts the name at a blank among its first 8 characters.
        for (int i = 0; i < 8 && parameterName[i]; ++i) {
            if (parameterName[i] == ' ') {
                parameterName[i] = 0;
                break;
            }
        }
        const ParamInfo *info = myHost.findParameter(moduleName, parameterName);
        // A named but unknown parameter drops the line, unlike a target that names none.
        if (!info) {
            AM_STD::debugLog("midimap line dropped: no parameter %s %s", moduleName, parameterName);
            return;
        }
        parameter = info->id;
    }

    MidiControllerEntry entry{};
    // The file holds channels as the entries do, 0 for all and 1 to 16, so nothing is added here
    // as learn does.
    entry.channel = uint8_t(channel);
    entry.controller = uint8_t(controller);
    entry.parameter = parameter;
    entry.page = uint8_t(page);
    entry.type = uint8_t(tableIndex(kMidiTypeNames, type));
    AM_STD::debugLog("Type = %d - %s", int(entry.type), type);
    entry.mode = uint8_t(tableIndex(kMidiModeNames, mode));
    AM_STD::debugLog("Mode = %d - %s", int(entry.mode), mode);
    entry.pageBound = std::strcmp(bound, "Yes") == 0 ? 1 : 0;
    addAssignment(entry);
}

// Builds the text in the form readMidiMap takes, pages before assignments. It allocates and may
// wait for a writer, so it does not belong on the audio thread.
std::vector<char> AM_MidiControllerMap::formatMidiMap(const char *inHeader) {
    std::vector<char> text;
    std::vector<MidiPage> pages;
    std::vector<MidiControllerEntry> entries;
    if (myStore) {
        // Copy first: the file is written without keeping the audio threads from the list.
        myStore->access.readShared();
        pages.assign(myStore->pages, myStore->pages + myStore->numPages.load(std::memory_order_acquire));
        entries.assign(myStore->controllers,
                       myStore->controllers + myStore->numControllers.load(std::memory_order_acquire));
        myStore->access.endRead();
    }
    if (inHeader)
        text.insert(text.end(), inHeader, inHeader + std::strlen(inHeader));

    char line[kFormatLine];
    auto append = [&]() {
        AM_STD::debugLog("%s", line);
        text.insert(text.end(), line, line + std::strlen(line));
    };
    AM_STD::debugLog("// PAGE Layout\n\n");
    for (const MidiPage &page : pages) {
        char name[sizeof(page.name) + 1];
        // A name that fills its field has no terminator, and printing it directly would run on
        // into the next field.
        copyField(name, page.name);
        AM_STD::sprintv(line, "Page%d:%s, %d, %d, %d, %d\n", int(page.number), name, int(page.left),
                        int(page.right), int(page.up), int(page.down));
        append();
    }
    AM_STD::debugLog("// Controller List\n\n");
    for (const MidiControllerEntry &entry : entries) {
        const ParamInfo *info = entry.parameter < 0 ? nullptr : myHost.getParameterInfo(entry.parameter);
        const char *bound = entry.pageBound ? "Yes" : "No";
        // Without a known parameter the target is written as "none", which readAssignmentLine
        // takes back as -1.
        if (!info) {
            AM_STD::sprintv(line, "%d:%d=none, %s, %d, %s, %s //no parameter\n", int(entry.channel),
                            int(entry.controller), modeName(entry.mode), int(entry.page),
                            typeName(entry.type), bound);
        } else {
            // These stay empty when the module is not found, and the line is still written.
            char moduleShort[9] = {}, moduleLong[25] = {};
            if (const ModuleInfo *module = myHost.getModuleInfo(info->moduleIndex)) {
                copyField(moduleShort, module->shortName);
                copyField(moduleLong, module->longName);
            }
            char parameterShort[sizeof(info->shortName) + 1], parameterLong[sizeof(info->longName) + 1];
            copyField(parameterShort, info->shortName);
            copyField(parameterLong, info->longName);
            // The long names after the slashes are for people reading the file; the seven fields
            // the reader needs come before them.
            AM_STD::sprintv(line, "%d:%d=%s:%s, %s, %d, %s, %s //%s:%s\n", int(entry.channel),
                            int(entry.controller), moduleShort, parameterShort, modeName(entry.mode),
                            int(entry.page), typeName(entry.type), bound, moduleLong, parameterLong);
        }
        append();
    }
    return text;
}

bool AM_MidiControllerMap::writeMidiMap(AM_VirtualFile &ioFile, const char *inHeader) {
    const std::vector<char> text = formatMidiMap(inHeader);
    // Line by line, as the map always was written; a short write is noted and the rest still goes.
    bool whole = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        // A line is taken with its newline; a last line without one is written as it stands.
        while (end < text.size() && text[end] != '\n')
            ++end;
        if (end < text.size())
            ++end;
        const uint32_t length = uint32_t(end - start);
        if (ioFile.write(text.data() + start, length) < length) {
            AM_STD::debugLog("write bytes to midimap file failed a bit");
            whole = false;
        }
        // Moves on even after a short write, and by at least one character, so the loop ends.
        start = end;
    }
    return whole;
}
