// The note queue and voice allocation, driven by event scripts: each script sets the scheduler up,
// puts events in and drains blocks, and states the records every drain hands out.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "voices/circuits/NoteScheduler.h"

namespace {

// A copied-out event record. The defaulted comparison lets a whole drain be checked with one
// EXPECT_EQ on vectors, so order and count matter as well as the values.
struct Record {
    int key, velocity, time, voice;
    bool operator==(const Record &) const = default;
};

// GoogleTest finds this operator through the argument's type and uses it to print both vectors
// when a drain differs.
std::ostream &operator<<(std::ostream &os, const Record &r) {
    return os << "{" << r.key << ", " << r.velocity << ", " << r.time << ", " << r.voice << "}";
}

enum class Op { Put, Drain, Pedal, Reset };

// One line of a script. The meaning of a, b and c depends on op, so build steps through put(),
// drain() and pedal(), which fill the right fields.
struct Step {
    Op op;
    int a = 0, b = 0, c = 0;      // Put: key, velocity, time. Drain: limit. Pedal: value.
    std::vector<Record> expected; // Drain: the records, in order, before key -1
};

Step put(int inKey, int inVelocity, int inTime) {
    return {Op::Put, inKey, inVelocity, inTime, {}};
}
// Without an expected list the step states that the block hands out nothing, which is checked just
// as strictly as a list of records.
Step drain(int inLimit, std::vector<Record> inExpected = {}) {
    return {Op::Drain, inLimit, 0, 0, std::move(inExpected)};
}
Step pedal(int inValue) {
    return {Op::Pedal, inValue, 0, 0, {}};
}

struct Script {
    const char *name;
    int polyphony;
    int keepStolenKeys;
    std::vector<Step> steps;
};

// Drains one block: asks for events below the limit until the scheduler answers with key -1. The
// scripts call nothing else between blocks, so these calls alone must also move the queue on by
// one block.
std::vector<Record> drainAll(note_scheduler &ioScheduler, unsigned inLimit) {
    std::vector<Record> records;
    // The bound turns a scheduler that never answers -1 into a failed comparison instead of an
    // endless loop. It lies well above the 64 events that fill the queue.
    for (int guard = 0; guard < 200; ++guard) {
        const NoteNode *node = ioScheduler.getNextEvent(inLimit);
        if (node->key == -1)
            break;
        // The values are copied before the next getNextEvent() call, so the records don't depend
        // on what the scheduler does with the node afterwards.
        records.push_back({node->key, node->velocity, node->time, node->voice});
    }
    return records;
}

// Times are relative to the block in which an event is put in. In the first script the note-off at
// 10 is moved to 128, because its note-on at 0 is still queued. The drains of 64 then leave it 64
// samples ahead, then 0, so the second block is empty and the third hands it out at time 0.
const std::vector<Script> &scripts() {
    static const std::vector<Script> kScripts = {
        {"a short note is held for 128 samples and carried into later blocks",
         24,
         0,
         {put(60, 100, 0), put(60, 0, 10), drain(64, {{60, 100, 0, 23}}), drain(64),
          drain(64, {{60, 0, 0, 23}})}},
        {"a note-off for a key neither held nor queued is dropped", 24, 0, {put(61, 0, 5), drain(512)}},
        {"a second note-off beside a queued note-on and note-off is dropped",
         24,
         0,
         {put(60, 100, 0), put(60, 0, 200), put(60, 0, 300),
          drain(512, {{60, 100, 0, 23}, {60, 0, 200, 23}})}},
        {"two voices, no kept keys: the third key steals the first key's voice, whose note-off is lost",
         2,
         0,
         {put(48, 100, 0), put(50, 101, 1), put(52, 102, 2),
          drain(64, {{48, 100, 0, 1}, {50, 101, 1, 0}, {52, 102, 2, 1}}), put(48, 0, 10), drain(64),
          put(52, 0, 11), drain(64, {{52, 0, 11, 1}})}},
        {"one voice with kept keys: releasing the newer key gives the voice back to the held one",
         1,
         1,
         {put(60, 90, 0), put(64, 110, 1), drain(64, {{60, 90, 0, 0}, {64, 110, 1, 0}}), put(64, 0, 10),
          drain(64, {{60, 90, 10, 0}}), put(60, 0, 20), drain(64, {{60, 0, 20, 0}})}},
        {"a released key that lost its voice is forgotten without a release",
         1,
         1,
         {put(60, 90, 0), put(64, 110, 1), drain(64, {{60, 90, 0, 0}, {64, 110, 1, 0}}), put(60, 0, 10),
          drain(64), put(64, 0, 20), drain(64, {{64, 0, 20, 0}})}},
        {"pedal down holds the release back; pedal up hands it out with time -1",
         24,
         0,
         {pedal(127), put(60, 100, 0), drain(64, {{60, 100, 0, 23}}), put(60, 0, 10), drain(64), drain(64),
          pedal(0), drain(64, {{60, 0, -1, 23}}), drain(64)}},
        {"a new note that takes a pedal-held voice clears its release",
         1,
         0,
         {pedal(100), put(60, 100, 0), drain(64, {{60, 100, 0, 0}}), put(60, 0, 5), drain(64), put(62, 80, 6),
          drain(64, {{62, 80, 6, 0}}), pedal(0), drain(64)}},
        {"after a reset the first note takes the highest voice, then the next lower free one",
         5,
         0,
         {put(60, 1, 0), put(61, 2, 3), drain(16, {{60, 1, 0, 4}, {61, 2, 3, 3}})}},
        {"a voice released earlier is reused before one released later",
         3,
         0,
         {put(60, 1, 0), put(61, 1, 1), put(62, 1, 2),
          drain(64, {{60, 1, 0, 2}, {61, 1, 1, 1}, {62, 1, 2, 0}}), put(61, 0, 3), put(60, 0, 4),
          drain(64, {{61, 0, 3, 1}, {60, 0, 4, 2}}), put(70, 5, 5), drain(64, {{70, 5, 5, 1}})}},
        {"events come out in time order, the earlier-queued one first on a tie",
         24,
         0,
         {put(60, 1, 40), put(61, 2, 8), put(62, 3, 8),
          drain(64, {{61, 2, 8, 23}, {62, 3, 8, 22}, {60, 1, 40, 21}})}},
    };
    return kScripts;
}

// The parameter is an index into scripts(), so adding a script to the table adds a test without
// further changes.
class NoteSchedulerScript : public ::testing::TestWithParam<size_t> {};

// Plays one script on a fresh scheduler. Polyphony and keepStolenKeys are set before the first
// step, because the expected voice numbers depend on them: with 24 voices the first note gets
// voice 23, with two it gets voice 1.
TEST_P(NoteSchedulerScript, HandsOutTheExpectedRecords) {
    const Script &script = scripts()[GetParam()];
    // The test's own name holds just an index; the trace adds the script's description to each
    // failure.
    SCOPED_TRACE(script.name);
    note_scheduler scheduler;
    scheduler.polyphony = script.polyphony;
    scheduler.keepStolenKeys = script.keepStolenKeys;
    int drainNumber = 0;
    for (const Step &step : script.steps) {
        switch (step.op) {
        case Op::Put:
            scheduler.putEvent(step.a, step.b, static_cast<unsigned>(step.c));
            break;
        case Op::Pedal:
            scheduler.setMode(step.a);
            break;
        case Op::Reset:
            scheduler.reset();
            break;
        case Op::Drain:
            // EXPECT rather than ASSERT, so the later drains of the script still run and report.
            // The drain number counts from 0 and leaves out the other steps.
            EXPECT_EQ(drainAll(scheduler, static_cast<unsigned>(step.a)), step.expected)
                << "drain " << drainNumber;
            ++drainNumber;
            break;
        }
    }
}

// scripts() runs here during static initialization. The table is a local static, so it is built on
// this first call, whatever the order of other globals.
INSTANTIATE_TEST_SUITE_P(Scripts, NoteSchedulerScript, ::testing::Range<size_t>(0, scripts().size()));

TEST(NoteScheduler, SixtyFifthNoteOnIsDroppedAndANoteOffCancelsItsNoteOn) {
    note_scheduler scheduler;
    for (int k = 0; k < 64; ++k)
        scheduler.putEvent(k, 100, static_cast<unsigned>(k));
    scheduler.putEvent(64, 100, 64); // no free event node: dropped silently
    scheduler.putEvent(10, 0, 70);   // queue full: cancels the queued note-on of key 10
    const std::vector<Record> records = drainAll(scheduler, 4096);
    // 64 note-ons were queued and key 10's was cancelled, which leaves 63; key 64 never got in.
    ASSERT_EQ(records.size(), 63u); // after the first 24 voices every note-on steals one
    std::vector<int> keys;
    for (const Record &r : records)
        keys.push_back(r.key);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 10), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 64), 0);
}

