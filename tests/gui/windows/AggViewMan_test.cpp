// The GUI manager on the windowing layer: its window procedure, double clicks timed by the back
// end, the contexts, the refresh after a preset change, messages to the user from any thread, and
// the order in which an editor closes.

#include "gui/windows/AggViewManRig.h"

#include "gui/AM_UndoObject.h"
#include "gui/windows/AM_AGG_Dialog.h"
#include "platform/MessageSink.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace aggrig;

namespace {

// ---- Double clicks -------------------------------------------------------------------------------

// Press times and points after a first press at (120, 90) at time 0; whether each later press
// reached the control as a press or became a double click.
struct ClickCase {
    const char *name;
    std::vector<std::pair<uint64_t, int>> presses; // ms after the first press, x offset
    std::vector<char> outcome;                     // 'd' press, 'D' double click
};

TEST(AggViewManInput, DoubleClicksAreTimedFromThePressPassedOn) {
    // Times count from the first press, and a double click does not restart the timing. With
    // presses at 300 and 450 the third is 450 ms after the first, so it doubles too; at 600 it is
    // past the 500 ms limit and counts as a press. A press passed on does restart it: after one at
    // 501, a press at 900 is only 399 ms later and doubles.
    const ClickCase cases[] = {
        {"499 ms", {{499, 0}}, {'D'}},
        {"500 ms, the limit", {{500, 0}}, {'D'}},
        {"501 ms", {{501, 0}}, {'d'}},
        {"one pixel off", {{100, 1}}, {'d'}},
        {"a third press within the first's time", {{300, 0}, {450, 0}}, {'D', 'D'}},
        {"a third press after it", {{300, 0}, {600, 0}}, {'D', 'd'}},
        {"after a press passed on, the time runs from it", {{501, 0}, {900, 0}}, {'d', 'D'}},
    };
    for (const ClickCase &clickCase : cases) {
        // A new editor for each case gives it a clock and a last press of its own, so no case can
        // pair its first press with the one before.
        HeadlessEditor editor;
        uint64_t now = 0;
        editor.click(120, 90);
        for (const auto &[at, dx] : clickCase.presses) {
            // advanceClock takes a step, not a time, so the case's absolute times are turned into
            // differences: 501 and 900 become steps of 501 and 399.
            editor.windows.advanceClock(at - now);
            now = at;
            editor.click(120 + dx, 90);
        }
        editor.windows.pump(); // every record carries the time it was queued at
        std::vector<char> outcome;
        // Guards the subtraction below: with no press recorded, size() - 1 would wrap round to a
        // huge unsigned value.
        ASSERT_FALSE(editor.control->downs.empty()) << clickCase.name;
        // The first press at time 0 is taken off because the outcomes list only the later ones.
        // The control keeps presses and double clicks in separate lists, so the check goes by
        // their counts.
        const size_t downs = editor.control->downs.size() - 1, doubles = editor.control->doubles.size();
        EXPECT_EQ(downs + doubles, clickCase.outcome.size()) << clickCase.name;
        const size_t expectedDoubles =
            static_cast<size_t>(std::count(clickCase.outcome.begin(), clickCase.outcome.end(), 'D'));
        EXPECT_EQ(doubles, expectedDoubles) << clickCase.name;
    }
}

// Skips the message queue: with no record to carry a time, the manager has to ask the layer's
// clock, here 200 ms on. The control starts at x 100 and still gets 130, so points are handed on
// in the editor's coordinates, not the control's.
TEST(AggViewManInput, ADoubleClickCalledDirectlyUsesTheLayersClock) {
    HeadlessEditor editor;
    EXPECT_FALSE(editor.viewMan->handleMouseDown(130, 100, 0));
    editor.windows.advanceClock(200);
    EXPECT_FALSE(editor.viewMan->handleMouseDown(130, 100, 0));
    EXPECT_EQ(editor.control->downs.size(), 1u);
    ASSERT_EQ(editor.control->doubles.size(), 1u);
    EXPECT_EQ(editor.control->doubles[0].x, 130.0f);
}

// ---- The window procedure ------------------------------------------------------------------------

TEST(AggViewManWindow, KeysWithANumberReachTheManagerTranslated) {
    struct KeyCase {
        int32_t virtualKey;
        const char *text;
        int key; // 0: not handed on
    };
    // Stands in for the manager's own key handling, so the test sees exactly what the window
    // procedure hands on, and no key acts on a control.
    class KeyViewMan : public AM_AGG_ViewMan {
      public:
        using AM_AGG_ViewMan::AM_AGG_ViewMan;
        bool handleKeyDown(int inKey, uint32_t inModifiers, int32_t) override {
            keys.push_back({inKey, inModifiers});
            return true;
        }
        std::vector<std::pair<int, uint32_t>> keys;
    };
    HeadlessWindowSystem windows;
    const auto host = windows.addHostWindow({0, 0, 400, 300});
    // The window has to exist before the manager, whose constructor takes its id.
    const WindowId window = windows.createChild(host, 200, 100, &AM_AGG_ViewMan::windowProcedure, nullptr);
    guirig::FakeViewInterface vi;
    KeyViewMan viewMan(&vi, nullptr, nullptr, &windows, window);
    // Letter keys arrive as capitals, which keeps them apart from the function keys: the G key
    // with text "g" gives 'G' (71), while F1 gives 'g' (103). Backspace and delete are recognised
    // from their text alone when the virtual key is 0; return, tab and a two-byte character
    // without a virtual key are not handed on.
    const KeyCase cases[] = {
        {AM_Platform::kVkEscape, "\x1B", 27},
        {AM_Platform::kVkLeft, nullptr, 28},
        {AM_Platform::kVkRight, nullptr, 29},
        {AM_Platform::kVkUp, nullptr, 30},
        {AM_Platform::kVkDown, nullptr, 31},
        {AM_Platform::kVkDelete, "\x7F", 127},
        {AM_Platform::kVkBack, "\b", 8},
        {0, "\b", 8},
        {0, "\x7F", 127},
        {AM_Platform::kVk0 + 5, "5", '5'},
        {AM_Platform::kVkA + 6, "g", 'G'},
        {AM_Platform::kVkF1, nullptr, 'g'},
        {AM_Platform::kVkF1 + 4, nullptr, 'h'},
        {0, "\r", 0},
        {0, "\t", 0},
        {0, "\xC3\xA9", 0},
    };
    // Stays set through queueing and pumping, so each key handed on must carry Alt.
    windows.setKeyModifiers(AM_Platform::kModAlt);
    for (const KeyCase &keyCase : cases)
        windows.queueKey(window, keyCase.virtualKey, keyCase.text);
    windows.pump();
    std::vector<int> expected;
    for (const KeyCase &keyCase : cases)
        if (keyCase.key)
            expected.push_back(keyCase.key);
    // Stops here when a key is missing or extra, since the loop below indexes both lists together.
    ASSERT_EQ(viewMan.keys.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(viewMan.keys[i].first, expected[i]) << i;
        EXPECT_EQ(viewMan.keys[i].second, uint32_t(AM_Platform::kModAlt)) << i;
    }
}

TEST(AggViewManWindow, APaintCopiesTheSurfaceAndATimerRecordTicks) {
    HeadlessEditor editor;
    AM_Rect window{0, 0, 200, 100};
    // The rig's window starts at 600 by 400. The new rectangle resizes the drawing surface, and
    // the pixel offsets below rely on its width of 200.
    editor.viewMan->setWindowRect(window);
    AM_Context *context = editor.viewMan->getContext();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->getWidth(), 200);
    context->beginDraw();
    // Packed as red, green, blue, alpha from the highest byte down: 0x20, 0x40, 0x80, opaque.
    context->setColourPacked(0x204080FF);
    context->fillRectBlended({10, 10, 20, 20});
    editor.windows.queuePaint(editor.window, {0, 0, 200, 100});
    editor.windows.pump();
    const std::vector<uint8_t> &pixels = *editor.windows.framebuffer(editor.window);
    // Four bytes a pixel and 200 pixels a row: (15, 15), inside the filled square from 10 to 30,
    // starts at byte 12060. The point (50, 50) below lies outside it and stays white.
    const uint8_t *inside = &pixels[(15 * 200 + 15) * 4];
    EXPECT_EQ(inside[0], 0x20);
    EXPECT_EQ(inside[1], 0x40);
    EXPECT_EQ(inside[2], 0x80);
    const uint8_t *outside = &pixels[(50 * 200 + 50) * 4];
    EXPECT_EQ(outside[0], 255);

