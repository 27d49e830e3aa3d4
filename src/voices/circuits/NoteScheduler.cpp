// The note queue and voice allocation of the voice circuits.

#include "voices/circuits/NoteScheduler.h"

#include "foundation/AM_AudioThreadLog.h"

namespace {

// Each value is a bit position in myLoggedKinds, a 32-bit mask, so values must stay below 32.
enum SchedulerLogKind {
    kLogTimeOrder,
    kLogCircularEvents,
    kLogCircularKeys,
    kLogPlaySlower,
    kLogCircularChoice,
    kLogNoPrev,
    kLogNoFirst,
    kLogSelfBefore,
};

// Saturates, so a count of 255 stays at 255 instead of wrapping to 0 and reading as "no notes".
uint8_t incremented(uint8_t inCount) {
    return inCount < 255 ? static_cast<uint8_t>(inCount + 1) : inCount;
}
// Stops at 0, so a surplus note-off leaves 0 where plain uint8_t arithmetic would give 255.
uint8_t decremented(uint8_t inCount) {
    return inCount > 0 ? static_cast<uint8_t>(inCount - 1) : inCount;
}

} // namespace

// Chains both pools in array order. The links and the four end pointers must be set before
// reset(), which dereferences the ends and walks the lists but does not build them.
note_scheduler::note_scheduler() {
    for (int i = 0; i < kKeyNodes; ++i) {
        myKeyNodes[i].prev = i > 0 ? &myKeyNodes[i - 1] : nullptr;
        myKeyNodes[i].next = i + 1 < kKeyNodes ? &myKeyNodes[i + 1] : nullptr;
    }
    for (int i = 0; i < kEventNodes; ++i) {
        myEventNodes[i].prev = i > 0 ? &myEventNodes[i - 1] : nullptr;
        myEventNodes[i].next = i + 1 < kEventNodes ? &myEventNodes[i + 1] : nullptr;
    }
    firstMemory = &myKeyNodes.front();
    lastMemory = &myKeyNodes.back();
    firstEvent = &myEventNodes.front();
    lastEvent = &myEventNodes.back();
    reset();
}

// The bit set here stays until getNextEvent finishes a block and zeroes the mask, so a condition
// that repeats within the block posts one line.
void note_scheduler::logOnce(int inKind, const char *inFormat, double inValue) {
    const uint32_t bit = 1u << inKind;
    if (myLoggedKinds & bit)
        return;
    myLoggedKinds |= bit;
    AM_AudioThreadLog::post(inFormat, inValue);
}

// Adds inStep to the counts filed under the node's present key and voice. A change therefore needs
// -1 before the fields are written and +1 after; a free node (key -1) counts nowhere. With 128 key
// nodes in all, a count fits its uint8_t.
void note_scheduler::countKeyNode(const NoteNode &inNode, int inStep) {
    if (inNode.key < 0 || inNode.key >= kKeyNodes)
        return;
    myKeyNodeCount[inNode.key] = static_cast<uint8_t>(myKeyNodeCount[inNode.key] + inStep);
    if (inNode.voice == -1)
        myUnvoicedCount[inNode.key] = static_cast<uint8_t>(myUnvoicedCount[inNode.key] + inStep);
}

void note_scheduler::setKeyNode(NoteNode *ioNode, int32_t inKey, int32_t inVelocity, int32_t inVoice) {
    countKeyNode(*ioNode, -1);
    ioNode->set(inKey, inVelocity, -1, inVoice);
    countKeyNode(*ioNode, 1);
}

// The key's total ends unchanged; what moves is its unvoiced count, up when a voice is taken away
// (-1) and down when one is given back.
void note_scheduler::setKeyNodeVoice(NoteNode *ioNode, int32_t inVoice) {
    countKeyNode(*ioNode, -1);
    ioNode->voice = inVoice;
    countKeyNode(*ioNode, 1);
}

void note_scheduler::clearKeyNode(NoteNode *ioNode) {
    countKeyNode(*ioNode, -1);
    ioNode->clear();
}