// Ten note-ons for four voices in a single block: stealing has to work between events of the same
// drain, not just between blocks.
TEST(NoteScheduler, StealingWalksThroughEveryQueuedNoteOn) {
    note_scheduler scheduler;
    scheduler.polyphony = 4;
    for (int k = 0; k < 10; ++k)
        scheduler.putEvent(40 + k, 100, static_cast<unsigned>(k));
    const std::vector<Record> records = drainAll(scheduler, 64);
    // Ten records for ten note-ons also show that a steal hands out no note-off of its own for the
    // key that lost its voice.
    ASSERT_EQ(records.size(), 10u);
    // Voices 3, 2, 1, 0 after the reset, then each new note steals the oldest of the four newest.
    const int expectedVoices[10] = {3, 2, 1, 0, 3, 2, 1, 0, 3, 2};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(records[static_cast<size_t>(k)].voice, expectedVoices[k]) << k;
}

// The 24 keys must sound first, since a note-off for a key neither held nor queued is dropped and
// would never fill the queue.
TEST(NoteScheduler, FullQueueOfNoteOffsTakesOverTheNodeOfAHeldKey) {
    note_scheduler scheduler;
    for (int k = 0; k < 24; ++k)
        scheduler.putEvent(k, 100, 0);
    ASSERT_EQ(drainAll(scheduler, 64).size(), 24u);
    // Note-offs of key 0 with falling time stamps are each counted as new, so they fill the queue.
    for (int i = 0; i < 64; ++i)
        scheduler.putEvent(0, 0, static_cast<unsigned>(2000 - i));
    EXPECT_TRUE(scheduler.isKeyQueued(0));
    // Key 5 is sounding but has no event waiting: being queued and being held are separate states.
    EXPECT_FALSE(scheduler.isKeyQueued(5));
    scheduler.putEvent(5, 0, 0); // every node holds a note-off: key 0's node makes room
    EXPECT_TRUE(scheduler.isKeyQueued(5));
    const std::vector<Record> records = drainAll(scheduler, 64);
    // Key 0's remaining note-offs are stamped 1937 to 2000, far beyond the limit of 64, so just
    // key 5's release comes out.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].key, 5);
    EXPECT_EQ(records[0].velocity, 0);
    EXPECT_EQ(records[0].time, 0);
}