    // A tick through the layer's timer: the dirty area is painted and copied.
    editor.windows.setTimer(editor.window, 50);
    editor.viewMan->invalidate(nullptr);
    editor.windows.advanceClock(50);
    // Advancing by exactly the interval makes one tick due, and that is the one record pumped. The
    // tick must leave the first dirty slot empty, which a width of 0 shows.
    EXPECT_EQ(editor.windows.pump(), 1);
    EXPECT_EQ(editor.viewMan->getPaint().getDirtySlot(0)->w, 0.0f);
}

// ---- Contexts and graphics -----------------------------------------------------------------------

TEST(AggViewManContexts, AnOffscreenContextIsWhiteAndClipsToItsWholeSurface) {
    HeadlessEditor editor;
    // The caller owns the returned context, hence the unique_ptr.
    std::unique_ptr<AM_Context> context(editor.viewMan->createOffscreenContext(33, 17));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->getWidth(), 33);
    EXPECT_EQ(context->getHeight(), 17);
    EXPECT_EQ(context->getClip().w, 33.0f);
    EXPECT_EQ(context->getClip().h, 17.0f);
    EXPECT_EQ(context->getBuffer()[0], 255);
    // The last byte of the surface, 33 × 17 × 4 - 1 = 2243, is the alpha of its last pixel;
    // together with the first byte it shows that the white reaches both ends.
    EXPECT_EQ(context->getBuffer()[33 * 17 * 4 - 1], 255);
    // A negative width still gives a context, an empty one, so callers get no null for it.
    std::unique_ptr<AM_Context> empty(editor.viewMan->createOffscreenContext(-5, 10));
    EXPECT_EQ(empty->getWidth(), 0);
}