// NoteNode::clear() leaves the links alone, so the key list keeps its current order and is not put
// back into array order.
void note_scheduler::reset() {
    myReleaseCounter = 0;
    timeOffset = 0;
    myVoiceReleaseOrder.fill(0);
    myVoiceInUse.fill(0);
    for (NoteNode &node : myKeyNodes)
        node.clear();
    for (NoteNode &node : myEventNodes)
        node.clear();
    // The outer links are cut first so that the walks below have a null to stop at.
    firstEvent->prev = nullptr;
    lastEvent->next = nullptr;
    firstMemory->prev = nullptr;
    lastMemory->next = nullptr;

    // The tails are found again by following the next links. More than 64 steps here, or 128 for
    // the keys, means a loop, and the walk gives up instead of hanging the audio thread.
    int steps = 0;
    for (NoteNode *node = firstEvent; node; node = node->next) {
        lastEvent = node;
        if (++steps > kEventNodes) {
            logOnce(kLogCircularEvents, "circular queue - tweak for thread safety");
            break;
        }
    }
    steps = 0;
    for (NoteNode *node = firstMemory; node; node = node->next) {
        lastMemory = node;
        if (++steps > kKeyNodes) {
            logOnce(kLogCircularKeys, "circular, again! -");
            break;
        }
    }
    myKeyNodeCount.fill(0);
    myUnvoicedCount.fill(0);
    myQueuedCount = 0;
    mySustainedKeys.fill(-1);
    pedalMode = 0;
    soundingCount.fill(0);
    keyVelocity.fill(0);
    keyDownCount.fill(0);
}

// --- the key list ------------------------------------------------------------------------------

void note_scheduler::unlinkKey(NoteNode *inNode) {
    // A missing neighbour means the node is an end of the list, so firstMemory or lastMemory moves
    // instead of a neighbour's link.
    if (inNode->prev)
        inNode->prev->next = inNode->next;
    else
        firstMemory = inNode->next;
    if (inNode->next)
        inNode->next->prev = inNode->prev;
    else
        lastMemory = inNode->prev;
    inNode->next = inNode->prev = nullptr;
}

void note_scheduler::insertKeyBefore(NoteNode *inNode, NoteNode *inTarget) {
    // Going on would set the node's next to itself and cut off the rest of the list.
    if (inNode == inTarget) {
        logOnce(kLogSelfBefore, "self referencing insert_before...\n");
        return;
    }
    // Unlinking comes before inTarget->prev is read. In A, N, T with N moved before T, T's prev is
    // then A; read earlier it would be N itself.
    unlinkKey(inNode);
    inNode->prev = inTarget->prev;
    inNode->next = inTarget;
    if (inTarget->prev)
        inTarget->prev->next = inNode;
    else
        firstMemory = inNode;
    inTarget->prev = inNode;
}

// Freed nodes are brought to the head because handleNoteOn takes its next node from there.
void note_scheduler::moveKeyToHead(NoteNode *inNode) {
    if (inNode != firstMemory)
        insertKeyBefore(inNode, firstMemory);
}

// --- putting events in -------------------------------------------------------------------------

