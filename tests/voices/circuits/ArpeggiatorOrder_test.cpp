// The held-note list both arpeggiators keep: where a key goes, and what a full list does with one
// more, in either circuit's form.

#include "voices/circuits/ArpeggiatorOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// One insertion: the list before, the key that arrives and the list expected after. held may not
// be longer than kHeldNotes, because the test copies it into a fixed array without a check.
struct InsertCase {
    const char *name;
    std::vector<int> held; // keys already held, in list order
    int order;             // 1 as played, else by key
    bool firstFifteen;     // the minimal circuit's search
    int key;
    std::vector<int> expected;
};

// The first key is the second argument: upTo(17, 2) gives 2 to 17, again sixteen keys.
std::vector<int> upTo(int inLast, int inFirst = 1) {
    std::vector<int> keys;
    for (int k = inFirst; k <= inLast; ++k)
        keys.push_back(k);
    return keys;
}

// Works on its own copy, which must not be empty.
std::vector<int> withLast(std::vector<int> inKeys, int inLast) {
    inKeys.back() = inLast;
    return inKeys;
}

class ArpInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(ArpInsert, KeysLandInOrder) {
    const InsertCase &c = GetParam();
    ArpNote notes[ArpeggiatorOrder::kHeldNotes] = {};
    int32_t count = 0;
    for (int key : c.held)
        notes[count++] = {key, 100, key};
    // Velocity 90 and the last field 500 differ from those of the held notes, but the comparison
    // below covers keys only.
    ArpeggiatorOrder::insertHeld(notes, count, c.order, {c.key, 90, 500}, c.firstFifteen);
    std::vector<int> keys;
    for (int k = 0; k < count; ++k)
        keys.push_back(notes[k].key);
    EXPECT_EQ(keys, c.expected);
}

// The two searches differ on a full list. For key 17 against 1 to 16, the full search finds no
// larger key and drops it, while the search of fifteen puts it in the last place over 16. With 30
// in the last place and key 20 arriving, both end with 20 there.
const InsertCase kInsertCases[] = {
    {"ByKeyIntoTheMiddle", {40, 50, 60}, 0, false, 55, {40, 50, 55, 60}},
    {"ByKeyEqualGoesAfter", {40, 50}, 0, true, 50, {40, 50, 50}},
    {"AsPlayedAtTheEnd", {60, 40}, 1, false, 50, {60, 40, 50}},
    {"AsPlayedFullTakesNoMore", upTo(16), 1, true, 0, upTo(16)},
    {"ByKeyFullDropsTheLast", upTo(17, 2), 0, false, 1, upTo(16)},
    {"FullCircuitDropsAKeyPastTheLast", upTo(16), 0, false, 17, upTo(16)},
    {"MinimalCircuitPutsItLast", upTo(16), 0, true, 17, withLast(upTo(16), 17)},
    {"MinimalCircuitSearchesFifteen", withLast(upTo(16), 30), 0, true, 20, withLast(upTo(16), 20)},
    {"FullCircuitSearchesAll", withLast(upTo(16), 30), 0, false, 20, withLast(upTo(16), 20)},
};

INSTANTIATE_TEST_SUITE_P(HeldNotes, ArpInsert, ::testing::ValuesIn(kInsertCases),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// Notes are matched by their third value, not by key: 1 removes the first and third entries, and
// 62 moves to the front.
TEST(ArpRemove, EveryNoteOfTheVoiceGoes) {
    std::array<int32_t, 3> notes[ArpeggiatorOrder::kHeldNotes] = {{60, 100, 1}, {62, 100, 2}, {64, 100, 1}};
    int32_t count = 3;
    ArpeggiatorOrder::removeHeld(notes, count, 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(notes[0][0], 62);
}

} // namespace