TEST(AggViewManContexts, OnePngGraphicPerFileNameAndTheme) {
    HeadlessEditor editor;
    AM_AGG_Graphic *first = editor.viewMan->createPngGraphic("Images\\knob.png", "knob.png", 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getName(), "knob");
    EXPECT_EQ(editor.viewMan->getRegistry().findGraphicInTheme("knob", 1), first);
    // The folder does not count: the same file name in the same theme is refused with null, while
    // theme 2 accepts it.
    EXPECT_EQ(editor.viewMan->createPngGraphic("Other\\knob.png", "knob.png", 1), nullptr);
    EXPECT_NE(editor.viewMan->createPngGraphic("Other\\knob.png", "knob.png", 2), nullptr);
}

// ---- Presets --------------------------------------------------------------------------------------

TEST(AggViewManPresets, AfterAPresetChangeEveryValueButMetersReachesItsListenersOnceThenTheName) {
    HeadlessEditor editor;
    // Writes into the same journal as the view interface, so one list shows the order of parameter
    // changes and the name across both.
    auto *display = new NameDisplay(editor.viewMan.get(), AM_Rect{0, 0, 50, 10}, editor.vi.journal);
    editor.rootView->addChildControl(display, -1, false);
    // The new control gets the preset name only once it is in the display chain, so the chain is
    // rebuilt before the change. The journal is then emptied of what the setup wrote.
    editor.viewMan->getPaint().updateDisplayChain();
    editor.vi.journal.clear();

    editor.viewMan->presetChanged();
    EXPECT_TRUE(editor.viewMan->isRefreshPending());
    EXPECT_TRUE(editor.vi.journal.empty()); // nothing before the tick
    editor.viewMan->handleTimer();
    EXPECT_FALSE(editor.viewMan->isRefreshPending());

    // Parameters are expected in index order with the meters left out, and the name after the last
    // of them.
    std::vector<std::string> expected;
    for (int i = 0; i < editor.vi.getNumParameters(); ++i)
        if (paramValueType(*editor.vi.getParameterInfo(i)) != k_meter)
            expected.push_back("param " + std::to_string(i));
    const char *name = editor.vi.getPresetName(nullptr);
    expected.push_back(std::string("name ") + (name ? name : ""));
    EXPECT_EQ(editor.vi.journal, expected);

    editor.vi.journal.clear();
    editor.viewMan->handleTimer(); // once only
    EXPECT_TRUE(editor.vi.journal.empty());
}

