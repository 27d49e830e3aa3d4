/*
 * Drives HeadlessWindowSystem and compares what the window handlers receive with what was queued.
 * Tests queue input or advance the virtual clock, then call pump() or runModal(), which hand the
 * records to the handler and user pointer given when the window was created. Queueing alone
 * already changes the button and modifier state, while handlers hear of the input once the queue
 * is worked off. destroy() is different: it calls the handlers at once, owned windows first. The
 * pixel tests copy a surface into a window's framebuffer and read that store back, directly or
 * through a PNG file.
 */
#include "platform/HeadlessWindows.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/TempFolder.h"

using namespace AM_Platform;

namespace {

// Records what each window's handler receives, in order.
struct Recorder {
    std::vector<WindowEvent> events;
    // Static so that it fits a plain function pointer; the recorder itself comes in through the
    // user pointer, which is why it must live as long as events can reach the window.
    static void handle(const WindowEvent &inEvent, void *inUser) {
        static_cast<Recorder *>(inUser)->events.push_back(inEvent);
    }
    std::vector<EventType> types() const {
        std::vector<EventType> out;
        for (const auto &event : events)
            out.push_back(event.type);
        return out;
    }
};

// Collects log lines. The function from log() captures this object's address, so the object must
// stay where it is and outlive the window system that logs through it.
struct Lines {
    std::vector<std::string> lines;
    WindowLog log() {
        return [this](const char *inLine) { lines.emplace_back(inLine); };
    }
};

// Gives each test a host at screen (100, 50) with one 400 x 300 child whose first paint is already
// consumed, so the recorder starts empty and event counts begin at zero.
class HeadlessWindows : public ::testing::Test {
  protected:
    // lines is declared before windows because members are built in that order, and the window
    // system takes its log function here.
    HeadlessWindows() : windows(lines.log()) {
        host = windows.addHostWindow({100, 50, 800, 600});
        child = windows.createChild(host, 400, 300, &Recorder::handle, &recorder);
        windows.pump(); // the first paint
        recorder.events.clear();
    }
    Lines lines;
    HeadlessWindowSystem windows;
    Recorder recorder;
    NativeWindow host = 0;
    WindowId child = 0;
};

// Uses a window system of its own because the fixture has already pumped away the first paint,
// which is the event under test.
TEST_F(HeadlessWindows, AChildIsShownAtTheParentsOriginAndPaintedWhole) {
    HeadlessWindowSystem fresh;
    Recorder events;
    const NativeWindow parent = fresh.addHostWindow({100, 50, 800, 600});
    const WindowId window = fresh.createChild(parent, 400, 300, &Recorder::handle, &events);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(fresh.isVisible(window));
    EXPECT_EQ(fresh.originOnScreen(window).x, 100);
    EXPECT_EQ(fresh.originOnScreen(window).y, 50);
    EXPECT_EQ(fresh.pump(), 1);
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].type, EventType::paint);
    EXPECT_EQ(events.events[0].width, 400);
    EXPECT_EQ(events.events[0].height, 300);
}