void note_scheduler::putEvent(int inKey, int inVelocity, unsigned inTimeStamp) {
    // Keys come from MIDI; whatever reaches here is masked to the tables' range.
    inKey &= 127;
    // A late stamp is only logged; the event is queued all the same, since chooseNextEvent orders
    // by time.
    if (myLastTimeSlice > inTimeStamp)
        logOnce(kLogTimeOrder, "note_scheduler::putEvent lastTimeSlice > inTimeStamp %.0f",
                double(inTimeStamp));
    myLastTimeSlice = inTimeStamp;
    // With an offset of 8, stamp 100 becomes 108. Under a limit of 64 it is not due, is rebased to
    // 44 at the end of that block and comes out in the next one.
    const int32_t t = static_cast<int32_t>(inTimeStamp + static_cast<unsigned>(timeOffset));

    NoteNode *slot = nullptr;
    // Nodes already handed out are freed here, then the last free one in the array is kept. A null
    // slot means all 64 nodes hold events still queued.
    for (NoteNode &node : myEventNodes) {
        if (node.voice == 0)
            node.clear();
        if (node.key == -1)
            slot = &node;
    }

    // keyDownCount counts the press even if the queue is full and the note-on is dropped.
    if (inVelocity != 0) {
        keyDownCount[inKey] = incremented(keyDownCount[inKey]);
        if (slot) {
            slot->set(inKey, inVelocity, t, -1);
            ++myQueuedCount;
        }
        return;
    }

    keyDownCount[inKey] = decremented(keyDownCount[inKey]);
    const int heldNodes = myKeyNodeCount[inKey];
    NoteNode *unvoiced = nullptr;
    if (myUnvoicedCount[inKey] != 0)
        for (NoteNode *node = firstMemory; node && !unvoiced; node = node->next)
            if (node->key == inKey && node->voice == -1)
                unvoiced = node;
    // Counts this key's queued events up to t, to tell below whether some note is still without a
    // note-off.
    int offs = 0, ons = 0;
    NoteNode *latestOn = nullptr;
    for (NoteNode *node = myQueuedCount != 0 ? firstEvent : nullptr; node; node = node->next) {
        if (node->key != inKey || static_cast<uint32_t>(node->time) > static_cast<uint32_t>(t))
            continue;
        if (node->velocity == 0) {
            ++offs;
        } else {
            ++ons;
            if (!latestOn || node->time > latestOn->time)
                latestOn = node;
        }
    }
    // A note whose note-on is still queued sounds at least kMinimumNoteSamples.
    const int32_t releaseTime =
        latestOn && t - latestOn->time < kMinimumNoteSamples ? latestOn->time + kMinimumNoteSamples : t;

    if (unvoiced) { // held without a voice: nothing to release
        clearKeyNode(unvoiced);
        moveKeyToHead(unvoiced);
        // This note-off is never queued, so handleNoteOff will not lower the count for it.
        soundingCount[inKey] = decremented(soundingCount[inKey]);
        return;
    }
    // Each held node and queued note-on already has its note-off. With one held node and one
    // queued note-off, 1 + 0 <= 1 drops a second note-off.
    if (heldNodes + ons <= offs)
        return;
    if (slot) {
        // With a note-on queued at 100 and the note-off at 150, 50 is below 128, so the release is
        // set to 228.
        slot->set(inKey, 0, releaseTime, -1);
        ++myQueuedCount;
        return;
    }
    if (latestOn) { // queue full: the queued note-on and this note-off cancel out
        latestOn->clear();
        --myQueuedCount;
        return;
    }
    for (NoteNode *node = firstEvent; node; node = node->next)
        if (node->key >= 0 && node->velocity != 0) {
            // The note-off matters more than a note not yet started: it overwrites the first
            // queued note-on in list order, which then never sounds. One queued event replaces
            // another, so myQueuedCount stays.
            node->set(inKey, 0, releaseTime, -1);
            return;
        }
    // Every event node holds a note-off: take over one that belongs to a held key.
    for (NoteNode *keyNode = firstMemory; keyNode; keyNode = keyNode->next) {
        if (keyNode->key < 0)
            continue;
        for (NoteNode &event : myEventNodes)
            if (event.key == keyNode->key) {
                clearKeyNode(keyNode);
                moveKeyToHead(keyNode);
                event.set(inKey, 0, releaseTime, -1);
                return;
            }
    }
    logOnce(kLogPlaySlower, "You have to play slower for me!");
}

// Zero leads to 2, not 0, because releases kept in mySustainedKeys must go out first; getNextEvent
// sets 0 once none is left.
void note_scheduler::setMode(int inHold) {
    pedalMode = inHold != 0 ? 1 : 2;
}

bool note_scheduler::isKeyQueued(int inKey) const {
    // The mask turns -1 into 255, which no queued key equals. Unmasked, -1 would match free nodes,
    // whose velocity is also 0.
    const int32_t key = inKey & 255;
    for (const NoteNode &node : myEventNodes)
        if (node.key == key && node.velocity == 0)
            return true;
    return false;
}

bool note_scheduler::isKeyAssigned(int inKey) const {
    // Here too -1 becomes 255 and so cannot match the -1 that marks a voice with no held-back
    // release.
    const int32_t key = inKey & 255;
    for (int32_t held : mySustainedKeys)
        if (held == key)
            return true;
    return false;
}

// --- handing voices out ------------------------------------------------------------------------

