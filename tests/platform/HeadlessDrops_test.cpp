// The headless layer's drags: drop plans hand the target window its drag events inside runDrag.

#include "platform/HeadlessWindows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace headlessdropstest {

using namespace AM_Platform;

namespace {

// Keeps a copy of each event, and for a drop also the bytes. The string is built from pointer and
// size, so a zero byte inside the data doesn't cut it short.
struct DragRecorder {
    std::vector<WindowEvent> events;
    std::vector<std::string> data;
    static void handle(const WindowEvent &inEvent, void *inUser) {
        auto *self = static_cast<DragRecorder *>(inUser);
        self->events.push_back(inEvent);
        if (inEvent.type == EventType::drop)
            self->data.emplace_back(inEvent.data, inEvent.dataSize);
    }
    // Filters by the order of the enum: types before dragEnter are left out, so the drag types
    // must stay together at its end for these comparisons to hold.
    std::vector<EventType> types() const {
        std::vector<EventType> out;
        for (const auto &event : events)
            if (event.type >= EventType::dragEnter)
                out.push_back(event.type);
        return out;
    }
};

// Two sibling windows share one host, and just the target is registered for type "T". The source
// records too, so a test can show that a drag sends no drag events to the window it started from.
class HeadlessDrops : public ::testing::Test {
  protected:
    void SetUp() override {
        const NativeWindow host = windows.addHostWindow({0, 0, 800, 600});
        source = windows.createChild(host, 100, 100, &DragRecorder::handle, &sourceEvents);
        target = windows.createChild(host, 100, 100, &DragRecorder::handle, &targetEvents);
        ASSERT_TRUE(windows.acceptDrops(target, "T"));
    }
    HeadlessWindowSystem windows;
    DragRecorder sourceEvents, targetEvents;
    WindowId source = 0, target = 0;
};

TEST_F(HeadlessDrops, APlanDeliversEnterOverAndTheDropWithTheBytes) {
    // The plan must be made before runDrag, which plays it to the end before it returns; no pump()
    // is needed. The button bit is given here to show that it is masked out of the events'
    // modifiers.
    windows.planDrop(
        {target, {7, 8}, kModControl | kModSecondaryButton, HeadlessWindowSystem::DropEnd::drop});
    // The size is 4 because the data is a, b, a zero byte and c; a copy that stopped at the zero
    // would hold 2 bytes.
    EXPECT_EQ(windows.runDrag(source, "T", "ab\0c", 4), DragOutcome::dropped);
    EXPECT_EQ(targetEvents.types(),
              (std::vector<EventType>{EventType::dragEnter, EventType::dragOver, EventType::drop}));
    EXPECT_TRUE(targetEvents.events.back().offersType);
    EXPECT_EQ(targetEvents.events.back().x, 7);
    EXPECT_EQ(targetEvents.events.back().modifiers, uint32_t(kModControl)); // keys only
    ASSERT_EQ(targetEvents.data.size(), 1u);
    EXPECT_EQ(targetEvents.data[0], std::string("ab\0c", 4));
    EXPECT_TRUE(sourceEvents.types().empty());
    EXPECT_EQ(windows.lastDragData(), std::string("ab\0c", 4));
}

TEST_F(HeadlessDrops, LeaveCancelAnotherTypeAPlainWindowAndNoPlan) {
    // Each runDrag uses up one plan. Leave and cancel look the same to the target, which gets
    // dragLeave both times; the outcome returned to the source tells them apart.
    windows.planDrop({target, {1, 1}, 0, HeadlessWindowSystem::DropEnd::leave});
    EXPECT_EQ(windows.runDrag(source, "T", "x", 1), DragOutcome::refused);
    windows.planDrop({target, {1, 1}, 0, HeadlessWindowSystem::DropEnd::cancel});
    EXPECT_EQ(windows.runDrag(source, "T", "x", 1), DragOutcome::cancelled);
    EXPECT_EQ(targetEvents.types(),
              (std::vector<EventType>{EventType::dragEnter, EventType::dragOver, EventType::dragLeave,
                                      EventType::dragEnter, EventType::dragOver, EventType::dragLeave}));
    targetEvents.events.clear();
    windows.planDrop({target, {1, 1}, 0, HeadlessWindowSystem::DropEnd::drop});
    // A type the target didn't register still brings dragEnter, with offersType false, but then no
    // dragOver, drop or dragLeave.
    EXPECT_EQ(windows.runDrag(source, "other", "x", 1), DragOutcome::refused);
    ASSERT_EQ(targetEvents.types(), std::vector<EventType>{EventType::dragEnter});
    EXPECT_FALSE(targetEvents.events[0].offersType);
    targetEvents.events.clear();
    // The roles are swapped: the source window never called acceptDrops, so a drop on it is
    // refused and neither window records a drag event.
    windows.planDrop({source, {1, 1}, 0, HeadlessWindowSystem::DropEnd::drop}); // no drop target
    EXPECT_EQ(windows.runDrag(target, "T", "x", 1), DragOutcome::refused);
    EXPECT_EQ(windows.runDrag(source, "T", "x", 1), DragOutcome::cancelled); // no plan left
    // An unknown source window gives failed, which is distinct from the cancelled of a drag
    // without a plan.
    EXPECT_EQ(windows.runDrag(999, "T", "x", 1), DragOutcome::failed);
    EXPECT_TRUE(targetEvents.types().empty());
    EXPECT_TRUE(sourceEvents.types().empty());
    // A null type is a valid call on an existing window, whereas an unknown window makes
    // acceptDrops return false.
    EXPECT_TRUE(windows.acceptDrops(target, nullptr));
    EXPECT_STREQ(windows.dropType(target), "");
    EXPECT_FALSE(windows.acceptDrops(999, "T"));
}

} // namespace

} // namespace headlessdropstest