// Nothing is pumped until the whole sequence is queued, so the times compared below must have been
// stamped when each event was queued, not when it was delivered.
TEST_F(HeadlessWindows, QueuedInputComesOutInOrderWithTheVirtualClocksTimes) {
    windows.advanceClock(1000);
    windows.queueButtonDown(child, MouseButton::left, 10, 20);
    windows.advanceClock(16);
    windows.queueMouseMove(child, 30, 40);
    windows.advanceClock(16);
    // Coordinates are relative to the window and may be negative; they must come through signed
    // and unclamped.
    windows.queueMouseMove(child, -5, -7); // dragged out past the corner
    windows.advanceClock(16);
    windows.queueButtonUp(child, MouseButton::left, -5, -7);
    windows.advanceClock(100);
    windows.queueButtonDown(child, MouseButton::right, 1, 2);
    windows.queueButtonUp(child, MouseButton::right, 1, 2);
    windows.queueWheel(child, 50, 60, 1);
    windows.advanceClock(5);
    windows.queueWheel(child, 50, 60, -1);
    // Set after the mouse events are queued but before the pump: those events must still show no
    // shift or alt, which proves that modifiers are captured at queueing.
    windows.setKeyModifiers(kModShift | kModAlt);
    windows.queueKey(child, kVkA, "A");
    EXPECT_EQ(windows.pump(), 9);

    struct Want {
        EventType type;
        uint64_t time;
        int32_t x, y;
        MouseButton button;
        int32_t wheel;
        uint32_t modifiers;
    };
    // The times are running sums of the clock steps: 1000, 1016, 1032, 1048, then 1148 after the
    // step of 100 and 1153 after the step of 5. The right press carries kModSecondaryButton and
    // its release doesn't, so the modifiers describe the state after the event. Moves name no
    // button even while the left one is held.
    const Want want[] = {
        {EventType::buttonDown, 1000, 10, 20, MouseButton::left, 0, 0},
        {EventType::mouseMove, 1016, 30, 40, MouseButton::none, 0, 0},
        {EventType::mouseMove, 1032, -5, -7, MouseButton::none, 0, 0},
        {EventType::buttonUp, 1048, -5, -7, MouseButton::left, 0, 0},
        {EventType::buttonDown, 1148, 1, 2, MouseButton::right, 0, kModSecondaryButton},
        {EventType::buttonUp, 1148, 1, 2, MouseButton::right, 0, 0},
        {EventType::wheel, 1148, 50, 60, MouseButton::none, 1, 0},
        {EventType::wheel, 1153, 50, 60, MouseButton::none, -1, 0},
        {EventType::keyDown, 1153, 0, 0, MouseButton::none, 0, kModShift | kModAlt},
    };
    ASSERT_EQ(recorder.events.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const WindowEvent &got = recorder.events[i];
        EXPECT_EQ(got.type, want[i].type);
        EXPECT_EQ(got.window, child);
        EXPECT_EQ(got.timeMs, want[i].time);
        EXPECT_EQ(got.x, want[i].x);
        EXPECT_EQ(got.y, want[i].y);
        EXPECT_EQ(got.button, want[i].button);
        EXPECT_EQ(got.wheel, want[i].wheel);
        EXPECT_EQ(got.modifiers, want[i].modifiers);
    }
    EXPECT_EQ(recorder.events.back().virtualKey, kVkA);
    EXPECT_STREQ(recorder.events.back().text, "A");
    // The last pointer event was the wheel at (50, 60) in the child, whose origin is (100, 50) on
    // the screen, so the pointer stands at (150, 110). The key event after it doesn't move it.
    EXPECT_EQ(windows.pointerOnScreen().x, 150);
    EXPECT_EQ(windows.pointerOnScreen().y, 110);
}

// The event's text holds at most 31 bytes. Of 40 letters 31 remain; 30 letters plus the 3 bytes of
// the euro sign would make 33, so the sign is dropped whole and 30 letters remain, not a broken
// character at the end.
TEST_F(HeadlessWindows, KeyTextIsDecodedLenientlyAndCutAtAWholeCharacter) {
    windows.queueKey(child, 0, "\xE9");     // a Windows-1252 byte, not UTF-8
    windows.queueKey(child, 0, "\xC3\xA9"); // "é" in UTF-8
    windows.queueKey(child, 0, std::string(40, 'x').c_str());
    windows.queueKey(child, 0,
                     (std::string(30, 'x') + "\xE2\x82\xAC").c_str()); // the euro sign would not fit
    windows.pump();
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_STREQ(recorder.events[0].text, "\xC3\xA9");
    EXPECT_STREQ(recorder.events[1].text, "\xC3\xA9");
    EXPECT_EQ(std::string(recorder.events[2].text), std::string(31, 'x'));
    EXPECT_EQ(std::string(recorder.events[3].text), std::string(30, 'x'));
}