TEST(AggViewManPresets, APresetChangeClearsTheUndoHistory) {
    HeadlessEditor editor;
    editor.viewMan->getUndo().add(new AM_UndoObject("move"));
    ASSERT_NE(editor.viewMan->getUndo().getPending(), nullptr);
    // No tick follows: the undo history is dropped at once, whereas the refresh of the values
    // waits for the timer.
    editor.viewMan->presetChanged();
    EXPECT_EQ(editor.viewMan->getUndo().getPending(), nullptr);
    EXPECT_EQ(editor.viewMan->getUndo().getList(), nullptr);
}

// ---- Messages to the user ------------------------------------------------------------------------

// Closes every message box an earlier test left, the waiting ones included.
void closeStaleMessageBoxes(HeadlessEditor &ioEditor) {
    // One open box plus a full waiting list makes kWaitingUserMessages + 1 rounds, each tick
    // bringing up the next box to close.
    for (size_t i = 0; i <= AM_AGG_ViewMan::kWaitingUserMessages; ++i) {
        ioEditor.viewMan->handleTimer();
        if (AM_AGG_Dialog *stale = ioEditor.viewMan->getMessageBox())
            stale->close();
    }
}

// The titles of the boxes shown, one after another: each is closed with OK and the next tick
// shows the next.
std::vector<std::string> messageBoxesInTurn(HeadlessEditor &ioEditor) {
    std::vector<std::string> titles;
    // One round more than the open box and a full waiting list need, so the last can find no box.
    // The tick leaves a box that is already open in place, so its title comes first in the list.
    for (size_t i = 0; i <= AM_AGG_ViewMan::kWaitingUserMessages + 1; ++i) {
        ioEditor.viewMan->handleTimer();
        AM_AGG_Dialog *box = ioEditor.viewMan->getMessageBox();
        if (!box)
            break;
        titles.emplace_back(ioEditor.windows.title(box->window()));
        // pressReturn sends its key to whichever window has the focus, so the box is given it
        // first.
        ioEditor.windows.focus(box->window());
        ioEditor.pressReturn();
        ioEditor.windows.pump();
        if (ioEditor.viewMan->getMessageBox() == box)
            break; // OK did not close it
    }
    return titles;
}

TEST(AggViewManMessages, AMessageFromAnotherThreadWhileTickingShowsOneBoxAtATime) {
    // Pending messages belong to the process, not to an editor, so those of an earlier test would
    // otherwise turn up here.
    AM_Platform::clearPendingUserMessages();
    HeadlessEditor editor;
    closeStaleMessageBoxes(editor);

    std::atomic<bool> sent{false};
    std::thread audio([&sent] {
        AM_Platform::postUserMessage("t-ka Error 1", "The audio engine could not start.");
        AM_Platform::postUserMessage("t-ka Error 3", "A second one while the first waits.");
        // Set after both posts, so the loop below cannot end before both messages are in the sink.
        sent = true;
    });
    int ticks = 0;
    // At least two ticks run even if the thread finishes at once.
    while (!sent.load() || ticks < 2) {
        editor.viewMan->handleTimer();
        ++ticks;
        std::this_thread::yield();
    }
    audio.join();
    // The last tick of the loop may have run just before a message was posted; this one, after the
    // join, is sure to find it.
    editor.viewMan->handleTimer();
    ASSERT_NE(editor.viewMan->getMessageBox(), nullptr);
    const WindowId box = editor.viewMan->getMessageBox()->window();
    EXPECT_STREQ(editor.windows.title(box), "t-ka Error 1");
    // OK closes it; the second message waited and shows next, once, and nothing after it.
    editor.pressReturn();
    editor.windows.pump();
    EXPECT_FALSE(editor.windows.exists(box));
    EXPECT_EQ(messageBoxesInTurn(editor), std::vector<std::string>{"t-ka Error 3"});
    EXPECT_EQ(editor.viewMan->getMessageBox(), nullptr);
}