NoteNode *note_scheduler::chooseNextEvent(unsigned inTimeLimit) {
    NoteNode *best = nullptr;
    if (myQueuedCount == 0)
        return nullptr;
    int steps = 0;
    // Filled from empty, the queue uses node 63, then 62, and so on. Of two events at the same
    // time the walk from the tail then meets the one put in first, and the strict comparison below
    // keeps it.
    for (NoteNode *node = lastEvent; node; node = node->prev) {
        if (++steps > kEventNodes) {
            logOnce(kLogCircularChoice, "circular, this is circular!\n");
            reset();
            break;
        }
        if (node->key < 0 || static_cast<uint32_t>(node->time) >= inTimeLimit || node->voice == 0)
            continue;
        if (!best || node->time < best->time)
            best = node;
    }
    return best;
}

// Picks the free voice released longest ago; one with order 0 goes before any released one. Ties
// go to the highest index because of <=, so after a reset with 24 voices the first pick is 23. If
// none qualifies the result is 0, not -1.
int note_scheduler::freeVoice() const {
    int chosen = -1;
    uint32_t order = 0;
    const int voices = polyphony < kMaxVoices ? polyphony : kMaxVoices;
    for (int i = 0; i < voices; ++i) {
        if (myVoiceInUse[i] != 0 || myVoiceReleaseOrder[i] > myReleaseCounter)
            continue;
        if (chosen < 0 || myVoiceReleaseOrder[i] <= order) {
            chosen = i;
            order = myVoiceReleaseOrder[i];
        }
    }
    return chosen < 0 ? 0 : chosen;
}

// True when the record is ready to be returned.
bool note_scheduler::handleNoteOff(NoteNode *inEvent) {
    const int k = inEvent->key & 127;
    soundingCount[k] = decremented(soundingCount[k]);
    keyVelocity[k] = 0;
    const int count = myKeyNodeCount[k];
    if (count == 0 || inEvent->key != k)
        return false; // stolen and forgotten, or never started
    NoteNode *held = nullptr;
    // With a single node both directions find the same one, so the shorter way is taken.
    if (count == 1) { // the only node of the key: held keys sit at the tail side
        for (held = lastMemory; held && held->key != inEvent->key;)
            held = held->prev;
    } else {
        // New notes are appended at the tail, so from the head the oldest of the key's notes is
        // found and released first.
        for (held = firstMemory; held && held->key != inEvent->key;)
            held = held->next;
    }
    if (!held)
        return false;
    // The key lost its voice to a newer note after this note-off was queued. There is no voice to
    // release, so the node is just freed.
    if (held->voice == -1) {
        NoteNode *target = firstMemory;
        while (target && target->voice != -1)
            target = target->next;
        if (target && target != held)
            insertKeyBefore(held, target);
        clearKeyNode(held);
        return false;
    }
    // The voice is saved before clearKeyNode overwrites it with -1.
    const int32_t v = held->voice;
    NoteNode &record = myNextEventRecord;
    record.set(held->key, 0, -1, v);
    moveKeyToHead(held);
    clearKeyNode(held);
    if (keepStolenKeys) {
        // From the tail, the first voiceless node is the newest waiting key, or a free node if
        // none waits. With polyphony 2 and keys 60, 62, 64 pressed, 64 takes the voice of 60;
        // releasing 64 returns a note-on for 60 on that voice.
        NoteNode *waiting = lastMemory;
        while (waiting && waiting->voice != -1)
            waiting = waiting->prev;
        if (waiting && waiting->key >= 0) { // the voice goes back to a key that lost it
            record.key = waiting->key;
            record.velocity = waiting->velocity;
            setKeyNodeVoice(waiting, v);
        }
    }
    // A velocity still at 0 means no waiting key took the voice, so it really becomes free.
    if (record.velocity == 0) {
        const int voice = v & 31;
        if (voice < kMaxVoices) {
            // Incremented before use, so a released voice has an order of at least 1 and ranks
            // behind voices with order 0 in freeVoice.
            ++myReleaseCounter;
            myVoiceInUse[voice] = 0;
            myVoiceReleaseOrder[voice] = myReleaseCounter;
            // The voice is already marked free, so a new note may take it while the pedal is down.
            // Only the release is kept back, to be handed out by getNextEvent in mode 2.
            if (pedalMode == 1) {
                mySustainedKeys[voice] = record.key;
                return false;
            }
        }
    }
    record.time = inEvent->time;
    return true;
}