// With nothing queued that could close the dialog, a headless loop would wait forever, so runModal
// ends it as cancelled and destroys the window itself. A second call finds no such window and
// returns failed.
TEST_F(HeadlessWindows, AModalLoopWithoutEventsEndsAsCancelAndTheWindowIsGone) {
    Recorder dialogEvents;
    const WindowId dialog =
        windows.createDialog(child, {200, 200, 279, 388}, "Save Preset", &Recorder::handle, &dialogEvents);
    ASSERT_NE(dialog, 0u);
    EXPECT_STREQ(windows.title(dialog), "Save Preset");
    EXPECT_EQ(windows.runModal(dialog), ModalResult::cancelled);
    EXPECT_FALSE(windows.exists(dialog));
    ASSERT_FALSE(dialogEvents.events.empty());
    EXPECT_EQ(dialogEvents.events.back().type, EventType::destroy);
    EXPECT_EQ(windows.runModal(dialog), ModalResult::failed);
}

// A dialog that closes itself when asked to, as a dialog's Cancel does.
void closeOnRequest(const WindowEvent &inEvent, void *inUser) {
    auto *pair = static_cast<std::pair<HeadlessWindowSystem *, Recorder *> *>(inUser);
    // Recorded before the window is destroyed, because destroy() calls this handler again at once
    // with the destroy event; the other order would list destroy first.
    pair->second->events.push_back(inEvent);
    if (inEvent.type == EventType::closeRequest)
        pair->first->destroy(inEvent.window);
}

// The dialog's handler closes it in the middle of the queue. runModal must notice that after the
// event and return, leaving the later key for the child in the queue: one event remains and the
// child's recorder is still empty.
TEST_F(HeadlessWindows, AModalLoopReturnsWhenItsWindowCloses) {
    Recorder dialogEvents;
    std::pair<HeadlessWindowSystem *, Recorder *> user{&windows, &dialogEvents};
    const WindowId dialog =
        windows.createDialog(child, {200, 200, 100, 50}, "Enter Text", &closeOnRequest, &user);
    // Showing the dialog is what brings the paint that heads the expected list.
    windows.show(dialog, true);
    windows.queueKey(dialog, kVk0, "0");
    windows.queueCloseRequest(dialog);
    windows.queueKey(child, kVk0 + 1, "1"); // after the dialog: not for the loop
    EXPECT_EQ(windows.runModal(dialog), ModalResult::closed);
    EXPECT_EQ(dialogEvents.types(), (std::vector<EventType>{EventType::paint, EventType::keyDown,
                                                            EventType::closeRequest, EventType::destroy}));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(windows.queuedEvents(), 1u);
}

// Ownership forms a tree here: the editor owns two dialogs, and the first dialog owns a popup.
// Destroying the root must reach each of them before their owner.
TEST_F(HeadlessWindows, DestroyingAWindowDestroysItsOwnedWindowsFirstAndDropsTheirEvents) {
    std::vector<WindowId> destroyed;
    auto noteDestroy = [](const WindowEvent &inEvent, void *inUser) {
        if (inEvent.type == EventType::destroy)
            static_cast<std::vector<WindowId> *>(inUser)->push_back(inEvent.window);
    };
    windows.setUserData(child, &destroyed);
    HeadlessWindowSystem own;
    const NativeWindow parent = own.addHostWindow({0, 0, 640, 480});
    const WindowId editor = own.createChild(parent, 300, 200, noteDestroy, &destroyed);
    const WindowId first = own.createDialog(editor, {10, 10, 100, 100}, "first", noteDestroy, &destroyed);
    const WindowId second = own.createDialog(editor, {20, 20, 100, 100}, "second", noteDestroy, &destroyed);
    const WindowId nested = own.createPopup(first, {30, 30, 50, 50}, noteDestroy, &destroyed);
    own.show(first, true);
    own.show(second, true);
    // Takes the paints out of the queue, so that what is queued below is just the three keys that
    // destroy() has to discard.
    own.pump();
    own.queueKey(first, kVkEscape, "\x1B");
    own.queueKey(second, kVkEscape, "\x1B");
    own.queueKey(editor, kVkEscape, "\x1B");
    EXPECT_TRUE(own.destroy(editor));
    // Siblings go newest first and each takes its own windows along before itself: second, then
    // nested and first, and the editor last. No pump is needed, as the handlers run inside
    // destroy().
    EXPECT_EQ(destroyed, (std::vector<WindowId>{second, nested, first, editor}));
    EXPECT_EQ(own.queuedEvents(), 0u);
    for (WindowId window : {editor, first, second, nested})
        EXPECT_FALSE(own.exists(window));
    EXPECT_FALSE(own.destroy(editor));
}