TEST(AggViewManMessages, MessagesArrivingWhileABoxIsOpenEachShowInTurn) {
    AM_Platform::clearPendingUserMessages();
    HeadlessEditor editor;
    closeStaleMessageBoxes(editor);
    AM_Platform::postUserMessage("t-ka Error 1", "First.");
    editor.viewMan->handleTimer();
    AM_AGG_Dialog *first = editor.viewMan->getMessageBox();
    ASSERT_NE(first, nullptr);
    // Two more from the sink and one of the editor's own while the first is open: the first stays.
    AM_Platform::postUserMessage("t-ka Error 3", "Second.");
    AM_Platform::postUserMessage("t-ka Error 1", "Third.");
    // Handed straight to the editor, so it shows before the two posted just above, which the
    // editor takes from the sink only at a tick.
    editor.viewMan->showMessageBox("Save Preset", "Its own.");
    editor.viewMan->handleTimer();
    EXPECT_EQ(editor.viewMan->getMessageBox(), first);
    EXPECT_STREQ(editor.windows.title(first->window()), "t-ka Error 1");
    EXPECT_EQ(messageBoxesInTurn(editor),
              (std::vector<std::string>{"t-ka Error 1", "Save Preset", "t-ka Error 3", "t-ka Error 1"}));
}

TEST(AggViewManMessages, TheSinkPassesToTheNextOpenEditorWhenItsOwnerCloses) {
    AM_Platform::clearPendingUserMessages();
    // Opened before the second editor, so it is the one that owns the sink when it closes.
    auto first = std::make_unique<HeadlessEditor>();
    HeadlessEditor second;
    first.reset();
    AM_Platform::postUserMessage("t-ka Error 1", "For the editor still open.");
    second.viewMan->handleTimer();
    EXPECT_NE(second.viewMan->getMessageBox(), nullptr);
}

// ---- Closing ------------------------------------------------------------------------------------------

TEST(AggViewManClosing, ClosingTheEditorDestroysItsDialogsFirst) {
    auto editor = std::make_unique<HeadlessEditor>();
    char buffer[32] = "name";
    editor->viewMan->openTextEditor(editor->control, 32, buffer, buffer, sizeof buffer, false);
    editor->viewMan->openSavePresetDialog(nullptr);
    ASSERT_NE(editor->viewMan->getTextEntryDialog(), nullptr);
    ASSERT_NE(editor->viewMan->getSavePresetDialog(), nullptr);
    // The ids are kept because the dialogs are gone after the reset; the layer can still be asked
    // about an id.
    const WindowId entry = editor->viewMan->getTextEntryDialog()->window();
    const WindowId save = editor->viewMan->getSavePresetDialog()->window();
    // Left in the queue on purpose: both keys are still waiting when the manager goes, and the
    // pump after it delivers them.
    editor->windows.queueKey(entry, 0, "\r"); // a late OK
    editor->windows.queueKey(save, 0, "\r");
    HeadlessWindowSystem &windows = editor->windows;
    // Only the manager goes; the editor struct stays, and with it the windowing layer that the
    // checks below ask.
    editor->viewMan.reset();
    EXPECT_FALSE(windows.exists(entry));
    EXPECT_FALSE(windows.exists(save));
    windows.pump(); // the OKs find no dialog
    EXPECT_STREQ(buffer, "name");
    // The window procedure is a plain function that needs the user data to find its manager, so
    // the pointer must be cleared along with the manager.
    EXPECT_EQ(windows.userData(editor->window), nullptr);
}

TEST(AggViewManClosing, TheHostDestroyingTheWindowTakesTheDialogsAndLeavesAQuietManager) {
    HeadlessEditor editor;
    editor.viewMan->openSavePresetDialog(nullptr);
    const WindowId save = editor.viewMan->getSavePresetDialog()->window();
    // The reverse order of the test above: the windows go first and the manager lives on with
    // window id 0. Its questions must then answer as if cancelled (0 refuses the save), its menus
    // must not run, and a late tick must do no harm.
    editor.windows.destroyHostWindow(editor.host);
    EXPECT_FALSE(editor.windows.exists(save));
    EXPECT_EQ(editor.viewMan->getWindow(), 0u);
    EXPECT_EQ(editor.viewMan->askPresetExists("Pad"), 0);
    EXPECT_FALSE(editor.viewMan->runPopupMenu(0));
    editor.viewMan->handleTimer();
}

} // namespace