// Follows a key through the pedal: after its note-off it is no longer counted as sounding, yet it
// stays assigned to its voice until the pedal rises or a reset comes.
TEST(NoteScheduler, PedalHeldKeysAreAssignedAndResetClearsEverything) {
    note_scheduler scheduler;
    scheduler.setMode(1);
    scheduler.putEvent(60, 100, 0);
    drainAll(scheduler, 64);
    scheduler.putEvent(60, 0, 0);
    EXPECT_TRUE(drainAll(scheduler, 64).empty());
    EXPECT_TRUE(scheduler.isKeyAssigned(60));
    EXPECT_EQ(scheduler.soundingCount[60], 0);
    scheduler.putEvent(62, 100, 0);
    // The key-down count rises when the event is put in; key 62 has not been drained yet.
    EXPECT_EQ(scheduler.keyDownCount[62], 1);
    scheduler.reset();
    EXPECT_FALSE(scheduler.isKeyAssigned(60));
    EXPECT_EQ(scheduler.pedalMode, 0);
    EXPECT_EQ(scheduler.keyDownCount[62], 0);
    // Neither the queued note-on of key 62 nor the held-back release of key 60 survives the reset.
    EXPECT_TRUE(drainAll(scheduler, 64).empty());
    // The key list keeps all 128 nodes after the reset, in a consistent chain.
    int count = 0;
    // Each node's successor must point back to it. A broken link ends the test at once, before the
    // count is compared.
    for (NoteNode *node = scheduler.firstMemory; node; node = node->next, ++count)
        ASSERT_TRUE(!node->next || node->next->prev == node);
    EXPECT_EQ(count, note_scheduler::kKeyNodes);
}