TEST_F(HeadlessWindows, EventsForADestroyedWindowAreDropped) {
    windows.queueKey(child, kVkA, "a");
    windows.destroy(child);
    // The key queued before destroy() was removed with the window, so the 2 counted below are this
    // key and the button press, both queued for a window that no longer exists.
    windows.queueKey(child, kVkA, "a");
    windows.queueButtonDown(child, MouseButton::left, 1, 1);
    EXPECT_EQ(windows.pump(), 2); // taken from the queue, handed to nobody
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].type, EventType::destroy);
    // Calls with the id of a destroyed window report false and change nothing the recorder can
    // see.
    EXPECT_FALSE(windows.show(child, true));
    EXPECT_FALSE(windows.setSize(child, 10, 10));
    EXPECT_FALSE(windows.focus(child));
}

// A host may take its window away before the plug-in closes its editor. The child must still get
// its destroy event, and this order counts as normal: no log line is written.
TEST_F(HeadlessWindows, TheHostDestroyingTheParentFirstDestroysTheChild) {
    EXPECT_TRUE(windows.destroyHostWindow(host));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].type, EventType::destroy);
    EXPECT_FALSE(windows.exists(child));
    EXPECT_TRUE(lines.lines.empty());
}

// Failure is reported twice over: the returned id is 0, and one line goes to the log. An unknown
// owner of a dialog is treated like an unknown host of a child.
TEST_F(HeadlessWindows, AParentThatIsNoWindowFailsWithOneLogLine) {
    EXPECT_EQ(windows.createChild(0x12345, 100, 100, &Recorder::handle, &recorder), 0u);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], "window: the parent 0x12345 is not a window");
    EXPECT_EQ(windows.createDialog(9999, {0, 0, 10, 10}, "x", &Recorder::handle, &recorder), 0u);
    EXPECT_EQ(lines.lines.size(), 2u);
}

// Width and height are held to 1 through 16384 each on its own, so a clamped width leaves the
// height of 7 as asked. Out-of-range sizes still succeed; they are corrected, not refused.
TEST_F(HeadlessWindows, SizesAreClamped) {
    struct Case {
        int32_t asked, got;
    };
    for (Case c : {Case{0, 1}, Case{-20, 1}, Case{1, 1}, Case{16384, 16384}, Case{16385, 16384},
                   Case{INT32_MAX, 16384}}) {
        SCOPED_TRACE(c.asked);
        ASSERT_TRUE(windows.setSize(child, c.asked, 7));
        EXPECT_EQ(windows.geometry(child).width, c.got);
        EXPECT_EQ(windows.geometry(child).height, 7);
    }
    // Creation clamps as setSize does: -1 x 0 becomes 1 x 1, which is a framebuffer of one pixel
    // with 4 bytes.
    const WindowId tiny = windows.createChild(host, -1, 0, &Recorder::handle, &recorder);
    EXPECT_EQ(windows.geometry(tiny).width, 1);
    EXPECT_EQ(windows.geometry(tiny).height, 1);
    EXPECT_EQ(windows.framebuffer(tiny)->size(), 4u);
}