// Finds a voice, by stealing or from freeVoice, then moves the head node of the key list to the
// tail and fills it, which keeps held notes in order of age.
void note_scheduler::handleNoteOn(NoteNode *inEvent) {
    const int k = inEvent->key & 127;
    soundingCount[k] = incremented(soundingCount[k]);
    keyVelocity[k] = static_cast<uint8_t>(inEvent->velocity & 255);

    NoteNode *candidate = lastMemory;
    // Walks to the note that is polyphony-th from the tail: with 4 voices, three steps back to the
    // fourth newest.
    for (int step = 1; step < polyphony && candidate; ++step) {
        if (!candidate->prev) {
            logOnce(kLogNoPrev, "myNoteEvent->prev was NULL!\n");
            break;
        }
        candidate = candidate->prev;
    }
    int v;
    if (candidate && candidate->voice >= 0) { // every voice is taken by the newest notes: steal
        v = candidate->voice;
        if (keepStolenKeys)
            setKeyNodeVoice(candidate, -1);
        else
            clearKeyNode(candidate);
        myReleaseCounter = 0;
    } else {
        v = freeVoice();
    }
    v = v >= 0 && v < kMaxVoices ? v : 0;
    myVoiceReleaseOrder[v] = 0;
    myVoiceInUse[v] = 1;

    NoteNode *node = firstMemory;
    // The list needs a second node: unlinking the only one would leave lastMemory null just before
    // it is dereferenced.
    if (node->next) {
        unlinkKey(node);
        node->prev = lastMemory;
        lastMemory->next = node;
        lastMemory = node;
    } else {
        logOnce(kLogNoFirst, "Queue Fault, firstMemory == NULL\n");
    }
    // The head may still hold a waiting key when no free node is left; setKeyNode takes that key
    // out of the counts before overwriting it.
    setKeyNode(node, inEvent->key, inEvent->velocity, v);
    mySustainedKeys[v] = -1; // a new note takes over a pedal-held voice without a release
    myNextEventRecord.set(inEvent->key, inEvent->velocity, inEvent->time, v);
}

// Loops until there is something to return, because a note-off may yield no record. The next call
// overwrites the record, so callers must use it before calling again.
NoteNode *note_scheduler::getNextEvent(unsigned inTimeLimit) {
    NoteNode &record = myNextEventRecord;
    for (;;) {
        record.set(-1, 0, -1, -1);
        myLastTimeSlice = 0;
        // Releases held by the pedal go out before any queued event, one per call from the lowest
        // voice up, with time -1. The mode stays 2 until a scan finds none.
        if (pedalMode == 2) {
            const int voices = polyphony < kMaxVoices ? polyphony : kMaxVoices;
            for (int i = 0; i < voices; ++i)
                if (mySustainedKeys[i] >= 0) {
                    record.set(mySustainedKeys[i], 0, -1, i);
                    mySustainedKeys[i] = -1;
                    return &record;
                }
            pedalMode = 0;
        }
        NoteNode *event = chooseNextEvent(inTimeLimit);
        // Everything before the limit has been handed out, so the times left are at or past it and
        // stay non-negative: an event at 300 with a limit of 64 becomes 236.
        if (!event) {
            // Only queued times matter: a handed-out node is freed at the next putEvent.
            if (myQueuedCount != 0)
                for (NoteNode &node : myEventNodes)
                    if (node.time >= 0 && node.voice != 0)
                        node.time -= static_cast<int32_t>(inTimeLimit);
            timeOffset -= static_cast<int32_t>(inTimeLimit);
            if (timeOffset < 0)
                timeOffset = 0;
            myLoggedKinds = 0;
            return &record;
        }
        // Key and velocity stay in the node: the handlers below read them, and isKeyQueued still
        // sees a note-off until the next putEvent.
        event->voice = 0;
        --myQueuedCount;
        if (event->velocity == 0) {
            if (handleNoteOff(event))
                return &record;
            continue;
        }
        handleNoteOn(event);
        return &record;
    }
}