// Masking keeps the low seven bits, so any integer key lands in 0 to 127. The count tables are
// indexed by the masked key, as the last two checks show.
TEST(NoteScheduler, KeysOutsideTheTablesAreMasked) {
    note_scheduler scheduler;
    scheduler.putEvent(200, 100, 0); // 200 AND 127 = 72
    scheduler.putEvent(-5, 100, 1);  // -5 AND 127 = 123
    const std::vector<Record> records = drainAll(scheduler, 64);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].key, 72);
    EXPECT_EQ(records[1].key, 123);
    EXPECT_EQ(scheduler.keyDownCount[72], 1);
    EXPECT_EQ(scheduler.soundingCount[123], 1);
}

// The offset must be set before the event goes in. 60 + 8 = 68 lies past the first block of 64,
// and 68 - 64 = 4 is its time in the second.
TEST(NoteScheduler, TimeOffsetShiftsEventsAndRunsDownPerBlock) {
    note_scheduler scheduler;
    scheduler.timeOffset = 8;
    scheduler.putEvent(60, 100, 60); // lands at 68: the next block
    EXPECT_TRUE(drainAll(scheduler, 64).empty());
    // Even a drain that hands out nothing uses up the offset: 8 is less than the block's 64
    // samples, so it ends at 0.
    EXPECT_EQ(scheduler.timeOffset, 0);
    const std::vector<Record> records = drainAll(scheduler, 64);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].time, 4);
}

// A voice loop's drain hands out what a drain by hand with the offset at 8 does, block after block.
TEST(NoteScheduler, DrainBlockHandsOutWhatAHandDrainDoes) {
    note_scheduler byLoop, byHand;
    for (note_scheduler *scheduler : {&byLoop, &byHand}) {
        scheduler->putEvent(60, 100, 10);
        scheduler->putEvent(64, 90, 40);
        scheduler->putEvent(60, 0, 70); // held the shortest note: at 138, two blocks on
    }
    // Block 0 has the note-ons at 10 and 40, block 1 nothing, and block 2 the note-off at 138 -
    // 128 = 10.
    const size_t kExpected[3] = {2, 0, 1};
    for (int block = 0; block < 3; ++block) {
        std::vector<Record> records;
        byLoop.drainBlock(64, [&](const NoteNode *inNode) {
            records.push_back({inNode->key, inNode->velocity, inNode->time, inNode->voice});
        });
        EXPECT_EQ(records.size(), kExpected[block]) << "block " << block;
        // Set again for each block, because the previous drain has run it down; without this the
        // two schedulers would part after the first block.
        byHand.timeOffset = 8;
        EXPECT_EQ(records, drainAll(byHand, 64)) << "block " << block;
        EXPECT_EQ(byLoop.timeOffset, byHand.timeOffset);
    }
}

} // namespace