// Mouse events are queued in the child's coordinates but go to a popup while one is shown. They
// are converted through the screen: the child's origin is added and the popup's origin subtracted.
TEST_F(HeadlessWindows, APopupTakesThePointerAndAPressOutsideClosesEveryPopup) {
    Recorder menu, submenu;
    const WindowId popup = windows.createPopup(child, {150, 100, 80, 120}, &Recorder::handle, &menu);
    const WindowId sub = windows.createPopup(child, {230, 120, 60, 40}, &Recorder::handle, &submenu);
    // Creating a popup doesn't take the pointer; showing it does, and the one shown last holds it.
    EXPECT_EQ(windows.grabbingPopup(), 0u);
    windows.show(popup, true);
    EXPECT_EQ(windows.grabbingPopup(), popup);
    windows.show(sub, true);
    EXPECT_EQ(windows.grabbingPopup(), sub);
    // The paints of both popups are consumed and cleared, so the counts below cover input alone.
    windows.pump();
    menu.events.clear();
    submenu.events.clear();

    // The child's (0, 0) is the screen's (100, 50); a move over the first popup goes there.
    windows.queueMouseMove(child, 60, 70);
    // Over neither popup: to the newest one, in its coordinates.
    windows.queueMouseMove(child, 10, 10);
    windows.queueKey(sub, kVkDown);
    windows.pump();
    ASSERT_EQ(menu.events.size(), 1u);
    // (60, 70) in the child is (160, 120) on the screen, which lies inside the first popup at
    // (150, 100), giving (10, 20) there.
    EXPECT_EQ(menu.events[0].x, 10);
    EXPECT_EQ(menu.events[0].y, 20);
    ASSERT_EQ(submenu.events.size(), 2u);
    // (10, 10) in the child is (110, 60) on the screen. It lies outside both popups, so it goes to
    // the newer one at (230, 120) as (-120, -60).
    EXPECT_EQ(submenu.events[0].x, 110 - 230);
    EXPECT_EQ(submenu.events[0].y, 60 - 120);
    EXPECT_EQ(submenu.events[1].virtualKey, kVkDown);
    EXPECT_TRUE(recorder.events.empty());

    // The press lands at (110, 60) on the screen, outside both popups. It closes them and is
    // swallowed, so the submenu's list below ends in destroy without a buttonDown.
    windows.queueButtonDown(child, MouseButton::left, 10, 10);
    windows.queueButtonUp(child, MouseButton::left, 10, 10);
    windows.pump();
    EXPECT_FALSE(windows.exists(popup));
    EXPECT_FALSE(windows.exists(sub));
    EXPECT_EQ(windows.grabbingPopup(), 0u);
    EXPECT_EQ(submenu.types(),
              (std::vector<EventType>{EventType::mouseMove, EventType::keyDown, EventType::destroy}));
    // The press that closed them goes nowhere; the release reaches the child again.
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].type, EventType::buttonUp);
}

// Window 0 means the focused window. A shown popup comes before both that and an explicitly named
// window, and it takes the keys without changing the focus.
TEST_F(HeadlessWindows, KeysGoToTheNewestPopupAndKeysWithoutAWindowToTheFocus) {
    Recorder menu, dialogEvents;
    const WindowId dialog =
        windows.createDialog(child, {200, 200, 100, 50}, "Enter Text", &Recorder::handle, &dialogEvents);
    windows.show(dialog, true);
    windows.focus(dialog);
    windows.queueKey(0, kVkA, "a"); // the dialog has the focus
    windows.pump();
    dialogEvents.events.clear();
    const WindowId popup = windows.createPopup(child, {150, 100, 80, 120}, &Recorder::handle, &menu);
    windows.show(popup, true);
    windows.pump();
    menu.events.clear();
    // One key names the child and the other names no window; both must reach the popup, and
    // neither the child nor the focused dialog may see them.
    windows.queueKey(child, kVkDown);
    windows.queueKey(0, kVkUp);
    windows.pump();
    ASSERT_EQ(menu.events.size(), 2u);
    EXPECT_EQ(menu.events[0].virtualKey, kVkDown);
    EXPECT_EQ(menu.events[1].window, popup);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(dialogEvents.events.empty());
    // With the popup gone, keys without a window go to the dialog again, though nobody called
    // focus() a second time: the focus was kept all along.
    windows.destroy(popup);
    windows.queueKey(0, kVkA, "b");
    windows.pump();
    ASSERT_EQ(dialogEvents.events.size(), 1u);
    EXPECT_STREQ(dialogEvents.events[0].text, "b");
}

// The clock starts at 0 and the timer has a period of 50. It isn't due at 49 but is at 50, and the
// jump of 170 leads to one event at 220 instead of three. The next is due at 270, counted from the
// last delivery and not from multiples of 50.
TEST_F(HeadlessWindows, ATimerComesOncePerPumpWhateverPeriodsWereMissed) {
    // There is no timer without a window: id 0 is refused.
    EXPECT_FALSE(windows.setTimer(0, 50));
    ASSERT_TRUE(windows.setTimer(child, 50));
    EXPECT_EQ(windows.pump(), 0);
    windows.advanceClock(49);
    EXPECT_EQ(windows.pump(), 0);
    windows.advanceClock(1);
    EXPECT_EQ(windows.pump(), 1);
    windows.advanceClock(170); // three periods and more: one record
    EXPECT_EQ(windows.pump(), 1);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].type, EventType::timer);
    EXPECT_EQ(recorder.events[0].timeMs, 50u);
    EXPECT_EQ(recorder.events[1].timeMs, 220u);
    windows.advanceClock(50); // due again 50 ms after the last record
    EXPECT_EQ(windows.pump(), 1);
    // A period of 0 stops the timer, so even 500 ms later pump() has nothing to deliver.
    windows.setTimer(child, 0);
    windows.advanceClock(500);
    EXPECT_EQ(windows.pump(), 0);
}

// The timer belongs to the child, not to the dialog. The modal loop must serve the other windows'
// timers too, and do so before it decides that nothing is left and cancels.
TEST_F(HeadlessWindows, AModalLoopHandsOutDueTimersBeforeItEnds) {
    Recorder dialogEvents;
    const WindowId dialog =
        windows.createDialog(child, {200, 200, 100, 50}, "Enter Text", &Recorder::handle, &dialogEvents);
    windows.setTimer(child, 50);
    windows.advanceClock(60);
    EXPECT_EQ(windows.runModal(dialog), ModalResult::cancelled);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].type, EventType::timer);
}

// The pointer passes back to the older popup when the newer one is hidden. Destroying the older
// one then leaves no holder: sub is still hidden, and a hidden popup doesn't count.
TEST_F(HeadlessWindows, HidingTheNewestPopupHandsThePointerBack) {
    Recorder menu;
    const WindowId popup = windows.createPopup(child, {150, 100, 80, 120}, &Recorder::handle, &menu);
    const WindowId sub = windows.createPopup(child, {230, 120, 60, 40}, &Recorder::handle, &menu);
    windows.show(popup, true);
    windows.show(sub, true);
    windows.show(sub, false);
    EXPECT_EQ(windows.grabbingPopup(), popup);
    windows.destroy(popup);
    EXPECT_EQ(windows.grabbingPopup(), 0u);
}

// The first focus() makes one record, as no window had the focus before. The second makes two, the
// loss for the old window ahead of the gain for the new one, which gives the three checked below.
TEST_F(HeadlessWindows, FocusMovesWithRecords) {
    const WindowId other = windows.createChild(host, 10, 10, &Recorder::handle, &recorder);
    windows.pump();
    recorder.events.clear();
    EXPECT_TRUE(windows.focus(child));
    EXPECT_TRUE(windows.focus(other));
    windows.pump();
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_TRUE(recorder.events[0].focused);
    EXPECT_EQ(recorder.events[0].window, child);
    EXPECT_FALSE(recorder.events[1].focused);
    EXPECT_EQ(recorder.events[1].window, child);
    EXPECT_TRUE(recorder.events[2].focused);
    EXPECT_EQ(windows.focusedWindow(), other);
}

// There is no pump in this test: buttons() and modifiers() must follow the queueing calls
// themselves.
TEST_F(HeadlessWindows, TheInputStateAnswersAsTheQueuedEventsLeftIt) {
    EXPECT_EQ(windows.doubleClickTimeMs(), 500u);
    EXPECT_EQ(windows.dialogFrameSize(), 3);
    EXPECT_FALSE(windows.buttonsSwapped());
    EXPECT_EQ(windows.descriptor(), -1);
    windows.setKeyModifiers(kModControl);
    windows.queueButtonDown(child, MouseButton::right, 0, 0);
    EXPECT_EQ(windows.buttons(), uint32_t(kButtonRight));
    EXPECT_EQ(windows.modifiers(), kModControl | kModSecondaryButton);
    // Swapping changes which button is secondary, even for one already held. The right button is
    // still down, yet the secondary bit disappears; after its release a left press brings the bit
    // back.
    windows.setButtonsSwapped(true);
    EXPECT_EQ(windows.modifiers(), uint32_t(kModControl));
    windows.queueButtonUp(child, MouseButton::right, 0, 0);
    windows.queueButtonDown(child, MouseButton::left, 0, 0);
    EXPECT_EQ(windows.modifiers(), kModControl | kModSecondaryButton);
}

// ---- Pixels -------------------------------------------------------------------------------------

std::vector<uint8_t> gradientSurface(int inWidth, int inHeight) {
    // Rows are packed without padding, 4 bytes a pixel, so the stride is the width times 4.
    std::vector<uint8_t> pixels(size_t(inWidth) * size_t(inHeight) * 4);
    for (int y = 0; y < inHeight; ++y)
        for (int x = 0; x < inWidth; ++x) {
            uint8_t *p = &pixels[(size_t(y) * size_t(inWidth) + size_t(x)) * 4];
            // The first two bytes encode column and row. In the 8 x 4 surface they reach 140 and
            // 90, so they don't wrap, and a copy shifted by a pixel can't pass unnoticed.
            p[0] = uint8_t(x * 20);
            p[1] = uint8_t(y * 30);
            p[2] = uint8_t(x + y);
            p[3] = uint8_t(128); // premultiplied half alpha: shown as the bytes say, opaque
        }
    return pixels;
}

// The same rectangle serves as source and destination. Asked for 10 x 10 at (2, 1), the copy is
// cut by the window's width of 6 and the surface's height of 4, which leaves columns 2 to 5 and
// rows 1 to 3.
TEST_F(HeadlessWindows, ABlitCopiesTheRectangleClippedToSurfaceAndWindow) {
    windows.setSize(child, 6, 5);
    const std::vector<uint8_t> surface = gradientSurface(8, 4);
    const SurfacePixels view{surface.data(), 8, 4, 8 * 4};
    EXPECT_TRUE(windows.blit(child, view, {2, 1, 10, 10}));
    const std::vector<uint8_t> &pixels = *windows.framebuffer(child);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            const uint8_t *got = &pixels[(size_t(y) * 6 + size_t(x)) * 4];
            // Pixels outside the copied part keep the black of the new store. Alpha is 255 on both
            // sides of the border, although the surface holds 128.
            const bool copied = x >= 2 && y >= 1 && y < 4;
            const uint8_t *want = &surface[(size_t(y) * 8 + size_t(x)) * 4];
            EXPECT_EQ(got[0], copied ? want[0] : 0);
            EXPECT_EQ(got[1], copied ? want[1] : 0);
            EXPECT_EQ(got[2], copied ? want[2] : 0);
            EXPECT_EQ(got[3], 255);
        }
    // A blit that copies nothing returns false, whether the rectangle misses the window, is empty,
    // or the surface description can't be used.
    EXPECT_FALSE(windows.blit(child, view, {6, 0, 4, 4})); // outside the window
    EXPECT_FALSE(windows.blit(child, view, {0, 0, 0, 4})); // empty
    EXPECT_FALSE(windows.blit(child, {nullptr, 8, 4, 32}, {0, 0, 4, 4}));
    EXPECT_FALSE(windows.blit(child, {surface.data(), 8, 4, 16}, {0, 0, 4, 4})); // stride below the width
    // The target keeps the window's id beside the system, so a blit after destroy() has to look
    // the window up again and do nothing.
    WindowBlitTarget target(windows, child);
    windows.destroy(child);
    target.blit(view, {0, 0, 4, 4}); // a target that outlives its window copies nothing
}

// Each round first fills the store with non-black pixels, so that a resize which kept old content
// would show. Setting the same size again must clear it just as a real change does.
TEST_F(HeadlessWindows, AResizeLeavesABlackStoreOfTheNewSizeWhateverWasCopiedBefore) {
    const std::vector<uint8_t> surface = gradientSurface(8, 4);
    struct Case {
        int32_t width, height;
    };
    // Larger, the same (an editor fitting its window twice) and smaller.
    for (const Case c : {Case{8, 4}, Case{8, 4}, Case{3, 2}, Case{9, 7}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        ASSERT_TRUE(windows.blit(child, {surface.data(), 8, 4, 32}, {0, 0, 8, 4}));
        ASSERT_TRUE(windows.setSize(child, c.width, c.height));
        const std::vector<uint8_t> &pixels = *windows.framebuffer(child);
        ASSERT_EQ(pixels.size(), size_t(c.width) * size_t(c.height) * 4);
        // Byte 3 of each pixel is alpha and stays 255; the three colour bytes are 0, which makes
        // opaque black.
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], i % 4 == 3 ? 255 : 0) << "byte " << i;
    }
    // Copied after the resize: the copy shows, the rest stays black.
    ASSERT_TRUE(windows.blit(child, {surface.data(), 8, 4, 32}, {0, 0, 8, 4}));
    const std::vector<uint8_t> &pixels = *windows.framebuffer(child);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            // The last case left the window at 9 x 7, so the whole 8 x 4 surface fits, and column
            // 8 and rows 4 to 6 must still be black. Here a row of the store is 9 pixels long and
            // one of the surface 8.
            const bool copied = x < 8 && y < 4;
            EXPECT_EQ(pixels[(size_t(y) * 9 + size_t(x)) * 4],
                      copied ? surface[(size_t(y) * 8 + size_t(x)) * 4] : 0)
                << x << "," << y;
        }
}

// Reads the file back with libpng itself instead of the window layer's own code, so an error in
// the writer can't be hidden by a matching one in a reader.
TEST_F(HeadlessWindows, AFramebufferDumpReadsBackThroughLibpng) {
    windows.setSize(child, 8, 4);
    const std::vector<uint8_t> surface = gradientSurface(8, 4);
    windows.blit(child, {surface.data(), 8, 4, 32}, {0, 0, 8, 4});
    TempFolder folder;
    const std::string path = folder.file("child.png");
    ASSERT_TRUE(windows.dumpPng(child, path.c_str()));

    png_image image;
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    // Set between the two read calls: the first fills in width and height, and this choice makes
    // the second deliver 4 bytes a pixel. PNG_IMAGE_SIZE depends on all three, so the buffer can't
    // be sized earlier.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_EQ(read, *windows.framebuffer(child));
    // The dump doesn't create missing folders; it returns false.
    EXPECT_FALSE(windows.dumpPng(child, folder.file("no/such/folder.png").c_str()));
}

} // namespace
